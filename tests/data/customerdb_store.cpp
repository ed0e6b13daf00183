/*
 * Tests CustomerDB, a SQLite store of customer records keyed by the pair of id and smart-card id.
 * The fixture opens a store on a temporary file with debug logging on, so the SQL it logs can be
 * asserted, and reads rows back through the store's own connection. Tests cover table creation,
 * round-tripping every field, NULL key parts, replacement on a repeated key, literal card-id
 * matching, access-time updates and age-based clean-up with image deletion. Further tests cover
 * per-thread connections, behaviour while another connection or process locks the table or file,
 * and a pool update that keeps the store alive.
 */
#include <gtest/gtest.h>

#include "data/CustomerDB.h"
#include "manager/logger.h"
#include "support/logcapture.h"
#include "support/sqlitelock.h"
#include "support/wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>

using ferovo::Customer;
using testsupport::LogCapture;

namespace {

// Logged whenever a thread opens its own connection; counted to show how many connections were
// made.
const QString kCreating = QStringLiteral("[db::customer] Creating new Database connection for thread ");

// The store logs its statements at debug level.
struct DebugLevel
{
    // Sets the shared logger to Debug for the test's lifetime and back to Info afterwards; as the
    // fixture's first member it is active before the store logs its table creation.
    DebugLevel() { manager::Logger::instance()->setLevel(manager::Logger::Debug); }
    ~DebugLevel() { manager::Logger::instance()->setLevel(manager::Logger::Info); }
};

// Builds a full customer record; an undefined card leaves the key out, while QJsonValue::Null
// stores an explicit null.
Customer::Ptr customer(int id, const QJsonValue &card, const QString &image = QString())
{
    QJsonObject json{{"id", id},
                     {"uuid", QStringLiteral("uuid-%1").arg(id)},
                     {"passengerType", QJsonObject{{"code", "STUDENT"}, {"name", "Student"}}},
                     {"name", "Ana"},
                     {"surname", "Kos"},
                     {"email", "ana@example.org"},
                     {"mobile", "+386 40 111 222"},
                     {"accountCreationDate", "31/12/2023 23:30:00"}};
    if (!card.isUndefined())
        json.insert("smartCardUuid", card);
    if (!image.isEmpty())
        json.insert("image", image);
    return Customer::Ptr(new Customer(json));
}

class CustomerStore : public ::testing::Test
{
protected:
    QString path() const { return dir.filePath("customers.sqlite"); }

    // Returns the first column of the first row, or an invalid QVariant when the query fails or
    // yields no row.
    QVariant scalar(const QString &sql)
    {
        QSqlQuery query(store.database());
        if (!query.exec(sql) || !query.next())
            return QVariant();
        return query.value(0);
    }
    int rows(const QString &where = QStringLiteral("1"))
    {
        // where is pasted into the SQL text; the default "1" counts every row.
        return scalar("SELECT COUNT(*) FROM customers WHERE " + where).toInt();
    }
    // Sets the access time to a whole-second instant.
    void setAccess(int id, qint64 seconds) { store.updateLastAccessTime(id, QDateTime::fromSecsSinceEpoch(seconds)); }
    // Creates a four-byte file in the temporary folder and returns its full path, for the
    // image-deletion checks.
    QString touch(const QString &name)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("jpeg");
        return file.fileName();
    }

    DebugLevel level;
    QTemporaryDir dir;
    LogCapture log;
    // Declared last, so the log capture and debug level are already active when the constructor
    // creates the table.
    CustomerDB store{path()};
};

}  // namespace

