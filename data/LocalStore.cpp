#include "data/LocalStore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QThread>
#include <QUuid>
#include <QtDebug>

namespace {

bool isLocked(const QSqlError &error)
{
    // Primary codes SQLITE_BUSY (5) and SQLITE_LOCKED (6), extended ones included.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 5 || code == 6);
}

// SQLITE_CORRUPT and SQLITE_NOTADB: the file holds something, but no usable database.
bool isDamaged(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 11 || code == 26);
}

// Why the file at `path` is no usable database; empty when it is one (or cannot be told).
QString damageOf(const QString &path)
{
    const QString name = QStringLiteral("damage-check-") + QUuid::createUuid().toString();
    QString damage;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // A healthy file that another process holds locked is no damage: the check gives up
        // as soon as the stores would.
        db.setConnectOptions(DatabaseConnection::connectOptions(true));
        if (db.open()) {
            QSqlQuery check(db);
            // quick_check reads every page once, without the index cross-checks of the full one.
            if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
                if (isDamaged(check.lastError()))
                    damage = check.lastError().text();
            } else if (check.next() && check.value(0).toString() != QLatin1String("ok")) {
                damage = check.value(0).toString();
            }
            check.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return damage;
}

}  // namespace

bool LocalStore::setAsideIfDamaged(const QString &path, const QString &tag)
{
    const QFileInfo file(path);
    if (!file.isFile() || file.size() == 0)
        return false;
    const QString damage = damageOf(path);
    if (damage.isEmpty())
        return false;
    // The file is kept for a look later; what it held comes again from the back office.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    const bool moved = QFile::rename(path, aside);
    if (moved) {
        // A journal left beside a new file of the same name would be played back into it.
        for (const char *journal : {"-journal", "-wal", "-shm"}) {
            const QString from = path + QLatin1String(journal);
            if (QFileInfo::exists(from))
                QFile::rename(from, aside + QLatin1String(journal));
        }
    }
    qCritical().noquote().nospace() << tag << "Could not use '" << path << "': " << damage
                                    << (moved ? QStringLiteral(": moved aside to '") + aside
                                                    + QStringLiteral("', starting a new one")
                                              : QStringLiteral(": could not move it aside"));
    return moved;
}

LocalStore::LocalStore(const QString &path, const QString &tag)
    : mPath(path), mTag(tag), mOwner(DatabaseConnection::nextOwner()), mLocked(path, tag)
{
}

LocalStore::~LocalStore()
{
    // Qt hands this slot to the next QThreadStorage created; it must leave empty.
    if (mConnection.hasLocalData())
        mConnection.setLocalData(nullptr);
}

QSqlDatabase LocalStore::database()
{
    return DatabaseConnection::threadDatabase(mConnection, mPath, mTag, mOwner,
                                              mLocked.leftAlone() ? 0 : DatabaseConnection::kBusyTimeoutMs);
}

bool LocalStore::exec(QSqlQuery &query, LockedFile *locked)
{
    // A preparation that met the lock leaves its error on the query, and exec would only say "No query".
    if (locked && (locked->leftAlone() || locked->note(query.lastError())))
        return false;
    QDeadlineTimer deadline(kLockedRetryMs);
    unsigned long pauseMs = 2;
    while (!query.exec()) {
        // SQLite has already waited out the busy time-out for it.
        if (locked && locked->note(query.lastError()))
            return false;
        if (!isLocked(query.lastError()) || deadline.hasExpired())
            return false;
        QThread::msleep(pauseMs);
        pauseMs = qMin(pauseMs * 2, 50ul);
    }
    if (locked)
        locked->usable();
    return true;
}

void LocalStore::createTable(const QString &statement)
{
    qDebug().noquote() << mTag + QStringLiteral("Executing query : ") + statement;
    QSqlQuery query(database());
    if ((!query.prepare(statement) || !run(query)) && !lockedOut(query))
        qCritical().noquote() << mTag + QStringLiteral("ERROR: Could not create table : ") + query.lastError().text();
}

bool LocalStore::execute(QSqlQuery &query, bool timed)
{
    QElapsedTimer timer;
    timer.start();
    const bool ok = run(query);
    qDebug().noquote() << mTag + QStringLiteral("Executed query : ") + query.lastQuery();
    if (!ok && lockedOut(query))
        return false;
    if (!ok) {
        qCritical().noquote() << mTag + QStringLiteral("ERROR: Could not execute query : ") + query.lastQuery();
        qCritical().noquote() << mTag + QStringLiteral("ERROR: ") + query.lastError().text();
        return false;
    }
    if (timed)
        qDebug().noquote() << mTag + QStringLiteral("Operation completed in : ") + QString::number(timer.elapsed())
                                  + QStringLiteral(" msec(s)");
    return true;
}
