/*
 * Checks the EMV card model: it reads the token, masked PAN, brand and reader error code from an
 * image, gives an error for each missing key, and writes a tripData record holding the terminal
 * serial, the time, the total and the list of tickets. The whole test program runs with LC_ALL set
 * during static initialisation, so the written texts are compared under a locale that has digits
 * of its own.
 */
#include "cardtesting.h"

#include "cards/vaxoemv/vaxoemv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using testsupport::loadCardImage;
using testsupport::removed;
using testsupport::withChange;
using VaxoEMV::Card;

namespace {
// The system locale is read once, on first use: set before main so that every
// card test in this program runs on a unit whose locale has digits of its own.
// The reader takes the texts a card writes as fixed-width Latin digits.
const bool nativeDigitsLocale = qputenv("LC_ALL", "ar_EG.UTF-8");
}  // namespace

TEST(VaxoEmv, ReadsTokenPanBrandAndTheDefaultErrorCode)
{
    const Card card(loadCardImage("EMV"));
    EXPECT_EQ("EMV", card.getTemplate());
    EXPECT_EQ(512, card.getType());
    EXPECT_EQ("tok_8f2c1e9a77d04b", card.getEMVcardToken());
    EXPECT_EQ("541333******4111", card.getEMVcardPAN());
    EXPECT_EQ("MASTERCARD", card.getEMVcardBrand());
    // The image has no reader error, and the card reports 400 in that case.
    EXPECT_EQ(400, card.getEMVerror());
}

TEST(VaxoEmv, ReadsTheReaderErrorCode)
{
    const QJsonObject error{{"what", "card removed"}, {"code", 417}, {"command", "emv"}};
    // With an error object present, its code replaces the default.
    EXPECT_EQ(417, Card(withChange(loadCardImage("EMV"), "error", error)).getEMVerror());

    const struct
    {
        const char* path;
        QJsonValue value;
        const char* text;
    } cases[] = {
        {"error/code", removed(), "card missing 'code' field in top level"},
        {"error", "timeout", "card missing 'code' field in top level"},
        {"data/cardBrand", removed(), "card missing 'cardBrand' field in top level"},
        {"data/EMVtoken", removed(), "card missing 'EMVtoken' field in top level"},
        {"data", removed(), "card missing 'data' field in top level"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case first adds the error object, so only the key under test is missing. An error
        // given as plain text fails the same way as one without a code.
        EXPECT_EQ(c.text,
                  parseError<Card>(withChange(withChange(loadCardImage("EMV"), "error", error), c.path, c.value)));
    }
}

TEST(VaxoEmv, AnUntouchedCardWritesEmptyTripData)
{
    const Card card(loadCardImage("EMV"));
    const QJsonObject expected = QJsonDocument::fromJson(
        R"({"template": "EMV", "data": {"tripData": {"SN": "", "dt": "", "am": 0, "tk": []}}})").object();
    // An untouched card writes only its template and an empty trip: no uid, no type and none of
    // the values it read.
    EXPECT_EQ(expected, card.toJson());
}

TEST(VaxoEmv, WritesThePurchaseAsTripData)
{
    Card card(loadCardImage("EMV"));
    card.setTicketTimestamp(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    card.setTicketsAmount(350);
    card.setTerminalSN("5b0c8f1e-2d7a-4e43-9b61-0f3c2a7d9e10");
    const struct
    {
        QString name;
        QString id;
        unsigned cents;
    } tickets[] = {{"Single fare", "T-1001", 150}, {"Zone 2 single", "T-1002", 200}};
    for (const auto& t : tickets) {
        VaxoEMV::EMVticketEntry entry;
        entry.setDescription(t.name);
        entry.setTicketId(t.id);
        entry.setAmount(t.cents);
        card.addEMVTicketEntry(entry);
    }

    // dt is written without a zone suffix, even though the time was set in UTC.
    const QJsonObject expected = QJsonDocument::fromJson(R"({"template": "EMV", "data": {"tripData": {
        "SN": "5b0c8f1e-2d7a-4e43-9b61-0f3c2a7d9e10", "dt": "2024-05-06T07:08:09", "am": 350,
        "tk": [{"d": "Single fare", "t": "T-1001", "a": 150},
               {"d": "Zone 2 single", "t": "T-1002", "a": 200}]}}})")
                                     .object();
    EXPECT_EQ(expected, card.toJson());
    // qputenv returns true once the variable is set, which confirms the locale the expected digits
    // were checked under.
    EXPECT_TRUE(nativeDigitsLocale);

    // Cleared on a failed purchase: time, total and serial stay.
    card.clearEMVTickets();
    // Clearing empties only the ticket list; the total of 350 stays.
    const QJsonObject trip = dataOf(card.toJson()).value("tripData").toObject();
    EXPECT_EQ(QJsonArray(), trip.value("tk").toArray());
    EXPECT_EQ(350, trip.value("am").toInt());
}
