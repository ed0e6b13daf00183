#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QWaitCondition>
#include <QWriteLocker>

#include "ferovo/Axis.h"
#include "ferovo/AxisStop.h"
#include "ferovo/Database.h"
#include "ferovo/Stop.h"
#include "ferovo/StopGroup.h"
#include "ferovo/StopGroupStops.h"

#include <functional>
#include <memory>

namespace ferovo {

class Connector;

// What the route and fare managers share to keep their tables in step with the
// back office: their date under one key of ".sync", the mutex a save holds and
// a request only tries, and the save tasks on the global thread pool.
class MasterDataSync
{
public:
    // A save: writes one consistent set of tables, true when every row reached the disk.
    using Write = std::function<bool()>;

    // `tag` starts the log lines; `saving` opens each save, `incomplete` warns
    // that a save missed rows.
    MasterDataSync(const QString &tag, const QString &syncKey, const QString &storagePath, const QString &saving,
                   const QString &incomplete);
    // Waits for the save tasks still running: they write through the manager's store.
    ~MasterDataSync();
    MasterDataSync(const MasterDataSync &) = delete;
    MasterDataSync &operator=(const MasterDataSync &) = delete;

    // The date under our key of ".sync"; 01/01/1970 00:00:00 when none is stored,
    // a null date when the stored text is empty or malformed.
    QDateTime lastSyncDate() const;
    void setLastSyncDate(const QDateTime &date);

    // Repeats `timer` every `minutes`; leaves it stopped when there are none.
    void startTimer(QTimer &timer, int minutes) const;

    // Logs `line` (filled with the device and the stored date) and hands `send`
    // the date to ask from, a null one when `full`. Skipped, false, while a save
    // holds the mutex.
    bool request(const QString &line, const QString &deviceUuid, bool full,
                 const std::function<void(const QDateTime &)> &send);

    // Runs `write` on the global pool, then stores `syncDate` when every row was
    // written. Tasks run in any order: whichever takes the mutex first writes the
    // newest tables handed over, so older rows never overwrite newer ones.
    void saveLater(const Write &write, const QDateTime &syncDate);
    // Runs `write` now on this thread, under the mutex.
    bool save(const Write &write);
    // Blocks until the saves started so far, and their dates, are written.
    void waitForSaves();

    // A file that another process held locked is tried again: its tables are
    // created when they were missing and, when its load gave up, it is loaded now.
    template <class Manager>
    static void retryLockedFile(Database &database, Manager &manager, bool loadPending)
    {
        if (!database.leftAlone())
            return;
        database.retry();
        manager.createTables();
        if (!loadPending)
            return;
        manager.loadFromDb();
        manager.associate();
        manager.printSummary();
    }

    // Puts `replacement` in place of `table` under `lock`; the old table is freed
    // after the lock is released.
    template <class Table>
    static void replace(QReadWriteLock &lock, Table &table, Table replacement)
    {
        QWriteLocker locker(&lock);
        table.swap(replacement);
    }

private:
    // The save tasks started and not finished yet; each task holds it too.
    struct Pending
    {
        QMutex mutex;
        QWaitCondition done;
        int count = 0;
    };

    void runSave();

    const QString mTag;
    const QString mSyncKey;
    const QString mStoragePath;
    const QString mSaving;
    const QString mIncomplete;
    // Held by a pool-thread save for its whole write; the main thread's request only tries it.
    QMutex mDbMutex;
    std::shared_ptr<Pending> mPending = std::make_shared<Pending>();
    // The newest answer's save not yet taken by a task: handed over by the
    // main thread, taken by a pool thread.
    QMutex mNextMutex;
    Write mNextWrite;
    QDateTime mNextSyncDate;
};

// The back office's route master data (axes, axis stops, stops, stop groups
// and their memberships) in memory and in "routes.db", kept in step with the
// back office on a timer. Lives on the main thread; the look-ups may be called
// from any thread.
class RouteManager : public QObject
{
    Q_OBJECT
public:
    RouteManager(Connector &connector, const QString &deviceUuid, const QString &storagePath,
                 QObject *parent = nullptr);

    // Loads, links, connects, synchronises once and then every `minutes`.
    void start(int minutes);
    // Ends the periodic synchronisation of a manager that another one has replaced.
    void stop() { mSyncTimer.stop(); }
    void syncWithFerovo();

    // "routesLastSyncDate" of ".sync"; 01/01/1970 00:00:00 when none is stored.
    QDateTime lastSyncDate() const;
    void setLastSyncDate(const QDateTime &date);

    Axis::List findAllAxis() const;
    Axis::Ptr findAxis(int id) const;
    Stop2::Ptr findStop(int id) const;
    StopGroup2::Ptr findStopGroup(int id) const;
    // In the order of `ids`; ids not held are left out.
    StopGroup2::List findStopGroups(QList<int> ids) const;
    // The stops of the group's memberships, in membership id order.
    Stop2::List findStopsInStopGroup(int stopGroupId) const;
    // The axis's axis stops linked to their stops, by ordinal.
    AxisStop::List findAxisStopsInAxis(int axisId) const;

    void openDb();
    // Creates the tables that are missing in the file.
    void createTables();
    void connectSignals();
    void loadFromDb();
    // Writes the tables as they are now; true when every row reached the disk.
    bool saveToDb();
    // Blocks until the saves started so far, and their dates, are written.
    void waitForSaves() { mSync.waitForSaves(); }
    void associate();
    void printSummary();

    template <class T>
    static typename T::Map listToMap(const typename T::List &list)
    {
        typename T::Map map;
        for (const typename T::Ptr &record : list) {
            if (record)
                map.insert(record->id(), record);
        }
        return map;
    }

signals:
    void syncStarted();
    void dataChanged();
    void syncEnded();

private:
    // One consistent set of the five tables, as the save writes it.
    struct Tables
    {
        Axis::Map axes;
        AxisStop::Map axisStops;
        Stop2::Map stops;
        StopGroup2::Map stopGroups;
        StopGroupStops::Map stopGroupStops;
    };

    Tables snapshot() const;
    // Asks the back office for what changed; syncWithFerovo first tries a locked file again.
    void requestSync();
    // The save of the tables as they are now.
    MasterDataSync::Write writer() const;
    void handleSyncEnd(const QDateTime &syncDate);

    template <class T>
    void replaceTable(typename T::Map &table, const typename T::List &list);

    Stop2::List linkStops(const QList<StopGroupStops::Ptr> &memberships, const Stop2::Map &stops) const;
    static AxisStop::List linkAxisStops(const AxisStop::List &axisStops, const Stop2::Map &stops);

    Connector &mConnector;
    QSharedPointer<Database> mDatabase;
    Axis::Map mAxes;
    AxisStop::Map mAxisStops;
    Stop2::Map mStops;
    StopGroup2::Map mStopGroups;
    StopGroupStops::Map mStopGroupStops;
    QTimer mSyncTimer;
    QString mStoragePath;
    QString mDeviceUuid;
    bool mChanged = false;
    // The load met another process's lock and no answer of the back office has replaced the tables since.
    bool mLoadPending = false;

    // The main thread replaces tables while the validation worker looks stop
    // groups up: a reader sees either the old table or the new one.
    mutable QReadWriteLock mTablesLock;
    // Declared last, so it is gone first: it waits for the saves still running.
    MasterDataSync mSync;
};

}  // namespace ferovo
