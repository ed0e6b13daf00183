/*
 * Checks the VaxoLUCv2 card model. It covers reading through the factory, falling back to defaults
 * when data is missing or mistyped, keeping each time's zone form, and hasChanged, which reports
 * whether a write would tell the card anything beyond the received image and its defaults. It also
 * covers the product rules for activation, expiry, remaining days, eligibility and journey counts,
 * along with blocking, the usage log and the code-to-text tables. The helpers build a fresh image,
 * UTC times and bare period-pass products, so product rules can be tested without a card.
 */
#include "cardtesting.h"

#include "cards/rfidcardfactory.h"
#include "cards/vaxolucv2/vaxolucv2.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <memory>

using testsupport::loadCardImage;
using testsupport::removed;
using testsupport::withChange;
using testsupport::withChanges;
using VaxoLUCv2::Card;
using Product = VaxoLUCv2::Card::Product;

namespace {
QJsonObject base()
{
    return loadCardImage("VaxoLUCv2");
}

// Builds a time in UTC; the hour, minute and second default to midnight.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Type 1 is the period pass, and initialValue holds its length in days: 30 days from activation on
// 10 March 15:30 gives 9 April 15:30.
Product periodPass(int status, const QDateTime& activation, int days)
{
    Product p;
    p.productType = 1;
    p.status = status;
    p.activationTimestamp = activation;
    p.initialValue = days;
    return p;
}
}  // namespace

TEST(VaxoLucV2, ReadsTheBaseImage)
{
    RfidCardFactory factory;
    // The factory chooses the card from the message, and the cast below fails with null if it
    // picked another type.
    std::unique_ptr<RfidCard> made(factory.create(testsupport::toMessage(base())));
    auto* card = dynamic_cast<Card*>(made.get());
    ASSERT_NE(nullptr, card);
    EXPECT_EQ("VaxoLUCv2", card->getTemplate());
    EXPECT_EQ("04C3D4E5F60102", card->getUid());
    EXPECT_EQ(4, card->getType());
    EXPECT_EQ(2, card->info()->version);
    EXPECT_EQ(Card::State::Active, card->state()->status);
    ASSERT_EQ(2, card->products().size());
    // products() keeps both records in image order, so productNum 1 is at index 1. The typed views
    // pick one product each from the same list.
    EXPECT_EQ(1, card->products().at(1)->productNum);
    ASSERT_EQ(1, card->periodPassProducts().size());
    EXPECT_EQ(utc(2024, 3, 10, 15, 30), card->periodPassProducts().at(0)->activationTimestamp);
    ASSERT_EQ(1, card->storedJourneysProducts().size());
    EXPECT_EQ(10, card->storedJourneysProducts().at(0)->remainingValue);
    EXPECT_EQ(317, card->usageLog()->vehicleId);
    EXPECT_EQ(2, card->topupLog()->transactionType);
    // A card that has only been read reports no change.
    EXPECT_FALSE(card->hasChanged());
}

TEST(VaxoLucV2, MissingOrMalformedDataGivesACardOfDefaults)
{
    // Absent data, a string, an array and an empty object all go the same way: no failure, and a
    // card of zeros and invalid times.
    for (const QJsonValue& data : {removed(), QJsonValue("data"), QJsonValue(QJsonArray{1}), QJsonValue(QJsonObject{})}) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{data}).toJson(QJsonDocument::Compact).toStdString());
        Card card(withChange(base(), "data", data));
        EXPECT_EQ(0, card.info()->version);
        EXPECT_FALSE(card.info()->issueTimestamp.isValid());
        EXPECT_EQ(0, card.products().at(0)->status);
        // Both product slots exist even without data, but neither counts as a period pass.
        EXPECT_EQ(2, card.products().size());
        EXPECT_TRUE(card.periodPassProducts().isEmpty());

        const QJsonObject written = dataOf(card.toJson());
        EXPECT_EQ((QStringList{"info", "product0", "product1", "state", "topupLog", "usageLog"}), written.keys());
        for (const QString& name : written.keys()) {
            const QJsonObject rec = written.value(name).toObject();
            for (const QString& key : rec.keys()) {
                const QJsonValue v = rec.value(key);
                // Every written value is 0 or an empty string, which shows each default in every
                // record.
                EXPECT_TRUE(v == QJsonValue(0) || v == QJsonValue(QString())) << qPrintable(name + "/" + key);
            }
        }
        EXPECT_EQ(11, written.value("usageLog").toObject().size());
        EXPECT_EQ(6, written.value("topupLog").toObject().size());
    }
    // Envelope without anything: the card's own template still goes out.
    Card bare(QJsonObject{});
    // An empty envelope gives no read template or type, yet toJson still names the card's own
    // template.
    EXPECT_EQ(QString(), bare.getTemplate());
    EXPECT_EQ("VaxoLUCv2", bare.toJson().value("template").toString());
    EXPECT_EQ(0, bare.getType());
}

