/*
 * Exercises VaxoDesValidator_v2 end to end on VaxoDESv2 card images through the CardValidatorTest
 * fixture. Each tap builds a card from an edited image, validates it on the test trip, and returns
 * the result together with the image written back. Tests pin the order of the common checks and
 * the choice between the two period-pass slots and stored journeys. They also pin what is written
 * back on acceptance, blacklisting and refusal, and which lines are logged. The fixture fields
 * blacklist, blacklistRequests, blockReason and config are shared state that a test sets before
 * tapping and, in loops, resets for each case.
 */
#include "validator/vaxodesvalidator_v2.h"

#include "cardvalidator_fixture.h"
#include "cards/vaxodes_v3/vaxodes_v3.h"

#include <gtest/gtest.h>

using namespace cardtest;
using testsupport::loadCardImage;

namespace {

// The fixture card on the test trip: a 30-day pass on product 301 in slot 0
// (active for 5 days), slot 1 empty, stored journeys on product 303 (active, 5
// left on the card); last tap two days ago on another axis; counter 4990,
// passenger type 1, card valid until 2032.
QJsonObject v2Image(Changes changes = {})
{
    // The second pass object is appended so that periodPass has a slot 1; tests that need it
    // switch hasPeriodPass1 on and edit it.
    const QJsonObject pass1{{"productId", cardtrip::kZoneProduct},
                            {"status", 15},
                            {"days", 30},
                            {"issueTimestamp", daysAgo(10)},
                            {"activationTimestamp", daysAgo(5)}};
    // These edits apply to the template first, and the caller's changes are applied last so they
    // can override any of them.
    QJsonObject image = edited(loadCardImage("VaxoDESv2"),
                               {{"data/periodPass/0/productId", cardtrip::kZoneProduct},
                                {"data/periodPass/0/activationTimestamp", daysAgo(5)},
                                {"data/storedJourneys/productId", cardtrip::kKentroZone},
                                {"data/storedJourneys/status", 15},
                                {"data/storedJourneys/activationTimestamp", daysAgo(5)},
                                {"data/remainingJourneys", 5},
                                {"data/usageLog/0/timestamp", daysAgo(2)}});
    // QJsonObject and QJsonArray are values, so the nested array is copied out, appended to and
    // written back level by level; otherwise the append would be lost.
    QJsonObject data = image.value("data").toObject();
    QJsonArray passes = data.value("periodPass").toArray();
    passes.append(pass1);
    data.insert("periodPass", passes);
    image.insert("data", data);
    return edited(image, changes);
}

QJsonObject journeysOnly(Changes changes = {})
{
    // Turns pass slot 0 off so that stored journeys are the product tried.
    return edited(v2Image({{"data/state/cardType/hasPeriodPass0", false}}), changes);
}

}  // namespace

class DesV2ValidatorTest : public CardValidatorTest
{
protected:
    // Taps with the v2 validator and card types; on is passed straight through to tapWith.
    Tap tap(const QJsonObject& image, std::shared_ptr<ferovo::Route> on = nullptr)
    {
        return tapWith<VaxoDesValidator_v2, VaxoDes_v2::Card>(image, on);
    }
};

