/*
 * Tests the bank-card (EMV) validator at three levels: the static tables that turn reader and
 * database error codes into deny reasons, the card's trip-data JSON, and the validator itself.
 * EmvValidatorTest's present() runs one fresh validator on this thread. EmvSaleTest taps through
 * the reader into the full validation core. Both read what the validator asked of the database
 * service through stores(), and steer its answers by replacing dbService->script. Any request the
 * script leaves unanswered can be answered later by publishing on its answer topic. That is how
 * the sale tests hold an issue or store request open while a second tap is decided.
 */
#include "validator_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "cards/vaxoemv/vaxoemv.h"
#include "validator/vaxoemvvalidator.h"

using namespace vtest;
using testsupport::CardReader;
using testsupport::loadCardImage;
using testsupport::withChange;

namespace {

// A ticket as the database service issues it: passenger type 1, axis 101, seat 12 and z-report 9,
// with the name derived from the fare product id.
QJsonObject saleTicket(int fareProductId, int price, const QString& ticketId)
{
    return QJsonObject{{"fareProductId", fareProductId}, {"price", price},       {"passengerType", 1},
                       {"fareProductName", QString("FP %1").arg(fareProductId)}, {"axisId", 101},
                       {"ticketId", ticketId},           {"seatNumber", 12},     {"zReportId", 9}};
}

// A basket as the controller leaves it after the database service issued its tickets.
void fillIssued(Basket& basket, const QJsonArray& issued)
{
    // The same list goes in as the basket's tickets and as the database response, so every basket
    // ticket has its issued counterpart.
    basket.populateBasket(QJsonObject{{"tickets", issued}});
    basket.appendDBrespData(QJsonObject{{"resp", issued}});
}

// Issued tickets: the back office never gives a ticket id twice.
QJsonArray tickets(int n, int price = 150)
{
    // Function-static, so ids keep rising over every test in the process; the first call
    // tickets(2) gives T-1 and T-2 with fare products 10 and 11.
    static int issued = 0;
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(saleTicket(10 + i, price, QString("T-%1").arg(++issued)));
    return list;
}

QJsonObject tripData(const VaxoEMV::Card& card)
{
    // Returns an empty object when the serialized card has no data/tripData.
    return card.toJson().value("data").toObject().value("tripData").toObject();
}

}  // namespace

TEST(VaxoEmvMaps, ReaderCodesToDenyReasons)
{
    // Each pair is a reader code and the deny reason it must map to; 400 is the reader's success
    // and maps to 0, while codes outside the table (0, 999) fall to 700.
    const std::pair<int, int> cases[] = {
        {400, 0},   {401, 700}, {435, 700}, {427, 700}, {440, 700}, {469, 700}, {418, 701}, {474, 701},
        {402, 702}, {439, 702}, {475, 703}, {473, 704}, {406, 708}, {433, 709}, {437, 709}, {410, 710},
        {403, 711}, {429, 711}, {411, 712}, {412, 713}, {413, 714}, {414, 715}, {424, 716}, {432, 717},
        {0, 700},   {999, 700},
    };
    for (const auto& [code, deny] : cases)
        EXPECT_EQ(deny, VaxoEmvValidator::mapEMVerrorToDenyReason(RfidManager::Error(code))) << code;
}

TEST(VaxoEmvMaps, DatabaseErrorsToDenyReasons)
{
    // Error id 0 is no error; 601 and 604 both become 707, and any unlisted id, negative ones
    // included, becomes 700.
    const std::pair<int, int> cases[] = {{0, 0},     {6, 700},   {300, 700}, {601, 707}, {604, 707},
                                         {201, 719}, {203, 721}, {206, 724}, {999, 700}, {-1, 700}};
    for (const auto& [error, deny] : cases)
        EXPECT_EQ(deny, VaxoEmvValidator::mapDBerrorToDenyReason(error)) << error;
}

