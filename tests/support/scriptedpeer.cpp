/*
 * Implements a fake MQTT broker over a QTcpServer whose reaction to each packet depends on the
 * mode set when that packet is handled. Each accepted socket gets its own byte buffer. readyRead
 * splits the buffer into whole packets using the fixed header's remaining length, records every
 * packet and, in Refuse or Accept mode, writes a CONNACK, SUBACK or PINGRESP. subAckFor and
 * parseConnect decode packet bodies by hand, first stepping a byte position past the
 * variable-length header. Connection and close times come from one clock started in the
 * constructor.
 */
#include "support/scriptedpeer.h"

#include <QHostAddress>
#include <memory>
#include <QTcpSocket>

namespace testsupport {

namespace {

// Length of the first whole packet in `buffer`, or 0 while it is incomplete.
int wholePacketLength(const QByteArray& buffer)
{
    // Remaining length is a base-128 varint in bytes 1 to 4, low 7 bits first, where a set high
    // bit means another byte follows; e.g. bytes 0x8a 0x01 give 10 + 1*128 = 138.
    int multiplier = 1;
    int remaining = 0;
    for (int i = 1; i < buffer.size() && i <= 4; ++i) {
        const quint8 byte = quint8(buffer.at(i));
        remaining += (byte & 0x7f) * multiplier;
        multiplier *= 128;
        if (!(byte & 0x80)) {
            // Total is the type byte plus i length bytes plus the remaining length; e.g. a single
            // length byte 0x02 gives i = 1 and a total of 4, as in a CONNACK.
            const int total = i + 1 + remaining;
            return buffer.size() >= total ? total : 0;
        }
    }
    // Also returns 0 when all four length bytes carry continuation bits, so such a buffer never
    // yields a packet.
    return 0;
}

}  // namespace

ScriptedPeer::ScriptedPeer(QObject* parent) : QObject(parent)
{
    mClock.start();
    // Port 0 lets the system pick a free port, which port() reads back.
    mServer.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&mServer, &QTcpServer::newConnection, this, &ScriptedPeer::onNewConnection);
}

void ScriptedPeer::neverAnswer()
{
    mMode = Mode::Silent;
}

void ScriptedPeer::refuseWith(quint8 code)
{
    mMode = Mode::Refuse;
    mRefusal = code;
}

void ScriptedPeer::accept()
{
    mMode = Mode::Accept;
}

void ScriptedPeer::onNewConnection()
{
    while (QTcpSocket* socket = mServer.nextPendingConnection()) {
        // Parented to the peer so that sockets still open are deleted along with it.
        socket->setParent(this);
        mAcceptedAt.append(mClock.elapsed());
        // A shared_ptr keeps the per-socket buffer alive as long as the readyRead lambda that
        // holds it.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            mClosedAt.append(mClock.elapsed());
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Loops because one read may hold several packets; a partial tail stays in the buffer
            // until the next readyRead.
            while (int length = wholePacketLength(*buffer)) {
                const QByteArray packet = buffer->left(length);
                buffer->remove(0, length);
                // The packet type is the high nibble of the first byte.
                const quint8 type = quint8(packet.at(0)) >> 4;
                mPackets.append(packet);
                if (type == 1) {  // CONNECT
                    mConnectPackets.append(packet);
                    if (mMode == Mode::Refuse) {
                        // The return code goes into the fourth CONNACK byte, e.g. refuseWith(5)
                        // sends 20 02 00 05.
                        QByteArray connack = QByteArray::fromHex("20020000");
                        connack[3] = char(mRefusal);
                        socket->write(connack);
                        socket->disconnectFromHost();
                        // Returns so that packets following a refused CONNECT in the same read are
                        // left unprocessed.
                        return;
                    }
                    // Silent mode records the CONNECT but writes nothing, so the client is left
                    // waiting.
                    if (mMode == Mode::Accept)
                        socket->write(QByteArray::fromHex("20020000"));
                } else if (type == 8 && mMode == Mode::Accept) {  // SUBSCRIBE
                    socket->write(subAckFor(packet));
                } else if (type == 12 && mMode == Mode::Accept) {  // PINGREQ
                    socket->write(QByteArray::fromHex("d000"));
                }
            }
        });
    }
}

