/*
 * Holds the topic, payload, QoS and retain flag of one received message as a plain value, built by
 * the connection when it dispatches an incoming message; the metatype declaration lets it be
 * stored in a QVariant.
 */
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace manager {

// One message as a subscription delivers it to its receiver's slot.
class MqttMessage
{
public:
    MqttMessage() = default;
    MqttMessage(const QString& topic, const QByteArray& payload, quint8 qos = 0, bool retain = false)
        : mTopic(topic), mPayload(payload), mQos(qos), mRetain(retain)
    {
    }

    QString topic() const { return mTopic; }
    QByteArray payload() const { return mPayload; }
    quint8 qos() const { return mQos; }
    bool retain() const { return mRetain; }

private:
    QString mTopic;
    QByteArray mPayload;
    quint8 mQos = 0;
    bool mRetain = false;
};

}  // namespace manager

Q_DECLARE_METATYPE(manager::MqttMessage)
