/*
 * Exercises DeviceParamsDB, a key/value store kept in an SQLite file with an in-memory cache,
 * through a fixture that records the store's changed and removed signals and captures its log.
 * Each test builds a fresh store on a temporary folder, drives inserts, lookups and removals, then
 * checks the rows in the file, the announcements and the exact log lines. The log lines are what
 * show which statements actually ran, so they are counted rather than just searched. Later tests
 * call the store from worker threads and against locks held by other connections or processes, to
 * cover retries, per-thread connections and refused writes.
 */
#include <gtest/gtest.h>

#include "data/DeviceParamsDB.h"
#include "manager/logger.h"
#include "support/logcapture.h"
#include "support/sqlitelock.h"
#include "support/wait.h"

#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using ferovo::KeyValue;
using testsupport::LogCapture;

namespace {

// Every store log line starts with this tag, so counting the tag followed by a statement's opening
// text counts how many times the store executed that statement.
const QString kTag = QStringLiteral("[db::deviceParams] ");
const QString kSelectByKey = kTag + "Executed query : SELECT * FROM DeviceParams WHERE key = ?";
const QString kInsert = kTag + "Executed query : INSERT OR REPLACE INTO DeviceParams";

// Debug is needed for the store to log each executed query, which most assertions count. The
// destructor sets Info, not whatever level was active before.
struct DebugLevel
{
    DebugLevel() { manager::Logger::instance()->setLevel(manager::Logger::Debug); }
    ~DebugLevel() { manager::Logger::instance()->setLevel(manager::Logger::Info); }
};

// The JSON the back office would send for one parameter. carriersId is always 3 and the
// description defaults to "Seconds", so two calls with the same arguments describe an unchanged
// parameter.
KeyValue::Ptr param(int id, const QString &key, const QString &value, const QString &description = "Seconds")
{
    return KeyValue::Ptr(new KeyValue(
        QJsonObject{{"id", id}, {"carriersId", 3}, {"key", key}, {"value", value}, {"keyDescription", description}}));
}

class DeviceParamStore : public ::testing::Test
{
protected:
    // note() takes a mutex because receivers run on whichever thread emits, and several tests emit
    // from worker threads.
    DeviceParamStore()
    {
        // Signals may come from any thread.
        QObject::connect(&store, &DeviceParamsDB::changed, [this](KeyValue::Ptr p) { note("changed", p); });
        QObject::connect(&store, &DeviceParamsDB::removed, [this](KeyValue::Ptr p) { note("removed", p); });
    }

