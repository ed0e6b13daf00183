/*
 * Checks how ValidatorResult turns its fields into JSON and which fields survive reset. In every
 * layout shown, toJson writes device and route. It then writes either a ticket object or, for the
 * exact template "EMV", a tickets array built from appended baskets. Last comes a transaction
 * object whose shape follows the transaction type and template. Tests set fields through setters,
 * read them back through toJson or the getters, and compare whole objects or key lists. The last
 * two tests pin the deny-reason and transaction-type text tables, where codes outside the tables
 * map to "Unknown".
 */
#include "validator/validatorresult.h"

#include "ferovo/Customer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace {

// Reads only the transaction part of the JSON, where most of the per-type rules apply.
QJsonObject transactionOf(const ValidatorResult& r)
{
    return r.toJson().value("transaction").toObject();
}

// Fills a basket from a DB response whose resp array holds two tickets; the second has no price,
// which later shows up as a null price in the tickets array.
Basket::Ptr basketOfTwo()
{
    auto basket = std::make_shared<Basket>();
    basket->appendDBrespData(QJsonObject{{"resp", QJsonArray{
        QJsonObject{{"fareProductId", 3}, {"price", 150}, {"ticketId", "T3"}},
        QJsonObject{{"fareProductId", 8}, {"ticketId", "T8"}},
    }}});
    return basket;
}

}  // namespace

TEST(ValidatorResult, FreshDenyOfUnreadableQrTicket)
{
    ValidatorResult r;
    r.setDenyReason(ValidatorResult::DenyReason(100));
    r.setTransactionType(ValidatorResult::TransactionType(0));
    r.setResult(false);

    const QJsonObject json = r.toJson();
    // QJsonObject returns its keys sorted, so expected key lists are alphabetical rather than in
    // writing order; a fresh result has a ticket object, not a tickets array.
    EXPECT_EQ(json.keys(), (QStringList{"device", "route", "ticket", "transaction"}));
    // A fresh result already carries device type 6, a string uuid and a route of zeros.
    EXPECT_EQ(json.value("device").toObject().value("type"), QJsonValue(6));
    EXPECT_TRUE(json.value("device").toObject().value("uuid").isString());
    EXPECT_EQ(json.value("route").toObject(), (QJsonObject{{"axisId", 0}, {"stopId", 0}, {"routeId", 0},
                                                           {"stopGroupId", 0}, {"routeExecutionId", 0}}));
    EXPECT_EQ(json.value("ticket").toObject(), QJsonObject());

    const QJsonObject t = json.value("transaction").toObject();
    EXPECT_EQ(t.value("type"), QJsonValue(0));
    EXPECT_EQ(t.value("result"), QJsonValue(false));
    // A null timestamp is written as an empty string, not left out.
    EXPECT_EQ(t.value("timestamp"), QJsonValue(""));
    // The deny reason is an object that pairs the numeric id with its table text.
    EXPECT_EQ(t.value("denyReason").toObject(), (QJsonObject{{"id", 100}, {"description", "Invalid"}}));
    EXPECT_EQ(t.value("ticketId"), QJsonValue(""));
    EXPECT_EQ(t.value("issueTimestamp"), QJsonValue(""));
    EXPECT_EQ(t.value("passengerTypeName"), QJsonValue(""));
    EXPECT_EQ(t.value("passengerTypeId"), QJsonValue(0));
    EXPECT_EQ(t.value("fareProductId"), QJsonValue(0));
    // card and passenger are written as JSON null rather than omitted; for type 0 barcode is an
    // object holding only the two empty stop-group names.
    EXPECT_TRUE(t.value("card").isNull());
    EXPECT_TRUE(t.value("passenger").isNull());
    EXPECT_EQ(t.value("barcode").toObject(), (QJsonObject{{"fromStopGroupName", ""}, {"toStopGroupName", ""}}));
    // These purchase fields appear only in the EMV layout.
    EXPECT_FALSE(t.contains("totalAmount"));
    EXPECT_FALSE(t.contains("userId"));
}

