#include "ferovo/Database.h"

#include "manager/logger.h"

#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <atomic>

namespace {
const QString kTag = QStringLiteral("[db::customer] ");

// Debug lines are built only when they pass the filter: a save writes
// thousands of rows and the unit normally runs without debug output.
bool debugEnabled()
{
    return QLoggingCategory::defaultCategory()->isDebugEnabled();
}
}  // namespace

DatabaseConnection::~DatabaseConnection()
{
    // Runs on the ending thread, after its last query is gone.
    QSqlDatabase::removeDatabase(mName);
}

QString DatabaseConnection::connectOptions(bool readOnly, int busyTimeoutMs)
{
    return (readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY") : QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE"))
           + QStringLiteral(";QSQLITE_BUSY_TIMEOUT=") + QString::number(busyTimeoutMs);
}

bool LockedFile::note(const QSqlError &error)
{
    // SQLITE_BUSY, extended codes included: a lock of another process (or another
    // connection outside the shared cache), already waited for kBusyTimeoutMs.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok || code != 5)
        return false;
    mLeftAlone.store(true);
    if (!mWarned.exchange(true))
        qWarning().noquote() << mTag
                                    + QStringLiteral("WARNING: '%1' is locked by another process: left alone, "
                                                     "tried again at each synchronisation")
                                          .arg(mPath);
    return true;
}

quint64 DatabaseConnection::nextOwner()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

QSqlDatabase DatabaseConnection::threadDatabase(QThreadStorage<DatabaseConnection *> &slot,
                                                const QString &path, const QString &tag,
                                                quint64 owner, int busyTimeoutMs)
{
    if (!slot.hasLocalData() || !slot.localData() || slot.localData()->owner() != owner) {
        if (debugEnabled())
            qDebug().noquote() << tag + QStringLiteral("Creating new Database connection for thread ");
        const QString name = QUuid::createUuid().toString();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(connectOptions(false, busyTimeoutMs));
        db.open();
        if (!db.isOpen())
            manager::criticalRepeatLimited(errorTag(tag, path) + QStringLiteral("ERROR: Database open failed : ")
                                           + db.lastError().text());
        // Kept even when the open failed: later calls retry through database(name, true).
        slot.setLocalData(new DatabaseConnection(name, owner, busyTimeoutMs));
        return QSqlDatabase::database(name, true);
    }
    DatabaseConnection *connection = slot.localData();
    QSqlDatabase db = QSqlDatabase::database(connection->name(), true);
    if (connection->mBusyTimeoutMs != busyTimeoutMs && db.isOpen()) {
        // Needs no lock on the file: the pragma only sets the connection's own wait.
        QSqlQuery pragma(db);
        if (pragma.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeoutMs)))
            connection->mBusyTimeoutMs = busyTimeoutMs;
    }
    return db;
}

QString DatabaseConnection::errorTag(const QString &tag, const QString &path)
{
    return tag + QFileInfo(path).fileName() + QStringLiteral(": ");
}

bool DatabaseConnection::execute(QSqlQuery &query, const QString &tag, const QString &path, LockedFile *locked)
{
    // A preparation that met the lock leaves its error on the query, and exec would only say "No query".
    if (locked && (locked->leftAlone() || locked->note(query.lastError())))
        return false;
    const bool debug = debugEnabled();
    QElapsedTimer timer;
    if (debug)
        timer.start();
    const bool ok = query.exec();
    if (debug)
        qDebug().noquote() << tag + QStringLiteral("Executed query : ") + query.lastQuery();
    if (ok) {
        if (locked)
            locked->usable();
        if (debug)
            qDebug().noquote() << tag + QStringLiteral("Operation completed in : ")
                                          + QString::number(timer.elapsed()) + QStringLiteral(" msec(s)");
    } else if (!locked || !locked->note(query.lastError())) {
        // A full disk fails every row of a save alike: the save counts the repeats.
        const QString errors = errorTag(tag, path);
        manager::criticalRepeatLimited(errors + QStringLiteral("ERROR: Could not execute query : ")
                                       + query.lastQuery());
        manager::criticalRepeatLimited(errors + QStringLiteral("ERROR: ") + query.lastError().text());
    }
    return ok;
}

namespace ferovo {

Database::Database(const QString &path, QObject *parent) : Database(path, kTag, parent) {}

Database::Database(const QString &path, const QString &ownerTag, QObject *parent)
    : QObject(parent), mPath(path), mOwner(DatabaseConnection::nextOwner()), mLocked(path, ownerTag)
{
}

// The other threads' connections are removed when those threads end. The
// destroying thread's one goes now: Qt hands this slot to the next
// QThreadStorage created, of whatever type, and a name left in it would be
// taken for that storage's data.
Database::~Database()
{
    if (mConnection.hasLocalData())
        mConnection.setLocalData(nullptr);
}

QSqlDatabase Database::database()
{
    const int busyTimeoutMs = mLocked.leftAlone()                   ? 0
                              : QThread::currentThread() == thread() ? DatabaseConnection::kBusyTimeoutMs
                                                                     : DatabaseConnection::kSaveBusyTimeoutMs;
    return DatabaseConnection::threadDatabase(mConnection, mPath, kTag, mOwner, busyTimeoutMs);
}

bool Database::execute(QSqlQuery &query)
{
    return DatabaseConnection::execute(query, kTag, mPath, &mLocked);
}

void Database::logError(const QString &text) const
{
    manager::criticalRepeatLimited(DatabaseConnection::errorTag(kTag, mPath) + text);
}

}  // namespace ferovo
