#include "data/LocalStore.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlError>
#include <QThread>
#include <QtDebug>

namespace {

bool isLocked(const QSqlError &error)
{
    // Primary codes SQLITE_BUSY (5) and SQLITE_LOCKED (6), extended ones included.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 5 || code == 6);
}

}  // namespace

LocalStore::LocalStore(const QString &path, const QString &tag)
    : mPath(path), mTag(tag), mOwner(DatabaseConnection::nextOwner())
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
    return DatabaseConnection::threadDatabase(mConnection, mPath, mTag, mOwner);
}

bool LocalStore::exec(QSqlQuery &query)
{
    QDeadlineTimer deadline(kLockedRetryMs);
    unsigned long pauseMs = 2;
    while (!query.exec()) {
        if (!isLocked(query.lastError()) || deadline.hasExpired())
            return false;
        QThread::msleep(pauseMs);
        pauseMs = qMin(pauseMs * 2, 50ul);
    }
    return true;
}

void LocalStore::createTable(const QString &statement)
{
    qDebug().noquote() << mTag + QStringLiteral("Executing query : ") + statement;
    QSqlQuery query(database());
    if (!query.prepare(statement) || !exec(query))
        qCritical().noquote() << mTag + QStringLiteral("ERROR: Could not create table : ") + query.lastError().text();
}

bool LocalStore::execute(QSqlQuery &query, bool timed)
{
    QElapsedTimer timer;
    timer.start();
    const bool ok = exec(query);
    qDebug().noquote() << mTag + QStringLiteral("Executed query : ") + query.lastQuery();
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
