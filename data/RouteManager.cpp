/*
 * Keeps the route tables in memory and in "routes.db", and shares the synchronisation machinery
 * with the fare manager through MasterDataSync. start loads the five tables from the file, links
 * their records to one another, connects the connector and asks the back office for changes. The
 * connector hands each table over directly, and replaceTable swaps it in under the write lock. At
 * the end of the answer, handleSyncEnd links the records again and queues a save of a snapshot on
 * the global pool. A request only tries the mutex a save holds, so no request is sent while a save
 * writes. The look-ups take the read lock, or work on a snapshot.
 */
#include "data/RouteManager.h"

#include "data/Connector.h"
#include "data/LocalStore.h"
#include "manager/logger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMutexLocker>
#include <QReadLocker>
#include <QThreadPool>
#include <QWriteLocker>
#include <QtDebug>

#include <algorithm>

namespace ferovo {

namespace {

const QString kTag = QStringLiteral("[ferovo::RouteManager] ");
const QString kDbFile = QStringLiteral("routes.db");
// The key of this manager's date in ".sync"; kDateFormat must stay the same for writing and
// reading, or a stored date reads back as a null one.
const QString kSyncKey = QStringLiteral("routesLastSyncDate");
const QString kDateFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");
// Handed to readSyncState as the default, so a store with no date reads back as the epoch.
const QString kNoSyncDate = QStringLiteral("01/01/1970 00:00:00");

QString msecs(qint64 ms)
{
    return QString::number(ms) + QStringLiteral(" msec(s)");
}

// A disk that is full, or a file that went read-only, refuses every row of every
// table alike: each error of the save is logged once, then counted.
bool writeLimitingRepeats(const MasterDataSync::Write &write)
{
    manager::RepeatLimitScope repeats;
    return write();
}

template <class T>
bool saveTable(Database &db, const typename T::Map &table)
{
    QElapsedTimer timer;
    timer.start();
    // Every table is written even when an earlier one failed; the caller combines the results.
    const bool ok = db.insert<T>(table.values());
    // The label is padded to 25 characters so that the durations of the five tables line up in the
    // log.
    qInfo().noquote() << kTag
                             + QStringLiteral("%1 : %2 msec(s)")
                                   .arg(QStringLiteral("Saved '%1' in").arg(T::dbTableName()).leftJustified(25),
                                        QString::number(timer.elapsed()));
    return ok;
}

}  // namespace

MasterDataSync::MasterDataSync(const QString &tag, const QString &syncKey, const QString &storagePath,
                               const QString &saving, const QString &incomplete)
    : mTag(tag), mSyncKey(syncKey), mStoragePath(storagePath), mSaving(saving), mIncomplete(incomplete)
{
}

MasterDataSync::~MasterDataSync()
{
    waitForSaves();
}

QDateTime MasterDataSync::lastSyncDate() const
{
    const QString text = Connector::readSyncState(mStoragePath, mSyncKey, kNoSyncDate);
    qDebug().noquote() << mTag + QStringLiteral("Last Sync Date is : ") + text;
    return QDateTime::fromString(text, kDateFormat);
}

void MasterDataSync::setLastSyncDate(const QDateTime &date)
{
    // An invalid date is stored as empty text, which lastSyncDate then reads back as a null date.
    const QString text = date.isValid() ? date.toString(kDateFormat) : QString();
    qInfo().noquote() << mTag + QStringLiteral("Setting Last Sync Date to : ") + text;
    if (!Connector::writeSyncState(mStoragePath, mSyncKey, text))
        qCritical().noquote() << mTag + QStringLiteral("ERROR: Could not write Last Sync Date to : ")
                                         + QDir(mStoragePath).filePath(QStringLiteral(".sync"));
}

void MasterDataSync::startTimer(QTimer &timer, int minutes) const
{
    if (minutes > 0) {
        // Minutes to milliseconds: 5 minutes gives 300000 ms.
        timer.start(minutes * 60000);
        return;
    }
    // A zero interval would ask the back office on every pass of the event loop.
    qWarning().noquote() << mTag
                                + QStringLiteral("WARNING: Invalid sync period : %1 minute(s). Periodic sync disabled.")
                                      .arg(minutes);
}

bool MasterDataSync::request(const QString &line, const QString &deviceUuid, bool full,
                             const std::function<void(const QDateTime &)> &send)
{
    // The date is read and logged before the mutex is tried, so a skipped request is still logged.
    QDateTime date = lastSyncDate();
    qInfo().noquote() << mTag + line.arg(deviceUuid, date.toString(kDateFormat));
    // Only tried, so the main thread never blocks behind a pool save; false tells the caller not
    // to emit syncStarted.
    if (!mDbMutex.tryLock()) {
        qWarning().noquote() << mTag + QStringLiteral("WARNING: Syncing not allowed while db is updating.");
        return false;
    }
    if (full) {
        qWarning().noquote() << mTag + QStringLiteral("WARNING: Some data are empty. Performing full sync.");
        date = QDateTime();
    }
    // Called with the mutex held, so no save can start while the request goes out.
    send(date);
    mDbMutex.unlock();
    return true;
}

void MasterDataSync::saveLater(const Write &write, const QDateTime &syncDate)
{
    {
        QMutexLocker lock(&mNextMutex);
        // A save handed over earlier and not yet taken by a task is dropped here, together with
        // its date: the newer tables replace it.
        mNextWrite = write;
        mNextSyncDate = syncDate;
    }
    // The count goes up before the task is queued, so waitForSaves cannot miss a task that has not
    // started yet. The task holds its own copy of the shared state.
    const std::shared_ptr<Pending> pending = mPending;
    {
        QMutexLocker lock(&pending->mutex);
        ++pending->count;
    }
    // Captures this; the destructor waits for every queued task, so the object outlives them.
    QThreadPool::globalInstance()->start([this, pending] {
        runSave();
        QMutexLocker lock(&pending->mutex);
        --pending->count;
        pending->done.wakeAll();
    });
}

void MasterDataSync::runSave()
{
    qInfo().noquote() << mTag + mSaving;
    QElapsedTimer timer;
    timer.start();
    // The timer starts before the lock, so the logged time includes the wait for an earlier save.
    // Lock order is mDbMutex, then mNextMutex; saveLater takes only the second.
    QMutexLocker lock(&mDbMutex);
    Write write;
    QDateTime syncDate;
    {
        QMutexLocker next(&mNextMutex);
        // Example: saveLater hands over A, then B, before either task runs. mNextWrite now holds
        // B, the first task to get the lock writes B, and the second finds nothing and returns
        // after logging only the opening line.
        if (!mNextWrite)
            return;  // a task started later got here first and wrote the newer tables
        // Swapping with an empty Write leaves mNextWrite empty, which is what a later task tests.
        std::swap(write, mNextWrite);
        syncDate = mNextSyncDate;
    }
    const bool ok = writeLimitingRepeats(write);
    qInfo().noquote() << mTag + QStringLiteral("Saving completed in : ") + msecs(timer.elapsed());
    // The date moves on only when every row is on disk; otherwise the next
    // synchronisation asks again from the old date and gets the rows back.
    // Written before the lock goes, so dates of two saves never go back in time.
    if (ok)
        setLastSyncDate(syncDate);
    else
        qWarning().noquote() << mTag + mIncomplete;
}

bool MasterDataSync::save(const Write &write)
{
    qInfo().noquote() << mTag + mSaving;
    QElapsedTimer timer;
    timer.start();
    // Unlike runSave, no date is stored, whatever the result.
    QMutexLocker lock(&mDbMutex);
    const bool ok = writeLimitingRepeats(write);
    qInfo().noquote() << mTag + QStringLiteral("Saving completed in : ") + msecs(timer.elapsed());
    return ok;
}

void MasterDataSync::waitForSaves()
{
    QMutexLocker lock(&mPending->mutex);
    while (mPending->count > 0)
        mPending->done.wait(&mPending->mutex);
}

RouteManager::RouteManager(Connector &connector, const QString &deviceUuid, const QString &storagePath,
                           QObject *parent)
    : QObject(parent),
      mConnector(connector),
      mStoragePath(storagePath),
      mDeviceUuid(deviceUuid),
      mSync(kTag, kSyncKey, storagePath, QStringLiteral("Saving Route Data to database"),
            QStringLiteral("WARNING: Route Data not saved completely. Last Sync Date kept."))
{
    // Opened in the constructor, so the tables exist before start loads them.
    openDb();
}

void RouteManager::openDb()
{
    const QString path = QDir(mStoragePath).filePath(kDbFile);
    qInfo().noquote() << kTag + QStringLiteral("Opening Routes database : ") + path;
    // Must come before the Database below opens a connection to the file; its result only decides
    // the log line.
    LocalStore::setAsideIfDamaged(path, kTag);
    // Shared, so each save task keeps the store alive while it writes.
    mDatabase = QSharedPointer<Database>(new Database(path, kTag));
    createTables();
}

void RouteManager::createTables()
{
    mDatabase->createTable<Axis>();
    mDatabase->createTable<AxisStop>();
    mDatabase->createTable<Stop2>();
    mDatabase->createTable<StopGroup2>();
    mDatabase->createTable<StopGroupStops>();
}

void RouteManager::start(int minutes)
{
    // Loading comes first so that associate links the file's records. The signals are connected
    // before the request so that its answer is caught; with any table empty the request is a full
    // one.
    loadFromDb();
    associate();
    printSummary();
    connectSignals();
    requestSync();
    mSync.startTimer(mSyncTimer, minutes);
}

template <class T>
void RouteManager::replaceTable(typename T::Map &table, const typename T::List &list)
{
    MasterDataSync::replace(mTablesLock, table, listToMap<T>(list));
    // Set for every table received, even an empty or unchanged one; handleSyncEnd reads and clears
    // it.
    mChanged = true;
}

void RouteManager::connectSignals()
{
    mSyncTimer.setSingleShot(false);
    connect(&mSyncTimer, &QTimer::timeout, this, &RouteManager::syncWithFerovo);

    // Direct: each table is taken over inside the connector's emission, before
    // it reads the next array of the answer. This object is the context so the
    // connections end with it.
    connect(&mConnector, &Connector::stopsReceived, this,
            [this](const Stop2::List &list) { replaceTable<Stop2>(mStops, list); }, Qt::DirectConnection);
    connect(&mConnector, &Connector::stopGroupsReceived, this,
            [this](const StopGroup2::List &list) { replaceTable<StopGroup2>(mStopGroups, list); },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::stopGroupStopsReceived, this,
            [this](const StopGroupStops::List &list) { replaceTable<StopGroupStops>(mStopGroupStops, list); },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::axisStopsReceived, this,
            [this](const AxisStop::List &list) { replaceTable<AxisStop>(mAxisStops, list); },
            Qt::DirectConnection);
    connect(&mConnector, &Connector::axisReceived, this,
            [this](const Axis::List &list) { replaceTable<Axis>(mAxes, list); }, Qt::DirectConnection);
    connect(&mConnector, &Connector::onSyncEnd, this, &RouteManager::handleSyncEnd, Qt::DirectConnection);
}

void RouteManager::handleSyncEnd(const QDateTime &syncDate)
{
    // Without a received table nothing is saved, and the stored date stays where it was.
    if (mChanged) {
        // The back office's tables are newer than what the file held.
        mLoadPending = false;
        qWarning().noquote() << kTag + QStringLiteral("Route Data changed!");
        // The new tables hold new records, which are linked again before the change is announced.
        associate();
        printSummary();
        mChanged = false;
        emit dataChanged();
        // The tables of this answer, taken now: the next answer may replace some
        // of them while the save runs.
        mSync.saveLater(writer(), syncDate);
    }
    emit syncEnded();
}

void RouteManager::syncWithFerovo()
{
    // Comes before the request, so that a file another process has let go gets its tables, and its
    // pending load, before the answer arrives.
    MasterDataSync::retryLockedFile(*mDatabase, *this, mLoadPending);
    requestSync();
}

void RouteManager::requestSync()
{
    // Any empty table makes a full synchronisation, asked with a null date.
    const bool full = mAxes.isEmpty() || mAxisStops.isEmpty() || mStops.isEmpty() || mStopGroups.isEmpty()
                      || mStopGroupStops.isEmpty();
    if (mSync.request(QStringLiteral("Syncing Route Data with Ferovo : deviceUuid=%1, lastSyncDate=%2"), mDeviceUuid,
                      full, [this](const QDateTime &date) { mConnector.requestRouteData(mDeviceUuid, date); }))
        emit syncStarted();
}

QDateTime RouteManager::lastSyncDate() const
{
    return mSync.lastSyncDate();
}

void RouteManager::setLastSyncDate(const QDateTime &date)
{
    mSync.setLastSyncDate(date);
}

RouteManager::Tables RouteManager::snapshot() const
{
    QReadLocker lock(&mTablesLock);
    // Copies the maps under the read lock; the records are held through pointers, so the snapshot
    // shares them with the live tables.
    return Tables{mAxes, mAxisStops, mStops, mStopGroups, mStopGroupStops};
}

bool RouteManager::saveToDb()
{
    return mSync.save(writer());
}

MasterDataSync::Write RouteManager::writer() const
{
    // The snapshot is taken when writer() is called, not when the save runs, so a later answer
    // cannot change what this save writes.
    return [database = mDatabase, tables = snapshot()] {
        Database &db = *database;
        // Each save runs before `&& ok`, so a failed table does not stop the others from being
        // written.
        bool ok = saveTable<Axis>(db, tables.axes);
        ok = saveTable<AxisStop>(db, tables.axisStops) && ok;
        ok = saveTable<Stop2>(db, tables.stops) && ok;
        ok = saveTable<StopGroup2>(db, tables.stopGroups) && ok;
        ok = saveTable<StopGroupStops>(db, tables.stopGroupStops) && ok;
        return ok;
    };
}

void RouteManager::loadFromDb()
{
    QElapsedTimer timer;
    timer.start();
    qInfo().noquote() << kTag + QStringLiteral("Loading Route Data from database");
    // The file is read without the lock; only the swaps below hold it, so readers wait only for
    // those.
    Axis::Map axes = listToMap<Axis>(mDatabase->findAll<Axis>());
    AxisStop::Map axisStops = listToMap<AxisStop>(mDatabase->findAll<AxisStop>());
    Stop2::Map stops = listToMap<Stop2>(mDatabase->findAll<Stop2>());
    StopGroup2::Map stopGroups = listToMap<StopGroup2>(mDatabase->findAll<StopGroup2>());
    StopGroupStops::Map stopGroupStops = listToMap<StopGroupStops>(mDatabase->findAll<StopGroupStops>());
    {
        QWriteLocker lock(&mTablesLock);
        mAxes.swap(axes);
        mAxisStops.swap(axisStops);
        mStops.swap(stops);
        mStopGroups.swap(stopGroups);
        mStopGroupStops.swap(stopGroupStops);
    }
    // A load that met another process's lock is marked pending, so that syncWithFerovo loads the
    // file again.
    mLoadPending = mDatabase->leftAlone();
    qInfo().noquote() << kTag + QStringLiteral("Loading completed in : ") + msecs(timer.elapsed());
}

Stop2::List RouteManager::linkStops(const QList<StopGroupStops::Ptr> &memberships, const Stop2::Map &stops) const
{
    Stop2::List result;
    for (const StopGroupStops::Ptr &membership : memberships) {
        // A missing stop gives a null pointer: that membership is logged and left out.
        const Stop2::Ptr stop = stops.value(membership->stopId());
        if (stop)
            result.append(stop);
        else
            qWarning().noquote() << kTag + QStringLiteral("WARNING: Could not find stopId : ")
                                        + QString::number(membership->stopId());
    }
    return result;
}

AxisStop::List RouteManager::linkAxisStops(const AxisStop::List &axisStops, const Stop2::Map &stops)
{
    // Only the list is copied; setStop changes the shared axis stop records themselves.
    AxisStop::List result = axisStops;
    for (const AxisStop::Ptr &axisStop : result) {
        const Stop2::Ptr stop = stops.value(axisStop->stopId());
        if (stop)
            axisStop->setStop(stop);
    }
    // Stable, so axis stops with equal ordinals keep the order they came in.
    std::stable_sort(result.begin(), result.end(),
                     [](const AxisStop::Ptr &a, const AxisStop::Ptr &b) { return a->ordinal() < b->ordinal(); });
    return result;
}

Stop2::List RouteManager::findStopsInStopGroup(int stopGroupId) const
{
    const Tables tables = snapshot();
    QList<StopGroupStops::Ptr> memberships;
    // Scans every membership on each call; associate groups them once instead.
    for (const StopGroupStops::Ptr &membership : tables.stopGroupStops) {
        if (membership->stopGroupId() == stopGroupId)
            memberships.append(membership);
    }
    return linkStops(memberships, tables.stops);
}

AxisStop::List RouteManager::findAxisStopsInAxis(int axisId) const
{
    const Tables tables = snapshot();
    AxisStop::List axisStops;
    for (const AxisStop::Ptr &axisStop : tables.axisStops) {
        if (axisStop->axisId() == axisId)
            axisStops.append(axisStop);
    }
    return linkAxisStops(axisStops, tables.stops);
}

void RouteManager::associate()
{
    QElapsedTimer timer;
    timer.start();
    const Tables tables = snapshot();

    qInfo().noquote() << kTag + QStringLiteral("Associating StopGroups with Stops");
    // One pass over the memberships instead of one per group: with thousands
    // of groups the scan per group would cost seconds. Same order, same result.
    QHash<int, QList<StopGroupStops::Ptr>> membershipsByGroup;
    // Appending in iteration order gives each group the same list that a scan of its own would
    // give.
    for (const StopGroupStops::Ptr &membership : tables.stopGroupStops)
        membershipsByGroup[membership->stopGroupId()].append(membership);
    for (const StopGroup2::Ptr &group : tables.stopGroups) {
        const Stop2::List stops = linkStops(membershipsByGroup.value(group->id()), tables.stops);
        for (const Stop2::Ptr &stop : stops)
            stop->setStopGroup(group);
        group->setStops(stops);
    }

    qInfo().noquote() << kTag + QStringLiteral("Associating Axes with Stops");
    QHash<int, AxisStop::List> axisStopsByAxis;
    for (const AxisStop::Ptr &axisStop : tables.axisStops)
        axisStopsByAxis[axisStop->axisId()].append(axisStop);
    for (const Axis::Ptr &axis : tables.axes) {
        axis->setAxisStops(linkAxisStops(axisStopsByAxis.value(axis->id()), tables.stops));
        // An opposite id that is not held gives a null pointer, and the axis's opposite is not set
        // by this pass.
        const Axis::Ptr opposite = tables.axes.value(axis->oppositeAxisId());
        if (opposite)
            axis->setOppositeAxis(opposite);
    }
    qInfo().noquote() << kTag + QStringLiteral("Route data associated in : ") + msecs(timer.elapsed());
}

void RouteManager::printSummary()
{
    const Tables tables = snapshot();
    qInfo().noquote() << kTag + QStringLiteral("--- ROUTE DATA SUMMARY ----------------------");
    qInfo().noquote() << kTag + QStringLiteral("Axes           : ") + QString::number(tables.axes.size());
    qInfo().noquote() << kTag + QStringLiteral("AxisStops      : ") + QString::number(tables.axisStops.size());
    qInfo().noquote() << kTag + QStringLiteral("Stops          : ") + QString::number(tables.stops.size());
    qInfo().noquote() << kTag + QStringLiteral("StopGroups     : ") + QString::number(tables.stopGroups.size());
    qInfo().noquote() << kTag + QStringLiteral("StopGroupStops : ") + QString::number(tables.stopGroupStops.size());
    qInfo().noquote() << kTag + QStringLiteral("---------------------------------------------");
}

Axis::List RouteManager::findAllAxis() const
{
    QReadLocker lock(&mTablesLock);
    return mAxes.values();
}

Axis::Ptr RouteManager::findAxis(int id) const
{
    QReadLocker lock(&mTablesLock);
    return mAxes.value(id);
}

Stop2::Ptr RouteManager::findStop(int id) const
{
    QReadLocker lock(&mTablesLock);
    return mStops.value(id);
}

StopGroup2::Ptr RouteManager::findStopGroup(int id) const
{
    QReadLocker lock(&mTablesLock);
    return mStopGroups.value(id);
}

StopGroup2::List RouteManager::findStopGroups(QList<int> ids) const
{
    StopGroup2::List result;
    QReadLocker lock(&mTablesLock);
    // Kept in the order of ids; an id that is not held is skipped, and an id given twice appears
    // twice.
    for (int id : ids) {
        const StopGroup2::Ptr group = mStopGroups.value(id);
        if (group)
            result.append(group);
    }
    return result;
}

}  // namespace ferovo