    QString path() const { return dir.filePath("deviceParams.sqlite"); }
    // Returns a copy taken under the lock, so a caller never reads the list while a worker thread
    // appends to it.
    QStringList announced()
    {
        QMutexLocker lock(&mutex);
        return signals_;
    }
    // The condition is pasted into the SQL text as it stands. The query runs on the store's own
    // connection, and -1 means the query failed or returned no row.
    int rows(const QString &where = QStringLiteral("1"))
    {
        QSqlQuery query(store.database());
        if (!query.exec("SELECT COUNT(*) FROM DeviceParams WHERE " + where) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    // Members are built in declaration order, so the Debug level and the log capture exist before
    // store is constructed. That is why its CREATE TABLE line gets captured, and dir exists before
    // path() is called.
    DebugLevel level;
    QTemporaryDir dir;
    LogCapture log;
    DeviceParamsDB store{path()};

private:
    void note(const char *what, const KeyValue::Ptr &p)
    {
        QMutexLocker lock(&mutex);
        signals_.append(QString(what) + " " + p->toString());
    }
    QMutex mutex;
    QStringList signals_;
};

}  // namespace

// The column list, padding included, is compared literally, so any change to the schema text fails
// this test.
TEST_F(DeviceParamStore, CreatesTheTableWithItsExactStatement)
{
    EXPECT_TRUE(log.contains(
        "[db::deviceParams] Executing query : CREATE TABLE IF NOT EXISTS DeviceParams ("
        "id                         BIG INT,carrierId                  INT,key                        VARCHAR(64),"
        "value                      VARCHAR(256),description                VARCHAR(256),PRIMARY KEY (id, key));"));
    EXPECT_FALSE(log.contains("ERROR"));
}

TEST_F(DeviceParamStore, NewAndChangedParametersAreWrittenAndAnnouncedUnchangedOnesSkipped)
{
    store.insert(param(4, "PASSBACK_TIME", "5"));
    // An identical record is skipped: nothing is written and nothing is announced.
    store.insert(param(4, "PASSBACK_TIME", "5"));
    EXPECT_EQ(log.count(kTag + "Skipping insert. Item has not changed : PASSBACK_TIME"), 1);
    // Only the description differs, yet this still counts as a change, so it is written and
    // announced. toString shows id, key and value but no description, so the announcement reads
    // the same as the first one.
    store.insert(param(4, "PASSBACK_TIME", "5", "Minutes"));
    store.insert(param(4, "PASSBACK_TIME", "6", "Minutes"));
    // The same parameter twice in one list is written once.
    store.insertList({param(5, "CARD_VALIDATION_HIDE_NAME", "true"), param(5, "CARD_VALIDATION_HIDE_NAME", "true")});

    // Four announcements match the four INSERT lines. The table ends with two rows because (id,
    // key) is the primary key and INSERT OR REPLACE overwrote id 4's row each time.
    EXPECT_EQ(announced(), QStringList({"changed (4) PASSBACK_TIME = 5", "changed (4) PASSBACK_TIME = 5",
                                        "changed (4) PASSBACK_TIME = 6", "changed (5) CARD_VALIDATION_HIDE_NAME = true"}));
    EXPECT_EQ(log.count(kInsert), 4);
    EXPECT_EQ(rows(), 2);
    // The last write to id 4 won, and carriersId from the JSON lands in the carrierId column.
    EXPECT_EQ(rows("key = 'PASSBACK_TIME' AND value = '6' AND description = 'Minutes' AND carrierId = 3"), 1);
}

TEST_F(DeviceParamStore, KnownKeyUnderANewIdAddsARowAndTheCacheKeepsTheNewRecord)
{
    // Two ids with the same key make two rows, because (id, key) is the primary key. The cache is
    // keyed by key alone, so it holds only the newer record, with id 9.
    store.insert(param(4, "PASSBACK_TIME", "5"));
    store.insert(param(9, "PASSBACK_TIME", "7"));
    EXPECT_EQ(rows("key = 'PASSBACK_TIME'"), 2);
    EXPECT_EQ(store.find(QStringLiteral("PASSBACK_TIME"))->id(), 9);
    EXPECT_EQ(store.findAll().size(), 1);
}

TEST_F(DeviceParamStore, CachedKeysAreAnsweredWithoutAStatementUnknownOnesAskTheFileEachTime)
{
    store.insert(param(4, "PASSBACK_TIME", "5"));
    log.clear();
    // A cached key is answered without any statement. Only the cache line is logged.
    EXPECT_EQ(store.find(QStringLiteral("PASSBACK_TIME"))->value(), "5");
    EXPECT_TRUE(log.contains(kTag + "Retrieving item from cache : PASSBACK_TIME"));
    EXPECT_FALSE(log.contains("Executed query"));

    // A miss is not cached: each find of an unknown key runs the SELECT by key again and logs the
    // miss again.
    EXPECT_FALSE(store.find(QStringLiteral("MISSING")));
    EXPECT_FALSE(store.find(QStringLiteral("MISSING")));
    EXPECT_EQ(log.count(kSelectByKey), 2);
    EXPECT_EQ(log.count(kTag + "Requested DeviceParam key not found : MISSING"), 2);
}

TEST_F(DeviceParamStore, NewStoreLoadsTheFileOnceAndAnswersFromItsCache)
{
    // The empty description and the key and value holding quotes and a semicolon check that such
    // text is stored and read back unchanged.
    store.insertList({param(4, "PASSBACK_TIME", "5", ""), param(6, "O'KEY; DROP TABLE DeviceParams", "x'y")});
    log.clear();

    // A second store on the same file starts with an empty cache. One full SELECT in findAll fills
    // it, and after that find runs no SELECT by key.
    DeviceParamsDB reopened(path());
    const DeviceParamsDB::Map all = reopened.findAll();
    // This order is asserted, so the test relies on the map listing keys sorted.
    ASSERT_EQ(all.keys(), QStringList({"O'KEY; DROP TABLE DeviceParams", "PASSBACK_TIME"}));
    EXPECT_EQ(all.value("O'KEY; DROP TABLE DeviceParams")->value(), "x'y");
    EXPECT_EQ(log.count(kTag + "Executed query : SELECT * FROM DeviceParams"), 1);
    EXPECT_EQ(reopened.find(QStringLiteral("O'KEY; DROP TABLE DeviceParams"))->id(), 6);
    EXPECT_FALSE(log.contains(kSelectByKey));

    // Written with an empty description, read back as null: the same
    // parameter from the back office no longer matches and is written again.
    EXPECT_TRUE(all.value("PASSBACK_TIME")->toJson().value("keyDescription").isNull());
    // The stored record came back with a null description while the incoming one is empty. The two
    // no longer compare equal, so exactly one INSERT is logged since the clear.
    reopened.insert(param(4, "PASSBACK_TIME", "5", ""));
    EXPECT_EQ(log.count(kInsert), 1);
}

TEST_F(DeviceParamStore, EmptyTableIsReadAgainOnEveryListing)
{
    log.clear();
    // An empty table leaves nothing cached, so each listing repeats the full SELECT: two calls,
    // two statements.
    EXPECT_TRUE(store.findAll().isEmpty());
    EXPECT_TRUE(store.findAll().isEmpty());
    EXPECT_EQ(log.count(kTag + "Executed query : SELECT * FROM DeviceParams"), 2);
}

TEST_F(DeviceParamStore, RemovingAnIdDeletesAndAnnouncesEveryRowAndEvictsEveryKey)
{
    store.insertList({param(7, "A", "1"), param(7, "B", "2"), param(8, "C", "3")});
    ASSERT_EQ(store.findAll().size(), 3);

    // Removing by id takes every row under that id. Here that is A and B, announced in that order.
    store.remove(7);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(store.findAll().keys(), QStringList({"C"}));
    // mid(3) skips the three changed announcements from insertList.
    EXPECT_EQ(announced().mid(3), QStringList({"removed (7) A = 1", "removed (7) B = 2"}));
    log.clear();
    // The evicted key has to be looked up in the file again: exactly one SELECT by key, which
    // finds nothing.
    EXPECT_FALSE(store.find(QStringLiteral("B")));
    EXPECT_EQ(log.count(kSelectByKey), 1);
}

TEST_F(DeviceParamStore, RemovingAKeyDeletesItUnderEveryId)
{
    store.insertList({param(4, "PASSBACK_TIME", "5"), param(9, "PASSBACK_TIME", "7"), param(8, "C", "3")});
    // Rows under id 4 and id 9 both go. Only the last announcement is checked, which here belongs
    // to id 9.
    store.remove(QStringLiteral("PASSBACK_TIME"));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(announced().last(), "removed (9) PASSBACK_TIME = 7");
    EXPECT_FALSE(store.find(QStringLiteral("PASSBACK_TIME")));
}

TEST_F(DeviceParamStore, RemovingWhatIsNotStoredChangesNothingAndAnnouncesNothing)
{
    store.insert(param(8, "C", "3"));
    // A lookup miss, then a skip line, for both the id and the key. No DELETE runs, and the one
    // announcement is the insert's.
    store.remove(42);
    store.remove(QStringLiteral("MISSING"));
    EXPECT_TRUE(log.contains(kTag + "Requested DeviceParam Id not found : 42"));
    EXPECT_TRUE(log.contains(kTag + "Skipping item removal. Item does not exist : 42"));
    EXPECT_TRUE(log.contains(kTag + "Requested DeviceParam key not found : MISSING"));
    EXPECT_TRUE(log.contains(kTag + "Skipping item removal. Item does not exist : MISSING"));
    EXPECT_FALSE(log.contains("DELETE FROM"));
    EXPECT_EQ(announced().size(), 1);
    EXPECT_EQ(rows(), 1);
}

TEST_F(DeviceParamStore, ReceiversMayCallBackIntoTheStore)
{
    QStringList seen;
    // Receivers call find and findAll from inside the signal. If they ran while the store held a
    // lock that those calls also need, they would block.
    QObject::connect(&store, &DeviceParamsDB::changed, [&](KeyValue::Ptr p) {
        seen << store.find(p->key())->value() + "/" + QString::number(store.findAll().size());
    });
    QObject::connect(&store, &DeviceParamsDB::removed, [&](KeyValue::Ptr p) {
        seen << p->key() + "/" + QString::number(store.findAll().size());
    });

    // On a thread of its own, so that a receiver called under the lock fails
    // the deadline instead of hanging the run.
    QThread *worker = QThread::create([&] {
        // Expected trace: after this insert, find gives 5 and the cache holds 1 entry, so "5/1".
        // The next insert gives "3/2". remove(4) reports PASSBACK_TIME with 1 entry left. So each
        // signal fires after the cache is already updated.
        store.insert(param(4, "PASSBACK_TIME", "5"));
        store.insert(param(5, "C", "3"));
        store.remove(4);
    });
    worker->start();
    // With a deadlock the 5000 ms wait runs out and the assertion fails, instead of the test
    // hanging.
    ASSERT_TRUE(worker->wait(5000));
    delete worker;
    EXPECT_EQ(seen, QStringList({"5/1", "3/2", "PASSBACK_TIME/1"}));
}

TEST_F(DeviceParamStore, WorkerThreadReadsThroughAConnectionOfItsOwn)
{
    store.insert(param(4, "PASSBACK_TIME", "5"));
    {
        // Written behind this store's back: only the file knows it.
        DeviceParamsDB other(path());
        // This insert reaches only the file, so the first store's cache never sees
        // PIS_MEDIA_CONFIG.
        other.insert(param(6, "PIS_MEDIA_CONFIG", "{\"a\":1}"));
    }
    const QString mainName = store.database().connectionName();
    log.clear();

    QString workerName;
    KeyValue::Ptr cached, fromFile;
    QThread *worker = QThread::create([&] {
        // The cached key is served from memory. The other key needs a SELECT, which the worker
        // runs on a connection of its own, logged exactly once.
        cached = store.find(QStringLiteral("PASSBACK_TIME"));
        fromFile = store.find(QStringLiteral("PIS_MEDIA_CONFIG"));
        workerName = store.database().connectionName();
    });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;

    ASSERT_TRUE(cached && fromFile);
    EXPECT_EQ(cached->value(), "5");
    EXPECT_EQ(fromFile->value(), "{\"a\":1}");
    EXPECT_EQ(log.count(kTag + "Creating new Database connection for thread "), 1);
    EXPECT_NE(workerName, mainName);
    // The worker's connection name is gone from the registry once the thread has finished.
    EXPECT_FALSE(QSqlDatabase::connectionNames().contains(workerName));
    // What the worker read is now cached for the main thread too.
    log.clear();
    EXPECT_TRUE(store.find(QStringLiteral("PIS_MEDIA_CONFIG")));
    EXPECT_FALSE(log.contains("Executed query"));
}

TEST_F(DeviceParamStore, StoreRefusedWhileAnotherConnectionHoldsTheTableIsRetried)
{
    // Another connection holds the table, so any write to DeviceParams is refused for now.
    testsupport::TableLock lock(path(), "DeviceParams");
    ASSERT_TRUE(lock.held());

    // The insert runs on a worker so that the main thread stays free to release the lock while the
    // insert is still retrying.
    QThread *worker = QThread::create([&] { store.insert(param(4, "PASSBACK_TIME", "5")); });
    worker->start();
    testsupport::spin(100);
    // No announcement while the lock is held: the store announces only after the write succeeds.
    EXPECT_TRUE(announced().isEmpty());
    lock.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return worker->isFinished(); }, 5000));
    delete worker;

    EXPECT_EQ(announced(), QStringList({"changed (4) PASSBACK_TIME = 5"}));
    EXPECT_EQ(rows(), 1);
    // The refused attempts made before the release log no ERROR; only the final outcome counts.
    EXPECT_FALSE(log.contains("ERROR"));
}

