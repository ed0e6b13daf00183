/*
 * Keeps a SQLite cache of customers, keyed by id and card UUID, through a LocalStore. The
 * constructor sets a damaged file aside and creates the table. Both find overloads share findBy to
 * load one Customer, insert and updateLastAccessTime write rows, and clean purges rows not
 * accessed since a cut-off together with their image files. Times are stored as whole seconds
 * since the epoch. Every statement binds its values; the %1 texts only shape what the log shows.
 */
#include "data/CustomerDB.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QVector>
#include <QtDebug>

namespace {

const QString kTag = QStringLiteral("[db::customer] ");

// Column order here fixes the indexes read back from SELECT *: 0 id, 1 uuid, 2 smartCardUuid
// through 8 image, 9 accountCreationDate, 10 lastAccessTime.
const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS customers ("
    "id                  BIG INT,"
    "uuid                CHAR(36),"
    "smartCardUuid       CHAR(36),"
    "type                VARCHAR(64),"
    "name                VARCHAR(64),"
    "surname             VARCHAR(64),"
    "email               VARCHAR(64),"
    "mobile              VARCHAR(64),"
    "image               VARCHAR(64),"
    "accountCreationDate UNSIGNED BIG INT,"
    "lastAccessTime      UNSIGNED BIG INT,"
    "PRIMARY KEY (id, smartCardUuid));");

const QString kInsert = QStringLiteral(
    "INSERT OR REPLACE INTO customers (id, uuid, smartCardUuid, type, name, surname, email, mobile, image, "
    "accountCreationDate, lastAccessTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
// Touches every row with this id, whatever its card UUID.
const QString kUpdateAccess = QStringLiteral("UPDATE customers SET lastAccessTime = ? WHERE ID = ?");
const QString kSelectById = QStringLiteral("SELECT * FROM customers WHERE id = %1");
// Only for the log: with '?' spliced between its quotes the marker would be a string literal, not
// a placeholder, so find(cardId) passes its own statement text.
const QString kSelectByCard = QStringLiteral("SELECT * FROM customers WHERE smartCardUuid = '%1'");
const QString kSelectOld = QStringLiteral("SELECT * FROM customers WHERE lastAccessTime <= %1");
const QString kDeleteOld = QStringLiteral("DELETE FROM customers WHERE lastAccessTime <= %1");

// Whole seconds since the epoch; an invalid date-time counts as 0.
qint64 epochSeconds(const QDateTime &time)
{
    // Integer division truncates toward zero: 1999 ms gives 1, and -1999 ms gives -1.
    return time.isValid() ? time.toMSecsSinceEpoch() / 1000 : 0;
}

// A text the record does not hold is stored as NULL, not as ''.
QVariant textOrNull(const QString &text)
{
    // An empty but non-null text is still stored as ''.
    return text.isNull() ? QVariant(QVariant::String) : QVariant(text);
}

}  // namespace

CustomerDB::CustomerDB(const QString &path, QObject *parent)
    : QObject(parent), mStore(path, kTag)
{
    // Before the first connection to it is opened.
    LocalStore::setAsideIfDamaged(path, kTag);
    create();
}

QSqlDatabase CustomerDB::database()
{
    return mStore.database();
}

void CustomerDB::create()
{
    mStore.createTable(kCreateTable);
}

void CustomerDB::updateLastAccessTimeInPool(QSharedPointer<CustomerDB> store, int customerId,
                                            const QDateTime &timestamp)
{
    // A null store schedules nothing.
    if (!store)
        return;
    QThreadPool::globalInstance()->start([store, customerId, timestamp] {
        store->updateLastAccessTime(customerId, timestamp.isValid() ? timestamp : QDateTime::currentDateTime());
    });
}

ferovo::Customer::Ptr CustomerDB::find(int customerId)
{
    // The log gets the id spliced in, while the statement gets '?' and the id is bound.
    return findBy(kSelectById.arg(customerId), kSelectById.arg(QStringLiteral("?")), customerId,
                  QStringLiteral("Requested customer ID not found : ") + QString::number(customerId));
}

ferovo::Customer::Ptr CustomerDB::find(const QString &cardId)
{
    // The log shows the look-up as it reads; the card id itself is bound, never
    // spliced into the statement.
    return findBy(kSelectByCard.arg(cardId), QStringLiteral("SELECT * FROM customers WHERE smartCardUuid = ?"),
                  cardId, QStringLiteral("Requested customer not found for cardId : ") + cardId);
}

ferovo::Customer::Ptr CustomerDB::findBy(const QString &loggedStatement, const QString &statement,
                                         const QVariant &value, const QString &notFound)
{
    qDebug().noquote() << kTag + QStringLiteral("Executing query : ") + loggedStatement;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    bool ok = query.prepare(statement);
    if (ok) {
        query.addBindValue(value);
        ok = mStore.run(query);
    }
    // A failed prepare or run is logged as critical unless mStore.lockedOut reports the query;
    // either way the result is a null pointer, as for a miss.
    if (!ok) {
        if (!mStore.lockedOut(query))
            qCritical().noquote() << kTag + QStringLiteral("ERROR: Could not execute query : ")
                                             + query.lastError().text();
        return {};
    }
    // Only the first matching row is used; a card UUID can match rows of several ids, since the
    // key is (id, smartCardUuid).
    if (!query.next()) {
        qDebug().noquote() << kTag + notFound;
        return {};
    }

    ferovo::Customer::Ptr customer(new ferovo::Customer);
    customer->setId(static_cast<int>(query.value(0).toLongLong()));
    customer->setUuid(query.value(1).toString());
    customer->setSmartCardUuid(query.value(2).toString());
    customer->setType(query.value(3).toString());
    customer->setFirstname(query.value(4).toString());
    customer->setLastname(query.value(5).toString());
    customer->setEmail(query.value(6).toString());
    customer->setMobile(query.value(7).toString());
    customer->setImage(query.value(8).toString());
    // Stored seconds are scaled back to milliseconds; a NULL time reads 0 and so becomes the epoch
    // itself.
    customer->setAccountCreationDate(QDateTime::fromMSecsSinceEpoch(query.value(9).toLongLong() * 1000));
    customer->setLastAccessTime(QDateTime::fromMSecsSinceEpoch(query.value(10).toLongLong() * 1000));
    return customer;
}

void CustomerDB::updateLastAccessTime(int customerId, const QDateTime &timestamp)
{
    QSqlQuery query(database());
    // When prepare fails, no values are bound and the query still goes to mStore.execute.
    if (query.prepare(kUpdateAccess)) {
        query.addBindValue(epochSeconds(timestamp));
        query.addBindValue(customerId);
    }
    mStore.execute(query, false);
}

void CustomerDB::insert(ferovo::Customer::Ptr customer)
{
    if (!customer)
        return;
    QSqlQuery query(database());
    // A row with the same id and card UUID is replaced whole, its last access included.
    if (query.prepare(kInsert)) {
        query.addBindValue(customer->id());
        query.addBindValue(textOrNull(customer->uuid()));
        query.addBindValue(textOrNull(customer->smartCardUuid()));
        query.addBindValue(textOrNull(customer->type()));
        query.addBindValue(textOrNull(customer->firstname()));
        query.addBindValue(textOrNull(customer->lastname()));
        query.addBindValue(textOrNull(customer->email()));
        query.addBindValue(textOrNull(customer->mobile()));
        query.addBindValue(textOrNull(customer->image()));
        query.addBindValue(epochSeconds(customer->accountCreationDate()));
        // The customer's own lastAccessTime is ignored: the row gets the insertion time.
        query.addBindValue(epochSeconds(QDateTime::currentDateTimeUtc()));
    }
    mStore.execute(query, false);
}

int CustomerDB::clean(const QDateTime &timestamp)
{
    // Bound as a signed number: a cut-off before 1970 deletes nothing, where
    // its unsigned form would have matched every row.
    const qint64 cutOff = epochSeconds(timestamp);
    // Example: a cut-off 90 500 ms after the epoch gives cutOff 90, which selects rows with
    // lastAccessTime <= 90.
    const QString cutOffText = QString::number(cutOff);

    // Rows are copied out and the select query is closed at the end of its block before any file
    // or row is deleted, so the DELETE runs with no open cursor on this connection.
    struct Entry
    {
        qint64 id;
        qint64 lastAccess;
        QString image;
    };
    QVector<Entry> entries;
    {
        const QString selectText = kSelectOld.arg(cutOffText);
        qDebug().noquote() << kTag + QStringLiteral("Executing query : ") + selectText;
        QSqlQuery query(database());
        query.setForwardOnly(true);
        bool ok = query.prepare(kSelectOld.arg(QStringLiteral("?")));
        if (ok) {
            query.addBindValue(cutOff);
            ok = mStore.run(query);
        }
        if (!ok) {
            if (!mStore.lockedOut(query))
                qCritical().noquote() << kTag + QStringLiteral("ERROR: Could not execute query : ")
                                             + query.lastError().text();
            return 0;
        }
        while (query.next())
            entries.append({query.value(0).toLongLong(), query.value(10).toLongLong(), query.value(8).toString()});
    }

    for (const Entry &entry : qAsConst(entries)) {
        qDebug().noquote() << kTag + QStringLiteral("Entry : id=%1, lastAccessTime=%2, image=%3")
                                         .arg(QString::number(entry.id), QString::number(entry.lastAccess), entry.image);
        // Rows without an image path, or whose file is already gone, still count for the DELETE
        // below; only the file step is skipped.
        if (entry.image.isEmpty())
            continue;
        if (!QFile::exists(entry.image)) {
            qWarning().noquote() << kTag + QStringLiteral("Image does not exist : ") + entry.image;
            continue;
        }
        qDebug().noquote() << kTag + QStringLiteral("Deleting image : ") + entry.image;
        // A failed file removal is only logged, and the row is deleted regardless.
        if (!QFile::remove(entry.image))
            qCritical().noquote() << kTag + QStringLiteral("ERROR: Could not delete image : ") + entry.image;
    }

    QSqlQuery query(database());
    bool ok = query.prepare(kDeleteOld.arg(QStringLiteral("?")));
    if (ok) {
        query.addBindValue(cutOff);
        ok = mStore.run(query);
    }
    // The statement is logged after it ran, with the cut-off spliced in for reading.
    qDebug().noquote() << kTag + QStringLiteral("Executing query : ") + kDeleteOld.arg(cutOffText);
    if (!ok) {
        if (!mStore.lockedOut(query))
            qCritical().noquote() << kTag + QStringLiteral("ERROR: Could not execute query : ") + query.lastError().text();
        return 0;
    }
    // Zero both when nothing was old enough and when the statement failed.
    return query.numRowsAffected();
}
