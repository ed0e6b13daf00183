#include "manager/mqttconnection.h"

#include <QSocketNotifier>

#include <mosquitto.h>

#include <mutex>

namespace manager {

namespace {

constexpr int HousekeepingMs = 1000;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

MqttSubscription::MqttSubscription(const QString& filter, quint8 qos, QObject* parent)
    : QObject(parent), mFilter(filter), mQos(qos)
{
}

void MqttSubscription::setState(State state)
{
    if (state == mState)
        return;
    mState = state;
    emit stateChanged(state);
}

MqttConnection::MqttConnection(QObject* parent) : QObject(parent)
{
    initLibrary();
    mHousekeeping.setInterval(HousekeepingMs);
    QObject::connect(&mHousekeeping, &QTimer::timeout, this, &MqttConnection::onHousekeeping);
}

MqttConnection::~MqttConnection()
{
    dropHandle();
}

void MqttConnection::connectToHost()
{
    if (mState != Disconnected)
        return;
    dropHandle();
    mRefusal = 0;

    const QByteArray id = mClientId.toUtf8();
    mMosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), mCleanSession, this);
    int rc = MOSQ_ERR_NOMEM;
    if (mMosq) {
        mosquitto_int_option(mMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // Small messages go out at once: with Nagle's algorithm a request written while an
        // earlier one is still unacknowledged waits for the peer's delayed ACK (some 40 ms),
        // as a card's write request, its reply and every QoS 2 handshake did.
        mosquitto_int_option(mMosq, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_connect_callback_set(mMosq, &MqttConnection::onLibConnect);
        mosquitto_disconnect_callback_set(mMosq, &MqttConnection::onLibDisconnect);
        mosquitto_message_callback_set(mMosq, &MqttConnection::onLibMessage);
        mosquitto_subscribe_callback_set(mMosq, &MqttConnection::onLibSubscribe);
        mosquitto_publish_callback_set(mMosq, &MqttConnection::onLibPublish);
        // MQTT 3.1.1 carries a password only together with a user name.
        if (!mUsername.isEmpty()) {
            const QByteArray user = mUsername.toUtf8();
            const QByteArray password = mPassword.toUtf8();
            mosquitto_username_pw_set(mMosq, user.constData(),
                                      mPassword.isEmpty() ? nullptr : password.constData());
        }
        if (!mWillTopic.isEmpty()) {
            mosquitto_will_set(mMosq, mWillTopic.toUtf8().constData(), mWillMessage.size(),
                               mWillMessage.constData(), mWillQos, mWillRetain);
        }
        // Non-blocking: the TCP handshake and CONNECT finish on the socket notifiers.
        rc = mosquitto_connect_async(mMosq, mHost.toUtf8().constData(), mPort, mKeepAlive);
    }

    const quint64 generation = mGeneration;
    if (rc == MOSQ_ERR_SUCCESS) {
        watchSocket();
        mHousekeeping.start();
    }
    setStateAndError(Connecting, NoError);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Reported from the event loop, as a failure found on the socket would be.
        const ClientError error = mMosq ? errorFromLibrary(rc) : UnknownError;
        QTimer::singleShot(0, this, [this, generation, error] {
            if (generation == mGeneration && mState == Connecting)
                finishDisconnected(error);
        });
    }
}

void MqttConnection::disconnectFromHost()
{
    if (mState == Disconnected)
        return;
    if (mState == Connected && mMosq) {
        const int rc = mosquitto_disconnect(mMosq);
        afterLibraryCall(rc);
        if (rc == MOSQ_ERR_SUCCESS)
            return;  // the library reports the end once DISCONNECT is written
    }
    if (mState != Disconnected)
        finishDisconnected(NoError);
}

void MqttConnection::closeTransport()
{
    if (mState == Disconnected)
        return;
    finishDisconnected(TransportInvalid);
}

MqttSubscription* MqttConnection::subscribe(const QString& filter, quint8 qos)
{
    if (mState != Connected || !mMosq || qos > 2 || !isValidFilter(filter))
        return nullptr;
    int mid = 0;
    const int rc = mosquitto_subscribe(mMosq, &mid, filter.toUtf8().constData(), qos);
    watchSocket();
    if (rc != MOSQ_ERR_SUCCESS)
        return nullptr;
    auto* subscription = new MqttSubscription(filter, qos, this);
    mSubscriptions.append(subscription);
    mPendingAcks.append({mid, subscription});
    return subscription;
}

bool MqttConnection::isValidFilter(const QString& filter)
{
    if (filter.isEmpty() || filter.contains(QChar(0)))
        return false;
    const QByteArray bytes = filter.toUtf8();
    return bytes.size() <= 65535
           && mosquitto_validate_utf8(bytes.constData(), bytes.size()) == MOSQ_ERR_SUCCESS
           && mosquitto_sub_topic_check2(bytes.constData(), size_t(bytes.size())) == MOSQ_ERR_SUCCESS;
}

qint32 MqttConnection::publish(const QString& topic, const QByteArray& message, quint8 qos, bool retain)
{
    if (mState != Connected || !mMosq || qos > 2)
        return -1;
    if (qos == 0 || (mHeldBack.empty() && mUnacknowledged.size() < MaxUnacknowledged))
        return handOn(topic, message, qos, retain);
    if (retain) {
        for (auto it = mHeldBack.begin(); it != mHeldBack.end(); ++it) {
            if (it->retain && it->topic == topic) {
                mHeldBack.erase(it);
                break;
            }
        }
    }
    if (int(mHeldBack.size()) >= MaxHeldBack)
        return -1;
    mHeldBack.push_back(HeldMessage{topic, message, qos, retain});
    return 0;
}

qint32 MqttConnection::handOn(const QString& topic, const QByteArray& message, quint8 qos, bool retain)
{
    int mid = 0;
    const int rc = mosquitto_publish(mMosq, &mid, topic.toUtf8().constData(), message.size(),
                                     message.constData(), qos, retain);
    watchSocket();
    if (rc != MOSQ_ERR_SUCCESS)
        return -1;
    if (qos == 0)
        return 0;
    mUnacknowledged.insert(mid);
    return mid;
}

void MqttConnection::releaseHeldBack()
{
    while (!mHeldBack.empty() && mUnacknowledged.size() < MaxUnacknowledged && mState == Connected && mMosq) {
        const HeldMessage next = std::move(mHeldBack.front());
        mHeldBack.pop_front();
        // One the library turns down now is lost, as it would have been had it gone at once.
        handOn(next.topic, next.payload, next.qos, next.retain);
    }
}

// The library calls these from inside mosquitto_loop_*; they only record what happened.

void MqttConnection::onLibConnect(mosquitto*, void* obj, int rc)
{
    auto* self = static_cast<MqttConnection*>(obj);
    Event event(Event::ConnAck);
    event.code = rc;
    self->mEvents.push_back(std::move(event));
}

void MqttConnection::onLibDisconnect(mosquitto*, void* obj, int rc)
{
    auto* self = static_cast<MqttConnection*>(obj);
    Event event(Event::Disconnect);
    event.code = rc;
    self->mEvents.push_back(std::move(event));
}

void MqttConnection::onLibMessage(mosquitto*, void* obj, const mosquitto_message* msg)
{
    auto* self = static_cast<MqttConnection*>(obj);
    Event event(Event::Message);
    event.topic = QString::fromUtf8(msg->topic);
    if (msg->payloadlen > 0)
        event.payload = QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen);
    event.qos = quint8(msg->qos);
    event.retain = msg->retain;
    self->mEvents.push_back(std::move(event));
}

