/*
 * Exercises the third-version card validator through the shared card-validator fixture. Each test
 * builds a card image from the stored one plus path/value edits, taps it through tap(), then
 * checks the deny reason, the transaction type, the card data written back, the number of
 * blacklist look-ups and the logged lines. Fixture state (blacklist, blockReason, config,
 * blacklistRequests) is set before a tap and read after it, so loops reset it on each pass.
 * Several tests pin down check order: counter, card status, carrier and the unit's device are each
 * refused before any blacklist look-up.
 */
#include "validator/vaxodesvalidator_v3.h"

#include "cardvalidator_fixture.h"
#include "cards/vaxodes_v2/vaxodes_v2.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace cardtest;
using testsupport::loadCardImage;

namespace {

// The fixture card on the test trip: a 30-day pass on product 301 (slot 0, active
// for 5 days) and stored journeys on product 303 (slot 1, active, 5 left); its last
// tap two days ago on another axis. Counter 9990, passenger type 1.
QJsonObject v3Image(Changes changes = {})
{
    // The trip edits are applied first and the caller's changes after them, so a test can override
    // any of these values.
    QJsonObject image = testsupport::withChanges(
        loadCardImage("VaxoDESv3"),
        {{"data/product0/productId", cardtrip::kZoneProduct},
         {"data/product0/activationTimestamp", daysAgo(5)},
         {"data/product1/productId", cardtrip::kKentroZone},
         {"data/product1/status", 15},
         {"data/product1/remainingValue", 5},
         {"data/product1/activationTimestamp", daysAgo(5)},
         {"data/usageLog/0/transTimestamp", daysAgo(2)},
         {"data/usageLog/0/productId", cardtrip::kZoneProduct}});
    return edited(image, changes);
}

// Only the stored journeys of slot 1.
QJsonObject journeysOnly(Changes changes = {})
{
    // Clearing the slot-0 flag leaves the pass data on the card but out of play, so only slot 1
    // can take the tap.
    return edited(v3Image({{"data/state/flags/hasProduct0", false}}), changes);
}

}  // namespace

// Fixture for this validator; tap() is the single entry point the tests use.
class DesV3ValidatorTest : public CardValidatorTest
{
protected:
    // Taps made with on left null are still accepted below, so a null here does not mean off route
    // as it does for validate().
    Tap tap(const QJsonObject& image, std::shared_ptr<ferovo::Route> on = nullptr)
    {
        return tapWith<VaxoDesValidator_v3, VaxoDes_v3::Card>(image, on);
    }
};

TEST_F(DesV3ValidatorTest, AcceptsTheActivePassAndWritesTheTapBack)
{
    // Captures only lines with this prefix; the first and last are checked at the end of the test.
    testsupport::MessageLog log("[validator::VaxoDESv3] ");
    const Tap t = tap(v3Image());

    EXPECT_TRUE(t.ok);
    const ValidatorResult& r = t.result;
    EXPECT_TRUE(r.getResult());
    EXPECT_EQ(r.getDenyReason(), ValidatorResult::Valid);
    EXPECT_EQ(r.getTransactionType(), ValidatorResult::PeriodPassValidation);
    EXPECT_TRUE(r.getShouldWriteBack());
    EXPECT_EQ(r.getTimeStamp(), now());
    // A 30-day pass activated 5 days ago: 30 - 5 = 25 days left.
    EXPECT_EQ(r.getRemainingPassDays(), 25);
    EXPECT_EQ(r.passengerId(), 1201);

    const QJsonObject json = r.toJson();
    EXPECT_EQ(valueAt(json, "transaction/fareProductId").toInt(), cardtrip::kZoneProduct);
    EXPECT_EQ(valueAt(json, "transaction/ticketId").toString(), "04A1B2C3D4E5F6");
    EXPECT_EQ(valueAt(json, "transaction/passengerTypeName").toString(), "Adult");
    EXPECT_EQ(valueAt(json, "route/axisId").toInt(), cardtrip::kAxis);
    EXPECT_EQ(valueAt(json, "route/stopId").toInt(), 5001);
    EXPECT_EQ(valueAt(json, "route/stopGroupId").toInt(), 11);
    EXPECT_EQ(valueAt(json, "route/routeExecutionId").toInt(), 88231);
    EXPECT_EQ(valueAt(json, "route/routeId").toInt(), 4410);

    const QJsonObject data = dataOf(t.written);
    // The counter counts down one per accepted tap: 9990 becomes 9989.
    EXPECT_EQ(data.value("transactionCounter").toInt(), 9989);
    const QJsonArray entries = data.value("usageLog").toArray();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value("transType").toInt(), 21);
    // The log entry carries the same decremented counter as the card header.
    EXPECT_EQ(entry.value("transCounter").toInt(), 9989);
    EXPECT_EQ(entry.value("deviceId").toInt(), 4711);
    EXPECT_EQ(entry.value("deviceType").toInt(), 6);
    EXPECT_EQ(entry.value("boardingStopId").toInt(), 5001);
    EXPECT_EQ(entry.value("routeExecutionId").toInt(), 88231);
    // The log entry's routeId holds the axis, not the route's own id 4410 reported in the result.
    EXPECT_EQ(entry.value("routeId").toInt(), cardtrip::kAxis);
    EXPECT_EQ(entry.value("vehicleId").toInt(), 317);
    EXPECT_EQ(entry.value("transTimestamp").toString(), at(0));
    // A plain period-pass validation starts no transfer chain, so no chain start is recorded.
    EXPECT_EQ(entry.value("initialTimestamp").toString(), kNever);
    // An accepted tap makes exactly one blacklist look-up.
    EXPECT_EQ(blacklistRequests, 1);

    EXPECT_EQ(log.lines().first(), "[validator::VaxoDESv3] --- VALIDATION START ------------------------------------------");
    EXPECT_EQ(log.lines().last(), "[validator::VaxoDESv3] --- VALIDATION END --------------------------------------------");
}