TEST(ValidatorResult, BarcodeAndCardObjectsFollowTransactionType)
{
    enum Shape { None, Journeys, Pass };
    struct Case {
        int type;
        bool barcode;
        Shape card;
    };
    // Only type 0 writes a barcode object. Types 5 and 12 write a card with storedJourneys, type 8
    // a card with periodPass, and every other type a null card.
    const Case cases[] = {
        {0, true, None},   {1, false, None}, {2, false, None},     {3, false, None},  {4, false, None},
        {5, false, Journeys}, {6, false, None}, {7, false, None},  {8, false, Pass},  {9, false, None},
        {10, false, None}, {11, false, None}, {12, false, Journeys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ValidatorResult r;
        r.setTransactionType(ValidatorResult::TransactionType(c.type));
        r.setCardType(3);
        r.setBalanceBefore(500);
        r.setBalanceAfter(380);
        r.setJourneysBefore(4);
        r.setJourneysAfter(3);
        r.setRemainingPassDays(12);
        // The activation time is written as ISO text with a trailing Z and is shared by both card
        // shapes.
        r.setFpActivationTimestamp(QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9), Qt::UTC));

        const QJsonObject t = transactionOf(r);
        // barcode is either an object or null, never absent.
        EXPECT_EQ(t.value("barcode").isObject(), c.barcode);
        EXPECT_EQ(t.value("barcode").isNull(), !c.barcode);
        if (c.card == None) {
            EXPECT_TRUE(t.value("card").isNull());
            continue;
        }
        // Both card shapes carry cardType and the two balances; the shape not chosen is written as
        // null.
        const QJsonObject card = t.value("card").toObject();
        EXPECT_EQ(card.value("cardType"), QJsonValue(3));
        EXPECT_EQ(card.value("balanceBefore"), QJsonValue(500));
        EXPECT_EQ(card.value("balanceAfter"), QJsonValue(380));
        if (c.card == Journeys) {
            EXPECT_EQ(card.value("storedJourneys").toObject(),
                      (QJsonObject{{"before", 4}, {"after", 3}, {"activationTimestamp", "2026-03-01T08:05:09Z"}}));
            EXPECT_TRUE(card.value("periodPass").isNull());
        } else {
            EXPECT_EQ(card.value("periodPass").toObject(),
                      (QJsonObject{{"remainingDays", 12}, {"activationTimestamp", "2026-03-01T08:05:09Z"}}));
            EXPECT_TRUE(card.value("storedJourneys").isNull());
        }
    }
}

TEST(ValidatorResult, ReaderErrorOnStoredJourneysGivesCardOfZeros)
{
    ValidatorResult r;
    r.setTransactionType(ValidatorResult::StoredJourneysValidation);
    // A stored-journeys result denied before any card data was set still gets a card object,
    // filled with zeros and an empty activation time.
    r.setDenyReason(ValidatorResult::InternalError);

    const QJsonObject t = transactionOf(r);
    EXPECT_EQ(t.value("denyReason").toObject().value("description"), QJsonValue("Internal Error"));
    const QJsonObject card = t.value("card").toObject();
    EXPECT_EQ(card.value("cardType"), QJsonValue(0));
    EXPECT_EQ(card.value("balanceBefore"), QJsonValue(0));
    EXPECT_EQ(card.value("balanceAfter"), QJsonValue(0));
    EXPECT_EQ(card.value("storedJourneys").toObject(),
              (QJsonObject{{"before", 0}, {"after", 0}, {"activationTimestamp", ""}}));
    EXPECT_TRUE(card.value("periodPass").isNull());
}

TEST(ValidatorResult, BarcodeCarriesStopGroupsOfTicketData)
{
    ValidatorResult r;
    const QJsonObject ticket{{"fromStopGroupId", 14}, {"toStopGroupId", "22"}, {"id", 991}};
    // Stop-group ids are copied from the ticket data with their JSON types unchanged (14 stays a
    // number, "22" stays a string); other ticket keys such as id stay only in the ticket object.
    r.setTicketData(ticket);
    r.setFromStopGroupName("Harbour");
    r.setToStopGroupName("Airport");

    const QJsonObject json = r.toJson();
    EXPECT_EQ(json.value("ticket").toObject(), ticket);
    EXPECT_EQ(json.value("transaction").toObject().value("barcode").toObject(),
              (QJsonObject{{"fromStopGroupId", 14}, {"toStopGroupId", "22"}, {"fromStopGroupName", "Harbour"},
                           {"toStopGroupName", "Airport"}}));
}

