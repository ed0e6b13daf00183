#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QThreadStorage>
#include <QtDebug>

#include <atomic>

// Another process holding one of our files locked (a transaction left open in
// a shell, a copy being taken) would hold every statement on it for SQLite's
// busy time-out. A store that meets such a lock leaves the file alone until the
// next synchronisation or check of its owner calls retry(): one warning, and
// the statements in between fail at once instead of waiting. Set from any
// thread that uses the store, read by all of them: atomic.
class LockedFile
{
public:
    // `tag` is the owner's, so that the warning names whose data waits.
    LockedFile(const QString &path, const QString &tag) : mPath(path), mTag(tag) {}

    // While true, statements on the file are not run.
    bool leftAlone() const { return mLeftAlone.load(); }
    // True when `error` is another process's lock (the busy time-out ran out):
    // the file is left alone, with a warning the first time.
    bool note(const QSqlError &error);
    // The next statement tries the file again.
    void retry() { mLeftAlone.store(false); }
    // A statement went through: a lock met later is a new one and is told again.
    void usable() { mWarned.store(false); }

private:
    QString mPath;
    QString mTag;
    std::atomic<bool> mLeftAlone{false};
    // One warning for as long as the lock lasts, however many synchronisations meet it.
    std::atomic<bool> mWarned{false};
};

// The name of one thread's connection to one SQLite file, kept in a
// QThreadStorage by every local store. When the thread ends, the storage
// deletes it and the connection leaves Qt's registry with it.
class DatabaseConnection
{
public:
    DatabaseConnection(const QString &name, quint64 owner = 0, int busyTimeoutMs = kBusyTimeoutMs)
        : mName(name), mOwner(owner), mBusyTimeoutMs(busyTimeoutMs)
    {
    }
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    QString name() const { return mName; }
    // The store that made it. Qt hands the slot of a destroyed QThreadStorage to
    // the next one created, stale thread data included, so a store checks that
    // the name it finds in its slot is its own.
    quint64 owner() const { return mOwner; }

    // The calling thread's connection to `path` through `slot`: created, opened
    // and remembered on the thread's first call, reopened when it was closed.
    // `tag` starts the log lines ("[db::customer] "). It waits `busyTimeoutMs`
    // for another process's lock: 0 while the store leaves the file alone, since
    // even preparing a statement may wait for it.
    static QSqlDatabase threadDatabase(QThreadStorage<DatabaseConnection *> &slot, const QString &path,
                                       const QString &tag, quint64 owner = 0, int busyTimeoutMs = kBusyTimeoutMs);

    // Runs a prepared query on `path`, logging the statement and its duration or
    // its error. With `locked`, a file left alone is not touched and another
    // process's lock is handed to it instead of being logged as an error.
    static bool execute(QSqlQuery &query, const QString &tag, const QString &path, LockedFile *locked = nullptr);

    // What starts an error line about `path`: the tag, then the file's name
    // ("[db::customer] routes.db: "). Stores share a tag, and an error of one
    // file must not be taken for another's.
    static QString errorTag(const QString &tag, const QString &path);

    // Every store gets its own owner number for threadDatabase.
    static quint64 nextOwner();

    // How long a statement waits for another process's lock before it fails
    // as busy. Qt's default of 5 s would stall start-up, a synchronisation or
    // a tap that long per statement.
    static constexpr int kBusyTimeoutMs = 200;
    // A master-data save runs on a pool thread that nobody waits for: it may
    // wait out a short lock (a copy being taken) as long as it always did.
    static constexpr int kSaveBusyTimeoutMs = 5000;
    // The connect options of every connection to our files.
    static QString connectOptions(bool readOnly = false, int busyTimeoutMs = kBusyTimeoutMs);

private:
    QString mName;
    quint64 mOwner;
    int mBusyTimeoutMs;
};

namespace ferovo {

// One SQLite file of master data, reached from every thread through a
// connection of that thread's own. Knows no columns: each record type brings
// its table, its statement and its row reading (see ferovo/Object.h).
// Destroy a store only after the other threads that used it have ended (the
// managers keep theirs for the life of the process).
class Database : public QObject
{
    Q_OBJECT
public:
    explicit Database(const QString &path, QObject *parent = nullptr);
    // `ownerTag` names the owner in the warning about a file locked by another process.
    Database(const QString &path, const QString &ownerTag, QObject *parent = nullptr);
    ~Database() override;

    QString path() const { return mPath; }

    // Whether a statement met another process's lock since the last retry();
    // statements are not run meanwhile.
    bool leftAlone() const { return mLocked.leftAlone(); }
    void retry() { mLocked.retry(); }

    // The calling thread's connection to this file. The owner's thread (the main
    // thread: tables, loads) waits kBusyTimeoutMs for another process's lock,
    // the pool threads that save wait kSaveBusyTimeoutMs.
    QSqlDatabase database();

    bool execute(QSqlQuery &query);

    template <class T>
    bool createTable()
    {
        QSqlQuery query(database());
        query.prepare(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);")
                          .arg(T::dbTableName(), T::dbTableSchema()));
        return execute(query);
    }

    // Writes every record, one statement each, inside one transaction per call
    // (flash is slow to sync). A row that fails is logged and skipped; the others
    // are still written. True only when every row was written and committed, so
    // a caller knows whether its data are safely on disk.
    template <class T>
    bool insert(const typename T::List &records)
    {
        if (records.isEmpty())
            return true;
        // Preparing alone would wait for the lock again.
        if (mLocked.leftAlone())
            return false;
        QSqlDatabase db = database();
        const bool inTransaction = db.transaction();
        bool ok = true;
        {
            // One prepared statement for all rows: same text, same values as
            // each record's toSql would give, without parsing it again per row.
            QSqlQuery query(db);
            const bool prepared = query.prepare(T::dbInsertStatement());
            for (const auto &record : records) {
                // The rest of a locked file's rows would each fail the same way.
                if (mLocked.leftAlone()) {
                    ok = false;
                    break;
                }
                if (!record) {
                    ok = false;
                    continue;
                }
                if (prepared) {
                    record->bindSql(query);
                    ok = execute(query) && ok;
                } else {
                    QSqlQuery single = record->toSql(db);
                    ok = execute(single) && ok;
                }
            }
        }
        if (inTransaction && !db.commit()) {
            if (!mLocked.note(db.lastError()))
                logError(QStringLiteral("ERROR: ") + db.lastError().text());
            db.rollback();
            ok = false;
        }
        return ok;
    }

    // Every row of T's table, in the order SQLite returns them; empty when the
    // statement fails (a missing table, for one).
    template <class T>
    typename T::List findAll()
    {
        typename T::List records;
        QSqlQuery query(database());
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT * FROM %1").arg(T::dbTableName()));
        if (!execute(query))
            return records;
        while (query.next())
            records.append(T::fromSql(query));
        return records;
    }

private:
    // Within a save (manager::RepeatLimitScope) a repeat is only counted.
    void logError(const QString &text) const;

    QString mPath;
    quint64 mOwner;
    LockedFile mLocked;
    // The main thread (tables, loads) and pool threads (saves) meet here, each with its own entry.
    QThreadStorage<DatabaseConnection *> mConnection;
};

}  // namespace ferovo
