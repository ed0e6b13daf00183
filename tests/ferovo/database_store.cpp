/*
 * Tests ferovo::Database against SQLite files in temporary folders: creating tables,
 * insert-or-replace writes, reading rows back, logging errors and holding back repeats inside a
 * manager::RepeatLimitScope, and giving each thread its own connection. Each test builds its own
 * TempStore or Database, so no file is shared between tests. A MessageLog created just before the
 * calls under test counts the lines those calls log. The helpers group and stop build records from
 * JSON objects shaped like the ones the records read.
 */
#include <gtest/gtest.h>

#include "ferovo/Axis.h"
#include "ferovo/Database.h"
#include "ferovo/Stop.h"
#include "ferovo/StopGroup.h"
#include "ferovo/StopGroupStops.h"
#include "database_support.h"
#include "manager/logger.h"
#include "support/messagelog.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSemaphore>
#include <QThread>

using namespace ferovo;
using LogCapture = testsupport::MessageLog;
using testsupport::TempStore;

namespace {

// Start of the line the store logs each time it opens a connection; tests count it to learn how
// many connections were made after the capture began.
const QString kCreating = QStringLiteral("[db::customer] Creating new Database connection for thread ");

// The carrier goes under the key "carriersId"; the first test reads it back through carrierId() as
// 3.
StopGroup2::Ptr group(int id, const QString &name)
{
    return StopGroup2::Ptr(new StopGroup2(QJsonObject{{"id", id}, {"name", name}, {"carriersId", 3}}));
}

// Only an undefined value leaves the name out; a default QJsonValue() is null, so it is written as
// a JSON null name, which the NOT NULL table of a later test refuses.
Stop2::Ptr stop(int id, const QJsonValue &name)
{
    QJsonObject json{{"id", id}, {"latitude", 1.5}};
    if (!name.isUndefined())
        json.insert("name", name);
    return Stop2::Ptr(new Stop2(json));
}

}  // namespace

// The ids go in as 3, 1, 2 and come back in that order, not sorted by id.
TEST(Database, WritesAndReadsBackEveryRowInInsertOrder)
{
    TempStore store;
    store.db->createTable<StopGroup2>();
    EXPECT_TRUE(store.db->insert<StopGroup2>({group(3, "C"), group(1, "A"), group(2, "B")}));

    const StopGroup2::List loaded = store.db->findAll<StopGroup2>();
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0]->id(), 3);
    EXPECT_EQ(loaded[1]->name(), "A");
    EXPECT_EQ(loaded[2]->carrierId(), 3);
}

// The second write of id 1 replaces the first row instead of adding one, and the later name is the
// one read back.
TEST(Database, StoringTheSameRecordTwiceLeavesOneRow)
{
    TempStore store;
    store.db->createTable<StopGroup2>();
    EXPECT_TRUE(store.db->insert<StopGroup2>({group(1, "old")}));
    EXPECT_TRUE(store.db->insert<StopGroup2>({group(1, "new")}));
    const StopGroup2::List loaded = store.db->findAll<StopGroup2>();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->name(), "new");
}

// No table was created, so the SELECT fails: findAll gives an empty list, and exactly two error
// lines are logged, one naming the statement.
TEST(Database, FindAllOnMissingTableIsEmptyAndLogsTheFailure)
{
    TempStore store;
    LogCapture log;
    EXPECT_TRUE(store.db->findAll<Stop2>().isEmpty());
    EXPECT_EQ(log.count("[db::customer] routes.db: ERROR: Could not execute query : SELECT * FROM Stops"), 1);
    EXPECT_EQ(log.countStartingWith("[db::customer] routes.db: ERROR: "), 2);
}

// createTable leaves the existing Stops table as it is, with its own columns and its row, and
// still reports success.
TEST(Database, CreateTableKeepsAnExistingTableWithOtherColumns)
{
    TempStore store;
    ASSERT_TRUE(store.exec("CREATE TABLE Stops (id BIG INT, legacy TEXT)"));
    ASSERT_TRUE(store.exec("INSERT INTO Stops VALUES (9, 'kept')"));
    EXPECT_TRUE(store.db->createTable<Stop2>());
    EXPECT_EQ(store.scalar("SELECT legacy FROM Stops WHERE id = 9").toString(), "kept");
}

