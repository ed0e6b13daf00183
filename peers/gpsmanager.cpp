#include "peers/gpsmanager.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

const char* const kTag = "[gps] ";
const QString kGpsBase = QStringLiteral("gps/base");
const QString kLocationBase = QStringLiteral("location/base");

// How a number that the service sends as text was read.
enum class Reading {
    Number,   // a finite number
    Missing,  // no member, or an empty text: no reading, taken as 0
    Bad,      // a member of another type, or a text that is no finite number
};

// The number in a text member; `value` is 0 unless it is a finite number.
Reading readNumberText(const QJsonObject& doc, const QString& key, double& value)
{
    value = 0;
    const QJsonValue member = doc.value(key);
    if (member.isUndefined() || (member.isString() && member.toString().isEmpty()))
        return Reading::Missing;
    if (!member.isString())
        return Reading::Bad;
    bool ok = false;
    const double number = member.toString().toDouble(&ok);
    // "nan" and "inf" read as numbers here; no receiver measures them.
    if (!ok || !std::isfinite(number))
        return Reading::Bad;
    value = number;
    return Reading::Number;
}

// A coordinate is fine when absent or empty (no fix) or a number within ±limit degrees.
bool coordinateFine(const QJsonObject& doc, const QString& key, double limit)
{
    double value = 0;
    const Reading reading = readNumberText(doc, key, value);
    if (reading == Reading::Missing)
        return true;
    return reading == Reading::Number && std::fabs(value) <= limit;
}

}  // namespace

const QVariantMap GpsManager::Defaults = {
    {QStringLiteral("gps/base"), QStringLiteral("vaxo/gps")},
    {QStringLiteral("location/base"), QStringLiteral("vaxo/location")},
};

GpsManager::GpsManager(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<GpsManager::Telemetry>();
    connect(client, &manager::MqttClient::received, this, &GpsManager::onReceived);
    // The broker client remembers them and subscribes again on every connect.
    peers::subscribeFromBase(client, mConfig, kGpsBase, {"status", "data", "info"});
    peers::subscribeFromBase(client, mConfig, kLocationBase, {"data"});
}

void GpsManager::onReceived(const QByteArray& data, const QByteArray& topic)
{
    struct Route {
        const QString& baseKey;
        const char* suffix;
        const char* what;
        void (GpsManager::*handler)(QJsonDocument&);
    };
    const Route routes[] = {
        {kGpsBase, "status", "gps Status", &GpsManager::onUpdateStatusT},
        {kGpsBase, "data", "gps Data", &GpsManager::onUpdateDataT},
        {kGpsBase, "info", "gps Info", &GpsManager::onUpdateInfo},
        {kLocationBase, "data", "location Data", &GpsManager::onUpdateLocationData},
    };
    // Two roots may be set alike: then one message is every document whose topic it matches.
    // An empty payload is no document here: it fails to parse like any other non-JSON.
    for (const Route& route : routes) {
        if (!peers::isTopicFromBase(mConfig, topic, route.baseKey, route.suffix))
            continue;
        QJsonObject object;
        if (!peers::readDocument(kTag, QLatin1String(route.what), data, object))
            return;
        QJsonDocument doc(object);
        (this->*route.handler)(doc);
    }
}

void GpsManager::onUpdateStatusT(QJsonDocument& doc)
{
    const QJsonObject status = doc.object();
    const QJsonObject device = status.value(QStringLiteral("device")).toObject();
    mTelemetry.fix = device.value(QStringLiteral("fix")).toInt();
    mTelemetry.state = device.value(QStringLiteral("state")).toInt();
    mTelemetry.service = status.value(QStringLiteral("service")).toBool();
    mTelemetry.error = peers::textOf(status, "error");
    emit statusChanged(mTelemetry);
}

void GpsManager::onUpdateDataT(QJsonDocument& doc)
{
    const QJsonObject data = doc.object();

    double direction = 0;
    double speed = 0;
    const Reading directionRead = readNumberText(data, QStringLiteral("direction"), direction);
    const Reading speedRead = readNumberText(data, QStringLiteral("groundSpeed"), speed);

    mTelemetry.direction = direction;
    mTelemetry.gps = data.value(QStringLiteral("gps")).toBool();
    mTelemetry.groundSpeed = speed * 3.6;
    mTelemetry.altitude = peers::textOf(data, "altitude");
    mTelemetry.horizontalAccuracy = peers::textOf(data, "horizontalAccuracy");
    mTelemetry.latitude = peers::textOf(data, "latitude");
    mTelemetry.longitude = peers::textOf(data, "longitude");
    mTelemetry.magneticVariation = peers::textOf(data, "magneticVariation");
    mTelemetry.timestamp = peers::textOf(data, "timestamp");
    mTelemetry.verticalAccuracy = peers::textOf(data, "verticalAccuracy");
    mTelemetry.verticalSpeed = peers::textOf(data, "verticalSpeed");

    // The record keeps what the service sent; the analyser gets only samples that were
    // measured, as a heading or speed read as 0 from garbage would look like a hard stop.
    QStringList bad;
    if (directionRead == Reading::Bad)
        bad << QStringLiteral("direction");
    if (speedRead == Reading::Bad || !isVehicleSpeed(mTelemetry.groundSpeed))
        bad << QStringLiteral("groundSpeed");
    if (!coordinateFine(data, QStringLiteral("latitude"), 90))
        bad << QStringLiteral("latitude");
    if (!coordinateFine(data, QStringLiteral("longitude"), 180))
        bad << QStringLiteral("longitude");
    if (!bad.isEmpty()) {
        qWarning().noquote().nospace() << kTag << "Skipping gps Data with unusable " << bad.join(QStringLiteral(", "));
        return;
    }
    emit dataChanged(mTelemetry);
}

void GpsManager::onUpdateInfo(QJsonDocument& doc)
{
    const QJsonObject document = doc.object();
    const QJsonObject device = document.value(QStringLiteral("device")).toObject();
    const QJsonObject service = document.value(QStringLiteral("service")).toObject();
    mInfo.assisted = device.value(QStringLiteral("assisted")).toBool();
    mInfo.dataPort = peers::textOf(device, "dataPort");
    mInfo.firmware = peers::textOf(device, "firmware");
    mInfo.imei = peers::textOf(device, "imei");
    mInfo.manufacturer = peers::textOf(device, "manufacturer");
    mInfo.model = peers::textOf(device, "model");
    mInfo.pid = peers::textOf(device, "pid");
    mInfo.vid = peers::textOf(device, "vid");
    mInfo.type = peers::textOf(service, "type");
    mInfo.version = peers::textOf(service, "version");
    emit info(document.toVariantMap());
}

void GpsManager::onUpdateLocationData(QJsonDocument& doc)
{
    const QJsonObject location = doc.object();
    mLocationData.ast = peers::textOf(location, "ast");
    mLocationData.rst = peers::textOf(location, "rst");
    mLocationData.rpo = peers::textOf(location, "rpo");
    emit statusChanged(mTelemetry);
}

bool GpsManager::isVehicleSpeed(double kmh)
{
    return kmh >= 0 && kmh <= 1000;
}

QString GpsManager::serviceStatus() const
{
    return calculateServiceStatus(mTelemetry.service, mTelemetry.error.isEmpty() && mTelemetry.fix > 0);
}

QString GpsManager::calculateServiceStatus(bool service, bool active) const
{
    return peers::serviceStatusRating(service, active);
}