TEST_F(DesV3ValidatorTest, TransactionCounterBounds)
{
    struct Case {
        int counter;
        ValidatorResult::DenyReason deny;
        int written;
    };
    // Valid counters are 1 to 65535. A refused counter is written back unchanged (0 stays 0, 65536
    // stays 65536); an accepted one drops by one (1 to 0, 65535 to 65534).
    const Case cases[] = {{0, ValidatorResult::CardInvalidTransactionCounter, 0},
                          {65536, ValidatorResult::CardInvalidTransactionCounter, 65536},
                          {1, ValidatorResult::Valid, 0},
                          {65535, ValidatorResult::Valid, 65534}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        blacklistRequests = 0;
        // The counter is tested first: a blacklisted card with a bad counter is never looked up.
        blacklist = Blacklist::Listed;
        const Tap t = tap(v3Image({{"data/transactionCounter", c.counter}}));
        // With a valid counter the look-up runs and the listed card is refused as stolen; with a
        // bad counter the counter denial wins.
        EXPECT_EQ(t.result.getDenyReason(), c.deny == ValidatorResult::Valid ? ValidatorResult::CardBlockedStolen
                                                                             : c.deny);
        EXPECT_EQ(blacklistRequests, c.deny == ValidatorResult::Valid ? 1 : 0);
        blacklist = Blacklist::Clean;
        // Second tap of the same image with a clean blacklist shows the counter rule alone.
        const Tap clean = tap(v3Image({{"data/transactionCounter", c.counter}}));
        EXPECT_EQ(clean.result.getDenyReason(), c.deny);
        EXPECT_EQ(dataOf(clean.written).value("transactionCounter").toInt(), c.written);
    }
}

