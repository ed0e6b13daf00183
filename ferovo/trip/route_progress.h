#pragma once

#include <QJsonObject>
#include <QMetaType>

namespace ferovo {

// One progress event of the OBU: the vehicle approaches, has arrived at or is
// leaving a stop of the route on the given axis.
class RouteProgress
{
public:
    enum EventType { Approaching = 0, Arrived = 1, Leaving = 2 };

    // An approaching event as read from an empty document.
    RouteProgress() = default;
    // Never throws: a missing or mistyped member reads as 0.
    explicit RouteProgress(const QJsonObject& json);
    // An approaching event at the stop, as made up for the start of a route.
    RouteProgress(int axisId, int stopId);
    virtual ~RouteProgress() = default;

    int getEventType() const { return mEventType; }
    double getProgress() const { return mProgress; }
    int getAxisId() const { return mAxisId; }
    int getStopId() const { return mStopId; }
    int getStopSequence() const { return mStopSequence; }
    // False only when the OBU sent "progress%" as null.
    bool hasProgress() const { return mHasProgress; }

private:
    int mEventType = Approaching;
    double mProgress = 0;
    int mAxisId = 0;
    int mStopId = 0;
    int mStopSequence = 0;
    bool mHasProgress = true;
};

}  // namespace ferovo

Q_DECLARE_METATYPE(ferovo::RouteProgress)
