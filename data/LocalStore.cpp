#include "data/LocalStore.h"

#include <QDeadlineTimer>
#include <QSqlError>
#include <QThread>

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
