#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include "data/RouteManager.h"
#include "ferovo/BaseFare.h"
#include "ferovo/Database.h"
#include "ferovo/FareProduct.h"
#include "ferovo/FareProductLinks.h"
#include "ferovo/PassengerType.h"
#include "ferovo/PaymentChannel.h"
#include "ferovo/PaymentMethod.h"
#include "ferovo/TicketMaterial.h"

#include <memory>

namespace ferovo {

class Connector;

// The back office's fare master data (base fares, ticket materials, passenger
// types, payment methods and channels, fare products and the five link tables)
// in memory and in "fares.db", kept in step with the back office on a timer.
// Base fares are linked to the route manager's stop groups. Lives on the main
// thread; the look-ups may be called from any thread.
class FareManager : public QObject
{
    Q_OBJECT
public:
    FareManager(Connector &connector, RouteManager &routeManager, const QString &deviceUuid,
                const QString &storagePath, QObject *parent = nullptr);

    void start(int minutes);
    // Ends the periodic synchronisation of a manager that another one has replaced.
    void stop() { mSyncTimer.stop(); }
    void syncWithFerovo();

    // "faresLastSyncDate" of ".sync"; 01/01/1970 00:00:00 when none is stored.
    QDateTime lastSyncDate() const;
    void setLastSyncDate(const QDateTime &date);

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
        return RouteManager::listToMap<T>(list);
    }

    BaseFare::Ptr findBaseFare(int id) const;
    TicketMaterial::Ptr findTicketMaterial(int id) const;
    PassengerType::Ptr findPassengerType(int id) const;
    PaymentMethod::Ptr findPaymentMethod(int id) const;
    PaymentChannel::Ptr findPaymentChannel(int id) const;
    FareProduct2::Ptr findFareProduct(int id) const;

    // The records the link tables tie to the product, in link order.
    BaseFare::List findBaseFares(int fareProductId) const;
    PassengerType::List findPassengerTypes(int fareProductId) const;
    TicketMaterial::List findTicketMaterials(int fareProductId) const;
    PaymentMethod::List findPaymentMethods(int fareProductId) const;
    PaymentChannel::List findPaymentChannels(int fareProductId) const;

    // The driver's paper-ticket products for a journey from one stop group to
    // another, in ascending id.
    FareProduct2::List findFareProductsFrom(int fromStopGroupId, int toStopGroupId) const;
    // The same for every journey along the axis in its direction of travel.
    FareProduct2::List findFareProducts(int axisId) const;

signals:
    void syncStarted();
    void syncEnded();
    void dataChanged();

private:
    // One consistent set of the eleven tables.
    struct Tables
    {
        BaseFare::Map baseFares;
        TicketMaterial::Map ticketMaterials;
        PassengerType::Map passengerTypes;
        PaymentMethod::Map paymentMethods;
        PaymentChannel::Map paymentChannels;
        FareProduct2::Map fareProducts;
        FareProductBaseFare::List fareProductBaseFares;
        FareProductPassengerType::List fareProductPassengerTypes;
        FareProductTicketMaterial::List fareProductTicketMaterials;
        FareProductPaymentMethod::List fareProductPaymentMethods;
        FareProductPaymentChannel::List fareProductPaymentChannels;
    };

    Tables snapshot() const;
    // Asks the back office for what changed; syncWithFerovo first tries a locked file again.
    void requestSync();
    // The save of the tables as they are now.
    MasterDataSync::Write writer() const;
    void handleSyncEnd(const QDateTime &syncDate);

    template <class T>
    void replaceTable(typename T::Map &table, const typename T::List &list);
    template <class T>
    void replaceLinks(typename T::List &links, const typename T::List &list);

    Connector &mConnector;
    RouteManager &mRouteManager;
    QSharedPointer<Database> mDatabase;
    BaseFare::Map mBaseFares;
    TicketMaterial::Map mTicketMaterials;
    PassengerType::Map mPassengerTypes;
    PaymentMethod::Map mPaymentMethods;
    PaymentChannel::Map mPaymentChannels;
    FareProduct2::Map mFareProducts;
    FareProductBaseFare::List mFareProductBaseFares;
    FareProductPassengerType::List mFareProductPassengerTypes;
    FareProductTicketMaterial::List mFareProductTicketMaterials;
    FareProductPaymentMethod::List mFareProductPaymentMethods;
    FareProductPaymentChannel::List mFareProductPaymentChannels;
    QTimer mSyncTimer;
    QString mStoragePath;
    QString mDeviceUuid;
    bool mChanged = false;
    // The load met another process's lock and no answer of the back office has replaced the tables since.
    bool mLoadPending = false;

    // The main thread replaces tables while other threads may look records up:
    // a reader sees either the old table or the new one.
    mutable QReadWriteLock mTablesLock;
    // Declared last, so it is gone first: it waits for the saves still running.
    MasterDataSync mSync;
};

}  // namespace ferovo
