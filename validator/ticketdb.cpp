/*
 * Keeps the barcode tickets already validated in an SQLite table and answers whether a ticket id
 * was seen before; TicketDbPrivate does the SQL through LocalStore, and TicketDb adds logging,
 * recovery and a queue. Rows go in at once through insert(), or are queued by insertLater() and
 * handed by storePending() to a writer thread, made on the first hand-over, that stores each batch
 * in one transaction. exists() looks at the queued ids before the table, so a queued ticket is
 * already known. clean() and the destructor first wait until every queued row is stored. Query
 * failures are logged and emit degraded(); a connect or create failure ends the process, except
 * for a damaged file, which is moved aside and started anew.
 */
#include "validator/ticketdb.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariantList>

#include "data/LocalStore.h"
#include "validator/ticketdb_p.h"

namespace {

const char* const kTag = "[ticketdb] ";

const QString& sqlCreateBarcodeTable()
{
    static const QString text = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS barcodetickets (ticketId         VARCHAR(64) PRIMARY KEY,validationTime   "
        "UNSIGNED BIG INT,deviceId         VARCHAR(32),vehicleId        VARCHAR(32),routeId          UNSIGNED BIG "
        "INT,routeExecutionId UNSIGNED BIG INT,stopId           UNSIGNED BIG INT);");
    return text;
}

const QString& sqlCreateCardBlacklistTable()
{
    static const QString text = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cardblackist (cardUid          VARCHAR(64) PRIMARY KEY,blockReason      "
        "UNSIGNED BIG INT);");
    return text;
}

const QString& sqlInsertTicket()
{
    static const QString text = QStringLiteral(
        "INSERT INTO barcodetickets (ticketId, validationTime, deviceId, vehicleId, routeId, routeExecutionId, "
        "stopId) VALUES (:ticketId, :validationTime, :deviceId, :vehicleId, :routeId, :routeExecutionId, :stopId)");
    return text;
}

// Deletes every row whose validationTime is at or before the cut-off; clean() binds the cut-off as
// seconds since the epoch.
const QString& sqlCleanByDate()
{
    static const QString text = QStringLiteral("DELETE FROM barcodetickets WHERE validationTime <= :datetime");
    return text;
}

const QString& sqlFindTicketById()
{
    static const QString text = QStringLiteral("SELECT * FROM barcodetickets WHERE ticketId = :ticketId");
    return text;
}

// The low byte of an extended SQLite code is its primary code, so 523 gives 523 & 0xff = 11; an
// empty or non-numeric code gives 0.
int nativeCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : 0;
}

// Prepares the statement; a failure gives code 1 with the reason SQLite gave (a statement
// that is not prepared would only say that its parameters do not match).
bool prepare(QSqlQuery& query, const QString& statement, TicketDbPrivate::DbResult& result)
{
    if (query.prepare(statement))
        return true;
    result.code = TicketDbPrivate::QueryFailed;
    result.text = query.lastError().text();
    return false;
}

// Runs the prepared statement; a failure gives code 1 with the statement's error text.
bool run(QSqlQuery& query, TicketDbPrivate::DbResult& result)
{
    if (LocalStore::exec(query))
        return true;
    result.code = TicketDbPrivate::QueryFailed;
    result.text = query.lastError().text();
    return false;
}

// SQLITE_CORRUPT and SQLITE_NOTADB: the file holds something, but no usable database.
bool isDamagedFile(int native)
{
    return native == 11 || native == 26;
}

}  // namespace

// ---- TicketDbPrivate

const TicketDbPrivate::DbResult TicketDbPrivate::EmptyResult{};

TicketDbPrivate::TicketDbPrivate() = default;

TicketDbPrivate::~TicketDbPrivate() = default;

TicketDbPrivate::DbResult TicketDbPrivate::dbConnect(const QString& name, const QString& driver)
{
    // The native error is reset first, so that dbCreate() callers read only the error of this
    // attempt.
    DbResult result = EmptyResult;
    mLastNativeError = 0;
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        result.code = DriverMissing;
        result.text = QSqlDatabase().lastError().text();
        return result;
    }
    // The name is kept before opening, so that fileName() can still name the file when the open
    // fails.
    mName = name;
    mStore = std::make_unique<LocalStore>(name, QString::fromLatin1(kTag));
    QSqlDatabase db = mStore->database();
    if (!db.isOpen()) {
        mLastNativeError = nativeCode(db.lastError());
        result.code = OpenFailed;
        result.text = db.lastError().text();
    }
    return result;
}