TEST(VaxoLucV2, WronglyTypedNumbersReadAsZero)
{
    // Text, fractions, booleans and 3e9 all read as 0. 3e9 is a whole number but lies above
    // 2147483647, the largest int.
    for (const QJsonValue& status : {QJsonValue("15"), QJsonValue(15.5), QJsonValue(true), QJsonValue(3e9)}) {
        Card card(withChange(base(), "data/product0/status", status));
        EXPECT_EQ(0, card.products().at(0)->status);
    }
    // A type given as the text "4" is not converted and also reads as 0.
    const Card card(withChange(base(), "type", "4"));
    EXPECT_EQ(0, card.getType());
}

TEST(VaxoLucV2, TimesKeepTheirZoneFormAndLoseFractions)
{
    const struct
    {
        const char* read;
        const char* written;
        Qt::TimeSpec timeSpec;
        bool changed;
    } cases[] = {
        {"2024-01-05T08:00:00Z", "2024-01-05T08:00:00Z", Qt::UTC, false},
        {"2024-01-05T08:00:00.250Z", "2024-01-05T08:00:00Z", Qt::UTC, true},
        {"2024-01-05T08:00:00", "2024-01-05T08:00:00", Qt::LocalTime, false},
        {"2024-01-05T08:00:00+02:00", "2024-01-05T08:00:00+02:00", Qt::OffsetFromUTC, false},
        {"2024-01-05T08:00:00-05:30", "2024-01-05T08:00:00-05:30", Qt::OffsetFromUTC, false},
        {"not a time", "", Qt::LocalTime, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        const Card card(withChange(base(), "data/usageLog/initialTimestamp", QString::fromLatin1(c.read)));
        const QDateTime read = card.usageLog()->initialTimestamp;
        // An invalid time has no zone form worth checking.
        if (read.isValid()) {
            EXPECT_EQ(c.timeSpec, read.timeSpec());
        }
        EXPECT_EQ(c.written, dataOf(card.toJson()).value("usageLog").toObject().value("initialTimestamp").toString());
        EXPECT_EQ(c.changed, card.hasChanged());
    }
    const Card offset(withChange(base(), "data/usageLog/initialTimestamp", "2024-01-05T10:00:00+02:00"));
    // QDateTime equality compares instants, so 10:00 at +02:00 equals 08:00 UTC.
    EXPECT_EQ(utc(2024, 1, 5, 8), offset.usageLog()->initialTimestamp);
}

TEST(VaxoLucV2, HasChangedCountsWhatTheWriteAddsBeyondDefaults)
{
    const struct
    {
        const char* what;
        QJsonObject image;
        bool changed;
    } unchanged[] = {
        {"as written", Card(base()).toJson(), false},
        {"numbers written as fractions", withChange(base(), "data/product0/status", 15.0), false},
        {"extra record", withChange(base(), "data/product2", QJsonObject{{"status", 15}}), false},
        {"extra key in a record", withChange(base(), "data/state/colour", "red"), true},
        // What the card did not report reads as its defaults; writing those tells it nothing.
        {"state without passengerType", withChange(base(), "data/state/passengerType", removed()), false},
        {"record without topup log", withChange(base(), "data/topupLog", removed()), false},
        {"no data at all", withChange(base(), "data", removed()), false},
        {"topup log that is no record", withChange(base(), "data/topupLog", "none"), true},
    };
    for (const auto& c : unchanged) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.changed, Card(c.image).hasChanged());
    }

    // A record the card did not report is written when a tap fills it in.
    Card noUsage(withChange(base(), "data/usageLog", removed()));
    Card::UsageLog entry;
    entry.productId = 202;
    // Once a tap fills in a record the card never reported, writing it becomes a change.
    noUsage.setUsageLog(entry);
    EXPECT_TRUE(noUsage.hasChanged());
    Card noTopup(withChange(base(), "data/topupLog", removed()));
    noTopup.topupLog()->deviceId = 99;
    EXPECT_TRUE(noTopup.hasChanged());
    Card noPassengerType(withChange(base(), "data/state/passengerType", removed()));
    noPassengerType.state()->passengerType = 2;
    EXPECT_TRUE(noPassengerType.hasChanged());
    Card noData(withChange(base(), "data", removed()));
    noData.block(Card::State::BlockedLost, 1, 6, utc(2024, 3, 12));
    EXPECT_TRUE(noData.hasChanged());

    Card tapped(base());
    // Counting down one journey is enough to make the card differ from what it reported.
    tapped.decrementJourneys(tapped.storedJourneysProducts().at(0), 1);
    EXPECT_TRUE(tapped.hasChanged());
    // The received image itself stays as it was.
    EXPECT_EQ(10, Card(base()).storedJourneysProducts().at(0)->remainingValue);
}