TEST(VaxoEmvCard, UnknownAmountsAreWrittenAsNull)
{
    VaxoEMV::Card card(loadCardImage("EMV"));
    VaxoEMV::EMVticketEntry priced;
    priced.setAmount(150);
    VaxoEMV::EMVticketEntry unpriced;
    unpriced.setAmountUnknown();
    card.addEMVTicketEntry(priced);
    card.addEMVTicketEntry(unpriced);
    // Marks the total unknown, so "am" is written as null while the priced entry keeps its 150 and
    // the unpriced one gets a null "a".
    card.setTicketsAmountUnknown();
    const QJsonObject trip = tripData(card);
    EXPECT_TRUE(trip.value("am").isNull());
    EXPECT_EQ(150, trip.value("tk").toArray()[0].toObject().value("a").toInt());
    EXPECT_TRUE(trip.value("tk").toArray()[1].toObject().value("a").isNull());
}

class EmvValidatorTest : public ValidatorTest
{
protected:
    void SetUp() override
    {
        ValidatorTest::SetUp();
        // A fresh started route per test; present() hands it to the validator unless onRoute is
        // false.
        route = std::make_shared<ferovo::Route>(startedRoute());
    }

    void announceDevice()
    {
        // Publishes the device record the way the database service announces it; its uuid later
        // shows as the trip's "SN" and its user id 4 as the transaction's userId.
        dbService->peer.publish("vaxo/db/status",
                                QJsonDocument(QJsonObject{{"service", true},
                                                          {"device", QJsonObject{{"id", 31},
                                                                                 {"deviceUuid", "DEV-UUID-31"},
                                                                                 {"userId", 4}}}})
                                    .toJson());
        // Being a void helper, a failed ASSERT here only leaves the helper, so the calling test
        // goes on.
        ASSERT_TRUE(testsupport::waitUntil([&] { return db->device() != nullptr; }));
    }

    void answerStores(int errorId)
    {
        // Answers every request, whatever its method, with the given error id and an empty result;
        // returning true sends the answer.
        dbService->script = [errorId](const QJsonObject& request, QByteArray&, QJsonObject& out) {
            out = dblink::answer(request.value("method").toString(), errorId, QJsonArray{});
            return true;
        };
    }

    QList<QJsonObject> stores(const QString& method) const
    {
        QList<QJsonObject> list;
        // Requests in the order the service received them, filtered by method name.
        for (const QJsonObject& r : dbService->requests()) {
            if (r.value("method").toString() == method)
                list.append(r);
        }
        return list;
    }

    struct Outcome
    {
        bool stored;
        ValidatorResult result;
        QJsonObject trip;
    };

    // One bank card through the validator itself, on this thread.
    Outcome present(const Basket& shared, int readerCode, bool onRoute = true)
    {
        QJsonObject image = loadCardImage("EMV");
        // Code 400 leaves the image untouched; any other code is put on the image as the reader's
        // error object.
        if (readerCode != 400)
            image = withChange(image, "error", QJsonObject{{"code", readerCode}, {"what", "reader"}});
        VaxoEMV::Card card(image);
        // Each call builds a new validator from a clone of the given basket and takes the ticket
        // database from the fixture's validator.
        VaxoEmvValidator emv(*db, shared.clone());
        const bool stored =
            emv.validate(&card, onRoute ? route : nullptr, ValidatorTestAccess::of(*validator)->ticketDb);
        return {stored, emv.getResult(), tripData(card)};
    }

    std::shared_ptr<ferovo::Route> route;
};

