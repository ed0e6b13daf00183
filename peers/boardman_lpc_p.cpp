/*
 * Does the work behind the LPC board client. It subscribes to everything under the board's
 * configured base topic, matches each incoming message against a fixed set of suffixes and parses
 * the payload as a JSON object. Status and info documents update the kept records and are
 * re-emitted whole as variant maps. Sensor samples and total acceleration go out as values, and
 * event documents become input, ignition and high-g signals. Power requests go the other way as a
 * one-member JSON object. The subscription is made once in the constructor, while routing rebuilds
 * each topic from the configuration at every message.
 */
#include "peers/boardman_lpc_p.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

const char* const kTag = "[boardman-lpc] ";
// Configuration key of the base topic; every topic this client hears or sends is this base joined
// with a suffix by topicOf.
const QString kBaseKey = QStringLiteral("boardman-lpc/base");

// Reads a payload of one of the board's documents; an empty payload is malformed here.
bool readDocument(const QByteArray& data, QJsonObject& doc, const char* what)
{
    // With Malformed, an empty payload fails like invalid JSON, so no handler ever runs on an
    // empty document.
    if (peers::readJsonPayload(data, doc, peers::EmptyPayload::Malformed))
        return true;
    // The warning names which document failed, so a log line tells status, info, sample and event
    // payloads apart.
    peers::warnMalformed(kTag, QString::fromLatin1(what));
    return false;
}

}  // namespace

BoardmanLpcPrivate::BoardmanLpcPrivate(manager::MqttClient* client)
    : mClient(client)
{
    // Every message the broker client receives arrives here, not only the board's; onReceived
    // filters by the full topic.
    connect(mClient, &manager::MqttClient::received, this, &BoardmanLpcPrivate::onReceived);
    // The multi-level wildcard takes every topic under the base at QoS 0, including ones no
    // handler routes.
    mClient->subscribe(topicOf(QStringLiteral("#")).toUtf8(), 0);
}

QString BoardmanLpcPrivate::topicOf(const QString& suffix) const
{
    // The shared helper builds the topic, so a suffix such as "imu/rawData" becomes that path
    // under the configured base.
    return peers::topicFromBase(mConfig, kBaseKey, suffix);
}

void BoardmanLpcPrivate::onReceived(const QByteArray& data, const QByteArray& topic)
{
    // Matching is by exact string, so a deeper path such as "status/extra" matches no branch and
    // is dropped.
    const QString name = QString::fromUtf8(topic);
    if (name == topicOf(QStringLiteral("status")))
        onStatus(data);
    else if (name == topicOf(QStringLiteral("info")))
        onInfo(data);
    else if (name == topicOf(QStringLiteral("imu/rawData")))
        onRawData(data);
    else if (name == topicOf(QStringLiteral("imu/totalAcceleration")))
        onTotalAcc(data);
    else if (name == topicOf(QStringLiteral("event")))
        onLpcEvent(data);
    // Everything else under the base, our own power requests included, is not ours.
}

void BoardmanLpcPrivate::onStatus(const QByteArray& statusStr)
{
    QJsonObject doc;
    // On a malformed payload the previous status is kept untouched and no status signal is sent.
    if (!readDocument(statusStr, doc, "boardman status"))
        return;
    // A missing or non-object device member gives an empty object, so each field below falls back
    // to false, empty text or 0.
    const QJsonObject device = doc.value(QStringLiteral("device")).toObject();
    mStatus.active = device.value(QStringLiteral("active")).toBool();
    mStatus.hardwareStatus = device.value(QStringLiteral("hardwareStatus")).toString();
    mStatus.heater = device.value(QStringLiteral("heater")).toString();
    mStatus.ignition = device.value(QStringLiteral("ignition")).toBool();
    mStatus.poleId = device.value(QStringLiteral("poleId")).toString();
    mStatus.temperature = device.value(QStringLiteral("temperature")).toDouble();
    mStatus.uptime = device.value(QStringLiteral("uptime")).toInt();
    mStatus.voltage = device.value(QStringLiteral("voltage")).toDouble();
    // Service is read from the document's top level, not from device, unlike every other field.
    mStatus.service = doc.value(QStringLiteral("service")).toBool();
    mStatus.lastBootReason = device.value(QStringLiteral("lastBootReason")).toString();
    // Runs after service and active are both stored, since the rating is derived from those two
    // fields.
    calculateServiceStatus(mStatus.service, mStatus.active);
    // The signal carries the whole parsed document, not the struct, so members the struct does not
    // keep still reach listeners.
    emit status(doc.toVariantMap());
}