TEST_F(DesV3ValidatorTest, CardStatusesAndBlockReasons)
{
    struct Case {
        const char* what;
        int status;
        Blacklist blacklist;
        int reason;
        ValidatorResult::DenyReason deny;
        int writtenStatus;
        bool looksUp;
    };
    // Statuses 3, 1, 13 and any unknown value are refused with no look-up; statuses 6 to 8 reach
    // the look-up and pass. A listed card takes the status its reason maps to, and reason 7 maps
    // to status 2 with a stolen denial.
    const Case cases[] = {
        {"lost", 3, Blacklist::Clean, 0, ValidatorResult::CardBlockedLost, 3, false},
        {"not issued", 1, Blacklist::Clean, 0, ValidatorResult::CardInvalid, 1, false},
        {"damaged", 13, Blacklist::Clean, 0, ValidatorResult::CardBlockedDamaged, 13, false},
        {"unknown status", 42, Blacklist::Clean, 0, ValidatorResult::CardInvalid, 42, false},
        // Monitored, AutoRealoadDisabled and Unblocked cards travel on.
        {"monitored", 6, Blacklist::Clean, 0, ValidatorResult::Valid, 6, true},
        {"reload disabled", 7, Blacklist::Clean, 0, ValidatorResult::Valid, 7, true},
        {"unblocked", 8, Blacklist::Clean, 0, ValidatorResult::Valid, 8, true},
        {"reason outside the table", 0, Blacklist::Listed, 7, ValidatorResult::CardBlockedStolen, 2, true},
        {"reason damaged", 0, Blacklist::Listed, 13, ValidatorResult::CardBlockedDamaged, 13, true},
        {"reason misuse", 0, Blacklist::Listed, 9, ValidatorResult::CardBlockedMisuse, 9, true},
        // A reason that maps to a status that does not block is recorded, and the tap goes on.
        {"reason monitored", 0, Blacklist::Listed, 6, ValidatorResult::Valid, 6, true},
        {"service error", 0, Blacklist::Error, 0, ValidatorResult::Valid, 0, true},
        {"service silent", 0, Blacklist::Silent, 0, ValidatorResult::Valid, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blacklistRequests = 0;
        blacklist = c.blacklist;
        blockReason = c.reason;
        const Tap t = tap(v3Image({{"data/state/status", c.status}}));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        // ok mirrors the result: true only for a Valid deny reason.
        EXPECT_EQ(t.ok, c.deny == ValidatorResult::Valid);
        EXPECT_EQ(t.result.getResult(), c.deny == ValidatorResult::Valid);
        // Only counts whether any look-up happened, not how many.
        EXPECT_EQ(blacklistRequests > 0, c.looksUp);
        const QJsonObject state = dataOf(t.written).value("state").toObject();
        // A refused card keeps its status; a listed one takes the mapped status.
        EXPECT_EQ(state.value("status").toInt(), c.writtenStatus);
        const bool blocked = c.blacklist == Blacklist::Listed;
        // Only an accepted tap or a blocked card is written back.
        EXPECT_EQ(t.result.getShouldWriteBack(), blocked || c.deny == ValidatorResult::Valid);
        // A blocked card is stamped with this unit's device id 4711, type 6 and the tap time.
        if (blocked) {
            EXPECT_EQ(state.value("statusDeviceId").toInt(), 4711);
            EXPECT_EQ(state.value("statusDeviceType").toInt(), 6);
            EXPECT_EQ(state.value("statusTimestamp").toString(), at(0));
        }
    }
}

TEST_F(DesV3ValidatorTest, BlockingIsLoggedWithTheUnitsDevice)
{
    testsupport::MessageLog log("[validator::VaxoDESv3] ");
    blacklist = Blacklist::Listed;
    blockReason = 7;
    tap(v3Image());
    // Reason 7 is logged as status 2, the same mapping the table above expects.
    EXPECT_TRUE(log.has(QtWarningMsg, "[validator::VaxoDESv3] Blocking card (status=2, deviceId=4711, deviceTypeId=6)"));
    EXPECT_TRUE(log.anyContains("Card is blacklisted! Blacklist entry :\n+--- BLACKLIST ENTRY"));
}

TEST_F(DesV3ValidatorTest, PassbackAtTheWindowEndAndOnAnotherAxis)
{
    struct Case {
        const char* what;
        int secondsAgo;
        int axis;
        ValidatorResult::DenyReason deny;
    };
    // Default window: 59 s after the last tap is still passback, 60 s is not, so the window end is
    // exclusive. A last tap on another axis never counts.
    const Case cases[] = {
        {"inside", 30, cardtrip::kAxis, ValidatorResult::CardPassback},
        {"last second", 59, cardtrip::kAxis, ValidatorResult::CardPassback},
        {"window end", 60, cardtrip::kAxis, ValidatorResult::Valid},
        {"other axis", 30, 42, ValidatorResult::Valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tap t = tap(v3Image({{"data/usageLog/0/transTimestamp", at(-c.secondsAgo)},
                                   {"data/usageLog/0/routeId", c.axis}}));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        if (c.deny == ValidatorResult::CardPassback) {
            // A passback denial writes nothing, and the counter stays at 9990.
            EXPECT_FALSE(t.result.getShouldWriteBack());
            // The product in hand is still named.
            EXPECT_EQ(valueAt(t.result.toJson(), "transaction/fareProductId").toInt(), cardtrip::kZoneProduct);
            EXPECT_EQ(dataOf(t.written).value("transactionCounter").toInt(), 9990);
        }
    }
}

TEST_F(DesV3ValidatorTest, PassbackWindowFromTheSettings)
{
    // Shrinking the window to 10 s makes a tap 30 s after the last one valid, where the default
    // window would refuse it.
    config.set("validator/passbackTime", 10);
    testsupport::MessageLog log("[validator::VaxoDESv3] ");
    const Tap t = tap(v3Image({{"data/usageLog/0/transTimestamp", at(-30)},
                               {"data/usageLog/0/routeId", cardtrip::kAxis}}));
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::Valid);
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator::VaxoDESv3] PassbackTime is set to: 10 sec(s)."));
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator::VaxoDESv3] Last tap was before          : 30 sec(s)"));
}

