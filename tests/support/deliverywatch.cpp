#include "support/deliverywatch.h"

#include <QCoreApplication>

#include "support/wait.h"

namespace testsupport {

namespace {

// Collects what one subscription delivers, with QoS and retain flag.
class Collector : public QObject
{
public:
    void onMessage(manager::MqttMessage message) { messages.append(message); }
    QList<manager::MqttMessage> messages;
};

}  // namespace

DeliveryWatch::DeliveryWatch(quint16 port, const QByteArray& filter)
    : mPort(port), mFilter(filter), mPeer(port)
{
    if (!mPeer.connectAndWait())
        return;
    mPeer.client().subscribe(QString::fromUtf8(filter), this, &DeliveryWatch::onMessage, 2);
    // The subscription went out before the round trip, so it is in force after it.
    mReady = mPeer.sync();
}

void DeliveryWatch::onMessage(manager::MqttMessage message)
{
    // Live deliveries never carry the retain flag.
    if (!message.retain())
        mMessages.append(message);
}

bool DeliveryWatch::waitForMessage(int n, int timeoutMs)
{
    return waitUntil([this, n] { return mMessages.size() >= n; }, timeoutMs);
}

QList<manager::MqttMessage> DeliveryWatch::keptForLateSubscriber()
{
    MqttPeer late(mPort);
    if (!late.connectAndWait())
        return {};
    Collector collector;
    // At QoS 0 like the round trip behind it: the broker hands over what it kept right after
    // the subscription, and at one QoS the deliveries keep their order.
    late.client().subscribe(QString::fromUtf8(mFilter), &collector, &Collector::onMessage, 0);
    late.sync();
    // The subscription's messages reach the collector queued.
    QCoreApplication::processEvents();
    spin(50);
    return collector.messages;
}

}  // namespace testsupport
