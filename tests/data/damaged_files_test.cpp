#include "routemanager_fixture.h"

#include <QFile>

#include "data/CustomerDB.h"
#include "data/DeviceParamsDB.h"
#include "support/fixtures.h"

using namespace masterdatatest;

namespace {

// What a back-office file may hold after a power cut or a bad copy: something, but no
// usable database.
QByteArray randomBytes()
{
    return testsupport::randomBytes(64 * 1024, 11);
}

// A real database with a table of some pages, cut in the middle of its pages.
QByteArray cutDatabase(const QString& scratch)
{
    execSql(scratch, "CREATE TABLE t (id INTEGER PRIMARY KEY, text TEXT)");
    execSql(scratch, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                     "INSERT INTO t SELECT i, printf('%0100d', i) FROM n");
    QFile file(scratch);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray whole = file.readAll();
    return whole.left(whole.size() / 2);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class DamagedFiles : public MasterData
{
protected:
    // The files moved aside for `name`, with their contents.
    QList<QByteArray> movedAside(const QString& name) const
    {
        QList<QByteArray> contents;
        for (const QString& aside : QDir(dir.path()).entryList({name + ".damaged-*"}, QDir::Files)) {
            QFile file(QDir(dir.path()).filePath(aside));
            if (file.open(QIODevice::ReadOnly))
                contents << file.readAll();
        }
        return contents;
    }
    QString pathOf(const QString& name) const { return QDir(dir.path()).filePath(name); }
};

// Every back-office file: moved aside when it is no usable database, and a new one takes its
// place that the store or manager works with at once.
TEST_F(DamagedFiles, AreMovedAsideAndStartedAnew)
{
    struct Store {
        const char* file;
        const char* tag;
        std::function<bool()> opensAndWorks;
    };
    const Store stores[] = {
        {"customers.sqlite", "[db::customer] ",
         [this] {
             CustomerDB store(pathOf("customers.sqlite"));
             store.insert(ferovo::Customer::Ptr(new ferovo::Customer(
                 QJsonObject{{"id", 5}, {"uuid", "u-5"}, {"smartCardUuid", "card-5"}, {"name", "Ana"}})));
             return store.find(5) != nullptr;
         }},
        {"deviceParams.sqlite", "[db::deviceParams] ",
         [this] {
             DeviceParamsDB store(pathOf("deviceParams.sqlite"));
             // Empty now: the data hub's next synchronisation asks for the whole table.
             if (!store.findAll().isEmpty())
                 return false;
             store.insert(ferovo::KeyValue::Ptr(
                 new ferovo::KeyValue(QJsonObject{{"id", 1}, {"key", "PASSBACK_TIME"}, {"value", "60"}})));
             return store.find(QStringLiteral("PASSBACK_TIME")) != nullptr;
         }},
        {"routes.db", "[ferovo::RouteManager] ",
         [this] {
             makeRoutes();
             return rowCount(routesDb(), "Axis") == 0;
         }},
        {"fares.db", "[ferovo::FareManager] ",
         [this] {
             makeRoutes();
             makeFares();
             return rowCount(faresDb(), "FareProducts") == 0;
         }},
    };
    const QByteArray cut = cutDatabase(pathOf("scratch.db"));
    ASSERT_FALSE(cut.isEmpty());
    for (const Store& store : stores) {
        for (const QByteArray& bytes : {randomBytes(), cut}) {
            SCOPED_TRACE(std::string(store.file) + (bytes == cut ? " cut" : " random"));
            routes.reset();
            fares.reset();
            for (const QString& old : QDir(dir.path()).entryList({QString(store.file) + "*"}, QDir::Files))
                QFile::remove(QDir(dir.path()).filePath(old));
            ASSERT_TRUE(writeFile(pathOf(store.file), bytes));
            log.clear();

            EXPECT_TRUE(store.opensAndWorks());

            EXPECT_EQ(movedAside(store.file), QList<QByteArray>{bytes});
            EXPECT_TRUE(log.contains("[error] " + QString(store.tag) + "Could not use '" + pathOf(store.file) + "': "))
                << log.lines().join('\n').toStdString();
            EXPECT_TRUE(log.contains("', starting a new one"));
        }
    }
}

TEST_F(DamagedFiles, SoundFilesStayAsTheyAre)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    routes.reset();
    log.clear();
    makeRoutes();
    EXPECT_EQ(rowCount(routesDb(), "Axis"), 3);
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.damaged-*"}, QDir::Files).isEmpty());
    EXPECT_FALSE(log.contains("Could not use"));
}

// A damaged route file found at start after good synchronisations: their date stays, and the
// empty tables make the first synchronisation ask for everything, which fills the new file.
TEST_F(DamagedFiles, NextSynchronisationFillsTheNewFile)
{
    {
        QSettings state(QDir(dir.path()).filePath(".sync"), QSettings::NativeFormat);
        state.setValue("routesLastSyncDate", "01/02/2026 09:00:00");
    }
    ASSERT_TRUE(writeFile(routesDb(), randomBytes()));
    backOffice.routeAnswer = backOfficeAnswer("routes_full.json");

    makeRoutes().start(30);
    EXPECT_TRUE(log.contains("[ferovo::RouteManager] WARNING: Some data are empty. Performing full sync."));
    ASSERT_TRUE(waitForRouteSyncEnds(1));
    routes->waitForSaves();
    ASSERT_EQ(backOffice.routeRequests().size(), 1);
    EXPECT_TRUE(backOffice.routeRequests().first().value("lastSyncDate").isNull());
    EXPECT_EQ(rowCount(routesDb(), "Axis"), 3);
    EXPECT_EQ(rowCount(routesDb(), "StopGroupStops"), 9);
    EXPECT_EQ(syncState("routesLastSyncDate"), "01/02/2026 10:00:00");
    EXPECT_FALSE(log.contains("ERROR: Could not execute query"));
}

}  // namespace