// After the unit's clock was set back an hour, cards tapped a few seconds earlier carry a
// last tap that lies ahead of the clock; one a second ahead comes from a unit whose clock
// runs fast. The window runs forward from the last tap only.
TEST_F(DesV3ValidatorTest, LastTapAheadOfTheClockIsNoPassback)
{
    config.set("validator/passbackTime", 5);
    // Last taps 3594 s, 3588 s and 1 s ahead of the clock are all accepted; each logs one warning.
    for (const int ahead : {3600 - 6, 3600 - 12, 1}) {
        SCOPED_TRACE(ahead);
        testsupport::MessageLog log("[validator::VaxoDESv3] ");
        const Tap t = tap(v3Image({{"data/usageLog/0/transTimestamp", at(ahead)}, {"data/usageLog/0/routeId", cardtrip::kAxis}}));
        EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::Valid);
        EXPECT_TRUE(t.ok);
        // Exactly one warning per tap, checked in a fresh log each pass.
        EXPECT_EQ(log.lines(QtWarningMsg).filter("lies after the tap time").size(), 1);
    }
}

TEST_F(DesV3ValidatorTest, TransferChain)
{
    // One string is reused so the written chain start can be compared with the card's last tap.
    const QString tenMinutesAgo = at(-600);
    // Last validation of the same journeys product 10 minutes ago, 60-minute validity.
    const Tap first = tap(journeysOnly({{"data/usageLog/0/transType", 22},
                                        {"data/usageLog/0/productId", cardtrip::kKentroZone},
                                        {"data/usageLog/0/transTimestamp", tenMinutesAgo}}));
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.result.getTransactionType(), ValidatorResult::Transfer);
    // 60 minutes of validity minus the 10 already used leaves 50 minutes of transfer.
    EXPECT_EQ(first.result.getTransferDuration(), 50);
    EXPECT_EQ(first.result.getRemainingJourneys(), 5);
    EXPECT_EQ(valueAt(first.result.toJson(), "transaction/card/storedJourneys/before").toInt(), 5);
    const QJsonObject data = dataOf(first.written);
    EXPECT_EQ(data.value("transactionCounter").toInt(), 9989);
    // A transfer costs no journey: the count stays 5 and the log entry is type 20 with amount 0.
    EXPECT_EQ(valueAt(data, "product1/remainingValue").toInt(), 5);
    EXPECT_EQ(valueAt(data, "usageLog/0/transType").toInt(), 20);
    EXPECT_EQ(valueAt(data, "usageLog/0/transAmount").toInt(), 0);
    // The chain start is carried over from the tap that began it.
    EXPECT_EQ(valueAt(data, "usageLog/0/initialTimestamp").toString(), tenMinutesAgo);

    // A transfer 70 minutes after the validation that started the chain costs a journey.
    const Tap second = tap(journeysOnly({{"data/usageLog/0/transType", 20},
                                         {"data/usageLog/0/productId", cardtrip::kKentroZone},
                                         {"data/usageLog/0/transTimestamp", at(-300)},
                                         {"data/usageLog/0/initialTimestamp", at(-4200)}}));
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
    EXPECT_EQ(second.result.getTransferDuration(), 0);
    EXPECT_EQ(second.result.getRemainingJourneys(), 4);
    const QJsonObject secondData = dataOf(second.written);
    EXPECT_EQ(valueAt(secondData, "product1/remainingValue").toInt(), 4);
    // A new journey is type 22 with amount 1 and starts no chain, so 5 becomes 4.
    EXPECT_EQ(valueAt(secondData, "usageLog/0/transType").toInt(), 22);
    EXPECT_EQ(valueAt(secondData, "usageLog/0/transAmount").toInt(), 1);
    EXPECT_EQ(valueAt(secondData, "usageLog/0/initialTimestamp").toString(), kNever);

    // Another product last time: no transfer.
    const Tap other = tap(journeysOnly({{"data/usageLog/0/transType", 22},
                                        {"data/usageLog/0/productId", cardtrip::kZoneProduct},
                                        {"data/usageLog/0/transTimestamp", tenMinutesAgo}}));
    EXPECT_EQ(other.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
    // A last tap on another product starts no transfer, so a journey is spent: 5 to 4.
    EXPECT_EQ(other.result.getRemainingJourneys(), 4);
}

