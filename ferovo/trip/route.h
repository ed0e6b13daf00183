#pragma once

#include "ferovo/trip/fare_product.h"
#include "ferovo/trip/fare_products.h"
#include "ferovo/trip/route_progress.h"
#include "ferovo/trip/stop.h"
#include "ferovo/trip/stop_group.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace ferovo {

// The route execution of the OBU's route document.
struct RouteExecution
{
    qint64 departureDate = 0;  // seconds since the epoch
    int32_t tripsExecutionId = 0;
    int32_t tripsRouteId = 0;
};

// The vehicle's current trip as the OBU publishes it: the axis, its stop groups
// and stops in travel order, the stop at which the vehicle is and the fare
// products of the axis. A plain value: every holder (controller, validator
// worker, announcer) keeps its own copy and applies each progress event to it.
class Route
{
public:
    enum Status { Started = 0, Ended = 1 };

    // An ended route, as from an empty document.
    Route() = default;
    // An empty document gives an ended route. Throws std::runtime_error with
    // "Unknown route mStatus", "No StopGroup received" or "No Stop received".
    explicit Route(const QJsonObject& json);
    virtual ~Route() = default;

    int getAxisId() const { return mAxisId; }
    int getPublicId() const { return mPublicId; }
    const QString& getAxisName() const { return mAxisName; }
    RouteExecution getRouteExecution() const { return mRouteExecution; }
    int getStatus() const { return mStatus; }
    int getCurrentStopId() const { return mCurrentStopId; }

    QString getVehicleId() const { return mVehicleId; }
    void setVehicleId(const QString& vehicleId) { mVehicleId = vehicleId; }
    int getCarrierId() const { return mCarrierId; }
    void setCarrierId(int carrierId) { mCarrierId = carrierId; }
    int getDeviceId() const { return mDeviceId; }
    void setDeviceId(int deviceId) { mDeviceId = deviceId; }

    // Look-ups answer copies; nothing found gives a default stop or group (id 0).
    Stop getStop(int stopId) const;
    // -1 when no stop follows.
    int getNextStopId(int stopId) const;
    std::vector<Stop> getStops() const { return mStops; }
    std::map<int, StopGroup> getStopGroups() const { return mStopGroups; }
    bool containsStopId(int stopId) const;
    // A boundary stop listed in two zones belongs to the group with the smaller id.
    StopGroup getStopGroupFromStop(int stopId) const;
    StopGroup getCurrentStopGroup() const;
    Stop getCurrentStop() const;

    bool canAcceptRouteProgress(const RouteProgress& progress) const;
    // Moves the current stop (unless the vehicle is leaving) and marks every
    // fare product active or inactive for the current stop group.
    bool acceptRouteProgress(const RouteProgress& progress);
    // An approaching event at the route's first stop, for when the OBU has not
    // sent any progress yet.
    RouteProgress getFirstRouteProgress() const;

    // Replaces the fare products; the passenger-type table only grows.
    void setFareProducts(const FareProducts& fareProducts);
    std::multimap<int, FareProduct> getFareProducts() const { return mFareProducts; }
    FareProduct findFareProduct(int fareProductId) const;
    std::map<int, QString> getPassengerTypes() const { return mPassengerTypes; }
    QString getPassengerTypeName(int passengerTypeId) const;

    void log() const;

private:
    void updateFareProducts();

    int mAxisId = 0;
    int mPublicId = 0;
    QString mAxisName;
    RouteExecution mRouteExecution;
    int mStatus = Ended;
    int mCurrentStopId = 0;
    std::multimap<int, FareProduct> mFareProducts;
    std::map<int, StopGroup> mStopGroups;
    std::vector<Stop> mStops;
    std::map<int, QString> mPassengerTypes;
    QString mVehicleId;
    int mCarrierId = 0;
    int mDeviceId = 0;
};

}  // namespace ferovo

Q_DECLARE_METATYPE(ferovo::Route)
Q_DECLARE_METATYPE(std::shared_ptr<ferovo::Route>)
