/*
 * Drives VaxoDORValidator_v2 through taps on edited VaxoLUCv2 card images holding two product
 * slots and a usage record. Each test checks verdicts, the written image and the lines logged
 * under kTag. Images are built from lucImage or transferCard, and fixture state (blacklist,
 * blockReason, config, blacklistRequests) is set before each tap. Expected log texts go through
 * line(), so the tag prefix is written once. Many tests assert that the "SOMETHING IS WRONG" line
 * is absent; one test expects it when a product already marked expired is tapped again.
 */
#include "validator/vaxolucvalidator_v2.h"

#include "cardvalidator_fixture.h"
#include "cards/vaxodes_v3/vaxodes_v3.h"

#include <gtest/gtest.h>

using namespace cardtest;
using testsupport::loadCardImage;

namespace {

// Prefix of the validator's log lines; MessageLog filters on it and line() prepends it.
const QString kTag = QStringLiteral("[validator::VaxoLUCv2] ");

// The fixture card on the test trip: product0 a 30-day pass on product 301
// (active for 5 days), product1 stored journeys on product 303 (active, 5 left);
// its usage record two days ago on another axis with product 301.
QJsonObject lucImage(Changes changes = {})
{
    // The inner edit lays down the trip defaults and the outer one applies the caller's changes,
    // so a case's change wins over its default.
    return edited(edited(loadCardImage("VaxoLUCv2"), {{"data/product0/productId", cardtrip::kZoneProduct},
                                                      {"data/product0/activationTimestamp", daysAgo(5)},
                                                      {"data/product1/productId", cardtrip::kKentroZone},
                                                      {"data/product1/status", 15},
                                                      {"data/product1/remainingValue", 5},
                                                      {"data/product1/activationTimestamp", daysAgo(5)},
                                                      {"data/usageLog/transactionTimestamp", daysAgo(2)},
                                                      {"data/usageLog/initialTimestamp", daysAgo(2)},
                                                      {"data/usageLog/productId", cardtrip::kZoneProduct}}),
                  changes);
}

// Stored journeys on product 301 (30-minute transfers) in product1; product0 unallocated.
QJsonObject transferCard(const QString& chainStart, Changes changes = {})
{
    // Product0 at status 0 leaves product1 as the only product. A last record of type 22, with
    // both timestamps at chainStart, makes the previous tap a journey on product 301 whose
    // transfer chain began at chainStart.
    return edited(lucImage({{"data/product0/status", 0},
                            {"data/product1/productId", cardtrip::kZoneProduct},
                            {"data/usageLog/transactionType", 22},
                            {"data/usageLog/transactionTimestamp", chainStart},
                            {"data/usageLog/initialTimestamp", chainStart}}),
                  changes);
}

// Prepends kTag so expected texts can be written as they read after the tag.
QString line(const QString& text)
{
    return kTag + text;
}

}  // namespace

class LucV2ValidatorTest : public CardValidatorTest
{
protected:
    Tap tap(const QJsonObject& image, std::shared_ptr<ferovo::Route> on = nullptr)
    {
        // Fixes the validator and card types so tests supply only an image and, where needed, a
        // route.
        return tapWith<VaxoDORValidator_v2, VaxoLUCv2::Card>(image, on);
    }
};