TEST(ValidatorResult, TimesAreWrittenInTheirOwnZoneWithoutConversion)
{
    ValidatorResult r;
    // 23:04:05 at +02:00 is written with its own clock fields and a Z, rather than converted to
    // 21:04:05Z.
    r.setTimeStamp(QDateTime(QDate(2026, 12, 14), QTime(23, 4, 5), Qt::OffsetFromUTC, 2 * 3600));
    r.setIssueTimestamp(QDateTime(QDate(2026, 1, 2), QTime(7, 0, 0), Qt::UTC));

    const QJsonObject t = transactionOf(r);
    EXPECT_EQ(t.value("timestamp"), QJsonValue("2026-12-14T23:04:05Z"));
    EXPECT_EQ(t.value("issueTimestamp"), QJsonValue("2026-01-02T07:00:00Z"));
}

TEST(ValidatorResult, PassengerIsTheCustomerRecordAsReceived)
{
    // The customer record is echoed as passenger unchanged, nested array included.
    const QJsonObject customer{{"id", 31}, {"firstName", "Ann"}, {"cards", QJsonArray{"04A1"}}};
    ValidatorResult r;
    r.setTransactionType(ValidatorResult::PeriodPassValidation);
    r.setPassenger(QSharedPointer<ferovo::Customer>::create(customer));
    // The passenger type is an id and name pair, written as two flat fields.
    r.setPassengerType({2, "Student"});

    const QJsonObject t = transactionOf(r);
    EXPECT_EQ(t.value("passenger").toObject(), customer);
    EXPECT_EQ(t.value("passengerTypeId"), QJsonValue(2));
    EXPECT_EQ(t.value("passengerTypeName"), QJsonValue("Student"));
}

TEST(ValidatorResult, EmvTemplateWritesPurchaseLayout)
{
    ValidatorResult r;
    r.setTemplate("EMV");
    r.setTransactionType(ValidatorResult::EmvValidation);
    r.setResult(true);
    // The ticket UID and ticket data set here must not appear in the EMV layout.
    r.setTicketUID("should not appear");
    r.setTicketData(QJsonObject{{"x", 1}});
    r.setEMVticketsAmount(150);
    r.setEMVticketsNr(2);
    r.setEMVcardToken("tok");
    r.setEMVcardPAN("5413********0011");
    r.setEMVcardBrand("MC");
    r.setUserId(17);
    r.appendTicketsData(basketOfTwo());

    const QJsonObject json = r.toJson();
    // With the "EMV" template, the ticket object is replaced by a tickets array.
    EXPECT_EQ(json.keys(), (QStringList{"device", "route", "tickets", "transaction"}));

    const QJsonArray tickets = json.value("tickets").toArray();
    ASSERT_EQ(tickets.size(), 2);
    EXPECT_EQ(tickets.at(0).toObject().value("ticketId"), QJsonValue("T3"));
    EXPECT_EQ(tickets.at(1).toObject().value("ticketId"), QJsonValue("T8"));
    // The second basket entry's missing price appears as null.
    EXPECT_TRUE(tickets.at(1).toObject().value("price").isNull());

    const QJsonObject t = json.value("transaction").toObject();
    // The transaction holds purchase fields only, with no ticketId, card or barcode; type 10 is
    // the EMV validation type.
    EXPECT_EQ(t.keys(), (QStringList{"PAN", "cardBrand", "denyReason", "emvToken", "numberOfTickets", "result",
                                     "timestamp", "totalAmount", "type", "userId"}));
    EXPECT_EQ(t.value("type"), QJsonValue(10));
    EXPECT_EQ(t.value("totalAmount"), QJsonValue(150));
    EXPECT_EQ(t.value("numberOfTickets"), QJsonValue(2));
    EXPECT_EQ(t.value("emvToken"), QJsonValue("tok"));
    EXPECT_EQ(t.value("PAN"), QJsonValue("5413********0011"));
    EXPECT_EQ(t.value("cardBrand"), QJsonValue("MC"));
    EXPECT_EQ(t.value("userId"), QJsonValue(17));
}

