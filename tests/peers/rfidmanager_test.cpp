/*
 * Drives an RfidManager against an MQTT client that stands in for the card-reader service under
 * vaxo/rfid. The tests check the topics and payloads of the manager's requests, how its belief
 * that the reader is on or off follows responses and status reports, and which signal each
 * incoming topic raises. SetUp builds a fresh manager on the unit's client for each test and
 * connects a Recorder to every signal before any reader message is sent. Requests that get an
 * answer share one counter in their topic, starting at 0 per manager, while get requests carry no
 * number. Tests feed reader messages through serviceSays and count published requests through
 * heard.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMetaObject>
#include <QThread>

#include <memory>

#include "manager/mqttclient.h"
#include "peers/rfidmanager.h"
#include "support/logcapture.h"
#include "support/wait.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"
#include "support/wait.h"

using testsupport::LogCapture;
using testsupport::waitUntil;

namespace {

// Every signal of one RfidManager, by name; enabled() and disabled() add an empty map.
struct Recorder {
    // Payloads are keyed by signal name in arrival order. A signal that was never emitted has no
    // key, so count gives 0 and last gives an empty map.
    QMap<QString, QList<QVariantMap>> seen;

    // Connects all twelve signals, so a message that raises any signal at all shows up in total().
    void attach(RfidManager* rfid)
    {
        // Builds one slot per signal name. The inner lambda keeps the name pointer, which points
        // at a string literal and so stays valid for as long as the connection lives.
        const auto into = [this](const char* name) { return [this, name](const QVariantMap& m) { seen[name].append(m); }; };
        QObject::connect(rfid, &RfidManager::info, into("info"));
        QObject::connect(rfid, &RfidManager::status, into("status"));
        QObject::connect(rfid, &RfidManager::config, into("config"));
        QObject::connect(rfid, &RfidManager::error, into("error"));
        QObject::connect(rfid, &RfidManager::cardFound, into("cardFound"));
        QObject::connect(rfid, &RfidManager::cardRemoved, into("cardRemoved"));
        QObject::connect(rfid, &RfidManager::cardAutoread, into("cardAutoread"));
        QObject::connect(rfid, &RfidManager::enabled, [this] { seen["enabled"].append(QVariantMap()); });
        QObject::connect(rfid, &RfidManager::disabled, [this] { seen["disabled"].append(QVariantMap()); });
        QObject::connect(rfid, &RfidManager::cardCreated, into("cardCreated"));
        QObject::connect(rfid, &RfidManager::cardRead, into("cardRead"));
        QObject::connect(rfid, &RfidManager::cardWritten, into("cardWritten"));
    }

    int count(const QString& name) const { return seen.value(name).size(); }
    // With no emission the index is -1, and QList::value returns a default empty map for an index
    // out of range. So last on an unseen signal is an empty map, not undefined behaviour.
    QVariantMap last(const QString& name) const { return seen.value(name).value(seen.value(name).size() - 1); }
    // Sums every signal's list, so a test can assert that a batch of messages raised nothing at
    // all.
    int total() const
    {
        int n = 0;
        for (const auto& list : seen)
            n += list.size();
        return n;
    }
};

// Malformed JSON, or a top level that is not an object, gives an empty object here, so comparisons
// against it stay well defined.
QJsonObject parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// The unit's device-broker client with the card-reader client on it, and the card reader
// emulated as an MQTT client that hears every request.
class RfidManagerTest : public testsupport::PeerServiceTest
{
protected:
    void SetUp() override
    {
        // The emulated reader subscribes to the whole base, so every request the manager publishes
        // is recorded for heard and lastPayload.
        startService(QStringLiteral("rfid-reader"), "vaxo/rfid/#");
        // The manager and its recorder are set up inside the unit's start-up callback, so they
        // exist before any test step sends a message.
        startUnit([this](manager::MqttClient& client) {
            rfid = std::make_unique<RfidManager>(&client);
            seen.attach(rfid.get());
        });
    }

    // Member of the fixture, so it is constructed before SetUp builds the manager.
    testsupport::TempSettings settings;
    LogCapture log;
    std::unique_ptr<RfidManager> rfid;
    Recorder seen;
};

// Enable, write, LED set, create and read take numbers 0 to 4 in call order from one counter. The
// info, status and config gets in between consume no number.
TEST_F(RfidManagerTest, RequestsCarryOneCounterAcrossKindsAndGetsCarryNone)
{
    rfid->enable();
    rfid->writeCard({{"uid", "04AB"}, {"template", "VaxoDESv3"}});
    rfid->ledSet(QJsonObject{{"red", true}, {"green", false}});
    rfid->getInfo();
    rfid->createCard({{"template", "VaxoDOR"}});
    rfid->readCard({{"uid", "04AB"}});
    rfid->getStatus();
    rfid->getConfig();

    // Waiting only for the last publish relies on the broker delivering one client's messages in
    // order, so the earlier payloads are already recorded.
    ASSERT_TRUE(service->waitForMessage("vaxo/rfid/config/get"));
    // Keys come out sorted in the JSON. So write's template precedes uid even though the map
    // literal lists uid first, and green precedes red.
    EXPECT_EQ(service->lastPayload("vaxo/rfid/enable/request/0"), QByteArray(R"({"autoread":true})"));
    EXPECT_EQ(service->lastPayload("vaxo/rfid/card/write/request/1"),
              QByteArray(R"({"template":"VaxoDESv3","uid":"04AB"})"));
    EXPECT_EQ(service->lastPayload("vaxo/rfid/led/set/request/2"), QByteArray(R"({"green":false,"red":true})"));
    EXPECT_EQ(service->lastPayload("vaxo/rfid/card/create/request/3"), QByteArray(R"({"template":"VaxoDOR"})"));
    EXPECT_EQ(service->lastPayload("vaxo/rfid/card/read/request/4"), QByteArray(R"({"uid":"04AB"})"));
    for (const QByteArray topic : {"vaxo/rfid/info/get", "vaxo/rfid/status/get", "vaxo/rfid/config/get"})
        EXPECT_EQ(service->lastPayload(topic), QByteArray("{}")) << topic.constData();

    // Still not known to read: a second enable goes out with the next number.
    rfid->enable();
    // No enable response came, so the manager still believes the reader is off and sends again,
    // with the next number, 5.
    ASSERT_TRUE(service->waitForMessage("vaxo/rfid/enable/request/5"));
    // Log lines name each request with its counter value in brackets.
    EXPECT_TRUE(log.contains("[rfid] Enable request (0)"));
    EXPECT_TRUE(log.contains("[rfid] Write card request (1)"));
    EXPECT_TRUE(log.contains("[rfid] Set leds request (2)"));
}

TEST_F(RfidManagerTest, EnableAndDisableFollowTheReadersLastWord)
{
    rfid->disable();  // a fresh client believes the reader is off
    rfid->enable();
    rfid->enable();
    // Two enables before any answer are both sent, as numbers 0 and 1. The earlier disable sent
    // nothing because a fresh manager already believes the reader is off.
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 2);
    EXPECT_EQ(heard("vaxo/rfid/disable/request/").size(), 0);

    // The completed answer sets the belief to on and emits enabled once, so the third enable sends
    // nothing.
    serviceSays("vaxo/rfid/enable/response/1", R"({"completed":true})");
    EXPECT_EQ(seen.count("enabled"), 1);
    rfid->enable();
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 2);

    rfid->disable();
    // The disable takes the next number, 2, and carries an empty object.
    ASSERT_TRUE(service->waitForMessage("vaxo/rfid/disable/request/2"));
    EXPECT_EQ(service->lastPayload("vaxo/rfid/disable/request/2"), QByteArray("{}"));
    serviceSays("vaxo/rfid/disable/response/2", R"({"completed":true})");
    EXPECT_EQ(seen.count("disabled"), 1);
    rfid->disable();
    EXPECT_EQ(heard("vaxo/rfid/disable/request/").size(), 1);

    // A status with a device state above 1 means reading; 1 and below means not.
    serviceSays("vaxo/rfid/status", R"({"service":true,"device":{"state":2}})");
    // State 2 sets the belief to on, so enable is suppressed and the count stays at 2. State 1
    // turns the belief back to off, so the next enable goes out as request 3.
    rfid->enable();
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 2);
    serviceSays("vaxo/rfid/status", R"({"service":true,"device":{"state":1}})");
    rfid->enable();
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 3);
}

// After a broker restart the unit switches the reader off and at once on again, while the
// reader's retained status still says it reads: the switch-on must not wait for an answer.
TEST_F(RfidManagerTest, ASwitchOnRightAfterAnUnansweredSwitchOffIsSent)
{
    // State 3 makes the manager believe the reader is on. So the disable goes out as request 0,
    // and the enable follows as request 1 without waiting for the disable's answer.
    serviceSays("vaxo/rfid/status", R"({"service":true,"device":{"state":3}})");
    rfid->disable();
    rfid->enable();
    EXPECT_EQ(heard("vaxo/rfid/disable/request/").size(), 1);
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 1);

    // The same the other way round, and the reader's word ends it.
    serviceSays("vaxo/rfid/status", R"({"service":true,"device":{"state":1}})");
    // With the reader believed off after state 1, enable (2) and then disable (3) are both sent.
    // The completed answer to 3 settles the belief at off, so the last disable is suppressed.
    rfid->enable();
    rfid->disable();
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 2);
    EXPECT_EQ(heard("vaxo/rfid/disable/request/").size(), 2);
    serviceSays("vaxo/rfid/disable/response/3", R"({"completed":true})");
    rfid->disable();
    EXPECT_EQ(heard("vaxo/rfid/disable/request/").size(), 2);
}

// The retained status that a reconnect hands out again may arrive after the switch-off went
// out: it does not cancel that switch-off, so the switch-on that follows is still sent.
TEST_F(RfidManagerTest, AStatusBehindAnUnansweredSwitchOffDoesNotSwallowTheSwitchOn)
{
    serviceSays("vaxo/rfid/status", R"({"service":true,"device":{"state":3}})");
    rfid->disable();
    // The repeated state-3 status arrives after disable request 0 has gone out. It does not count
    // as the reader's answer, so the enable still goes out as request 1.
    serviceSays("vaxo/rfid/status", R"({"service":true,"device":{"state":3}})");
    rfid->enable();
    EXPECT_EQ(heard("vaxo/rfid/disable/request/").size(), 1);
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 1);
    // Only the completed answer to the enable settles the belief at on, and then a further enable
    // is suppressed.
    serviceSays("vaxo/rfid/enable/response/1", R"({"completed":true})");
    rfid->enable();
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 1);
}

// While a switch waits for its answer the reader's word alone asks for no second one; the wait
// ends with the answer (failed or not), with a status that shows the state asked for, and when
// the reader service is gone, which also leaves a request sent meanwhile waiting for nothing.
TEST_F(RfidManagerTest, ASwitchWaitsForItsAnswerOrTheReadersEnd)
{
    const QByteArray off = R"({"service":true,"device":{"state":1,"sams":["x"]}})";
    serviceSays("vaxo/rfid/status", off);
    // needsSwitching(on) tells whether a request to reach that state is needed now. With state 1
    // the reader is off, so only switching on is needed.
    EXPECT_TRUE(rfid->needsSwitching(true));
    EXPECT_FALSE(rfid->needsSwitching(false));

    rfid->enable();
    // A sent, unanswered enable makes the answer false even though the reader still reports off. A
    // repeated off status does not reopen the question.
    EXPECT_FALSE(rfid->needsSwitching(true));
    serviceSays("vaxo/rfid/status", off);  // older than the request
    EXPECT_FALSE(rfid->needsSwitching(true));
    serviceSays("vaxo/rfid/enable/response/0", R"({"completed":true})");
    EXPECT_FALSE(rfid->needsSwitching(true));
    // After the completed answer the reader is believed on, so only switching off is needed.
    EXPECT_TRUE(rfid->needsSwitching(false));

    rfid->disable();
    EXPECT_FALSE(rfid->needsSwitching(false));
    // A refused disable ends the wait but leaves the reader believed on.
    serviceSays("vaxo/rfid/disable/response/1", R"({"completed":false})");
    // Still reading and nothing waits, yet a refused switch is not asked for again at once.
    EXPECT_FALSE(rfid->needsSwitching(false));
    // The refusal holds back a retry for a time. The test allows up to 5000 ms for that hold to
    // lapse and does not fix its length.
    EXPECT_TRUE(testsupport::waitUntil([&] { return rfid->needsSwitching(false); }, 5000));

    rfid->disable();
    // This disable is the third numbered request, 2. An off status shows the state asked for, so
    // it ends the wait at once and switching on becomes needed again.
    serviceSays("vaxo/rfid/status", off);
    EXPECT_FALSE(rfid->needsSwitching(false));
    EXPECT_TRUE(rfid->needsSwitching(true));

    rfid->enable();
    EXPECT_FALSE(rfid->needsSwitching(true));
    // A status saying the service is gone ends the wait. The enable sent afterwards does not start
    // a new wait, so switching on is still needed and three enable requests went out in all.
    serviceSays("vaxo/rfid/status", R"({"service":false})");
    EXPECT_TRUE(rfid->needsSwitching(true));
    rfid->enable();
    EXPECT_TRUE(rfid->needsSwitching(true));
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 3);
}

TEST_F(RfidManagerTest, ResponsesThatDidNotCompleteAreFailures)
{
    rfid->enable();
    // An answer without completed counts as a failure. The failure is logged, nothing is emitted
    // and the belief stays off, so the next enable is sent again.
    serviceSays("vaxo/rfid/enable/response/0", "{}");
    EXPECT_TRUE(log.contains("[rfid] Enable response received"));
    EXPECT_TRUE(log.contains("[rfid] Enable request failed"));
    EXPECT_EQ(seen.count("enabled"), 0);
    rfid->enable();  // the flag stayed clear
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 2);

    // Write, read and create answers go on either way: the receiver judges them.
    serviceSays("vaxo/rfid/card/write/response/3",
               R"({"completed":false,"error":{"what":"card removed","code":-2}})");
    ASSERT_EQ(seen.count("cardWritten"), 1);
    EXPECT_FALSE(seen.last("cardWritten").value("completed").toBool());
    EXPECT_EQ(seen.last("cardWritten").value("error").toMap().value("what").toString(), QStringLiteral("card removed"));
    EXPECT_TRUE(log.contains("[rfid] Card write request failed"));

    serviceSays("vaxo/rfid/card/create/response/4", R"({"completed":true})");
    EXPECT_EQ(seen.count("cardCreated"), 1);
    EXPECT_TRUE(log.contains("[rfid] Card create request succeeded"));
}

TEST_F(RfidManagerTest, AnswersAreKnownByTheirTopicPrefix)
{
    // Another client of the connection hears everything under the reader's base.
    ASSERT_TRUE(unit->subscribeAndWait("vaxo/rfid/#"));

    // Extra levels after the number still count, because the match is on the card/read/response
    // prefix.
    serviceSays("vaxo/rfid/card/read/response/7/extra", R"({"completed":true,"data":{"uid":"04AB"}})");
    ASSERT_EQ(seen.count("cardRead"), 1);
    EXPECT_EQ(seen.last("cardRead").value("data").toMap().value("uid").toString(), QStringLiteral("04AB"));

    const int before = seen.total();
    // A truncated word, the bare base, an LED answer, an unknown level under info and a partial
    // card topic raise no signal at all.
    for (const QByteArray topic : {"vaxo/rfid/card/read/respons", "vaxo/rfid", "vaxo/rfid/led/set/response/1",
                                   "vaxo/rfid/info/extra", "vaxo/rfid/card"})
        serviceSays(topic, R"({"completed":true})");
    EXPECT_EQ(seen.total(), before);
}

TEST_F(RfidManagerTest, StatusIsRatedWithTheSecureAccessModules)
{
    // Before any status has arrived the rating is an empty string.
    EXPECT_EQ(rfid->serviceStatus(), QString());

    struct Case {
        const char* status;
        const char* rating;
    };
    // GOOD needs service true, active true and a non-empty sams list. A missing or empty sams, or
    // a service that is false or absent, gives CRITICAL. Only active false, with everything else
    // in order, gives WARNING.
    const Case cases[] = {
        {R"({"service":true,"device":{"state":2,"active":true,"sams":["x"]}})", "GOOD"},
        {R"({"service":true,"device":{"state":2,"active":true,"sams":[]}})", "CRITICAL"},
        {R"({"service":true,"device":{"state":2,"active":true}})", "CRITICAL"},
        {R"({"service":false,"device":{"state":2,"active":true,"sams":["x"]}})", "CRITICAL"},
        {R"({"service":true,"device":{"state":2,"active":false,"sams":["x"]}})", "WARNING"},
        {R"({"device":{"active":true,"sams":["x"]}})", "CRITICAL"},
    };
    for (const Case& c : cases) {
        serviceSays("vaxo/rfid/status", c.status);
        EXPECT_EQ(rfid->serviceStatus(), QString::fromLatin1(c.rating)) << c.status;
        // Whatever the rating, the status signal carries the reader's document unchanged.
        EXPECT_EQ(QJsonObject::fromVariantMap(seen.last("status")), parse(c.status)) << c.status;
    }
}

TEST_F(RfidManagerTest, ReaderDocumentsPassOnUnchanged)
{
    struct Case {
        const char* topic;
        const char* signal;
        const char* log;
    };
    // Each topic maps to one signal and one log text, and the same document passes through with
    // nested data intact.
    const Case cases[] = {
        {"vaxo/rfid/info", "info", "Info received"},
        {"vaxo/rfid/config", "config", "Config received"},
        {"vaxo/rfid/error", "error", "Error received"},
        {"vaxo/rfid/card/found", "cardFound", "Card found received"},
        {"vaxo/rfid/card/removed", "cardRemoved", "Card removed received"},
        {"vaxo/rfid/card/autoread", "cardAutoread", "Card autoread received"},
    };
    const QByteArray doc = R"({"uid":"04AB","type":256,"template":"VaxoDESv3","data":{"x":[1,2]}})";
    for (const Case& c : cases) {
        serviceSays(c.topic, doc);
        ASSERT_EQ(seen.count(c.signal), 1) << c.topic;
        EXPECT_EQ(QJsonObject::fromVariantMap(seen.last(c.signal)), parse(doc)) << c.topic;
        EXPECT_TRUE(log.contains(QStringLiteral("[rfid] ") + c.log)) << c.topic;
    }
    // One emission per case and nothing else: six in all.
    EXPECT_EQ(seen.total(), 6);

    // An empty payload is the empty document; a top level that is no object reads as one.
    serviceSays("vaxo/rfid/card/autoread", "");
    serviceSays("vaxo/rfid/card/found", "[1,2]");
    // The loop already emitted cardAutoread once, so the empty payload makes it two.
    EXPECT_EQ(seen.count("cardAutoread"), 2);
    EXPECT_TRUE(seen.last("cardAutoread").isEmpty());
    EXPECT_TRUE(seen.last("cardFound").isEmpty());
    // CardType is a static map from a numeric card type to its name, read without an instance.
    EXPECT_EQ(RfidManager::CardType.value(512), QStringLiteral("EMV"));
}

TEST_F(RfidManagerTest, MalformedPayloadsAreDroppedOnEveryTopic)
{
    const QByteArray topics[] = {
        "vaxo/rfid/info",          "vaxo/rfid/status",          "vaxo/rfid/config",
        "vaxo/rfid/error",         "vaxo/rfid/card/found",      "vaxo/rfid/card/removed",
        "vaxo/rfid/card/autoread", "vaxo/rfid/enable/response/0", "vaxo/rfid/disable/response/0",
        "vaxo/rfid/card/create/response/0", "vaxo/rfid/card/read/response/0", "vaxo/rfid/card/write/response/0",
    };
    for (const QByteArray& topic : topics) {
        // The payload is cut off after a comma, so it never parses. Each topic logs a warning
        // naming itself and emits nothing.
        serviceSays(topic, R"({"completed":true,)");
        EXPECT_TRUE(log.contains(QStringLiteral("[warning] [rfid] Received malformed data on topic: ")
                                 + QString::fromUtf8(topic)))
            << topic.constData();
    }
    EXPECT_EQ(seen.total(), 0);
    // A malformed status leaves the rating as unset as before.
    EXPECT_EQ(rfid->serviceStatus(), QString());
    rfid->disable();  // no response above set the flag
    EXPECT_EQ(heard("vaxo/rfid/disable/request/").size(), 0);
}

TEST_F(RfidManagerTest, EmptyPayloadsAreEmptyDocumentsOnEveryTopic)
{
    const QByteArray topics[] = {
        "vaxo/rfid/info",          "vaxo/rfid/status",          "vaxo/rfid/config",
        "vaxo/rfid/error",         "vaxo/rfid/card/found",      "vaxo/rfid/card/removed",
        "vaxo/rfid/card/autoread", "vaxo/rfid/enable/response/0", "vaxo/rfid/disable/response/0",
        "vaxo/rfid/card/create/response/0", "vaxo/rfid/card/read/response/0", "vaxo/rfid/card/write/response/0",
    };
    // Of the twelve topics, the seven plain documents and the three card answers emit, each with
    // an empty map.
    for (const QByteArray& topic : topics)
        serviceSays(topic, "");
    // Enable and disable answers without "completed" failed: they alone emit nothing.
    EXPECT_EQ(seen.total(), 10);
    for (const auto& list : seen.seen) {
        for (const QVariantMap& map : list)
            EXPECT_TRUE(map.isEmpty());
    }
    // An empty status has no service field, so it rates CRITICAL.
    EXPECT_EQ(rfid->serviceStatus(), QStringLiteral("CRITICAL"));
}

TEST_F(RfidManagerTest, SetConfigOnlyLogs)
{
    rfid->setConfig();
    // getInfo acts as a marker. Once info/get has arrived, anything published before it has
    // arrived too, so the zero count for config/set is conclusive.
    rfid->getInfo();
    ASSERT_TRUE(service->waitForMessage("vaxo/rfid/info/get"));
    EXPECT_EQ(service->count("vaxo/rfid/config/set"), 0);
    EXPECT_TRUE(log.contains("[rfid] Set config (TBD)"));
}

TEST_F(RfidManagerTest, TwoInstancesOnOneClientBothHearEverything)
{
    // A second manager on the same client gets its own recorder. sync is awaited before the
    // reader's message is sent.
    RfidManager inspection(&unit->client());
    Recorder inspectionSeen;
    inspectionSeen.attach(&inspection);
    ASSERT_TRUE(unit->sync());

    // One message reaches both instances, so each emits once.
    serviceSays("vaxo/rfid/card/autoread", R"({"uid":"04AB","template":"VaxoDOR"})");
    EXPECT_EQ(seen.count("cardAutoread"), 1);
    ASSERT_EQ(inspectionSeen.count("cardAutoread"), 1);
    EXPECT_EQ(inspectionSeen.last("cardAutoread").value("uid").toString(), QStringLiteral("04AB"));

    // Each counts on its own; the answer to one changes the other's belief as well.
    rfid->enable();
    inspection.enable();
    // Each instance counts from 0 on its own, so two enable/request/0 messages are expected.
    ASSERT_TRUE(service->waitForMessage("vaxo/rfid/enable/request/0", 2));
    // One answer sets the belief of both instances to on, so neither sends again and the count
    // stays at two.
    serviceSays("vaxo/rfid/enable/response/0", R"({"completed":true})");
    EXPECT_EQ(seen.count("enabled"), 1);
    EXPECT_EQ(inspectionSeen.count("enabled"), 1);
    rfid->enable();
    inspection.enable();
    EXPECT_EQ(heard("vaxo/rfid/enable/request/").size(), 2);
}

TEST_F(RfidManagerTest, WriteAndLedsCanBeInvokedByNameFromAWorkerThread)
{
    const QVariantMap card{{"uid", "04AB"}, {"template", "VaxoLUCv2"}};
    const QJsonObject leds{{"red", false}, {"green", true}, {"blue", false}, {"yellow", false}};
    bool invoked = false;
    // Each call is posted by name from another thread with a queued connection. invokeMethod
    // returns false if a name or argument type does not resolve, and && stops at the first false.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        invoked = QMetaObject::invokeMethod(rfid.get(), "writeCard", Qt::QueuedConnection, Q_ARG(QVariantMap, card))
                  && QMetaObject::invokeMethod(rfid.get(), "ledSet", Qt::QueuedConnection, Q_ARG(QJsonObject, leds))
                  && QMetaObject::invokeMethod(rfid.get(), "enable", Qt::QueuedConnection);
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_TRUE(invoked);

    // Queued calls run on the manager's thread in the order they were posted, so write, LED set
    // and enable take numbers 0, 1 and 2.
    ASSERT_TRUE(service->waitForMessage("vaxo/rfid/enable/request/2"));
    EXPECT_EQ(parse(service->lastPayload("vaxo/rfid/card/write/request/0")), QJsonObject::fromVariantMap(card));
    EXPECT_EQ(parse(service->lastPayload("vaxo/rfid/led/set/request/1")), leds);
    EXPECT_EQ(service->lastPayload("vaxo/rfid/enable/request/2"), QByteArray(R"({"autoread":true})"));
}

}  // namespace