void BoardmanLpcPrivate::onInfo(const QByteArray& infoStr)
{
    QJsonObject doc;
    if (!readDocument(infoStr, doc, "boardman info"))
        return;
    // The info record is replaced as a whole by the shared reader; only valid documents reach
    // here.
    mInfo = peers::readBoardInfo(doc);
    emit info(doc.toVariantMap());
}

void BoardmanLpcPrivate::onRawData(const QByteArray& data)
{
    QJsonObject doc;
    if (!readDocument(data, doc, "boardman Imu Raw Data"))
        return;
    // Axes missing from the document stay 0 in the emitted sample.
    BoardmanLpc::MuiRawData sample;
    sample.accx = doc.value(QStringLiteral("accx")).toInt();
    sample.accy = doc.value(QStringLiteral("accy")).toInt();
    sample.accz = doc.value(QStringLiteral("accz")).toInt();
    sample.gyrox = doc.value(QStringLiteral("gyrox")).toInt();
    sample.gyroy = doc.value(QStringLiteral("gyroy")).toInt();
    sample.gyroz = doc.value(QStringLiteral("gyroz")).toInt();
    emit rawData(sample);
}

void BoardmanLpcPrivate::onTotalAcc(const QByteArray& data)
{
    QJsonObject doc;
    if (!readDocument(data, doc, "boardman Total Acceleration"))
        return;
    // A missing or non-numeric totalAcc member is emitted as 0.0.
    emit totalAcc(doc.value(QStringLiteral("totalAcc")).toDouble());
}

void BoardmanLpcPrivate::onLpcEvent(const QByteArray& data)
{
    // Logged before parsing, so malformed events are counted in the log too.
    qDebug().noquote().nospace() << kTag << "Received LPC event";
    QJsonObject doc;
    if (!readDocument(data, doc, "boardman Lpc Event"))
        return;

    // "data" is always text, whatever the event; its form depends on the name.
    const QString name = doc.value(QStringLiteral("name")).toString();
    // Presence is checked apart from the text: a data member that is not a string passes this
    // check but reads as empty, so ignition reads as off and the alarm as 0.
    const bool hasData = doc.contains(QStringLiteral("data"));
    const QString eventData = doc.value(QStringLiteral("data")).toString();

    if (name == QLatin1String("InputChanged")) {
        // For example "3,1" gives pin 3 at level 1; "3" or "3,1,0" is rejected, and a part that is
        // not an integer reads as 0.
        const QStringList parts = eventData.split(QLatin1Char(','));
        if (parts.size() != 2) {
            qCritical().noquote().nospace() << kTag << "InputChanged event data does not contain 2 parameters";
            return;
        }
        // Pin and level travel as bytes: only the low 8 bits count.
        emit gpioInputChanged(static_cast<uint8_t>(parts.at(0).toInt()), static_cast<uint8_t>(parts.at(1).toInt()));
    } else if (name == QLatin1String("IgnitionChanged")) {
        // InputChanged needs no such check, as missing data splits into one empty part and fails
        // the count above.
        if (!hasData) {
            qCritical().noquote().nospace() << kTag << "IgnitionChanged event received with invalid payload";
            return;
        }
        // Any nonzero integer means on; text that is not an integer, such as "on", reads 0 and so
        // means off.
        emit ignitionChanged(eventData.toInt() != 0);
    } else if (name == QLatin1String("HighGAlarm")) {
        if (!hasData) {
            qCritical().noquote().nospace() << kTag << "HighGAlarm event received with invalid payload";
            return;
        }
        // "nan" and "inf" are no readings of the sensor.
        const double totalAcc = eventData.toDouble();
        // Text that is not a number also reads as 0.0, the same as a non-finite reading.
        emit highGAlarm(std::isfinite(totalAcc) ? totalAcc : 0.0);
    } else {
        // Unknown event names are only logged; no signal is sent.
        qWarning().noquote().nospace() << kTag << QStringLiteral("LPC Event not supported : %1. Ignoring...").arg(name);
    }
}

void BoardmanLpcPrivate::setPower(const QString& component, bool value)
{
    // The component name is the only key, so each call switches one component.
    const QJsonObject body{{component, value}};
    mClient->publish(peers::compactJson(body), topicOf(QStringLiteral("power/set")).toUtf8(), 0, false);
}

void BoardmanLpcPrivate::calculateServiceStatus(bool service, bool active)
{
    // The rating comes from the shared helper used by the other peer clients.
    mStatus.serviceStatus = peers::serviceStatusRating(service, active);
}
