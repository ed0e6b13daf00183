#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include "manager/mqttmessage.h"
#include "support/mqttpeer.h"

namespace testsupport {

// What other clients see of the messages the unit publishes under one filter. A broker
// clears the retain flag on live delivery and hands a message on at the lower of its own
// and the subscription's QoS, so the watch subscribes at QoS 2 before anything is sent
// (each message then arrives at the QoS it was published with) and asks a subscriber that
// comes afterwards what the broker kept.
//
//   testsupport::DeliveryWatch watch(broker.port(), "vaxo/db/request");
//   ASSERT_TRUE(watch.ready());
//   db->loginAsync("CARD-1");
//   ASSERT_TRUE(watch.waitForMessage());
//   EXPECT_EQ(watch.messages().first().qos(), 1);
//   EXPECT_TRUE(watch.keptForLateSubscriber().isEmpty());  // not retained
class DeliveryWatch : public QObject
{
public:
    DeliveryWatch(quint16 port, const QByteArray& filter);

    // Connected, with its subscription in force.
    bool ready() const { return mReady; }
    bool waitForMessage(int n = 1, int timeoutMs = 5000);
    // Live messages so far, oldest first. What the broker had kept from before the watch
    // came (marked retained) is left out.
    QList<manager::MqttMessage> messages() const { return mMessages; }
    // What a client that subscribes now is handed at once: the retained messages.
    QList<manager::MqttMessage> keptForLateSubscriber();

private:
    void onMessage(manager::MqttMessage message);

    quint16 mPort;
    QByteArray mFilter;
    MqttPeer mPeer;
    bool mReady = false;
    QList<manager::MqttMessage> mMessages;
};

}  // namespace testsupport
