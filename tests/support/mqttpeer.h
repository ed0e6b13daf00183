#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "manager/mqttclient.h"

namespace testsupport {

// An emulated service in a test: its own manager::MqttClient on the test broker that
// records every message it receives.
//
//   testsupport::MqttPeer reader(broker.port(), "rfid-emulator");
//   reader.subscribe("vaxo/rfid/request/#");
//   ASSERT_TRUE(reader.connectAndWait());          // connected, subscriptions in force
//   reader.publish("vaxo/rfid/card/found", R"({"uid":"04AB"})");
//   ASSERT_TRUE(reader.waitForMessage("vaxo/rfid/request/write/1"));
//   QByteArray body = reader.lastPayload("vaxo/rfid/request/write/1");
class MqttPeer : public QObject
{
    Q_OBJECT
public:
    struct Message {
        QByteArray topic;
        QByteArray payload;
    };

    explicit MqttPeer(quint16 port, const QString& clientId = {},
                      const QString& host = QStringLiteral("127.0.0.1"));

    // Connects and waits until connected and every subscription so far is in force.
    bool connectAndWait(int timeoutMs = 15000);
    // Remembered; in force once connectAndWait() or sync() returned true.
    void subscribe(const QByteArray& filter, quint8 qos = 0);
    // subscribe() and, when connected, sync().
    bool subscribeAndWait(const QByteArray& filter, quint8 qos = 0, int timeoutMs = 5000);
    bool publish(const QByteArray& topic, const QByteArray& payload, quint8 qos = 0, bool retain = false);
    // Round trip through the broker: everything this peer sent before is processed.
    bool sync(int timeoutMs = 5000);

    bool isConnected() const { return mConnected; }
    // Messages received so far (sync round trips left out), oldest first.
    QList<Message> messages() const { return mMessages; }
    QList<Message> messages(const QByteArray& topic) const;
    int count(const QByteArray& topic) const { return messages(topic).size(); }
    QByteArray lastPayload(const QByteArray& topic) const;
    // Waits until at least `n` messages arrived on `topic` (counting from the last clear()).
    bool waitForMessage(const QByteArray& topic, int n = 1, int timeoutMs = 5000);
    void clear() { mMessages.clear(); }
    // Milliseconds since the last message arrived (sync round trips left out), or since this
    // peer was made: how long what it listens to has been quiet.
    qint64 quietMs() const { return mLastMessage.elapsed(); }

    manager::MqttClient& client() { return mClient; }

private:
    manager::MqttClient mClient;
    QByteArray mSyncTopic;
    int mSyncSent = 0;
    int mSyncSeen = 0;
    bool mConnected = false;
    QList<Message> mMessages;
    QElapsedTimer mLastMessage;
};

// Topics that `filter` matches: each "+" level filled in, and a trailing "#" once with each
// of `tails`; a filter without wildcards is its own one topic.
QList<QByteArray> topicsMatching(const QString& filter, const QList<QByteArray>& tails);

// Runs the event loop until `settled` holds (the caller's quiet times and states) and still
// holds after a round trip through each connected peer of `watchers` that brought none of
// them a message: what a busy broker still held comes out ahead of the round trip. A
// watcher that is not connected hears nothing and counts as quiet. False at the deadline,
// or when a round trip fails.
bool waitSettled(const QList<MqttPeer*>& watchers, const std::function<bool()>& settled, int timeoutMs);

}  // namespace testsupport
