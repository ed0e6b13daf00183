/*
 * Reads one stop from the OBU's JSON and logs it; a member that is missing or of the wrong type
 * reads as 0 or empty.
 */
#include "ferovo/trip/stop.h"

#include "ferovo/trip/trip_json.h"

#include <QDebug>

namespace ferovo {

Stop::Stop(const QJsonObject& json)
    : mId(tripjson::toInt(json.value("id")))
    , mPublicId(tripjson::textToInt(json.value("publicStopId")))
    , mLatitude(static_cast<float>(json.value("latitude").toDouble(0)))
    , mLongitude(static_cast<float>(json.value("longitude").toDouble(0)))
    , mName(json.value("name").toString())
    , mOrdinal(tripjson::toInt(json.value("ordinal")))
{
}

void Stop::log() const
{
    qInfo().noquote() << QStringLiteral("[ferovo.stop] ") + "    Stop '" + mName + "' " + "(id="
            + QString::number(mId) + ", ordinal=" + QString::number(mOrdinal) + ")";
}

}  // namespace ferovo