TEST_F(DesV2ValidatorTest, AcceptsTheActivePassAndAppendsAnEntry)
{
    testsupport::MessageLog log("[validator::VaxoDESv2] ");
    const Tap t = tap(v2Image());
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::Valid);
    EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::PeriodPassValidation);
    // A 30-day pass activated five days ago leaves 25 days.
    EXPECT_EQ(t.result.getRemainingPassDays(), 25);
    EXPECT_EQ(t.result.passengerId(), 1202);
    EXPECT_TRUE(t.result.getShouldWriteBack());
    const QJsonObject data = dataOf(t.written);
    // The counter drops by one per accepted tap, from 4990 to 4989, and the new usage entry
    // records the same value.
    EXPECT_EQ(data.value("transactionCounter").toInt(), 4989);
    EXPECT_EQ(data.value("remainingJourneys").toInt(), 5);
    const QJsonArray entries = data.value("usageLog").toArray();
    // The written log holds exactly one entry, the new tap. It has product type 1 for pass slot 0,
    // the fixture's device 4711 of type 6, the trip's stop, axis and execution, and zero journeys
    // before.
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value("productType").toInt(), 1);
    EXPECT_EQ(entry.value("productId").toInt(), cardtrip::kZoneProduct);
    EXPECT_EQ(entry.value("transactionCounter").toInt(), 4989);
    EXPECT_EQ(entry.value("deviceId").toInt(), 4711);
    EXPECT_EQ(entry.value("deviceType").toInt(), 6);
    EXPECT_EQ(entry.value("fromStopId").toInt(), 5001);
    EXPECT_EQ(entry.value("toStopId").toInt(), 0);
    EXPECT_EQ(entry.value("routeId").toInt(), cardtrip::kAxis);
    EXPECT_EQ(entry.value("routeExecutionId").toInt(), 88231);
    EXPECT_EQ(entry.value("journeysBefore").toInt(), 0);
    EXPECT_EQ(entry.value("timestamp").toString(), at(0));
    // Each product on the card is listed at info with its slot, name, id, kind and status.
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator::VaxoDESv2]   [0] Kentro - Limani (301/PeriodPass/ACTIVE)"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator::VaxoDESv2]   Kentro zone (303/StoredJourneys/ACTIVE)"));
}

