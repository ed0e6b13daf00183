/*
 * Wraps one MqttConnection that is created on the first connect() and kept for the client's life.
 * Setters only store values; each connect() bumps the attempt counter, creates the watchdog timer
 * and connection if needed, copies every stored setting into the connection and starts connecting.
 * State changes drive the rest: Connecting starts the watchdog, Connected stops it, and
 * Disconnected schedules onReconnect after the retry interval. onConnected resends the remembered
 * filters, while onDisconnected relays the loss and drops the per-connection subscription objects.
 */
#include "manager/mqttclient.h"

#include <QMetaType>
#include <QPointer>

namespace manager {

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The topic bytes as text, up to the first NUL byte.
QString topicText(const QByteArray& topic)
{
    // qstrnlen is bounded by the array size, so a topic without a NUL keeps its full length, while
    // "a/b\0x" becomes "a/b".
    return QString::fromUtf8(topic.constData(), int(qstrnlen(topic.constData(), uint(topic.size()))));
}

}  // namespace

// Each macro starts a stream with the class tag; noquote and nospace make strings and numbers
// appear exactly as streamed after it.
#define MQTT_DEBUG qDebug().noquote().nospace() << "[MqttClient] "
#define MQTT_INFO qInfo().noquote().nospace() << "[MqttClient] "
#define MQTT_WARNING qWarning().noquote().nospace() << "[MqttClient] "

MqttClient::MqttClient(QObject* parent) : QObject(parent)
{
    // Also registered under the short names, so queued connections whose signatures spell the
    // types that way can copy the arguments.
    qRegisterMetaType<MqttConnection::ClientState>("ClientState");
    qRegisterMetaType<MqttConnection::ClientError>("ClientError");
    qRegisterMetaType<MqttMessage>();
    qRegisterMetaType<MqttMessage>("MqttMessage");
}

MqttClient::~MqttClient() = default;

void MqttClient::setHostname(QString host)
{
    mHostname = std::move(host);
}

void MqttClient::setPort(unsigned int port)
{
    mPort = port;
}

void MqttClient::setUsername(QString user)
{
    mUsername = std::move(user);
}

void MqttClient::setPassword(QString password)
{
    mPassword = std::move(password);
}

void MqttClient::setClientId(QString id)
{
    mClientId = std::move(id);
}

void MqttClient::setWillMessage(QByteArray message)
{
    mWillMessage = std::move(message);
}

void MqttClient::setWillTopic(QString topic)
{
    mWillTopic = std::move(topic);
}

void MqttClient::connect()
{
    // Bumped before anything else, so that onDisconnected can tell whether a newer attempt started
    // while its listeners ran.
    ++mAttempt;
    MQTT_INFO << "Connecting...";
    // The timer and connection are created on the first call only; later calls just reapply the
    // interval and the settings, so setters called between connects take effect.
    initTimer();
    initClient();
    mClient->connectToHost();
}

void MqttClient::disconnect()
{
    // Nothing to end before the first connect().
    if (mClient)
        mClient->disconnectFromHost();
}

void MqttClient::initTimer()
{
    if (!mTimer) {
        mTimer = std::make_unique<QTimer>();
        // Repeating, so while an attempt stays in Connecting the transport is closed again every
        // interval until Connected stops the timer.
        mTimer->setSingleShot(false);
        QObject::connect(mTimer.get(), &QTimer::timeout, this, &MqttClient::onTimeout);
    }
    MQTT_DEBUG << "Applying client configuration:";
    MQTT_DEBUG << "Retry interval millis: " << mRetryInterval;
    mTimer->setInterval(mRetryInterval);
}

