#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QRandomGenerator>

#include <memory>

#include "manager/mqttclient.h"
#include "support/broker.h"
#include "support/messagelog.h"
#include "support/mqttpeer.h"
#include "support/scriptedpeer.h"
#include "support/wait.h"

using manager::MqttClient;
using manager::MqttMessage;
using testsupport::Broker;
using testsupport::MqttPeer;
using testsupport::ScriptedPeer;
using testsupport::waitUntil;

namespace {

// Captures every log line of the test; the program's lines are written as one message each.
using LogCapture = testsupport::MessageLog;

// What a component sharing the client sees of it.
struct Listener {
    explicit Listener(MqttClient& client)
    {
        QObject::connect(&client, &MqttClient::connected, [this] { ++connected; });
        QObject::connect(&client, &MqttClient::disconnected, [this] { ++disconnected; });
        QObject::connect(&client, &MqttClient::error, [this](const QString& e) { errors.append(e); });
        QObject::connect(&client, &MqttClient::received, [this](const QByteArray& data, const QByteArray& topic) {
            received.append({topic, data});
        });
    }
    int count(const QByteArray& topic) const
    {
        int n = 0;
        for (const auto& m : received)
            n += m.first == topic;
        return n;
    }
    int connected = 0;
    int disconnected = 0;
    QStringList errors;
    QList<QPair<QByteArray, QByteArray>> received;
};

// Stands for the passenger-information client: a receiver of per-subscription messages.
class MessageSink : public QObject
{
public:
    void onMessage(MqttMessage message) { messages.append(message); }
    QList<MqttMessage> messages;
};

std::unique_ptr<MqttClient> clientFor(quint16 port, const QString& id = {})
{
    auto client = std::make_unique<MqttClient>();
    client->setPort(port);
    client->setClientId(id);
    return client;
}

}  // namespace

TEST(MqttClientPath, CombinePathJoinsWithExactlyOneSlash)
{
    const struct {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {
        {"vaxo/obu", "status", "vaxo/obu/status"},
        {"vaxo/obu/", "/status", "vaxo/obu/status"},
        {"", "/x", "x"},
        {"a", "", "a/"},
        {"a", "//b", "a//b"},
        {"", "", ""},
        {"a/", "b", "a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MqttClient::combinePath(c.a, c.b), QString(c.joined)) << c.a << " + " << c.b;
}

TEST(MqttClientBroker, RemembersSubscriptionsAcrossConnectAndBrokerRestart)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    auto client = clientFor(broker.port(), "zol-under-test");
    Listener seen(*client);
    client->subscribe("zoltest/early", 1);  // before any connection exists

    client->connect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 1; }));
    MqttPeer service(broker.port(), "service");
    ASSERT_TRUE(service.connectAndWait());
    // Retained, so the check holds whether the subscription or the message reaches the broker first.
    service.publish("zoltest/early", "one", 1, true);
    ASSERT_TRUE(waitUntil([&] { return seen.count("zoltest/early") == 1; }));

    client->subscribe("zoltest/late");  // while connected: sent at once
    service.publish("zoltest/late", "two", 0, true);
    ASSERT_TRUE(waitUntil([&] { return seen.count("zoltest/late") == 1; }));

    broker.kill();
    ASSERT_TRUE(waitUntil([&] { return seen.disconnected == 1; }));
    ASSERT_TRUE(broker.start());  // same port, nothing retained any more
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 2; }, 8000));
    ASSERT_TRUE(waitUntil([&] { return service.isConnected(); }, 8000));
    service.publish("zoltest/early", "three", 1, true);
    service.publish("zoltest/late", "four", 0, true);
    ASSERT_TRUE(waitUntil([&] { return seen.count("zoltest/early") == 2 && seen.count("zoltest/late") == 2; }));
    EXPECT_EQ(seen.received.last().second.isEmpty(), false);
    EXPECT_TRUE(seen.errors.contains("Mqtt client error."));  // the broker's death
}

