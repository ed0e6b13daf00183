/*
 * Implements the fixture's helpers over one Broker shared by every test of a suite and two
 * MqttPeer connections per test. Tests call startService and startUnit in SetUp. serviceSays,
 * flush and heard dereference both service and unit, so both must have been started. Waiting is
 * done through MqttPeer::sync round trips and testsupport::waitSettled.
 */
#include "support/peerfixture.h"

#include "support/messagelog.h"

namespace testsupport {

Broker* PeerServiceTest::broker = nullptr;

void PeerServiceTest::SetUpTestSuite()
{
    broker = new Broker;
    ASSERT_TRUE(broker->start());
}

void PeerServiceTest::TearDownTestSuite()
{
    delete broker;
    broker = nullptr;
}

void PeerServiceTest::TearDown()
{
    // Only a connected unit is synced; a test that never called startUnit leaves unit null.
    if (unit && unit->isConnected())
        unit->sync();
}

void PeerServiceTest::startService(const QString& clientId, const QByteArray& filter)
{
    ASSERT_NE(broker, nullptr);
    service = std::make_unique<MqttPeer>(broker->port(), clientId);
    service->subscribe(filter);
    ASSERT_TRUE(service->connectAndWait());
}

void PeerServiceTest::startUnit(const std::function<void(manager::MqttClient&)>& build)
{
    ASSERT_NE(broker, nullptr);
    unit = std::make_unique<MqttPeer>(broker->port(), QStringLiteral("zol"));
    // build runs before connectAndWait, so the subscriptions the client under test makes are
    // covered by the connect's sync round trip.
    build(unit->client());
    ASSERT_TRUE(unit->connectAndWait());
}

void PeerServiceTest::serviceSays(const QByteArray& topic, const QByteArray& payload)
{
    // The baseline is taken first so the wait needs one more message than was already heard, e.g.
    // 2 earlier messages on the topic means waiting for 3.
    const int before = unit->count(topic);
    ASSERT_TRUE(service->publish(topic, payload));
    ASSERT_TRUE(unit->waitForMessage(topic, before + 1));
}

::testing::AssertionResult PeerServiceTest::serviceSaysAndWarns(const QByteArray& topic, const QByteArray& payload,
                                                                const QString& warning)
{
    // Created before publishing so that the warning the unit logs while handling the message is
    // collected.
    MessageLog log;
    serviceSays(topic, payload);
    if (log.has(QtWarningMsg, warning))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no warning \"" << warning.toStdString() << "\" on " << topic.constData()
                                         << "; logged:\n" << log.lines().join('\n').toStdString();
}

void PeerServiceTest::flush()
{
    EXPECT_TRUE(unit->sync());
    EXPECT_TRUE(service->sync());
}

bool PeerServiceTest::waitSettled(int timeoutMs)
{
    // Longer than a client in this process takes to answer a message on a loaded machine.
    const qint64 quietMs = 400;
    QList<MqttPeer*> watchers;
    // Either peer may be absent when a test started only one side.
    for (MqttPeer* peer : {service.get(), unit.get()}) {
        if (peer)
            watchers.append(peer);
    }
    const auto quiet = [&watchers, quietMs] {
        for (const MqttPeer* peer : watchers) {
            // A disconnected peer never restarts its timer, so it counts as quiet instead of
            // holding the wait open.
            if (peer->isConnected() && peer->quietMs() < quietMs)
                return false;
        }
        return true;
    };
    return testsupport::waitSettled(watchers, quiet, timeoutMs);
}

QList<MqttPeer::Message> PeerServiceTest::heard(const QByteArray& prefix)
{
    // Flushes first so the unit's latest publishes have reached the service before filtering.
    flush();
    QList<MqttPeer::Message> found;
    for (const MqttPeer::Message& m : service->messages()) {
        if (m.topic.startsWith(prefix))
            found.append(m);
    }
    return found;
}

}  // namespace testsupport
