#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QThreadStorage>

#include "ferovo/Database.h"

// The file and the per-thread connections of one local store (customers,
// device parameters): the same per-thread connection as the master-data store,
// plus statements that wait out another connection's lock.
class LocalStore
{
public:
    LocalStore(const QString &path, const QString &tag);
    // Other threads' connections go when those threads end; this thread's now.
    ~LocalStore();
    LocalStore(const LocalStore &) = delete;
    LocalStore &operator=(const LocalStore &) = delete;

    QString path() const { return mPath; }

    // The calling thread's connection, opened on its first use.
    QSqlDatabase database();

    // Runs the prepared query. The connections of one process share SQLite's
    // cache, and a table that another thread is writing is refused at once
    // (busy or locked) instead of waited for; such a statement is run again for
    // up to kLockedRetryMs before it counts as failed. Logs nothing. With
    // `locked`, another process's lock ends the retries and leaves the file
    // alone (LockedFile), and a file left alone is not touched.
    static bool exec(QSqlQuery &query, LockedFile *locked = nullptr);
    // exec on this store's file.
    bool run(QSqlQuery &query) { return exec(query, &mLocked); }

    // Whether the failed `query` (its preparation included) met another process's
    // lock, now or earlier: a failure the caller does not log again.
    bool lockedOut(const QSqlQuery &query) { return mLocked.note(query.lastError()) || mLocked.leftAlone(); }
    // Whether a statement met another process's lock since the last retry().
    bool leftAlone() const { return mLocked.leftAlone(); }
    // Called by the store's owner at its next synchronisation or check.
    void retry() { mLocked.retry(); }

    // Runs `statement` on this thread's connection to create a table when it is
    // missing; a failure is logged.
    void createTable(const QString &statement);
    // Runs the prepared query as exec does and logs it: the statement, and its
    // error on failure, or with `timed` its duration on success.
    bool execute(QSqlQuery &query, bool timed);

    static constexpr int kLockedRetryMs = 1000;

    // A back-office file that holds something but no usable database (not SQLite at all,
    // or a damaged one) is kept for good otherwise, and every statement on it fails. It is
    // moved aside as "<path>.damaged-<UTC yyyyMMddhhmmss>", with its journal files, so that
    // a new one is started and the next synchronisation fills it. A missing or empty file,
    // or one that cannot be opened at all, is left as it is. Call before any connection to
    // the file is open. True when the file was moved aside.
    static bool setAsideIfDamaged(const QString &path, const QString &tag);

private:
    QString mPath;
    QString mTag;
    quint64 mOwner;
    LockedFile mLocked;
    // Every thread that uses the store (main, validation worker, pool) has its own entry.
    QThreadStorage<DatabaseConnection *> mConnection;
};