TEST_F(CustomerStore, CreatesTheTableWithItsExactStatementAndKeepsAnExistingOne)
{
    // The statement is matched whole, column padding included.
    EXPECT_TRUE(log.contains(
        "[db::customer] Executing query : CREATE TABLE IF NOT EXISTS customers (id                  BIG INT,"
        "uuid                CHAR(36),smartCardUuid       CHAR(36),type                VARCHAR(64),"
        "name                VARCHAR(64),surname             VARCHAR(64),email               VARCHAR(64),"
        "mobile              VARCHAR(64),image               VARCHAR(64),accountCreationDate UNSIGNED BIG INT,"
        "lastAccessTime      UNSIGNED BIG INT,PRIMARY KEY (id, smartCardUuid));"));
    EXPECT_FALSE(log.contains("ERROR"));

    store.insert(customer(5, "card-a"));
    // A second store on the same file finds the row, so opening does not drop or recreate an
    // existing table.
    CustomerDB reopened(path());
    ASSERT_TRUE(reopened.find(5));
}

TEST_F(CustomerStore, FindsEveryFieldBackByIdAndByCard)
{
    const Customer::Ptr stored = customer(5, "card-a", "/cache/5.jpg");
    // The insert is bracketed by two clock readings, so lastAccessTime can be checked to have been
    // set at insertion.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    store.insert(stored);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    for (const Customer::Ptr &found : {store.find(5), store.find(QStringLiteral("card-a"))}) {
        ASSERT_TRUE(found);
        EXPECT_EQ(found->id(), 5);
        EXPECT_EQ(found->uuid(), "uuid-5");
        EXPECT_EQ(found->smartCardUuid(), "card-a");
        EXPECT_EQ(found->type(), "STUDENT");
        EXPECT_EQ(found->firstname(), "Ana");
        EXPECT_EQ(found->lastname(), "Kos");
        EXPECT_EQ(found->email(), "ana@example.org");
        EXPECT_EQ(found->mobile(), "+386 40 111 222");
        EXPECT_EQ(found->image(), "/cache/5.jpg");
        EXPECT_EQ(found->accountCreationDate(), stored->accountCreationDate());
        EXPECT_GE(found->lastAccessTime().toSecsSinceEpoch(), before);
        EXPECT_LE(found->lastAccessTime().toSecsSinceEpoch(), after);
    }
    // Instants, not local wall-clock readings.
    EXPECT_EQ(scalar("SELECT accountCreationDate FROM customers").toLongLong(),
              stored->accountCreationDate().toSecsSinceEpoch());
}

TEST_F(CustomerStore, UnknownIdOrCardIsNullAndLogged)
{
    store.insert(customer(5, "card-a"));
    EXPECT_FALSE(store.find(6));
    EXPECT_FALSE(store.find(QStringLiteral("card-b")));
    EXPECT_TRUE(log.contains("[db::customer] Requested customer ID not found : 6"));
    EXPECT_TRUE(log.contains("[db::customer] Requested customer not found for cardId : card-b"));
}

TEST_F(CustomerStore, TextsTheRecordDoesNotHoldAreStoredAsNullAndNullCardsDoNotCollide)
{
    // Only id and a null card: every other text field is absent.
    Customer::Ptr bare(new Customer(QJsonObject{{"id", 7}, {"smartCardUuid", QJsonValue::Null}}));
    store.insert(bare);
    EXPECT_EQ(rows("smartCardUuid IS NULL AND image IS NULL AND email IS NULL AND type IS NULL"), 1);
    // A missing creation date is stored as 0.
    EXPECT_EQ(scalar("SELECT accountCreationDate FROM customers").toLongLong(), 0);

    const Customer::Ptr found = store.find(7);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->smartCardUuid().isEmpty());
    EXPECT_TRUE(found->toJson().value("smartCardUuid").isNull());
    EXPECT_TRUE(found->toJson().value("image").isNull());

    // NULL key parts may repeat: the same record again is another row.
    store.insert(bare);
    EXPECT_EQ(rows("id = 7"), 2);
}

