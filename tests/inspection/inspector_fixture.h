#pragma once

#include "data/FareManager.h"
#include "data/RouteManager.h"
#include "data/dbmanager_link_fixture.h"
#include "inspection/inspectorresult.h"
#include "support/cardimage.h"
#include "support/fixtures.h"
#include "support/httpserver.h"
#include "support/messagelog.h"
#include "validator/tapclock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <initializer_list>
#include <utility>

namespace insptest {

using Changes = std::initializer_list<std::pair<const char*, QJsonValue>>;

// Every inspection of these tests happens at this instant (an even second).
inline QDateTime now()
{
    return QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
}

// Card time text "yyyy-MM-ddThh:mm:ssZ" of an instant `seconds` from now.
inline QString at(qint64 seconds)
{
    return now().addSecs(seconds).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) + QLatin1Char('Z');
}

inline QString daysAgo(int days)
{
    return at(-qint64(days) * 86400);
}

using testsupport::withChanges;

// What one inspection left.
struct Outcome
{
    bool ok = false;
    InspectorResult result;
    QJsonObject json;
};

// Master data of the back office (tests/fixtures/backoffice/query_*.json): axis 100
// "Kentro - Akti", stop 2 "Agora" in zone 4 "Kentro", stop 3 with no name in zone 5
// "Mesi", fare product 10 "Zoni".
constexpr int kAxis = 100;
constexpr int kStop = 2;
constexpr int kBareStop = 3;
constexpr int kFareProduct = 10;

// An inspector on the data hub, with the database service on a real broker, the unit's
// device record announced (carrier 3) and the inspection clock fixed at now(). With
// masterData(), the back office on a local HTTP server hands the hub its route and fare
// tables.
class InspectorTest : public dblink::DbLinkTest
{
protected:
    void configure() override
    {
        if (!masterData())
            return;
        QFile serial(QDir(settings.dir()).filePath("serialnumber"));
        ASSERT_TRUE(serial.open(QIODevice::WriteOnly));
        serial.write("SN-INSPECT-1\n");
        serial.close();
        qputenv("ZOL_SERIALNUMBER_FILE", serial.fileName().toUtf8());

        const QJsonObject routes = testsupport::loadJsonFixture("backoffice", "query_routes.json");
        const QJsonObject fares = testsupport::loadJsonFixture("backoffice", "query_fares.json");
        server.route("/api/web/api/sync_bo", [routes, fares](const testsupport::HttpRequest& request) {
            const QJsonArray tables = request.json().value("syncTables").toArray();
            if (tables.contains(1))
                return testsupport::HttpResponse::json(routes);
            if (tables.contains(7))
                return testsupport::HttpResponse::json(fares);
            return testsupport::HttpResponse::json({{"resp", "OK"}});
        });
        config.set("ferovo/url", server.url("/api").toString());
    }

    void SetUp() override
    {
        DbLinkTest::SetUp();
        if (HasFatalFailure())
            return;
        if (announceDevice()) {
            status({{"service", true},
                    {"device", QJsonObject{{"id", 4711}, {"deviceTypeId", 6}, {"carrierId", 3}}}});
            ASSERT_TRUE(testsupport::waitUntil([this] { return db->device() != nullptr; }));
        }
        if (masterData()) {
            ASSERT_TRUE(testsupport::waitUntil(
                [this] {
                    return db->routeData() && db->fareData() && db->routeData()->findStop(kStop)
                           && db->fareData()->findFareProduct(kFareProduct);
                },
                10000));
        }
        tapclock::setFixed(now());
    }

    void TearDown() override
    {
        tapclock::clearFixed();
        db.reset();
        if (masterData())
            qunsetenv("ZOL_SERIALNUMBER_FILE");
    }

    virtual bool announceDevice() const { return true; }
    virtual bool masterData() const { return false; }

    // One inspection of the image by `inspector`, which may have inspected cards before.
    template <class Card, class Inspector>
    static Outcome inspectWith(Inspector& inspector, const QJsonObject& image)
    {
        Card card(image);
        Outcome o;
        o.ok = inspector.inspectCard(&card);
        o.result = inspector.getResult();
        o.json = o.result.toJson();
        return o;
    }

    testsupport::HttpServer server;
};

}  // namespace insptest