TEST_F(LucV2ValidatorTest, AcceptsTheActivePassAndReplacesTheUsageRecord)
{
    testsupport::MessageLog log(kTag);
    const Tap t = tap(lucImage());
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::Valid);
    EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::PeriodPassValidation);
    EXPECT_EQ(t.result.getRemainingPassDays(), 25);
    EXPECT_TRUE(t.result.getShouldWriteBack());
    const QJsonObject usage = valueAt(dataOf(t.written), "usageLog").toObject();
    // An accepted pass writes record type 21 with the tap's device, vehicle, route, run and stop.
    // Both the transaction and initial timestamps are set to the tap time, which starts a new
    // chain.
    EXPECT_EQ(usage.value("transactionType").toInt(), 21);
    EXPECT_EQ(usage.value("productId").toInt(), cardtrip::kZoneProduct);
    EXPECT_EQ(usage.value("deviceId").toInt(), 4711);
    EXPECT_EQ(usage.value("deviceType").toInt(), 6);
    // The vehicle id is read back as a number here, while the DOR entry carries it as text.
    EXPECT_EQ(usage.value("vehicleId").toInt(), 317);
    EXPECT_EQ(usage.value("routeId").toInt(), cardtrip::kAxis);
    EXPECT_EQ(usage.value("routeExecutionId").toInt(), 88231);
    EXPECT_EQ(usage.value("fromStopId").toInt(), 5001);
    EXPECT_EQ(usage.value("toStopId").toInt(), 0);
    EXPECT_EQ(usage.value("transactionTimestamp").toString(), at(0));
    EXPECT_EQ(usage.value("initialTimestamp").toString(), at(0));

    // The start banner appears exactly once per tap. The other lines are rows of the info box,
    // including entry [1], which lists product1.
    EXPECT_EQ(log.count(line("--- VALIDATION START --------------------------------------")), 1);
    EXPECT_TRUE(log.has(QtInfoMsg, line(" CARD INFO : 04C3D4E5F60102 (VaxoLUCv2)")));
    EXPECT_TRUE(log.has(QtInfoMsg, line(" Passenger Type   : (1) Adult")));
    EXPECT_TRUE(log.has(QtInfoMsg, line(" Stop/Zone        : (5003) Dimarxeio / (11) Kentro")));
    EXPECT_TRUE(log.has(QtInfoMsg, line("  [1] Kentro zone (303/StoredJourneys/ACTIVE)")));
    EXPECT_TRUE(log.has(QtInfoMsg, line(" RESULT : VALID")));
    EXPECT_TRUE(log.has(QtInfoMsg, line(" Product            : (301) Kentro - Limani")));
    EXPECT_TRUE(log.has(QtInfoMsg, line(" End of Last Day    : FALSE")));
    EXPECT_FALSE(log.anyContains("SOMETHING IS WRONG"));
}

TEST_F(LucV2ValidatorTest, ATapThatOnlyAddsTheUsageRecordIsWritten)
{
    testsupport::MessageLog log(kTag);
    // An active pass changes nothing but the usage record, which the card did not report.
    const Tap t = tap(lucImage({{"data/usageLog", testsupport::removed()}}));
    EXPECT_TRUE(t.ok);
    // Write-back is asked even though the image had no usageLog key at all.
    EXPECT_TRUE(t.result.getShouldWriteBack());
    EXPECT_EQ(valueAt(dataOf(t.written), "usageLog/transactionType").toInt(), 21);
    EXPECT_FALSE(log.anyContains("SOMETHING IS WRONG"));
}

