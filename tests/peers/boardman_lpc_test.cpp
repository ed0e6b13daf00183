/*
 * These tests emulate the LPC board as an MQTT client that publishes under kBase, and check what
 * the BoardmanLpc client on the unit's broker client makes of each message. They look at the
 * cached status and info structs, the signals recorded in Recorded, and the log lines. SetUp
 * starts the board's side first, then the unit, and builds the client inside the unit's callback
 * with every signal connected. Tests that expect a message to change nothing compare
 * Recorded::total before and after, and compare the cache to values set up earlier. The last test
 * goes the other way: the client publishes power requests and the board checks what it receives.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "manager/mqttclient.h"
#include "peers/boardman_lpc.h"
#include "support/logcapture.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"
#include "support/wait.h"

using testsupport::LogCapture;
using testsupport::MqttPeer;
using testsupport::waitUntil;

namespace {

// Every topic the board publishes on is this base plus a suffix, compared exactly by the client.
// The board's side subscribes to the base's power subtree.
const QByteArray kBase = "vaxo/boardman-lpc";

// Every signal of the client, as the test saw it.
struct Recorded {
    QList<QVariantMap> statuses;
    QList<QVariantMap> infos;
    QList<QPair<int, int>> inputs;
    QList<bool> ignitions;
    QList<double> alarms;
    QList<BoardmanLpc::MuiRawData> samples;
    QList<double> totals;

    // Sums all seven lists, so an unchanged total shows that no signal of any kind fired, not just
    // the one a test looks at.
    int total() const
    {
        return statuses.size() + infos.size() + inputs.size() + ignitions.size() + alarms.size() + samples.size()
               + totals.size();
    }
};

// The unit's device-broker client with the LPC client on it, and the LPC board emulated as
// an MQTT client.
class BoardmanLpcTest : public testsupport::PeerServiceTest
{
protected:
    void SetUp() override
    {
        // The board listens on the power subtree so it can receive what setPower publishes.
        startService(QStringLiteral("boardman-lpc"), kBase + "/power/#");
        // The client is created and connected inside the unit's callback, so every signal has a
        // recorder before the first message can reach it.
        startUnit([this](manager::MqttClient& client) {
            lpc = std::make_unique<BoardmanLpc>(&client);
            QObject::connect(lpc.get(), &BoardmanLpc::status, [this](const QVariantMap& m) { seen.statuses.append(m); });
            QObject::connect(lpc.get(), &BoardmanLpc::info, [this](const QVariantMap& m) { seen.infos.append(m); });
            // Pin and level come as uint8_t and are widened to int, so the list compares against
            // plain integer pairs.
            QObject::connect(lpc.get(), &BoardmanLpc::gpioInputChanged,
                             [this](uint8_t pin, uint8_t value) { seen.inputs.append({pin, value}); });
            QObject::connect(lpc.get(), &BoardmanLpc::ignitionChanged, [this](bool on) { seen.ignitions.append(on); });
            QObject::connect(lpc.get(), &BoardmanLpc::highGAlarm, [this](double acc) { seen.alarms.append(acc); });
            QObject::connect(lpc.get(), &BoardmanLpc::rawData,
                             [this](BoardmanLpc::MuiRawData s) { seen.samples.append(s); });
            QObject::connect(lpc.get(), &BoardmanLpc::totalAcc, [this](double acc) { seen.totals.append(acc); });
        });
    }

    // The board publishes under its base; waits until the unit has handled the message.
    void boardSays(const QByteArray& suffix, const QByteArray& payload) { serviceSays(kBase + "/" + suffix, payload); }

    // All events share one topic, and the handler is chosen by the document's "name" member.
    void event(const QByteArray& json) { boardSays("event", json); }

    // Declared before lpc, so it is destroyed after the client, in reverse order of declaration.
    testsupport::TempSettings settings;
    std::unique_ptr<BoardmanLpc> lpc;
    Recorded seen;
};

// With no status document yet, flags are false, numbers are zero and strings are empty.
// serviceStatus is empty too, not a rating.
TEST_F(BoardmanLpcTest, StatusIsEmptyBeforeTheFirstDocument)
{
    const BoardmanLpc::Status s = lpc->statusStruct();
    EXPECT_FALSE(s.active);
    EXPECT_FALSE(s.ignition);
    EXPECT_FALSE(s.service);
    EXPECT_EQ(s.temperature, 0.0);
    EXPECT_EQ(s.uptime, 0);
    EXPECT_EQ(s.voltage, 0.0);
    EXPECT_TRUE(s.lastBootReason.isEmpty() && s.hardwareStatus.isEmpty() && s.heater.isEmpty() && s.poleId.isEmpty());
    EXPECT_EQ(s.serviceStatus, QString());
    EXPECT_EQ(lpc->infoStruct().serviceVersion, QString());
}

TEST_F(BoardmanLpcTest, StatusDocumentIsCachedFieldByField)
{
    // Adjacent raw literals join into one JSON document, split only to keep lines short.
    boardSays("status", R"({"service":true,"device":{"active":true,"lastBootReason":"watchdog",)"
                        R"("hardwareStatus":"ok","heater":"off","ignition":true,"poleId":"P7",)"
                        R"("temperature":41.5,"uptime":3600,"voltage":24.2}})");
    ASSERT_EQ(seen.statuses.size(), 1);
    // The signal carries the whole parsed document as nested maps, so device fields are reached
    // through the "device" map.
    EXPECT_EQ(seen.statuses.last().value("device").toMap().value("poleId").toString(), QStringLiteral("P7"));
    const BoardmanLpc::Status s = lpc->statusStruct();
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.lastBootReason, QStringLiteral("watchdog"));
    EXPECT_EQ(s.hardwareStatus, QStringLiteral("ok"));
    EXPECT_EQ(s.heater, QStringLiteral("off"));
    EXPECT_TRUE(s.ignition);
    EXPECT_EQ(s.poleId, QStringLiteral("P7"));
    EXPECT_DOUBLE_EQ(s.temperature, 41.5);
    EXPECT_EQ(s.uptime, 3600);
    EXPECT_DOUBLE_EQ(s.voltage, 24.2);
    EXPECT_TRUE(s.service);
    // The rating is derived, not read: boolean "service" true with device "active" true gives
    // GOOD.
    EXPECT_EQ(s.serviceStatus, QStringLiteral("GOOD"));
}

TEST_F(BoardmanLpcTest, StatusRatingAndWronglyTypedValues)
{
    struct Case {
        QByteArray payload;
        const char* rating;
        double temperature;
        int uptime;
    };
    // Only boolean "service" true together with "active" true rates GOOD. "active" false gives
    // WARNING, and "service" that is false, missing or the string "true" gives CRITICAL. A
    // temperature given as text or an uptime of 12.5 reads as 0 without affecting the rating.
    const Case cases[] = {
        {R"({"service":true,"device":{"active":false}})", "WARNING", 0, 0},
        {R"({"service":false,"device":{"active":true}})", "CRITICAL", 0, 0},
        {R"({"device":{"active":true}})", "CRITICAL", 0, 0},
        {R"({"service":"true","device":{"active":true}})", "CRITICAL", 0, 0},
        {R"({"service":true,"device":{"active":true,"temperature":"hot","uptime":12.5}})", "GOOD", 0, 0},
        {R"({"service":true,"device":{"active":true,"temperature":-3,"uptime":12}})", "GOOD", -3, 12},
        // A JSON document that is not an object reads as all defaults.
        {R"([1,2,3])", "CRITICAL", 0, 0},
    };
    // Cases run one after another on the same client. A field missing from a later document still
    // reads 0 (the array case follows temperature -3), so each document replaces the cache rather
    // than merging into it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.constData());
        const int before = seen.statuses.size();
        boardSays("status", c.payload);
        ASSERT_EQ(seen.statuses.size(), before + 1);
        const BoardmanLpc::Status s = lpc->statusStruct();
        EXPECT_EQ(s.serviceStatus, QString::fromLatin1(c.rating));
        EXPECT_EQ(s.temperature, c.temperature);
        EXPECT_EQ(s.uptime, c.uptime);
    }
    // A document that is not an object still emits status, carrying an empty map.
    EXPECT_TRUE(seen.statuses.last().isEmpty());
}

TEST_F(BoardmanLpcTest, MalformedDocumentsAreLoggedAndChangeNothing)
{
    // Sets a known state first, so "changes nothing" can be checked against real values rather
    // than defaults.
    boardSays("status", R"({"service":true,"device":{"active":true,"uptime":5}})");
    boardSays("info", R"({"device":{"firmwareVersion":"3.1"}})");
    const int before = seen.total();

    struct Case {
        QByteArray suffix;
        QByteArray payload;
        const char* warning;
    };
    // Each topic logs its own label. An empty payload, truncated JSON and plain text all count as
    // malformed, including on the event topic.
    const Case cases[] = {
        {"status", "", "[boardman-lpc] Received malformed data on boardman status"},
        {"status", "{\"service\":", "[boardman-lpc] Received malformed data on boardman status"},
        {"info", "", "[boardman-lpc] Received malformed data on boardman info"},
        {"imu/rawData", "accx=1", "[boardman-lpc] Received malformed data on boardman Imu Raw Data"},
        {"imu/totalAcceleration", "", "[boardman-lpc] Received malformed data on boardman Total Acceleration"},
        {"event", "HighGAlarm", "[boardman-lpc] Received malformed data on boardman Lpc Event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix.constData());
        // A capture per case, so each check looks at the lines that case's message produced.
        LogCapture log;
        boardSays(c.suffix, c.payload);
        // The captured lines are printed only when the check fails, to show what was logged
        // instead.
        EXPECT_TRUE(log.contains("[warning] " + QString::fromLatin1(c.warning))) << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(seen.total(), before);
    // Still the values from the first two documents: no malformed message touched the cache.
    EXPECT_EQ(lpc->statusStruct().uptime, 5);
    EXPECT_EQ(lpc->statusStruct().serviceStatus, QStringLiteral("GOOD"));
    EXPECT_EQ(lpc->infoStruct().firmwareVersion, QStringLiteral("3.1"));
}

TEST_F(BoardmanLpcTest, InfoDocumentIsCached)
{
    // Nested "device" and "service" objects map onto flat Info fields; service.type and
    // service.version become serviceType and serviceVersion.
    boardSays("info", R"({"device":{"firmwareVersion":"3.1","hardwareId":"LPC-9","hardwareVersion":"C"},)"
                      R"("service":{"type":"boardman-lpc","version":"1.0.4"}})");
    ASSERT_EQ(seen.infos.size(), 1);
    const BoardmanLpc::Info info = lpc->infoStruct();
    EXPECT_EQ(info.firmwareVersion, QStringLiteral("3.1"));
    EXPECT_EQ(info.hardwareId, QStringLiteral("LPC-9"));
    EXPECT_EQ(info.hardwareVersion, QStringLiteral("C"));
    EXPECT_EQ(info.serviceType, QStringLiteral("boardman-lpc"));
    EXPECT_EQ(info.serviceVersion, QStringLiteral("1.0.4"));
}

TEST_F(BoardmanLpcTest, InertialSamplesAndTotalAccelerationComeOutAsSignals)
{
    // Only whole JSON numbers are read. gyroy given as text and gyroz as 6.5 both come out 0.
    boardSays("imu/rawData", R"({"accx":1,"accy":-2,"accz":980,"gyrox":4,"gyroy":"5","gyroz":6.5})");
    boardSays("imu/totalAcceleration", R"({"totalAcc":1.25})");
    // An empty object still emits totalAcc with 0.0, while an empty payload is malformed and emits
    // nothing.
    boardSays("imu/totalAcceleration", R"({})");

    ASSERT_EQ(seen.samples.size(), 1);
    const BoardmanLpc::MuiRawData& s = seen.samples.first();
    EXPECT_EQ(s.accx, 1);
    EXPECT_EQ(s.accy, -2);
    EXPECT_EQ(s.accz, 980);
    EXPECT_EQ(s.gyrox, 4);
    EXPECT_EQ(s.gyroy, 0);
    EXPECT_EQ(s.gyroz, 0);
    EXPECT_EQ(seen.totals, (QList<double>{1.25, 0.0}));
}

TEST_F(BoardmanLpcTest, InputChangedEventsCarryPinAndLevel)
{
    // data is the text "pin,level". A pin of "x" reads 0, and 300 comes out 44 (300 - 256) after
    // the narrowing to uint8_t.
    event(R"({"name":"InputChanged","data":"3,1"})");
    event(R"({"name":"InputChanged","data":"x,1"})");
    event(R"({"name":"InputChanged","data":"300,1"})");
    EXPECT_EQ(seen.inputs, (QList<QPair<int, int>>{{3, 1}, {0, 1}, {44, 1}}));

    // Three fields, one field, an empty string or a missing data member all log the same error and
    // emit nothing.
    const QByteArray wrong[] = {
        R"({"name":"InputChanged","data":"3,1,0"})",
        R"({"name":"InputChanged","data":"3"})",
        R"({"name":"InputChanged","data":""})",
        R"({"name":"InputChanged"})",
    };
    for (const QByteArray& payload : wrong) {
        SCOPED_TRACE(payload.constData());
        LogCapture log;
        event(payload);
        EXPECT_TRUE(log.contains("[error] [boardman-lpc] InputChanged event data does not contain 2 parameters"));
    }
    // Only the three inputs from the first batch were emitted.
    EXPECT_EQ(seen.inputs.size(), 3);
}

TEST_F(BoardmanLpcTest, IgnitionAndHighGEventsReadTheirDataAsText)
{
    // data is read as text only. "1" is true, while "0", "abc" and the JSON number 1 all emit
    // false rather than an error.
    event(R"({"name":"IgnitionChanged","data":"1"})");
    event(R"({"name":"IgnitionChanged","data":"0"})");
    event(R"({"name":"IgnitionChanged","data":"abc"})");
    event(R"({"name":"IgnitionChanged","data":1})");
    EXPECT_EQ(seen.ignitions, (QList<bool>{true, false, false, false}));

    // The same holds for the alarm: "2.75" gives 2.75, while the number 2.75 and the text "nan"
    // both emit 0.0.
    event(R"({"name":"HighGAlarm","data":"2.75"})");
    event(R"({"name":"HighGAlarm","data":2.75})");
    event(R"({"name":"HighGAlarm","data":"nan"})");
    EXPECT_EQ(seen.alarms, (QList<double>{2.75, 0.0, 0.0}));

    LogCapture log;
    // A missing data member is the one case that logs an error and emits nothing; the counts stay
    // at four and three.
    event(R"({"name":"IgnitionChanged"})");
    event(R"({"name":"HighGAlarm"})");
    EXPECT_TRUE(log.contains("[error] [boardman-lpc] IgnitionChanged event received with invalid payload"));
    EXPECT_TRUE(log.contains("[error] [boardman-lpc] HighGAlarm event received with invalid payload"));
    EXPECT_EQ(seen.ignitions.size(), 4);
    EXPECT_EQ(seen.alarms.size(), 3);
}

TEST_F(BoardmanLpcTest, UnknownEventNamesAreLoggedAndIgnored)
{
    LogCapture log;
    // Names match case-sensitively, so the lower-case name is unsupported. A missing name and a
    // non-string name both log with an empty name, which is why that line is counted twice.
    event(R"({"name":"ignitionChanged","data":"1"})");
    event(R"({"data":"1"})");
    event(R"({"name":7})");
    EXPECT_TRUE(log.contains("[warning] [boardman-lpc] LPC Event not supported : ignitionChanged. Ignoring..."));
    EXPECT_EQ(log.count("[warning] [boardman-lpc] LPC Event not supported : . Ignoring..."), 2);
    EXPECT_EQ(seen.total(), 0);
}

TEST_F(BoardmanLpcTest, OtherTopicsUnderTheBaseAreIgnoredSilently)
{
    LogCapture log;
    // Under the base, only the exact handled suffixes count. The client's own power/set topic,
    // bare "imu", the deeper "status/extra" and upper-case "Status" give no signal, no warning and
    // no cache change.
    boardSays("power/set", R"({"display":true})");
    boardSays("imu", "not json");
    boardSays("status/extra", R"({"service":true})");
    boardSays("Status", R"({"service":true})");
    EXPECT_EQ(seen.total(), 0);
    EXPECT_EQ(log.count("[warning] "), 0);
    EXPECT_EQ(lpc->statusStruct().serviceStatus, QString());
}

TEST_F(BoardmanLpcTest, SetPowerPublishesOneMemberBodyAtQosZero)
{
    QList<manager::MqttMessage> seenByBoard;
    QObject context;
    // The board subscribes at QoS 2, and MQTT delivers at the lower of publish and subscribe QoS,
    // so the QoS 0 seen below is the client's publish level.
    service->client().subscribe(QString::fromLatin1(kBase + "/power/set"), &context,
                              [&](const manager::MqttMessage& m) { seenByBoard.append(m); }, 2);
    // Must succeed before the requests go out, so they are not published ahead of the board's
    // subscription.
    ASSERT_TRUE(service->sync());
    LogCapture log;

    // Each call publishes one JSON object whose only member is named by the first argument and
    // holds the second as a boolean.
    lpc->setPower(QStringLiteral("display"), true);
    lpc->setPower(QStringLiteral("display"), false);
    ASSERT_TRUE(waitUntil([&] { return seenByBoard.size() == 2; }));
    EXPECT_EQ(seenByBoard[0].payload(), QByteArray(R"({"display":true})"));
    EXPECT_EQ(seenByBoard[1].payload(), QByteArray(R"({"display":false})"));
    EXPECT_EQ(seenByBoard[0].qos(), 0);

    // The client hears its own request under "#" and leaves it alone.
    ASSERT_TRUE(unit->waitForMessage(kBase + "/power/set", 2));
    EXPECT_EQ(seen.total(), 0);
    EXPECT_EQ(log.count("[warning] "), 0);

    // A peer that subscribes to the whole base only after the requests sees nothing, so they were
    // not published as retained.
    MqttPeer late(broker->port(), QStringLiteral("late-board"));
    late.subscribe(kBase + "/#");
    ASSERT_TRUE(late.connectAndWait());
    EXPECT_TRUE(late.messages().isEmpty());
}

}  // namespace
