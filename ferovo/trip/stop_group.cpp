/*
 * Builds a stop group from one element of the route document and lets the route merge further
 * elements of the same zone into it through insertStops and insertOrdinals; containsStopId answers
 * by stop id, although the set is keyed by ordinal.
 */
#include "ferovo/trip/stop_group.h"

#include "ferovo/trip/trip_json.h"

#include <QDebug>
#include <QJsonArray>
#include <QStringList>

#include <stdexcept>

namespace ferovo {

StopGroup::StopGroup(const QJsonObject& json)
    : mId(tripjson::toInt(json.value("id")))
    , mPublicId(tripjson::textToInt(json.value("publicStopGroupId")))
    , mName(json.value("name").toString())
{
    // The element's own ordinal comes first; merged ordinals are appended after it and repeats are
    // kept.
    mOrdinals.push_back(tripjson::toInt(json.value("ordinal")));
    for (const QJsonValue& stop : json.value("stops").toArray())
        mStops.insert(Stop(stop.toObject()));
    if (mStops.empty())
        throw std::runtime_error("No Stop received");
}

bool StopGroup::containsStopId(int stopId) const
{
    // A linear scan by id, since the set orders stops by ordinal and cannot be searched by id.
    for (const Stop& stop : mStops) {
        if (stop.getId() == stopId)
            return true;
    }
    return false;
}

void StopGroup::insertStops(const std::set<Stop>& stops)
{
    mStops.insert(stops.begin(), stops.end());
}

void StopGroup::insertOrdinals(const std::vector<int>& ordinals)
{
    mOrdinals.insert(mOrdinals.end(), ordinals.begin(), ordinals.end());
}

void StopGroup::log() const
{
    QStringList ordinals;
    for (int ordinal : mOrdinals)
        ordinals << QString::number(ordinal);
    qInfo().noquote() << QStringLiteral("[ferovo.stopgroup] ") + "Stop Group '" + mName + "' " + "(id="
            + QString::number(mId) + ", ordinals=" + "std::vector" + "(" + ordinals.join(", ") + ")" + ")";
    for (const Stop& stop : mStops)
        stop.log();
}

}  // namespace ferovo