TEST(VaxoLucV2, ActivationExpiryAndJourneys)
{
    Card card(base());
    Product* pass = card.periodPassProducts().at(0);
    Product* journeys = card.storedJourneysProducts().at(0);
    const QDateTime now = utc(2024, 3, 12, 8);

    // The pass is already active, so activation returns false and keeps its original time. The
    // stored-journeys product becomes status 15 with the given time.
    EXPECT_FALSE(card.setProductActive(pass, now));
    EXPECT_EQ(utc(2024, 3, 10, 15, 30), pass->activationTimestamp);
    EXPECT_TRUE(card.setProductActive(journeys, now));
    EXPECT_EQ(15, journeys->status);
    EXPECT_EQ(now, journeys->activationTimestamp);

    EXPECT_TRUE(card.setProductExpired(pass));
    // A second expiry finds status 12 already set and returns false.
    EXPECT_FALSE(card.setProductExpired(pass));
    EXPECT_EQ(12, pass->status);

    journeys->remainingValue = 1;
    card.decrementJourneys(journeys, 1);
    // The count stops at 0: a later decrement leaves it there, and the product then reads as
    // expired.
    EXPECT_EQ(0, journeys->remainingValue);
    EXPECT_TRUE(journeys->expired(now, true));
    card.decrementJourneys(journeys, 1);
    EXPECT_EQ(0, journeys->remainingValue);
    pass->remainingValue = 5;
    card.decrementJourneys(pass, 1);
    // A period pass has no journeys to count, so decrementJourneys leaves its value alone.
    EXPECT_EQ(5, pass->remainingValue);
    // A negative count that would overflow the journeys left changes nothing.
    journeys->remainingValue = 2147483647;
    card.decrementJourneys(journeys, -1);
    // Subtracting -1 from 2147483647 would pass the int maximum, so the count is left unchanged.
    EXPECT_EQ(2147483647, journeys->remainingValue);
}

TEST(VaxoLucV2, PeriodPassExpiryFollowsTheGranularity)
{
    const Product pass = periodPass(15, utc(2024, 3, 10, 15, 30), 30);
    // 10 March 15:30 plus 30 days is 9 April 15:30. With day granularity the time is cut to
    // midnight of that day.
    EXPECT_EQ(utc(2024, 4, 9, 15, 30), pass.expiryTimestamp(false));
    EXPECT_EQ(utc(2024, 4, 9), pass.expiryTimestamp(true));

    // Expiry is strict: the pass is still valid at the expiry instant and expired one second
    // later.
    EXPECT_FALSE(pass.expired(utc(2024, 4, 9, 15, 30), false));
    EXPECT_TRUE(pass.expired(utc(2024, 4, 9, 15, 30, 1), false));
    EXPECT_TRUE(pass.expired(utc(2024, 4, 9, 0, 0, 1), true));
    // Status 33 never expires, and status 12 counts as expired whatever the dates say.
    EXPECT_FALSE(periodPass(33, utc(2020, 1, 1), 30).expired(utc(2024, 4, 9), false));
    EXPECT_TRUE(periodPass(12, utc(2024, 3, 10), 30).expired(utc(2024, 3, 11), false));

    // Activation given with an offset: the expiry day is the day as it reads there.
    const Product east = periodPass(15, QDateTime::fromString("2024-03-10T01:00:00+03:00", Qt::ISODate), 1);
    EXPECT_EQ(utc(2024, 3, 11), east.expiryTimestamp(true));

    const QDateTime never = utc(1990, 1, 1);
    Product journeys;
    journeys.productType = 2;
    journeys.status = 15;
    // A journeys product and a status-33 pass have no expiry and return the 1990-01-01 "never"
    // time. An active pass activated at "never" runs 30 days to 31 January 1990.
    EXPECT_EQ(never, journeys.expiryTimestamp(false));
    EXPECT_EQ(never, periodPass(33, never, 30).expiryTimestamp(true));
    EXPECT_EQ(utc(1990, 1, 31), periodPass(15, never, 30).expiryTimestamp(true));
}