// Each case shows which check wins when two apply: reader code 473 (704) beats an empty basket, an
// empty basket (705) beats reader error 401 (700), and a reader error still leaves the two trip
// entries on the card.
TEST_F(EmvValidatorTest, ChecksRunInOrder)
{
    announceDevice();
    answerStores(0);
    Basket empty;
    Basket two;
    fillIssued(two, tickets(2));
    const struct
    {
        const char* name;
        const Basket* basket;
        int readerCode;
        bool onRoute;
        int deny;
        int entries;
    } cases[] = {
        {"one card at a time, tickets kept", &two, 473, true, 704, 2},
        {"one card at a time before an empty basket", &empty, 473, true, 704, 0},
        {"empty basket before the reader's error", &empty, 401, true, 705, 0},
        {"reader error keeps the trip data", &two, 401, true, 700, 2},
        {"no route", &two, 400, false, 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = present(*c.basket, c.readerCode, c.onRoute);
        EXPECT_FALSE(outcome.stored);
        EXPECT_EQ(c.deny, int(outcome.result.getDenyReason()));
        EXPECT_FALSE(outcome.result.getResult());
        EXPECT_EQ(ValidatorResult::EmvValidation, outcome.result.getTransactionType());
        EXPECT_TRUE(outcome.result.getShouldWriteBack());
        EXPECT_EQ(c.entries, outcome.trip.value("tk").toArray().size());
        EXPECT_EQ("DEV-UUID-31", outcome.trip.value("SN").toString());
    }
    EXPECT_TRUE(stores("storeEMVTickets").isEmpty());
}

TEST_F(EmvValidatorTest, TicketLimitFollowsTheSetting)
{
    announceDevice();
    answerStores(0);
    const struct
    {
        const char* limit;
        int count;
        int deny;
    } cases[] = {// A limit that is not a number is the default, 5.
                 {nullptr, 5, 0}, {nullptr, 6, 706}, {"0", 1, 706}, {"many", 1, 0}, {"2", 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 of %2").arg(c.count).arg(c.limit ? c.limit : "default").toStdString());
        if (c.limit)
            config.set("zol/max_emv_tickets", c.limit);
        Basket basket;
        fillIssued(basket, tickets(c.count));
        const Outcome outcome = present(basket, 400);
        EXPECT_EQ(c.deny, int(outcome.result.getDenyReason()));
        EXPECT_EQ(c.deny == 0, outcome.stored);
        EXPECT_EQ(c.deny == 0 ? c.count : 0, outcome.trip.value("tk").toArray().size());
    }
    // The log texts are matched exactly as the validator writes them, misspelling included.
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator::VaxoEMV]Buying 5 tickets."));
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator::VaxoEMV]Currently only 5 tickets can be baught with an EMV card but 6 "
                                   "have been selected."));
}

TEST_F(EmvValidatorTest, DatabaseAnswersDecideTheSale)
{
    announceDevice();
    const struct
    {
        int errorId;
        int deny;
    } cases[] = {{603, 707}, {206, 724}, {6, 700}, {999, 700}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorId);
        answerStores(c.errorId);
        Basket basket;
        fillIssued(basket, tickets(2));
        const Outcome outcome = present(basket, 400);
        EXPECT_EQ(c.deny, int(outcome.result.getDenyReason()));
        EXPECT_EQ(c.deny == 0, outcome.stored);
        EXPECT_EQ(c.deny == 0 ? 2 : 0, outcome.trip.value("tk").toArray().size());
    }
    EXPECT_TRUE(log.has(QtCriticalMsg,
                        "[validator::VaxoEMV]Failed to Store tickets in Database : code=707, reason=Not Allowed"));

    // An answer without an "error" object is a stored sale.
    dbService->script = [](const QJsonObject& request, QByteArray&, QJsonObject& out) {
        // No "error" key at all, only the method and an empty "resp".
        out = QJsonObject{{"method", request.value("method")}, {"resp", QJsonArray{}}};
        return true;
    };
    Basket basket;
    fillIssued(basket, tickets(1));
    EXPECT_TRUE(present(basket, 400).stored);

    // Silence: the sale is refused as an internal error and nothing stays on the card.
    dbService->script = nullptr;
    Basket late;
    fillIssued(late, tickets(1));
    const Outcome silent = present(late, 400);
    EXPECT_EQ(400, int(silent.result.getDenyReason()));
    EXPECT_TRUE(silent.trip.value("tk").toArray().isEmpty());
    EXPECT_TRUE(log.has(QtCriticalMsg, "[validator::VaxoEMV]DBmanager returned null on storeEMVTickets() request "
                                       "===> Return InternalError"));
}

