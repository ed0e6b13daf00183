/*
 * Builds the running route from the OBU's route message and tracks where the vehicle is along it.
 * The constructor merges the message's stop groups by id and keeps a flat list of all their stops;
 * setFareProducts then supplies the fare products and collects their passenger types. Each
 * progress event that names this axis and a stop of the route moves the current stop, unless it is
 * a leaving event. Every such event also recomputes each product's active flag from the current
 * zone. An empty message or status "end" leaves the route unstarted; any status other than "start"
 * throws.
 */
#include "ferovo/trip/route.h"

#include "ferovo/trip/trip_json.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>

#include <limits>
#include <optional>
#include <stdexcept>

namespace ferovo {

namespace {

const QString kTag = QStringLiteral("[ferovo.route] ");

// The OBU writes a literal Z but means the unit's local time.
qint64 readDepartureDate(const QJsonValue& value)
{
    const QDateTime departure =
            QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'"));
    // A missing or malformed date gives 0 instead of an epoch time.
    if (!departure.isValid())
        return 0;
    return departure.toMSecsSinceEpoch() / 1000;
}

}  // namespace

Route::Route(const QJsonObject& json)
{
    // An empty message keeps every member at its default, and mStatus is never set to Started.
    if (json.isEmpty())
        return;

    const QString status = json.value("status").toString();
    if (status == QLatin1String("end"))
        return;
    // Only "start" carries data; throwing here means no partly built route escapes the
    // constructor.
    if (status != QLatin1String("start"))
        throw std::runtime_error("Unknown route mStatus");

    const QJsonObject data = json.value("data").toObject();
    const QJsonObject axis = data.value("axis").toObject();
    mAxisId = tripjson::toInt(axis.value("routeId"));
    mAxisName = axis.value("name").toString();
    mPublicId = tripjson::textToInt(axis.value("publicRouteId"));

    const QJsonObject execution = data.value("routeExecution").toObject();
    mRouteExecution.departureDate = readDepartureDate(execution.value("departureDate"));
    mRouteExecution.tripsExecutionId = tripjson::toInt(execution.value("tripsExecutionId"));
    mRouteExecution.tripsRouteId = tripjson::toInt(execution.value("tripsRouteId"));

    // The vehicle starts at the first stop of the zone that comes first; the
    // first element always sets it, so a route never starts without a stop.
    std::optional<int> lowestOrdinal;
    for (const QJsonValue& element : data.value("stopGroups").toArray()) {
        const StopGroup group(element.toObject());
        const int ordinal = group.getOrdinals().front();
        const std::set<Stop> stops = group.getStops();
        // Strict less-than: among zones sharing the lowest ordinal, the earliest element sets the
        // start stop.
        if (!lowestOrdinal || ordinal < *lowestOrdinal) {
            lowestOrdinal = ordinal;
            mCurrentStopId = stops.begin()->getId();
        }

        // A zone passed twice comes twice; the first element keeps its name.
        auto existing = mStopGroups.find(group.getId());
        if (existing != mStopGroups.end()) {
            existing->second.insertStops(stops);
            existing->second.insertOrdinals(group.getOrdinals());
        } else {
            mStopGroups.emplace(group.getId(), group);
        }
        // Stops are appended per element, so a zone received twice adds its stops twice and
        // getStop returns the first match.
        mStops.insert(mStops.end(), stops.begin(), stops.end());
    }
    // Thrown when the stopGroups array is missing or empty.
    if (mStopGroups.empty())
        throw std::runtime_error("No StopGroup received");
    mStatus = Started;
}

Stop Route::getStop(int stopId) const
{
    for (const Stop& stop : mStops) {
        if (stop.getId() == stopId)
            return stop;
    }
    // A default Stop signals that the id is not on this route.
    return Stop();
}

int Route::getNextStopId(int stopId) const
{
    // Widened so that the last possible ordinal has no successor instead of overflowing.
    const qint64 nextOrdinal = qint64(getStop(stopId).getOrdinal()) + 1;
    // Example: a stop with ordinal 4 yields the first stop whose ordinal is 5, or -1 when no stop
    // has it.
    for (const Stop& stop : mStops) {
        if (stop.getOrdinal() == nextOrdinal)
            return stop.getId();
    }
    return -1;
}

bool Route::containsStopId(int stopId) const
{
    for (const auto& [id, group] : mStopGroups) {
        if (group.containsStopId(stopId))
            return true;
    }
    return false;
}

StopGroup Route::getStopGroupFromStop(int stopId) const
{
    // Returns the first zone found holding the stop, or a default StopGroup when none does.
    // getCurrentStopGroup and getCurrentStop then fall back to defaults too.
    for (const auto& [id, group] : mStopGroups) {
        if (group.containsStopId(stopId))
            return group;
    }
    return StopGroup();
}

StopGroup Route::getCurrentStopGroup() const
{
    return getStopGroupFromStop(mCurrentStopId);
}

Stop Route::getCurrentStop() const
{
    for (const Stop& stop : getCurrentStopGroup().getStops()) {
        if (stop.getId() == mCurrentStopId)
            return stop;
    }
    return Stop();
}

bool Route::canAcceptRouteProgress(const RouteProgress& progress) const
{
    // Both checks must pass; each failure is logged and leaves the route unchanged.
    if (progress.getAxisId() != mAxisId) {
        qWarning().noquote() << kTag + "RouteProgress.routeId(" + QString::number(progress.getAxisId()) + ") "
                + "does not refer to current routeId(" + QString::number(mAxisId) + ")";
        return false;
    }
    if (!containsStopId(progress.getStopId())) {
        qWarning().noquote() << kTag + "RouteProgress.stopId(" + QString::number(progress.getStopId()) + ") "
                + "is not part of current Route";
        return false;
    }
    return true;
}

bool Route::acceptRouteProgress(const RouteProgress& progress)
{
    if (!canAcceptRouteProgress(progress))
        return false;
    // A leaving event keeps the vehicle at the stop it is leaving, but products are still
    // re-evaluated.
    if (progress.getEventType() != RouteProgress::Leaving)
        mCurrentStopId = progress.getStopId();
    qInfo().noquote() << kTag + "Start checking FareProduct validity...";
    updateFareProducts();
    qInfo().noquote() << kTag + "Done checking FareProduct validity!";
    return true;
}

void Route::updateFareProducts()
{
    const StopGroup current = getCurrentStopGroup();
    const std::set<Stop> currentStops = current.getStops();

    for (auto& [id, product] : mFareProducts) {
        const int fromId = product.getFromStopGroupId();
        const int toId = product.getToStopGroupId();
        bool active = false;
        // An empty stop set means the current stop lies in no zone of this route.
        if (currentStops.empty()) {
            // Without a known position no product may be sold or validated.
            active = false;
        } else if (fromId == toId) {
            // A product within a single zone is active only while the vehicle is in that zone.
            active = current.getId() == fromId;
        } else {
            // Active while the current zone overlaps the stops from the start of
            // the from-zone to the end of the to-zone; an id that names no zone
            // of this route sets no bound.
            active = true;
            const auto from = mStopGroups.find(fromId);
            // Example: the current zone's stops have ordinals 10 to 12, the product's from-zone
            // starts at 5 and its to-zone ends at 8. 5 <= 12 holds but 8 >= 10 fails, so the
            // product is inactive. The first and last elements of each stop set serve as the
            // lowest and highest ordinals.
            if (!product.getFromAnywhere() && from != mStopGroups.end())
                active = active && from->second.getStops().begin()->getOrdinal() <= currentStops.rbegin()->getOrdinal();
            const auto to = mStopGroups.find(toId);
            if (!product.getToAnywhere() && to != mStopGroups.end())
                active = active && to->second.getStops().rbegin()->getOrdinal() >= currentStops.begin()->getOrdinal();
        }
        product.setActive(active);
    }
}

RouteProgress Route::getFirstRouteProgress() const
{
    std::optional<int> lowestOrdinal;
    const StopGroup* first = nullptr;
    for (const auto& [id, group] : mStopGroups) {
        for (int ordinal : group.getOrdinals()) {
            // Scans every ordinal of every zone, so a zone passed more than once is found by its
            // earliest passage; ties keep the first zone met.
            if (!lowestOrdinal || ordinal < *lowestOrdinal) {
                lowestOrdinal = ordinal;
                first = &group;
            }
        }
    }
    // Stop id 0 when the route has no zones or the chosen zone has no stops.
    int stopId = 0;
    if (first) {
        const std::set<Stop> stops = first->getStops();
        if (!stops.empty())
            stopId = stops.begin()->getId();
    }
    return RouteProgress(mAxisId, stopId);
}

void Route::setFareProducts(const FareProducts& fareProducts)
{
    // Replaces the products but keeps adding to mPassengerTypes, where an id already present keeps
    // its earlier description. Copied products keep their active flag until the next accepted
    // progress event recomputes it.
    mFareProducts = fareProducts.getFareProducts();
    for (const auto& [id, product] : mFareProducts) {
        for (const auto& [typeId, description] : product.getPassengerTypes())
            mPassengerTypes.emplace(typeId, description);
    }
}

FareProduct Route::findFareProduct(int fareProductId) const
{
    // lower_bound, not find: with repeated ids the first one received counts.
    const auto found = mFareProducts.lower_bound(fareProductId);
    if (found == mFareProducts.end() || found->first != fareProductId)
        return FareProduct();
    return found->second;
}

QString Route::getPassengerTypeName(int passengerTypeId) const
{
    const auto found = mPassengerTypes.find(passengerTypeId);
    return found == mPassengerTypes.end() ? QString() : found->second;
}

void Route::log() const
{
    qInfo().noquote() << kTag + "Route '" + mAxisName + "'(mAxisId=" + QString::number(mAxisId) + ")";
    for (const auto& [id, group] : mStopGroups)
        group.log();
    for (const auto& [id, product] : mFareProducts)
        product.log();
}

}  // namespace ferovo
