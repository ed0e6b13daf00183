#pragma once

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "announcer/announcer_p.h"
#include "announcer/assettree.h"
#include "peers/boardman_lpc.h"
#include "peers/inspector.h"
#include "peers/obumanager.h"
#include "support/audioservice.h"
#include "support/broker.h"
#include "support/fixtures.h"
#include "support/messagelog.h"
#include "support/mqttpeer.h"
#include "support/tempsettings.h"
#include "support/wait.h"

namespace announcertest {

inline const QByteArray kRoute = "vaxo/obu/services/route";
inline const QByteArray kProgress = "vaxo/obu/services/route/progress";
inline const QByteArray kFare = "vaxo/obu/services/fare";
inline const QByteArray kDbStatus = "vaxo/db/status";
inline const QByteArray kAssetdata = "vaxo/obu/services/masterdata";
inline const QByteArray kAnnouncements = "vaxo/obu/services/announcements/1";
inline const QByteArray kLpcEvent = "vaxo/boardman-lpc/event";

// The announcer among the real clients it listens to, each on a real broker: the OBU link
// on the OBU connection, the LPC board and audio clients on the device connection. The OBU,
// the LPC board and the audio service are emulated as MQTT clients of the test. The route
// is the trip fixture's (public route 17, stops 5001..5009 with public ids 1001..1009).
// Message ticks are driven by the test, at the time the test sets.
class AnnouncerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        broker = new testsupport::Broker;
        ASSERT_TRUE(broker->start());
    }
    static void TearDownTestSuite()
    {
        delete broker;
        broker = nullptr;
    }

    void SetUp() override
    {
        settings.set("obu/base", "vaxo/validator/ZT0042");
        settings.set("announcer/messages_dir", messagesDir.path());
        settings.set("announcer/messages_interval_sec", 3600);
        settings.set("inspector/timeout_ms", 1000);

        audio = std::make_unique<testsupport::AudioService>(broker->port());
        ASSERT_TRUE(audio->start());
        outside = std::make_unique<testsupport::MqttPeer>(broker->port(), QStringLiteral("obu-and-lpc"));
        ASSERT_TRUE(outside->connectAndWait());

        device = std::make_unique<testsupport::MqttPeer>(broker->port(), QStringLiteral("zol"));
        obuLink = std::make_unique<testsupport::MqttPeer>(broker->port(), QStringLiteral("validator-ZT0042"));
        inspector = std::make_unique<Inspector>(&device->client());
        lpc = std::make_unique<BoardmanLpc>(&device->client());
        obu = std::make_unique<ObuManager>(&obuLink->client());
        makeAnnouncer();
        ASSERT_TRUE(device->connectAndWait());
        ASSERT_TRUE(obuLink->connectAndWait());
    }

    void TearDown() override
    {
        announcer.reset();
        obu.reset();
        lpc.reset();
        inspector.reset();
    }

    // A new announcer, as after a restart of the program.
    void makeAnnouncer()
    {
        announcer.reset();
        announcer = std::make_unique<AnnouncerPrivate>(&device->client(), lpc.get(), obu.get(), inspector.get());
        announcer->setClock([this] { return now; });
    }

    // The OBU or the LPC board publishes; returns once the unit's client has handled it.
    void say(testsupport::MqttPeer& unit, const QByteArray& topic, const QByteArray& payload)
    {
        const int before = unit.count(topic);
        ASSERT_TRUE(outside->publish(topic, payload));
        ASSERT_TRUE(unit.waitForMessage(topic, before + 1));
    }

    void startRoute()
    {
        say(*obuLink, kRoute, testsupport::loadFixture("trip", "route_start.json"));
        say(*obuLink, kFare, testsupport::loadFixture("trip", "fares.json"));
        const QJsonObject deviceJson{{"vehicleUuid", "veh-7"}, {"carrierId", 3}, {"id", 42}, {"userId", 7}};
        say(*obuLink, kDbStatus,
            QJsonDocument(QJsonObject{{"service", true}, {"state", 1}, {"device", deviceJson}}).toJson());
        ASSERT_TRUE(log.anyContains("[announcer] Announcements parsed: ") || log.anyContains("No announcements due to"));
    }

    void assets(const QString& dir) { say(*obuLink, kAssetdata, QJsonDocument(QJsonObject{{"path", dir}, {"version", "3"}}).toJson()); }

    // event: "approaching", "arrived" or "leaving"; stop 5001..5009.
    void progress(const char* event, int stopId)
    {
        const QJsonObject doc{{"event", event}, {"progress%", 10}, {"routeId", 101}, {"stopId", stopId},
                              {"stopSequence", stopId - 5000}};
        say(*obuLink, kProgress, QJsonDocument(doc).toJson());
    }

    void doors(bool open, int pin = 2)
    {
        const QJsonObject doc{{"name", "InputChanged"}, {"data", QStringLiteral("%1,%2").arg(pin).arg(open ? 1 : 0)}};
        say(*device, kLpcEvent, QJsonDocument(doc).toJson());
    }

    // Everything the clients were sent so far is handled, and the plays it asked for
    // have reached the audio service.
    void settle()
    {
        ASSERT_TRUE(outside->sync());
        ASSERT_TRUE(device->sync());
        ASSERT_TRUE(audio->peer().sync());
        testsupport::spin(50);
    }

    // The files the audio service was asked to play, as names in pa/audio/ or paths.
    QStringList played() const { return audio->playedFiles(); }

    // The running play ends; the next one, if any, is requested.
    void endPlay()
    {
        ASSERT_FALSE(audio->plays().isEmpty());
        const int ended = log.countStartingWith("[inspector] Ended vehicle");
        audio->end(audio->plays().last().id);
        ASSERT_TRUE(testsupport::waitUntil(
            [this, ended] { return log.countStartingWith("[inspector] Ended vehicle") > ended; }));
        settle();
    }

    static testsupport::Broker* broker;
    testsupport::TempSettings settings;
    testsupport::MessageLog log;
    QTemporaryDir messagesDir;
    QDateTime now = QDateTime::currentDateTime();
    std::unique_ptr<testsupport::AudioService> audio;
    std::unique_ptr<testsupport::MqttPeer> outside;
    std::unique_ptr<testsupport::MqttPeer> device;
    std::unique_ptr<testsupport::MqttPeer> obuLink;
    std::unique_ptr<Inspector> inspector;
    std::unique_ptr<BoardmanLpc> lpc;
    std::unique_ptr<ObuManager> obu;
    std::unique_ptr<AnnouncerPrivate> announcer;
};

inline testsupport::Broker* AnnouncerTest::broker = nullptr;

}  // namespace announcertest
