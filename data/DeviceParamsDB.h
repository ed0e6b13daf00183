#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include "data/LocalStore.h"
#include "ferovo/KeyValue.h"

// The device parameters that the back office assigns to the unit ("PASSBACK_TIME",
// "PIS_MEDIA_CONFIG", ...) in "deviceParams.sqlite", with a cache in memory by
// key. Every parameter written or deleted is announced.
//
// The main thread stores, deletes and lists parameters; the main thread and
// the validation worker look them up by key. Each uses its own connection; the
// mutex guards the cache, and signals go out after it is released, so a
// receiver may call back into the store.
class DeviceParamsDB : public QObject
{
    Q_OBJECT
public:
    using Map = QMap<QString, ferovo::KeyValue::Ptr>;

    // Creates the table when missing and loads every stored parameter.
    DeviceParamsDB(const QString &path, QObject *parent = nullptr);

    // The parameter stored under the id (the first row when several keys share
    // it), null when absent or on failure; it enters the cache.
    ferovo::KeyValue::Ptr find(int id);
    // From the cache, else from the file; null when absent or on failure.
    ferovo::KeyValue::Ptr find(const QString &key);
    // A copy of the cache; read from the file only while the cache is empty.
    Map findAll();

    // Runs a prepared statement, logging it with its duration or its error.
    bool execute(QSqlQuery &query);
    // The calling thread's connection.
    QSqlDatabase database();
    // Creates the table "DeviceParams" when it is missing.
    void create();
    // After another process's lock left the file alone: the next statement tries it again.
    void retryLockedFile() { mStore.retry(); }

signals:
    void changed(ferovo::KeyValue::Ptr param);
    void removed(ferovo::KeyValue::Ptr param);

public slots:
    // Writes the parameter unless its cached copy matches it.
    void insert(ferovo::KeyValue::Ptr param);
    void insertList(const QList<ferovo::KeyValue::Ptr> &list);
    // Deletes every row with the id; each deleted row is announced.
    void remove(int id);
    // Deletes every row with the key.
    void remove(const QString &key);

private:
    // These expect mMutex to be held.
    ferovo::KeyValue::Ptr findLocked(const QString &key);
    QList<ferovo::KeyValue::Ptr> rowsWithIdLocked(int id);
    // Deletes with `statement` bound to `value` when `rows` (what it deletes) is
    // not empty; returns the rows deleted, their keys gone from the cache.
    QList<ferovo::KeyValue::Ptr> deleteLocked(const QList<ferovo::KeyValue::Ptr> &rows, const QString &statement,
                                              const QVariant &value, const QString &name);

    LocalStore mStore;
    Map mCache;
    // The main thread and the validation worker meet at the cache.
    QMutex mMutex;
};
