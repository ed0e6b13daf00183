#include "peers/peerclient.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

#include "manager/configuration.h"
#include "manager/mqttclient.h"

namespace peers {

bool readJsonPayload(const QByteArray& data, QJsonObject& out, EmptyPayload empty)
{
    if (data.isEmpty() && empty == EmptyPayload::AsEmptyObject) {
        out = QJsonObject();
        return true;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    out = doc.object();
    return true;
}

bool readPayload(const char* tag, const QByteArray& data, const QByteArray& topic, QJsonObject& out)
{
    if (readJsonPayload(data, out))
        return true;
    warnMalformedTopic(tag, topic);
    return false;
}

void warnMalformed(const char* tag, const QString& what)
{
    qWarning().noquote().nospace() << tag << "Received malformed data on " << what;
}

void warnMalformedTopic(const char* tag, const QByteArray& topic)
{
    warnMalformed(tag, QStringLiteral("topic: ") + QString::fromUtf8(topic));
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString serviceStatusRating(bool service, bool active)
{
    if (!service)
        return QStringLiteral("CRITICAL");
    return active ? QStringLiteral("GOOD") : QStringLiteral("WARNING");
}

QByteArray topicOf(const Configuration& config, const QString& key)
{
    return config.get(key).toString().toUtf8();
}

quint8 qosOf(const Configuration& config, const QString& key)
{
    return static_cast<quint8>(config.get(key).toUInt());
}

void subscribeAll(manager::MqttClient* client, const Configuration& config, const QString& qosKey,
                  std::initializer_list<const char*> topicKeys)
{
    const quint8 qos = qosOf(config, qosKey);
    for (const char* key : topicKeys)
        client->subscribe(topicOf(config, QLatin1String(key)), qos);
}

BoardInfo readBoardInfo(const QJsonObject& doc)
{
    const QJsonObject device = doc.value(QStringLiteral("device")).toObject();
    const QJsonObject service = doc.value(QStringLiteral("service")).toObject();
    BoardInfo info;
    info.firmwareVersion = device.value(QStringLiteral("firmwareVersion")).toString();
    info.hardwareId = device.value(QStringLiteral("hardwareId")).toString();
    info.hardwareVersion = device.value(QStringLiteral("hardwareVersion")).toString();
    info.serviceType = service.value(QStringLiteral("type")).toString();
    info.serviceVersion = service.value(QStringLiteral("version")).toString();
    return info;
}

QString topicFromBase(const Configuration& config, const QString& baseKey, const QString& suffix)
{
    return manager::MqttClient::combinePath(config.get(baseKey).toString(), suffix);
}

}  // namespace peers