TEST_F(CustomerStore, SameIdAndCardReplacesTheRowAndRenewsItsAccessANewCardAddsARow)
{
    store.insert(customer(5, "card-a"));
    // An early access time makes the renewed time on replacement clearly later.
    setAccess(5, 1000);
    Customer::Ptr renamed = customer(5, "card-a");
    renamed->setFirstname("Mia");
    store.insert(renamed);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(store.find(5)->firstname(), "Mia");
    EXPECT_GT(store.find(5)->lastAccessTime().toSecsSinceEpoch(), 1000);

    // The same id with another card is a new key pair, so it adds a second row.
    store.insert(customer(5, "card-b"));
    EXPECT_EQ(rows("id = 5"), 2);
    EXPECT_EQ(store.find(QStringLiteral("card-b"))->smartCardUuid(), "card-b");
    // Looking up by id still returns a record when two rows share the id.
    ASSERT_TRUE(store.find(5));
}

TEST_F(CustomerStore, CardIdsWithQuotesAndSqlAreLookedUpLiterally)
{
    store.insert(customer(1, "O'Brien-card"));
    store.insert(customer(2, "plain"));

    const Customer::Ptr quoted = store.find(QStringLiteral("O'Brien-card"));
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->id(), 1);
    // The log shows the look-up as it reads.
    EXPECT_TRUE(log.contains("[db::customer] Executing query : SELECT * FROM customers WHERE smartCardUuid = 'O'Brien-card'"));

    // None of these matches anything or changes anything: the row count stays 2 and no error is
    // logged.
    const QString hostile[] = {"' OR '1'='1", "plain' --", "x'; DELETE FROM customers; --", "%", "plain\""};
    for (const QString &cardId : hostile) {
        EXPECT_FALSE(store.find(cardId)) << cardId.toStdString();
        EXPECT_TRUE(log.contains("[db::customer] Requested customer not found for cardId : " + cardId));
    }
    EXPECT_EQ(rows(), 2);
    EXPECT_FALSE(log.contains("ERROR"));
}

TEST_F(CustomerStore, AccessTimeUpdateReachesEveryRowOfTheIdAndNoOther)
{
    store.insert(customer(5, "card-a"));
    store.insert(customer(5, "card-b"));
    store.insert(customer(6, "card-c"));
    setAccess(6, 2000);

    // The 999 ms are dropped because the column holds whole seconds: 1700000000999 ms is stored as
    // 1700000000.
    store.updateLastAccessTime(5, QDateTime::fromMSecsSinceEpoch(1700000000999));
    EXPECT_EQ(rows("id = 5 AND lastAccessTime = 1700000000"), 2);
    EXPECT_EQ(rows("id = 6 AND lastAccessTime = 2000"), 1);
    EXPECT_TRUE(log.contains("[db::customer] Executed query : UPDATE customers SET lastAccessTime = ? WHERE ID = ?"));

    // An id with no rows changes nothing and is not an error.
    store.updateLastAccessTime(99, QDateTime::currentDateTime());
    EXPECT_EQ(rows("lastAccessTime IN (1700000000, 2000)"), 3);
    EXPECT_FALSE(log.contains("ERROR"));
}

