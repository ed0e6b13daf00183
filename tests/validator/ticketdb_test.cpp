#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "support/messagelog.h"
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