TEST(MqttClientBroker, AFilterAskedForByTwoListenersBringsEachRetainedMessageOnce)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    MqttPeer service(broker.port(), "db-service");
    ASSERT_TRUE(service.connectAndWait());
    service.publish("vaxo/db/status", R"({"service":true})", 1, true);
    ASSERT_TRUE(service.sync());

    auto client = clientFor(broker.port(), "unit");
    Listener seen(*client);
    client->subscribe("vaxo/db/status");  // the OBU link
    client->subscribe("vaxo/db/status");  // the database-service link, same client
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return seen.count("vaxo/db/status") >= 1; }));
    client->subscribe("vaxo/db/status");  // once more while connected
    testsupport::spin(300);
    EXPECT_EQ(seen.count("vaxo/db/status"), 1);

    // Every connect renews the filter once.
    client->disconnect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 2 && seen.count("vaxo/db/status") >= 2; }, 8000));
    testsupport::spin(300);
    EXPECT_EQ(seen.count("vaxo/db/status"), 2);
}

TEST(MqttClientBroker, PublishReportsEveryRefusal)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    auto client = clientFor(broker.port());
    Listener seen(*client);

    // Before the first connect() there is no connection to hand the message to.
    EXPECT_FALSE(client->publish("x", "zoltest/a"));
    EXPECT_TRUE(seen.errors.isEmpty());

    client->connect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 1; }));
    EXPECT_TRUE(client->publish("x", "zoltest/a", 2, false));
    EXPECT_TRUE(seen.errors.isEmpty());

    for (const QByteArray& topic : {QByteArray("zoltest/#"), QByteArray("zoltest/+/x"), QByteArray()}) {
        seen.errors.clear();
        EXPECT_FALSE(client->publish("x", topic)) << topic.constData();
        EXPECT_EQ(seen.errors, QStringList{"Publish to " + QString(topic) + " failed."});
    }

    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return seen.disconnected == 1; }));
    seen.errors.clear();
    EXPECT_FALSE(client->publish("x", "zoltest/a", 1));
    EXPECT_EQ(seen.errors, QStringList{"Publish to zoltest/a failed."});
}

TEST(MqttClientBroker, DeliversEmptyAndOneMebibytePayloadsIntact)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    auto client = clientFor(broker.port());
    Listener seen(*client);
    client->subscribe("zoltest/in", 1);
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 1; }));
    MqttPeer service(broker.port());
    service.subscribe("zoltest/out", 1);
    ASSERT_TRUE(service.connectAndWait());

    QByteArray big(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (char& c : big)
        c = char(rng.bounded(256));
    for (const QByteArray& payload : {QByteArray(), big}) {
        service.clear();
        seen.received.clear();
        // Out: the client publishes, the service gets it.
        ASSERT_TRUE(client->publish(payload, "zoltest/out", 1));
        ASSERT_TRUE(service.waitForMessage("zoltest/out"));
        EXPECT_EQ(service.lastPayload("zoltest/out"), payload);
        // In: the service publishes, the client hands it on unchanged. Sent until one arrives,
        // as the client's own subscription may still be on its way on the first round.
        ASSERT_TRUE(waitUntil([&] {
            if (seen.received.isEmpty())
                service.publish("zoltest/in", payload, 1);
            return waitUntil([&] { return !seen.received.isEmpty(); }, 300);
        }));
        EXPECT_EQ(seen.received.first().second.size(), payload.size());
        EXPECT_TRUE(seen.received.first().second == payload);
    }
}

TEST(MqttClientBroker, ListenerWaitingInANestedLoopGetsTheMessagesBehindIt)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    auto client = clientFor(broker.port());
    Listener seen(*client);
    client->subscribe("zoltest/nested/#", 2);
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 1; }));
    MqttPeer service(broker.port());
    ASSERT_TRUE(service.connectAndWait());
    ASSERT_TRUE(waitUntil([&] {
        service.publish("zoltest/nested/probe", "");
        return waitUntil([&] { return seen.count("zoltest/nested/probe") > 0; }, 200);
    }));

    // As a blocking request does: the handler of one message waits up to 500 ms for the answer.
    QByteArray answerInside;
    QObject::connect(client.get(), &MqttClient::received, [&](const QByteArray&, const QByteArray& topic) {
        if (topic != "zoltest/nested/ask")
            return;
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        QObject::connect(client.get(), &MqttClient::received, &loop, [&](const QByteArray& data, const QByteArray& t) {
            if (t == "zoltest/nested/answer") {
                answerInside = data;
                loop.quit();
            }
        });
        loop.exec();
    });
    // At QoS 2 the library reads several packets at once: both may be queued together.
    for (int i = 0; i < 5; ++i)
        service.publish("zoltest/nested/other", "", 2);
    service.publish("zoltest/nested/ask", "?", 2);
    service.publish("zoltest/nested/answer", "42", 2);
    ASSERT_TRUE(waitUntil([&] { return seen.count("zoltest/nested/answer") == 1; }));
    EXPECT_EQ(answerInside, QByteArray("42"));
}

