#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class Configuration;

// What every client of a unit service does the same way: topics from a base key, JSON
// payloads read with the malformed-payload warning, compact bodies out, and the
// GOOD/WARNING/CRITICAL rating of a service's status document.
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

// Logs the warning `tag` + "Received malformed data on " + `what`; `what` is either
// "topic: " + the topic, or the service and document named ("gps Data").
void warnMalformed(const char* tag, const QString& what);
// warnMalformed(tag, "topic: " + topic).
void warnMalformedTopic(const char* tag, const QByteArray& topic);

// The body of a request: the object as JSON without white space.
QByteArray compactJson(const QJsonObject& object);

// "CRITICAL" while the service is absent, "GOOD" when present and active, else "WARNING".
QString serviceStatusRating(bool service, bool active);

// The value of `baseKey` (read now) joined with `suffix` by manager::MqttClient::combinePath.
QString topicFromBase(const Configuration& config, const QString& baseKey, const QString& suffix);

}  // namespace peers