TicketDbPrivate::DbResult TicketDbPrivate::dbCreate()
{
    DbResult result = EmptyResult;
    mLastNativeError = 0;
    // Both tables are created in order and the first failure stops; IF NOT EXISTS makes a call on
    // an existing database harmless.
    for (const QString* statement : {&sqlCreateBarcodeTable(), &sqlCreateCardBlacklistTable()}) {
        QSqlQuery query(mStore->database());
        if (!query.prepare(*statement) || !LocalStore::exec(query)) {
            mLastNativeError = nativeCode(query.lastError());
            result.code = CreateFailed;
            result.text = query.lastError().text();
            return result;
        }
    }
    return result;
}

void TicketDbPrivate::disconnect()
{
    // Destroying the store closes the file, which dbCreate() in TicketDb needs before it renames
    // it; insertAll() is the only method here that checks for a closed store.
    mStore.reset();
}

namespace {

void bindRow(QSqlQuery& query, const TicketDbRow& row)
{
    query.bindValue(QStringLiteral(":ticketId"), row.ticketId);
    query.bindValue(QStringLiteral(":deviceId"), row.deviceId);
    query.bindValue(QStringLiteral(":vehicleId"), row.vehicleId);
    // Whole 64-bit values: ids and times are never cut to 32 bits.
    query.bindValue(QStringLiteral(":validationTime"), qint64(row.validationTime));
    query.bindValue(QStringLiteral(":routeId"), qint64(row.routeId));
    query.bindValue(QStringLiteral(":routeExecutionId"), qint64(row.routeExecutionId));
    query.bindValue(QStringLiteral(":stopId"), qint64(row.stopId));
}

}  // namespace

// Needs an open store; a failure leaves QueryFailed with SQLite's text, and success leaves
// EmptyResult.
TicketDbPrivate::DbResult TicketDbPrivate::insert(const TicketDbRow& row)
{
    DbResult result = EmptyResult;
    QSqlQuery query(mStore->database());
    if (!prepare(query, sqlInsertTicket(), result))
        return result;
    bindRow(query, row);
    run(query, result);
    return result;
}

// Gives exactly one result per row, in row order, which writeHandedRows() depends on to match each
// failure to its ticket id.
QList<TicketDbPrivate::DbResult> TicketDbPrivate::insertAll(const QList<TicketDbRow>& rows)
{
    QList<DbResult> results;
    if (!mStore) {
        DbResult closed = EmptyResult;
        closed.code = QueryFailed;
        closed.text = QStringLiteral("no database is open");
        for (int i = 0; i < rows.size(); ++i)
            results.append(closed);
        return results;
    }
    QSqlDatabase db = mStore->database();
    // Without a transaction of their own, the rows go one by one, each as insert() stores it.
    const auto oneByOne = [this, &rows, &results] {
        results.clear();
        for (const TicketDbRow& row : rows)
            results.append(insert(row));
    };
    // Rows go one by one also when no transaction can be opened.
    if (!db.transaction()) {
        oneByOne();
        return results;
    }
    QSqlQuery query(db);
    DbResult prepared = EmptyResult;
    if (!prepare(query, sqlInsertTicket(), prepared)) {
        // Every row fails as insert() would fail it.
        db.rollback();
        for (int i = 0; i < rows.size(); ++i)
            results.append(prepared);
        return results;
    }
    // One prepared statement is reused, with each row bound in turn.
    for (const TicketDbRow& row : rows) {
        DbResult result = EmptyResult;
        bindRow(query, row);
        // A row that fails (an id stored twice) undoes only its own statement.
        run(query, result);
        results.append(result);
    }
    // When the commit fails, every row is stored again one by one; oneByOne() clears the results
    // first, so the list still holds one entry per row.
    if (!db.commit()) {
        db.rollback();
        oneByOne();
    }
    return results;
}

// On success `value` holds the number of rows deleted; `seconds` is the inclusive cut-off.
TicketDbPrivate::DbResult TicketDbPrivate::clean(qint64 seconds)
{
    DbResult result = EmptyResult;
    QSqlQuery query(mStore->database());
    if (!prepare(query, sqlCleanByDate(), result))
        return result;
    query.bindValue(QStringLiteral(":datetime"), seconds);
    if (run(query, result))
        result.value = query.numRowsAffected();
    return result;
}

