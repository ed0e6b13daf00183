/*
 * Wraps a manager::MqttClient as a recording test participant and adds helpers that wait for the
 * broker to catch up. Every received message, except those on the peer's private sync topic, is
 * appended to mMessages and restarts the quiet timer. sync() publishes an increasing counter on
 * that topic and waits for it to come back, showing that everything sent before it has been
 * through the broker. connectAndWait, subscribeAndWait and waitSettled all build on sync().
 */
#include "support/mqttpeer.h"

#include <QElapsedTimer>
#include <QUuid>

#include "support/wait.h"

namespace testsupport {

MqttPeer::MqttPeer(quint16 port, const QString& clientId, const QString& host)
    : mSyncTopic("zoltest/sync/" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
{
    mClient.setHostname(host);
    mClient.setPort(port);
    mClient.setClientId(clientId);
    mClient.subscribe(mSyncTopic, 0);
    mLastMessage.start();
    QObject::connect(&mClient, &manager::MqttClient::connected, this, [this] { mConnected = true; });
    QObject::connect(&mClient, &manager::MqttClient::disconnected, this, [this] { mConnected = false; });
    QObject::connect(&mClient, &manager::MqttClient::received, this,
                     [this](const QByteArray& data, const QByteArray& topic) {
                         // qMax keeps the highest counter seen, so a late echo of an older sync
                         // cannot lower it; sync n succeeds once any echo of n or more has
                         // arrived.
                         if (topic == mSyncTopic)
                             mSyncSeen = qMax(mSyncSeen, data.toInt());
                         else {
                             mMessages.append({topic, data});
                             mLastMessage.restart();
                         }
                     });
}

bool MqttPeer::connectAndWait(int timeoutMs)
{
    if (!mConnected)
        mClient.connect();
    // The sync after connecting puts the subscriptions remembered so far in force before this
    // returns true.
    return waitUntil([this] { return mConnected; }, timeoutMs) && sync(timeoutMs);
}

void MqttPeer::subscribe(const QByteArray& filter, quint8 qos)
{
    mClient.subscribe(filter, qos);
}

bool MqttPeer::subscribeAndWait(const QByteArray& filter, quint8 qos, int timeoutMs)
{
    subscribe(filter, qos);
    // When not connected, this returns false without waiting; the filter stays remembered for a
    // later connect.
    return mConnected && sync(timeoutMs);
}

bool MqttPeer::publish(const QByteArray& topic, const QByteArray& payload, quint8 qos, bool retain)
{
    return mClient.publish(payload, topic, qos, retain);
}

bool MqttPeer::sync(int timeoutMs)
{
    // Pre-increment gives each call a fresh number, e.g. after three syncs this call publishes 4
    // and waits until mSyncSeen reaches 4.
    const int n = ++mSyncSent;
    if (!mClient.publish(QByteArray::number(n), mSyncTopic, 0, false))
        return false;
    return waitUntil([this, n] { return mSyncSeen >= n; }, timeoutMs);
}

QList<MqttPeer::Message> MqttPeer::messages(const QByteArray& topic) const
{
    QList<Message> result;
    for (const Message& m : mMessages) {
        if (m.topic == topic)
            result.append(m);
    }
    return result;
}

QByteArray MqttPeer::lastPayload(const QByteArray& topic) const
{
    // Scans from the newest message so the latest payload wins; returns an empty array when
    // nothing arrived on the topic.
    for (int i = mMessages.size() - 1; i >= 0; --i) {
        if (mMessages.at(i).topic == topic)
            return mMessages.at(i).payload;
    }
    return {};
}

bool MqttPeer::waitForMessage(const QByteArray& topic, int n, int timeoutMs)
{
    return waitUntil([this, &topic, n] { return count(topic) >= n; }, timeoutMs);
}

QList<QByteArray> topicsMatching(const QString& filter, const QList<QByteArray>& tails)
{
    QByteArray topic = filter.toUtf8();
    // Every "+" becomes the literal level "7", e.g. "a/+/b" gives "a/7/b"; a filter without a
    // trailing "#" yields just that one topic.
    topic.replace("+", "7");
    if (!topic.endsWith("#"))
        return {topic};
    // Drops only the "#" and keeps the slash before it, so "a/#" with tails {"x", "y/z"} gives
    // "a/x" and "a/y/z".
    topic.chop(1);
    QList<QByteArray> topics;
    for (const QByteArray& tail : tails)
        topics << topic + tail;
    return topics;
}

bool waitSettled(const QList<MqttPeer*>& watchers, const std::function<bool()>& settled, int timeoutMs)
{
    const auto heard = [&watchers] {
        int n = 0;
        for (const MqttPeer* watcher : watchers)
            n += watcher->messages().size();
        return n;
    };
    QElapsedTimer clock;
    clock.start();
    // Each pass waits for settled with whatever is left of the deadline, clamped at 0 rather than
    // going negative.
    while (waitUntil(settled, int(qMax<qint64>(0, timeoutMs - clock.elapsed())))) {
        // Counts the messages before the round trips. If the syncs plus a 50 ms spin brought
        // nothing new and settled still holds, nothing was left pending; otherwise the loop waits
        // again.
        const int before = heard();
        for (MqttPeer* watcher : watchers) {
            if (watcher->isConnected() && !watcher->sync())
                return false;
        }
        spin(50);
        if (heard() == before && settled())
            return true;
    }
    return false;
}

}  // namespace testsupport
