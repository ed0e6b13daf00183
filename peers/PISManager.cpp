/*
 * Implements the display client's JSON conversions and the handlers that keep its online state,
 * identity and media configuration up to date. Each connect subscribes the info, status and config
 * topics under the root given at construction. A status whose service flag turns true publishes a
 * request on config/get, and a config message is announced only when it differs from the last one
 * kept. setConfig publishes on config/set without touching mConfig; only a later config message
 * changes it.
 */
#include "peers/PISManager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

const char* const kTag = "[PISManager] ";

// The display's documents are read leniently: anything that is no JSON object is {}.
QJsonObject objectOf(const manager::MqttMessage& message)
{
    // The reset makes a failed read yield {} whatever readJsonPayload left in object, so a handler
    // never sees part of a broken document.
    QJsonObject object;
    if (!peers::readJsonPayload(message.payload(), object))
        object = QJsonObject();
    return object;
}

}  // namespace

PISManager::Info PISManager::Info::fromJson(const QJsonObject& object)
{
    Info info;
    // An absent "service" or "version" gives an empty string: toObject() of a missing value is {}
    // and toString() of a missing value is "".
    info.version = object.value(QStringLiteral("service")).toObject().value(QStringLiteral("version")).toString();
    info.model = object.value(QStringLiteral("device")).toObject().value(QStringLiteral("model")).toString();
    return info;
}

PISManager::Config PISManager::Config::fromJson(const QJsonObject& object)
{
    Config config;
    config.ftpServer = object.value(QStringLiteral("ftpServer")).toString();
    // Because missing members read as 0, a document without them still differs from the default
    // Config (-1, -1), and onConfigReceived emits for it.
    config.pollIntervalMin = object.value(QStringLiteral("pollIntervalMin")).toInt();
    config.timeoutMsec = object.value(QStringLiteral("timeoutMsec")).toInt();
    return config;
}

QJsonObject PISManager::Config::toJson() const
{
    return QJsonObject{
        {QStringLiteral("ftpServer"), ftpServer},
        {QStringLiteral("pollIntervalMin"), pollIntervalMin},
        {QStringLiteral("timeoutMsec"), timeoutMsec},
    };
}

bool PISManager::Config::operator==(const Config& other) const
{
    return ftpServer == other.ftpServer && pollIntervalMin == other.pollIntervalMin
           && timeoutMsec == other.timeoutMsec;
}

QString PISManager::Config::toString() const
{
    return QStringList{
        QStringLiteral("--- PIS MEDIA CONFIG -------------"),
        QStringLiteral("FTP Server    : %1").arg(ftpServer),
        QStringLiteral("Poll interval : %1 min(s)").arg(pollIntervalMin),
        QStringLiteral("Timeout       : %1 msec(s)").arg(timeoutMsec),
        QStringLiteral("----------------------------------"),
    }
        .join(QLatin1Char('\n'));
}

PISManager::PISManager(manager::MqttClient* client, const QString& base, QObject* parent)
    : QObject(parent)
    , mClient(client)
    , mBase(base)
{
    // Registration lets Config travel through queued connections of configChanged and setConfig.
    qRegisterMetaType<PISManager::Config>();
    // Nothing is subscribed until the first connected signal.
    connect(mClient, &manager::MqttClient::connected, this, &PISManager::onConnected);
}

QString PISManager::fullTopic(const QString& name) const
{
    return manager::MqttClient::combinePath(mBase, name);
}

void PISManager::onConnected()
{
    // The subscriptions of a connection end with it, so each connect makes exactly one
    // per topic and no handler ever runs twice for one message. Each message reaches its
    // handler queued, main thread to main thread, after the connection's own dispatch.
    mClient->subscribe(fullTopic(QStringLiteral("info")), this, &PISManager::onInfoReceived, 0);
    mClient->subscribe(fullTopic(QStringLiteral("status")), this, &PISManager::onStatusReceived, 0);
    mClient->subscribe(fullTopic(QStringLiteral("config")), this, &PISManager::onConfigReceived, 0);
}

void PISManager::onStatusReceived(manager::MqttMessage message)
{
    const QJsonObject status = objectOf(message);
    // mActive is refreshed on every status, even when service has not changed. Example: service
    // true while mOnline is false emits onlineChanged(true) and asks for the configuration; a
    // repeat with service true only updates mActive and returns.
    const bool service = status.value(QStringLiteral("service")).toBool();
    mActive = status.value(QStringLiteral("device")).toObject().value(QStringLiteral("active")).toBool();
    if (service == mOnline)
        return;
    mOnline = service;
    emit onlineChanged(service);
    if (service) {
        qWarning().noquote().nospace() << kTag << "Requesting PIS configuration";
        // The request carries an empty body, QoS 0, not retained.
        mClient->publish(QByteArray(), fullTopic(QStringLiteral("config/get")).toUtf8(), 0, false);
    }
}

void PISManager::onInfoReceived(manager::MqttMessage message)
{
    mInfo = Info::fromJson(objectOf(message));
}

void PISManager::onConfigReceived(manager::MqttMessage message)
{
    // Only the "update-media" member is read; a document without it gives an empty server and 0
    // for both numbers.
    const Config config = Config::fromJson(objectOf(message).value(QStringLiteral("update-media")).toObject());
    // Repeated documents emit nothing; the first one emits unless it carries exactly the default
    // values.
    if (config == mConfig)
        return;
    mConfig = config;
    emit configChanged(mConfig);
}

void PISManager::setConfig(const PISManager::Config& config)
{
    // The same nesting under "update-media" that onConfigReceived reads.
    const QJsonObject document{{QStringLiteral("update-media"), config.toJson()}};
    mClient->publish(peers::compactJson(document), fullTopic(QStringLiteral("config/set")).toUtf8(), 0, false);
}

QString PISManager::serviceStatus() const
{
    return calculateServiceStatus(mOnline, mActive);
}

QString PISManager::calculateServiceStatus(bool online, bool active) const
{
    return peers::serviceStatusRating(online, active);
}