TEST_F(EmvValidatorTest, StoreRequestCarriesEveryTicketWithNullForMissingNumbers)
{
    announceDevice();
    answerStores(0);
    Basket basket;
    // The basket's own tickets and the database response are separate tickets(2) lists with
    // different ids, and the response's first ticket has no seat.
    basket.populateBasket(QJsonObject{{"tickets", tickets(2)}});
    QJsonArray issued = tickets(2);
    QJsonObject noSeat = issued[0].toObject();
    noSeat.remove("seatNumber");
    issued[0] = noSeat;
    basket.appendDBrespData(QJsonObject{{"resp", issued}});
    const Outcome outcome = present(basket, 400);
    ASSERT_TRUE(outcome.stored);

    ASSERT_EQ(1, stores("storeEMVTickets").size());
    const QJsonArray sent = stores("storeEMVTickets").first().value("params").toArray();
    ASSERT_EQ(2, sent.size());
    const QJsonObject first = sent[0].toObject();
    // Each store entry has 26 fields; a missing seat is sent as null, and the token, masked PAN
    // and brand come from the card image.
    EXPECT_EQ(26, first.size());
    EXPECT_TRUE(first.value("seatNumber").isNull());
    EXPECT_EQ(150, first.value("price").toInt());
    EXPECT_EQ("tok_8f2c1e9a77d04b", first.value("emvToken").toString());
    EXPECT_EQ("541333******4111", first.value("PAN").toString());
    EXPECT_EQ("MASTERCARD", first.value("cardBrand").toString());
    EXPECT_EQ(12, sent[1].toObject().value("seatNumber").toInt());

    // The total 300 is the two prices of 150; each trip entry holds only the keys "a", "d" and
    // "t".
    EXPECT_EQ(300, outcome.trip.value("am").toInt());
    const QJsonObject entry = outcome.trip.value("tk").toArray()[0].toObject();
    EXPECT_EQ((QStringList{"a", "d", "t"}), entry.keys());
    EXPECT_EQ(150, entry.value("a").toInt());
}

TEST_F(EmvValidatorTest, BasketWithoutAChargeableAmountIsRefusedBeforeAnythingMoves)
{
    announceDevice();
    answerStores(0);
    QJsonArray unpriced = tickets(2);
    QJsonObject noPrice = unpriced[1].toObject();
    noPrice.remove("price");
    unpriced[1] = noPrice;
    Basket withoutPrice;
    // The response's second ticket lacks a price, while the free basket prices both tickets at 0,
    // so its total is 0.
    withoutPrice.populateBasket(QJsonObject{{"tickets", tickets(2)}});
    withoutPrice.appendDBrespData(QJsonObject{{"resp", unpriced}});
    Basket free;
    fillIssued(free, tickets(2, 0));

    for (const Basket* basket : {&withoutPrice, &free}) {
        const Outcome outcome = present(*basket, 400);
        EXPECT_FALSE(outcome.stored);
        EXPECT_EQ(700, int(outcome.result.getDenyReason()));
        EXPECT_TRUE(outcome.trip.value("tk").toArray().isEmpty());
        // A total that is no amount never reaches the reader as a number.
        EXPECT_TRUE(outcome.trip.value("am").isNull() || outcome.trip.value("am").toInt() >= 0);
    }
    // A basket whose price is missing must leave the total as null, not as a number.
    EXPECT_TRUE(present(withoutPrice, 400).trip.value("am").isNull());
    EXPECT_TRUE(stores("storeEMVTickets").isEmpty());
}

// announceDevice() is not called, so db->device() stays null; the sale is refused as 400 with an
// empty serial and no store request.
TEST_F(EmvValidatorTest, WithoutADeviceRecordNothingIsSold)
{
    answerStores(0);
    Basket basket;
    fillIssued(basket, tickets(1));
    const Outcome outcome = present(basket, 400);
    EXPECT_FALSE(outcome.stored);
    EXPECT_EQ(400, int(outcome.result.getDenyReason()));
    EXPECT_TRUE(outcome.trip.value("tk").toArray().isEmpty());
    EXPECT_EQ("", outcome.trip.value("SN").toString());
    EXPECT_TRUE(stores("storeEMVTickets").isEmpty());
}

TEST_F(EmvValidatorTest, SecondTapOnAPaidBasketIsNotChargedAgain)
{
    announceDevice();
    answerStores(0);
    Basket basket;
    fillIssued(basket, tickets(2));
    EXPECT_TRUE(present(basket, 400).stored);
    // The same basket again: refused as 705 with no entries, and the store count stays at one.
    const Outcome again = present(basket, 400);
    EXPECT_FALSE(again.stored);
    EXPECT_EQ(705, int(again.result.getDenyReason()));
    EXPECT_TRUE(again.trip.value("tk").toArray().isEmpty());
    EXPECT_EQ(1, stores("storeEMVTickets").size());

    // A new basket (newly issued tickets) is sold again.
    fillIssued(basket, tickets(2));
    EXPECT_TRUE(present(basket, 400).stored);
}

