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

// The name of one thread's connection to one SQLite file, kept in a
// QThreadStorage by every local store. When the thread ends, the storage
// deletes it and the connection leaves Qt's registry with it.
class DatabaseConnection
{
public:
    DatabaseConnection(const QString &name, quint64 owner = 0) : mName(name), mOwner(owner) {}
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
    // `tag` starts the log lines ("[db::customer] ").
    static QSqlDatabase threadDatabase(QThreadStorage<DatabaseConnection *> &slot,
                                       const QString &path, const QString &tag, quint64 owner = 0);

    // Runs a prepared query, logging the statement and its duration or its error.
    static bool execute(QSqlQuery &query, const QString &tag);

    // Every store gets its own owner number for threadDatabase.
    static quint64 nextOwner();

private:
    QString mName;
    quint64 mOwner;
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
    ~Database() override;

    QString path() const { return mPath; }

    // The calling thread's connection to this file.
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
        QSqlDatabase db = database();
        const bool inTransaction = db.transaction();
        bool ok = true;
        {
            // One prepared statement for all rows: same text, same values as
            // each record's toSql would give, without parsing it again per row.
            QSqlQuery query(db);
            const bool prepared = query.prepare(T::dbInsertStatement());
            for (const auto &record : records) {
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
            qCritical().noquote() << QStringLiteral("[db::customer] ERROR: ") + db.lastError().text();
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
    QString mPath;
    quint64 mOwner;
    // The main thread (tables, loads) and pool threads (saves) meet here, each with its own entry.
    QThreadStorage<DatabaseConnection *> mConnection;
};

}  // namespace ferovo
