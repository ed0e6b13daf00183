/*
 * Tests VaxoDes_v2::Card on the VaxoDESv2 fixture. It covers the fields read, the exact error for
 * each missing key, and how the cardType flags decide which period pass slots, stored journeys and
 * purse fields are read. It also covers the shape of a minimal written image, expiring products,
 * flag updates, write-back of usage entries and status texts. base() loads a fresh image for each
 * edit, and pass() builds a complete period pass object to place in the periodPass array.
 */
#include "cardtesting.h"

#include "cards/vaxodes_v2/vaxodes_v2.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using testsupport::loadCardImage;
using testsupport::removed;
using testsupport::withChange;
using testsupport::withChanges;
using VaxoDes_v2::Card;

namespace {
QJsonObject base()
{
    return loadCardImage("VaxoDESv2");
}

// Status 15 and the two UTC timestamps make a well-formed pass; only productId varies between
// calls.
QJsonObject pass(int productId)
{
    return QJsonObject{{"productId", productId},
                       {"status", 15},
                       {"days", 7},
                       {"issueTimestamp", "2024-03-01T08:00:00Z"},
                       {"activationTimestamp", "2024-03-02T07:15:00Z"}};
}
}  // namespace

// periodPasses lists only the passes present and hands out the same pointer as getPeriodPass0. The
// first usage entry's time reads in UTC.
TEST(VaxoDesV2, ReadsTheBaseImage)
{
    Card card(base());
    EXPECT_EQ("04B2C3D4E5F601", card.getUid());
    EXPECT_EQ(Card::MyTemplate, card.getTemplate());
    EXPECT_EQ(QList<int>{1}, Card::SupportedVersions);
    EXPECT_EQ(1, card.getInfo().getVersion());
    EXPECT_EQ(QDate(2032, 12, 31), card.getInfo().getExpiryDate());
    EXPECT_EQ(1202, card.getInfo().getPassengerId());
    EXPECT_TRUE(card.getState()->getCardType().hasStoredJourneys);
    EXPECT_EQ(250, card.getBalance());
    EXPECT_EQ(10, card.getRemainingJourneys());
    EXPECT_EQ(4990, card.getTransactionCounter());
    ASSERT_EQ(1, card.periodPasses().size());
    EXPECT_EQ(card.getPeriodPass0(), card.periodPasses().at(0));
    EXPECT_EQ(30, card.getPeriodPass0()->getDays());
    ASSERT_NE(nullptr, card.storedJourneys());
    EXPECT_EQ(10, card.storedJourneys()->getJourneys());
    EXPECT_EQ(33, card.storedJourneys()->getStatus());
    ASSERT_EQ(1, card.getUsageLog().size());
    EXPECT_EQ(88001, card.getUsageLog().at(0).getExecutionRouteId());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 5), QTime(17, 20), Qt::UTC), card.getUsageLog().at(0).getTimestamp());
}