QByteArray ScriptedPeer::subAckFor(const QByteArray& subscribe) const
{
    // Skips the type byte and the length bytes: pos stops on the last length byte, and the
    // increment steps past it.
    int pos = 1;
    while (pos < subscribe.size() && (quint8(subscribe.at(pos)) & 0x80))
        ++pos;
    ++pos;
    const QByteArray packetId = subscribe.mid(pos, 2);
    pos += 2;
    QByteArray codes;
    // Each topic filter is a 2-byte big-endian length, the filter bytes, then one requested QoS
    // byte, which the SUBACK echoes unless the filter is in mRefusedFilters.
    while (pos + 2 <= subscribe.size()) {
        const int length = (quint8(subscribe.at(pos)) << 8) | quint8(subscribe.at(pos + 1));
        const QByteArray filter = subscribe.mid(pos + 2, length);
        pos += 2 + length;
        // A filter with no QoS byte after it ends the loop without adding a code.
        if (pos >= subscribe.size())
            break;
        const char qos = subscribe.at(pos++);
        codes.append(mRefusedFilters.contains(filter) ? char(0x80) : qos);
    }
    QByteArray ack;
    ack.append(char(0x90));
    // The remaining length is the 2-byte packet id plus one code per filter, e.g. two filters give
    // 4.
    ack.append(char(2 + codes.size()));
    ack.append(packetId);
    ack.append(codes);
    return ack;
}

int ScriptedPeer::packetCount(int type) const
{
    int n = 0;
    for (const QByteArray& packet : mPackets) {
        if ((quint8(packet.at(0)) >> 4) == type)
            ++n;
    }
    return n;
}

ScriptedPeer::Connect ScriptedPeer::parseConnect(const QByteArray& packet)
{
    Connect c;
    // A packet that is empty or not of type 1 returns the default Connect with valid false.
    if (packet.isEmpty() || (quint8(packet.at(0)) >> 4) != 1)
        return c;
    int pos = 1;
    while (pos < packet.size() && (quint8(packet.at(pos)) & 0x80))
        ++pos;
    ++pos;
    // u16 and bytes advance pos only when the field fits. A truncated field therefore stops
    // parsing with valid false, keeping the fields read so far.
    auto u16 = [&](quint16& value) {
        if (pos + 2 > packet.size())
            return false;
        value = quint16((quint8(packet.at(pos)) << 8) | quint8(packet.at(pos + 1)));
        pos += 2;
        return true;
    };
    auto bytes = [&](QByteArray& value) {
        quint16 length = 0;
        if (!u16(length) || pos + length > packet.size())
            return false;
        value = packet.mid(pos, length);
        pos += length;
        return true;
    };
    QByteArray text;
    if (!bytes(text))
        return c;
    c.protocolName = QString::fromUtf8(text);
    // The protocol level and the connect flags need two more bytes.
    if (pos + 2 > packet.size())
        return c;
    c.protocolLevel = quint8(packet.at(pos++));
    const quint8 flags = quint8(packet.at(pos++));
    // Connect flag bits: 1 clean session, 2 will, 3 and 4 will QoS, 5 will retain, 6 password, 7
    // user name.
    c.cleanSession = flags & 0x02;
    c.willFlag = flags & 0x04;
    c.willQos = (flags >> 3) & 0x03;
    c.willRetain = flags & 0x20;
    c.hasPassword = flags & 0x40;
    c.hasUsername = flags & 0x80;
    if (!u16(c.keepAlive) || !bytes(text))
        return c;
    c.clientId = QString::fromUtf8(text);
    if (c.willFlag) {
        if (!bytes(text) || !bytes(c.willMessage))
            return c;
        c.willTopic = QString::fromUtf8(text);
    }
    if (c.hasUsername) {
        if (!bytes(text))
            return c;
        c.username = QString::fromUtf8(text);
    }
    if (c.hasPassword && !bytes(c.password))
        return c;
    // Valid only if the packet ends exactly after the last present field, so trailing bytes make
    // it invalid.
    c.valid = pos == packet.size();
    return c;
}

}  // namespace testsupport