TEST_F(DesV2ValidatorTest, CommonChecksInTheirOrder)
{
    const QString yesterday = now().addDays(-1).date().toString(Qt::ISODate);
    const QString today = now().date().toString(Qt::ISODate);
    struct Case {
        const char* what;
        Changes changes;
        Blacklist blacklist;
        ValidatorResult::DenyReason deny;
        QString expiry;
        bool looksUp;
    };
    // The cases rank the checks. A bad counter is reported before a blocked status and before the
    // blacklist is asked, and a blocked status before expiry. Card checks come before the
    // blacklist, which is consulted only once they pass, and passback comes after the lookup.
    // Expiry on the day itself still rides, and a refused expiry is reported as yyyy/MM/dd.
    const Case cases[] = {
        {"counter before everything", {{"data/transactionCounter", 0}, {"data/state/status", 3}},
         Blacklist::Listed, ValidatorResult::CardInvalidTransactionCounter, {}, false},
        {"blocked before expired", {{"data/state/status", 3}, {"data/info/expiryDate", yesterday}},
         Blacklist::Clean, ValidatorResult::CardBlockedLost, {}, false},
        {"expired", {{"data/info/expiryDate", yesterday}}, Blacklist::Clean, ValidatorResult::CardExpired,
         now().addDays(-1).toString("yyyy/MM/dd"), false},
        {"valid on its expiry date", {{"data/info/expiryDate", today}}, Blacklist::Clean, ValidatorResult::Valid, {},
         true},
        {"issuer 0", {{"data/info/issuerId", 0}}, Blacklist::Clean, ValidatorResult::CardInvalid, {}, false},
        {"version 2", {{"data/info/version", 2}}, Blacklist::Clean, ValidatorResult::CardInvalid, {}, false},
        {"monitored travels on", {{"data/state/status", 6}}, Blacklist::Clean, ValidatorResult::Valid, {}, true},
        {"blacklisted", {}, Blacklist::Listed, ValidatorResult::CardBlockedStolen, {}, true},
        {"service silent", {}, Blacklist::Silent, ValidatorResult::Valid, {}, true},
        {"passback", {{"data/usageLog/0/timestamp", at(-30)}, {"data/usageLog/0/routeId", cardtrip::kAxis}},
         Blacklist::Clean, ValidatorResult::CardPassback, {}, true},
        {"window end", {{"data/usageLog/0/timestamp", at(-60)}, {"data/usageLog/0/routeId", cardtrip::kAxis}},
         Blacklist::Clean, ValidatorResult::Valid, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fixture state persists across iterations, so the request count, blacklist answer and
        // block reason are set again before each tap.
        blacklistRequests = 0;
        blacklist = c.blacklist;
        blockReason = 7;
        const Tap t = tap(edited(v2Image(), c.changes));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        EXPECT_EQ(t.ok, c.deny == ValidatorResult::Valid);
        EXPECT_EQ(t.result.getExpiry(), c.expiry);
        EXPECT_EQ(blacklistRequests > 0, c.looksUp);
        // Only a listed card that reached the lookup is blocked; the card is written back then and
        // on acceptance.
        const bool blocked = c.blacklist == Blacklist::Listed && c.looksUp;
        EXPECT_EQ(t.result.getShouldWriteBack(), blocked || c.deny == ValidatorResult::Valid);
        if (blocked) {
            // Blocking writes status 2 with the fixture's device and the tap time.
            const QJsonObject state = dataOf(t.written).value("state").toObject();
            EXPECT_EQ(state.value("status").toInt(), 2);
            EXPECT_EQ(state.value("statusDeviceId").toInt(), 4711);
            EXPECT_EQ(state.value("statusDeviceType").toInt(), 6);
            EXPECT_EQ(state.value("statusTimestamp").toString(), at(0));
        }
        if (c.deny == ValidatorResult::CardPassback) {
            // The product put in hand is still described.
            EXPECT_EQ(valueAt(t.result.toJson(), "transaction/fareProductId").toInt(), cardtrip::kZoneProduct);
            // The pass's 25 remaining days are still reported on a passback refusal.
            EXPECT_EQ(t.result.getRemainingPassDays(), 25);
        }
    }
}

// Dates that do not read: the card's expiry refuses the card as a passed one would, with a
// text that says so; the passenger-type expiry grants no concession and rewrites nothing.
TEST_F(DesV2ValidatorTest, UnreadableDatesAreJudgedAsPassedWithoutRewritingTheCard)
{
    // A student pass on a student's card whose passenger type reads as good: it rides.
    const auto studentPass = [](const QJsonValue& typeExpiry) {
        return v2Image({{"data/state/cardType/hasStoredJourneys", false},
                        {"data/periodPass/0/productId", cardtrip::kStudentOnly},
                        {"data/state/passengerType", 2},
                        {"data/info/passengerTypeExpiryDate", typeExpiry}});
    };
    // With a readable date a year ahead, the student pass rides as type 2, so the refusals in the
    // loop come from the date alone.
    const Tap student = tap(studentPass(now().addYears(1).date().toString(Qt::ISODate)));
    ASSERT_TRUE(student.ok) << student.result.getDenyReason();
    EXPECT_EQ(valueAt(student.result.toJson(), "transaction/passengerTypeId").toInt(), 2);

    // An empty string, a JSON null and a month of 13 all fail to read as a date.
    const QJsonValue dates[] = {QString(), QJsonValue(QJsonValue::Null), QStringLiteral("2032-13-01")};
    for (const QJsonValue& date : dates) {
        SCOPED_TRACE(date.toString().toStdString());
        testsupport::MessageLog log("[validator::VaxoDESv2] ");
        // An unreadable card expiry refuses the card, reports "unreadable" and writes nothing
        // back.
        const Tap expired = tap(v2Image({{"data/info/expiryDate", date}}));
        EXPECT_EQ(expired.result.getDenyReason(), ValidatorResult::CardExpired);
        EXPECT_EQ(expired.result.getExpiry(), "unreadable");
        EXPECT_FALSE(expired.result.getShouldWriteBack());
        EXPECT_TRUE(log.has(QtWarningMsg, "[validator::VaxoDESv2] Card 04B2C3D4E5F601: \"expiryDate\" does not "
                                          "read as a date."));

        // An unreadable passenger-type expiry still lets an ordinary pass ride; the result reports
        // type 1 while the written card keeps type 2.
        const Tap typed = tap(v2Image({{"data/state/passengerType", 2}, {"data/info/passengerTypeExpiryDate", date}}));
        EXPECT_TRUE(typed.ok);
        EXPECT_EQ(valueAt(dataOf(typed.written), "state/passengerType").toInt(), 2);
        EXPECT_EQ(valueAt(typed.result.toJson(), "transaction/passengerTypeId").toInt(), 1);
        EXPECT_TRUE(log.has(QtWarningMsg, "[validator::VaxoDESv2] Card 04B2C3D4E5F601: \"passengerTypeExpiryDate\" "
                                          "does not read as a date."));

        // The pass is judged for an Adult: the concession does not ride, the type stays.
        const Tap concession = tap(studentPass(date));
        EXPECT_EQ(concession.result.getDenyReason(), ValidatorResult::CardNotAllowed);
        EXPECT_FALSE(concession.result.getShouldWriteBack());
        EXPECT_EQ(valueAt(dataOf(concession.written), "state/passengerType").toInt(), 2);
    }
}

// After the unit's clock was set back an hour, cards tapped a few seconds earlier carry a
// last tap that lies ahead of the clock; one a second ahead comes from a unit whose clock
// runs fast. The window runs forward from the last tap only.
TEST_F(DesV2ValidatorTest, LastTapAheadOfTheClockIsNoPassback)
{
    // The passback window is 5 seconds for this test.
    config.set("validator/passbackTime", 5);
    // Last taps 3594, 3588 and 1 seconds ahead of the tap time; each one rides and logs a single
    // warning.
    for (const int ahead : {3600 - 6, 3600 - 12, 1}) {
        SCOPED_TRACE(ahead);
        testsupport::MessageLog log("[validator::VaxoDESv2] ");
        const Tap t = tap(edited(v2Image(), {{"data/usageLog/0/timestamp", at(ahead)}, {"data/usageLog/0/routeId", cardtrip::kAxis}}));
        EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::Valid);
        EXPECT_TRUE(t.ok);
        EXPECT_EQ(log.lines(QtWarningMsg).filter("lies after the tap time").size(), 1);
    }
}

