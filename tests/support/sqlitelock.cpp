#include "support/sqlitelock.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

namespace {

// Whether a connection of this process is refused the file as busy: the shell has its lock.
bool busyForUs(const QString& path)
{
    const QString name = QUuid::createUuid().toString();
    bool busy = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=0"));
        if (db.open()) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")))
                busy = (query.lastError().nativeErrorCode().toInt() & 0xff) == 5;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return busy;
}

// Another connection of this process to the file, opened as the stores open theirs (shared
// cache), so that what it holds is shared with theirs.
QSqlDatabase openShared(const QString& name, const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE"));
    db.open();
    return db;
}

void closeShared(const QString& name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

namespace testsupport {

TableLock::TableLock(const QString& path, const QString& table) : mName(QUuid::createUuid().toString())
{
    QSqlDatabase db = openShared(mName, path);
    if (!db.isOpen())
        return;
    QSqlQuery query(db);
    // A write that touches no row still takes the table's write lock.
    mHeld = query.exec(QStringLiteral("BEGIN IMMEDIATE"))
            && query.exec(QStringLiteral("DELETE FROM %1 WHERE 0").arg(table));
}

TableLock::~TableLock()
{
    release();
    closeShared(mName);
}

void TableLock::release()
{
    if (!mHeld)
        return;
    QSqlQuery query(QSqlDatabase::database(mName, false));
    query.exec(QStringLiteral("COMMIT"));
    mHeld = false;
}

FullFile::FullFile(const QString& path) : mName(QUuid::createUuid().toString())
{
    QSqlDatabase db = openShared(mName, path);
    if (!db.isOpen())
        return;
    QSqlQuery query(db);
    // A cap below the file's size is raised to its size.
    if (query.exec(QStringLiteral("PRAGMA max_page_count = 1")) && query.next())
        mPages = query.value(0).toInt();
}

FullFile::~FullFile()
{
    closeShared(mName);
}

ProcessLock::ProcessLock(const QString& path) : mShell(new QProcess)
{
    mShell->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mShell->start(QStringLiteral("sqlite3"), {path});
    if (!mShell->waitForStarted(5000))
        return;
    // Waits out a lock that this process may still hold for a moment (a save ending).
    mShell->write(".timeout 5000\nBEGIN EXCLUSIVE;\n");
    mShell->waitForBytesWritten(5000);
    QDeadlineTimer deadline(10000);
    while (!(mHeld = busyForUs(path)) && !deadline.hasExpired() && mShell->state() == QProcess::Running)
        QThread::msleep(10);
}

ProcessLock::~ProcessLock()
{
    release();
    if (mShell->state() != QProcess::NotRunning) {
        mShell->kill();
        mShell->waitForFinished(5000);
    }
}

void ProcessLock::release()
{
    if (mShell->state() != QProcess::Running)
        return;
    mShell->write("COMMIT;\n.quit\n");
    mShell->closeWriteChannel();
    mShell->waitForFinished(5000);
    mHeld = false;
}

}  // namespace testsupport
