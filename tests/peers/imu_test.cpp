/*
 * These tests feed the Imu analyser synthetic GPS samples and high-G alarms through its two slots,
 * and read the behaviour events it publishes on kEvents, as heard by an emulated back-office
 * client. A sample is classified against the oldest in the window by averaging speed, and heading
 * as a circular mean, over the window plus the new sample. With a default window of three, that is
 * four samples. An armed alarm turns a large difference into a harsh behaviour or a speeding
 * episode, and the event goes out only when the behaviour ends. Several tests rebuild the analyser
 * and clear the heard messages so that each case starts empty.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <initializer_list>
#include <memory>

#include "manager/logger.h"
#include "manager/mqttclient.h"
#include "peers/imu.h"
#include "support/messagelog.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"
#include "support/wait.h"

using testsupport::MessageLog;

namespace {

// The back office's side subscribes here; events() parses whatever it has heard.
const QByteArray kEvents = "vaxo/zol/behaviour/event";

// The analyser with a gap limit short enough for a test to wait out.
class ShortGapImu : public Imu
{
public:
    ShortGapImu(manager::MqttClient* client, qint64 gapMs) : Imu(client) { setGapLimit(gapMs); }
};

// The restart is told at debug level only.
struct DebugLevel {
    // Sets the logger back to Info on leaving the scope, so later tests start at that level.
    DebugLevel() { manager::Logger::instance()->setLevel(manager::Logger::Debug); }
    ~DebugLevel() { manager::Logger::instance()->setLevel(manager::Logger::Info); }
};

// Only speed (km/h) and heading are set; every other telemetry field stays default.
GpsManager::Telemetry sample(double speed, double direction = 0)
{
    GpsManager::Telemetry t;
    t.groundSpeed = speed;
    t.direction = direction;
    return t;
}

// The analyser on the unit's device-broker client; the back office's side of the events is
// an emulated MQTT client that hears the event topic.
class ImuTest : public testsupport::PeerServiceTest
{
protected:
    void SetUp() override
    {
        startService(QStringLiteral("event-listener"), kEvents);
        startUnit([this](manager::MqttClient& client) { imu = std::make_unique<Imu>(&client); });
    }

    // All samples fed this way head 0, so only speed can trigger anything.
    void feed(std::initializer_list<double> speeds)
    {
        for (double speed : speeds)
            imu->onReceivedGpsTelemetry(sample(speed));
    }

    // Parses every message heard so far on the topic; a payload that is not an object gives an
    // empty object.
    QList<QJsonObject> events()
    {
        QList<QJsonObject> found;
        for (const auto& m : heard(kEvents))
            found.append(QJsonDocument::fromJson(m.payload).object());
        return found;
    }

    testsupport::TempSettings settings;
    std::unique_ptr<Imu> imu;
};

TEST_F(ImuTest, SpeedingEndsOnlyFiveBelowTheLimitWithTheWholeMaximum)
{
    // With the default limit, 97 keeps the episode open and 95 ends it. The event reports the
    // maximum 104.6 cut to 104, and "acc" is null because no alarm came.
    feed({101.9, 104.6, 97});
    EXPECT_TRUE(events().isEmpty());

    feed({95});
    const QList<QJsonObject> sent = events();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(QJsonDocument(sent.first()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"acc":null,"duration":1,"speed":104,"type":"speeding"})"));

    // A new episode starts from scratch.
    feed({120, 80});
    ASSERT_EQ(events().size(), 2);
    EXPECT_EQ(events().last().value("speed").toInt(), 120);
}

TEST_F(ImuTest, SpeedLimitIsReadAtEverySample)
{
    // Set after the analyser was built and still honoured. 60 starts an episode and 45, five below
    // 50, ends it.
    settings.set(QStringLiteral("imu/speed_limit"), 50);
    feed({60, 45});
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(events().first().value("speed").toInt(), 60);
}

// Three samples fill the window; an alarm arms it; the fourth is classified against the
// average of all four. Repeating the fourth then ends whatever it started: the window soon
// holds nothing else, which is normal by any measure.
TEST_F(ImuTest, ClassificationBoundaries)
{
    struct Case {
        const char* name;
        double alarm;
        double speeds[4];  // oldest first
        double directions[4];
        const char* type;  // the one event, or none
    };
    // Averages run over four against the oldest sample. For {50,40,39,29}, 158/4 = 39.5 is 10.5
    // below 50, which is braking, but exactly 10 below is not. Acceleration counts at exactly 10
    // above (240/4 = 60), not at 59.975. Heading differences are cut to whole degrees and must
    // exceed 30. Through north, {2,330,330,298} averages 32 degrees off. An alarm of 0 or below
    // does not arm.
    const Case cases[] = {
        {"braking exactly at the limit", 1.5, {50, 40, 40, 30}, {0, 0, 0, 0}, nullptr},
        {"braking half a km/h over it", 1.5, {50, 40, 39, 29}, {0, 0, 0, 0}, "harshBraking"},
        {"acceleration exactly at the limit", 1.5, {50, 60, 60, 70}, {0, 0, 0, 0}, "harshAcceleration"},
        {"acceleration just below it", 1.5, {50, 60, 60, 69.9}, {0, 0, 0, 0}, nullptr},
        {"turn of 30 degrees", 1.5, {50, 50, 50, 50}, {0, 30, 30, 60}, nullptr},
        {"turn of 30.9 degrees, cut to 30", 1.5, {50, 50, 50, 50}, {0, 30.9, 30.9, 61.8}, nullptr},
        {"turn of 31.2 degrees", 1.5, {50, 50, 50, 50}, {0, 31.2, 31.2, 62.4}, "sharpCornering"},
        {"through north: 359 to 1 is 2 degrees", 1.5, {50, 50, 50, 50}, {359, 1, 1, 3}, nullptr},
        {"through north the other way", 1.5, {50, 50, 50, 50}, {2, 330, 330, 298}, "sharpCornering"},
        {"no alarm", 0, {50, 40, 39, 29}, {0, 0, 0, 0}, nullptr},
        {"alarm below zero", -2, {50, 40, 39, 29}, {0, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh analyser per case, so no window or episode carries over; clear() drops earlier
        // events.
        imu = std::make_unique<Imu>(&unit->client());
        service->clear();
        for (int i = 0; i < 3; ++i)
            imu->onReceivedGpsTelemetry(sample(c.speeds[i], c.directions[i]));
        imu->onReceivedHighGAlarm(c.alarm);
        imu->onReceivedGpsTelemetry(sample(c.speeds[3], c.directions[3]));
        // Classifying a harsh behaviour publishes nothing; the event waits for the behaviour to
        // end.
        EXPECT_TRUE(events().isEmpty());

        // Repeating the fourth sample four times fills the window with it, so the average meets
        // the oldest and the behaviour ends.
        for (int i = 0; i < 4; ++i)
            imu->onReceivedGpsTelemetry(sample(c.speeds[3], c.directions[3]));
        const QList<QJsonObject> sent = events();
        if (!c.type) {
            EXPECT_TRUE(sent.isEmpty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().value("type").toString(), QString::fromLatin1(c.type));
        EXPECT_DOUBLE_EQ(sent.first().value("speed").toDouble(), c.speeds[3]);
        // acc is the alarm times 1000: 1.5 gives 1500.
        EXPECT_DOUBLE_EQ(sent.first().value("acc").toDouble(), 1500);
        EXPECT_DOUBLE_EQ(sent.first().value("duration").toDouble(), 1);
    }
}

TEST_F(ImuTest, EventCarriesThePeakAtTheLastHarshClassification)
{
    // A limit of 500 keeps speeding out of this test.
    settings.set(QStringLiteral("imu/speed_limit"), 500);
    struct Case {
        const char* name;
        bool brakesOnceMore;
        double endSpeed;  // brings the average back to the oldest sample
        double acc;
    };
    // The event carries the highest alarm seen up to the last harsh classification. With braking
    // again at 0, the 2.0 alarm counts (2000). Without it, only the first 1.5 counts (1500). The
    // end speeds bring the average back to 80: [80,20,0,220] and [80,80,20,140] both average 80.
    for (const Case& c : {Case{"second alarm, then braking again", true, 220, 2000},
                          Case{"second alarm, then normal at once", false, 140, 1500}}) {
        SCOPED_TRACE(c.name);
        imu = std::make_unique<Imu>(&unit->client());
        service->clear();
        feed({80, 80, 80});
        imu->onReceivedHighGAlarm(1.5);
        feed({20});  // (20 + 240) / 4 = 65: 15 below 80
        imu->onReceivedHighGAlarm(2.0);
        imu->onReceivedHighGAlarm(1.8);
        if (c.brakesOnceMore)
            feed({0});  // (0 + 20 + 160) / 4 = 45: 35 below 80
        feed({c.endSpeed});
        const QList<QJsonObject> sent = events();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().value("type").toString(), QStringLiteral("harshBraking"));
        EXPECT_DOUBLE_EQ(sent.first().value("acc").toDouble(), c.acc);
        EXPECT_DOUBLE_EQ(sent.first().value("speed").toDouble(), c.endSpeed);
    }
}

TEST_F(ImuTest, OneBehaviourTurningIntoAnotherEndsTheFirst)
{
    imu->onReceivedGpsTelemetry(sample(50, 0));
    imu->onReceivedGpsTelemetry(sample(50, 60));
    imu->onReceivedGpsTelemetry(sample(50, 60));
    imu->onReceivedHighGAlarm(3);
    // The circular mean of 0, 60, 60 and 60 is about 46 degrees, more than 30 off the oldest
    // heading.
    imu->onReceivedGpsTelemetry(sample(50, 60));  // mean heading 46 against 0: cornering
    EXPECT_TRUE(events().isEmpty());
    imu->onReceivedGpsTelemetry(sample(8, 60));  // (8 + 150) / 4 = 39.5 against 50: braking
    // Braking starting ends cornering, which is sent with this sample's speed, 8, and the alarm's
    // 3000. The braking episode has not ended, so it sends nothing yet.
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(events().first().value("type").toString(), QStringLiteral("sharpCornering"));
    EXPECT_DOUBLE_EQ(events().first().value("speed").toDouble(), 8);
    EXPECT_DOUBLE_EQ(events().first().value("acc").toDouble(), 3000);
}

TEST_F(ImuTest, LongPauseBetweenSamplesDropsAlarmBehaviourAndSpeeding)
{
    DebugLevel debug;  // before the collector: the logger may install its own handler
    MessageLog log(QStringLiteral("[imu] "));
    const qint64 gapMs = 1000;
    imu = std::make_unique<ShortGapImu>(&unit->client(), gapMs);
    service->clear();

    feed({150, 150, 150});
    imu->onReceivedHighGAlarm(1.5);
    feed({100});  // (100 + 450) / 4 = 137.5 against 150: braking; still speeding
    QElapsedTimer pause;
    pause.start();
    // Waits well past the gap, with enough timeout to tolerate a slow machine.
    ASSERT_TRUE(testsupport::waitUntil([&] { return pause.elapsed() > gapMs + 500; }, gapMs + 5000));

    // After the restart, the 10 would be braking ((180 + 10)/4 = 47.5 against 60), but the alarm
    // was dropped. The 150 speeding episode is gone too, so nothing is sent.
    feed({60, 60, 60, 10, 60});
    EXPECT_EQ(log.count(QStringLiteral("[imu] Restarting IMU")), 1);
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(ImuTest, SamplesWithoutFiniteSpeedOrHeadingAreSkipped)
{
    MessageLog log(QStringLiteral("[imu] "));
    feed({120});
    // A NaN speed and an infinite heading are each logged and skipped, and the speeding episode
    // from 120 stays open until the 50.
    imu->onReceivedGpsTelemetry(sample(std::nan(""), 0));
    imu->onReceivedGpsTelemetry(sample(50, INFINITY));
    EXPECT_EQ(log.count(QStringLiteral("[imu] Skipping GPS sample without a finite speed and heading")), 2);
    EXPECT_TRUE(events().isEmpty());
    feed({50});
    EXPECT_EQ(events().size(), 1);
}

TEST_F(ImuTest, SpeedsNoVehicleHasAreSkipped)
{
    MessageLog log(QStringLiteral("[imu] "));
    feed({120});
    // A receiver's fault: a speed no whole number of km/h can hold, and one below zero.
    feed({3.6e12, -20});
    EXPECT_EQ(log.countStartingWith(QStringLiteral("[imu] Skipping GPS sample with a speed no vehicle has: ")), 2);
    feed({1000, 50});
    const QList<QJsonObject> sent = events();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("speed").toInt(), 1000);
    // A standing vehicle is a speed like any other.
    feed({0});
    EXPECT_EQ(log.countStartingWith(QStringLiteral("[imu] Skipping GPS sample with a speed no vehicle has: ")), 2);
}

TEST_F(ImuTest, WindowBelowTwoIsRaisedToTwo)
{
    // With a window of 0 raised to 2, averages run over three samples. 50, 50, 10 averages 36.7,
    // more than 10 below, so it is braking. 50, 10, 60 averages 40, exactly 10 below, so it is
    // normal and the braking ends.
    settings.set(QStringLiteral("imu/gpsdata_window"), 0);
    imu = std::make_unique<Imu>(&unit->client());
    service->clear();
    feed({50, 50});
    imu->onReceivedHighGAlarm(1);
    feed({10});  // (10 + 100) / 3 against 50: braking
    feed({60});  // (60 + 10 + 50) / 3 = 40 against 50: normal, ends it
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(events().first().value("type").toString(), QStringLiteral("harshBraking"));
}

}  // namespace