TEST_F(EmvValidatorTest, BankCardTapRunsThroughTheTransaction)
{
    announceDevice();
    answerStores(0);
    validator->routeStarted(startedRoute());
    fillIssued(*basket, tickets(2));

    const QJsonObject image = loadCardImage("EMV");
    // The tap goes through the reader into the validation core, so the test must wait for the
    // result, the card write and the result store before settle().
    tap(512, image);
    ASSERT_TRUE(recorder->waitFor("validatedEMVcard"));
    ASSERT_TRUE(reader->waitForWrites(1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stores("storeEMVResult").size() == 1; }));
    settle();
    EXPECT_EQ((QStringList{"emvValidationProgress", "cardTransactionStarted", "validatedEMVcard"}), recorder->names());

    const ValidatorResult result = recorder->named("validatedEMVcard").first().result;
    const QJsonObject json = result.toJson();
    EXPECT_TRUE(result.getResult());
    EXPECT_EQ(2, json.value("tickets").toArray().size());
    EXPECT_EQ(300, json.value("transaction").toObject().value("totalAmount").toInt());
    // The transaction's userId comes from the device record announceDevice() published.
    EXPECT_EQ(4, json.value("transaction").toObject().value("userId").toInt());

    const QJsonObject written = reader->writes().first().image;
    EXPECT_EQ(2, written.value("data").toObject().value("tripData").toObject().value("tk").toArray().size());

    const QJsonArray results = stores("storeEMVResult").first().value("params").toArray();
    ASSERT_EQ(2, results.size());
    for (const QJsonValue& r : results) {
        EXPECT_TRUE(r.toObject().value("ticketId").toString().startsWith("T-"));
        // toInt(-1) makes a missing errorCode fail instead of reading as 0.
        EXPECT_EQ(0, r.toObject().value("errorCode").toInt(-1));
    }
}

TEST_F(EmvValidatorTest, FailedBankCardWriteStoresItsCode)
{
    announceDevice();
    answerStores(0);
    validator->routeStarted(startedRoute());
    fillIssued(*basket, tickets(1));
    // The reader fails the card write with code 450, and that code must reach storeEMVResult
    // instead of raising a card transaction error.
    reader->setWriteAnswer(CardReader::Fail, 450, "card removed");
    tap(512, loadCardImage("EMV"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stores("storeEMVResult").size() == 1; }));
    settle();
    EXPECT_EQ(450, stores("storeEMVResult").first().value("params").toArray()[0].toObject().value("errorCode").toInt());
    EXPECT_EQ(0, recorder->count("cardTransactionError"));
    EXPECT_EQ(0, recorder->count("validatedCard"));
    EXPECT_TRUE(log.has(QtCriticalMsg, "[validator] EMV card errorCode 450"));
}

namespace {

// The sales UI's ticket as it arrives on the basket topic: no ticket id until the database
// service issues it.
QJsonObject uiTicket(int fareProductId, int price)
{
    // Dropping the ticket id and z-report leaves the ticket as the sales UI sends it, before the
    // database service issues it.
    QJsonObject ticket = saleTicket(fareProductId, price, QString());
    ticket.remove("ticketId");
    ticket.remove("zReportId");
    return ticket;
}

QStringList ticketIdsOf(const QJsonObject& request)
{
    QStringList ids;
    for (const QJsonValue& t : request.value("params").toArray())
        ids.append(t.toObject().value("ticketId").toString());
    return ids;
}

}  // namespace

// The card transaction on the real validation core, with waits on the database service long
// enough for a tap to land inside them on a loaded machine.
class EmvSaleTest : public EmvValidatorTest
{
protected:
    // Five seconds, so a tap made inside a held request still finds the validator waiting.
    void configure() override { config.set("db/timeout_ms", 5000); }

    // A ticket id as the back office gives it: never twice, also not when a test runs again
    // in the same process.
    QString id(const char* name) const { return QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(run); }

    // Every request but those a test holds back is answered as done.
    bool answerDone(const QJsonObject& request, QJsonObject& out)
    {
        out = dblink::answer(request.value("method").toString(), 0, QJsonArray{});
        return true;
    }