TEST_F(LucV2ValidatorTest, ACardThatNeverReportedATopupIsWrittenOnlyWhenTheTapChangesIt)
{
    struct Case {
        const char* what;
        Changes changes;
        ValidatorResult::DenyReason deny;
    };
    const Case cases[] = {
        {"passback", {{"data/usageLog/transactionTimestamp", at(-30)}, {"data/usageLog/routeId", cardtrip::kAxis}},
         ValidatorResult::CardPassback},
        {"lost card", {{"data/state/status", 3}}, ValidatorResult::CardBlockedLost},
        {"accepted", {}, ValidatorResult::Valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::MessageLog log(kTag);
        // With topupLog removed, write-back follows the verdict alone: only the accepted tap
        // writes. Passback and a lost card write nothing, and none of them logs the SOMETHING IS
        // WRONG line.
        const Tap t = tap(edited(lucImage({{"data/topupLog", testsupport::removed()}}), c.changes));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        EXPECT_EQ(t.result.getShouldWriteBack(), c.deny == ValidatorResult::Valid);
        EXPECT_FALSE(log.anyContains("SOMETHING IS WRONG"));
    }
}

TEST_F(LucV2ValidatorTest, CardChecks)
{
    struct Case {
        const char* what;
        Changes changes;
        Blacklist blacklist;
        int reason;
        ValidatorResult::DenyReason deny;
        int writtenStatus;
        bool looksUp;
        QString logged;
    };
    // looksUp says whether a blacklist request is made. Not issued, issuer 0, version 1, another
    // carrier and lost all refuse before any lookup, so a Listed answer set for some of them
    // changes nothing. Statuses 6, 7 and 8 ride and still look up. A listed card maps its reason:
    // 7 lies outside the table and gives CardBlockedStolen with status 2, 13 gives
    // CardBlockedDamaged with 13, and 6 rides with 6. A silent service lets the card ride.
    const Case cases[] = {
        {"not issued", {{"data/state/status", 1}}, Blacklist::Listed, 0, ValidatorResult::CardInvalid, 1, false,
         "Card state is 'Not Issued' : 1"},
        {"issuer 0", {{"data/info/issuerId", 0}}, Blacklist::Clean, 0, ValidatorResult::CardInvalid, 0, false,
         "Card issuer is invalid : 0"},
        {"version 1", {{"data/info/version", 1}}, Blacklist::Clean, 0, ValidatorResult::CardInvalid, 0, false,
         "Card version not supported : 1"},
        {"another carrier", {{"data/info/carrierId", 5}}, Blacklist::Listed, 0, ValidatorResult::CardOtherCarrier, 0,
         false, "Card carried Id is invalid : 5"},
        {"lost", {{"data/state/status", 3}}, Blacklist::Clean, 0, ValidatorResult::CardBlockedLost, 3, false,
         "Card is blocked : 3"},
        {"monitored travels on", {{"data/state/status", 6}}, Blacklist::Clean, 0, ValidatorResult::Valid, 6, true, {}},
        {"reload disabled travels on", {{"data/state/status", 7}}, Blacklist::Clean, 0, ValidatorResult::Valid, 7,
         true, {}},
        {"unblocked travels on", {{"data/state/status", 8}}, Blacklist::Clean, 0, ValidatorResult::Valid, 8, true, {}},
        {"reason outside the table", {}, Blacklist::Listed, 7, ValidatorResult::CardBlockedStolen, 2, true,
         "Card is blacklisted and was blocked, with reason : 7"},
        {"reason damaged", {}, Blacklist::Listed, 13, ValidatorResult::CardBlockedDamaged, 13, true, {}},
        {"reason monitored", {}, Blacklist::Listed, 6, ValidatorResult::Valid, 6, true, {}},
        {"service silent", {}, Blacklist::Silent, 0, ValidatorResult::Valid, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::MessageLog log(kTag);
        blacklistRequests = 0;
        blacklist = c.blacklist;
        blockReason = c.reason;
        const Tap t = tap(edited(lucImage(), c.changes));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        EXPECT_EQ(t.ok, c.deny == ValidatorResult::Valid);
        EXPECT_EQ(blacklistRequests > 0, c.looksUp);
        const QJsonObject state = valueAt(dataOf(t.written), "state").toObject();
        EXPECT_EQ(state.value("status").toInt(), c.writtenStatus);
        // Only a lookup that answers Listed writes a new state; checks that refuse earlier write
        // nothing.
        const bool blocked = c.blacklist == Blacklist::Listed && c.looksUp;
        EXPECT_EQ(t.result.getShouldWriteBack(), blocked || c.deny == ValidatorResult::Valid);
        if (blocked) {
            EXPECT_EQ(state.value("statusDeviceId").toInt(), 4711);
            EXPECT_EQ(state.value("statusDeviceType").toInt(), 6);
            EXPECT_EQ(state.value("statusTimestamp").toString(), at(0));
            // The blocking line names the status written and the tap's device id and type.
            EXPECT_TRUE(log.anyContains(QStringLiteral("Blocking card (status=%1, deviceId=4711, deviceTypeId=6)")
                                            .arg(c.writtenStatus)));
        }
        if (!c.logged.isEmpty()) {
            // On failure the whole log of the case is printed.
            EXPECT_TRUE(log.has(QtCriticalMsg, line(c.logged))) << log.lines().join('\n').toStdString();
        }
        EXPECT_FALSE(log.anyContains("SOMETHING IS WRONG"));
    }
}

TEST_F(LucV2ValidatorTest, PassbackNamesTheProductTheReplayFinds)
{
    struct Case {
        const char* what;
        int secondsAgo;
        int axis;
        ValidatorResult::DenyReason deny;
    };
    // With the fixture's default window, 30 s back on the same axis is passback, 60 s back is past
    // the window, and another axis never counts.
    const Case cases[] = {
        {"inside", 30, cardtrip::kAxis, ValidatorResult::CardPassback},
        {"window end", 60, cardtrip::kAxis, ValidatorResult::Valid},
        {"other axis", 30, 42, ValidatorResult::Valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Product0 is unallocated, so the passback replay can only find the stored journeys in
        // product1.
        const Tap t = tap(lucImage({{"data/product0/status", 0},
                                    {"data/usageLog/transactionTimestamp", at(-c.secondsAgo)},
                                    {"data/usageLog/routeId", c.axis}}));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        if (c.deny == ValidatorResult::CardPassback) {
            // Passback writes nothing and reports the journeys product with its count left at 5.
            EXPECT_FALSE(t.result.getShouldWriteBack());
            EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
            EXPECT_EQ(valueAt(t.result.toJson(), "transaction/fareProductId").toInt(), cardtrip::kKentroZone);
            EXPECT_EQ(valueAt(t.result.toJson(), "transaction/card/storedJourneys/before").toInt(), 5);
            EXPECT_EQ(t.result.getRemainingJourneys(), 5);
        }
    }
}

// After the unit's clock was set back an hour, cards tapped a few seconds earlier carry a
// last tap that lies ahead of the clock; one a second ahead comes from a unit whose clock
// runs fast. The window runs forward from the last tap only.
TEST_F(LucV2ValidatorTest, LastTapAheadOfTheClockIsNoPassback)
{
    config.set("validator/passbackTime", 5);
    for (const int ahead : {3600 - 6, 3600 - 12, 1}) {
        // However far ahead the stored last tap lies, the tap rides and exactly one warning about
        // it is logged.
        SCOPED_TRACE(ahead);
        testsupport::MessageLog log("[validator::VaxoLUCv2] ");
        const Tap t = tap(lucImage({{"data/usageLog/transactionTimestamp", at(ahead)}, {"data/usageLog/routeId", cardtrip::kAxis}}));
        EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::Valid);
        EXPECT_TRUE(t.ok);
        EXPECT_EQ(log.lines(QtWarningMsg).filter("lies after the tap time").size(), 1);
    }
}

TEST_F(LucV2ValidatorTest, ProductRefusalsReadTheSameInTheReplayButForItsEnd)
{
    // The zone as refusals name it: the axis name and the current stop group's name joined by "/".
    const QString zone = route->getAxisName() + "/" + route->getCurrentStopGroup().getName();
    struct Case {
        const char* what;
        Changes changes;
        ValidatorResult::DenyReason deny;
        QString refused;
        QString replayed;
    };
    const Case cases[] = {
        {"not yet active", {{"data/product0/status", 16}, {"data/product0/activationTimestamp", at(2)}},
         ValidatorResult::CardProductNotActive, "Product is not eligible for activation.",
         "Product is not eligible for activation. Return!"},
        {"zone not reached", {{"data/product0/productId", cardtrip::kFromZone12}}, ValidatorResult::CardNotAllowed,
         "Product is not allowed in Route/Zone : " + zone,
         "Product is not allowed in Route/Zone : " + zone + ". Return!"},
        {"passenger type not sold", {{"data/product0/productId", cardtrip::kStudentOnly}},
         ValidatorResult::CardNotAllowed, "Passenger Type is INVALID : Adult",
         "Passenger Type is INVALID : Adult. Return!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Product1 is unallocated, so product0 is the only candidate and its refusal decides the
        // tap.
        const QJsonObject image = edited(lucImage({{"data/product1/status", 0}}), c.changes);
        testsupport::MessageLog log(kTag);
        EXPECT_EQ(tap(image).result.getDenyReason(), c.deny);
        // A plain tap logs the refusal text alone.
        EXPECT_TRUE(log.has(QtCriticalMsg, line(c.refused))) << log.lines().join('\n').toStdString();

        // Clears the first tap's lines so the replay's lines are checked on their own.
        log.clear();
        // The same image with a last tap 30 s back on the same axis. The passback replay judges
        // the products again and logs each refusal with ". Return!" appended. When no product
        // passes, it logs that a default will be used.
        const Tap passback = tap(edited(image, {{"data/usageLog/transactionTimestamp", at(-30)},
                                                {"data/usageLog/routeId", cardtrip::kAxis}}));
        EXPECT_EQ(passback.result.getDenyReason(), ValidatorResult::CardPassback);
        EXPECT_TRUE(log.has(QtCriticalMsg, line(c.replayed))) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.has(QtCriticalMsg, line("No valid product found! ===> Default will be used!")));
    }
}

TEST_F(LucV2ValidatorTest, UnallocatedProductsAreNeverCandidates)
{
    testsupport::MessageLog log(kTag);
    // With both slots unallocated, passback is still denied. The replay has no candidate: it logs
    // that there are no valid products, lists 0 of them and names no default.
    const Tap passback = tap(lucImage({{"data/product0/status", 0},
                                       {"data/product1/status", 0},
                                       {"data/usageLog/transactionTimestamp", at(-30)},
                                       {"data/usageLog/routeId", cardtrip::kAxis}}));
    EXPECT_EQ(passback.result.getDenyReason(), ValidatorResult::CardPassback);
    EXPECT_TRUE(log.has(QtCriticalMsg, line("Card does not contain any valid products.")));
    EXPECT_FALSE(log.anyContains("Default will be used"));
    EXPECT_TRUE(log.has(QtInfoMsg, line("Processing 0 Fare Product(s) in the following order :")));

    log.clear();
    // Without a recent last tap, the same card is refused as CardInvalid and nothing is written.
    const Tap none = tap(lucImage({{"data/product0/status", 0}, {"data/product1/status", 0}}));
    EXPECT_EQ(none.result.getDenyReason(), ValidatorResult::CardInvalid);
    EXPECT_FALSE(none.result.getShouldWriteBack());
    EXPECT_TRUE(log.has(QtCriticalMsg, line("Card does not contain any valid products.")));

    // One allocated slot is enough; here the journeys in product1 are used.
    const Tap one = tap(lucImage({{"data/product0/status", 0}}));
    EXPECT_EQ(one.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
    EXPECT_EQ(valueAt(one.result.toJson(), "transaction/fareProductId").toInt(), cardtrip::kKentroZone);
}

TEST_F(LucV2ValidatorTest, ProductOrder)
{
    struct Case {
        const char* what;
        Changes changes;
        int used;
    };
    // A pending pass in slot 1 wins over active journeys in slot 0, so product type outranks slot.
    // An active pass in slot 1 wins over a pending pass in slot 0, so status outranks slot. With
    // both passes active, the slot 0 product wins.
    const Case cases[] = {
        {"pass before journeys",
         {{"data/product0/productType", 2}, {"data/product0/productId", cardtrip::kKentroZone},
          {"data/product0/remainingValue", 3}, {"data/product1/productType", 1},
          {"data/product1/productId", cardtrip::kZoneProduct}, {"data/product1/status", 33},
          {"data/product1/initialValue", 30}, {"data/product1/activationTimestamp", kNever}},
         cardtrip::kZoneProduct},
        {"active pass before pending pass",
         {{"data/product0/status", 33}, {"data/product0/activationTimestamp", kNever},
          {"data/product1/productType", 1}, {"data/product1/productId", cardtrip::kAxisPass},
          {"data/product1/initialValue", 30}},
         cardtrip::kAxisPass},
        {"equal statuses in slot order",
         {{"data/product1/productType", 1}, {"data/product1/productId", cardtrip::kAxisPass},
          {"data/product1/initialValue", 30}},
         cardtrip::kZoneProduct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tap t = tap(edited(lucImage(), c.changes));
        EXPECT_TRUE(t.ok);
        EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::PeriodPassValidation);
        EXPECT_EQ(valueAt(t.result.toJson(), "transaction/fareProductId").toInt(), c.used);
    }
}

TEST_F(LucV2ValidatorTest, PeriodPassExpiryAndTheChangeTest)
{
    // Seconds in 30 days, the pass's length in this image.
    const int thirtyDays = 30 * 86400;
    testsupport::MessageLog log(kTag);
    // Activated 30 days and one second back, the pass has run out by a second. It is refused as
    // expired, marked 12 and written back.
    const Tap expired = tap(lucImage({{"data/product1/status", 0},
                                      {"data/product0/activationTimestamp", at(-thirtyDays - 1)}}));
    EXPECT_EQ(expired.result.getDenyReason(), ValidatorResult::CardExpired);
    EXPECT_EQ(expired.result.getExpiry(), "2026/12/14");
    EXPECT_EQ(valueAt(dataOf(expired.written), "product0/status").toInt(), 12);
    EXPECT_TRUE(expired.result.getShouldWriteBack());
    EXPECT_FALSE(log.anyContains("SOMETHING IS WRONG"));

    // With hourly checking off, a pass activated an hour less than 30 days back is refused as
    // expired, and the box reports End of Last Day TRUE.
    config.set("zol/period_pass_hourly", false);
    log.clear();
    const Tap midnight = tap(lucImage({{"data/product1/status", 0},
                                       {"data/product0/activationTimestamp", at(-thirtyDays + 3600)}}));
    EXPECT_EQ(midnight.result.getDenyReason(), ValidatorResult::CardExpired);
    EXPECT_TRUE(log.has(QtInfoMsg, line(" End of Last Day    : TRUE")));

    // Already marked expired: nothing changes on the card, so nothing is written.
    log.clear();
    const Tap marked = tap(lucImage({{"data/product1/status", 0}, {"data/product0/status", 12}}));
    EXPECT_EQ(marked.result.getDenyReason(), ValidatorResult::CardExpired);
    EXPECT_FALSE(marked.result.getShouldWriteBack());
    // The one tap in this file that expects the SOMETHING IS WRONG line.
    EXPECT_TRUE(log.has(QtCriticalMsg, line("############### SOMETHING IS WRONG ###############")));
}

TEST_F(LucV2ValidatorTest, ActivationOfPendingAndPreallocatedProducts)
{
    // A pending pass is activated by the tap: status 15, activation at the tap time and the full
    // 30 days left, with a type 21 record that starts a new chain.
    const Tap pending = tap(lucImage({{"data/product1/status", 0},
                                      {"data/product0/status", 33},
                                      {"data/product0/activationTimestamp", kNever}}));
    EXPECT_TRUE(pending.ok);
    EXPECT_EQ(pending.result.getRemainingPassDays(), 30);
    const QJsonObject data = dataOf(pending.written);
    EXPECT_EQ(valueAt(data, "product0/status").toInt(), 15);
    EXPECT_EQ(valueAt(data, "product0/activationTimestamp").toString(), at(0));
    EXPECT_EQ(valueAt(data, "usageLog/transactionType").toInt(), 21);
    EXPECT_EQ(valueAt(data, "usageLog/initialTimestamp").toString(), at(0));

    // Status 16 with an activation 2 s after the tap is not yet active, so the tap is refused and
    // nothing is written.
    const Tap early = tap(lucImage({{"data/product1/status", 0},
                                    {"data/product0/status", 16},
                                    {"data/product0/activationTimestamp", at(2)}}));
    EXPECT_EQ(early.result.getDenyReason(), ValidatorResult::CardProductNotActive);
    EXPECT_FALSE(early.result.getShouldWriteBack());
}

// A period pass of no days, or fewer, is refused as expired, not activated and accepted.
TEST_F(LucV2ValidatorTest, PassOfNoDaysNeverRides)
{
    for (int days : {0, -1}) {
        SCOPED_TRACE(days);
        // No activation happens, so the pass stays 33 and the card is not written.
        const Tap t = tap(lucImage({{"data/product1/status", 0},
                                    {"data/product0/status", 33},
                                    {"data/product0/initialValue", days},
                                    {"data/product0/activationTimestamp", kNever}}));
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::CardExpired);
        EXPECT_EQ(t.result.getRemainingPassDays(), 0);
        EXPECT_FALSE(t.result.getShouldWriteBack());
        EXPECT_EQ(valueAt(dataOf(t.written), "product0/status").toInt(), 33);
    }
    // Journeys of −1 are refused and reported as 0 remaining, never as a wrapped number.
    const Tap journeys = tap(lucImage({{"data/product0/status", 0}, {"data/product1/remainingValue", -1}}));
    EXPECT_EQ(journeys.result.getDenyReason(), ValidatorResult::CardInsufficientJourneys);
    EXPECT_EQ(journeys.result.getRemainingJourneys(), 0);
}

TEST_F(LucV2ValidatorTest, StoredJourneysAndTransfers)
{
    struct Case {
        const char* what;
        int chainStartSecondsAgo;
        int status;
        int remaining;
        int lastProduct;
        ValidatorResult::DenyReason deny;
        ValidatorResult::TransactionType type;
        int minutes;
        int writtenRemaining;
        int writtenStatus;
        int record;
        bool keepsChain;
    };
    using VR = ValidatorResult;
    // Transfers on product 301 last 30 min, i.e. 1800 s. A chain begun 600 s back leaves 1200 s,
    // reported as 20 minutes; no journey is taken, the record is 20 and the chain start is kept.
    // At 1770 s back, 30 s are left: reported as 0 minutes but still a transfer. At 2400 s back
    // the window has passed, so one journey is spent (5 → 4), the record is 22 and a new chain
    // starts. A last record on another product opens no transfer. A transfer rides even with none
    // left.
    const Case cases[] = {
        {"transfer", 600, 15, 5, cardtrip::kZoneProduct, VR::Valid, VR::Transfer, 20, 5, 15, 20, true},
        {"30 s left", 1770, 15, 5, cardtrip::kZoneProduct, VR::Valid, VR::Transfer, 0, 5, 15, 20, true},
        {"outside the window", 2400, 15, 5, cardtrip::kZoneProduct, VR::Valid, VR::StoredJourneysValidation, 0, 4, 15,
         22, false},
        {"another product last", 600, 15, 5, cardtrip::kKentroZone, VR::Valid, VR::StoredJourneysValidation, 0, 4, 15,
         22, false},
        {"none left, transfer due", 600, 15, 0, cardtrip::kZoneProduct, VR::Valid, VR::Transfer, 20, 0, 15, 20, true},
        {"none left", 2400, 15, 0, cardtrip::kZoneProduct, VR::CardInsufficientJourneys, VR::StoredJourneysValidation,
         0, 0, 12, 22, false},
        {"pending, none left", 2400, 33, 0, cardtrip::kZoneProduct, VR::CardInsufficientJourneys,
         VR::StoredJourneysValidation, 0, 0, 33, 22, false},
        {"pending, one left", 2400, 33, 1, cardtrip::kZoneProduct, VR::Valid, VR::StoredJourneysValidation, 0, 0, 15,
         22, false},
    };
    // Outside the window with none left, an active product is refused and marked 12. A pending one
    // stays 33, and pending with one left is activated and spent to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString chainStart = at(-c.chainStartSecondsAgo);
        const Tap t = tap(transferCard(chainStart, {{"data/product1/status", c.status},
                                                    {"data/product1/remainingValue", c.remaining},
                                                    {"data/product1/activationTimestamp",
                                                     c.status == 15 ? daysAgo(5) : QString(kNever)},
                                                    {"data/usageLog/productId", c.lastProduct}}));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        EXPECT_EQ(t.result.getTransactionType(), c.type);
        EXPECT_EQ(t.result.getTransferDuration(), c.minutes);
        EXPECT_EQ(t.result.getRemainingJourneys(), c.writtenRemaining);
        const QJsonObject data = dataOf(t.written);
        EXPECT_EQ(valueAt(data, "product1/remainingValue").toInt(), c.writtenRemaining);
        EXPECT_EQ(valueAt(data, "product1/status").toInt(), c.writtenStatus);
        if (c.deny == VR::Valid) {
            EXPECT_EQ(valueAt(data, "usageLog/transactionType").toInt(), c.record);
            // A transfer keeps the chain's start, while a new journey restarts it at the tap time.
            EXPECT_EQ(valueAt(data, "usageLog/initialTimestamp").toString(), c.keepsChain ? chainStart : at(0));
            // The count before is the count after plus one when a journey was spent: 4 + 1 = 5 for
            // a full fare, 5 + 0 for a transfer.
            EXPECT_EQ(valueAt(t.result.toJson(), "transaction/card/storedJourneys/before").toInt(),
                      c.writtenRemaining + (c.type == VR::Transfer ? 0 : 1));
        } else {
            // A refused tap leaves the record's time as found and writes only when the product's
            // status changed, as with active turning to 12.
            EXPECT_EQ(valueAt(data, "usageLog/transactionTimestamp").toString(), chainStart);
            EXPECT_EQ(t.result.getShouldWriteBack(), c.writtenStatus != c.status);
        }
    }
}

TEST_F(LucV2ValidatorTest, VehicleIdThatIsNoNumber)
{
    // A copy of the fixture route whose vehicle id is not a number; the tap still rides and the
    // record stores vehicle 0.
    auto lettered = std::make_shared<ferovo::Route>(*route);
    lettered->setVehicleId("BUS-7");
    const Tap t = tap(lucImage(), lettered);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(valueAt(dataOf(t.written), "usageLog/vehicleId").toInt(), 0);
}

TEST_F(LucV2ValidatorTest, ProductsTheRouteDoesNotCarryShowAsEmpty)
{
    testsupport::MessageLog log(kTag);
    // A product the route's fares do not list is refused as not allowed. The box shows it as id 0
    // with no name, and the product list shows the card's id 999 with an empty name.
    const Tap t = tap(lucImage({{"data/product1/status", 0}, {"data/product0/productId", cardtrip::kNotCarried}}));
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::CardNotAllowed);
    EXPECT_TRUE(log.has(QtInfoMsg, line("Processing Product #0 : (0) ")));
    EXPECT_TRUE(log.has(QtInfoMsg, line(" Product            : (0) ")));
    EXPECT_TRUE(log.has(QtInfoMsg, line("  [0]  (999/PeriodPass/ACTIVE)")));
}

