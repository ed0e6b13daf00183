/*
 * Checks the VaxoDOR card model against a stored card image. The factory picks it from a message
 * and logs its uid and version. Each missing key fails with an error naming its record, and
 * products are read only when their state flag is set but are always written. Expiry, blocking and
 * usage entries change what toJson writes. Most cases start from base() and alter paths with
 * withChange or withChanges, and parseError returns either the failure text or "no error", so a
 * table of paths can pair each change with its message.
 */
#include "cardtesting.h"

#include "cards/rfidcardfactory.h"
#include "cards/vaxodor/vaxodor.h"

#include <gtest/gtest.h>
#include <memory>

using testsupport::LogCapture;
using testsupport::loadCardImage;
using testsupport::removed;
using testsupport::withChange;
using testsupport::withChanges;
using VaxoDOR::Card;

namespace {
// Loads a fresh copy of the image on every call, so a change made by one case never reaches the
// next.
QJsonObject base()
{
    return loadCardImage("VaxoDOR");
}
}  // namespace

TEST(VaxoDor, ReadsTheBaseImageAndLogsUidAndVersion)
{
    RfidCardFactory factory;
    const LogCapture log;
    // The capture is opened before create so that both lines the parse emits, uid first and then
    // the info version, are caught in that order.
    std::unique_ptr<RfidCard> made(factory.create(testsupport::toMessage(base())));
    EXPECT_EQ((QStringList{"[vaxoluc::card] uid '04A1B2C3D4E5F6'", "[vaxoluc::info] version '1'"}), messages(log));
    // dynamic_cast gives null if the factory built another card type; the ASSERT then stops the
    // test before any member is read through it.
    auto* card = dynamic_cast<Card*>(made.get());
    ASSERT_NE(nullptr, card);
    EXPECT_EQ(Card::MyTemplate, card->getTemplate());
    EXPECT_EQ(QList<int>{1}, Card::SupportedVersions);
    EXPECT_EQ(1u, card->getInfo().getVersion());
    EXPECT_EQ(3, card->getInfo().getCarrierId());
    EXPECT_EQ(QDate(2027, 6, 30), card->getInfo().getExpiryDate());
    EXPECT_TRUE(card->getState().getCardType().hasPeriodPass);
    EXPECT_EQ(30u, card->getPeriodPass()->getDays());
    EXPECT_EQ(10u, card->getStoredJourneys()->getRemainingJourneys());
    // The vehicle id comes back as text ("1234") while the route id is a number, matching how the
    // usage log is written.
    const VaxoDOR::UsageLogEntry last = card->getUsageLogEntry();
    EXPECT_EQ("1234", last.getVehicleId());
    EXPECT_EQ(42u, last.getRouteId());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 5), QTime(17, 20), Qt::UTC), last.getTimestamp());
}

TEST(VaxoDor, MissingKeysAreNamedWithTheirRecord)
{
    const struct
    {
        // Slash-separated path into the image that withChange replaces or removes.
        const char* path;
        QJsonValue value;
        const char* error;
    } cases[] = {
        {"uid", removed(), "card missing 'uid' field in top level"},
        {"data", removed(), "card missing 'data' field in top level"},
        {"data/state", removed(), "card missing 'state' field in top level"},
        {"data/periodPass", removed(), "card missing 'periodPass' field in top level"},
        {"data/storedJourneys", removed(), "card missing 'storedJourneys' field in top level"},
        {"data/state/cardType/hasStoredJourneys", removed(), "card missing 'hasStoredJourneys' field in state"},
        {"data/info/issueTimestamp", removed(), "card missing 'issueTimestamp' field in info"},
        {"data/periodPass/days", removed(), "card missing'days' field in periodpass"},
        {"data/storedJourneys/journeys", removed(), "card missing 'journeys' field in stored journey"},
        {"data/topupLog/timestamp", removed(), "card missing 'timestamp' field in topup log"},
        {"data/usageLog/vehicleId", removed(), "card missing 'vehicleId' field in usage log"},
        {"data/usageLog", QJsonObject{}, "card missing 'deviceId' field in usage log"},
        {"data/topupLog", "none", "card missing 'deviceId' field in topup log"},
    };
    // All cases share one EXPECT, so SCOPED_TRACE tags any failure with the path that caused it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Removing whole records under data reports them as "top level", while keys inside a
        // record name that record. An empty usage log and a topup log given as text both fail on
        // 'deviceId', so a record that is not an object is read as one with no keys.
        EXPECT_EQ(c.error, parseError<Card>(withChange(base(), c.path, c.value)));
    }
}

