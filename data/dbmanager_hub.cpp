// The facade's share of the back-office link and the local stores: plain forwards.

#include "data/dbmanager.h"

#include "data/dbmanager_p.h"

// Both overloads only forward; what is prefetched, and where it is kept, is decided by the private
// object.
void DBManager::prefetchCustomer(int customerId)
{
    d->prefetchCustomer(customerId);
}

void DBManager::prefetchCustomer(const QString& cardId)
{
    d->prefetchCustomer(cardId);
}

QSharedPointer<ferovo::Customer> DBManager::findCustomer(int customerId)
{
    return d->findCustomer(customerId);
}

// Nothing is cached here, so each call reflects the private object's current view of the store.
bool DBManager::hasDeviceParams() const
{
    return d->hasDeviceParams();
}

QSharedPointer<ferovo::KeyValue> DBManager::findDeviceParam(const QString& key)
{
    return d->findDeviceParam(key);
}

// Returns the private object's pointer as is; this destructor deletes only d, never this pointer.
ferovo::RouteManager* DBManager::routeData()
{
    return d->routeData();
}

ferovo::FareManager* DBManager::fareData()
{
    return d->fareData();
}

void DBManager::sendDeviceManagementInfo(const QJsonObject& info)
{
    d->sendDeviceManagementInfo(info);
}
