/*
 * Builds progress events from the OBU's JSON or from an axis and stop, reading every member with
 * the tripjson readers.
 */
#include "ferovo/trip/route_progress.h"

#include "ferovo/trip/trip_json.h"

namespace ferovo {

RouteProgress::RouteProgress(const QJsonObject& json)
{
    // An unknown or missing event text reads as Approaching.
    const QString event = json.value("event").toString();
    if (event == QLatin1String("arrived"))
        mEventType = Arrived;
    else if (event == QLatin1String("leaving"))
        mEventType = Leaving;
    else
        mEventType = Approaching;

    // A missing member is not null, so it gives hasProgress true with progress 0; only whole
    // numbers are kept, so 42.5 also reads as 0.
    const QJsonValue progress = json.value("progress%");
    mHasProgress = !progress.isNull();
    mProgress = mHasProgress ? tripjson::toInt(progress) : 0;

    mAxisId = tripjson::toInt(json.value("routeId"));
    mStopId = tripjson::toInt(json.value("stopId"));
    mStopSequence = tripjson::toInt(json.value("stopSequence"));
}

RouteProgress::RouteProgress(int axisId, int stopId)
    : mAxisId(axisId)
    , mStopId(stopId)
    , mHasProgress(false)
{
}

}  // namespace ferovo
