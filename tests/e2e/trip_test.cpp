#include "e2e_fixture.h"

#include <QJsonDocument>

using testsupport::waitUntil;

namespace {

class TripScenario : public e2e::UnitScenario
{
};

}  // namespace

// (a) The OBU starts a route: the unit comes off its out-of-order screen and switches both
// readers on; its progress moves the stop that results name.
TEST_F(TripScenario, RouteStartFromTheObuWithProgress)
{
    // In service but without a route: out of order, readers off. Until the database
    // service's device record names the driver, the card reader is on for staff cards.
    ASSERT_TRUE(world->waitState(QStringLiteral("hasUser"), true));
    // Whatever the unit asked of the readers before it said so has reached them now.
    ASSERT_TRUE(peers().reader->reader.sync());
    ASSERT_TRUE(peers().scanner->peer.sync());
    EXPECT_TRUE(waitUntil([&] { return peers().ui->screen == 0; })) << peers().ui->screen;
    EXPECT_TRUE(waitUntil([&] { return !peers().reader->enabled; })) << "card reader on";
    EXPECT_TRUE(waitUntil([&] { return !peers().scanner->enabled; })) << "QR scanner on";
    EXPECT_TRUE(waitUntil([&] {
        return peers().obuSide->lastPayload("vaxo/validator/E2E0001/status") == R"({"service": true})";
    }));

    ASSERT_TRUE(world->startRoute());
    EXPECT_EQ(peers().ui->screen, 1);
    // The passenger display shows its idle screen, with or without a route.
    EXPECT_TRUE(waitUntil([&] { return !peers().lcd->frames.isEmpty(); }));

    // At the first stop of zone 11 ...
    const auto first = world->scan(testsupport::UnitWorld::tripQrTicket(5101));
    ASSERT_TRUE(first.answered);
    EXPECT_EQ(first.result["route"].toObject()["stopId"].toInt(), 5001);
    EXPECT_EQ(first.result["route"].toObject()["stopGroupId"].toInt(), 11);

    // ... then arrived at stop 5004 of zone 12.
    ASSERT_TRUE(world->progress("progress_arrived_5004.json"));
    ASSERT_TRUE(waitUntil([&] { return peers().ui->screen == 1; }));
    const auto second = world->scan(testsupport::UnitWorld::tripQrTicket(5102));
    ASSERT_TRUE(second.answered);
    EXPECT_EQ(second.result["route"].toObject()["stopId"].toInt(), 5004);
    EXPECT_EQ(second.result["route"].toObject()["stopGroupId"].toInt(), 12);
    EXPECT_EQ(second.result["route"].toObject()["axisId"].toInt(), 101);

    // The route ends: both readers off, the sales UI out of order.
    ASSERT_TRUE(world->endRoute());
    EXPECT_TRUE(waitUntil([&] { return peers().ui->screen == 0; })) << peers().ui->screen;
    EXPECT_TRUE(waitUntil([&] { return !peers().reader->enabled; })) << "card reader still on";
    EXPECT_TRUE(waitUntil([&] { return !peers().scanner->enabled; })) << "QR scanner still on";
}

// (b) A card of each format: validated, written back when it changed, reported to the OBU,
// shown on the sales UI and on the passenger LCD.
TEST_F(TripScenario, CardOfEachFormatValidatedWrittenBackAndReported)
{
    ASSERT_TRUE(world->startRoute());
    for (const char* format : {"VaxoDESv3", "VaxoDESv2", "VaxoDOR", "VaxoLUCv2"}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(waitUntil([&] { return peers().reader->enabled; }));
        ASSERT_TRUE(world->waitSettled());
        const int writes = peers().reader->reader.writes().size();
        const int reports = peers().obu->reportedCards().size();
        const int frames = peers().lcd->frames.size();
        const int leds = peers().lcd->leds.size();
        const auto verdict = world->tap(QString::fromLatin1(format));
        ASSERT_TRUE(verdict.answered);
        EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
        // The OBU hears the same result as the sales UI's topic.
        ASSERT_TRUE(waitUntil([&] { return peers().obu->reportedCards().size() == reports + 1; }));
        EXPECT_EQ(peers().obu->reportedCards().last()["transaction"], verdict.result["transaction"]);
        // The card now records this ride in its usage log.
        ASSERT_TRUE(peers().reader->reader.waitForWrites(writes + 1));
        const QJsonObject written = peers().reader->reader.writes().last().image;
        EXPECT_EQ(written["template"].toString(), format);
        const auto lastUsage = [](const QJsonObject& image) {
            const QJsonValue usage = image["data"].toObject()["usageLog"];
            return usage.isArray() ? usage.toArray().first().toObject() : usage.toObject();
        };
        EXPECT_EQ(lastUsage(written)["productId"].toInt(), 301);
        EXPECT_NE(lastUsage(written), lastUsage(testsupport::UnitWorld::tripCard(format)));
        // Busy, then the result, on the LCD with the LEDs; the result screen on the sales UI.
        EXPECT_TRUE(waitUntil([&] { return peers().lcd->frames.size() >= frames + 2 && peers().lcd->leds.size() > leds; }));
        EXPECT_EQ(peers().lcd->leds.last(), verdict.valid);
        EXPECT_TRUE(uiShowed(verdict.valid ? 5 : 6, verdict.result));
        // Back to idle before the next passenger.
        ASSERT_TRUE(waitUntil([&] { return peers().ui->screen == 1; }));
    }
}

// (f) The doors open at the stop the OBU reported as reached: the announcement of that stop
// goes to the vehicle's speakers; leaving it announces the next stop.
TEST_F(TripScenario, StopAnnouncementWhenTheDoorsOpen)
{
    ASSERT_TRUE(world->startRoute());
    ASSERT_TRUE(world->progress("progress_arrived_5004.json"));
    EXPECT_TRUE(peers().audio->plays.isEmpty());

    ASSERT_TRUE(world->doors(true));
    const QString folder = world->announcementFolder();
    ASSERT_TRUE(waitUntil([&] { return !peers().audio->plays.isEmpty(); }));
    EXPECT_EQ(peers().audio->plays.first(), "vehicle:" + folder + "/pa/audio/tsa_1004.wav");
    ASSERT_TRUE(world->doors(false));

    ASSERT_TRUE(world->progress("progress_leaving_5004.json"));
    ASSERT_TRUE(waitUntil([&] { return peers().audio->plays.size() >= 2; }));
    EXPECT_EQ(peers().audio->plays.at(1), "vehicle:" + folder + "/pa/audio/nsa_1005.wav");
    ASSERT_TRUE(world->waitSettled());
    EXPECT_EQ(peers().audio->plays.size(), 2) << peers().audio->plays.join(' ').toStdString();
}