TEST(MqttClientBroker, WillReachesSubscribersRetainedAtQos2WhenConnectionIsCut)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    LogCapture log;
    MqttPeer watcher(broker.port());
    watcher.subscribe("zoltest/unit/status", 2);
    ASSERT_TRUE(watcher.connectAndWait());

    auto client = clientFor(broker.port(), "zol-with-will");
    Listener seen(*client);
    client->setWillTopic("zoltest/unit/status");
    client->setWillMessage(R"({"service":false})");
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 1; }));
    ASSERT_TRUE(watcher.sync());
    EXPECT_EQ(watcher.count("zoltest/unit/status"), 0);

    client.reset();  // the socket goes without DISCONNECT, as on power loss
    ASSERT_TRUE(watcher.waitForMessage("zoltest/unit/status"));
    EXPECT_EQ(watcher.lastPayload("zoltest/unit/status"), QByteArray(R"({"service":false})"));

    // A late subscriber through the per-subscription template gets it retained, at QoS 2.
    MqttClient late;
    late.setPort(broker.port());
    MessageSink sink;
    bool errorSignalled = false;
    QObject::connect(&late, &MqttClient::error, [&] { errorSignalled = true; });
    late.subscribe("zoltest/unit/status", &sink, &MessageSink::onMessage, 2);  // no connection yet
    EXPECT_TRUE(log.has(QtCriticalMsg, "[MqttClient] ERROR: Could not subscribe to topic : zoltest/unit/status"));
    EXPECT_FALSE(errorSignalled);
    QObject::connect(&late, &MqttClient::connected, [&] {
        late.subscribe("zoltest/unit/status", &sink, &MessageSink::onMessage, 2);
    });
    late.connect();
    ASSERT_TRUE(waitUntil([&] { return !sink.messages.isEmpty(); }));
    EXPECT_TRUE(log.has(QtInfoMsg, "[MqttClient] Subscribed to topic : zoltest/unit/status"));
    const MqttMessage will = sink.messages.first();
    EXPECT_EQ(will.topic(), QString("zoltest/unit/status"));
    EXPECT_EQ(will.payload(), QByteArray(R"({"service":false})"));
    EXPECT_TRUE(will.retain());
    EXPECT_EQ(will.qos(), 2);
}