void MqttClient::initClient()
{
    if (!mClient) {
        // Owned here and destroyed with the client, which disconnects the signals below as well.
        mClient = std::make_unique<MqttConnection>();
        MqttConnection* c = mClient.get();
        // Connected before onConnected, so listeners of `connected` run before the remembered
        // filters are resent.
        QObject::connect(c, &MqttConnection::connected, this, &MqttClient::connected);
        QObject::connect(c, &MqttConnection::connected, this, &MqttClient::onConnected);
        // onDisconnected relays the signal itself, then handles the loss.
        QObject::connect(c, &MqttConnection::disconnected, this, &MqttClient::onDisconnected);
        QObject::connect(c, &MqttConnection::errorChanged, this, &MqttClient::onError);
        QObject::connect(c, &MqttConnection::stateChanged, this, &MqttClient::onStateChanged);
        QObject::connect(c, &MqttConnection::messageReceived, this, &MqttClient::onReceived);
    }
    MQTT_DEBUG << "Applying client configuration:";
    MQTT_DEBUG << "Hostname: " << mHostname;
    MQTT_DEBUG << "Port    : " << mPort;
    MQTT_DEBUG << "Username: " << mUsername;
    MQTT_DEBUG << "CleanSession: " << boolText(mCleanSession);
    MQTT_DEBUG << "Client Id   : " << mClientId;
    MQTT_DEBUG << "Keepalive   : " << mKeepAlive;
    MQTT_DEBUG << "Will Message: " << mWillMessage;
    MQTT_DEBUG << "Will QoS    : " << mWillQos;
    MQTT_DEBUG << "Will Retain : " << boolText(mWillRetain);
    MQTT_DEBUG << "Will Topic  : " << mWillTopic;
    mClient->setHostname(mHostname);
    mClient->setPort(quint16(mPort));
    mClient->setUsername(mUsername);
    mClient->setPassword(mPassword);
    mClient->setCleanSession(mCleanSession);
    mClient->setClientId(mClientId);
    mClient->setKeepAlive(mKeepAlive);
    mClient->setWillMessage(mWillMessage);
    mClient->setWillQoS(mWillQos);
    mClient->setWillRetain(mWillRetain);
    mClient->setWillTopic(mWillTopic);
}

void MqttClient::onStateChanged(MqttConnection::ClientState state)
{
    switch (state) {
    case MqttConnection::Connecting:
        MQTT_DEBUG << "State is Connecting.";
        // If Connected is not reached within mRetryInterval, onTimeout force-closes this attempt.
        mTimer->start();
        break;
    case MqttConnection::Connected:
        MQTT_DEBUG << "State is Connected.";
        mTimer->stop();
        break;
    case MqttConnection::Disconnected:
        MQTT_DEBUG << "State is Disconnected.";
        // The watchdog keeps running until the next Connected.
        QTimer::singleShot(mRetryInterval, this, &MqttClient::onReconnect);
        break;
    }
}

void MqttClient::onTimeout()
{
    MQTT_WARNING << "Force closing timed-out connection";
    mClient->closeTransport();
}

void MqttClient::onReconnect()
{
    // A connect() made since the loss moves the state away from Disconnected, which turns this
    // pending retry into a no-op, so only one of several scheduled retries goes ahead.
    if (mClient && mClient->state() == MqttConnection::Disconnected)
        connect();
}

void MqttClient::onConnected()
{
    MQTT_INFO << "Connected to broker " << mHostname;
    // By index: a slot may subscribe while we go through the list.
    for (size_t i = 0; i < mSubscriptions.size(); ++i) {
        // A copy, not a reference: doSubscribe can reach a slot that subscribes and appends to the
        // vector, which may reallocate it.
        const auto entry = mSubscriptions[i];
        // Rechecked on every entry, because a listener of an error emitted by doSubscribe may end
        // the connection mid-loop.
        if (!mClient || mClient->state() != MqttConnection::Connected)
            break;
        doSubscribe(entry.first, quint8(entry.second));
    }
}

void MqttClient::onDisconnected()
{
    // Taken before emitting, since a listener may call connect() from a nested loop.
    const quint64 attempt = mAttempt;
    // Becomes null if a listener deletes this client during the emit, so no member is touched
    // afterwards.
    QPointer<MqttClient> self(this);
    emit disconnected();
    if (!self)
        return;  // a listener ended the client
    MQTT_INFO << "Disconnected from broker " << mHostname;
    // A listener that waited in a nested loop may have seen the link come back meanwhile:
    // the subscriptions listed now are the new connection's, not this loss's.
    if (attempt != mAttempt)
        return;
    // Only the per-connection objects go; the filters in mSubscriptions stay, and onConnected
    // creates new objects for them.
    while (!mActiveSubscriptions.empty()) {
        MqttSubscription* subscription = mActiveSubscriptions.front();
        mActiveSubscriptions.erase(mActiveSubscriptions.begin());
        subscription->deleteLater();
    }
}

void MqttClient::subscribe(const QByteArray& topic, quint8 qos)
{
    // The filter ends at the first NUL byte, and that shortened text is what gets checked,
    // remembered and sent.
    const QString filter = topicText(topic);
    // One the broker would drop the whole shared link for is turned down before anything
    // goes out, and not kept to be sent again at every connect.
    if (qos > 2 || !MqttConnection::isValidFilter(filter)) {
        MQTT_INFO << "Subscribing to '" << filter << "' with QoS = " << qos;
        emit error("Subscription to " + filter + " failed.");
        return;
    }
    // Components that share the client may ask for the same filter: the broker would
    // then hand each retained message over once per request on every connect.
    for (auto& entry : mSubscriptions) {
        if (entry.first != filter)
            continue;
        // A remembered "a/#" at QoS 1 ignores requests at 0 or 1; a request at 2 raises it to 2
        // and resubscribes at once when connected.
        if (entry.second >= qos)
            return;
        entry.second = qos;
        if (mClient && mClient->state() == MqttConnection::Connected)
            doSubscribe(filter, qos);
        return;
    }
    // Remembered even while not connected; the next onConnected sends it.
    mSubscriptions.emplace_back(filter, qos);
    if (mClient && mClient->state() == MqttConnection::Connected)
        doSubscribe(filter, qos);
}

