/*
 * Tests VaxoDes_v3::Card on the VaxoDESv3 fixture. It covers the fields read, the error for each
 * missing key, slots that are read only under their flags, and the shape of a minimal written
 * image. It also covers write-back of usage entries, product expiry, flag updates, blocking,
 * status and type texts, and a full write-read round trip. Every case starts from base(), which
 * reloads the fixture, so edits in one case cannot leak into another.
 */
#include "cardtesting.h"

#include "cards/vaxodes_v3/vaxodes_v3.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using testsupport::loadCardImage;
using testsupport::removed;
using testsupport::withChange;
using testsupport::withChanges;
using VaxoDes_v3::Card;

namespace {
QJsonObject base()
{
    return loadCardImage("VaxoDESv3");
}
}  // namespace

// product0 is the period pass and product1 the stored journeys, each keeping its slot number.
// Usage entry 0 is the latest one, with transType 21, and all times read in UTC.
TEST(VaxoDesV3, ReadsTheBaseImage)
{
    Card card(base());
    EXPECT_EQ("04A1B2C3D4E5F6", card.getUid());
    EXPECT_EQ(8, card.getType());
    EXPECT_EQ(Card::MyTemplate, card.getTemplate());
    EXPECT_EQ(QList<int>{1}, Card::SupportedVersions);
    EXPECT_EQ(1, card.getInfo().getVersion());
    EXPECT_EQ(3u, card.getInfo().getCarrierId());
    EXPECT_EQ(1201, card.getInfo().getPassengerId());
    EXPECT_EQ(QDate(2030, 12, 31), card.getInfo().getPassengerTypeExpiryDate());
    EXPECT_EQ(VaxoDes_v3::State::Active, card.getState().getStatus());
    EXPECT_TRUE(card.getState().getFlags()->personalized);
    EXPECT_EQ(500, card.getBalance());
    EXPECT_EQ(9990, card.getTransactionCounter());

    ASSERT_EQ(1, card.periodPassProducts().size());
    const VaxoDes_v3::Product* pass = card.periodPassProducts().at(0);
    EXPECT_EQ(0, pass->getProductNum());
    EXPECT_EQ(101, pass->getProductId());
    EXPECT_EQ(30, pass->getInitialValue());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 2), QTime(7, 15), Qt::UTC), pass->getActivationTimestamp());
    ASSERT_EQ(1, card.storedJourneysProducts().size());
    EXPECT_EQ(1, card.storedJourneysProducts().at(0)->getProductNum());
    EXPECT_EQ(10, card.storedJourneysProducts().at(0)->getRemainingValue());

    ASSERT_EQ(2, card.getUsageLog().size());
    const VaxoDes_v3::UsageLogEntry latest = card.getUsageLog().at(0);
    EXPECT_EQ(21, latest.getTransType());
    EXPECT_EQ(88001, latest.getRouteExecutionId());
    EXPECT_EQ(317, latest.getVehicleId());
    EXPECT_EQ(5003, latest.getBoardingStopId());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 5), QTime(17, 20), Qt::UTC), latest.getTransTimestamp());
}