// Errors are compared as exact strings, each naming the key and the record it belongs to. An empty
// periodPass object fails as pass 0 missing because slot 0's flag is set. A null pass or usage
// entry fails on the first key read, which is productId or balanceAfter.
TEST(VaxoDesV2, MissingKeysAreNamedWithTheirRecord)
{
    const struct
    {
        const char* path;
        QJsonValue value;
        const char* error;
    } cases[] = {
        {"data", removed(), "card missing 'data' field in top level"},
        {"type", removed(), "card missing 'type' field in top level"},
        {"data/state/cardType/hasEPurse", removed(), "card missing 'hasEPurse' field in state"},
        {"data/info/expiryDate", removed(), "card missing 'expiryDate' field in info"},
        {"data/periodPass", removed(), "card missing 'periodPass' field in top level"},
        {"data/periodPass", QJsonObject{}, "PeriodPass 0 missing"},
        {"data/periodPass/0", QJsonValue::Null, "card missing'productId' field in periodpass"},
        {"data/periodPass/0/days", removed(), "card missing'days' field in periodpass"},
        {"data/storedJourneys/journeys", removed(), "card missing'journeys' field in stored journeys"},
        {"data/remainingJourneys", removed(), "card missing 'remainingJourneys' field in top level"},
        {"data/balance", removed(), "card missing 'balance' field in top level"},
        {"data/topupLog/0/timestamp", removed(), "card missing 'timestamp' field in topup log"},
        {"data/usageLog/0/timestamp", removed(), "card missing'timestamp' field in usage log"},
        {"data/usageLog/0", QJsonValue::Null, "card missing'balanceAfter' field in usage log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.error, parseError<Card>(withChange(base(), c.path, c.value)));
    }
}

TEST(VaxoDesV2, PassSlotsFollowTheFlagsAndThePosition)
{
    // Slot 1 alone: element 0 is ignored, even when it is no pass at all.
    const QJsonObject slot1Only = withChanges(base(), {{"data/state/cardType/hasPeriodPass0", false},
                                                       {"data/state/cardType/hasPeriodPass1", true}});
    // The base array holds a single element, so slot 1, which reads position 1, is missing.
    EXPECT_EQ("PeriodPass 1 missing", parseError<Card>(slot1Only));

    // Position 0 may hold anything. The pass at position 1 gets periodPassNum 1, and the unread
    // slot 0 stays a default object with status 0.
    Card card(withChange(slot1Only, "data/periodPass", QJsonArray{"not a pass", pass(303)}));
    ASSERT_EQ(1, card.periodPasses().size());
    EXPECT_EQ(card.getPeriodPass1(), card.periodPasses().at(0));
    EXPECT_EQ(1, card.getPeriodPass1()->getPeriodPassNum());
    EXPECT_EQ(303, card.getPeriodPass1()->getProductId());
    EXPECT_EQ(0, card.getPeriodPass0()->getStatus());

    // Both flags clear: "periodPass" is not read, however malformed.
    Card none(withChanges(base(), {{"data/state/cardType/hasPeriodPass0", false}, {"data/periodPass", 42}}));
    EXPECT_TRUE(none.periodPasses().isEmpty());
    // A slot that was not read keeps periodPassNum 0, even for slot 1.
    EXPECT_EQ(0, none.getPeriodPass1()->getPeriodPassNum());
}

// With both flags clear, storedJourneys, remainingJourneys and balance may be absent.
// storedJourneys() then gives nullptr, while getStoredJourneys() still gives a default object with
// status 0, and both counters read 0.
TEST(VaxoDesV2, StoredJourneysAndPurseAreReadOnlyWithTheirFlags)
{
    Card card(withChanges(base(), {{"data/state/cardType/hasStoredJourneys", false},
                                   {"data/state/cardType/hasEPurse", false},
                                   {"data/storedJourneys", removed()},
                                   {"data/remainingJourneys", removed()},
                                   {"data/balance", removed()}}));
    EXPECT_EQ(nullptr, card.storedJourneys());
    EXPECT_EQ(0, card.getStoredJourneys()->getStatus());
    EXPECT_EQ(0, card.getRemainingJourneys());
    EXPECT_EQ(0, card.getBalance());
}

// With every optional flag clear, the written data keeps info, state and transactionCounter
// unchanged. It writes periodPass as [null], usageLog as [] and topupLog as null, and leaves out
// storedJourneys, remainingJourneys and balance. That output parses again without error.
TEST(VaxoDesV2, MinimalImageWritesThePartialShape)
{
    const QJsonObject image = withChanges(base(), {{"data/state/cardType/hasPeriodPass0", false},
                                                   {"data/state/cardType/hasStoredJourneys", false},
                                                   {"data/state/cardType/hasEPurse", false},
                                                   {"data/periodPass", removed()},
                                                   {"data/storedJourneys", removed()},
                                                   {"data/remainingJourneys", removed()},
                                                   {"data/balance", removed()},
                                                   {"data/topupLog", removed()},
                                                   {"data/usageLog", removed()}});
    Card card(image);
    EXPECT_TRUE(card.getUsageLog().isEmpty());
    const QJsonObject data = dataOf(card.toJson());
    EXPECT_EQ((QStringList{"info", "periodPass", "state", "topupLog", "transactionCounter", "usageLog"}),
              data.keys());
    EXPECT_EQ(QJsonArray{QJsonValue::Null}, data.value("periodPass").toArray());
    EXPECT_EQ(QJsonArray(), data.value("usageLog").toArray());
    EXPECT_TRUE(data.value("topupLog").isNull());
    EXPECT_EQ(dataOf(image).value("info"), data.value("info"));
    EXPECT_EQ(dataOf(image).value("state"), data.value("state"));
    EXPECT_EQ("no error", parseError<Card>(card.toJson()));
}

// Expiring returns true the first time and false after that, clears the product's flag, and drops
// the product from periodPasses and storedJourneys(). toJson still writes both products with
// status 12 and keeps remainingJourneys, unlike an image that was read with these flags already
// clear.
TEST(VaxoDesV2, ExpiredProductsAreWrittenAfterTheirFlagIsCleared)
{
    Card card(base());
    EXPECT_TRUE(card.setPeriodPassExpired(card.getPeriodPass0()));
    EXPECT_FALSE(card.setPeriodPassExpired(card.getPeriodPass0()));
    EXPECT_TRUE(card.setStoredJourneysExpired(card.getStoredJourneys()));
    EXPECT_FALSE(card.setStoredJourneysExpired(card.getStoredJourneys()));

    const VaxoDes_v2::State::CardType flags = card.getState()->getCardType();
    EXPECT_FALSE(flags.hasPeriodPass0);
    EXPECT_FALSE(flags.hasStoredJourneys);
    EXPECT_TRUE(flags.hasEPurse);
    EXPECT_TRUE(card.periodPasses().isEmpty());
    EXPECT_EQ(nullptr, card.storedJourneys());

    const QJsonObject data = dataOf(card.toJson());
    const QJsonArray passes = data.value("periodPass").toArray();
    ASSERT_EQ(1, passes.size());
    EXPECT_EQ(12, passes.at(0).toObject().value("status").toInt());
    EXPECT_EQ(12, data.value("storedJourneys").toObject().value("status").toInt());
    EXPECT_EQ(10, data.value("remainingJourneys").toInt());
    // The expiry leaves days and times alone.
    EXPECT_EQ(30, passes.at(0).toObject().value("days").toInt());
}

// Indexes 0 and 1 select the two pass flags, and index 5 sets hasStoredJourneys. Clearing index 0
// afterwards leaves hasStoredJourneys set.
TEST(VaxoDesV2, UpdateStateFlagsTreatsEveryOtherIndexAsStoredJourneys)
{
    Card card(withChange(base(), "data/state/cardType/hasStoredJourneys", false));
    card.updateStateFlags(5, true);
    EXPECT_TRUE(card.getState()->getCardType().hasStoredJourneys);
    card.updateStateFlags(0, false);
    EXPECT_FALSE(card.getState()->getCardType().hasPeriodPass0);
    EXPECT_TRUE(card.getState()->getCardType().hasStoredJourneys);
    card.updateStateFlags(1, true);
    EXPECT_TRUE(card.getState()->getCardType().hasPeriodPass1);
}

// The tap adds one entry and changes the journeys, counter, stored-journeys status and activation
// time. It then blocks the card with BlockedMisuse, which is written as state status 9.
TEST(VaxoDesV2, WritesBackOnlyTheUsageEntriesOfThisTapAndTheChanges)
{
    Card card(base());
    VaxoDes_v2::UsageLogEntry entry;
    entry.setDeviceId(4711);
    entry.setDeviceType(6);
    entry.setFromStopId(5004);
    entry.setJourneysBefore(10);
    entry.setJourneysAfter(9);
    entry.setProductId(202);
    entry.setProductType(3);
    entry.setRouteExecutionId(88002);
    entry.setRouteId(42);
    entry.setTransactionCounter(4989);
    entry.setTimeStamp(QDateTime(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC));
    card.addUsageLogEntry(entry);
    card.setRemainingJourneys(9);
    card.setTransactionCounter(4989);
    card.getStoredJourneys()->setStatus(15);
    card.getStoredJourneys()->setActivationTimestamp(QDateTime(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC));
    card.block(VaxoDes_v2::State::BlockedMisuse, 4711, 6, QDateTime(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC));

    const QJsonObject written = card.toJson();
    const QJsonObject data = dataOf(written);
    // Only the entry added here is written to usageLog, not the one read from the image, and it
    // has 14 keys. getUsageLog still shows just the entry that was read.
    ASSERT_EQ(1, data.value("usageLog").toArray().size());
    EXPECT_EQ(entry.toJson(), data.value("usageLog").toArray().at(0).toObject());
    EXPECT_EQ(14, entry.toJson().size());
    EXPECT_EQ(9, data.value("remainingJourneys").toInt());
    EXPECT_EQ(9, data.value("state").toObject().value("status").toInt());
    EXPECT_EQ(1, card.getUsageLog().size());

    // Read again, the entry of this tap is the card's latest one.
    Card again(written);
    // Reading the written image back, its one usage entry is the added one, the state survives
    // unchanged, and the activation time is written in the Z form.
    ASSERT_EQ(1, again.getUsageLog().size());
    EXPECT_EQ(entry.toJson(), again.getUsageLog().at(0).toJson());
    EXPECT_EQ(QJsonObject(data).value("state"), dataOf(again.toJson()).value("state"));
    EXPECT_EQ("2024-03-06T08:00:00Z",
              dataOf(again.toJson()).value("storedJourneys").toObject().value("activationTimestamp").toString());
}

// 12 is EXPIRED for a pass and 19 is BLOCKED for stored journeys, while 0 has no name. The status
// map holds five codes and no UNKNOWN entry.
TEST(VaxoDesV2, StatusTexts)
{
    EXPECT_EQ("EXPIRED", VaxoDes_v2::PeriodPass::statusToString(12));
    EXPECT_EQ("BLOCKED", VaxoDes_v2::StoredJourneys::statusToString(19));
    EXPECT_EQ("UNKNOWN", VaxoDes_v2::PeriodPass::statusToString(0));
    EXPECT_EQ(5, VaxoDes_v2::StoredJourneys().getStatusAsMap().size());
    EXPECT_FALSE(VaxoDes_v2::PeriodPass().getStatusAsMap().contains("UNKNOWN"));
}
