/*
 * Tests how the unit controller routes validator outcomes, driven by emitting the validator's
 * signals directly. Each result is checked in three places: its JSON on a device-side topic, the
 * screen body sent to the sales UI, and whether its ticket UID reaches the OBU broker. Every test
 * starts from the fixture's ready state, with a trip published, a route and a user known, no error
 * flagged, and the screen bodies from start-up cleared. Later tests open the inspection view
 * through its state topic and check that results and presented cards are handled differently while
 * it is open.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "app/zol_p.h"
#include "support/cardimage.h"
#include "support/wait.h"
#include "unitharness.h"

using apptest::parse;
using testsupport::waitUntil;

namespace {

// Fixture that brings the controller to a settled, error-free state with a route and a user before
// any test body runs.
class ZolResults : public apptest::UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        // The trip must be published after the controller starts so that it can set hasRoute and
        // hasUser.
        startController();
        publishTrip();
        ASSERT_TRUE(waitUntil(
            [&] { return !ZOLPrivate::hasError(zol->state) && zol->state.hasRoute && zol->state.hasUser; }));
        // Clearing only after things settle stops late start-up screens from showing up in a
        // test's screenBodies.
        ASSERT_TRUE(waitSettled());
        ui->screenBodies.clear();
    }

    // Builds a result whose deny reason follows its verdict, so an invalid result always carries
    // CardExpired.
    static ValidatorResult result(bool valid, const QString& uid)
    {
        ValidatorResult r;
        r.setResult(valid);
        r.setDenyReason(valid ? ValidatorResult::Valid : ValidatorResult::CardExpired);
        r.setTicketUID(uid);
        return r;
    }
};

}  // namespace

// One table row per validator signal and verdict. EMV results are the only ones that must not
// reach the OBU.
TEST_F(ZolResults, EachResultGoesToTheSalesUiItsOwnTopicAndOnlyCardsAndTicketsToTheObu)
{
    const struct {
        // A pointer to a Validator signal, so one loop body can emit any of the three result
        // signals.
        void (Validator::*signal)(const ValidatorResult&);
        bool valid;
        int screen;
        QByteArray topic;
        bool toObu;
    } cases[] = {
        {&Validator::validatedCard, true, 5, "vaxo/zol/rfid/scanned", true},
        {&Validator::validatedCard, false, 6, "vaxo/zol/rfid/scanned", true},
        {&Validator::validatedEMVcard, true, 5, "vaxo/zol/emv/scanned", false},
        {&Validator::validatedEMVcard, false, 6, "vaxo/zol/emv/scanned", false},
        {&Validator::scannedTicket, true, 3, "vaxo/zol/barcode/scanned", true},
        {&Validator::scannedTicket, false, 4, "vaxo/zol/barcode/scanned", true},
    };
    // A counter gives each case a distinct UID, such as UID-1 … UID-6, so the OBU search below
    // cannot match an earlier case's payload.
    int n = 0;
    for (const auto& c : cases) {
        const QString uid = QString("UID-%1").arg(++n);
        const ValidatorResult res = result(c.valid, uid);
        ASSERT_TRUE(waitSettled());
        // Baselines taken before the emit mean only messages caused by this case are counted.
        const int obuBefore = obuSide->messages().size();
        const int onTopic = deviceSide->count(c.topic);
        ui->screenBodies.clear();
        // Emits the chosen signal on the controller's own validator object, with the signal picked
        // through the pointer-to-member.
        emit (zol->validator.*c.signal)(res);

        // Waits until this topic holds one more message than it did before the emit.
        ASSERT_TRUE(deviceSide->waitForMessage(c.topic, onTopic + 1)) << uid.toStdString();
        EXPECT_EQ(parse(deviceSide->lastPayload(c.topic)), res.toJson());
        ASSERT_TRUE(waitUntil([&] { return !ui->screenBodies.isEmpty(); }));
        // screenBodies was cleared just before the emit, so the first entry belongs to this
        // result.
        const QJsonObject screen = ui->screenBodies.first();
        EXPECT_EQ(screen["screenId"].toInt(), c.screen) << uid.toStdString();
        EXPECT_EQ(screen["timeout"].toInt(), 400);
        EXPECT_EQ(screen["data"].toObject(), res.toJson());

        // The OBU check comes after settling, because a missing forward can only be shown once
        // nothing else is in flight.
        ASSERT_TRUE(waitSettled());
        bool reachedObu = false;
        const QList<testsupport::MqttPeer::Message> obu = obuSide->messages();
        // Scans only the messages added since obuBefore and looks for the UID bytes in each
        // payload.
        for (int i = obuBefore; i < obu.size(); ++i)
            reachedObu = reachedObu || obu[i].payload.contains(uid.toUtf8());
        EXPECT_EQ(reachedObu, c.toObu) << uid.toStdString();
    }
}

// Covers the events that carry no validation result: card detected, retry, and EMV progress.
TEST_F(ZolResults, DetectedRetryAndBankCardProgressEvents)
{
    emit zol->validator.cardTransactionStarted();
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/rfid/detected"));
    EXPECT_TRUE(deviceSide->lastPayload("vaxo/zol/rfid/detected").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !ui->screenBodies.isEmpty(); }));
    EXPECT_EQ(ui->screenBodies.last(), (QJsonObject{{"screenId", 8}}));

    emit zol->validator.cardTransactionError();
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/rfid/retry"));
    EXPECT_TRUE(deviceSide->lastPayload("vaxo/zol/rfid/retry").isEmpty());
    // The list is not cleared between steps, so the retry screen is the second or a later entry.
    ASSERT_TRUE(waitUntil([&] { return ui->screenBodies.size() >= 2; }));
    EXPECT_EQ(ui->screenBodies.last(), (QJsonObject{{"screenId", 7}}));

    ASSERT_TRUE(waitSettled());
    // EMV progress must publish its state without adding any screen, so the number of screens
    // before it is the baseline.
    const int screens = ui->screenBodies.size();
    emit zol->validator.emvValidationProgress();
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/emv/progress"));
    EXPECT_EQ(parse(deviceSide->lastPayload("vaxo/zol/emv/progress")), (QJsonObject{{"state", "processing"}}));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(ui->screenBodies.size(), screens);
}

// Inspection view open: a card result is still forwarded to the OBU, but nothing goes to the
// scanned topic or to the UI.
TEST_F(ZolResults, WhileInspectingACardResultStillReachesTheObuButNotTheSalesUi)
{
    deviceSide->publish("vaxo/zol/card/inspection/state", R"({"inView":true})");
    // screenId 11 is what the controller reaches after receiving inView:true.
    ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 11; }));
    ASSERT_TRUE(waitSettled());
    ui->screenBodies.clear();
    emit zol->validator.validatedCard(result(true, "UID-HELD"));
    // The OBU is waited on first. That proves the result was processed before the absence checks
    // that follow.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& m : obuSide->messages())
            if (m.payload.contains("UID-HELD"))
                return true;
        return false;
    }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(deviceSide->count("vaxo/zol/rfid/scanned"), 0);
    // Screens may still appear, but none may carry a result's data.
    for (const QJsonObject& screen : ui->screenBodies)
        EXPECT_FALSE(screen.contains("data"));
}

// A real card image is read through the emulated reader in three phases: view closed, view open,
// and view closed again.
TEST_F(ZolResults, CardsAreInspectedOnlyWhileTheInspectionViewIsOpen)
{
    const QJsonObject card = testsupport::loadCardImage("VaxoDESv3");
    // Validated, not inspected.
    reader->autoread(card);
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/rfid/scanned"));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(deviceSide->count("vaxo/zol/card/inspection/scanned"), 0);
    // The write count is the baseline for showing that an inspected card is never written.
    const int writes = reader->writes().size();

    deviceSide->publish("vaxo/zol/card/inspection/state", R"({"inView":true})");
    ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 11; }));
    ASSERT_TRUE(waitSettled());
    // The validation count is taken once the view is open, so only an inspection-time validation
    // would change it.
    const int validated = deviceSide->count("vaxo/zol/rfid/scanned");
    reader->autoread(card);
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/card/inspection/scanned"));
    EXPECT_TRUE(parse(deviceSide->lastPayload("vaxo/zol/card/inspection/scanned")).contains("result"));
    // Not validated, not written.
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(deviceSide->count("vaxo/zol/rfid/scanned"), validated);
    EXPECT_EQ(reader->writes().size(), writes);

    deviceSide->publish("vaxo/zol/card/inspection/state", R"({"inView":false})");
    // inView:false brings screenId back to 1.
    ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 1; }));
    reader->autoread(card);
    // sync makes sure the reader has delivered the third read before settling, so the unchanged
    // inspection count of 1 is meaningful.
    ASSERT_TRUE(reader->sync());
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(deviceSide->count("vaxo/zol/card/inspection/scanned"), 1);
}