TEST_F(DeviceParamStore, StoreStillRefusedIsLoggedLeavesTheCacheAndIsWrittenNextTime)
{
    {
        testsupport::TableLock lock(path(), "DeviceParams");
        ASSERT_TRUE(lock.held());
        // Here the lock outlives the store's retries, because the insert runs on this same thread
        // and returns before the lock is released.
        store.insert(param(4, "PASSBACK_TIME", "5"));
    }
    EXPECT_TRUE(log.contains(kTag + "ERROR: Could not execute query : INSERT OR REPLACE INTO DeviceParams"));
    EXPECT_TRUE(announced().isEmpty());

    // The failed write left the cache untouched, so this identical record is not skipped but
    // written and announced.
    store.insert(param(4, "PASSBACK_TIME", "5"));
    EXPECT_EQ(announced(), QStringList({"changed (4) PASSBACK_TIME = 5"}));
    EXPECT_EQ(rows(), 1);
}

TEST_F(DeviceParamStore, FileLockedByAnotherProcessIsLeftAloneUntilTriedAgain)
{
    store.insert(param(4, "PASSBACK_TIME", "5"));
    testsupport::ProcessLock lock(path());
    ASSERT_TRUE(lock.held());
    log.clear();

    // Locked by another process, the write is given up at once. One WARNING naming the file is
    // logged and no ERROR.
    store.insert(param(4, "PASSBACK_TIME", "6"));
    EXPECT_EQ(log.count(kTag + "WARNING: '" + path() + "' is locked by another process"), 1);
    EXPECT_FALSE(log.contains("ERROR"));

    // Left alone until its owner's next synchronisation asks for it again; the changed
    // parameter comes again with that synchronisation.
    lock.release();
    // Even after the release, the store leaves the file alone, so this change is neither written
    // nor announced.
    store.insert(param(4, "PASSBACK_TIME", "6"));
    EXPECT_EQ(announced(), QStringList({"changed (4) PASSBACK_TIME = 5"}));
    // Only retryLockedFile lets the store use the file again. The next insert of the same record
    // then writes it and announces it.
    store.retryLockedFile();
    store.insert(param(4, "PASSBACK_TIME", "6"));
    EXPECT_EQ(announced(), QStringList({"changed (4) PASSBACK_TIME = 5", "changed (4) PASSBACK_TIME = 6"}));
    EXPECT_EQ(rows("value = '6'"), 1);
}
