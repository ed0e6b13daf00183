#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace testsupport {

// A TCP peer on 127.0.0.1 that plays a broker doing what a real one won't do on demand:
// never answering CONNECT, or answering it with a CONNACK refusal code. Records every
// connection, its close and its CONNECT packet. Runs on the event loop of its thread
// (tests wait with waitUntil).
//
//   testsupport::ScriptedPeer peer;        // listens on a free port, never answers
//   peer.refuseWith(5);                    // CONNACK "not authorized", then close
//   client.setPort(peer.port()); client.connect();
//   waitUntil([&] { return peer.connectPackets().size() == 1; });
class ScriptedPeer : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedPeer(QObject* parent = nullptr);

    // What the peer does with the CONNECT of later connections.
    void neverAnswer();              // the default: read everything, answer nothing
    void refuseWith(quint8 code);    // CONNACK with this return code (1 to 5), then close
    void accept();                   // CONNACK 0, SUBACK, PINGRESP to PINGREQ, ignore the rest
    // Once accepted, SUBSCRIBE to this filter gets the failure code 0x80 in its SUBACK.
    void refuseSubscription(const QByteArray& filter) { mRefusedFilters.append(filter); }

    quint16 port() const { return mServer.serverPort(); }
    int connectionCount() const { return mAcceptedAt.size(); }
    // Milliseconds since the peer was created, one entry per accepted / closed connection.
    QList<qint64> acceptedAt() const { return mAcceptedAt; }
    QList<qint64> closedAt() const { return mClosedAt; }
    // Whole CONNECT packets (fixed header included), in arrival order.
    QList<QByteArray> connectPackets() const { return mConnectPackets; }
    // Every whole packet of every connection, in arrival order.
    QList<QByteArray> packets() const { return mPackets; }
    // How many packets of this MQTT type (1 CONNECT, 3 PUBLISH, 8 SUBSCRIBE, ...) arrived.
    int packetCount(int type) const;

    // The fields of a CONNECT packet of MQTT 3.1.1; valid false when it is not one.
    struct Connect {
        bool valid = false;
        QString protocolName;
        quint8 protocolLevel = 0;
        bool cleanSession = false;
        bool willFlag = false;
        quint8 willQos = 0;
        bool willRetain = false;
        quint16 keepAlive = 0;
        QString clientId;
        QString willTopic;
        QByteArray willMessage;
        QString username;   // set when the user-name flag is
        QByteArray password;
        bool hasUsername = false;
        bool hasPassword = false;
    };
    static Connect parseConnect(const QByteArray& packet);

private:
    enum class Mode { Silent, Refuse, Accept };
    void onNewConnection();
    QByteArray subAckFor(const QByteArray& subscribe) const;

    QTcpServer mServer;
    QElapsedTimer mClock;
    Mode mMode = Mode::Silent;
    quint8 mRefusal = 0;
    QList<qint64> mAcceptedAt;
    QList<qint64> mClosedAt;
    QList<QByteArray> mConnectPackets;
    QList<QByteArray> mPackets;
    QList<QByteArray> mRefusedFilters;
};

}  // namespace testsupport