    // A bank-card tap through the reader; returns its EMV result once its write reply has
    // been handled.
    ValidatorResult payWithCard()
    {
        const int results = recorder->count("validatedEMVcard");
        const int writes = reader->writes().size();
        tap(512, loadCardImage("EMV"));
        EXPECT_TRUE(recorder->waitFor("validatedEMVcard", results + 1));
        EXPECT_TRUE(reader->waitForWrites(writes + 1));
        settle();
        const QList<Recorder::Event> all = recorder->named("validatedEMVcard");
        return all.size() > results ? all.at(results).result : ValidatorResult();
    }

    static inline int runs = 0;
    // Each fixture instance takes the next value of the static counter.
    const int run = ++runs;

    // The number of ticket entries in the trip data of the given reader write, counted from zero.
    int writtenTicketEntries(int write) const
    {
        return reader->writes()
            .at(write)
            .image.value("data")
            .toObject()
            .value("tripData")
            .toObject()
            .value("tk")
            .toArray()
            .size();
    }
};

TEST_F(EmvSaleTest, CardTappedWhileTheBasketIsBeingIssuedPaysNothing)
{
    announceDevice();
    validator->routeStarted(startedRoute());
    QByteArray heldIssue;
    // Every request but issueEMVTickets is answered at once; the issue request is held, its id
    // kept, and the card tapped while the unit waits for it.
    dbService->script = [&](const QJsonObject& request, QByteArray& id, QJsonObject& out) {
        if (request.value("method").toString() != "issueEMVTickets")
            return answerDone(request, out);
        // The passenger taps while the unit still waits for the issued tickets.
        heldIssue = id;
        tap(512, loadCardImage("EMV"));
        return false;
    };

    // Sale A is paid.
    fillIssued(*basket, QJsonArray{saleTicket(10, 150, id("A-1")), saleTicket(11, 150, id("A-2"))});
    ASSERT_TRUE(payWithCard().getResult());
    ASSERT_TRUE(testsupport::waitUntil([&] { return stores("storeEMVResult").size() == 1; }));

    // The driver sells ticket B: the basket takes the sales UI's ticket and the unit asks the
    // database service to issue it. The service answers once the tap has been decided.
    const QJsonArray issuedB{saleTicket(20, 200, id("B-1"))};
    // Once the tap made inside the wait has its result, the held issue request is answered with
    // ticket B; the lambda runs in the service peer's context.
    const QMetaObject::Connection answerAfterTheTap =
        QObject::connect(validator.get(), &Validator::validatedEMVcard, &dbService->peer, [&] {
            dbService->peer.publish(dblink::answerTopic("zol", heldIssue),
                                    dblink::json(dblink::answer("issueEMVTickets", 0, issuedB)));
        });
    basket->populateBasket(QJsonObject{{"tickets", QJsonArray{uiTicket(20, 200)}}});
    // Blocks until the held answer arrives, which happens only after the tap has been decided.
    const EMVticketResp::Ptr issued = db->issueEMVTickets(QJsonArray{uiTicket(20, 200)});
    // Disconnected so that later results do not publish the answer again.
    QObject::disconnect(answerAfterTheTap);
    ASSERT_TRUE(issued);
    ASSERT_EQ(2, recorder->count("validatedEMVcard"));
    ASSERT_TRUE(reader->waitForWrites(2));
    settle();

    // The tap made during issuing is refused as 705, writes no entries and stores nothing beyond
    // sale A.
    const ValidatorResult during = recorder->named("validatedEMVcard").at(1).result;
    EXPECT_FALSE(during.getResult());
    EXPECT_EQ(705, int(during.getDenyReason()));
    EXPECT_EQ(0, writtenTicketEntries(1));
    EXPECT_EQ(1, stores("storeEMVTickets").size());
    EXPECT_EQ(1, stores("storeEMVResult").size());
    EXPECT_TRUE(log.has(QtWarningMsg, "[validator::VaxoEMV]The tickets in the basket are not issued yet"));

    // The issued ticket B is paid by the next tap, and its outcome is stored against B alone.
    basket->appendDBrespData(issued->toJson());
    const ValidatorResult paid = payWithCard();
    EXPECT_TRUE(paid.getResult());
    EXPECT_EQ(1, writtenTicketEntries(2));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stores("storeEMVResult").size() == 2; }));
    ASSERT_EQ(2, stores("storeEMVTickets").size());
    EXPECT_EQ(QStringList{id("B-1")}, ticketIdsOf(stores("storeEMVTickets").at(1)));
    EXPECT_EQ(QStringList{id("B-1")}, ticketIdsOf(stores("storeEMVResult").at(1)));
    EXPECT_EQ((QStringList{id("A-1"), id("A-2")}), ticketIdsOf(stores("storeEMVResult").at(0)));

    // One more tap of the same card is not charged again.
    const ValidatorResult again = payWithCard();
    EXPECT_EQ(705, int(again.getDenyReason()));
    EXPECT_EQ(2, stores("storeEMVTickets").size());
    EXPECT_EQ(2, stores("storeEMVResult").size());
}