TEST_F(CustomerStore, CleanUpDeletesCustomersUpToAndIncludingTheCutOffWithTheirImages)
{
    // Customer 1 is one second older than the cut-off, 2 and 3 are exactly at it, and 4 is one
    // second newer.
    const qint64 cutOff = 1700000000;
    const QString oldImage = touch("1.jpg");
    const QString missingImage = dir.filePath("2.jpg");
    const QString keptImage = touch("4.jpg");
    store.insert(customer(1, "c1", oldImage));
    store.insert(customer(2, "c2", missingImage));
    store.insert(customer(3, "c3"));
    store.insert(customer(4, "c4", keptImage));
    setAccess(1, cutOff - 1);
    setAccess(2, cutOff);
    setAccess(3, cutOff);
    setAccess(4, cutOff + 1);
    log.clear();

    // The cut-off's 999 ms are truncated to 1700000000 and <= includes rows at that second, so
    // rows 1, 2 and 3 are removed: a count of 3.
    EXPECT_EQ(store.clean(QDateTime::fromMSecsSinceEpoch(cutOff * 1000 + 999)), 3);

    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(store.find(4));
    EXPECT_FALSE(QFile::exists(oldImage));
    EXPECT_TRUE(QFile::exists(keptImage));
    EXPECT_TRUE(log.contains("[db::customer] Executing query : SELECT * FROM customers WHERE lastAccessTime <= 1700000000"));
    EXPECT_TRUE(log.contains("[db::customer] Executing query : DELETE FROM customers WHERE lastAccessTime <= 1700000000"));
    EXPECT_TRUE(log.contains("[db::customer] Entry : id=2, lastAccessTime=1700000000, image=" + missingImage));
    EXPECT_EQ(log.count("[db::customer] Deleting image : " + oldImage), 1);
    // Row 2's image never existed, so it is only logged; row 3 has no image and logs neither line.
    EXPECT_EQ(log.count("[db::customer] Image does not exist : " + missingImage), 1);
    EXPECT_EQ(log.count("[db::customer] Deleting image : "), 1);
    EXPECT_EQ(log.count("Image does not exist : "), 1);
}

TEST_F(CustomerStore, CleanUpWithNothingToDeleteReturnsZeroAndKeepsEveryRow)
{
    store.insert(customer(1, "c1"));
    setAccess(1, 1700000000);
    struct Case { qint64 cutOffSeconds; const char *shown; };
    // A cut-off before 1970 matches nothing, rather than everything as its unsigned form would.
    const Case cases[] = {{1699999999, "1699999999"}, {0, "0"}, {-86400, "-86400"}};
    // Every cut-off lies below the row's 1700000000, so nothing is removed, and the logged SQL
    // shows the signed value.
    for (const Case &c : cases) {
        log.clear();
        EXPECT_EQ(store.clean(QDateTime::fromSecsSinceEpoch(c.cutOffSeconds)), 0) << c.shown;
        EXPECT_TRUE(log.contains(QStringLiteral("DELETE FROM customers WHERE lastAccessTime <= ") + c.shown));
        EXPECT_EQ(rows(), 1);
    }
}

TEST_F(CustomerStore, WorkerThreadUsesAConnectionOfItsOwnRemovedWhenItEnds)
{
    store.insert(customer(5, "card-a"));
    const QString mainName = store.database().connectionName();
    log.clear();

    QString workerName;
    Customer::Ptr byId, byCard;
    // The worker finds and inserts on its own thread, where the store must open a separate
    // connection.
    QThread *worker = QThread::create([&] {
        byId = store.find(5);
        byCard = store.find(QStringLiteral("card-a"));
        store.insert(customer(6, "card-b"));
        workerName = store.database().connectionName();
    });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;

    ASSERT_TRUE(byId && byCard);
    EXPECT_EQ(byCard->id(), 5);
    // One creation, for the worker only; the main thread's connection was made before log.clear.
    EXPECT_EQ(log.count(kCreating), 1);
    EXPECT_NE(workerName, mainName);
    // The worker's connection is removed once its thread ends.
    EXPECT_FALSE(QSqlDatabase::connectionNames().contains(workerName));
    // The worker's insert is visible through the main connection, which opens no new connection to
    // see it.
    EXPECT_TRUE(store.find(QStringLiteral("card-b")));
    EXPECT_EQ(log.count(kCreating), 1);
}

