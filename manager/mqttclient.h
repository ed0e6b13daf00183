#pragma once

#include <QByteArray>
#include <QDebug>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "manager/mqttconnection.h"
#include "manager/mqttmessage.h"

namespace manager {

// The one broker connection that several components share. Settings may be given before
// the connection exists; connect() then keeps it up for good: a watchdog closes an attempt
// that does not get through, and every loss is followed by a new attempt after the retry
// interval. Subscriptions are remembered and sent again on every connect; every message
// received goes out on `received` to every listener, which picks its own topics.
// Main thread only; holds no lock.
class MqttClient : public QObject
{
    Q_OBJECT
public:
    explicit MqttClient(QObject* parent = nullptr);
    ~MqttClient() override;

    // Stored only; handed to the library at the next connect(), reconnections included.
    void setHostname(QString host);
    void setPort(unsigned int port);
    void setUsername(QString user);
    void setPassword(QString password);
    // Empty: a zero-length id is sent and the broker assigns one.
    void setClientId(QString id);
    void setWillMessage(QByteArray message);
    void setWillTopic(QString topic);

    // Subscribes `topic` at once on the current connection and hands each of its messages,
    // queued, to `slot` of `receiver`. Not remembered: the caller subscribes again after
    // each `connected`.
    template <class Receiver, class Slot>
    void subscribe(const QString& topic, const Receiver* receiver, Slot slot, int qos)
    {
        static_assert(std::is_base_of<QObject, Receiver>::value, "the receiver must be a QObject");
        MqttSubscription* subscription = mClient ? mClient->subscribe(topic, quint8(qos)) : nullptr;
        if (!subscription) {
            qCritical().noquote().nospace() << "[MqttClient] ERROR: Could not subscribe to topic : " << topic;
            return;
        }
        qInfo().noquote().nospace() << "[MqttClient] Subscribed to topic : " << topic;
        QObject::connect(subscription, &MqttSubscription::messageReceived, receiver, slot,
                         Qt::QueuedConnection);
    }

    // a, one '/' unless a is empty or already ends in one, then b without one leading '/'.
    static QString combinePath(const QString& a, const QString& b);

signals:
    void connected();
    void disconnected();
    void received(const QByteArray& data, const QByteArray& from);
    void error(const QString& error);

public slots:
    void connect();
    void disconnect();
    // A filter already remembered is not subscribed again; a higher QoS replaces its own.
    void subscribe(const QByteArray& topic, quint8 qos = 0);
    bool publish(const QByteArray& data, const QByteArray& topic, quint8 qos = 0, bool retain = false);

private slots:
    void onConnected();
    void onDisconnected();
    void onStateChanged(manager::MqttConnection::ClientState state);
    void onTimeout();
    void onReconnect();
    void onReceived(const QByteArray& message, const QString& topic);
    void onError(manager::MqttConnection::ClientError e);

private:
    void initTimer();
    void initClient();
    void doSubscribe(const QString& filter, quint8 qos);

    std::unique_ptr<MqttConnection> mClient;
    std::unique_ptr<QTimer> mTimer;
    std::vector<std::pair<QString, int>> mSubscriptions;
    std::vector<MqttSubscription*> mActiveSubscriptions;
    QString mHostname = QStringLiteral("127.0.0.1");
    quint32 mPort = 1883;
    QString mUsername;
    QString mPassword;
    qint32 mRetryInterval = 3000;
    // No encryption setting: the connection is always plain TCP.
    bool mCleanSession = true;
    QString mClientId;
    quint8 mKeepAlive = 60;
    QByteArray mWillMessage;
    quint8 mWillQos = 2;
    bool mWillRetain = true;
    QString mWillTopic;
    quint64 mAttempt = 0;  // counts connect() calls, so a loss is handled for its own connection
};

}  // namespace manager