TEST_F(DesV2ValidatorTest, PassesTriedByStatusThenSlot)
{
    struct Case {
        const char* what;
        int status0;
        int status1;
        int entryType;
        int usedProduct;
    };
    const Case cases[] = {
        // Active (15) before preallocated (16): slot 1 first.
        {"lower status in slot 1", 16, 15, 2, cardtrip::kAxisPass},
        {"equal statuses", 15, 15, 1, cardtrip::kZoneProduct},
    };
    // With equal statuses slot 0 goes first; the slot used sets the usage entry's product type, 1
    // for slot 0 and 2 for slot 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tap t = tap(v2Image({{"data/state/cardType/hasPeriodPass1", true},
                                   {"data/periodPass/0/status", c.status0},
                                   {"data/periodPass/1/status", c.status1},
                                   {"data/periodPass/1/productId", cardtrip::kAxisPass}}));
        EXPECT_TRUE(t.ok);
        EXPECT_EQ(valueAt(t.result.toJson(), "transaction/fareProductId").toInt(), c.usedProduct);
        EXPECT_EQ(valueAt(dataOf(t.written), "usageLog/0/productType").toInt(), c.entryType);
    }
}

TEST_F(DesV2ValidatorTest, StoredJourneysCountsAndTheirBounds)
{
    struct Case {
        const char* what;
        int status;
        int remaining;
        ValidatorResult::DenyReason deny;
        int writtenStatus;
        int writtenRemaining;
        bool flag;
    };
    // An active count at 0 is refused, and the product is closed on the card with status 12 and
    // hasStoredJourneys off. Pending 33 or preallocated 16 at 0 are refused with nothing changed.
    // Pending with one left is activated to 15 and spent. Expired 12 is refused. INT_MAX drops by
    // one without overflow.
    const Case cases[] = {
        {"five left", 15, 5, ValidatorResult::Valid, 15, 4, true},
        {"active, none left", 15, 0, ValidatorResult::CardInsufficientJourneys, 12, 0, false},
        {"pending, none left", 33, 0, ValidatorResult::CardInsufficientJourneys, 33, 0, true},
        {"preallocated, none left", 16, 0, ValidatorResult::CardInsufficientJourneys, 16, 0, true},
        {"pending, one left", 33, 1, ValidatorResult::Valid, 15, 0, true},
        {"expired", 12, 5, ValidatorResult::CardExpired, 12, 5, true},
        {"at the maximum", 15, 2147483647, ValidatorResult::Valid, 15, 2147483646, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only active cases carry an activation time; the others carry kNever.
        const Tap t = tap(journeysOnly({{"data/storedJourneys/status", c.status},
                                        {"data/storedJourneys/activationTimestamp",
                                         c.status == 15 ? daysAgo(5) : QString(kNever)},
                                        {"data/remainingJourneys", c.remaining}}));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
        const QJsonObject data = dataOf(t.written);
        EXPECT_EQ(valueAt(data, "storedJourneys/status").toInt(), c.writtenStatus);
        EXPECT_EQ(data.value("remainingJourneys").toInt(), c.writtenRemaining);
        EXPECT_EQ(valueAt(data, "state/cardType/hasStoredJourneys").toBool(), c.flag);
        // The reported remaining count equals the count written to the card.
        EXPECT_EQ(t.result.getRemainingJourneys(), c.writtenRemaining);
        if (c.deny == ValidatorResult::Valid) {
            EXPECT_EQ(valueAt(data, "usageLog/0/productType").toInt(), 3);
            EXPECT_EQ(valueAt(data, "usageLog/0/journeysBefore").toInt(), c.remaining);
            EXPECT_EQ(valueAt(data, "usageLog/0/journeysAfter").toInt(), c.writtenRemaining);
            // An accepted journey also counts the transaction counter down from 4990.
            EXPECT_EQ(data.value("transactionCounter").toInt(), 4989);
            // The journeys bought stay as they were.
            EXPECT_EQ(valueAt(data, "storedJourneys/journeys").toInt(), 10);
        } else if (c.status == 33 || c.status == 16) {
            EXPECT_FALSE(t.result.getShouldWriteBack());
        }
    }
}

// A period pass of no days, or fewer, is refused as expired, not activated and accepted.
TEST_F(DesV2ValidatorTest, PassOfNoDaysNeverRides)
{
    // A pending pass of 0 or -1 days is refused as expired. Its expiry is reported as now plus
    // days, with no remaining days, status 33 kept and no write-back.
    for (int days : {0, -1}) {
        SCOPED_TRACE(days);
        const Tap t = tap(v2Image({{"data/state/cardType/hasStoredJourneys", false},
                                   {"data/periodPass/0/status", 33},
                                   {"data/periodPass/0/days", days},
                                   {"data/periodPass/0/activationTimestamp", kNever}}));
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::CardExpired);
        EXPECT_EQ(t.result.getExpiry(), now().addDays(days).toString("yyyy/MM/dd"));
        EXPECT_EQ(t.result.getRemainingPassDays(), 0);
        EXPECT_FALSE(t.result.getShouldWriteBack());
        EXPECT_EQ(valueAt(dataOf(t.written), "periodPass/0/status").toInt(), 33);
    }
    // A negative journey count is refused and reported as 0.
    const Tap journeys = tap(journeysOnly({{"data/remainingJourneys", -1}}));
    EXPECT_EQ(journeys.result.getDenyReason(), ValidatorResult::CardInsufficientJourneys);
    EXPECT_EQ(journeys.result.getRemainingJourneys(), 0);
}

