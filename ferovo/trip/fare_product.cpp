/*
 * Reads one fare product from its JSON object into plain fields, after which the route switches
 * its active flag and writes it to the log. Absent booleans read as false and an absent price as
 * 0, because QJsonValue returns the given default for a missing or wrongly typed value. The
 * payment and material lists become id-to-code maps, and the passenger types become an
 * id-to-description map.
 */
#include "ferovo/trip/fare_product.h"

#include "ferovo/trip/trip_json.h"

#include <QDebug>
#include <QJsonArray>

namespace ferovo {

namespace {

// "paymentMethod", "paymentChannel" and "ticketMaterial" wrap every entry once
// more under the array's own key: [{"paymentMethod": {"id": 1, "code": "PM_CASH"}}].
std::map<int, QString> readCodeMap(const QJsonObject& json, const QString& key)
{
    std::map<int, QString> codes;
    for (const QJsonValue& element : json.value(key).toArray()) {
        const QJsonObject entry = element.toObject().value(key).toObject();
        // std::map::emplace leaves an existing key untouched, so for a repeated id the first code
        // in the array wins.
        codes.emplace(tripjson::toInt(entry.value("id")), entry.value("code").toString());
    }
    return codes;
}

// An open end of the zone range reads as "anywhere"; a present one, even null,
// names a stop group.
void readRangeEnd(const QJsonObject& json, const QString& key, int& stopGroupId, bool& anywhere)
{
    // Example: a document with fromStopGroupId 5 and no toStopGroupId gives from 5 with anywhere
    // false, and to AnyStopGroup with anywhere true.
    anywhere = !json.contains(key);
    stopGroupId = anywhere ? FareProduct::AnyStopGroup : tripjson::toInt(json.value(key));
}

}  // namespace

FareProduct::FareProduct(const QJsonObject& json)
{
    mId = tripjson::toInt(json.value("fareProductId"));
    mFareDiscount = tripjson::toInt(json.value("fareDiscount"));
    mName = json.value("fareProductName").toString();
    mImage = json.value("image").toString();
    mIsReturnFee = json.value("isReturnFee").toBool(false);
    mPrice = json.value("price").toDouble(0);
    mValidFrom = json.value("validFrom").toString();
    mValidPerRoute = json.value("validPerRoute").toBool(false);
    mIsAxisFare = json.value("isAxisFare").toBool(false);
    mIsZoneFare = json.value("isZoneFare").toBool(false);
    mIsCityZoneFare = json.value("isCityZoneFare").toBool(false);
    mAxisId = tripjson::toInt(json.value("axisId"));
    readRangeEnd(json, "fromStopGroupId", mFromStopGroupId, mFromAnywhere);
    readRangeEnd(json, "toStopGroupId", mToStopGroupId, mToAnywhere);
    mValidityPeriodMin = tripjson::toInt(json.value("validityPeriodMin"));
    mPaymentMethods = readCodeMap(json, "paymentMethod");
    mPaymentChannels = readCodeMap(json, "paymentChannel");
    mTicketMaterials = readCodeMap(json, "ticketMaterial");
    for (const QJsonValue& element : json.value("passengerTypes").toArray()) {
        const QJsonObject type = element.toObject();
        // A repeated passenger-type id keeps its first description, because emplace never
        // overwrites.
        mPassengerTypes.emplace(tripjson::toInt(type.value("id")), type.value("description").toString());
    }
}

void FareProduct::setActive(bool active)
{
    // Logs on every call, even when the flag does not change, since the route re-evaluates all
    // products at each accepted progress event.
    qDebug().noquote() << QStringLiteral("[ferovo.fareProduct] ") + (active ? "Enabling" : "Disabling")
            + " FareProduct '" + mName + "' " + "(" + "id=" + QString::number(mId) + ", " + "fromSG="
            + QString::number(mFromStopGroupId) + ", " + "toSG=" + QString::number(mToStopGroupId) + ")";
    mActive = active;
}

QString FareProduct::toString() const
{
    return QString("(%1) %2").arg(mId).arg(mName);
}

void FareProduct::log() const
{
    qInfo().noquote() << QStringLiteral("[ferovo.fareProduct] ") + "    FareProduct '" + mName + "' " + "("
            + "id=" + QString::number(mId) + ", " + "fromSG=" + QString::number(mFromStopGroupId) + ", "
            + "toSG=" + QString::number(mToStopGroupId) + ")";
    // Passenger types print in ascending id order, the iteration order of the std::map.
    for (const auto& [id, description] : mPassengerTypes)
        qInfo().noquote() << QStringLiteral("[ferovo.fareProduct] ") + "        PassengerType '" + description
                + "' " + "(mId=" + QString::number(id) + ")";
}

}  // namespace ferovo