TEST(VaxoDor, ProductsAreReadByFlagButAlwaysWritten)
{
    // hasPeriodPass is given as the number 1, not a boolean, and reads as false. The pass record
    // is garbage and the journeys record is gone, yet the constructor still succeeds because
    // neither product is read.
    Card card(withChanges(base(), {{"data/state/cardType/hasPeriodPass", 1},
                                   {"data/state/cardType/hasStoredJourneys", false},
                                   {"data/periodPass", "garbage"},
                                   {"data/storedJourneys", removed()}}));
    EXPECT_FALSE(card.getState().getCardType().hasPeriodPass);
    // A product that was not read keeps its defaults, here status 0.
    EXPECT_EQ(0u, card.getPeriodPass()->getStatus());

    // Unread products are still written whole, with zeros and the 1990-01-01 UTC time standing for
    // "never".
    const QJsonObject expectedDefault{{"productId", 0},
                                      {"status", 0},
                                      {"days", 0},
                                      {"issueTimestamp", "1990-01-01T00:00:00Z"},
                                      {"activationTimestamp", "1990-01-01T00:00:00Z"}};
    const QJsonObject data = dataOf(card.toJson());
    EXPECT_EQ(expectedDefault, data.value("periodPass").toObject());
    EXPECT_EQ(5, data.value("storedJourneys").toObject().size());
}

TEST(VaxoDor, MissingLogsAndCarrierAreWrittenAsDefaults)
{
    // The extra product0 record and the error object are read past and never written back, while
    // the missing logs and carrier id are written as defaults.
    Card card(withChanges(base(), {{"data/topupLog", removed()},
                                   {"data/usageLog", removed()},
                                   {"data/info/carrierId", removed()},
                                   {"data/product0", QJsonObject{}},
                                   {"error", QJsonObject{{"code", 1}}}}));
    EXPECT_EQ(0, card.getInfo().getCarrierId());
    const QJsonObject written = card.toJson();
    const QJsonObject data = dataOf(written);
    // keys() is sorted, so these lists compare against the fixed set of written members, not the
    // order of insertion.
    EXPECT_EQ((QStringList{"data", "template", "type", "uid"}), written.keys());
    EXPECT_EQ((QStringList{"info", "periodPass", "state", "storedJourneys", "topupLog", "usageLog"}), data.keys());
    // toInt(-1) tells a written 0 apart from a missing key.
    EXPECT_EQ(0, data.value("info").toObject().value("carrierId").toInt(-1));

    const QJsonObject usage = data.value("usageLog").toObject();
    EXPECT_EQ(12, usage.size());
    // toString("x") would give "x" if the key were absent or not text, so this proves an empty
    // string is written.
    EXPECT_EQ("", usage.value("vehicleId").toString("x"));
    EXPECT_EQ("1990-01-01T00:00:00Z", usage.value("timestamp").toString());
    EXPECT_EQ(0, usage.value("routeId").toInt(-1));
    const QJsonObject topup = data.value("topupLog").toObject();
    EXPECT_EQ(7, topup.size());
    EXPECT_EQ("1990-01-01T00:00:00Z", topup.value("timestamp").toString());
}

