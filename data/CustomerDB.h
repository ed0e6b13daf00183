#pragma once

#include <QDateTime>
#include <QObject>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>

#include "data/LocalStore.h"
#include "ferovo/Customer.h"

// The back office's customers (holders of personal cards) in "customers.sqlite",
// so that a presented card finds its holder, and the holder's cached photo,
// without a network round trip. Reads no settings and fetches nothing.
//
// Used from the main thread (construction, insert, clean), the validation
// worker (find) and pool threads (updateLastAccessTime), each through a
// connection of its own; SQLite's locking is the only serialisation.
class CustomerDB : public QObject
{
    Q_OBJECT
public:
    CustomerDB(const QString &path, QObject *parent = nullptr);

    // The calling thread's connection.
    QSqlDatabase database();
    // Creates the table "customers" when it is missing.
    void create();
    // After another process's lock left the file alone: the next statement tries it again.
    void retryLockedFile() { mStore.retry(); }

    // Runs updateLastAccessTime on a thread of the global pool; an invalid
    // timestamp stands for the local time at which the task starts. The task
    // keeps its own reference, so the store lives until it is done even when
    // its owner replaces or drops it meanwhile.
    static void updateLastAccessTimeInPool(QSharedPointer<CustomerDB> store, int customerId,
                                           const QDateTime &timestamp = QDateTime());

public slots:
    ferovo::Customer::Ptr find(int customerId);
    ferovo::Customer::Ptr find(const QString &cardId);
    void updateLastAccessTime(int customerId, const QDateTime &timestamp);
    // Inserts the customer, or replaces the row with the same id and card UUID,
    // with the current time as its last access.
    void insert(ferovo::Customer::Ptr customer);
    // Deletes every customer last accessed at or before the timestamp, and their
    // image files; returns the number of rows deleted.
    int clean(const QDateTime &timestamp);

private:
    ferovo::Customer::Ptr findBy(const QString &loggedStatement, const QString &statement,
                                 const QVariant &value, const QString &notFound);

    LocalStore mStore;
};