TEST(VaxoLucV2, RemainingDaysAndEligibility)
{
    const Product pass = periodPass(15, utc(2024, 3, 10, 15, 30), 30);
    // The day count runs to the truncated expiry, 9 April 00:00. From 8 April 10:00 that leaves 1
    // day, after expiry 0, and before activation the full 30.
    EXPECT_EQ(1, pass.remainingDays(utc(2024, 4, 8, 10), true));
    EXPECT_EQ(0, pass.remainingDays(utc(2024, 4, 20), true));
    EXPECT_EQ(30, pass.remainingDays(utc(2024, 3, 1), true));
    // Status 33 keeps its full length on any date, while status 16 gives 0 and so does a journeys
    // product.
    EXPECT_EQ(30, periodPass(33, utc(2024, 3, 10), 30).remainingDays(utc(2024, 5, 1), false));
    EXPECT_EQ(0, periodPass(16, utc(2024, 3, 10), 30).remainingDays(utc(2024, 3, 11), false));
    Product journeys;
    journeys.productType = 2;
    journeys.status = 15;
    journeys.initialValue = 10;
    EXPECT_EQ(0, journeys.remainingDays(utc(2024, 3, 11), false));

    const QDateTime activation = utc(2024, 3, 10, 15, 30);
    // Active and status-16 passes are eligible at their activation time. Status 33 is eligible
    // from its activation time onward but not a second before, and statuses 19 and 0 are never
    // eligible.
    EXPECT_TRUE(periodPass(15, activation, 30).eligibleForActivation(activation));
    EXPECT_TRUE(periodPass(33, activation, 30).eligibleForActivation(activation.addSecs(1)));
    EXPECT_TRUE(periodPass(16, activation, 30).eligibleForActivation(activation));
    EXPECT_FALSE(periodPass(33, activation, 30).eligibleForActivation(activation.addSecs(-1)));
    EXPECT_FALSE(periodPass(19, activation, 30).eligibleForActivation(activation));
    EXPECT_FALSE(periodPass(0, activation, 30).eligibleForActivation(activation));
}

TEST(VaxoLucV2, AnUnreadableActivationTimeCountsAsLongAgo)
{
    // An invalid activation time counts as long past: the pass is expired with no days left, and a
    // status-33 pass is eligible now.
    const Product pass = periodPass(15, QDateTime(), 30);
    const QDateTime now = utc(2024, 3, 12);
    EXPECT_TRUE(pass.expired(now, false));
    EXPECT_EQ(0, pass.remainingDays(now, false));
    EXPECT_TRUE(periodPass(33, QDateTime(), 30).eligibleForActivation(now));
}

TEST(VaxoLucV2, BlockAndUsageLogAreWrittenWhole)
{
    Card card(base());
    card.block(Card::State::BlockedMisuse, 4711, 6, utc(2024, 3, 12, 8));
    Card::UsageLog entry;
    entry.deviceId = 4711;
    entry.deviceType = 6;
    entry.transactionType = 22;
    entry.transactionAmount = 1;
    entry.vehicleId = 318;
    entry.transactionTimestamp = utc(2024, 3, 12, 8);
    entry.initialTimestamp = utc(2024, 3, 12, 8);
    card.setUsageLog(entry);
    // The amount is kept in memory even though it is never written.
    EXPECT_EQ(1, card.usageLog()->transactionAmount);

    const QJsonObject data = dataOf(card.toJson());
    // BlockedMisuse is written as status 9.
    EXPECT_EQ(9, data.value("state").toObject().value("status").toInt());
    EXPECT_EQ("2024-03-12T08:00:00Z", data.value("state").toObject().value("statusTimestamp").toString());
    const QJsonObject usage = data.value("usageLog").toObject();
    // The written usage log leaves out transactionAmount but still includes routeId, with value 0,
    // which the entry never set.
    EXPECT_FALSE(usage.contains("transactionAmount"));
    EXPECT_EQ(318, usage.value("vehicleId").toInt());
    EXPECT_EQ(0, usage.value("routeId").toInt(-1));
    EXPECT_TRUE(card.hasChanged());
}

TEST(VaxoLucV2, TextTables)
{
    // Unknown codes map to "Unknown", except product statuses, which use "UNKNOWN" and map 0 to
    // "UNALLOCATED".
    EXPECT_EQ("BlockedDamaged", Card::State::statusToString(13));
    EXPECT_EQ("Unknown", Card::State::statusToString(12));
    EXPECT_EQ("AutoRealoadDisabled", Card::State::statusToString(7));
    EXPECT_EQ("UNALLOCATED", Product::statusToString(0));
    EXPECT_EQ("UNKNOWN", Product::statusToString(1));
    EXPECT_EQ("PeriodPass", Product::typeToString(1));
    EXPECT_EQ("Unknown", Product::typeToString(3));
    EXPECT_EQ("Validator", Card::deviceTypeToString(6));
    EXPECT_EQ("Unknown", Card::deviceTypeToString(0));
    EXPECT_EQ("ValidationTransfer", Card::transTypeToString(20));
    EXPECT_EQ("Unknown", Card::transTypeToString(4));
}