// Each removed key must give exactly this text, naming the key and the record that holds it. The
// template is required as well as data.
TEST(VaxoDesV3, MissingKeysAreNamedWithTheirRecord)
{
    const struct
    {
        const char* path;
        const char* error;
    } cases[] = {
        {"data", "card missing 'data' field in top level"},
        {"template", "card missing 'template' field in top level"},
        {"data/state", "card missing 'state' field in top level"},
        {"data/info", "card missing 'info' field in top level"},
        {"data/product1", "card missing 'product1' field in top level"},
        {"data/balance", "card missing 'balance' field in top level"},
        {"data/transactionCounter", "card missing 'transactionCounter' field in top level"},
        {"data/state/flags", "card missing 'flags' field in state"},
        {"data/state/flags/hasEPurse", "card missing 'hasEPurse' field in state"},
        {"data/state/statusTimestamp", "card missing 'statusTimestamp' field in state"},
        {"data/info/carrierId", "card missing 'carrierId' field in info"},
        {"data/product0/status", "card missing'status' field in periodpass"},
        {"data/topupLog/0/transAmount", "card missing 'transAmount' field in topup log"},
        {"data/usageLog/0/transTimestamp", "card missing'transTimestamp' field in usage log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The key at the path is deleted before the image is parsed.
        EXPECT_EQ(c.error, parseError<Card>(withChange(base(), c.path, removed())));
    }
    // A record that is not an object fails on its first key.
    EXPECT_EQ("card missing'transType' field in usage log",
              parseError<Card>(withChange(base(), "data/usageLog/1", QJsonValue::Null)));
    // A string in place of product0 fails the same way a null record does, on productType.
    EXPECT_EQ("card missing'productType' field in periodpass",
              parseError<Card>(withChange(base(), "data/product0", "product")));
}

TEST(VaxoDesV3, SlotsAreReadOnlyWhenTheirFlagIsSet)
{
    // Flag clear: the slot is not looked at, even when malformed.
    Card card(withChanges(base(), {{"data/state/flags/hasProduct0", false}, {"data/product0", "garbage"},
                                   {"data/state/flags/hasEPurse", false}, {"data/balance", removed()}}));
    EXPECT_TRUE(card.periodPassProducts().isEmpty());
    EXPECT_EQ(0, card.getBalance());
    // On writing, an unread product slot becomes null while a read one stays an object. balance is
    // left out entirely rather than written as null.
    const QJsonObject data = dataOf(card.toJson());
    EXPECT_TRUE(data.value("product0").isNull());
    EXPECT_FALSE(data.contains("balance"));
    EXPECT_TRUE(data.value("product1").isObject());
    EXPECT_TRUE(data.value("product2").isNull());

    // A copy of product0 placed in slot 2 becomes the second period pass, numbered 2 by its slot
    // and not by its content.
    Card third(withChanges(base(), {{"data/state/flags/hasProduct2", true},
                                    {"data/product2", dataOf(base()).value("product0")}}));
    ASSERT_EQ(3, third.products().size());
    EXPECT_EQ(2, third.periodPassProducts().at(1)->getProductNum());
}

// With the products and purse cleared, the top level still has data, template, type and uid. data
// always lists all three product slots, both logs and transactionCounter, but no balance.
TEST(VaxoDesV3, MinimalImageWritesThePartialShape)
{
    const QJsonObject image = withChanges(base(), {{"data/state/flags/hasProduct0", false},
                                                   {"data/state/flags/hasProduct1", false},
                                                   {"data/state/flags/hasEPurse", false},
                                                   {"data/product0", removed()},
                                                   {"data/product1", removed()},
                                                   {"data/balance", removed()},
                                                   {"data/topupLog", removed()},
                                                   {"data/usageLog", removed()}});
    Card card(image);
    EXPECT_TRUE(card.getUsageLog().isEmpty());
    const QJsonObject written = card.toJson();
    EXPECT_EQ((QStringList{"data", "template", "type", "uid"}), written.keys());
    const QJsonObject data = dataOf(written);
    EXPECT_EQ((QStringList{"info", "product0", "product1", "product2", "state", "topupLog",
                           "transactionCounter", "usageLog"}),
              data.keys());
    EXPECT_EQ(QJsonArray(), data.value("usageLog").toArray());
    EXPECT_TRUE(data.value("topupLog").isNull());
    EXPECT_EQ(dataOf(image).value("info"), data.value("info"));
    EXPECT_EQ(dataOf(image).value("state"), data.value("state"));

    // The written image reads again ("topupLog": null and "usageLog": []).
    EXPECT_EQ("no error", parseError<Card>(written));
}

// Two entries are added. The write holds just these, in the order added, each with 13 keys and UTC
// times in Z form. getUsageLog meanwhile keeps the two entries read from the image, latest first.
TEST(VaxoDesV3, WritesBackOnlyTheUsageEntriesOfThisTap)
{
    Card card(base());
    VaxoDes_v3::UsageLogEntry first;
    first.setTransType(22);
    first.setTransCounter(9989);
    first.setDeviceId(4711);
    first.setDeviceType(6);
    first.setProductId(202);
    first.setRouteId(42);
    first.setVehicleId(317);
    first.setBoardingStopId(5004);
    first.setTransTimeStamp(QDateTime(QDate(2024, 3, 6), QTime(8, 0, 2), Qt::UTC));
    first.setInitialTimeStamp(QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC));
    VaxoDes_v3::UsageLogEntry second = first;
    second.setTransType(20);
    card.addUsageLogEntry(first);
    card.addUsageLogEntry(second);

    const QJsonArray written = dataOf(card.toJson()).value("usageLog").toArray();
    ASSERT_EQ(2, written.size());
    EXPECT_EQ(first.toJson(), written.at(0).toObject());
    EXPECT_EQ(20, written.at(1).toObject().value("transType").toInt());
    EXPECT_EQ(13, written.at(0).toObject().size());
    EXPECT_EQ("2024-03-06T08:00:02Z", written.at(0).toObject().value("transTimestamp").toString());
    EXPECT_EQ(2, card.getUsageLog().size());
    EXPECT_EQ(21, card.getUsageLog().at(0).getTransType());
}

