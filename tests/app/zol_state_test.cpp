/*
 * Tests the unit controller's state handling: reader on/off requests as service, ignition and
 * route change, login from the device record's user id, inspection-mode switching from its state
 * topic, employee login through the database service, the return from a please-wait screen, and
 * route replacement. Each test starts the controller itself and then publishes whatever trip,
 * device record, reader presence or UI reports it needs. The fixture helpers count the enable and
 * disable requests the emulated card reader receives. They also flip announcements and wait until
 * both readers have reported themselves on.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include "app/zol_p.h"
#include "data/dbmanager_link_fixture.h"
#include "support/fixtures.h"
#include "support/logcapture.h"
#include "support/wait.h"
#include "unitharness.h"

using apptest::parse;
using testsupport::LogCapture;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

// Fixture adding reader-request counters and announcement and reader waits on top of the shared
// unit harness.
class ZolState : public apptest::UnitTest
{
protected:
    // Counts every enable request the emulated card reader has received so far, so tests compare
    // against a baseline rather than an absolute number.
    int enables() const { return reader->enableRequests().size(); }
    int disables() const { return reader->disableRequests().size(); }
    // Publishes an empty payload on the enable or disable topic and waits for the flag to follow.
    // Because the ASSERT sits in a void helper, a failure returns from the helper only.
    void setAnnouncements(bool on)
    {
        deviceSide->publish(on ? "vaxo/zol/announcements/enable" : "vaxo/zol/announcements/disable", "");
        ASSERT_TRUE(waitUntil([&] { return zol->state.announcements == on; }));
    }
    // Both readers have reported themselves switched on.
    bool waitReadersOn()
    {
        // Ready means an RFID device state of 2 and a QR device that reports itself enabled. Both
        // values come from the controller's cached status documents.
        return waitUntil([&] {
            return zol->rfidStatus["device"].toObject()["state"].toInt() == 2
                   && zol->qrStatus["device"].toObject()["enabled"].toBool();
        });
    }
};

// OBU status payload expected once the unit has left service.
const QByteArray kOutOfService = R"({"service": false})";

}  // namespace

// A full cycle: in service, repeated identical reader status, UI gone, reader reappearing while
// out of service, and back in service.
TEST_F(ZolState, ReadersFollowTheServiceAndAReaderStatusThatChangesNothingSendsNothing)
{
    startController();
    readersPresent();
    publishTrip();
    ASSERT_TRUE(waitReadyWithRoute());
    // In service on the idle screen with a route: both readers are asked on.
    ASSERT_TRUE(waitUntil([&] { return enables() >= 1 && scannerRequests("enable") >= 1; }));
    ASSERT_TRUE(waitReadersOn());

    // A reader that keeps reporting the same status is not asked anything again.
    ASSERT_TRUE(waitSettled());
    // Baselines for proving that five identical status reports add no requests.
    const int enablesBefore = enables();
    const int disablesBefore = disables();
    for (int i = 0; i < 5; ++i)
        reader->status(testsupport::CardReader::statusDocument(true, 2));
    // sync makes sure all five reports have been delivered before the counts are compared.
    ASSERT_TRUE(reader->sync());
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(enables(), enablesBefore);
    EXPECT_EQ(disables(), disablesBefore);

    // The sales UI goes: both readers off, the OBU hears it, no screen request.
    ui->screenRequests.clear();
    // Loss of the sales UI must turn both readers off and update the OBU, while sending the UI no
    // screen request.
    ui->setService(false);
    ASSERT_TRUE(waitUntil([&] { return disables() > disablesBefore && scannerRequests("disable") >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return obuStatuses().last() == kOutOfService; }));
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(ui->screenRequests.isEmpty());

    // A reader that comes back while the unit is out of service is told to stay off.
    ASSERT_TRUE(waitUntil([&] { return zol->rfidStatus["device"].toObject()["state"].toInt() == 1; }));
    const int offBefore = disables();
    // The reader first reports itself gone, which clears hasRfid, so the next report is a fresh
    // arrival.
    reader->status(testsupport::CardReader::statusDocument(false, 0));
    ASSERT_TRUE(waitUntil([&] { return !zol->state.hasRfid; }));
    reader->status(testsupport::CardReader::statusDocument(true, 2));
    ASSERT_TRUE(waitUntil([&] { return disables() > offBefore; }));

    // Back in service: on again.
    const int onBefore = enables();
    ui->setService(true);
    ASSERT_TRUE(waitUntil([&] { return enables() > onBefore; }));
}

// With no route, a disable for RFID still reaches the validator, but a disable for barcode only
// changes qrRequested and never reaches the scanner.
TEST_F(ZolState, ScannerOffWithoutARouteNeverReachesTheScannerWhileTheReaderIsSwitched)
{
    startController();
    readersPresent();
    publishDevice(7);
    ASSERT_TRUE(waitUntil([&] { return !ZOLPrivate::hasError(zol->state) && zol->state.hasUser
                                       && zol->state.hasRfid && zol->state.hasQr; }));
    // Without a route the sales UI is put out of order.
    ASSERT_TRUE(waitUntil([&] { return ui->screenRequests.contains(0) && zol->state.screenId == 0; }));
    ASSERT_TRUE(waitSettled());
    // LogCapture is created after settling, so only log lines caused by the two commands are seen.
    LogCapture log;
    deviceSide->publish("vaxo/zol/disable/rfid", "");
    ASSERT_TRUE(waitUntil([&] { return log.contains("[validator] Setting rfid : false"); }));
    deviceSide->publish("vaxo/zol/disable/barcode", "");
    ASSERT_TRUE(waitUntil([&] { return !zol->state.qrRequested; }));
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(log.contains("[zol] Requesting barcode to: false"));
    EXPECT_FALSE(log.contains("[validator] Setting barcode"));
    EXPECT_EQ(scannerRequests("disable"), 0);
    EXPECT_EQ(scannerRequests("enable"), 0);
}

// User ids 0 and 7 count as logged in; null and -1 do not. The cases alternate, so each one
// changes hasUser.
TEST_F(ZolState, UserIdsFromTheDeviceRecordDecideWhoIsLoggedIn)
{
    startController();
    ASSERT_TRUE(waitInService());
    const struct {
        QJsonValue userId;
        bool loggedIn;
    } cases[] = {{0, true}, {QJsonValue::Null, false}, {7, true}, {-1, false}};
    for (const auto& c : cases) {
        publishDevice(c.userId);
        EXPECT_TRUE(waitUntil([&] { return zol->state.hasUser == c.loggedIn; })) << c.userId.toInt();
    }
}

// With a null user, a screen report makes the controller enable RFID for staff cards, leave the
// scanner off, and ask for screen 1.
TEST_F(ZolState, NobodyLoggedInKeepsTheReaderOnForStaffCardsAndReturnsToIdle)
{
    startController();
    readersPresent();
    publishTrip(QJsonValue::Null);
    ASSERT_TRUE(waitUntil([&] { return !ZOLPrivate::hasError(zol->state) && zol->state.hasRoute
                                       && zol->state.hasRfid; }));
    LogCapture log;
    // Sets the emulated UI's current screen and then reports it, as the real UI would after a
    // change.
    ui->screen = 4;
    ui->report();
    ASSERT_TRUE(waitUntil([&] { return log.contains("No logged-in user. Enabling RFID"); }));
    ASSERT_TRUE(waitUntil([&] { return !ui->screenRequests.isEmpty() && ui->screenRequests.last() == 1; }, 8000));
    EXPECT_GE(enables(), 1);
    EXPECT_EQ(scannerRequests("enable"), 0);
}

// Each state payload must set or clear the screen and log exactly the warnings its shape calls
// for.
TEST_F(ZolState, InspectionStateMessagesOpenAndCloseInspectionMode)
{
    startController();
    readersPresent();
    publishTrip();
    ASSERT_TRUE(waitReadyWithRoute());
    // A late report of a start-up screen would take the unit out of the inspection view.
    ASSERT_TRUE(waitUiSettled());
    // Logged when the payload parses but has no inView key; this includes an empty payload and
    // "{}".
    const char* kNoKey = "[warning] [zol] Malformed topic data. 'inView' key does not exist ===> Continue with inView=false";
    const char* kMalformed = "[warning] [zol] Received malformed data on topic: vaxo/zol/card/inspection/state ===> "
                             "Continue with inView=false";
    // Every false case follows a true one, so each one brings a visible change back to screen 1.
    // inView:1 counts as false with no warning.
    const struct {
        QByteArray payload;
        bool inView;
        bool malformed;
        bool noKey;
    } cases[] = {
        {R"({"inView":true})", true, false, false}, {R"({"inView":true})", true, false, false},
        {"", false, false, true},                   {R"({"inView":true})", true, false, false},
        {"{}", false, false, true},                 {R"({"inView":true})", true, false, false},
        {"not json", false, true, true},            {R"({"inView":true})", true, false, false},
        {R"({"inView":1})", false, false, false},   {R"({"inView":false})", false, false, false},
    };
    for (const auto& c : cases) {
        // A new capture per case keeps one payload's warnings from counting for the next.
        LogCapture log;
        deviceSide->publish("vaxo/zol/card/inspection/state", c.payload);
        // Waiting for the receipt line first matters for the repeated true case, where screen 11
        // is already showing before the message arrives.
        ASSERT_TRUE(waitUntil([&] { return log.contains("[zol] Received vaxo/zol/card/inspection/state message!"); }));
        ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == (c.inView ? 11 : 1); })) << c.payload.constData();
        EXPECT_EQ(log.contains(kMalformed), c.malformed) << c.payload.constData();
        EXPECT_EQ(log.contains(kNoKey), c.noKey) << c.payload.constData();
    }

    // While inspecting, a presented card never reaches the validation core.
    deviceSide->publish("vaxo/zol/card/inspection/state", R"({"inView":true})");
    ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 11; }));
    // The same card is presented with the view open and then closed; only the second presentation
    // may be published as detected.
    reader->found(256, "04A1B2");
    ASSERT_TRUE(reader->sync());
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(deviceSide->count("vaxo/zol/rfid/detected"), 0);
    deviceSide->publish("vaxo/zol/card/inspection/state", R"({"inView":false})");
    ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 1; }));
    reader->found(256, "04A1B2");
    EXPECT_TRUE(deviceSide->waitForMessage("vaxo/zol/rfid/detected"));
}

// Staff-card login through a database service on the OBU broker, first with no answer and then
// with one.
TEST_F(ZolState, LogInPublishesTheEmployeeOrError400AndNeverStacksWaits)
{
    startController();
    dblink::DbService db(obuBroker.port());
    ASSERT_TRUE(db.peer.connectAndWait());
    ASSERT_TRUE(waitInService());
    LogCapture log;

    // No answer within "db/timeout_ms"; a second staff card during the wait is ignored.
    QTimer::singleShot(100, zol.get(), [&] {
        // The private slot is called by name through the meta-object system, in the same way as
        // the first card.
        QMetaObject::invokeMethod(zol.get(), "onFoundEmployeeCard", Q_ARG(QString, "CARD-2"), Q_ARG(uint, 0));
    });
    QMetaObject::invokeMethod(zol.get(), "onFoundEmployeeCard", Q_ARG(QString, "CARD-1"), Q_ARG(uint, 0));
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/event/login"));
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(deviceSide->count("vaxo/zol/event/login"), 1);
    EXPECT_EQ(parse(deviceSide->lastPayload("vaxo/zol/event/login")),
              (QJsonObject{{"user", QJsonValue::Null}, {"error", QJsonObject{{"id", 400}, {"error", "User not Found"}}}}));
    EXPECT_TRUE(log.contains("[error] [zol] ERROR: Login failed : User not found."));
    EXPECT_EQ(db.requests().size(), 1);

    // The employee as the database service has it; only the four members go out.
    db.answerAlways(dblink::answer(
        "loginCard", 0,
        QJsonArray{QJsonObject{{"id", 77}, {"firstname", "Ana"}, {"lastname", "Brel"}, {"curr_z", 5}, {"pin", "1234"}}}));
    QMetaObject::invokeMethod(zol.get(), "onFoundEmployeeCard", Q_ARG(QString, "CARD-3"), Q_ARG(uint, 0));
    // Waits for the second login event in total, which is the one for CARD-3.
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/event/login", 2));
    EXPECT_EQ(parse(deviceSide->lastPayload("vaxo/zol/event/login")),
              (QJsonObject{{"user", QJsonObject{{"id", 77}, {"firstname", "Ana"}, {"lastname", "Brel"}, {"curr_z", 5}}},
                           {"error", QJsonValue::Null}}));
}

// Turning the ignition off turns the readers off. Service changes made meanwhile are recorded, and
// the state is replayed when the ignition returns.
TEST_F(ZolState, IgnitionOffRecordsEveryChangeAndTheMachineRunsOnItWhenTheIgnitionReturns)
{
    startController();
    readersPresent();
    publishTrip();
    ASSERT_TRUE(waitReadyWithRoute());
    // Announcements are switched on and then off, leaving an explicit disable command for the
    // ignition cycle to preserve.
    setAnnouncements(true);
    setAnnouncements(false);
    ASSERT_TRUE(waitReadersOn());

    const int offBefore = disables();
    ignition(false);
    ASSERT_TRUE(waitUntil([&] { return !zol->state.ignition; }));
    EXPECT_TRUE(waitUntil([&] { return disables() > offBefore && scannerRequests("disable") >= 1; }))
        << disables() << " " << offBefore;

    // The sales UI goes and comes back while the ignition is off: both are recorded.
    ui->setService(false);
    ASSERT_TRUE(waitUntil([&] { return !zol->state.hasUi; }));
    ui->setService(true);
    ASSERT_TRUE(waitUntil([&] { return zol->state.hasUi; }));
    ASSERT_TRUE(waitSettled());
    const int enablesBefore = enables();
    // Status requests to the UI before the ignition returns; turning it back on must add at least
    // one.
    const int asked = ui->statusRequests;

    ignition(true);
    ASSERT_TRUE(waitUntil([&] { return zol->state.ignition && enables() > enablesBefore; }));
    EXPECT_TRUE(waitUntil([&] { return ui->statusRequests > asked; }));
    EXPECT_FALSE(ZOLPrivate::hasError(zol->state));
    // The operator's disable command holds across the ignition.
    EXPECT_FALSE(zol->state.announcements);
}

TEST_F(ZolState, PleaseWaitReturnsToIdleAfterItsBound)
{
    startController();
    readersPresent();
    publishTrip();
    ASSERT_TRUE(waitReadyWithRoute());
    // A result time-out started before the employee was known runs out first.
    ASSERT_TRUE(waitSettled());
    // Screen requests are cleared before screen 8 is reported, so any later request comes from
    // this test.
    ui->screenRequests.clear();
    ui->screen = 8;
    ui->report();
    ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 8; }));
    // Five times "zol/invalid_timeout" (400 ms here).
    spin(1500);
    EXPECT_TRUE(ui->screenRequests.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return ui->screenRequests.contains(1); }, 8000));
}

// A route published again on the OBU side must replace the one loaded from the trip, both in the
// database manager and in the controller state.
TEST_F(ZolState, ARouteAnnouncedAgainReplacesTheOneTheDataHubAnswersWith)
{
    startController();
    publishTrip();
    ASSERT_TRUE(waitUntil([&] { return zol->state.hasRoute && zol->dbManager.route(); }));
    EXPECT_EQ(zol->dbManager.route()->getRouteExecution().tripsExecutionId, 88231);

    // The fixture's trip execution id 88231 is edited to 88232, so the replacement can be told
    // apart from the original.
    QByteArray route = testsupport::loadFixture("trip", "route_start.json");
    route.replace("88231", "88232");
    obuSide->publish("vaxo/obu/services/route", route, 1, true);
    ASSERT_TRUE(waitUntil([&] { return zol->dbManager.route()->getRouteExecution().tripsExecutionId == 88232; }));
    EXPECT_EQ(zol->state.route->getRouteExecution().tripsExecutionId, 88232);
}