TEST_F(DesV2ValidatorTest, ExpiredPassThenJourneysKeepsThePassExpiry)
{
    // An expired slot-0 pass falls through to stored journeys on 303, yet the reported expiry is
    // the pass's own: activated five days ago for 30 days, giving now plus 25.
    const Tap t = tap(v2Image({{"data/periodPass/0/status", 12}}));
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::Valid);
    EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
    EXPECT_EQ(valueAt(t.result.toJson(), "transaction/fareProductId").toInt(), cardtrip::kKentroZone);
    EXPECT_EQ(t.result.getExpiry(), now().addDays(25).toString("yyyy/MM/dd"));
    EXPECT_EQ(valueAt(dataOf(t.written), "usageLog/0/productType").toInt(), 3);
}

TEST_F(DesV2ValidatorTest, PeriodPassExpiryAndActivation)
{
    // With hourly passes off, the one-day pass is refused as expired, reported with today's date,
    // and its slot flag is cleared on the written card.
    config.set("zol/period_pass_hourly", false);
    // Activated at 10:00 UTC yesterday for one day: good until 00:00 UTC today.
    const Tap oneDay = tap(v2Image({{"data/state/cardType/hasStoredJourneys", false},
                                    {"data/periodPass/0/days", 1},
                                    {"data/periodPass/0/activationTimestamp", at(-86400)}}));
    EXPECT_EQ(oneDay.result.getDenyReason(), ValidatorResult::CardExpired);
    EXPECT_EQ(oneDay.result.getExpiry(), "2026/12/14");
    EXPECT_FALSE(valueAt(dataOf(oneDay.written), "state/cardType/hasPeriodPass0").toBool());

    // With hourly passes on, a pending pass is activated at the tap time and keeps all 30 days.
    config.set("zol/period_pass_hourly", true);
    const Tap pending = tap(v2Image({{"data/state/cardType/hasStoredJourneys", false},
                                     {"data/periodPass/0/status", 33},
                                     {"data/periodPass/0/activationTimestamp", kNever}}));
    EXPECT_TRUE(pending.ok);
    EXPECT_EQ(valueAt(dataOf(pending.written), "periodPass/0/activationTimestamp").toString(), at(0));
    EXPECT_EQ(pending.result.getRemainingPassDays(), 30);
}