TEST(Database, FailingRowIsSkippedTheOthersAreWrittenAndTheCallerIsTold)
{
    TempStore store;
    // Same columns, but this file refuses a stop without a name.
    ASSERT_TRUE(store.exec(
        "CREATE TABLE Stops (id BIG INT, carrierId INT, latitude REAL, longitude REAL, userIdentifier VARCHAR(64), "
        "name VARCHAR(64) NOT NULL, address VARCHAR(64), phone VARCHAR(64), multiLanguageFieldsMap VARCHAR(1024), "
        "PRIMARY KEY (id))"));
    LogCapture log;
    // Row 2 has a null name and breaks the NOT NULL rule: insert returns false, logs one failed
    // statement, and still writes rows 1 and 3.
    EXPECT_FALSE(store.db->insert<Stop2>({stop(1, "first"), stop(2, QJsonValue()), stop(3, "third")}));
    EXPECT_EQ(log.countStartingWith(
                  "[db::customer] routes.db: ERROR: Could not execute query : INSERT OR REPLACE INTO Stops"),
              1);

    const Stop2::List loaded = store.db->findAll<Stop2>();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0]->name(), "first");
    EXPECT_EQ(loaded[1]->name(), "third");
}

// Inside a RepeatLimitScope each distinct error is logged the first time only, and the scope's end
// adds one line per repeated error with its count; outside a scope every failure is logged.
TEST(Database, ErrorsRepeatedWithinOneSaveAreLoggedOnceThenCounted)
{
    TempStore store;
    store.db->createTable<Stop2>();
    store.db->createTable<StopGroup2>();
    // The file may not grow past its tables, as on a full disk, and every row here needs pages.
    ASSERT_TRUE(store.exec("PRAGMA max_page_count = 1"));
    // A 5000-character name makes every row need new pages, so with one page allowed each of the
    // rows fails.
    const QString big(5000, QChar('x'));
    Stop2::List stops;
    StopGroup2::List groups;
    // 200 rows of each kind: each insert statement fails 200 times, logged once at once and 199
    // times counted.
    for (int i = 0; i < 200; ++i) {
        stops.append(stop(i, big));
        groups.append(group(i, big));
    }
    const QString errors = "[db::customer] routes.db: ERROR: ";
    const QString stopsFailed = errors + "Could not execute query : " + Stop2::dbInsertStatement();
    const QString groupsFailed = errors + "Could not execute query : " + StopGroup2::dbInsertStatement();
    // The disk-full text comes with every failing row of both tables, 400 in all, so it is logged
    // once at once and once more at the end with 399 counted.
    const QString full = errors + "database or disk is full";

    LogCapture log;
    {
        // Until this scope closes, repeated errors on this thread are held back.
        manager::RepeatLimitScope save;
        EXPECT_FALSE(store.db->insert<Stop2>(stops));
        EXPECT_FALSE(store.db->insert<StopGroup2>(groups));
        QStringList told = log.lines(QtCriticalMsg);
        // No critical line is logged twice inside the scope.
        EXPECT_EQ(told.removeDuplicates(), 0);
        EXPECT_TRUE(log.has(QtCriticalMsg, stopsFailed));
        EXPECT_TRUE(log.has(QtCriticalMsg, groupsFailed));
        EXPECT_EQ(log.countStartingWith(full), 1);
        // An error that the save meets only once.
        store.db->findAll<StopGroupStops>();

        // Another thread's errors meanwhile are not this save's.
        QThread *other = QThread::create([&] {
            store.db->findAll<Axis>();
            store.db->findAll<Axis>();
        });
        other->start();
        ASSERT_TRUE(other->wait(10000));
        delete other;
        // Both of the other thread's identical errors are logged, since the scope holds back only
        // the errors of the thread it was opened on.
        EXPECT_EQ(log.count(errors + "Could not execute query : SELECT * FROM Axis"), 2);
    }
    // The end of the save tells how often each came again.
    EXPECT_TRUE(log.has(QtCriticalMsg, stopsFailed + " (199 identical errors suppressed)"));
    EXPECT_TRUE(log.has(QtCriticalMsg, groupsFailed + " (199 identical errors suppressed)"));
    ASSERT_EQ(log.countStartingWith(full), 2);
    EXPECT_TRUE(log.lines(QtCriticalMsg).filter(full).last().endsWith(" (399 identical errors suppressed)"));
    // What came once is told once: the end of the save has nothing to add to it.
    const QString once = errors + "Could not execute query : SELECT * FROM " + StopGroupStops::dbTableName();
    EXPECT_EQ(log.countStartingWith(once), 1);
    // An error met only once gets no closing line with a zero count.
    EXPECT_TRUE(log.lines().filter(" (0 identical").isEmpty()) << log.lines().join('\n').toStdString();

    // Outside a save every failing row is told.
    log.clear();
    // With the scope closed, each of the two failing rows logs its failed statement.
    EXPECT_FALSE(store.db->insert<Stop2>({stop(1000, big), stop(1001, big)}));
    EXPECT_EQ(log.count(stopsFailed), 2);
}

