/*
 * Drives VaxoDorValidator through whole taps on edited VaxoDOR card images. Each test checks the
 * verdict, the result fields, the image handed back for writing and, where it matters, the log
 * lines. An image starts from dorImage or journeysOnly, takes per-case edits and goes to tap,
 * which passes it on to the fixture's tapWith with an optional route. Fixture state such as
 * blacklist, blockReason, config and blacklistRequests is set before a tap and read after it. The
 * written image is inspected even when no write-back is asked, which shows what a refused tap left
 * as found.
 */
#include "validator/vaxodorvalidator.h"

#include "cardvalidator_fixture.h"
#include "cards/vaxodes_v2/vaxodes_v2.h"
#include "support/localzone.h"

#include <gtest/gtest.h>

using namespace cardtest;
using testsupport::loadCardImage;

namespace {

// The fixture card on the test trip: a 30-day pass on product 301 (active for 5
// days) and stored journeys on product 303 (active, 5 left); its one usage entry
// two days ago on another axis; carrier 3, valid until mid-2027.
QJsonObject dorImage(Changes changes = {})
{
    // The inner edit lays down the trip defaults and the outer one applies the caller's changes,
    // so a case that changes any of these paths wins over its default.
    return edited(edited(loadCardImage("VaxoDOR"), {{"data/periodPass/productId", cardtrip::kZoneProduct},
                                                    {"data/periodPass/activationTimestamp", daysAgo(5)},
                                                    {"data/storedJourneys/productId", cardtrip::kKentroZone},
                                                    {"data/storedJourneys/status", 15},
                                                    {"data/storedJourneys/journeys", 5},
                                                    {"data/storedJourneys/activationTimestamp", daysAgo(5)},
                                                    {"data/usageLog/timestamp", daysAgo(2)},
                                                    {"data/usageLog/journeysBefore", 7},
                                                    {"data/usageLog/journeysAfter", 6}}),
                  changes);
}

// Only the stored journeys: the pass record is the card's empty default.
QJsonObject journeysOnly(Changes changes = {})
{
    // Clearing the pass flag, its product id and its status leaves the stored journeys as the only
    // product, so every verdict built on this image comes from the journeys alone.
    return edited(dorImage({{"data/state/cardType/hasPeriodPass", false},
                            {"data/periodPass/productId", 0},
                            {"data/periodPass/status", 0}}),
                  changes);
}

}  // namespace

// Fixes the validator and card types once, so each test supplies only an image and, where it
// matters, a route.
class DorValidatorTest : public CardValidatorTest
{
protected:
    Tap tap(const QJsonObject& image, std::shared_ptr<ferovo::Route> on = nullptr)
    {
        return tapWith<VaxoDorValidator, VaxoDOR::Card>(image, on);
    }
};

TEST_F(DorValidatorTest, AcceptedPassReplacesTheUsageEntry)
{
    // A 30-day pass activated five days back has 30 − 5 = 25 days left and rides.
    const Tap t = tap(dorImage());
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::PeriodPassValidation);
    EXPECT_EQ(t.result.getRemainingPassDays(), 25);
    // A card tap carries no passenger: the result holds id 0 and a null passenger object.
    EXPECT_EQ(t.result.passengerId(), 0);
    EXPECT_TRUE(t.result.passenger().isNull());
    EXPECT_TRUE(t.result.getShouldWriteBack());
    // The tap replaces the entry from two days ago: product type 1 with both journey counts 0,
    // since a pass spends no journey, plus the tap's stop, device, route, run, vehicle and time
    // at(0).
    const QJsonObject entry = valueAt(dataOf(t.written), "usageLog").toObject();
    EXPECT_EQ(entry.value("productType").toInt(), 1);
    EXPECT_EQ(entry.value("productId").toInt(), cardtrip::kZoneProduct);
    EXPECT_EQ(entry.value("journeysBefore").toInt(), 0);
    EXPECT_EQ(entry.value("journeysAfter").toInt(), 0);
    EXPECT_EQ(entry.value("fromStopId").toInt(), 5001);
    EXPECT_EQ(entry.value("toStopId").toInt(), 0);
    EXPECT_EQ(entry.value("deviceId").toInt(), 4711);
    EXPECT_EQ(entry.value("deviceType").toInt(), 6);
    EXPECT_EQ(entry.value("routeId").toInt(), cardtrip::kAxis);
    EXPECT_EQ(entry.value("routeExecutionId").toInt(), 88231);
    EXPECT_EQ(entry.value("vehicleId").toString(), "317");
    EXPECT_EQ(entry.value("timestamp").toString(), at(0));
}

