#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <deque>
#include <vector>

#include "manager/mqttmessage.h"

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

namespace manager {

// One subscription on the current connection; it lives until that connection ends.
class MqttSubscription : public QObject
{
    Q_OBJECT
public:
    enum State { Pending, Subscribed, Error };
    Q_ENUM(State)

    MqttSubscription(const QString& filter, quint8 qos, QObject* parent);

    QString topic() const { return mFilter; }
    quint8 qos() const { return mQos; }
    State state() const { return mState; }

signals:
    void messageReceived(manager::MqttMessage msg);
    void stateChanged(manager::MqttSubscription::State state);

private:
    friend class MqttConnection;
    void setState(State state);

    QString mFilter;
    quint8 mQos;
    State mState = Pending;
};

// The broker connection under MqttClient: libmosquitto driven from the Qt event loop of
// the thread that owns it (socket notifiers for read and write, a timer for keep-alive).
// The library's own reconnection is never used; every connectToHost() starts from a fresh
// library handle, so the settings in force at that moment are the ones sent.
// Signals are emitted only after the library call that produced them has returned, so a
// slot may call any member, connectToHost() included.
class MqttConnection : public QObject
{
    Q_OBJECT
public:
    enum ClientState { Disconnected, Connecting, Connected };
    Q_ENUM(ClientState)

    // 1 to 5 are the CONNACK refusal codes of MQTT 3.1.1.
    enum ClientError {
        NoError = 0,
        InvalidProtocolVersion = 1,
        IdRejected = 2,
        ServerUnavailable = 3,
        BadUsernameOrPassword = 4,
        NotAuthorized = 5,
        TransportInvalid = 256,
        ProtocolViolation = 257,
        UnknownError = 258,
    };
    Q_ENUM(ClientError)

    explicit MqttConnection(QObject* parent = nullptr);
    ~MqttConnection() override;

    void setHostname(const QString& host) { mHost = host; }
    void setPort(quint16 port) { mPort = port; }
    void setUsername(const QString& user) { mUsername = user; }
    void setPassword(const QString& password) { mPassword = password; }
    void setCleanSession(bool clean) { mCleanSession = clean; }
    // An empty id goes out as a zero-length client id: with a clean session the broker
    // assigns one (a broker that allows no such id answers "identifier rejected").
    void setClientId(const QString& id) { mClientId = id; }
    void setKeepAlive(quint16 seconds) { mKeepAlive = seconds; }
    void setWillMessage(const QByteArray& message) { mWillMessage = message; }
    void setWillQoS(quint8 qos) { mWillQos = qos; }
    void setWillRetain(bool retain) { mWillRetain = retain; }
    // No will is sent while the will topic is empty.
    void setWillTopic(const QString& topic) { mWillTopic = topic; }

    QString hostname() const { return mHost; }
    quint16 port() const { return mPort; }
    QString clientId() const { return mClientId; }
    int protocolVersion() const { return 4; }  // MQTT 3.1.1
    ClientState state() const { return mState; }
    ClientError error() const { return mError; }

    // Starts a connection attempt (plain TCP, non-blocking) when disconnected.
    void connectToHost();
    // Sends DISCONNECT when connected, drops a pending attempt; ends with Disconnected.
    void disconnectFromHost();
    // Drops the socket as it is, without DISCONNECT, so the broker sends the will.
    // Reported as a transport failure; does nothing when already disconnected.
    void closeTransport();

    // Null unless connected and the filter is valid (see isValidFilter) at a QoS up to 2.
    MqttSubscription* subscribe(const QString& filter, quint8 qos);
    // Whether a broker takes this filter: not empty, no NUL, wildcards only as whole levels
    // ('#' last), valid UTF-8 of at most 65535 bytes. A broker drops the whole connection
    // for a SUBSCRIBE that carries any other.
    static bool isValidFilter(const QString& filter);
    // The message id (0 at QoS 0, and for a message held back, below), or -1 when not connected,
    // refused by the library or the hold-back queue is full.
    // A message at QoS 1 or 2 stays in memory until the broker has acknowledged it. While
    // MaxUnacknowledged of them wait for that, a further one is held back here and handed on
    // as acknowledgements come in: a flood of incoming messages delays those (they queue
    // behind it), and without a bound every document published meanwhile would pile up. A
    // retained message held back replaces the one held back for its topic, which it makes
    // obsolete; beyond MaxHeldBack others, publishing fails. All of it ends with the connection.
    qint32 publish(const QString& topic, const QByteArray& message, quint8 qos, bool retain);

    static constexpr int MaxUnacknowledged = 20;
    static constexpr int MaxHeldBack = 1000;
    // Messages at QoS 1 or 2 handed on and not acknowledged yet, and those held back.
    int unacknowledged() const { return mUnacknowledged.size(); }
    int heldBack() const { return int(mHeldBack.size()); }

signals:
    void connected();
    void disconnected();
    void stateChanged(manager::MqttConnection::ClientState state);
    void errorChanged(manager::MqttConnection::ClientError error);
    void messageReceived(const QByteArray& message, const QString& topic);

private:
    struct Event {
        enum Kind { ConnAck, Disconnect, Message, SubAck, Published };
        explicit Event(Kind k) : kind(k) {}
        Kind kind;
        int code = 0;
        int mid = 0;
        QString topic;
        QByteArray payload;
        quint8 qos = 0;
        bool retain = false;
    };

    static void onLibConnect(mosquitto*, void* obj, int rc);
    static void onLibDisconnect(mosquitto*, void* obj, int rc);
    static void onLibMessage(mosquitto*, void* obj, const mosquitto_message* msg);
    static void onLibSubscribe(mosquitto*, void* obj, int mid, int count, const int* granted);
    static void onLibPublish(mosquitto*, void* obj, int mid);

    struct HeldMessage {
        QString topic;
        QByteArray payload;
        quint8 qos = 0;
        bool retain = false;
    };
    qint32 handOn(const QString& topic, const QByteArray& message, quint8 qos, bool retain);
    void releaseHeldBack();

    void onReadable();
    void onWritable();
    void onHousekeeping();
    void afterLibraryCall(int rc);
    void dispatchEvents();
    void watchSocket();
    void dropHandle();
    void finishDisconnected(ClientError error);
    void setStateAndError(ClientState state, ClientError error);

    static ClientError errorFromLibrary(int rc);

    QString mHost = QStringLiteral("127.0.0.1");
    quint16 mPort = 1883;
    QString mUsername;
    QString mPassword;
    bool mCleanSession = true;
    QString mClientId;
    quint16 mKeepAlive = 60;
    QByteArray mWillMessage;
    quint8 mWillQos = 0;
    bool mWillRetain = false;
    QString mWillTopic;

    ClientState mState = Disconnected;
    ClientError mError = NoError;

    mosquitto* mMosq = nullptr;
    quint64 mGeneration = 0;  // bumped with each library handle
    int mRefusal = 0;         // CONNACK return code of the current attempt
    int mSocket = -1;
    QSocketNotifier* mReadNotifier = nullptr;
    QSocketNotifier* mWriteNotifier = nullptr;
    QTimer mHousekeeping;
    std::vector<Event> mEvents;
    bool mDispatchPosted = false;
    QList<QPointer<MqttSubscription>> mSubscriptions;
    QList<QPair<int, QPointer<MqttSubscription>>> mPendingAcks;
    QSet<int> mUnacknowledged;
    std::deque<HeldMessage> mHeldBack;
};

}  // namespace manager
