#pragma once

// What the route and fare manager tests share: a back office on a local HTTP
// server, a connector pointed at it, the managers on a temporary data folder,
// and readers of the files they write.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

#include "data/Connector.h"
#include "data/FareManager.h"
#include "data/RouteManager.h"
#include "support/fixtures.h"
#include "support/httpserver.h"
#include "support/logcapture.h"
#include "support/wait.h"

namespace masterdatatest {

using testsupport::HttpRequest;
using testsupport::HttpResponse;

const QByteArray kSyncPath = "/web/api/sync_bo";
const QString kSerial = QStringLiteral("VX0042");

inline QJsonObject backOfficeAnswer(const QString& name)
{
    return testsupport::loadJsonFixture(QStringLiteral("backoffice"), name);
}

// A successful answer that carries no table.
inline QJsonObject emptyAnswer(const QString& date = QStringLiteral("05/02/2026 12:00:00"))
{
    return QJsonObject{{"resp", "OK"}, {"newsyncdate", date}};
}

// Answers route requests (tables 1, 2, 3, 19) and fare requests (7 to 18) with
// the answer set for each; anything else gets a successful empty answer.
class BackOffice
{
public:
    BackOffice()
    {
        server.route(kSyncPath, [this](const HttpRequest& request) {
            const QJsonArray tables = request.json().value("syncTables").toArray();
            if (tables.contains(1))
                return HttpResponse::json(routeQueue.isEmpty() ? routeAnswer : routeQueue.takeFirst());
            if (tables.contains(7))
                return HttpResponse::json(fareAnswer);
            return HttpResponse::json(emptyAnswer());
        });
    }

    // Request bodies of one kind, oldest first.
    QList<QJsonObject> requests(int table) const
    {
        QList<QJsonObject> bodies;
        for (const HttpRequest& request : server.requests(kSyncPath)) {
            if (request.json().value("syncTables").toArray().contains(table))
                bodies.append(request.json());
        }
        return bodies;
    }
    QList<QJsonObject> routeRequests() const { return requests(1); }
    QList<QJsonObject> fareRequests() const { return requests(7); }

    testsupport::HttpServer server;
    QJsonObject routeAnswer = emptyAnswer();
    QList<QJsonObject> routeQueue;  // answered first, one per request, before routeAnswer
    QJsonObject fareAnswer = emptyAnswer();
};

// Rows of a table in an SQLite file, read through a connection of the test's own.
inline int rowCount(const QString& file, const QString& table)
{
    const QString name = QUuid::createUuid().toString();
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.next())
                count = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

inline bool execSql(const QString& file, const QString& sql)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(sql);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Holds an exclusive lock on an SQLite file while it lives, as another writer
// would: a save into the file waits for it (up to SQLite's busy time-out).
class FileLock
{
public:
    explicit FileLock(const QString& file) : mName(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mName);
        db.setDatabaseName(file);
        mLocked = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~FileLock()
    {
        release();
        QSqlDatabase::removeDatabase(mName);
    }
    bool locked() const { return mLocked; }
    void release()
    {
        QSqlDatabase db = QSqlDatabase::database(mName, false);
        if (mLocked)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        mLocked = false;
        db.close();
    }

private:
    QString mName;
    bool mLocked = false;
};

class MasterData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        connector.setUrl(backOffice.server.url());
        connector.setStoragePath(dir.path());
        connector.setApiKey(QStringLiteral("6f1c04e2a9d75b38c0e6f42a1b97d5c3"));
    }

    ferovo::RouteManager& makeRoutes()
    {
        routes.reset(new ferovo::RouteManager(connector, kSerial, dir.path()));
        QObject::connect(routes.get(), &ferovo::RouteManager::syncEnded, [this] { ++routeSyncEnds; });
        return *routes;
    }

    ferovo::FareManager& makeFares()
    {
        fares.reset(new ferovo::FareManager(connector, *routes, kSerial, dir.path()));
        QObject::connect(fares.get(), &ferovo::FareManager::syncEnded, [this] { ++fareSyncEnds; });
        return *fares;
    }

    // Every answer ends in onSyncEnd, which reaches both managers.
    bool waitForRouteSyncEnds(int n) { return testsupport::waitUntil([&] { return routeSyncEnds >= n; }); }
    bool waitForFareSyncEnds(int n) { return testsupport::waitUntil([&] { return fareSyncEnds >= n; }); }

    QString syncState(const QString& key) const
    {
        const QSettings state(QDir(dir.path()).filePath(".sync"), QSettings::NativeFormat);
        return state.value(key, QStringLiteral("<missing>")).toString();
    }
    QString routesDb() const { return QDir(dir.path()).filePath("routes.db"); }
    QString faresDb() const { return QDir(dir.path()).filePath("fares.db"); }

    // A route manager that started, was answered with `answer` and saved it.
    void startRoutesWith(const QJsonObject& answer)
    {
        backOffice.routeAnswer = answer;
        makeRoutes().start(30);
        ASSERT_TRUE(waitForRouteSyncEnds(1));
        routes->waitForSaves();
    }

    // Both managers, each started once, answered and saved.
    void startBothWith(const QJsonObject& routeAnswer, const QJsonObject& fareAnswer)
    {
        startRoutesWith(routeAnswer);
        backOffice.fareAnswer = fareAnswer;
        makeFares().start(2);
        ASSERT_TRUE(waitForFareSyncEnds(1));
        fares->waitForSaves();
    }

    testsupport::LogCapture log;
    QTemporaryDir dir;
    BackOffice backOffice;
    ferovo::Connector connector;
    std::unique_ptr<ferovo::RouteManager> routes;
    std::unique_ptr<ferovo::FareManager> fares;
    int routeSyncEnds = 0;
    int fareSyncEnds = 0;
};

// The ids of a record list, in order.
template <class List>
QList<int> ids(const List& records)
{
    QList<int> result;
    for (const auto& record : records)
        result.append(record ? record->id() : -1);
    return result;
}

}  // namespace masterdatatest