TEST_F(DorValidatorTest, StoredJourneysCountsAndTheirBounds)
{
    struct Case {
        const char* what;
        int status;
        int journeys;
        ValidatorResult::DenyReason deny;
        int writtenStatus;
        int writtenJourneys;
        bool flag;
        bool writeBack;
    };
    // Each row gives the status and count on the card, then the expected verdict, the status,
    // count and hasStoredJourneys flag written, and whether write-back is asked. Five left becomes
    // 4. Active with none left is refused; the product is marked 12 and its flag cleared, and that
    // change is written back. Pending (33) with none left is refused and changes nothing, so
    // nothing is written. Pending with one left is activated to 15 and spends it to 0. The int
    // maximum drops by one to 2147483646 without wrapping.
    const Case cases[] = {
        {"five left", 15, 5, ValidatorResult::Valid, 15, 4, true, true},
        {"active, none left", 15, 0, ValidatorResult::CardInsufficientJourneys, 12, 0, false, true},
        {"pending, none left", 33, 0, ValidatorResult::CardInsufficientJourneys, 33, 0, true, false},
        {"pending, one left", 33, 1, ValidatorResult::Valid, 15, 0, true, true},
        {"at the maximum", 15, 2147483647, ValidatorResult::Valid, 15, 2147483646, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Active rows get an activation five days back and pending rows the kNever marker, the way
        // the fixture images carry those two states.
        const Tap t = tap(journeysOnly({{"data/storedJourneys/status", c.status},
                                        {"data/storedJourneys/activationTimestamp",
                                         c.status == 15 ? daysAgo(5) : QString(kNever)},
                                        {"data/storedJourneys/journeys", c.journeys}}));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
        EXPECT_EQ(t.result.getShouldWriteBack(), c.writeBack);
        EXPECT_EQ(t.result.getRemainingJourneys(), c.writtenJourneys);
        const QJsonObject data = dataOf(t.written);
        EXPECT_EQ(valueAt(data, "storedJourneys/status").toInt(), c.writtenStatus);
        EXPECT_EQ(valueAt(data, "storedJourneys/journeys").toDouble(), c.writtenJourneys);
        EXPECT_EQ(valueAt(data, "state/cardType/hasStoredJourneys").toBool(), c.flag);
        const QJsonObject entry = valueAt(data, "usageLog").toObject();
        if (c.deny == ValidatorResult::Valid) {
            EXPECT_EQ(entry.value("productType").toInt(), 2);
            // An accepted tap records the count around it, e.g. 5 before and 4 after, under
            // product type 2.
            EXPECT_EQ(entry.value("journeysBefore").toDouble(), c.journeys);
            EXPECT_EQ(entry.value("journeysAfter").toDouble(), c.writtenJourneys);
        } else {
            // A refused tap leaves the last usage entry alone.
            EXPECT_EQ(entry.value("journeysBefore").toInt(), 7);
        }
    }
}

// Counts of none or below on the card never let it ride, are never taken from and never
// reach the result as a wrapped number.
TEST_F(DorValidatorTest, CountsOfNoneOrBelowNeverRide)
{
    // Clears the journeys product so the pass is the only one the validator can use.
    const Changes passOnly = {{"data/state/cardType/hasStoredJourneys", false},
                              {"data/storedJourneys/productId", 0},
                              {"data/storedJourneys/status", 0}};
    struct Case {
        const char* what;
        QJsonObject image;
        ValidatorResult::DenyReason deny;
        const char* countPath;
        int writtenCount;
        int writtenStatus;
        bool writeBack;
    };
    // In every row the refused tap leaves the count as found rather than taking one from it.
    // Active products are marked 12 and written back, while pending ones stay 33 and nothing is
    // written. The active pass is given an activation 400 days back so its period has long ended.
    const Case cases[] = {
        {"active journeys below zero", journeysOnly({{"data/storedJourneys/journeys", -1}}),
         ValidatorResult::CardInsufficientJourneys, "storedJourneys/journeys", -1, 12, true},
        {"pending journeys below zero",
         journeysOnly({{"data/storedJourneys/status", 33},
                       {"data/storedJourneys/activationTimestamp", kNever},
                       {"data/storedJourneys/journeys", -1}}),
         ValidatorResult::CardInsufficientJourneys, "storedJourneys/journeys", -1, 33, false},
        {"active pass of days below zero",
         edited(dorImage(passOnly), {{"data/periodPass/days", -1}, {"data/periodPass/activationTimestamp", daysAgo(400)}}),
         ValidatorResult::CardExpired, "periodPass/days", -1, 12, true},
        {"pending pass of no days",
         edited(dorImage(passOnly), {{"data/periodPass/status", 33},
                                     {"data/periodPass/days", 0},
                                     {"data/periodPass/activationTimestamp", kNever}}),
         ValidatorResult::CardExpired, "periodPass/days", 0, 33, false},
        {"pending pass of days below zero",
         edited(dorImage(passOnly), {{"data/periodPass/status", 33},
                                     {"data/periodPass/days", -1},
                                     {"data/periodPass/activationTimestamp", kNever}}),
         ValidatorResult::CardExpired, "periodPass/days", -1, 33, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tap t = tap(c.image);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        EXPECT_EQ(t.result.getShouldWriteBack(), c.writeBack);
        const QJsonObject data = dataOf(t.written);
        EXPECT_EQ(valueAt(data, c.countPath).toInt(), c.writtenCount);
        // Builds the product's status path from the first part of countPath, e.g.
        // "periodPass/days" gives "periodPass/status".
        EXPECT_EQ(valueAt(data, QString(c.countPath).section('/', 0, 0) + "/status").toInt(), c.writtenStatus);
        if (c.deny == ValidatorResult::CardExpired) {
            // A refused pass reports 0 days left instead of the negative or zero count it holds,
            // and still fills the expiry text.
            EXPECT_EQ(t.result.getRemainingPassDays(), 0);
            EXPECT_FALSE(t.result.getExpiry().isEmpty());
        } else {
            // Refused journeys report 0 before and 0 remaining, never −1 or a wrapped value.
            EXPECT_EQ(valueAt(t.result.toJson(), "transaction/card/storedJourneys/before").toInt(), 0);
            EXPECT_EQ(t.result.getRemainingJourneys(), 0);
        }
    }
}

TEST_F(DorValidatorTest, CarrierRule)
{
    struct Case {
        const char* what;
        QJsonValue carrier;
        ValidatorResult::DenyReason deny;
    };
    // Among these rows only carrier 5 refuses; an absent key, zero and a negative carrier pass
    // just like the unit's own carrier 3.
    const Case cases[] = {
        {"no carrier on the card", testsupport::removed(), ValidatorResult::Valid},
        {"carrier 0", 0, ValidatorResult::Valid},
        {"carrier below 0", -4, ValidatorResult::Valid},
        {"the unit's carrier", 3, ValidatorResult::Valid},
        {"another carrier", 5, ValidatorResult::CardOtherCarrier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blacklistRequests = 0;
        const Tap t = tap(dorImage({{"data/info/carrierId", c.carrier}}));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        // A card refused for its carrier makes no blacklist request while every accepted one does,
        // so the carrier check runs before the lookup.
        EXPECT_EQ(blacklistRequests > 0, c.deny == ValidatorResult::Valid);
    }
}

TEST_F(DorValidatorTest, CommonChecksInTheirOrder)
{
    // Yesterday's date in ISO form, used as an expiry date already passed.
    const QString yesterday = now().addDays(-1).date().toString(Qt::ISODate);
    struct Case {
        const char* what;
        Changes changes;
        Blacklist blacklist;
        int reason;
        ValidatorResult::DenyReason deny;
        QString expiry;
        int writtenStatus;
    };
    // A blocked status 3 wins over a passed expiry date. The expiry text is filled only for
    // CardExpired, in yyyy/MM/dd form. A card still rides on its expiry date. A blacklist hit with
    // reason 7 gives CardBlockedStolen and writes status 2, while reason 8 rides and writes 8. A
    // blacklist service error lets the card ride. A last tap 30 s back on the same axis is
    // passback, 60 s back is past the window, and another axis never counts.
    const Case cases[] = {
        {"blocked before expired", {{"data/state/status", 3}, {"data/info/expiryDate", yesterday}}, Blacklist::Clean,
         0, ValidatorResult::CardBlockedLost, {}, 3},
        {"not issued", {{"data/state/status", 1}}, Blacklist::Clean, 0, ValidatorResult::CardInvalid, {}, 1},
        {"expired", {{"data/info/expiryDate", yesterday}}, Blacklist::Clean, 0, ValidatorResult::CardExpired,
         now().addDays(-1).toString("yyyy/MM/dd"), 0},
        {"valid on its expiry date", {{"data/info/expiryDate", now().date().toString(Qt::ISODate)}}, Blacklist::Clean,
         0, ValidatorResult::Valid, {}, 0},
        {"issuer 0", {{"data/info/issuerId", 0}}, Blacklist::Clean, 0, ValidatorResult::CardInvalid, {}, 0},
        {"unblocked travels on", {{"data/state/status", 8}}, Blacklist::Clean, 0, ValidatorResult::Valid, {}, 8},
        {"blacklisted", {}, Blacklist::Listed, 7, ValidatorResult::CardBlockedStolen, {}, 2},
        {"blacklisted as unblocked", {}, Blacklist::Listed, 8, ValidatorResult::Valid, {}, 8},
        {"service error", {}, Blacklist::Error, 0, ValidatorResult::Valid, {}, 0},
        {"passback", {{"data/usageLog/timestamp", at(-30)}, {"data/usageLog/routeId", cardtrip::kAxis}},
         Blacklist::Clean, 0, ValidatorResult::CardPassback, {}, 0},
        {"window end", {{"data/usageLog/timestamp", at(-60)}, {"data/usageLog/routeId", cardtrip::kAxis}},
         Blacklist::Clean, 0, ValidatorResult::Valid, {}, 0},
        {"other axis", {{"data/usageLog/timestamp", at(-30)}, {"data/usageLog/routeId", 42}}, Blacklist::Clean, 0,
         ValidatorResult::Valid, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the blacklist answer and block reason the fixture gives for this tap.
        blacklist = c.blacklist;
        blockReason = c.reason;
        const Tap t = tap(edited(dorImage(), c.changes));
        EXPECT_EQ(t.result.getDenyReason(), c.deny);
        EXPECT_EQ(t.ok, c.deny == ValidatorResult::Valid);
        EXPECT_EQ(t.result.getExpiry(), c.expiry);
        const QJsonObject state = valueAt(dataOf(t.written), "state").toObject();
        EXPECT_EQ(state.value("status").toInt(), c.writtenStatus);
        const bool blocked = c.blacklist == Blacklist::Listed;
        // Write-back is asked for accepted taps and for blacklist hits, which change the state;
        // every other refusal leaves the card untouched.
        EXPECT_EQ(t.result.getShouldWriteBack(), blocked || c.deny == ValidatorResult::Valid);
        if (blocked) {
            // A blacklist hit stamps the state with the tap's device 4711 and the tap time.
            EXPECT_EQ(state.value("statusDeviceId").toInt(), 4711);
            EXPECT_EQ(state.value("statusTimestamp").toString(), at(0));
        }
        if (c.deny == ValidatorResult::CardPassback) {
            // Passback names the product the tap would have used, here the pass.
            EXPECT_EQ(valueAt(t.result.toJson(), "transaction/fareProductId").toInt(), cardtrip::kZoneProduct);
        }
    }
}

// An expiry date that does not read refuses the card as a passed one would, with a text
// that says so rather than an empty one, and nothing is written.
TEST_F(DorValidatorTest, UnreadableExpiryDateIsJudgedAsPassed)
{
    // An empty string, a JSON null and a dotted day-month-year text, none of which the validator
    // reads as a date.
    const QJsonValue dates[] = {QString(), QJsonValue(QJsonValue::Null), QStringLiteral("30.06.2027")};
    for (const QJsonValue& date : dates) {
        SCOPED_TRACE(date.toString().toStdString());
        testsupport::MessageLog log("[validator::VaxoDOR] ");
        const Tap t = tap(dorImage({{"data/info/expiryDate", date}}));
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::CardExpired);
        EXPECT_EQ(t.result.getExpiry(), "unreadable");
        EXPECT_FALSE(t.result.getShouldWriteBack());
        // The warning names the card's UID and the field that failed to read.
        EXPECT_TRUE(log.has(QtWarningMsg, "[validator::VaxoDOR] Card 04A1B2C3D4E5F6: \"expiryDate\" does not read "
                                          "as a date."));
    }
}

// After the unit's clock was set back an hour, cards tapped a few seconds earlier carry a
// last tap that lies ahead of the clock; one a second ahead comes from a unit whose clock
// runs fast. The window runs forward from the last tap only.
TEST_F(DorValidatorTest, LastTapAheadOfTheClockIsNoPassback)
{
    config.set("validator/passbackTime", 5);
    // However far ahead the stored last tap lies, the tap rides and exactly one warning about it
    // is logged.
    for (const int ahead : {3600 - 6, 3600 - 12, 1}) {
        SCOPED_TRACE(ahead);
        testsupport::MessageLog log("[validator::VaxoDOR] ");
        const Tap t = tap(dorImage({{"data/usageLog/timestamp", at(ahead)}, {"data/usageLog/routeId", cardtrip::kAxis}}));
        EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::Valid);
        EXPECT_TRUE(t.ok);
        EXPECT_EQ(log.lines(QtWarningMsg).filter("lies after the tap time").size(), 1);
    }
}

TEST_F(DorValidatorTest, PassRefusedThenJourneysTakeTheTap)
{
    // A pass with status 16 and an activation 2 s after the tap is refused. The validator then
    // falls through to the stored journeys, whose product and product type 2 show in the result
    // and in the usage entry.
    const Tap t = tap(dorImage({{"data/periodPass/status", 16}, {"data/periodPass/activationTimestamp", at(2)}}));
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
    EXPECT_EQ(valueAt(t.result.toJson(), "transaction/fareProductId").toInt(), cardtrip::kKentroZone);
    EXPECT_EQ(valueAt(dataOf(t.written), "usageLog/productType").toInt(), 2);
}

TEST_F(DorValidatorTest, AbsentPassIsRemovedAndJourneysAreInHand)
{
    testsupport::MessageLog log("[validator::VaxoDOR] ");
    config.set("validator/passbackTime", 10);
    // With the pass slot at product id 0, the validator logs removing it as not valid on route
    // 101. The journeys then meet a last tap 5 s back on the same axis with the window at 10. The
    // result still describes the journeys, 5 before and 5 remaining, since a refused tap spends
    // none.
    const Tap t = tap(journeysOnly({{"data/usageLog/timestamp", at(-5)}, {"data/usageLog/routeId", cardtrip::kAxis}}));
    EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::CardPassback);
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator::VaxoDOR] Removing fare product (0) as it is not valid for current "
                                   "Route (101)"));
    EXPECT_EQ(t.result.getTransactionType(), ValidatorResult::StoredJourneysValidation);
    EXPECT_EQ(t.result.getRemainingJourneys(), 5);
    EXPECT_EQ(valueAt(t.result.toJson(), "transaction/card/storedJourneys/before").toInt(), 5);
}

