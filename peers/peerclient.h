#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

// What every peer-service client does with a message off its shared broker
// connection, written once.
namespace peers {

// Reads a peer's payload into `doc`. An empty payload (a deleted retained document,
// a bare request) reads as the empty object. A payload that is not JSON is logged as
// a warning, `tag` followed by "Received malformed data on topic: " and the topic,
// and gives false; `doc` is then left alone.
bool readPayload(const QByteArray& data, const QByteArray& topic, const QString& tag, QJsonDocument& doc);

// Whether `topic` matches a subscription `filter` in which every "+" stands for one
// topic level of one or more characters. Every other character of the filter, "#"
// included, is taken literally, so a configured topic can never make a bad pattern.
bool topicMatches(const QString& filter, const QByteArray& topic);

}  // namespace peers