TEST_F(DesV3ValidatorTest, StoredJourneysCountsAndTheirBounds)
{
    struct Case {
        const char* what;
        int status;
        int remaining;
        bool transferDue;
        ValidatorResult::DenyReason deny;
        int writtenStatus;
        int writtenRemaining;
    };
    // Active with none left is refused and set to status 12; a transfer still due lets it ride at
    // zero. Pending (33) or preallocated (16) with none left is refused and left as is. Pending
    // with one left is activated to 15 and spends it. The int maximum only drops by one.
    const Case cases[] = {
        {"active, 5 left", 15, 5, false, ValidatorResult::Valid, 15, 4},
        {"active, none left", 15, 0, false, ValidatorResult::CardInsufficientJourneys, 12, 0},
        {"active, none left, transfer due", 15, 0, true, ValidatorResult::Valid, 15, 0},
        {"pending, none left", 33, 0, false, ValidatorResult::CardInsufficientJourneys, 33, 0},
        {"preallocated, none left", 16, 0, false, ValidatorResult::CardInsufficientJourneys, 16, 0},
        {"pending, one left", 33, 1, false, ValidatorResult::Valid, 15, 0},
        {"at the maximum", 15, 2147483647, false, ValidatorResult::Valid, 15, 2147483646},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tap t = tap(journeysOnly({{"data/product1/status", c.status},
                                        {"data/product1/remainingValue", c.remaining},
                                        {"data/product1/activationTimestamp", c.status == 15 ? daysAgo(5) : kNever},
                                        {"data/usageLog/0/transType", 22},
                                        {"data/usageLog/0/productId", cardtrip::kKentroZone},
                                        {"data/usageLog/0/transTimestamp", at(c.transferDue ? -600 : -86400)}}));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        const QJsonObject data = dataOf(t.written);
        EXPECT_EQ(valueAt(data, "product1/status").toInt(), c.writtenStatus);
        EXPECT_EQ(valueAt(data, "product1/remainingValue").toInt(), c.writtenRemaining);
        EXPECT_EQ(t.result.getRemainingJourneys(), c.writtenRemaining);
        // The reported count is never negative.
        EXPECT_GE(t.result.getRemainingJourneys(), 0);
        // Only a non-active product that is refused is kept off the card.
        if (c.status != 15 && c.deny != ValidatorResult::Valid) {
            EXPECT_FALSE(t.result.getShouldWriteBack());
        }
    }
}

// A period pass of no days, or fewer, is refused as expired, not activated and accepted.
TEST_F(DesV3ValidatorTest, PassOfNoDaysNeverRides)
{
    // A pending pass with 0 or -1 days is refused as expired, not activated.
    for (int days : {0, -1}) {
        SCOPED_TRACE(days);
        const Tap t = tap(v3Image({{"data/state/flags/hasProduct1", false},
                                   {"data/product0/status", 33},
                                   {"data/product0/initialValue", days},
                                   {"data/product0/activationTimestamp", kNever}}));
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::CardExpired);
        // Expiry is the tap day plus the pass days: today for 0, yesterday for -1.
        EXPECT_EQ(t.result.getExpiry(), now().addDays(days).toString("yyyy/MM/dd"));
        EXPECT_EQ(t.result.getRemainingPassDays(), 0);
        EXPECT_FALSE(t.result.getShouldWriteBack());
        // The pass stays pending (33) and nothing is written.
        EXPECT_EQ(valueAt(dataOf(t.written), "product0/status").toInt(), 33);
    }
    // Journeys below zero: refused, and shown as none left.
    const Tap journeys = tap(journeysOnly({{"data/product1/remainingValue", -1}}));
    EXPECT_EQ(journeys.result.getDenyReason(), ValidatorResult::CardInsufficientJourneys);
    EXPECT_EQ(journeys.result.getRemainingJourneys(), 0);
    // The result shows 0 journeys, but the card keeps its -1.
    EXPECT_EQ(valueAt(dataOf(journeys.written), "product1/remainingValue").toInt(), -1);
}