TEST(VaxoDor, VehicleIdIsReadAsANumberOrDecimalTextAndWrittenAsText)
{
    const struct
    {
        QJsonValue onCard;
        const char* written;
    } cases[] = {{1234, "1234"}, {"1234", "1234"}, {"-7", "-7"}, {"12a", "0"}, {"12.5", "0"},
                 {12.5, "0"},    {QJsonValue::Null, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const Card card(withChange(base(), "data/usageLog/vehicleId", c.onCard));
        const QJsonValue written = dataOf(card.toJson()).value("usageLog").toObject().value("vehicleId");
        // Whatever form was read, the vehicle id always leaves as a JSON string.
        EXPECT_TRUE(written.isString());
        EXPECT_EQ(c.written, written.toString());
    }
}

TEST(VaxoDor, ExpiryClearsOneFlagOnceAndTheNextReadSkipsTheProduct)
{
    Card card(base());
    // The first call returns true and clears the flag; the second finds it already clear and
    // returns false.
    EXPECT_TRUE(card.setPeriodPassExpired(card.getPeriodPass()));
    EXPECT_FALSE(card.setPeriodPassExpired(card.getPeriodPass()));
    EXPECT_FALSE(card.getState().getCardType().hasPeriodPass);
    EXPECT_TRUE(card.getState().getCardType().hasStoredJourneys);
    const QJsonObject written = card.toJson();
    // The expired pass is still written, with status 12.
    EXPECT_EQ(12, dataOf(written).value("periodPass").toObject().value("status").toInt());

    // Because the written image has hasPeriodPass off, the pass is not read back, and the new card
    // writes the default record with productId 0.
    Card next(written);
    EXPECT_EQ(0u, next.getPeriodPass()->getStatus());
    EXPECT_EQ(0, dataOf(next.toJson()).value("periodPass").toObject().value("productId").toInt(-1));

    EXPECT_TRUE(card.setStoredJourneysExpired(card.getStoredJourneys()));
    EXPECT_FALSE(card.setStoredJourneysExpired(card.getStoredJourneys()));
    EXPECT_FALSE(card.getState().getCardType().hasStoredJourneys);
}

TEST(VaxoDor, FlagsBlockAndUsageEntry)
{
    Card card(withChange(base(), "data/state/cardType/hasStoredJourneys", false));
    // updateStateFlags is seen here only through its effect: (5, true) turns hasStoredJourneys on
    // and (0, false) turns hasPeriodPass off.
    card.updateStateFlags(5, true);
    EXPECT_TRUE(card.getState().getCardType().hasStoredJourneys);
    card.updateStateFlags(0, false);
    EXPECT_FALSE(card.getState().getCardType().hasPeriodPass);

    const QDateTime at(QDate(2024, 3, 6), QTime(8, 0, 2), Qt::UTC);
    // block sets the status, device id, device type and time, but leaves the passenger type and
    // the product flags as they were.
    card.block(VaxoDOR::State::BlockedStolen, 77, 6, at);
    const VaxoDOR::State state = card.getState();
    EXPECT_EQ(VaxoDOR::State::BlockedStolen, state.getStatus());
    EXPECT_EQ(77, state.getStatusDeviceId());
    EXPECT_EQ(6, state.getStatusDeviceType());
    EXPECT_EQ(at, state.getTimestamp());
    EXPECT_EQ(1, state.getPassengerType());
    EXPECT_TRUE(state.getCardType().hasStoredJourneys);

    VaxoDOR::UsageLogEntry first;
    first.setVehicleId("317");
    VaxoDOR::UsageLogEntry second;
    second.setVehicleId("318");
    second.setJourneysBefore(10);
    second.setJourneysAfter(9);
    second.setTimeStamp(at);
    // The card holds a single usage entry; the second add replaces the first, and its UTC time is
    // written with a Z suffix.
    card.addUsageLogEntry(first);
    card.addUsageLogEntry(second);
    EXPECT_EQ(second.toJson(), card.getUsageLogEntry().toJson());
    const QJsonObject usage = dataOf(card.toJson()).value("usageLog").toObject();
    EXPECT_EQ("318", usage.value("vehicleId").toString());
    EXPECT_EQ("2024-03-06T08:00:02Z", usage.value("timestamp").toString());
}

TEST(VaxoDor, AnUnchangedCardReadsBackToTheSameValues)
{
    Card card(base());
    // 4294967295 is the all-ones 32-bit value, which is written as the signed int -1 and read back
    // as the unsigned count.
    card.getStoredJourneys()->setRemainingJourneys(4294967295u);
    const QJsonObject written = card.toJson();
    EXPECT_EQ(-1, dataOf(written).value("storedJourneys").toObject().value("journeys").toInt());
    // The vehicle goes out as text and comes back as the same number: a card
    // restored from a written image keeps it.
    Card again(withChange(written, "data/usageLog/vehicleId", "318"));
    // Writing, then reading what was written, gives the same image again, with the vehicle id kept
    // as text.
    EXPECT_EQ(withChange(written, "data/usageLog/vehicleId", "318"), again.toJson());
    Card fromWritten(written);
    EXPECT_EQ(written, fromWritten.toJson());
    EXPECT_EQ(4294967295u, again.getStoredJourneys()->getRemainingJourneys());

    // A default time goes out as never and comes back in UTC.
    const VaxoDOR::UsageLogEntry fresh;
    // A default-constructed entry holds a null local time, which is written as
    // 1990-01-01T00:00:00Z and so reads back as a valid UTC time.
    EXPECT_EQ(Qt::LocalTime, fresh.getTimestamp().timeSpec());
    Card withFresh(base());
    withFresh.addUsageLogEntry(fresh);
    Card freshRead(withFresh.toJson());
    EXPECT_EQ(Qt::UTC, freshRead.getUsageLogEntry().getTimestamp().timeSpec());
    EXPECT_EQ(QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC), freshRead.getUsageLogEntry().getTimestamp());
}

