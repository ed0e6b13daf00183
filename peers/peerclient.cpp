#include "peers/peerclient.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

#include "manager/configuration.h"
#include "manager/logger.h"
#include "manager/mqttclient.h"

namespace peers {

bool readJsonPayload(const QByteArray& data, QJsonObject& out, EmptyPayload empty)
{
    if (data.isEmpty() && empty == EmptyPayload::AsEmptyObject) {
        out = QJsonObject();
        return true;
    }
    // A broker connection hands each message to every client on it, one after the other on
    // one thread, and each reads the payload: the last one read is kept, so that it is parsed
    // once. Kept per thread, as the clients of a connection live on the thread it runs on.
    struct LastRead
    {
        QByteArray data;
        QJsonObject object;
        bool ok = false;
    };
    static thread_local LastRead last;
    if (!data.isEmpty() && (data.isSharedWith(last.data) || data == last.data)) {
        if (last.ok)
            out = last.object;
        return last.ok;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    last.data = data;
    last.ok = error.error == QJsonParseError::NoError;
    last.object = last.ok ? doc.object() : QJsonObject();
    if (!last.ok)
        return false;
    out = last.object;
    return true;
}

bool readPayload(const char* tag, const QByteArray& data, const QByteArray& topic, QJsonObject& out)
{
    if (readJsonPayload(data, out))
        return true;
    warnMalformedTopic(tag, topic);
    return false;
}

bool readDocument(const char* tag, const QString& what, const QByteArray& data, QJsonObject& out)
{
    if (readJsonPayload(data, out, EmptyPayload::Malformed))
        return true;
    warnMalformed(tag, what);
    return false;
}

void warnMalformed(const char* tag, const QString& what)
{
    // Every client of a shared connection reads every message: a peer that floods the broker
    // with garbage would otherwise fill the log many times over with the same line.
    manager::warnRepeatLimited(QString::fromUtf8(tag) + QStringLiteral("Received malformed data on ") + what);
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
    return config.qos(key);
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
    info.firmwareVersion = textOf(device, "firmwareVersion");
    info.hardwareId = textOf(device, "hardwareId");
    info.hardwareVersion = textOf(device, "hardwareVersion");
    info.serviceType = textOf(service, "type");
    info.serviceVersion = textOf(service, "version");
    return info;
}

QString topicFromBase(const Configuration& config, const QString& baseKey, const QString& suffix)
{
    return manager::MqttClient::combinePath(config.get(baseKey).toString(), suffix);
}

void subscribeFromBase(manager::MqttClient* client, const Configuration& config, const QString& baseKey,
                       std::initializer_list<const char*> suffixes)
{
    for (const char* suffix : suffixes)
        client->subscribe(topicFromBase(config, baseKey, QLatin1String(suffix)).toUtf8(), 0);
}

bool isTopicFromBase(const Configuration& config, const QByteArray& topic, const QString& baseKey,
                     const char* suffix)
{
    return topic == topicFromBase(config, baseKey, QLatin1String(suffix)).toUtf8();
}

QString textOf(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

}  // namespace peers