void MqttConnection::onLibSubscribe(mosquitto*, void* obj, int mid, int count, const int* granted)
{
    auto* self = static_cast<MqttConnection*>(obj);
    Event event(Event::SubAck);
    event.mid = mid;
    event.code = count > 0 ? granted[0] : 0x80;
    self->mEvents.push_back(std::move(event));
}

void MqttConnection::onLibPublish(mosquitto*, void* obj, int mid)
{
    auto* self = static_cast<MqttConnection*>(obj);
    // Also called for every message at QoS 0 once written, from inside mosquitto_publish: only
    // the end of a handshake counted here is of interest.
    if (!self->mUnacknowledged.contains(mid))
        return;
    Event event(Event::Published);
    event.mid = mid;
    self->mEvents.push_back(std::move(event));
}

void MqttConnection::onReadable()
{
    if (mMosq)
        afterLibraryCall(mosquitto_loop_read(mMosq, 1));
}

void MqttConnection::onWritable()
{
    if (mMosq)
        afterLibraryCall(mosquitto_loop_write(mMosq, 1));
}

void MqttConnection::onHousekeeping()
{
    if (mMosq)
        afterLibraryCall(mosquitto_loop_misc(mMosq));
}

void MqttConnection::afterLibraryCall(int rc)
{
    watchSocket();
    const quint64 generation = mGeneration;
    QPointer<MqttConnection> self(this);
    dispatchEvents();
    if (!self || generation != mGeneration)
        return;
    // A socket the library gave up on without telling: end the connection here.
    if (mState != Disconnected && mSocket < 0)
        finishDisconnected(rc == MOSQ_ERR_SUCCESS ? TransportInvalid : errorFromLibrary(rc));
}