TEST_F(LucV2ValidatorTest, WithoutAProductTheBoxNamesNoneEvenWhenTheRouteSellsProductZero)
{
    // A fresh route whose fare list is edited so that id 0 names a product, then set to its first
    // route progress.
    auto zeroSold = std::make_shared<ferovo::Route>(cardtrip::route());
    zeroSold->setFareProducts(ferovo::FareProducts(
        testsupport::withChange(testsupport::loadJsonFixture("trip", "fares_cards.json"), "products/0/fareProductId",
                                0)));
    zeroSold->acceptRouteProgress(zeroSold->getFirstRouteProgress());
    // Confirms the route really names product 0, so the empty name checked below shows the box
    // does not look it up when the card has no product.
    ASSERT_FALSE(zeroSold->findFareProduct(0).getName().isEmpty());

    testsupport::MessageLog log(kTag);
    const Tap t = tap(lucImage({{"data/product0/status", 0}, {"data/product1/status", 0}}), zeroSold);
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::CardInvalid);
    EXPECT_TRUE(log.has(QtInfoMsg, line(" Product            : (0) "))) << log.lines().join('\n').toStdString();
}

TEST_F(LucV2ValidatorTest, NoRouteAndForeignCards)
{
    testsupport::MessageLog log(kTag);
    // With no route, the tap is refused as CardInvalid and not written, yet the result still
    // carries the card UID. No card info box is logged, while the route and zone rows show (0).
    VaxoLUCv2::Card card(lucImage());
    VaxoDORValidator_v2 validator(*db);
    EXPECT_FALSE(validator.validate(&card, nullptr, tickets));
    const ValidatorResult r = validator.getResult();
    EXPECT_EQ(r.getDenyReason(), ValidatorResult::CardInvalid);
    EXPECT_EQ(r.getTicketUID(), "04C3D4E5F60102");
    EXPECT_FALSE(r.getShouldWriteBack());
    EXPECT_FALSE(log.anyContains("CARD INFO"));
    EXPECT_TRUE(log.has(QtInfoMsg, line(" Route              : (0) ")));
    EXPECT_TRUE(log.has(QtInfoMsg, line(" Zone               : (0) ")));

    log.clear();
    // A VaxoDes_v3 card is refused as CardInvalid with one log line only.
    VaxoDes_v3::Card other(loadCardImage("VaxoDESv3"));
    EXPECT_FALSE(validator.validate(&other, route, tickets));
    EXPECT_EQ(validator.getResult().getDenyReason(), ValidatorResult::CardInvalid);
    EXPECT_EQ(log.lines(), QStringList{line("Not an VaxoLUCv2 card")});
}

class LucV2WithoutDeviceTest : public LucV2ValidatorTest
{
protected:
    // Makes the fixture withhold the unit's device, so the validator has no device to stamp on a
    // tap.
    bool announceDevice() const override { return false; }
};

TEST_F(LucV2WithoutDeviceTest, TapIsDeniedUntilTheUnitKnowsItsDevice)
{
    // Even with a Listed answer ready, a tap without a device ends in InternalError before any
    // blacklist request or write.
    blacklist = Blacklist::Listed;
    const Tap t = tap(lucImage());
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::InternalError);
    EXPECT_FALSE(t.result.getShouldWriteBack());
    EXPECT_EQ(blacklistRequests, 0);
}
