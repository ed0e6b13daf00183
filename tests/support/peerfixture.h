#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/broker.h"
#include "support/mqttpeer.h"

namespace manager {
class MqttClient;
}

namespace testsupport {

// A client of a unit service and the service it talks to, on one real broker per test
// suite: `service` is the service emulated as an MQTT client of the test, `unit` the
// unit's device-broker connection on which the client under test is built. Both record
// every message they receive.
//
//   class RfidManagerTest : public testsupport::PeerServiceTest {
//       void SetUp() override {
//           startService(QStringLiteral("rfid-reader"), "vaxo/rfid/#");
//           startUnit([this](manager::MqttClient& c) { rfid = std::make_unique<RfidManager>(&c); });
//       }
//       std::unique_ptr<RfidManager> rfid;  // declared here: gone before the connection
//   };
class PeerServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // What the unit sent reaches the broker before the test ends: the next test's service,
    // on the same broker, would otherwise hear this test's last requests.
    void TearDown() override;

    // The emulated service, connected, with `filter` in force.
    void startService(const QString& clientId, const QByteArray& filter);
    // The unit's connection: `build` makes the client under test on it before it connects,
    // so the client's own subscriptions are in force on return.
    void startUnit(const std::function<void(manager::MqttClient&)>& build);

    // The service publishes; returns once the unit's connection has handled the message.
    void serviceSays(const QByteArray& topic, const QByteArray& payload);
    // serviceSays, and whether the unit logged `warning` at warning level meanwhile (the
    // failure lists what it logged instead).
    ::testing::AssertionResult serviceSaysAndWarns(const QByteArray& topic, const QByteArray& payload,
                                                   const QString& warning);
    // Everything the unit sent before has passed the broker and reached the service.
    void flush();
    // Until neither the service nor the unit has heard anything for a short quiet time, what
    // the broker still held included: what the client under test sends by itself (at start,
    // on a timer) is in. A count's baseline is taken after this.
    bool waitSettled(int timeoutMs = 8000);
    // flush(), then what the service heard on topics that start with `prefix`.
    QList<MqttPeer::Message> heard(const QByteArray& prefix);

    static Broker* broker;
    std::unique_ptr<MqttPeer> service;
    std::unique_ptr<MqttPeer> unit;
};

}  // namespace testsupport
