/*
 * Stores device parameters in the SQLite table DeviceParams through a LocalStore, fronted by an
 * in-memory map from key to KeyValue that is guarded by mMutex. The constructor creates the table
 * and loads every row into that map. Lookups by key answer from the map first, while lookups by id
 * always query the table. Inserts and removals change the database first, touch the map only after
 * the statement succeeds, and emit changed or removed once the lock is released. The primary key
 * is (id, key), so one id can carry several keys.
 */
#include "data/DeviceParamsDB.h"

#include <QMutexLocker>
#include <QtDebug>

using ferovo::KeyValue;

namespace {

const QString kTag = QStringLiteral("[db::deviceParams] ");

const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS DeviceParams ("
    "id                         BIG INT,"
    "carrierId                  INT,"
    "key                        VARCHAR(64),"
    "value                      VARCHAR(256),"
    "description                VARCHAR(256),"
    "PRIMARY KEY (id, key));");

const QString kSelectAll = QStringLiteral("SELECT * FROM DeviceParams");
const QString kSelectByKey = QStringLiteral("SELECT * FROM DeviceParams WHERE key = ?");
const QString kSelectById = QStringLiteral("SELECT * FROM DeviceParams WHERE id = ?");
const QString kInsert = QStringLiteral(
    "INSERT OR REPLACE INTO DeviceParams (id, carrierId, key, value, description) VALUES (?, ?, ?, ?, ?)");
const QString kDeleteById = QStringLiteral("DELETE FROM DeviceParams WHERE id = ?");
const QString kDeleteByKey = QStringLiteral("DELETE FROM DeviceParams WHERE key = ?");

}  // namespace

DeviceParamsDB::DeviceParamsDB(const QString &path, QObject *parent)
    : QObject(parent), mStore(path, kTag)
{
    // Before the first connection to it is opened.
    LocalStore::setAsideIfDamaged(path, kTag);
    create();
    findAll();
}

QSqlDatabase DeviceParamsDB::database()
{
    return mStore.database();
}

void DeviceParamsDB::create()
{
    mStore.createTable(kCreateTable);
}

bool DeviceParamsDB::execute(QSqlQuery &query)
{
    return mStore.execute(query, true);
}

DeviceParamsDB::Map DeviceParamsDB::findAll()
{
    QMutexLocker lock(&mMutex);
    // A non-empty map is returned as it is, by value, without reading the table.
    if (!mCache.isEmpty())
        return mCache;

    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(kSelectAll);
    if (execute(query)) {
        while (query.next())
            mCache.insert(query.value(2).toString(), KeyValue::fromSql(query));
    }
    return mCache;
}

KeyValue::Ptr DeviceParamsDB::find(const QString &key)
{
    QMutexLocker lock(&mMutex);
    return findLocked(key);
}

// Expects mMutex held. A miss is not cached, so each lookup of an absent key queries the table
// again; a failed query and a missing row both give a null pointer.
KeyValue::Ptr DeviceParamsDB::findLocked(const QString &key)
{
    const auto cached = mCache.constFind(key);
    if (cached != mCache.constEnd()) {
        qDebug().noquote() << kTag + QStringLiteral("Retrieving item from cache : ") + key;
        return cached.value();
    }

    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(kSelectByKey);
    query.addBindValue(key);
    if (!execute(query))
        return {};
    if (!query.next()) {
        qDebug().noquote() << kTag + QStringLiteral("Requested DeviceParam key not found : ") + key;
        return {};
    }
    const KeyValue::Ptr param = KeyValue::fromSql(query);
    mCache.insert(param->key(), param);
    return param;
}

KeyValue::Ptr DeviceParamsDB::find(int id)
{
    QMutexLocker lock(&mMutex);
    // The map is keyed by text, so an id lookup always goes to the table; only the first of its
    // rows is returned and cached.
    const QList<KeyValue::Ptr> rows = rowsWithIdLocked(id);
    if (rows.isEmpty())
        return {};
    mCache.insert(rows.first()->key(), rows.first());
    return rows.first();
}

// Expects mMutex held; returns every row with this id, or an empty list when none matches or the
// query fails.
QList<KeyValue::Ptr> DeviceParamsDB::rowsWithIdLocked(int id)
{
    QList<KeyValue::Ptr> rows;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(kSelectById);
    query.addBindValue(id);
    if (!execute(query))
        return rows;
    while (query.next())
        rows.append(KeyValue::fromSql(query));
    if (rows.isEmpty())
        qDebug().noquote() << kTag + QStringLiteral("Requested DeviceParam Id not found : ") + QString::number(id);
    return rows;
}

void DeviceParamsDB::insert(KeyValue::Ptr param)
{
    if (!param)
        return;
    {
        QMutexLocker lock(&mMutex);
        const KeyValue::Ptr cached = mCache.value(param->key());
        // An unchanged parameter already in the map writes nothing and emits nothing; one absent
        // from the map is always written.
        if (cached && cached->matches(param)) {
            qDebug().noquote() << kTag + QStringLiteral("Skipping insert. Item has not changed : ") + param->key();
            return;
        }

        QSqlQuery query(database());
        query.prepare(kInsert);
        param->toSql(query);
        // A failed write leaves the map as it was and emits nothing.
        if (!execute(query))
            return;
        mCache.insert(param->key(), param);
    }
    // Emitted after the locker's scope closes, so receivers run without mMutex held.
    emit changed(param);
}

void DeviceParamsDB::insertList(const QList<KeyValue::Ptr> &list)
{
    // Each parameter is inserted and signalled on its own.
    for (const KeyValue::Ptr &param : list)
        insert(param);
}

void DeviceParamsDB::remove(int id)
{
    QList<KeyValue::Ptr> rows;
    {
        QMutexLocker lock(&mMutex);
        // The rows are read before they are deleted, so that each can be reported by removed.
        rows = deleteLocked(rowsWithIdLocked(id), kDeleteById, id, QString::number(id));
    }
    for (const KeyValue::Ptr &row : qAsConst(rows))
        emit removed(row);
}

void DeviceParamsDB::remove(const QString &key)
{
    QList<KeyValue::Ptr> rows;
    {
        QMutexLocker lock(&mMutex);
        // Deletes every row with this key, but reports only the one row findLocked returned.
        const KeyValue::Ptr param = findLocked(key);
        rows = deleteLocked(param ? QList<KeyValue::Ptr>{param} : QList<KeyValue::Ptr>(), kDeleteByKey, key, key);
    }
    for (const KeyValue::Ptr &row : qAsConst(rows))
        emit removed(row);
}

QList<KeyValue::Ptr> DeviceParamsDB::deleteLocked(const QList<KeyValue::Ptr> &rows, const QString &statement,
                                                  const QVariant &value, const QString &name)
{
    // With nothing to delete no statement runs; a failed DELETE also returns empty, so no removed
    // signal follows.
    if (rows.isEmpty()) {
        qDebug().noquote() << kTag + QStringLiteral("Skipping item removal. Item does not exist : ") + name;
        return {};
    }
    QSqlQuery query(database());
    query.prepare(statement);
    query.addBindValue(value);
    if (!execute(query))
        return {};
    // One id may carry several keys: none of them may stay behind in the cache.
    for (const KeyValue::Ptr &row : rows)
        mCache.remove(row->key());
    return rows;
}
