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

#include "ferovo/Axis.h"
#include "ferovo/AxisStop.h"
#include "ferovo/Database.h"
#include "ferovo/Stop.h"
#include "ferovo/StopGroup.h"
#include "ferovo/StopGroupStops.h"

#include <memory>

namespace ferovo {

class Connector;

// The save tasks a manager has started on the global thread pool and that have
// not finished yet. Each task holds it too, so it outlives the manager's wait.
class PendingSaves
{
public:
    void add();
    void done();
    void waitForAll();

private:
    QMutex mMutex;
    QWaitCondition mDone;
    int mCount = 0;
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
    // Waits for a save that is still running: it writes through our store.
    ~RouteManager() override;

    // Loads, links, connects, synchronises once and then every `minutes`.
    void start(int minutes);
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
    void connectSignals();
    void loadFromDb();
    // Writes the tables as they are now; true when every row reached the disk.
    bool saveToDb();
    // Blocks until the saves started so far, and their dates, are written.
    void waitForSaves();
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
    bool writeTables(const Tables &tables);
    void handleSyncEnd(const QDateTime &syncDate);
    void startSaveTask(const QDateTime &syncDate);
    void runSaveTask();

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
    QMutex mDbMutex;
    QString mStoragePath;
    QString mDeviceUuid;
    bool mChanged = false;

    // The main thread replaces tables while the validation worker looks stop
    // groups up: a reader sees either the old table or the new one.
    mutable QReadWriteLock mTablesLock;
    std::shared_ptr<PendingSaves> mPendingSaves = std::make_shared<PendingSaves>();
    // The tables and date of the newest answer not yet taken by a save task.
    // Tasks run in any order on the pool; whichever gets mDbMutex first writes
    // the newest set, so older rows never overwrite newer ones.
    QMutex mNextSaveMutex;
    bool mSavePending = false;
    Tables mNextTables;
    QDateTime mNextSyncDate;
};

}  // namespace ferovo
