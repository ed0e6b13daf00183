#include "peers/gpsmanager.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonParseError>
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
    client->subscribe(topicOf(kGpsBase, QStringLiteral("status")).toUtf8(), 0);
    client->subscribe(topicOf(kGpsBase, QStringLiteral("data")).toUtf8(), 0);
    client->subscribe(topicOf(kGpsBase, QStringLiteral("info")).toUtf8(), 0);
    client->subscribe(topicOf(kLocationBase, QStringLiteral("data")).toUtf8(), 0);
}

QString GpsManager::topicOf(const QString& baseKey, const QString& suffix) const
{
    return peers::topicFromBase(mConfig, baseKey, suffix);
}

void GpsManager::onReceived(const QByteArray& data, const QByteArray& topic)
{
    // An empty payload is no document here: it fails to parse like any other non-JSON.
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    const bool malformed = error.error != QJsonParseError::NoError;
    const QString name = QString::fromUtf8(topic);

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
    for (const Route& route : routes) {
        if (name != topicOf(route.baseKey, QLatin1String(route.suffix)))
            continue;
        if (malformed) {
            peers::warnMalformed(kTag, QLatin1String(route.what));
            return;
        }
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
    mTelemetry.error = status.value(QStringLiteral("error")).toString();
    emit statusChanged(mTelemetry);
}

void GpsManager::onUpdateDataT(QJsonDocument& doc)
{
    const QJsonObject data = doc.object();
    const auto text = [&data](const char* key) { return data.value(QLatin1String(key)).toString(); };

    double direction = 0;
    double speed = 0;
    const Reading directionRead = readNumberText(data, QStringLiteral("direction"), direction);
    const Reading speedRead = readNumberText(data, QStringLiteral("groundSpeed"), speed);

    mTelemetry.direction = direction;
    mTelemetry.gps = data.value(QStringLiteral("gps")).toBool();
    mTelemetry.groundSpeed = speed * 3.6;
    mTelemetry.altitude = text("altitude");
    mTelemetry.horizontalAccuracy = text("horizontalAccuracy");
    mTelemetry.latitude = text("latitude");
    mTelemetry.longitude = text("longitude");
    mTelemetry.magneticVariation = text("magneticVariation");
    mTelemetry.timestamp = text("timestamp");
    mTelemetry.verticalAccuracy = text("verticalAccuracy");
    mTelemetry.verticalSpeed = text("verticalSpeed");

    // The record keeps what the service sent; the analyser gets only samples that were
    // measured, as a heading or speed read as 0 from garbage would look like a hard stop.
    QStringList bad;
    if (directionRead == Reading::Bad)
        bad << QStringLiteral("direction");
    if (speedRead == Reading::Bad)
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
    const auto text = [&device](const char* key) { return device.value(QLatin1String(key)).toString(); };
    mInfo.assisted = device.value(QStringLiteral("assisted")).toBool();
    mInfo.dataPort = text("dataPort");
    mInfo.firmware = text("firmware");
    mInfo.imei = text("imei");
    mInfo.manufacturer = text("manufacturer");
    mInfo.model = text("model");
    mInfo.pid = text("pid");
    mInfo.vid = text("vid");
    mInfo.type = service.value(QStringLiteral("type")).toString();
    mInfo.version = service.value(QStringLiteral("version")).toString();
    emit info(document.toVariantMap());
}

void GpsManager::onUpdateLocationData(QJsonDocument& doc)
{
    const QJsonObject location = doc.object();
    mLocationData.ast = location.value(QStringLiteral("ast")).toString();
    mLocationData.rst = location.value(QStringLiteral("rst")).toString();
    mLocationData.rpo = location.value(QStringLiteral("rpo")).toString();
    emit statusChanged(mTelemetry);
}

QString GpsManager::serviceStatus() const
{
    return calculateServiceStatus(mTelemetry.service, mTelemetry.error.isEmpty() && mTelemetry.fix > 0);
}

QString GpsManager::calculateServiceStatus(bool service, bool active) const
{
    return peers::serviceStatusRating(service, active);
}