TEST(MqttClientBroker, FilterTheBrokerWouldDropTheLinkForIsRefusedAndNotRemembered)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    LogCapture log;
    const QByteArray refused[] = {
        QByteArray(), QByteArray("\0zoltest/a", 10), QByteArray("zoltest/#/b"), QByteArray("zoltest#"),
        QByteArray("zoltest+/b"), QByteArray("zoltest/+b"), QByteArray(65536, 'a'),
    };
    const auto failureFor = [](const QByteArray& filter) {
        return "Subscription to " + QString::fromUtf8(filter.constData()) + " failed.";
    };
    auto client = clientFor(broker.port());
    Listener seen(*client);
    client->subscribe("", 1);  // before the connection exists as well
    EXPECT_EQ(seen.errors, QStringList{"Subscription to  failed."});
    client->subscribe("zoltest/ok", 1);
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 1; }));

    seen.errors.clear();
    for (const QByteArray& filter : refused)
        client->subscribe(filter, 1);
    QStringList expected;
    for (const QByteArray& filter : refused)
        expected << failureFor(filter);
    EXPECT_EQ(seen.errors, expected);
    EXPECT_TRUE(log.has(QtInfoMsg, "[MqttClient] Subscribing to '' with QoS = 1"));

    // The broker handles packets in order: a message through a later subscription proves
    // that nothing it would drop the link for went out before.
    client->subscribe("zoltest/after", 1);
    MqttPeer service(broker.port());
    ASSERT_TRUE(service.connectAndWait());
    ASSERT_TRUE(waitUntil([&] {
        service.publish("zoltest/after", "x", 1);
        return waitUntil([&] { return seen.count("zoltest/after") > 0; }, 300);
    }));
    service.publish("zoltest/ok", "y", 1);
    ASSERT_TRUE(waitUntil([&] { return seen.count("zoltest/ok") > 0; }));
    EXPECT_EQ(seen.disconnected, 0);

    // Not remembered: the next connection sends only the good ones, and nothing fails.
    seen.errors.clear();
    client->disconnect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 2; }, 8000));
    seen.received.clear();
    ASSERT_TRUE(waitUntil([&] {
        service.publish("zoltest/ok", "z", 1);
        return waitUntil([&] { return seen.count("zoltest/ok") > 0; }, 300);
    }));
    EXPECT_TRUE(seen.errors.isEmpty()) << seen.errors.join('|').left(200).toStdString();
    EXPECT_EQ(seen.disconnected, 1);

    // The per-subscription form turns such a filter down the same way, a NUL inside included.
    MessageSink sink;
    client->subscribe(QString(), &sink, &MessageSink::onMessage, 1);
    client->subscribe(QString("zoltest") + QChar(0) + "x", &sink, &MessageSink::onMessage, 1);
    EXPECT_EQ(log.countStartingWith("[MqttClient] ERROR: Could not subscribe to topic : "), 2);
    service.publish("zoltest/ok", "w", 1);
    ASSERT_TRUE(waitUntil([&] { return seen.count("zoltest/ok") > 1; }));
    EXPECT_EQ(seen.disconnected, 1);
}

TEST(MqttClientBroker, LateLossHandlingLeavesTheConnectionMadeMeanwhileAlone)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    auto client = clientFor(broker.port());
    Listener seen(*client);
    // A listener that waits in a nested loop on the first loss, longer than the retry interval:
    // until the link is back, and a little more.
    bool waited = false;
    int connectedInside = 0;
    int errorsInside = 0;
    QObject::connect(client.get(), &MqttClient::disconnected, [&] {
        if (seen.disconnected != 1)
            return;
        QEventLoop loop;
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        QObject::connect(client.get(), &MqttClient::connected, &loop,
                         [&loop] { QTimer::singleShot(300, &loop, &QEventLoop::quit); });
        loop.exec();
        connectedInside = seen.connected;
        errorsInside = seen.errors.size();
        waited = true;
    });
    client->subscribe("zoltest/kept", 1);
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 1; }));

    broker.kill();
    ASSERT_TRUE(broker.start());  // same port; back before the client's next attempt
    ASSERT_TRUE(waitUntil([&] { return waited; }, 20000));
    ASSERT_EQ(connectedInside, 2) << "the link did not come back within the listener's wait";

    // The old loss's handling ran after the new connection came up and must leave it alone.
    MqttPeer service(broker.port());
    ASSERT_TRUE(service.connectAndWait());
    ASSERT_TRUE(waitUntil([&] {
        service.publish("zoltest/kept", "x", 1);
        return waitUntil([&] { return seen.count("zoltest/kept") > 0; }, 300);
    }));
    testsupport::spin(1000);
    EXPECT_EQ(seen.disconnected, 1);
    EXPECT_EQ(seen.connected, 2);
    EXPECT_EQ(seen.errors.size(), errorsInside) << seen.errors.join('|').toStdString();
}