TicketDbPrivate::DbResult TicketDbPrivate::find(const QString& ticketId)
{
    DbResult result = EmptyResult;
    QSqlDatabase db = mStore->database();
    // The writer's transaction holds the table while it reaches the disk; a look-up must
    // not wait for it, and a row it is writing is found among the kept rows anyway.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA read_uncommitted = 1"));
    QSqlQuery query(db);
    if (!prepare(query, sqlFindTicketById(), result))
        return result;
    query.bindValue(QStringLiteral(":ticketId"), ticketId);
    if (!run(query, result))
        return result;
    // No matching row gives NotFound with an empty value.
    if (!query.next()) {
        result.code = NotFound;
        return result;
    }
    // The columns come in the table's order: ticketId, validationTime, deviceId, vehicleId,
    // routeId, routeExecutionId, stopId.
    result.value = QVariantList{
        query.value(0).toString(),  query.value(1).toULongLong(), query.value(2).toString(),
        query.value(3).toString(),  query.value(4).toULongLong(), query.value(5).toULongLong(),
        query.value(6).toULongLong(),
    };
    return result;
}

// ---- TicketDb

TicketDb::TicketDb(QObject* parent)
    : QObject(parent)
    , d(new TicketDbPrivate)
{
}

// The order matters: the queue is stored first, then mClosing wakes the writer so it can leave its
// wait, the thread is joined, and only then is `d` deleted, because the writer still uses it.
TicketDb::~TicketDb()
{
    // Reports not yet stored are not lost when the unit shuts down.
    storePendingAndWait();
    if (mWriter) {
        {
            QMutexLocker locker(&mLock);
            mClosing = true;
            mHandedOver.wakeAll();
        }
        mWriter->wait();
    }
    delete d;
}

// An open failure ends the process; a missing driver ends it too, before any file is touched.
void TicketDb::dbConnect(const QString& name, const QString& driver)
{
    const TicketDbPrivate::DbResult result = d->dbConnect(name, driver);
    if (result.code == TicketDbPrivate::DriverMissing)
        qFatal("[ticketdb] Database driver missing: %s", qPrintable(result.text));
    if (result.code == TicketDbPrivate::OpenFailed)
        qFatal("[ticketdb] Failed to open '%s': %s", qPrintable(name), qPrintable(result.text));
}

void TicketDb::dbCreate()
{
    TicketDbPrivate::DbResult result = d->dbCreate();
    // Recovery only covers SQLite codes 11 and 26; any other create failure ends the process
    // below.
    if (result.code == TicketDbPrivate::CreateFailed && isDamagedFile(d->lastNativeError())) {
        // One damaged file must not keep the unit out of service for good: the file is kept
        // for a look later, and the few minutes of tickets it held are not worth more.
        const QString name = d->fileName();
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss"));
        // The file is moved to name + ".damaged-" + a yyyyMMddhhmmss stamp, with "-1", "-2" and so
        // on added while that name is taken.
        QString aside = name + QStringLiteral(".damaged-") + stamp;
        for (int n = 1; QFileInfo::exists(aside); ++n)
            aside = name + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
        // The store is closed before the rename so that the file is no longer held open.
        d->disconnect();
        const bool moved = QFile::rename(name, aside);
        qCritical().noquote().nospace() << kTag << "Could not use '" << name << "': " << result.text
                                        << (moved ? QStringLiteral(": moved aside to '") + aside
                                                        + QStringLiteral("', starting a new table")
                                                  : QStringLiteral(": could not move it aside"));
        // The new file is always opened with the QSQLITE driver, and a second create failure ends
        // the process.
        dbConnect(name, QStringLiteral("QSQLITE"));
        result = d->dbCreate();
    }
    if (result.code == TicketDbPrivate::CreateFailed)
        qFatal("[ticketdb] Could not create tables: %s", qPrintable(result.text));
}

// Queued ids are checked under the lock because their rows are not in the table yet; a failed
// query is reported and counts as not found.
bool TicketDb::exists(const QString& ticketId)
{
    {
        QMutexLocker locker(&mLock);
        if (mPendingIds.contains(ticketId))
            return true;
    }
    const TicketDbPrivate::DbResult result = d->find(ticketId);
    if (result.code == TicketDbPrivate::NotFound)
        return false;
    if (result.code == TicketDbPrivate::QueryFailed) {
        reportFailure(QStringLiteral("Could not execute 'find' query with id'") + ticketId + QStringLiteral("': ")
                      + result.text);
        return false;
    }
    return true;
}