TEST_F(DorValidatorTest, NeverUsedCardDependsOnTheUnitsZone)
{
    struct Case {
        const char* zone;
        bool never;
    };
    // A UTC zone and an Eastern European rule with daylight saving. Only under UTC does kNever
    // read as a card never used, so passback detection is skipped. Under the other rule the same
    // stored time is checked as an ordinary last tap and finds no passback.
    const Case cases[] = {{"UTC0", true}, {"EET-2EEST,M3.5.0/3,M10.5.0/4", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        testsupport::LocalZone zone(c.zone);
        testsupport::MessageLog log("[validator::VaxoDOR] ");
        const Tap t = tap(dorImage({{"data/usageLog/timestamp", kNever}, {"data/usageLog/routeId", cardtrip::kAxis}}));
        EXPECT_TRUE(t.ok);
        EXPECT_EQ(log.has(QtInfoMsg, "[validator::VaxoDOR] Skipping passback detection. Card not used before."),
                  c.never);
        EXPECT_EQ(log.has(QtInfoMsg, "[validator::VaxoDOR] Pass-back not detected."), !c.never);
    }
}

TEST_F(DorValidatorTest, ForeignCards)
{
    // A VaxoDes_v2 card handed straight to the DOR validator is refused as CardInvalid, with the
    // failed card creation as the only log line.
    VaxoDes_v2::Card other(loadCardImage("VaxoDESv2"));
    VaxoDorValidator validator(*db);
    testsupport::MessageLog log("[validator::VaxoDOR] ");
    EXPECT_FALSE(validator.validate(&other, route, tickets));
    EXPECT_EQ(validator.getResult().getDenyReason(), ValidatorResult::CardInvalid);
    EXPECT_EQ(log.lines(), QStringList{"[validator::VaxoDOR] Card object creation failed"});
}

class DorWithoutDeviceTest : public DorValidatorTest
{
protected:
    // Makes the fixture withhold the unit's device, so the validator has no device to stamp on a
    // tap.
    bool announceDevice() const override { return false; }
};

TEST_F(DorWithoutDeviceTest, TapIsDeniedUntilTheUnitKnowsItsDevice)
{
    // Carrier 5 would otherwise give CardOtherCarrier, yet both carriers get InternalError with no
    // write. The device check therefore runs before the carrier check and before any blacklist
    // request.
    for (int carrier : {0, 5}) {
        SCOPED_TRACE(carrier);
        const Tap t = tap(dorImage({{"data/info/carrierId", carrier}}));
        EXPECT_EQ(t.result.getDenyReason(), ValidatorResult::InternalError);
        EXPECT_FALSE(t.result.getShouldWriteBack());
    }
    EXPECT_EQ(blacklistRequests, 0);
}