TEST(VaxoDor, StatusTexts)
{
    // Codes missing from a table map to "UNKNOWN". The stored-journeys table knows 15 as ACTIVE
    // and 16 as PREALLOCATED, and the period-pass table has five entries.
    EXPECT_EQ("UNKNOWN", VaxoDOR::PeriodPass::statusToString(0));
    EXPECT_EQ("UNKNOWN", VaxoDOR::StoredJourneys::statusToString(13));
    EXPECT_EQ("PREALLOCATED", VaxoDOR::StoredJourneys::statusToString(16));
    EXPECT_EQ(5, VaxoDOR::PeriodPass().getStatusAsMap().size());
    EXPECT_EQ(15, VaxoDOR::StoredJourneys().getStatusAsMap().value("ACTIVE"));
}

TEST(VaxoDor, LogsOnlyWhatWasReadBeforeAFailure)
{
    {
        const LogCapture log;
        // uid is checked before anything is logged, so its absence leaves the log empty.
        EXPECT_EQ("card missing 'uid' field in top level", parseError<Card>(withChange(base(), "uid", removed())));
        EXPECT_TRUE(messages(log).isEmpty());
    }
    {
        const LogCapture log;
        parseError<Card>(withChange(base(), "data/state", removed()));
        // With state missing, only the uid line has been logged before the parse fails.
        EXPECT_EQ(QStringList{"[vaxoluc::card] uid '04A1B2C3D4E5F6'"}, messages(log));
    }
    {
        const LogCapture log;
        // Version 2 is not in SupportedVersions, yet the card still parses without error and logs
        // the version it found.
        EXPECT_EQ("no error", parseError<Card>(withChange(base(), "data/info/version", 2)));
        EXPECT_TRUE(messages(log).contains("[vaxoluc::info] version '2'"));
    }
}
