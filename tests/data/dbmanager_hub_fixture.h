#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include "dbmanager_link_fixture.h"
#include "support/httpserver.h"

namespace dbhub {

using testsupport::HttpRequest;
using testsupport::HttpResponse;

const QByteArray kSyncPath = "/api/web/api/sync_bo";
const QByteArray kCustomerPath = "/api/web/api/customers/get_details";
const QByteArray kMgmtPath = "/api/web/api/deviceManager/save";

inline QJsonObject param(int id, const QString& key, const QString& value)
{
    return QJsonObject{{"id", id}, {"carriersId", 3}, {"key", key}, {"value", value}};
}

// Which tables a synchronisation request asks for.
inline bool asksFor(const HttpRequest& request, int table)
{
    return request.json().value("syncTables").toArray().contains(table);
}

constexpr int kDeviceParamsTable = 20;

// The data hub on the OBU broker with the back office on a local HTTP server below "/api",
// the unit's serial number in a file of the test, and the data folder in the test's folder.
class DbHubTest : public dblink::DbLinkTest
{
protected:
    void configure() override
    {
        QFile serial(QDir(settings.dir()).filePath("serialnumber"));
        ASSERT_TRUE(serial.open(QIODevice::WriteOnly));
        serial.write("SN-HUB-1\n");
        serial.close();
        qputenv("ZOL_SERIALNUMBER_FILE", serial.fileName().toUtf8());

        server.route(kSyncPath, [this](const HttpRequest& request) { return syncAnswer(request); });
        config.set("ferovo/url", server.url("/api").toString());
        configureHub();
    }

    void TearDown() override
    {
        db.reset();
        qunsetenv("ZOL_SERIALNUMBER_FILE");
    }

    // Settings and files of a test, before the hub is built.
    virtual void configureHub() {}

    // What the back office answers to a synchronisation; the device-parameter table from
    // `params` and `deletedParams`.
    virtual HttpResponse syncAnswer(const HttpRequest& request)
    {
        QJsonObject answer{{"resp", "OK"}, {"newsyncdate", "03/03/2026 10:00:00"}};
        if (asksFor(request, kDeviceParamsTable)) {
            answer.insert("DeviceTypeKeyValues", params);
            QJsonArray deleted;
            for (int id : deletedParams)
                deleted.append(QJsonObject{{"tableName", "DEVICE_TYPE_KEY_VALUE"}, {"tableId", id}, {"carriersId", 3}});
            answer.insert("DeletedEntities", deleted);
        }
        return HttpResponse::json(answer);
    }

    // The data folder of an address below the test's storage root.
    QString folderOf(const QString& hostPart, const QString& path) const
    {
        return QDir::cleanPath(settings.dir() + "/" + hostPart + "/" + path);
    }
    QString folder() const { return folderOf("127_0_0_1", "api"); }

    // The unit restarts: a new hub on the same settings and files.
    void restartHub()
    {
        db.reset();
        db = std::make_unique<DBManager>(&unit->client(), nullptr);
    }

    QList<HttpRequest> deviceParamSyncs() const
    {
        QList<HttpRequest> found;
        for (const HttpRequest& request : server.requests(kSyncPath)) {
            if (asksFor(request, kDeviceParamsTable))
                found.append(request);
        }
        return found;
    }

    testsupport::HttpServer server;
    // Set before the hub's first synchronisation, which it makes while it is built.
    QJsonArray params{param(11, "PASSBACK_TIME", "5"), param(12, "PIS_MEDIA_CONFIG", "{}")};
    QList<int> deletedParams;
};

}  // namespace dbhub