TEST(ValidatorResult, EmvLayoutWithoutTicketsHoldsEmptyArray)
{
    ValidatorResult r;
    r.setTemplate("EMV");
    // With no basket appended, the layout still writes an empty array rather than dropping the
    // key.
    EXPECT_EQ(r.toJson().value("tickets"), QJsonValue(QJsonArray()));
}

TEST(ValidatorResult, LowerCaseEmvTemplateWritesTicketAndCardLayout)
{
    ValidatorResult r;
    // The template match is case-sensitive: "emv" gives the ticket layout, so ticketId is present
    // and totalAmount absent.
    r.setTemplate("emv");
    r.setEMVticketsAmount(150);
    r.appendTicketsData(basketOfTwo());

    const QJsonObject json = r.toJson();
    EXPECT_EQ(json.keys(), (QStringList{"device", "route", "ticket", "transaction"}));
    EXPECT_TRUE(json.value("transaction").toObject().contains("ticketId"));
    EXPECT_FALSE(json.value("transaction").toObject().contains("totalAmount"));
}

TEST(ValidatorResult, AppendingSameBasketTwiceKeepsAllCopies)
{
    const Basket::Ptr basket = basketOfTwo();
    ValidatorResult r;
    r.setTemplate("EMV");
    r.appendTicketsData(basket);
    r.appendTicketsData(basket);
    // Each append adds all of the basket's entries, duplicates included: 2 + 2 = 4.
    EXPECT_EQ(r.toJson().value("tickets").toArray().size(), 4);

    // The result keeps copies: a later change of the basket does not reach it.
    basket->reset();
    EXPECT_EQ(r.toJson().value("tickets").toArray().size(), 4);
}

TEST(ValidatorResult, ResetKeepsRouteTransferExpiryAndActivation)
{
    ValidatorResult r;
    ValidatorResult::RouteInfo route;
    route.axisId = 1;
    route.routeExecutionId = 2;
    route.routeId = 3;
    route.stopId = 4;
    route.stopGroupId = 5;
    r.setRouteInfo(route);
    r.setTransferDuration(45);
    r.setExpiry("31/12/2026");
    r.setFpActivationTimestamp(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC));
    r.setResult(true);
    r.setDenyReason(ValidatorResult::CardPassback);
    r.setTimeStamp(QDateTime::currentDateTimeUtc());
    r.setTicketUID("04AABB");
    r.setPassengerId(9);
    r.setPassengerType({3, "Senior"});
    r.setJourneysAfter(7);
    r.setBalanceAfter(990);
    r.setRemainingPassDays(3);
    r.setShouldWriteBack(true);
    r.setPassenger(QSharedPointer<ferovo::Customer>::create(QJsonObject{{"id", 1}}));
    r.setTemplate("EMV");
    r.appendTicketsData(basketOfTwo());

    // reset clears the per-tap fields and the template but keeps route info, transfer duration,
    // expiry and activation time.
    r.reset();

    EXPECT_EQ(r.getTransferDuration(), 45);
    EXPECT_EQ(r.getExpiry(), "31/12/2026");
    EXPECT_FALSE(r.getResult());
    EXPECT_EQ(r.getDenyReason(), ValidatorResult::Valid);
    EXPECT_TRUE(r.getTimeStamp().isNull());
    EXPECT_TRUE(r.getTicketUID().isEmpty());
    EXPECT_EQ(r.passengerId(), 0);
    EXPECT_EQ(r.getRemainingJourneys(), 0);
    EXPECT_EQ(r.getRemaingBalance(), 0);
    EXPECT_EQ(r.getRemainingPassDays(), 0);
    EXPECT_FALSE(r.getShouldWriteBack());
    EXPECT_TRUE(r.passenger().isNull());

    // The template is cleared too, so the JSON falls back to the ticket-and-card layout.
    r.setTransactionType(ValidatorResult::StoredJourneysValidation);
    const QJsonObject json = r.toJson();
    EXPECT_EQ(json.value("route").toObject(), (QJsonObject{{"axisId", 1}, {"routeExecutionId", 2}, {"routeId", 3},
                                                           {"stopId", 4}, {"stopGroupId", 5}}));
    const QJsonObject t = json.value("transaction").toObject();
    EXPECT_EQ(t.value("passengerTypeId"), QJsonValue(0));
    // After reset the passenger type reads id 0 with the name "Invalid", whereas a fresh result
    // writes an empty name.
    EXPECT_EQ(t.value("passengerTypeName"), QJsonValue("Invalid"));
    // The kept activation time still reaches the card object.
    EXPECT_EQ(t.value("card").toObject().value("storedJourneys").toObject().value("activationTimestamp"),
              QJsonValue("2026-05-06T07:08:09Z"));
}