void MqttConnection::dispatchEvents()
{
    // One event at a time from the front: a slot may run a nested event loop that
    // dispatches the events behind it, and the order must hold across that.
    QPointer<MqttConnection> self(this);
    while (self && !mEvents.empty()) {
        Event event = std::move(mEvents.front());
        mEvents.erase(mEvents.begin());
        if (!mEvents.empty() && !mDispatchPosted) {
            // Should this event's slot wait in a nested loop, the ones behind it go out there.
            mDispatchPosted = true;
            QMetaObject::invokeMethod(this, [this] {
                mDispatchPosted = false;
                dispatchEvents();
            }, Qt::QueuedConnection);
        }
        switch (event.kind) {
        case Event::ConnAck:
            if (event.code == 0)
                setStateAndError(Connected, NoError);
            else
                mRefusal = event.code;
            break;
        case Event::Disconnect: {
            ClientError error = NoError;
            if (mRefusal >= 1 && mRefusal <= 5)
                error = ClientError(mRefusal);
            else if (mRefusal != 0)
                error = ProtocolViolation;
            else if (event.code != MOSQ_ERR_SUCCESS)
                error = errorFromLibrary(event.code);
            finishDisconnected(error);
            break;
        }
        case Event::Message: {
            const MqttMessage message(event.topic, event.payload, event.qos, event.retain);
            const QByteArray topic = event.topic.toUtf8();
            const auto subscriptions = mSubscriptions;
            for (const auto& subscription : subscriptions) {
                bool matches = false;
                if (subscription && subscription->state() != MqttSubscription::Error
                    && mosquitto_topic_matches_sub(subscription->topic().toUtf8().constData(),
                                                   topic.constData(), &matches) == MOSQ_ERR_SUCCESS
                    && matches) {
                    emit subscription->messageReceived(message);
                }
            }
            if (self)
                emit messageReceived(event.payload, event.topic);
            break;
        }
        case Event::Published:
            // The end of a QoS 1 or 2 handshake.
            if (mUnacknowledged.remove(event.mid))
                releaseHeldBack();
            break;
        case Event::SubAck:
            for (int i = 0; i < mPendingAcks.size(); ++i) {
                if (mPendingAcks.at(i).first != event.mid)
                    continue;
                const QPointer<MqttSubscription> subscription = mPendingAcks.takeAt(i).second;
                if (subscription)
                    subscription->setState(event.code >= 0x80 ? MqttSubscription::Error
                                                              : MqttSubscription::Subscribed);
                break;
            }
            break;
        }
    }
}

void MqttConnection::watchSocket()
{
    const int socket = mMosq ? mosquitto_socket(mMosq) : -1;
    if (socket != mSocket) {
        // Never left watching a descriptor the library closed: the number may be reused.
        for (QSocketNotifier* notifier : {mReadNotifier, mWriteNotifier}) {
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
        mReadNotifier = nullptr;
        mWriteNotifier = nullptr;
        mSocket = socket;
        if (socket >= 0) {
            mReadNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
            QObject::connect(mReadNotifier, &QSocketNotifier::activated, this, &MqttConnection::onReadable);
            mWriteNotifier = new QSocketNotifier(socket, QSocketNotifier::Write, this);
            QObject::connect(mWriteNotifier, &QSocketNotifier::activated, this, &MqttConnection::onWritable);
        }
    }
    if (mWriteNotifier)
        mWriteNotifier->setEnabled(mosquitto_want_write(mMosq));
}

void MqttConnection::dropHandle()
{
    mHousekeeping.stop();
    if (mMosq) {
        mosquitto_destroy(mMosq);  // closes the socket without calling back
        mMosq = nullptr;
    }
    watchSocket();
    ++mGeneration;
    mEvents.clear();
    // The library's handle took whatever waited for an acknowledgement with it.
    mUnacknowledged.clear();
    mHeldBack.clear();
}

void MqttConnection::finishDisconnected(ClientError error)
{
    dropHandle();
    const auto subscriptions = mSubscriptions;
    mSubscriptions.clear();
    mPendingAcks.clear();
    QPointer<MqttConnection> self(this);
    setStateAndError(Disconnected, error);
    // With a clean session nothing of them survives on the broker either.
    for (const auto& subscription : subscriptions) {
        if (subscription)
            subscription->deleteLater();
    }
}

void MqttConnection::setStateAndError(ClientState state, ClientError error)
{
    QPointer<MqttConnection> self(this);
    const quint64 generation = mGeneration;
    if (state != mState) {
        mState = state;
        emit stateChanged(state);
        if (!self)
            return;
        if (state == Disconnected)
            emit disconnected();
        else if (state == Connected)
            emit connected();
        // A slot that waited in a nested loop may have seen a new attempt begin: the error
        // belonged to the connection before it and must not end the new one.
        if (!self || generation != mGeneration)
            return;
    }
    if (error != NoError) {
        mError = error;
        emit errorChanged(error);
    }
}

MqttConnection::ClientError MqttConnection::errorFromLibrary(int rc)
{
    switch (rc) {
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
    case MOSQ_ERR_CONN_REFUSED:
    case MOSQ_ERR_ERRNO:
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_LOOKUP:
    case MOSQ_ERR_KEEPALIVE:
    case MOSQ_ERR_TIMEOUT:
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
    case MOSQ_ERR_PROXY:
        return TransportInvalid;
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_DUPLICATE_PROPERTY:
    case MOSQ_ERR_OVERSIZE_PACKET:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_RETAIN_NOT_SUPPORTED:
    case MOSQ_ERR_TOPIC_ALIAS_INVALID:
        return ProtocolViolation;
    default:
        return UnknownError;
    }
}

}  // namespace manager