TEST_F(DesV3ValidatorTest, PeriodPassExpiryExactOrAtMidnight)
{
    struct Case {
        bool hourly;
        int secondsBefore;
        ValidatorResult::DenyReason deny;
    };
    const int thirtyDays = 30 * 86400;
    // In hourly mode a pass lasts exactly 30 days: valid at 30 days, expired one second later.
    // Otherwise it ends at the following UTC midnight, so the shown tap times fall either side of
    // it.
    const Case cases[] = {
        {true, thirtyDays + 1, ValidatorResult::CardExpired},
        {true, thirtyDays, ValidatorResult::Valid},
        {false, thirtyDays, ValidatorResult::CardExpired},
        // Expires at 00:00 UTC of 2026-12-14, ten hours before the tap.
        {false, thirtyDays - 9 * 3600, ValidatorResult::CardExpired},
        {false, thirtyDays - 11 * 3600, ValidatorResult::CardExpired},
        // Activated on 2026-11-15: good until 00:00 UTC of 2026-12-15.
        {false, thirtyDays - 15 * 3600, ValidatorResult::Valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hourly) + " " + std::to_string(c.secondsBefore));
        // The setting is set on every pass, so each case runs in its own mode.
        config.set("zol/period_pass_hourly", c.hourly);
        const Tap t = tap(v3Image({{"data/state/flags/hasProduct1", false},
                                   {"data/product0/activationTimestamp", at(-c.secondsBefore)}}));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        const QJsonObject data = dataOf(t.written);
        if (c.deny == ValidatorResult::CardExpired) {
            EXPECT_EQ(t.result.getExpiry(), "2026/12/14");
            // An expired pass is set to status 12, its slot flag cleared, and the card written
            // back.
            EXPECT_EQ(valueAt(data, "product0/status").toInt(), 12);
            EXPECT_FALSE(valueAt(data, "state/flags/hasProduct0").toBool());
            EXPECT_TRUE(t.result.getShouldWriteBack());
        } else {
            EXPECT_EQ(valueAt(data, "product0/status").toInt(), 15);
        }
    }
}

TEST_F(DesV3ValidatorTest, ActivationOfPendingAndPreallocatedPasses)
{
    // A pending pass is activated at the tap time and reports its full 30 days.
    const Tap pending = tap(v3Image({{"data/product0/status", 33}, {"data/product0/activationTimestamp", kNever}}));
    EXPECT_TRUE(pending.ok);
    EXPECT_EQ(valueAt(dataOf(pending.written), "product0/status").toInt(), 15);
    EXPECT_EQ(valueAt(dataOf(pending.written), "product0/activationTimestamp").toString(), at(0));
    EXPECT_EQ(pending.result.getRemainingPassDays(), 30);
    EXPECT_EQ(valueAt(pending.result.toJson(), "transaction/card/periodPass/activationTimestamp").toString(),
              at(0));

    // Not active yet: the journeys of slot 1 take the tap instead.
    const Tap early = tap(v3Image({{"data/product0/status", 16}, {"data/product0/activationTimestamp", at(2)}}));
    EXPECT_EQ(early.result.getDenyReason(), ValidatorResult::Valid);
    EXPECT_EQ(early.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
    const Tap only = tap(v3Image({{"data/state/flags/hasProduct1", false},
                                  {"data/product0/status", 16},
                                  {"data/product0/activationTimestamp", at(2)}}));
    // With no other product the early pass is refused and nothing is written.
    EXPECT_EQ(only.result.getDenyReason(), ValidatorResult::CardProductNotActive);
    EXPECT_FALSE(only.result.getShouldWriteBack());
}

TEST_F(DesV3ValidatorTest, ExpiredPassThenJourneys)
{
    // A pass already at status 12 is skipped; slot 1 takes the tap and the pass status is left as
    // is.
    const Tap t = tap(v3Image({{"data/product0/status", 12}}));
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::Valid);
    EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
    EXPECT_EQ(valueAt(t.result.toJson(), "transaction/fareProductId").toInt(), cardtrip::kKentroZone);
    EXPECT_EQ(valueAt(dataOf(t.written), "product0/status").toInt(), 12);
    EXPECT_TRUE(t.result.getShouldWriteBack());
}

TEST_F(DesV3ValidatorTest, ExpiredPassengerTypeIsWrittenBackOnADeniedTap)
{
    // An ISO date for yesterday, so the passenger-type concession has lapsed.
    const QString yesterday = now().addDays(-1).date().toString(Qt::ISODate);
    const Tap t = tap(v3Image({{"data/state/flags/hasProduct1", false},
                               {"data/product0/productId", cardtrip::kStudentOnly},
                               {"data/state/passengerType", 2},
                               {"data/info/passengerTypeExpiryDate", yesterday}}));
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::CardNotAllowed);
    // Refused, yet written back, so the lapsed type 2 becomes 1 on the card.
    EXPECT_TRUE(t.result.getShouldWriteBack());
    EXPECT_EQ(valueAt(dataOf(t.written), "state/passengerType").toInt(), 1);
}