// A flood of incoming messages delays the broker's acknowledgements; meanwhile every document
// published at QoS 1 or 2 waits in memory for one. Here nothing is read while the client
// publishes, so no acknowledgement comes in at all: what waits must stay bounded, a retained
// document must only wait as its topic's latest, and nothing that waits is lost once the
// acknowledgements come.
TEST(MqttClientBroker, MessagesWaitingForAcknowledgementStayBounded)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    MqttPeer service(broker.port());
    service.subscribe("zoltest/wait/#", 1);
    ASSERT_TRUE(service.connectAndWait());
    auto client = clientFor(broker.port());
    Listener seen(*client);
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 1; }));

    // No event is handled from here to the end of the loop: no acknowledgement is read.
    const int events = 5000;
    int refused = 0;
    int firstRefused = -1;
    QList<QByteArray> accepted;
    QByteArray lastStatus;
    for (int i = 0; i < events; ++i) {
        const QByteArray number = QByteArray::number(i);
        // Every third one is the unit's status document, retained, the rest are events.
        const bool status = i % 3 == 0;
        if (!client->publish(number, status ? "zoltest/wait/status" : "zoltest/wait/event", 1, status)) {
            if (refused++ == 0)
                firstRefused = i;
        } else if (status)
            lastStatus = number;
        else
            accepted << number;
    }
    EXPECT_GT(refused, 0);
    // Nothing fails before the hold-back queue is full: all in flight, and as many held back.
    EXPECT_GE(firstRefused, manager::MqttConnection::MaxUnacknowledged + manager::MqttConnection::MaxHeldBack)
        << "refused after " << firstRefused << " accepted";
    EXPECT_LE(accepted.size(), manager::MqttConnection::MaxUnacknowledged + manager::MqttConnection::MaxHeldBack);
    EXPECT_EQ(seen.errors.size(), refused);

    // Once acknowledgements come in, every event accepted arrives, in order, and the status
    // document as it was last published, with few of its older versions before it.
    ASSERT_TRUE(waitUntil([&] { return service.count("zoltest/wait/event") == accepted.size(); }, 20000))
        << service.count("zoltest/wait/event") << " of " << accepted.size();
    QList<QByteArray> arrived;
    for (const MqttPeer::Message& m : service.messages("zoltest/wait/event"))
        arrived << m.payload;
    EXPECT_EQ(arrived, accepted);
    ASSERT_TRUE(waitUntil([&] { return service.lastPayload("zoltest/wait/status") == lastStatus; }));
    EXPECT_LE(service.count("zoltest/wait/status"), manager::MqttConnection::MaxUnacknowledged + 1);

    // Afterwards the client publishes as before.
    EXPECT_TRUE(client->publish("after", "zoltest/wait/event", 1));
    EXPECT_TRUE(service.waitForMessage("zoltest/wait/event", accepted.size() + 1));
}

TEST(MqttClientScripted, ConnackRefusalsGiveTheirWarningAndMqttClientError)
{
    const struct {
        quint8 code;
        QString warning;
    } cases[] = {
        {1, "Invalid protocol version: 4. Broker does not accept a connection using the specified protocol version."},
        {2, "Id rejected: zol-7. The client ID is malformed. This might be related to its length."},
        {3, "Server unavailable: 127.0.0.1:%1. The network connection has been established, but the service is unavailable on the broker side."},
        {4, "Bad username or password. The data in the username or password is malformed."},
        {5, "Not authorized: zol-7. The client is not authorized to connect."},
    };
    for (const auto& c : cases) {
        LogCapture log;
        ScriptedPeer broker;
        broker.refuseWith(c.code);
        auto client = clientFor(broker.port(), "zol-7");
        Listener seen(*client);
        client->connect();
        ASSERT_TRUE(waitUntil([&] { return !seen.errors.isEmpty(); })) << int(c.code);
        EXPECT_EQ(seen.errors, QStringList{"Mqtt client error."});
        EXPECT_EQ(seen.connected, 0);
        const QString warning = "[MqttClient] " + QString(c.warning).replace("%1", QString::number(broker.port()));
        EXPECT_TRUE(log.has(QtWarningMsg, warning)) << warning.toStdString();
    }
}

