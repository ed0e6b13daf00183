/*
 * Drives the controller's basket and print handling from end to end. Baskets are published as the
 * sales UI would publish them, a scripted database service on the OBU broker answers the issue
 * requests, and print signals are emitted directly on the controller's DB manager. Each test
 * starts on screen 1 with a route, a logged-in user and both readers present. Captured log lines
 * show queuing, time-outs and printing progress. A presented card reaching
 * "vaxo/zol/rfid/detected", or not, shows whether the validation core is held.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include "app/zol_p.h"
#include "data/dbmanager_link_fixture.h"
#include "support/logcapture.h"
#include "support/wait.h"
#include "unitharness.h"

using testsupport::LogCapture;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

// Only the fare product and price vary; passenger type, name, axis and departure are fixed, so
// tests can check that each field is passed through.
QJsonObject ticket(int fareProductId, int price)
{
    return QJsonObject{{"fareProductId", fareProductId}, {"price", price}, {"passengerType", 1},
                       {"fareProductName", "Full"}, {"axisId", 101}, {"departureDate", "2026-12-14T06:30:00Z"}};
}

QByteArray basketOf(const QJsonArray& tickets)
{
    return QJsonDocument(QJsonObject{{"tickets", tickets}}).toJson(QJsonDocument::Compact);
}

// Ticket i gets product 10+i and price 125*(i+1). For n=3 that gives products 10, 11 and 12 at
// 125, 250 and 375, a total of 750.
QByteArray basketOfN(int n)
{
    QJsonArray tickets;
    for (int i = 0; i < n; ++i)
        tickets.append(ticket(10 + i, 125 * (i + 1)));
    return basketOf(tickets);
}

// The database service issues what it is asked for: each ticket back with an id.
bool issueAll(const QJsonObject& request, QByteArray&, QJsonObject& answer)
{
    // Ids are numbered from 1 within each request ("T-1", "T-2", ...). The id argument is left
    // untouched, and returning true sends the answer with code 0.
    QJsonArray issued;
    int n = 0;
    for (const QJsonValue& t : request.value("params").toArray()) {
        QJsonObject o = t.toObject();
        o.insert("ticketId", QString("T-%1").arg(++n));
        issued.append(o);
    }
    answer = dblink::answer(request.value("method").toString(), 0, issued);
    return true;
}

class ZolBasket : public apptest::UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        db = std::make_unique<dblink::DbService>(obuBroker.port());
        ASSERT_TRUE(db->peer.connectAndWait());
        // The default script; individual tests replace it to leave calls unanswered.
        db->script = issueAll;
        // Issues are answered, and baskets sent during a wait arrive, across the broker: a
        // wait that a busy machine cannot outrun. Every test here waits out a silent call
        // by its outcome before it waits for the unit to settle.
        startController({{QStringLiteral("db/timeout_ms"), 1500}});
        readersPresent();
        publishTrip();
        ASSERT_TRUE(waitReadyWithRoute());
        // Each test starts only once the controller shows screen 1.
        ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 1; }));
    }

    void sendBasket(const QByteArray& payload) { deviceSide->publish("vaxo/ui/basket/changed", payload); }
    int issueRequests() const
    {
        int n = 0;
        // Only issueEMVTickets calls count; log-ins and other methods are ignored.
        for (const QJsonObject& r : db->requests())
            n += r.value("method").toString() == "issueEMVTickets";
        return n;
    }
    // Emits the controller's DBManager signal through a pointer to member. The tests check
    // screenId right after each emit, because the handlers have already run by then.
    void print(void (DBManager::*signal)()) { emit (zol->dbManager.*signal)(); }
    void printEnd(void (DBManager::*signal)(const int&), int code) { emit (zol->dbManager.*signal)(code); }

    std::unique_ptr<dblink::DbService> db;
};

// Counted to tell how often the basket was redrawn.
const char* kBasketScreen = "Displaying BASKET screen : tickets=";

}  // namespace

TEST_F(ZolBasket, ABurstOfBasketsIsIssuedEachTimeAndRedrawnTwice)
{
    LogCapture log;
    sendBasket(basketOfN(1));
    ASSERT_TRUE(waitUntil([&] { return log.count(kBasketScreen) == 1; }));
    // The 100 ms gaps make the second and third baskets arrive while earlier ones are still being
    // issued, so both are queued (two log lines) and each is issued, but the screen is redrawn
    // only once more, with the last basket.
    spin(100);
    sendBasket(basketOfN(2));
    spin(100);
    sendBasket(basketOfN(3));
    ASSERT_TRUE(waitUntil([&] { return issueRequests() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return log.count(kBasketScreen) == 2; }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(log.count(kBasketScreen), 2);
    EXPECT_EQ(log.count("Ticket button pressed too fast ===> basket queued!"), 2);
    EXPECT_TRUE(log.contains("Displaying BASKET screen : tickets=3"));
    EXPECT_EQ(zol->basket->getTicketsInBasket(), 3);
    EXPECT_EQ(zol->basket->getValue(), 125 + 250 + 375);
    // The issue request carries every ticket in fare-product order.
    const QJsonArray params = db->requests().last().value("params").toArray();
    ASSERT_EQ(params.size(), 3);
    EXPECT_EQ(params[0].toObject()["fareProductId"].toInt(), 10);
    EXPECT_EQ(params[2].toObject()["price"].toInt(), 375);
    EXPECT_EQ(params[0].toObject()["departureDate"].toString(), "2026-12-14T06:30:00Z");
}

TEST_F(ZolBasket, AnIssueThatTimesOutEmptiesTheBasketAndAnEmptyBasketIssuesNothing)
{
    // No script means no answer, so the issue waits out the full 1500 ms database time-out.
    db->script = nullptr;
    LogCapture log;
    sendBasket(basketOfN(2));
    ASSERT_TRUE(waitUntil([&] { return log.contains("DBmanager returned null on issueEMVTickets() request ===> Basket cleared!"); }));
    EXPECT_EQ(zol->basket->getTicketsInBasket(), 0);

    // Restored before settling, so the empty-basket check below is answered normally.
    db->script = issueAll;
    ASSERT_TRUE(waitSettled());
    const int before = issueRequests();
    // An empty basket goes back to the idle screen without asking the database service for
    // anything.
    sendBasket(basketOf({}));
    ASSERT_TRUE(waitUntil([&] { return log.contains("Displaying IDLE screen"); }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(issueRequests(), before);
}

TEST_F(ZolBasket, ABasketThatArrivesDuringAnIssueIsHandledAfterIt)
{
    // The first request goes unanswered (time-out), later ones are answered.
    int seen = 0;
    // The first call returns false, so it goes unanswered; the short-circuit keeps issueAll from
    // running for it.
    db->script = [&seen](const QJsonObject& request, QByteArray& id, QJsonObject& answer) {
        return ++seen > 1 && issueAll(request, id, answer);
    };
    LogCapture log;
    // Sent while the first request waits.
    QTimer::singleShot(100, [&] {
        sendBasket(basketOfN(2));
        sendBasket(basketOfN(3));
    });
    sendBasket(basketOfN(1));
    ASSERT_TRUE(waitUntil([&] { return issueRequests() >= 2; }));
    ASSERT_TRUE(waitUntil([&] { return zol->basket->getTicketsInBasket() == 3; }));
    ASSERT_TRUE(waitSettled());
    // The middle one was replaced by the latest while it waited.
    EXPECT_EQ(issueRequests(), 2);
    EXPECT_EQ(db->requests().last().value("params").toArray().size(), 3);
    EXPECT_EQ(zol->basket->getTicketsInBasket(), 3);
    EXPECT_TRUE(log.contains("Basket changed while waiting for the database service"));
}

TEST_F(ZolBasket, MalformedBasketsLeaveTheBasketAsItIs)
{
    sendBasket(basketOfN(2));
    ASSERT_TRUE(waitUntil([&] { return zol->basket->getTicketsInBasket() == 2; }));
    QJsonObject noPrice = ticket(1, 100);
    noPrice.remove("price");
    QJsonObject textPrice = ticket(1, 100);
    textPrice["price"] = "100";
    QJsonObject badName = ticket(1, 100);
    badName["fareProductName"] = 7;
    QJsonObject negativeQuantity = ticket(1, 100);
    negativeQuantity["quantity"] = -1;
    const QByteArray cases[] = {
        "not json",
        "",
        "{}",
        R"({"tickets": {}})",
        basketOf({ticket(1, -100)}),
        basketOf({noPrice}),
        basketOf({textPrice}),
        basketOf({badName}),
        basketOf({negativeQuantity}),
        basketOf({ticket(1, 100), 5}),
        basketOf({ticket(1, 100), QJsonObject{{"fareProductId", 2}, {"price", 12.5}}}),
    };
    // Settling first keeps the first basket's issue out of the baseline count.
    ASSERT_TRUE(waitSettled());
    const int requests = issueRequests();
    for (const QByteArray& payload : cases) {
        // A fresh capture for each case, so each payload must produce its own warning.
        LogCapture log;
        sendBasket(payload);
        // Streaming the payload names the case that failed.
        EXPECT_TRUE(waitUntil([&] { return log.contains("[warning] [zol] "); })) << payload.constData();
        EXPECT_EQ(zol->basket->getTicketsInBasket(), 2) << payload.constData();
    }
    EXPECT_EQ(issueRequests(), requests);
}

TEST_F(ZolBasket, ASingleTicketPrintJobHoldsTheValidationCoreUntilItsLastTicket)
{
    sendBasket(basketOfN(3));
    ASSERT_TRUE(waitUntil([&] { return zol->basket->getTicketsInBasket() == 3; }));
    LogCapture log;
    print(&DBManager::onPaperTicketIssuingStarted);
    // Screen 12 is shown as soon as the start signal has been handled.
    ASSERT_EQ(zol->state.screenId, 12);
    EXPECT_TRUE(log.contains("Total number of ticket(s) in basket: 3"));
    // Held: a presented card does not reach the validation core.
    reader->found(256, "04A1B2");
    ASSERT_TRUE(reader->sync());
    // Gives the controller time to forward the card if it were going to.
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(deviceSide->count("vaxo/zol/rfid/detected"), 0);

    // Each end with code 0 followed by a new start moves on to the next ticket of the job.
    printEnd(&DBManager::onPaperTicketIssuingEnded, 0);
    print(&DBManager::onPaperTicketIssuingStarted);
    EXPECT_TRUE(log.contains("Printing Ticket (2/3)"));
    printEnd(&DBManager::onPaperTicketIssuingEnded, 0);
    EXPECT_EQ(zol->state.screenId, 12);
    print(&DBManager::onPaperTicketIssuingStarted);
    EXPECT_TRUE(log.contains("Printing Ticket (3/3)"));
    printEnd(&DBManager::onPaperTicketIssuingEnded, 0);
    EXPECT_TRUE(log.contains("OK Printing Ticket (3/3)"));
    EXPECT_TRUE(log.contains("Printing Completed!"));
    // Back on screen 1 only after the last of the three tickets.
    EXPECT_EQ(zol->state.screenId, 1);

    reader->found(256, "04A1B2");
    EXPECT_TRUE(deviceSide->waitForMessage("vaxo/zol/rfid/detected"));
}

TEST_F(ZolBasket, PrintErrorsTimeOutsAndAScreenChangeEndTheJob)
{
    sendBasket(basketOfN(3));
    ASSERT_TRUE(waitUntil([&] { return zol->basket->getTicketsInBasket() == 3; }));
    // A short print time-out makes the time-out cases below end within their 3000 ms waits.
    zol->printTimeoutMs = 300;

    // An error on the second ticket.
    {
        LogCapture log;
        print(&DBManager::onPaperTicketIssuingStarted);
        printEnd(&DBManager::onPaperTicketIssuingEnded, 0);
        print(&DBManager::onPaperTicketIssuingStarted);
        // A non-zero code on the second ticket ends the whole job at once.
        printEnd(&DBManager::onPaperTicketIssuingEnded, 5);
        EXPECT_TRUE(log.contains("Error(5) Printing Ticket (2/3)"));
        EXPECT_TRUE(log.contains("Printing Aborted!"));
        EXPECT_EQ(zol->state.screenId, 1);
    }
    // No end after a start, and no next start after an end.
    for (int ticketsDone : {0, 1}) {
        LogCapture log;
        print(&DBManager::onPaperTicketIssuingStarted);
        if (ticketsDone)
            printEnd(&DBManager::onPaperTicketIssuingEnded, 0);
        ASSERT_EQ(zol->state.screenId, 12);
        ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 1; }, 3000)) << ticketsDone;
        EXPECT_TRUE(log.contains("Timeout Printing Ticket")) << ticketsDone;
    }
    // A multiple-ticket order with and without an error.
    print(&DBManager::onMultipleTicketsIssuingStarted);
    EXPECT_EQ(zol->state.screenId, 12);
    printEnd(&DBManager::onMultipleTicketsIssuingEnded, 0);
    EXPECT_EQ(zol->state.screenId, 1);
    {
        LogCapture log;
        print(&DBManager::onMultipleTicketsIssuingStarted);
        printEnd(&DBManager::onMultipleTicketsIssuingEnded, 3);
        // A multiple-ticket order counts as one ticket, hence 1/1.
        EXPECT_TRUE(log.contains("Error(3) Printing Ticket (1/1)"));
        EXPECT_EQ(zol->state.screenId, 1);
    }
    // The sales UI reporting another screen between two tickets keeps the job and the core
    // held; its screen is the one once the job's last ticket is out.
    zol->printTimeoutMs = 10000;
    print(&DBManager::onPaperTicketIssuingStarted);
    printEnd(&DBManager::onPaperTicketIssuingEnded, 0);
    ASSERT_EQ(zol->state.screenId, 12);
    ui->screen = 2;
    ui->report();
    // The controller must have read the new report before screen 12 can be shown to survive it.
    ASSERT_TRUE(waitUntil([&] { return zol->uiStatus.value("seq").toInt() == ui->reports; }));
    EXPECT_EQ(zol->state.screenId, 12);
    reader->found(256, "04A1B2");
    ASSERT_TRUE(reader->sync());
    spin(300);
    EXPECT_EQ(deviceSide->count("vaxo/zol/rfid/detected"), 0);
    for (int ticket = 2; ticket <= 3; ++ticket) {
        print(&DBManager::onPaperTicketIssuingStarted);
        printEnd(&DBManager::onPaperTicketIssuingEnded, 0);
    }
    // The screen the UI reported during the job takes over once ticket 3/3 is out.
    EXPECT_EQ(zol->state.screenId, 2);
    reader->found(256, "04A1B2");
    EXPECT_TRUE(deviceSide->waitForMessage("vaxo/zol/rfid/detected"));
}

TEST_F(ZolBasket, APrintJobDuringInspectionNeverLetsInspectedCardsBeValidated)
{
    sendBasket(basketOfN(1));
    ASSERT_TRUE(waitUntil([&] { return zol->basket->getTicketsInBasket() == 1; }));
    deviceSide->publish("vaxo/zol/card/inspection/state", R"({"inView":true})");
    ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 11; }));
    zol->printTimeoutMs = 200;
    print(&DBManager::onPaperTicketIssuingStarted);
    // The short time-out ends the job, returning to inspection screen 11 rather than to screen 1.
    ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 11; }, 3000));  // timed out, back to inspection
    reader->found(256, "04A1B2");
    ASSERT_TRUE(reader->sync());
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(deviceSide->count("vaxo/zol/rfid/detected"), 0);

    // Closing inspection during a print job keeps the core held for the print.
    zol->printTimeoutMs = 10000;
    print(&DBManager::onMultipleTicketsIssuingStarted);
    LogCapture log;
    deviceSide->publish("vaxo/zol/card/inspection/state", R"({"inView":false})");
    // The screen does not change, so the handled message is awaited by its log line instead.
    ASSERT_TRUE(waitUntil([&] { return log.contains("Received vaxo/zol/card/inspection/state message!"); }));
    EXPECT_EQ(zol->state.screenId, 12);
    reader->found(256, "04A1B2");
    ASSERT_TRUE(reader->sync());
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(deviceSide->count("vaxo/zol/rfid/detected"), 0);
    printEnd(&DBManager::onMultipleTicketsIssuingEnded, 0);
    EXPECT_EQ(zol->state.screenId, 1);
    reader->found(256, "04A1B2");
    EXPECT_TRUE(deviceSide->waitForMessage("vaxo/zol/rfid/detected"));
}

TEST_F(ZolBasket, ABasketThatArrivesDuringALogInIsHandledAfterIt)
{
    // Log-ins go unanswered; issue requests are answered.
    db->script = [](const QJsonObject& request, QByteArray& id, QJsonObject& answer) {
        return request.value("method").toString() != "loginCard" && issueAll(request, id, answer);
    };
    LogCapture log;
    QTimer::singleShot(100, [&] { sendBasket(basketOfN(2)); });
    // The controller lives in this thread, so this call runs directly and returns only after the
    // log-in has waited out its 1500 ms. The basket sent at 100 ms arrives during that wait.
    QMetaObject::invokeMethod(zol.get(), "onFoundEmployeeCard", Q_ARG(QString, "CARD-1"), Q_ARG(uint, 0));
    // The log-in has timed out; the basket was kept during it and issued after it.
    EXPECT_TRUE(log.contains("Basket changed while waiting for the database service"));
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/event/login"));
    ASSERT_TRUE(waitUntil([&] { return zol->basket->getTicketsInBasket() == 2; }));
    ASSERT_TRUE(waitSettled());
    // The basket kept during the log-in is issued exactly once.
    EXPECT_EQ(issueRequests(), 1);
}