TEST_F(DesV2ValidatorTest, ProductsAbsentOrOffTheRoute)
{
    // A card with neither a pass nor journeys is refused as invalid.
    const Tap ePurseOnly = tap(v2Image({{"data/state/cardType/hasPeriodPass0", false},
                                        {"data/state/cardType/hasStoredJourneys", false}}));
    EXPECT_EQ(ePurseOnly.result.getDenyReason(), ValidatorResult::CardInvalid);
    // With both products off the trip, the card is refused as not allowed and nothing is written.
    const Tap offRoute = tap(v2Image({{"data/periodPass/0/productId", cardtrip::kNotCarried},
                                      {"data/storedJourneys/productId", cardtrip::kOtherAxisPass}}));
    EXPECT_EQ(offRoute.result.getDenyReason(), ValidatorResult::CardNotAllowed);
    EXPECT_FALSE(offRoute.result.getShouldWriteBack());
}

TEST_F(DesV2ValidatorTest, NoRouteAndForeignCards)
{
    VaxoDes_v2::Card card(v2Image());
    VaxoDesValidator_v2 validator(*db);
    // A null route is refused as an invalid card.
    EXPECT_FALSE(validator.validate(&card, nullptr, tickets));
    EXPECT_EQ(validator.getResult().getDenyReason(), ValidatorResult::CardInvalid);
    VaxoDes_v3::Card other(loadCardImage("VaxoDESv3"));
    testsupport::MessageLog log("[validator::VaxoDESv2] ");
    // A v3 card handed to the v2 validator fails with that single line and nothing else.
    EXPECT_FALSE(validator.validate(&other, route, tickets));
    EXPECT_EQ(log.lines(), QStringList{"[validator::VaxoDESv2] Card object creation failed"});
}

class DesV2WithoutDeviceTest : public DesV2ValidatorTest
{
protected:
    // Overrides the fixture hook so that no device is announced before the tap.
    bool announceDevice() const override { return false; }
};

TEST_F(DesV2WithoutDeviceTest, TapIsDeniedUntilTheUnitKnowsItsDevice)
{
    // Even a listed card is refused with InternalError before any blacklist request, and nothing
    // is written back.
    blacklist = Blacklist::Listed;
    const Tap t = tap(v2Image());
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::InternalError);
    EXPECT_FALSE(t.result.getShouldWriteBack());
    EXPECT_EQ(blacklistRequests, 0);
}