void TicketDb::insert(const TicketDbRow& row)
{
    const TicketDbPrivate::DbResult result = d->insert(row);
    if (result.code == TicketDbPrivate::QueryFailed)
        reportFailure(QStringLiteral("Could not execute 'insert' query for id '") + row.ticketId
                      + QStringLiteral("': ") + result.text);
}

// Only queues the row; nothing reaches the disk until storePending().
void TicketDb::insertLater(const TicketDbRow& row)
{
    QMutexLocker locker(&mLock);
    mPending.append(row);
    mPendingIds.insert(row.ticketId);
}

// mHanded counts the leading rows of mPending that belong to the writer; when no row has been
// queued since the last hand-over this returns at once. For example, 5 queued rows with 3 being
// written set mHanded to 5.
void TicketDb::storePending()
{
    QMutexLocker locker(&mLock);
    if (mPending.size() == mHanded)
        return;
    mHanded = mPending.size();
    if (!mWriter) {
        mWriter.reset(QThread::create([this] { writeHandedRows(); }));
        mWriter->setObjectName(QStringLiteral("ticketdb-writer"));
        mWriter->start();
    }
    mHandedOver.wakeAll();
}

// Returns once the writer has taken every handed row and is not in the middle of a write; rows
// queued after the hand-over are not waited for.
void TicketDb::storePendingAndWait()
{
    storePending();
    QMutexLocker locker(&mLock);
    while (mHanded > 0 || mWriting)
        mStored.wait(&mLock);
}

// The writer only leaves when it is closing and has no handed rows, so every handed row is stored
// before the thread ends.
void TicketDb::writeHandedRows()
{
    QMutexLocker locker(&mLock);
    for (;;) {
        while (mHanded == 0 && !mClosing)
            mHandedOver.wait(&mLock);
        if (mHanded == 0)
            return;
        // Whatever was handed over while the last transaction reached the disk goes in the next.
        const QList<TicketDbRow> rows = mPending.mid(0, mHanded);
        mWriting = true;
        // The lock is released during the disk write so that insertLater() and exists() can go on
        // meanwhile.
        locker.unlock();
        const QList<TicketDbPrivate::DbResult> results = d->insertAll(rows);
        for (int i = 0; i < rows.size() && i < results.size(); ++i) {
            if (results.at(i).code == TicketDbPrivate::QueryFailed)
                reportFailure(QStringLiteral("Could not execute 'insert' query for id '") + rows.at(i).ticketId
                              + QStringLiteral("': ") + results.at(i).text);
        }
        locker.relock();
        // Only the rows just written are removed: with 3 written and mHanded grown to 5 meanwhile,
        // 2 handed rows stay for the next round.
        mPending.erase(mPending.begin(), mPending.begin() + rows.size());
        mHanded -= rows.size();
        // The pending ids are rebuilt from the rows still queued, so that exists() drops only ids
        // that are now in the table.
        mPendingIds.clear();
        for (const TicketDbRow& row : qAsConst(mPending))
            mPendingIds.insert(row.ticketId);
        mWriting = false;
        mStored.wakeAll();
    }
}

// Rows queued but not yet handed to the writer.
int TicketDb::pendingRows() const
{
    QMutexLocker locker(&mLock);
    return mPending.size() - mHanded;
}

int TicketDb::clean(const QDateTime& time)
{
    // Rows still waiting are older than the clean-up may think: stored first, they are
    // cleaned like every other.
    storePendingAndWait();
    // The time is converted to UTC seconds; the result is the number of rows deleted, or 0 after a
    // failure.
    const TicketDbPrivate::DbResult result = d->clean(time.toUTC().toMSecsSinceEpoch() / 1000);
    if (result.code == TicketDbPrivate::QueryFailed) {
        reportFailure(QStringLiteral("Could not execute 'clean' query: ") + result.text);
        return 0;
    }
    return result.value.toInt();
}

// The writer thread calls this too, so degraded() may be emitted from that thread.
void TicketDb::reportFailure(const QString& line)
{
    qCritical().noquote().nospace() << kTag << line;
    emit degraded();
}