TEST_F(CustomerStore, WriteRefusedWhileAnotherConnectionHoldsTheTableIsRetried)
{
    // The helper locks the table from another connection, which blocks writes.
    testsupport::TableLock lock(path(), "customers");
    ASSERT_TRUE(lock.held());

    // Set on the worker thread as it finishes, read here.
    std::atomic<bool> done{false};
    QThread *worker = QThread::create([&] { store.insert(customer(5, "card-a")); });
    // With no context object the lambda runs on the thread emitting finished, hence the atomic
    // flag.
    QObject::connect(worker, &QThread::finished, [&] { done = true; });
    worker->start();
    // The insert is still waiting for the lock.
    testsupport::spin(100);
    // Still unfinished after 100 ms: the insert waits and retries rather than failing at once.
    EXPECT_FALSE(done.load());
    lock.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return done.load(); }, 5000));
    delete worker;

    EXPECT_EQ(rows("id = 5"), 1);
    EXPECT_FALSE(log.contains("ERROR"));
}

TEST_F(CustomerStore, WriteStillRefusedAfterTheRetriesIsLoggedAsAnError)
{
    testsupport::TableLock lock(path(), "customers");
    ASSERT_TRUE(lock.held());
    // Runs on this thread while the lock is held, so every retry fails and the call returns before
    // the lock is released.
    store.updateLastAccessTime(5, QDateTime::currentDateTime());
    lock.release();
    EXPECT_TRUE(log.contains("[db::customer] ERROR: Could not execute query : UPDATE customers SET lastAccessTime = ? WHERE ID = ?"));
}

TEST_F(CustomerStore, FileLockedByAnotherProcessIsLeftAloneUntilTriedAgain)
{
    store.insert(customer(5, "card-a"));
    // A lock taken by another process blocks the whole file, reads included.
    testsupport::ProcessLock lock(path());
    ASSERT_TRUE(lock.held());
    log.clear();

    // What a tap and the answer to its prefetch do meanwhile: one wait for the lock in all.
    QElapsedTimer tap;
    tap.start();
    EXPECT_FALSE(store.find(5));
    EXPECT_FALSE(store.find(QStringLiteral("card-a")));
    store.insert(customer(6, "card-b"));
    store.updateLastAccessTime(5, QDateTime::currentDateTime());
    // Four calls within 1.5 s and one warning: only the first waits for the lock, the rest skip
    // the file.
    EXPECT_LT(tap.elapsed(), 1500);
    EXPECT_EQ(log.count("[db::customer] WARNING: '" + path() + "' is locked by another process"), 1);
    EXPECT_FALSE(log.contains("ERROR"));

    // Left alone until its owner's next check asks for it again.
    lock.release();
    // Releasing the lock is not enough; the store keeps skipping the file.
    EXPECT_FALSE(store.find(5));
    // Only this call makes the store use the file again.
    store.retryLockedFile();
    ASSERT_TRUE(store.find(5));
    EXPECT_EQ(store.find(5)->smartCardUuid(), "card-a");
}

TEST_F(CustomerStore, PoolUpdateKeepsItsOwnReferenceToTheStore)
{
    QSharedPointer<CustomerDB> shared(new CustomerDB(dir.filePath("pool.sqlite")));
    shared->insert(customer(5, "card-a"));
    const QWeakPointer<CustomerDB> weak = shared;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000);

    {
        // Held back by the lock, the task still runs when its caller lets go.
        testsupport::TableLock lock(dir.filePath("pool.sqlite"), "customers");
        ASSERT_TRUE(lock.held());
        // The task holds its own shared reference; the table lock keeps it from finishing.
        CustomerDB::updateLastAccessTimeInPool(shared, 5, when);
        shared.reset();
        testsupport::spin(50);
        // The task's reference keeps the store alive after the caller has dropped its own.
        EXPECT_FALSE(weak.isNull());
    }
    // When the lock leaves scope the task completes and drops the last reference.
    ASSERT_TRUE(testsupport::waitUntil([&] { return weak.isNull(); }, 5000));

    CustomerDB reopened(dir.filePath("pool.sqlite"));
    ASSERT_TRUE(reopened.find(5));
    // The update reached the file and is read back unchanged by a fresh store.
    EXPECT_EQ(reopened.find(5)->lastAccessTime(), when);
}