void MqttClient::doSubscribe(const QString& filter, quint8 qos)
{
    MQTT_INFO << "Subscribing to '" << filter << "' with QoS = " << qos;
    // On a null result the filter still stays in mSubscriptions, so it is tried again on the next
    // connect.
    MqttSubscription* subscription = mClient->subscribe(filter, qos);
    if (!subscription) {
        emit error("Subscription to " + filter + " failed.");
        return;
    }
    mActiveSubscriptions.push_back(subscription);
    // A broker that turns the filter down answers in SUBACK, after we got the object.
    QObject::connect(subscription, &MqttSubscription::stateChanged, this,
                     [this, filter](MqttSubscription::State state) {
                         if (state == MqttSubscription::Error)
                             emit error("Subscription to " + filter + " failed.");
                     });
}

bool MqttClient::publish(const QByteArray& data, const QByteArray& topic, quint8 qos, bool retain)
{
    MQTT_DEBUG << "Publishing to topic '" << topic << "'";
    // Before the first connect() there is nowhere to send to: nothing goes out.
    if (!mClient)
        return false;
    // A return value of -1 is treated as failure; any other value counts as sent.
    if (mClient->publish(topicText(topic), data, qos, retain) == -1) {
        // The message names the full topic bytes, not the text cut at a NUL.
        emit error("Publish to " + QString::fromUtf8(topic) + " failed.");
        return false;
    }
    return true;
}

void MqttClient::onReceived(const QByteArray& message, const QString& topic)
{
    MQTT_DEBUG << "Received on topic: " << topic;
    // The topic is turned back into UTF-8 bytes for the `from` argument of `received`.
    emit received(message, topic.toUtf8());
}

void MqttClient::onError(MqttConnection::ClientError e)
{
    // NoError is reported when an error clears and is not treated as a failure.
    if (e == MqttConnection::NoError)
        return;
    switch (e) {
    case MqttConnection::InvalidProtocolVersion:
        MQTT_WARNING << "Invalid protocol version: " << mClient->protocolVersion() << ". "
                     << "Broker does not accept a connection using the "
                     << "specified protocol version.";
        break;
    case MqttConnection::IdRejected:
        MQTT_WARNING << "Id rejected: " << mClient->clientId() << ". "
                     << "The client ID is malformed. This might be related to "
                     << "its length.";
        break;
    case MqttConnection::ServerUnavailable:
        MQTT_WARNING << "Server unavailable: " << mClient->hostname() << ":" << mClient->port() << ". "
                     << "The network connection has been established, but the "
                     << "service is unavailable on the broker side.";
        break;
    case MqttConnection::BadUsernameOrPassword:
        MQTT_WARNING << "Bad username or password. The data in the username or "
                     << "password is malformed.";
        break;
    case MqttConnection::NotAuthorized:
        MQTT_WARNING << "Not authorized: " << mClient->clientId() << ". "
                     << "The client is not authorized to connect.";
        break;
    case MqttConnection::TransportInvalid:
        MQTT_WARNING << "Transport invalid: "
                     << "The underlying transport caused an error. For "
                     << "example, the connection might have been interrupted "
                     << "unexpectedly.";
        break;
    case MqttConnection::ProtocolViolation:
        MQTT_WARNING << "Protocol violation:"
                     << "The client encountered a protocol violation, and "
                     << "therefore closed the connection.";
        break;
    default:
        MQTT_WARNING << "Unknown error.";
        break;
    }
    // After the specific warning, listeners get one generic message. The disconnect that follows
    // ends in Disconnected, where onStateChanged schedules a new attempt as for any loss.
    emit error("Mqtt client error.");
    disconnect();
}

QString MqttClient::combinePath(const QString& a, const QString& b)
{
    // ("a","b") and ("a/","/b") both give "a/b", and ("","/b") gives "b". Only one slash is
    // stripped from b, so ("a","//b") gives "a//b".
    QString path = a;
    if (!path.isEmpty() && !path.endsWith('/'))
        path += '/';
    if (b.startsWith('/'))
        path += b.mid(1);
    else
        path += b;
    return path;
}

}  // namespace manager