TEST(ValidatorResult, CopyIsIndependent)
{
    ValidatorResult a;
    a.setTicketUID("A");
    // A copy owns its own ticket UID; changing one leaves the other as it was.
    ValidatorResult b = a;
    b.setTicketUID("B");
    EXPECT_EQ(a.getTicketUID(), "A");
    EXPECT_EQ(b.getTicketUID(), "B");
}

TEST(ValidatorResult, DenyReasonTableHoldsFiftyTexts)
{
    int withText = 0;
    // Counts codes 0 to 999 whose text is not "Unknown"; code 500 maps to that very text, so one
    // is added back to reach 50 entries.
    for (int code = 0; code < 1000; ++code) {
        if (ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(code)) != "Unknown")
            ++withText;
    }
    // 500 is in the table with the text "Unknown" itself.
    EXPECT_EQ(withText + 1, 50);

    // Codes between or beyond the table's entries, such as 209 and 600, fall back to "Unknown".
    EXPECT_EQ(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(209)), "Unknown");
    EXPECT_EQ(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(600)), "Unknown");
    EXPECT_EQ(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(0)), "Valid");
    EXPECT_EQ(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(207)), "Card Passback");
    EXPECT_EQ(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(208)), "Card not active yet");
    EXPECT_EQ(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(250)), "Card Blocked (Lost)");
    EXPECT_EQ(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(701)), "Card Read Failed - Try Again");
    EXPECT_EQ(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(718)), "Select less tickets");
    EXPECT_EQ(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(723)), "Printer Auto-recovery Error");
    EXPECT_EQ(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(724)), "Printer Out of Paper");

    ValidatorResult r;
    // An unlisted code keeps its raw id in the JSON, paired with "Unknown" in both the getter and
    // the JSON.
    r.setDenyReason(ValidatorResult::DenyReason(209));
    EXPECT_EQ(r.getDenyReasonName(), "Unknown");
    EXPECT_EQ(transactionOf(r).value("denyReason").toObject(), (QJsonObject{{"id", 209}, {"description", "Unknown"}}));
}

TEST(ValidatorResult, TransactionTypeTableSkipsEleven)
{
    // Codes 0 to 13 in order; 11 and 13 have no text, and a negative code is "Unknown" too.
    const QStringList expected{"BARCODE",
                               "E-PURSE CREDIT",
                               "E-PURSE DEBIT",
                               "E-PURSE CANCEL",
                               "STORED JOURNEYS TOPUP",
                               "STORED JOURNEYS VALIDATION",
                               "STORED JOURNEYS CANCELLATION",
                               "PERIOD PASS TOPUP",
                               "PERIOD PASS VALIDATION",
                               "PERIOD PASS CANCELLATION",
                               "EMV_VALIDATION",
                               "Unknown",
                               "TRANSFER",
                               "Unknown"};
    for (int code = 0; code < expected.size(); ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(ValidatorResult::transactionTypeToString(ValidatorResult::TransactionType(code)), expected.at(code));
    }
    EXPECT_EQ(ValidatorResult::transactionTypeToString(ValidatorResult::TransactionType(-1)), "Unknown");
}
