#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "support/messagelog.h"
#include "support/sqlitelock.h"
#include "support/wait.h"
#include "validator/ticketdb.h"

namespace {

// Runs one statement on the file through a connection of the test's own.
void execOn(const QString& path, const QString& statement)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(statement));
    }
    QSqlDatabase::removeDatabase(name);
}

// Whether the file holds the ticket, read through a connection of the test's own (outside
// the table's shared cache: what it sees is on the disk).
bool storedOnDisk(const QString& path, const QString& ticketId)
{
    const QString name = QUuid::createUuid().toString();
    bool stored = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare("SELECT COUNT(*) FROM barcodetickets WHERE ticketId = ?");
            query.addBindValue(ticketId);
            stored = query.exec() && query.next() && query.value(0).toInt() == 1;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return stored;
}

}  // namespace

TEST(TicketDb, FailedStatementsAreLoggedAndReportedAndTheNextOneIsTried)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("tickets.sqlite");
    TicketDb table;
    table.dbConnect(path, "QSQLITE");
    table.dbCreate();
    QSignalSpy degraded(&table, &TicketDb::degraded);
    testsupport::MessageLog log("[ticketdb] ");

    TicketDbRow row;
    row.ticketId = "T-1";
    row.validationTime = 1000;
    execOn(path, "DROP TABLE barcodetickets");
    EXPECT_FALSE(table.exists("T-1"));
    table.insert(row);
    EXPECT_EQ(0, table.clean(QDateTime::fromSecsSinceEpoch(2000, Qt::UTC)));
    EXPECT_EQ(3, degraded.count());
    const QStringList lines = log.lines(QtCriticalMsg);
    ASSERT_EQ(3, lines.size());
    EXPECT_TRUE(lines[0].startsWith("[ticketdb] Could not execute 'find' query with id'T-1': "));
    EXPECT_TRUE(lines[1].startsWith("[ticketdb] Could not execute 'insert' query for id 'T-1': "));
    EXPECT_TRUE(lines[2].startsWith("[ticketdb] Could not execute 'clean' query: "));
    // Each line names SQLite's own reason.
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains("no such table: barcodetickets")) << line.toStdString();

    // Nothing is left broken: once the table is back, the same calls go through.
    table.dbCreate();
    table.insert(row);
    EXPECT_TRUE(table.exists("T-1"));
    EXPECT_EQ(1, table.clean(QDateTime::fromSecsSinceEpoch(2000, Qt::UTC)));
    EXPECT_EQ(3, degraded.count());
}

TEST(TicketDb, RowsKeptForLaterAreFoundCleanedAndStoredTogether)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("tickets.sqlite");
    testsupport::MessageLog log("[ticketdb] ");
    {
        TicketDb table;
        table.dbConnect(path, "QSQLITE");
        table.dbCreate();
        TicketDbRow row;
        row.ticketId = "OLD";
        row.validationTime = 1000;
        table.insert(row);
        row.ticketId = "OLD-LATER";
        table.insertLater(row);
        row.ticketId = "NEW-LATER";
        row.validationTime = 3000;
        table.insertLater(row);
        // Stored now, and once more later: the later one fails alone.
        row.ticketId = "OLD";
        table.insertLater(row);
        EXPECT_EQ(3, table.pendingRows());
        EXPECT_TRUE(table.exists("OLD-LATER"));
        EXPECT_TRUE(table.exists("NEW-LATER"));
        EXPECT_FALSE(table.exists("NEVER"));

        // The clean-up stores what waits before it deletes.
        EXPECT_EQ(2, table.clean(QDateTime::fromSecsSinceEpoch(2000, Qt::UTC)));
        EXPECT_EQ(0, table.pendingRows());
        EXPECT_FALSE(table.exists("OLD-LATER"));
        EXPECT_TRUE(table.exists("NEW-LATER"));
        const QStringList failed = log.lines(QtCriticalMsg);
        ASSERT_EQ(1, failed.size());
        EXPECT_TRUE(failed[0].startsWith("[ticketdb] Could not execute 'insert' query for id 'OLD': ")) << failed[0].toStdString();

        // Kept rows are not lost when the table goes.
        row.ticketId = "AT-SHUTDOWN";
        table.insertLater(row);
    }
    TicketDb reopened;
    reopened.dbConnect(path, "QSQLITE");
    reopened.dbCreate();
    EXPECT_TRUE(reopened.exists("AT-SHUTDOWN"));
    EXPECT_TRUE(reopened.exists("NEW-LATER"));
}

// A row kept while the writer stores an earlier batch is still a duplicate for the look-up
// once that batch is on the disk, until it is stored itself.
TEST(TicketDb, ARowKeptWhileAnEarlierBatchIsWrittenIsFoundOnceThatBatchIsStored)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("tickets.sqlite");
    TicketDb table;
    table.dbConnect(path, "QSQLITE");
    table.dbCreate();
    TicketDbRow row;
    row.validationTime = 1000;
    {
        // The writer cannot store the first batch before the lock goes.
        testsupport::TableLock lock(path, "barcodetickets");
        ASSERT_TRUE(lock.held());
        row.ticketId = "FIRST";
        table.insertLater(row);
        table.storePending();
        row.ticketId = "KEPT";
        table.insertLater(row);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedOnDisk(path, "FIRST"); }));
    EXPECT_EQ(1, table.pendingRows());
    // The writer's last step after a batch comes a moment after the disk has it.
    const bool lost = testsupport::waitUntil([&] { return !table.exists("KEPT"); }, 1500);
    EXPECT_FALSE(lost) << "the kept row was no longer found once the first batch was stored";
    EXPECT_FALSE(storedOnDisk(path, "KEPT"));

    table.storePending();
    EXPECT_TRUE(testsupport::waitUntil([&] { return storedOnDisk(path, "KEPT"); }));
    EXPECT_TRUE(table.exists("KEPT"));
    EXPECT_TRUE(table.exists("FIRST"));
}
