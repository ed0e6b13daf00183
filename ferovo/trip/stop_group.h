#pragma once

#include "ferovo/trip/stop.h"

#include <QJsonObject>
#include <QString>

#include <set>
#include <vector>

namespace ferovo {

// A stop group (zone) of the running route. A zone that the route passes more
// than once comes as several elements of the route document; the route merges
// them into one group holding every position (ordinal) and the union of the stops.
class StopGroup
{
public:
    StopGroup() = default;
    // Throws std::runtime_error("No Stop received") when the group has no stop.
    explicit StopGroup(const QJsonObject& json);
    virtual ~StopGroup() = default;

    int getId() const { return mId; }
    int getPublicId() const { return mPublicId; }
    QString getName() const { return mName; }
    std::vector<int> getOrdinals() const { return mOrdinals; }
    std::set<Stop> getStops() const { return mStops; }

    bool containsStopId(int stopId) const;
    // A stop whose ordinal is already in the group is not added.
    void insertStops(const std::set<Stop>& stops);
    void insertOrdinals(const std::vector<int>& ordinals);

    void log() const;

private:
    int mId = 0;
    int mPublicId = 0;
    QString mName;
    std::vector<int> mOrdinals;
    std::set<Stop> mStops;
};

}  // namespace ferovo