TEST_F(EmvSaleTest, SecondImageDuringTheStoreWaitIsNotCharged)
{
    announceDevice();
    validator->routeStarted(startedRoute());
    QByteArray heldStore;
    // Only the first storeEMVTickets is held; the reader then reports the card again while that
    // request waits.
    dbService->script = [&](const QJsonObject& request, QByteArray& id, QJsonObject& out) {
        if (request.value("method").toString() != "storeEMVTickets" || !heldStore.isEmpty())
            return answerDone(request, out);
        // The reader reports the card once more while the sale is being stored.
        heldStore = id;
        reader->autoread(loadCardImage("EMV"));
        return false;
    };
    // The held store is answered once the second image has been decided.
    QObject::connect(validator.get(), &Validator::validatedEMVcard, &dbService->peer, [&] {
        // Only the first result releases the held store, with a success answer.
        if (recorder->count("validatedEMVcard") == 1)
            dbService->peer.publish(dblink::answerTopic("zol", heldStore),
                                    dblink::json(dblink::answer("storeEMVTickets", 0, QJsonArray{})));
    });

    fillIssued(*basket, QJsonArray{saleTicket(30, 150, id("C-1")), saleTicket(31, 150, id("C-2"))});
    tap(512, loadCardImage("EMV"));
    // Waits up to ten seconds for the two results, since the second image is decided inside the
    // first one's store wait.
    ASSERT_TRUE(recorder->waitFor("validatedEMVcard", 2, 10000));
    ASSERT_TRUE(reader->waitForWrites(2));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stores("storeEMVResult").size() >= 1; }));
    settle();

    // The second image is decided inside the first one's wait, so its result comes first.
    const QList<Recorder::Event> results = recorder->named("validatedEMVcard");
    EXPECT_FALSE(results.at(0).result.getResult());
    EXPECT_EQ(705, int(results.at(0).result.getDenyReason()));
    EXPECT_TRUE(results.at(1).result.getResult());
    EXPECT_EQ(1, stores("storeEMVTickets").size());
    ASSERT_EQ(1, stores("storeEMVResult").size());
    EXPECT_EQ((QStringList{id("C-1"), id("C-2")}), ticketIdsOf(stores("storeEMVResult").first()));
}

TEST_F(EmvSaleTest, FailedStoreLeavesTheSaleOpenForTheNextTap)
{
    announceDevice();
    validator->routeStarted(startedRoute());
    int storeRequests = 0;
    dbService->script = [&](const QJsonObject& request, QByteArray&, QJsonObject& out) {
        const QString method = request.value("method").toString();
        // Only the first store request is refused with 603, which maps to 707; all later requests
        // succeed.
        const bool refuse = method == "storeEMVTickets" && ++storeRequests == 1;
        out = dblink::answer(method, refuse ? 603 : 0, QJsonArray{});
        return true;
    };
    fillIssued(*basket, QJsonArray{saleTicket(40, 150, id("D-1"))});
    EXPECT_EQ(707, int(payWithCard().getDenyReason()));
    EXPECT_TRUE(payWithCard().getResult());
    EXPECT_EQ(2, stores("storeEMVTickets").size());
    ASSERT_TRUE(testsupport::waitUntil([&] { return stores("storeEMVResult").size() == 1; }));
    // The refused store left the sale open, so the second tap stored it and the result was stored
    // once, for D-1.
    EXPECT_EQ(QStringList{id("D-1")}, ticketIdsOf(stores("storeEMVResult").first()));
}
