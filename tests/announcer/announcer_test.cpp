/*
 * Exercises the announcer's stop announcements end to end: each test builds an asset tree of route
 * index, destination and announcement files, then feeds route-progress, door and audio-status
 * events through the fixture and checks which audio files were requested and what was logged. A
 * stop announcement is held until something lets it play: the doors opening after an arrival, a
 * leave event, switching on, or the end of the running play. `played()` lists the requested files
 * in order, and `endPlay()` finishes the running play so that a waiting announcement can start.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "announcer/announcer_fixture.h"

using announcertest::AssetTree;
using announcertest::StopKeys;

namespace {

// Stops 1001..1009 of route 17 (stop 1006 has no announcements), this-stop key 100 + n and
// next-stop key 200 + n, with files tsa_<code>.wav and nsa_<code>.wav.
class StopAnnouncementTest : public announcertest::AnnouncerTest
{
protected:
    void SetUp() override
    {
        AnnouncerTest::SetUp();
        std::vector<StopKeys> stops;
        std::vector<std::pair<QString, QString>> table;
        QStringList files;
        // Stop 1006 is kept out of the destination while its keys and files still go into pa.json
        // and the audio folder, so 8 stops reach the route, matching the "Announcements parsed: 8"
        // line that ready() checks.
        for (int n = 1; n <= 9; ++n) {
            const QString code = QString::number(1000 + n);
            if (n != 6)
                stops.push_back({code, 100 + n, 200 + n});
            table.emplace_back(QString::number(100 + n), "tsa_" + code + ".wav");
            table.emplace_back(QString::number(200 + n), "nsa_" + code + ".wav");
            files << "tsa_" + code + ".wav" << "nsa_" + code + ".wav";
        }
        // The route index lists "5", which points the announcer at 5.json; that file holds route
        // code 17 with id 1.
        tree.routeIndex({"5"});
        tree.write("5.json", AssetTree::destination("17", 1, stops));
        tree.paJson(table);
        tree.audio(files);
    }

    // Path the announcer is expected to request for a stop code; tsa(1004), for example, gives
    // <dir>/pa/audio/tsa_1004.wav.
    QString tsa(int stop) const { return tree.audioPath(QStringLiteral("tsa_%1.wav").arg(stop)); }
    QString nsa(int stop) const { return tree.audioPath(QStringLiteral("nsa_%1.wav").arg(stop)); }

    // Switched on, on the route, with the asset tree known.
    void ready()
    {
        announcer->setEnabled(true);
        startRoute();
        assets(tree.dir());
        settle();
        // A failed ASSERT here returns only from ready(), so the calling test body still runs
        // after the failure is reported.
        ASSERT_TRUE(log.anyContains("[announcer] Announcements parsed: 8"));
    }

    AssetTree tree;
};

TEST_F(StopAnnouncementTest, ArrivalIsAnnouncedOnceWhenTheDoorsOpen)
{
    ready();
    // Progress events carry the stop id (5000 + n) and announcements are picked by the public id
    // (1000 + n), as the logged lines show; while the doors are closed, the arrival alone plays
    // nothing.
    progress("arrived", 5004);
    settle();
    EXPECT_TRUE(played().isEmpty());

    doors(true);
    settle();
    EXPECT_EQ(played(), QStringList{tsa(1004)});
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] Current Stop : (id=5004, publicId=1004) Ippodromos"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] Next Stop    : (id=5005, publicId=1005) Stadio"));
    endPlay();

    // Closing and opening again at the same stop announces nothing more.
    doors(false);
    doors(true);
    settle();
    EXPECT_EQ(played().size(), 1);

    // A repeated arrival with the doors open announces again.
    progress("arrived", 5004);
    settle();
    EXPECT_EQ(played(), (QStringList{tsa(1004), tsa(1004)}));
    endPlay();

    // Another input than the doors changes nothing.
    doors(false, 3);
    EXPECT_TRUE(log.has(QtWarningMsg, "[announcer] LPC Event GPIO(3) does not refer to door GPIO(2)"));
}

TEST_F(StopAnnouncementTest, LeavingAnnouncesTheNextStopWhateverTheDoors)
{
    ready();
    progress("leaving", 5004);
    settle();
    EXPECT_EQ(played(), QStringList{nsa(1005)});
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] isLastStop   : false"));
    endPlay();

    // The last stop: its own announcement plays on arrival, nothing after it.
    doors(true);
    // With the doors already open, the arrival at the final stop plays at once.
    progress("arrived", 5009);
    settle();
    EXPECT_EQ(played().last(), tsa(1009));
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] isLastStop   : true"));
    endPlay();
    // Leaving the last stop has no next stop to announce, so the count stays at 2.
    progress("leaving", 5009);
    settle();
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] isLastStop   : true"));
    EXPECT_EQ(played().size(), 2);

    // A stop without announcements: said so, nothing played.
    progress("arrived", 5006);
    settle();
    EXPECT_TRUE(log.has(QtWarningMsg, "[announcer] No available announcement"));
    EXPECT_EQ(played().size(), 2);
}

TEST_F(StopAnnouncementTest, DoorsAlreadyOpenAndApproachingEvents)
{
    ready();
    doors(true);
    // Even with the doors open, an approaching event plays nothing.
    progress("approaching", 5002);
    settle();
    EXPECT_TRUE(played().isEmpty());
    progress("arrived", 5003);
    settle();
    EXPECT_EQ(played(), QStringList{tsa(1003)});
    endPlay();

    // An approaching event replaces the arrival: the doors announce nothing after it.
    progress("approaching", 5004);
    doors(false);
    doors(true);
    settle();
    EXPECT_EQ(played().size(), 1);
}

TEST_F(StopAnnouncementTest, SwitchingOnPlaysTheEventThatCameWhileOff)
{
    // The announcer starts disabled here; the arrival is held rather than dropped and plays as
    // soon as setEnabled(true) runs.
    startRoute();
    assets(tree.dir());
    doors(true);
    progress("arrived", 5002);
    settle();
    EXPECT_TRUE(played().isEmpty());
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] Not announcing due to: disabled"));

    announcer->setEnabled(true);
    settle();
    EXPECT_EQ(played(), QStringList{tsa(1002)});
    endPlay();

    announcer->setEnabled(false);
    // While disabled, a leave event is held in the same way and becomes the next-stop announcement
    // for 1005's successor, 1003, once switched on.
    progress("leaving", 5002);
    settle();
    EXPECT_EQ(played().size(), 1);
    announcer->setEnabled(true);
    settle();
    EXPECT_EQ(played().last(), nsa(1003));
}

TEST_F(StopAnnouncementTest, ANewerStopAnnouncementReplacesTheOneWaiting)
{
    ready();
    doors(true);
    progress("arrived", 5002);
    settle();
    ASSERT_EQ(played(), QStringList{tsa(1002)});

    // Two arrivals come during a running play; only the latest waits, so tsa_1003 is never played.
    progress("arrived", 5003);
    progress("arrived", 5004);
    settle();
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] Already in playback cycle"));
    EXPECT_EQ(played().size(), 1);

    endPlay();
    EXPECT_EQ(played(), (QStringList{tsa(1002), tsa(1004)}));
    // Nothing is waiting now, so ending this play starts nothing.
    endPlay();
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] No pending messages"));
    EXPECT_EQ(played().size(), 2);
}

TEST_F(StopAnnouncementTest, MicrophoneReleaseDropsWhatWaitsAndBusySpeakersHoldIt)
{
    ready();
    doors(true);
    progress("arrived", 5002);
    settle();
    progress("leaving", 5002);
    settle();
    ASSERT_EQ(played().size(), 1);

    // The driver spoke: what waited is dropped, the running play ends its cycle.
    audio->audioStatus(R"({"mic": {"busy": true}})");
    audio->audioStatus(R"({"mic": {"busy": false}})");
    // The status change is handled asynchronously, so the test polls for the status line that
    // shows the microphone free before it ends the play.
    ASSERT_TRUE(testsupport::waitUntil([this] { return log.anyContains("[inspector] internal: false, headset: false, vehicle: false, mic: false"); }));
    endPlay();
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] No pending messages"));
    EXPECT_EQ(played().size(), 1);

    // Busy speakers: the announcement waits for the next trigger.
    audio->audioStatus(R"({"vehicle": {"busy": true}})");
    settle();
    progress("arrived", 5003);
    settle();
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] Vehicle speakers are busy"));
    EXPECT_EQ(played().size(), 1);
    audio->audioStatus(R"({"vehicle": {"busy": false}})");
    settle();
    // Freeing the speakers does not start the held arrival; the onVehicleTimeout() call is the
    // trigger that does.
    announcer->onVehicleTimeout();
    settle();
    EXPECT_EQ(played().last(), tsa(1003));
}

TEST_F(StopAnnouncementTest, NamesThatLeaveTheAssetFolderAreNotPlayed)
{
    QFileInfo folder(tree.dir());
    struct Case {
        QString systemName;
        QString assetDir;
    };
    // Three names leave the folder by climbing with "..", by being absolute, or by climbing after
    // a subfolder; the last case uses a plain name but reaches the asset folder through a ".."
    // path, and it is still skipped.
    const Case cases[] = {
        {"../../../../etc/passwd", tree.dir()},
        {"/etc/passwd", tree.dir()},
        {"ok/../../../x.wav", tree.dir()},
        {"tsa_1002.wav", tree.dir() + "/../" + folder.fileName()},
    };
    ready();
    doors(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemName.toStdString() + " in " + c.assetDir.toStdString());
        log.clear();
        // pa.json is rewritten for each case with key 102 only, the this-stop key of stop 1002,
        // and assets() makes the announcer read it again.
        tree.paJson({{"102", c.systemName}});
        assets(c.assetDir);
        progress("arrived", 5002);
        settle();
        EXPECT_TRUE(log.anyContains("[announcer] Skipping announcement: '" + c.systemName + "'"));
        EXPECT_TRUE(played().isEmpty());
    }
}

TEST_F(StopAnnouncementTest, RouteEndStopsAnnouncingUntilTheNextRoute)
{
    ready();
    doors(true);
    // A route-end document is pushed over the OBU link; after it, door events are refused as not
    // on route and a direct onRouteProgress call logs a warning.
    say(*obuLink, announcertest::kRoute, testsupport::loadFixture("trip", "route_end.json"));
    log.clear();
    doors(false);
    EXPECT_TRUE(log.has(QtInfoMsg, "[announcer] Not announcing due to: not on route"));
    announcer->onRouteProgress(ferovo::RouteProgress(101, 5002));
    EXPECT_TRUE(log.has(QtWarningMsg, "[announcer] Not on route"));

    // A new route start is enough for the next arrival to be announced again.
    startRoute();
    doors(true);
    progress("arrived", 5002);
    settle();
    EXPECT_EQ(played(), QStringList{tsa(1002)});
}

}  // namespace