// A passenger-type expiry date that does not read grants no concession, as a passed date
// would, but never rewrites the card's passenger type.
TEST_F(DesV3ValidatorTest, UnreadablePassengerTypeExpiryKeepsTheCardsType)
{
    // An empty string, a JSON null and a day-first date are each treated as unreadable.
    const QJsonValue dates[] = {QString(), QJsonValue(QJsonValue::Null), QStringLiteral("31/12/2030")};
    for (const QJsonValue& date : dates) {
        SCOPED_TRACE(date.toString().toStdString());
        testsupport::MessageLog log("[validator::VaxoDESv3] ");
        const Tap student = tap(v3Image({{"data/state/flags/hasProduct1", false},
                                         {"data/product0/productId", cardtrip::kStudentOnly},
                                         {"data/state/passengerType", 2},
                                         {"data/info/passengerTypeExpiryDate", date}}));
        EXPECT_EQ(student.result.getDenyReason(), ValidatorResult::CardNotAllowed);
        // No write-back on the refusal, so the card type stays 2.
        EXPECT_FALSE(student.result.getShouldWriteBack());
        EXPECT_EQ(valueAt(dataOf(student.written), "state/passengerType").toInt(), 2);
        EXPECT_TRUE(log.has(QtWarningMsg, "[validator::VaxoDESv3] Card 04A1B2C3D4E5F6: \"passengerTypeExpiryDate\" "
                                          "does not read as a date."));

        // Accepted on a product sold to Adults: the tap is written back, the type stays 2.
        const Tap adult = tap(v3Image({{"data/state/passengerType", 2}, {"data/info/passengerTypeExpiryDate", date}}));
        EXPECT_TRUE(adult.ok);
        EXPECT_TRUE(adult.result.getShouldWriteBack());
        EXPECT_EQ(valueAt(dataOf(adult.written), "state/passengerType").toInt(), 2);
        // The result is priced as passenger type 1 while the card still keeps 2.
        EXPECT_EQ(valueAt(adult.result.toJson(), "transaction/passengerTypeId").toInt(), 1);
    }
}