// An empty list counts as success and logs nothing, not even the executed-query or duration lines.
TEST(Database, EmptyInsertRunsNothingAndLogsNothing)
{
    TempStore store;
    store.db->createTable<Stop2>();
    LogCapture log;
    EXPECT_TRUE(store.db->insert<Stop2>({}));
    EXPECT_TRUE(log.lines().isEmpty());
}

// One single-row insert logs the executed statement once and one duration line.
TEST(Database, StatementsAreLoggedWithTheirDuration)
{
    TempStore store;
    store.db->createTable<Stop2>();
    LogCapture log;
    store.db->insert<Stop2>({stop(1, "a")});
    EXPECT_EQ(log.count("[db::customer] Executed query : " + Stop2::dbInsertStatement()), 1);
    EXPECT_EQ(log.countStartingWith("[db::customer] Operation completed in : "), 1);
}

// The quote and semicolon in the name come back unchanged and the table is still there, because
// the name is bound as a value.
TEST(Database, TextValuesAreBoundNotSplicedIntoTheStatement)
{
    TempStore store;
    store.db->createTable<Stop2>();
    const QString hostile = "x'); DROP TABLE Stops; --";
    EXPECT_TRUE(store.db->insert<Stop2>({stop(1, hostile)}));
    const Stop2::List loaded = store.db->findAll<Stop2>();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->name(), hostile);
}

TEST(Database, EachThreadWorksThroughItsOwnConnectionRemovedWhenTheThreadEnds)
{
    TempStore store;
    store.db->createTable<StopGroupStops>();
    const QString mainName = store.db->database().connectionName();

    LogCapture log;
    QString names[2];
    bool written[2] = {false, false};
    int seen[2] = {0, 0};
    QThread *threads[2];
    // Each lambda captures t by value, so it writes only its own slot of names, written and seen;
    // ids t * 100 + i keep the rows apart, 0 to 49 and 100 to 149.
    for (int t = 0; t < 2; ++t) {
        threads[t] = QThread::create([&, t] {
            names[t] = store.db->database().connectionName();
            StopGroupStops::List rows;
            for (int i = 0; i < 50; ++i)
                rows.append(StopGroupStops::Ptr(new StopGroupStops(QJsonObject{{"id", t * 100 + i}, {"stopId", i}})));
            written[t] = store.db->insert<StopGroupStops>(rows);
            seen[t] = store.db->findAll<StopGroupStops>().size();
            // A second call on the same thread reuses the connection.
            EXPECT_EQ(store.db->database().connectionName(), names[t]);
        });
    }
    // One after the other: shared-cache connections lock tables against each
    // other, and the managers serialise their saves the same way.
    for (QThread *thread : threads) {
        thread->start();
        ASSERT_TRUE(thread->wait(10000));
        delete thread;
    }

    EXPECT_TRUE(written[0] && written[1]);
    // The first thread sees at least its own 50 rows; the second, started after the first ended,
    // sees both threads' 100.
    EXPECT_GE(seen[0], 50);
    EXPECT_EQ(seen[1], 100);
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[0], mainName);
    // Two creation lines, one per worker thread: the main thread's connection was opened before
    // the capture started.
    EXPECT_EQ(log.count(kCreating), 2);
    const QStringList registered = QSqlDatabase::connectionNames();
    // Once a thread has ended, its connection name is gone from Qt's registry, while the main
    // thread's stays.
    EXPECT_FALSE(registered.contains(names[0]));
    EXPECT_FALSE(registered.contains(names[1]));
    EXPECT_TRUE(registered.contains(mainName));
    EXPECT_EQ(store.db->findAll<StopGroupStops>().size(), 100);
}