TEST(MqttClientScripted, WatchdogClosesSilentBrokerAndRetriesAfterRetryInterval)
{
    LogCapture log;
    ScriptedPeer broker;  // accepts TCP, never answers CONNECT
    auto client = clientFor(broker.port());
    Listener seen(*client);
    client->connect();
    // The second attempt's CONNECT may come a little after its TCP connection is accepted.
    ASSERT_TRUE(waitUntil([&] { return broker.connectionCount() == 2 && broker.packetCount(1) == 2; }, 15000));
    ASSERT_EQ(broker.closedAt().size(), 1);
    const qint64 held = broker.closedAt()[0] - broker.acceptedAt()[0];
    const qint64 pause = broker.acceptedAt()[1] - broker.closedAt()[0];
    // 3000 ms each; Qt's coarse timers may fire up to 5 % early, and a loaded machine runs
    // them late.
    EXPECT_GE(held, 2800);
    EXPECT_LE(held, 5500);
    EXPECT_GE(pause, 2800);
    EXPECT_LE(pause, 5500);
    EXPECT_TRUE(log.has(QtWarningMsg, "[MqttClient] Force closing timed-out connection"));
    EXPECT_EQ(seen.connected, 0);
    EXPECT_EQ(seen.disconnected, 1);
    EXPECT_TRUE(seen.errors.contains("Mqtt client error."));
}

TEST(MqttClientScripted, EachAttemptSendsTheSettingsInForceThen)
{
    LogCapture log;
    ScriptedPeer broker;
    broker.accept();
    broker.refuseSubscription("zoltest/refused");
    auto client = clientFor(broker.port());  // every other setting left at its default
    Listener seen(*client);
    client->subscribe("zoltest/twice");
    client->subscribe("zoltest/twice");  // already remembered: not sent again
    client->subscribe("zoltest/refused", 1);
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 1 && broker.packetCount(8) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !seen.errors.isEmpty(); }));
    EXPECT_EQ(seen.errors, QStringList{"Subscription to zoltest/refused failed."});

    const ScriptedPeer::Connect first = ScriptedPeer::parseConnect(broker.connectPackets().at(0));
    ASSERT_TRUE(first.valid);
    EXPECT_EQ(first.protocolName, QString("MQTT"));
    EXPECT_EQ(first.protocolLevel, 4);
    EXPECT_TRUE(first.cleanSession);
    EXPECT_EQ(first.keepAlive, 60);
    EXPECT_FALSE(first.willFlag);  // no will topic set
    EXPECT_FALSE(first.hasUsername);
    EXPECT_FALSE(first.hasPassword);
    EXPECT_TRUE(first.clientId.isEmpty());  // the broker assigns one

    // Changed while connected: only the next attempt carries them.
    client->setClientId("zol-2");
    client->setUsername("driver");
    client->setPassword("s3cret-pw");
    client->setWillTopic("zoltest/will");
    client->setWillMessage("gone");
    seen.errors.clear();
    // Started before the client's pause before the next attempt is.
    QElapsedTimer pause;
    pause.start();
    client->disconnect();
    ASSERT_TRUE(waitUntil([&] { return seen.disconnected == 1; }));
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 2 && broker.packetCount(8) == 4; }, 10000));
    EXPECT_GE(pause.elapsed(), 2800);  // 3000 ms, coarse timer
    // The refused one is tried again on the new connection, and only that is reported.
    ASSERT_TRUE(waitUntil([&] { return !seen.errors.isEmpty(); }));
    EXPECT_EQ(seen.errors, QStringList{"Subscription to zoltest/refused failed."});
    EXPECT_EQ(broker.packetCount(14), 1);  // a clean DISCONNECT, so no will

    const ScriptedPeer::Connect second = ScriptedPeer::parseConnect(broker.connectPackets().at(1));
    ASSERT_TRUE(second.valid);
    EXPECT_EQ(second.clientId, QString("zol-2"));
    EXPECT_EQ(second.username, QString("driver"));
    EXPECT_EQ(second.password, QByteArray("s3cret-pw"));
    EXPECT_TRUE(second.willFlag);
    EXPECT_EQ(second.willQos, 2);
    EXPECT_TRUE(second.willRetain);
    EXPECT_EQ(second.willTopic, QString("zoltest/will"));
    EXPECT_EQ(second.willMessage, QByteArray("gone"));
    EXPECT_FALSE(log.anyContains("s3cret-pw"));
}