TEST_F(DesV3ValidatorTest, ProductsOffTheRoute)
{
    struct Case {
        const char* what;
        Changes changes;
        ValidatorResult::DenyReason deny;
    };
    // No product flag at all is CardInvalid. Products this route does not carry, or a zone it does
    // not reach, are CardNotAllowed. None is written back.
    const Case cases[] = {
        {"no product flag", {{"data/state/flags/hasProduct0", false}, {"data/state/flags/hasProduct1", false}},
         ValidatorResult::CardInvalid},
        {"products not carried",
         {{"data/product0/productId", cardtrip::kNotCarried}, {"data/product1/productId", cardtrip::kOtherAxisPass}},
         ValidatorResult::CardNotAllowed},
        {"zone not reached", {{"data/state/flags/hasProduct1", false}, {"data/product0/productId", cardtrip::kFromZone12}},
         ValidatorResult::CardNotAllowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tap t = tap(edited(v3Image(), c.changes));
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        EXPECT_FALSE(t.result.getShouldWriteBack());
    }
    // The axis fare of this axis is valid anywhere along it.
    const Tap axis = tap(v3Image({{"data/state/flags/hasProduct1", false},
                                  {"data/product0/productId", cardtrip::kAxisPass}}));
    EXPECT_TRUE(axis.ok);
}

TEST_F(DesV3ValidatorTest, OutOfRangeDates)
{
    struct Case {
        const char* what;
        QString activation;
        ValidatorResult::DenyReason deny;
    };
    // A far-future activation is not active yet. A pre-1970 or unreadable activation is refused as
    // expired.
    const Case cases[] = {
        {"far future", "2100-01-01T00:00:00Z", ValidatorResult::CardProductNotActive},
        {"before 1970", "1960-05-01T00:00:00Z", ValidatorResult::CardExpired},
        {"unreadable", "not a time", ValidatorResult::CardExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tap t = tap(v3Image({{"data/state/flags/hasProduct1", false},
                                   {"data/product0/activationTimestamp", c.activation}}));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        EXPECT_FALSE(t.ok);
    }
    // The int maximum as pass days must not wrap to a negative day count.
    const Tap huge = tap(v3Image({{"data/state/flags/hasProduct1", false},
                                  {"data/product0/initialValue", 2147483647}}));
    EXPECT_GE(huge.result.getRemainingPassDays(), 0);
}

TEST_F(DesV3ValidatorTest, EmployeeCardIsAnnouncedAndLeftAlone)
{
    const QJsonObject image = v3Image({{"data/state/flags/employee", true}});
    // validate() is called directly, with and without a route, so the card object itself can be
    // inspected afterwards.
    for (bool onRoute : {true, false}) {
        SCOPED_TRACE(onRoute);
        VaxoDes_v3::Card card(image);
        VaxoDesValidator_v3 validator(*db);
        QSignalSpy spy(&validator, &RfidValidator::foundEmployeeCard);
        // validate() returns true for an employee card even off route, while the deny reason is
        // EmployeeCard.
        EXPECT_TRUE(validator.validate(&card, onRoute ? route : nullptr, tickets));
        EXPECT_EQ(validator.getResult().getDenyReason(), ValidatorResult::EmployeeCard);
        EXPECT_FALSE(validator.getResult().getShouldWriteBack());
        // One signal per tap, carrying the card serial and the passenger id 1201.
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy.first().at(0).toString(), "04A1B2C3D4E5F6");
        EXPECT_EQ(spy.first().at(1).toUInt(), 1201u);
        // The card is left untouched: the counter is still 9990.
        EXPECT_EQ(dataOf(card.toJson()).value("transactionCounter").toInt(), 9990);
    }
    // Neither tap, on route or off, looks the card up.
    EXPECT_EQ(blacklistRequests, 0);
}

TEST_F(DesV3ValidatorTest, NoRouteAndForeignCards)
{
    testsupport::MessageLog log("[validator::VaxoDESv3] ");
    VaxoDes_v3::Card card(v3Image());
    VaxoDesValidator_v3 validator(*db);
    // With no route the tap is refused as CardInvalid before any other check.
    EXPECT_FALSE(validator.validate(&card, nullptr, tickets));
    EXPECT_EQ(validator.getResult().getDenyReason(), ValidatorResult::CardInvalid);
    EXPECT_TRUE(log.has(QtWarningMsg, "[validator::VaxoDESv3] Card scanned while not on route. Will not be validated."));

    // A version-2 card handed to this validator is refused as CardInvalid.
    VaxoDes_v2::Card other(loadCardImage("VaxoDESv2"));
    log.clear();
    EXPECT_FALSE(validator.validate(&other, route, tickets));
    EXPECT_EQ(validator.getResult().getDenyReason(), ValidatorResult::CardInvalid);
    // Refused before validation starts, so the start and end marker lines are absent.
    EXPECT_EQ(log.lines(), QStringList{"[validator::VaxoDESv3] Card object creation failed"});
}

TEST_F(DesV3ValidatorTest, CardOfAnotherCarrier)
{
    blacklist = Blacklist::Listed;
    // Carrier id 5 is refused before the look-up, though the card is listed.
    const Tap t = tap(v3Image({{"data/info/carrierId", 5}}));
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::CardOtherCarrier);
    EXPECT_EQ(blacklistRequests, 0);
    EXPECT_FALSE(t.result.getShouldWriteBack());
}

// Runs the same fixture on a unit that has not announced its device.
class DesV3WithoutDeviceTest : public DesV3ValidatorTest
{
protected:
    bool announceDevice() const override { return false; }
};

TEST_F(DesV3WithoutDeviceTest, TapIsDeniedUntilTheUnitKnowsItsDevice)
{
    blacklist = Blacklist::Listed;
    const QString yesterday = now().addDays(-1).date().toString(Qt::ISODate);
    // The lapsed passenger type would normally be written back; here it is not.
    const Tap t = tap(v3Image({{"data/info/passengerTypeExpiryDate", yesterday}}));
    EXPECT_FALSE(t.ok);
    // An unknown device refuses the tap as an internal error, before any look-up or change to the
    // card.
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::InternalError);
    EXPECT_FALSE(t.result.getShouldWriteBack());
    EXPECT_EQ(blacklistRequests, 0);
    // The card status is not set, though the card is listed.
    EXPECT_EQ(valueAt(dataOf(t.written), "state/status").toInt(), 0);
}

TEST_F(DesV3ValidatorTest, TapOnAWorkerThreadWaitsForTheBlacklistThere)
{
    blacklist = Blacklist::Listed;
    // Reason 3 maps to status 3, refused as lost.
    blockReason = 3;
    const QJsonObject image = v3Image();
    // As on the validation worker: the look-up waits in a nested loop on that thread.
    const Tap t = onWorker<Tap>([&] { return tap(image); });
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::CardBlockedLost);
    EXPECT_EQ(valueAt(dataOf(t.written), "state/status").toInt(), 3);
    EXPECT_EQ(blacklistRequests, 1);
}