TEST(Database, ThreadsRunningAtOnceReadThroughTheirOwnConnections)
{
    TempStore store;
    store.db->createTable<StopGroup2>();
    ASSERT_TRUE(store.db->insert<StopGroup2>({group(1, "A"), group(2, "B")}));

    QSemaphore bothConnected;
    QString names[2];
    int seen[2] = {0, 0};
    QThread *threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = QThread::create([&, t] {
            names[t] = store.db->database().connectionName();
            // Neither thread reads before both hold their connection.
            bothConnected.release();
            bothConnected.acquire(2);
            bothConnected.release(2);
            seen[t] = store.db->findAll<StopGroup2>().size();
        });
        threads[t]->start();
    }
    for (QThread *thread : threads) {
        ASSERT_TRUE(thread->wait(10000));
        delete thread;
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(seen[0], 2);
    EXPECT_EQ(seen[1], 2);
}

TEST(Database, TwoStoresOnOneThreadUseTwoConnectionsToTheirOwnFiles)
{
    TempStore routes(QStringLiteral("routes.db"));
    std::unique_ptr<Database> fares(new Database(routes.dir.filePath("fares.db")));
    LogCapture log;
    EXPECT_NE(routes.db->database().connectionName(), fares->database().connectionName());
    EXPECT_EQ(fares->database().databaseName(), routes.dir.filePath("fares.db"));
    // Both creation lines come after the capture started, so each store opened its connection when
    // database() was first called, not when it was built.
    EXPECT_EQ(log.count(kCreating), 2);
}

// A store built after another was destroyed connects to its own file, and its row does not land in
// the old file, which reads back empty.
TEST(Database, StoreCreatedAfterAnotherWasDestroyedNeverWritesIntoTheOldFile)
{
    QTemporaryDir dir;
    {
        Database old(dir.filePath("old.db"));
        old.createTable<StopGroup2>();
    }
    Database fresh(dir.filePath("fresh.db"));
    EXPECT_EQ(fresh.database().databaseName(), dir.filePath("fresh.db"));
    fresh.createTable<StopGroup2>();
    EXPECT_TRUE(fresh.insert<StopGroup2>({group(1, "A")}));
    EXPECT_EQ(fresh.findAll<StopGroup2>().size(), 1);

    Database reopened(dir.filePath("old.db"));
    EXPECT_TRUE(reopened.findAll<StopGroup2>().isEmpty());
}

TEST(Database, FileThatCannotBeOpenedIsLoggedAndEveryCallFailsQuietly)
{
    QTemporaryDir dir;
    // The folder does not exist, so the file cannot be opened.
    Database store(dir.filePath("missing/folder/routes.db"));
    LogCapture log;
    EXPECT_FALSE(store.createTable<Stop2>());
    // One open-failure line; after it insert returns false and findAll an empty list.
    EXPECT_EQ(log.countStartingWith("[db::customer] routes.db: ERROR: Database open failed : "), 1);
    EXPECT_FALSE(store.insert<Stop2>({stop(1, "a")}));
    EXPECT_TRUE(store.findAll<Stop2>().isEmpty());
}

TEST(Database, DestroyedStoreLeavesNothingInTheSlotTheNextThreadStorageGets)
{
    QTemporaryDir dir;
    QString name;
    {
        Database store(dir.filePath("routes.db"));
        name = store.database().connectionName();
    }
    // Destroying the store removes its connection from Qt's registry.
    EXPECT_FALSE(QSqlDatabase::connectionNames().contains(name));
    // Qt gives a new storage the first free slot; it must start empty on this thread.
    QThreadStorage<QString *> other;
    EXPECT_FALSE(other.hasLocalData());
}