// Expiring sets status 12, clears only that product's flag and removes the product from
// periodPassProducts, yet the product is still written. With the flag set again, a second call
// returns false and does not clear the flag.
TEST(VaxoDesV3, ExpiringAProductClearsItsFlagOnceAndStillWritesIt)
{
    Card card(base());
    VaxoDes_v3::Product* pass = card.periodPassProducts().at(0);
    EXPECT_TRUE(card.setProductExpired(pass));
    EXPECT_EQ(12, pass->getStatus());
    EXPECT_FALSE(card.getState().getFlags()->hasProduct0);
    EXPECT_TRUE(card.getState().getFlags()->hasProduct1);
    EXPECT_TRUE(card.periodPassProducts().isEmpty());
    EXPECT_EQ(12, dataOf(card.toJson()).value("product0").toObject().value("status").toInt());

    card.updateStateFlags(0, true);
    EXPECT_FALSE(card.setProductExpired(pass));
    EXPECT_TRUE(card.getState().getFlags()->hasProduct0);
}

// Indexes 3 and -1 change nothing, and index 1 clears only hasProduct1.
TEST(VaxoDesV3, UpdateStateFlagsTouchesOnlyTheNamedSlot)
{
    Card card(base());
    card.updateStateFlags(3, true);
    card.updateStateFlags(-1, false);
    const VaxoDes_v3::Flags before = *card.getState().getFlags();
    EXPECT_TRUE(before.hasProduct0);
    EXPECT_TRUE(before.hasProduct1);
    EXPECT_FALSE(before.hasProduct2);
    card.updateStateFlags(1, false);
    EXPECT_TRUE(card.getState().getFlags()->hasProduct0);
    EXPECT_FALSE(card.getState().getFlags()->hasProduct1);
}

// Blocking writes BlockedStolen as status 2, with the device id, the device type and a Z-form
// time. It leaves passengerType at the image's value of 1.
TEST(VaxoDesV3, BlockSetsStatusTimeAndDevice)
{
    Card card(base());
    const QDateTime at(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC);
    card.block(VaxoDes_v3::State::BlockedStolen, 4711, 6, at);
    const QJsonObject state = dataOf(card.toJson()).value("state").toObject();
    EXPECT_EQ(2, state.value("status").toInt());
    EXPECT_EQ(4711, state.value("statusDeviceId").toInt());
    EXPECT_EQ(6, state.value("statusDeviceType").toInt());
    EXPECT_EQ("2024-03-06T08:00:00Z", state.value("statusTimestamp").toString());
    EXPECT_EQ(1, state.value("passengerType").toInt());
}

// Codes map to fixed names, and 0 or a gap such as 13 gives UNKNOWN. Type names use a different
// case, so an unknown type is Unknown. The status map has exactly the five named codes.
TEST(VaxoDesV3, StatusAndTypeTexts)
{
    EXPECT_EQ("ACTIVE", VaxoDes_v3::Product::statusToString(15));
    EXPECT_EQ("PENDING", VaxoDes_v3::Product::statusToString(33));
    EXPECT_EQ("UNKNOWN", VaxoDes_v3::Product::statusToString(0));
    EXPECT_EQ("UNKNOWN", VaxoDes_v3::Product::statusToString(13));
    EXPECT_EQ("StoredJourneys", VaxoDes_v3::Product::typeToString(2));
    EXPECT_EQ("Unknown", VaxoDes_v3::Product::typeToString(3));
    const QMap<QString, int> codes = VaxoDes_v3::Product().getStatusAsMap();
    EXPECT_EQ((QMap<QString, int>{{"EXPIRED", 12}, {"ACTIVE", 15}, {"PREALLOCATED", 16}, {"BLOCKED", 19},
                                  {"PENDING", 33}}),
              codes);
}

// After edits through the setters and state(), writing, reading and writing again gives identical
// JSON, and the edits survive the trip.
TEST(VaxoDesV3, AWrittenImageReadsBackToTheSameCard)
{
    Card card(base());
    card.storedJourneysProducts().at(0)->setStatus(15);
    card.storedJourneysProducts().at(0)->setRemainingValue(9);
    card.state()->setPassengerType(4);
    card.setTransactionCounter(9989);
    const QJsonObject written = card.toJson();

    Card again(written);
    EXPECT_EQ(written, again.toJson());
    EXPECT_EQ(9, again.storedJourneysProducts().at(0)->getRemainingValue());
    EXPECT_EQ(4, again.getState().getPassengerType());
}
