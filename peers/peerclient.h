#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <initializer_list>

class Configuration;
namespace manager {
class MqttClient;
}

// What every client of a unit service does the same way: topics and QoS from its settings
// (or a base key joined with fixed suffixes), JSON payloads read with the malformed-payload
// warning, compact bodies out, and the GOOD/WARNING/CRITICAL rating of a service's status.
namespace peers {

// How a client takes a message without payload.
enum class EmptyPayload {
    AsEmptyObject,  // most clients: an empty payload is the document {}
    Malformed,      // the LPC board client: an empty payload is not JSON
};

// Reads a peer's payload into `out`. False when it is not JSON (the caller logs it with
// warnMalformed). A valid document that is not an object reads as {}.
bool readJsonPayload(const QByteArray& data, QJsonObject& out,
                     EmptyPayload empty = EmptyPayload::AsEmptyObject);

// readJsonPayload for a client that reads its whole connection: a payload that is not
// JSON is logged with warnMalformedTopic and false is returned.
bool readPayload(const char* tag, const QByteArray& data, const QByteArray& topic, QJsonObject& out);

// readJsonPayload for a client that names each document it reads (the GPS, network and
// update clients): an empty payload is not JSON either, and a payload that is not JSON is
// logged with warnMalformed(tag, what).
bool readDocument(const char* tag, const QString& what, const QByteArray& data, QJsonObject& out);

// Logs the warning `tag` + "Received malformed data on " + `what`; `what` is either
// "topic: " + the topic, or the service and document named ("gps Data"). The same warning
// is repeated at most once a second, with the count of those suppressed meanwhile.
void warnMalformed(const char* tag, const QString& what);
// warnMalformed(tag, "topic: " + topic).
void warnMalformedTopic(const char* tag, const QByteArray& topic);

// The body of a request: the object as JSON without white space.
QByteArray compactJson(const QJsonObject& object);

// "CRITICAL" while the service is absent, "GOOD" when present and active, else "WARNING".
QString serviceStatusRating(bool service, bool active);

// The topic in setting `key`, read now, as the bytes the broker client takes.
QByteArray topicOf(const Configuration& config, const QString& key);
// The QoS in setting `key`, read now; one outside 0 to 2 is the key's default.
quint8 qosOf(const Configuration& config, const QString& key);
// Subscribes the topics of `topicKeys`, in that order, all at the QoS in `qosKey`.
void subscribeAll(manager::MqttClient* client, const Configuration& config, const QString& qosKey,
                  std::initializer_list<const char*> topicKeys);

// The value of `baseKey` (read now) joined with `suffix` by manager::MqttClient::combinePath.
QString topicFromBase(const Configuration& config, const QString& baseKey, const QString& suffix);
// Subscribes the value of `baseKey` joined with each of `suffixes`, in that order, at QoS 0.
void subscribeFromBase(manager::MqttClient* client, const Configuration& config, const QString& baseKey,
                       std::initializer_list<const char*> suffixes);
// Whether `topic` is exactly the value of `baseKey`, read now, joined with `suffix`.
bool isTopicFromBase(const Configuration& config, const QByteArray& topic, const QString& baseKey,
                     const char* suffix);

// The text member `key` of `object`; empty when missing or not a string.
QString textOf(const QJsonObject& object, const char* key);

// The last info document of a board service (the LCD and LPC boards publish the same):
// firmware and hardware from "device", the service's own type and version from "service".
struct BoardInfo {
    QString firmwareVersion;
    QString hardwareId;
    QString hardwareVersion;
    QString serviceType;
    QString serviceVersion;
};

// A board's info document; a missing or mistyped member reads as empty.
BoardInfo readBoardInfo(const QJsonObject& doc);

}  // namespace peers

Q_DECLARE_METATYPE(peers::BoardInfo)
