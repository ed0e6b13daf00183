/*
 * Unit tests of Basket: populateBasket reads a sales-UI ticket list into the current basket,
 * appendDBrespData replaces it with the database service's issued tickets and also keeps those as
 * previous tickets, and getValue, toString and clone report on that state. The helpers build
 * ticket objects in the two shapes, as the sales UI sends them and as the issuing answer lists
 * them. The last test fills one shared basket from a second thread while the main thread clones
 * it, checking every copy against the four states the filler can leave.
 */
#include "validator/Basket.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <atomic>
#include <thread>

namespace {

// Sales-UI ticket with passenger type 1; price is left out when given as Undefined, so the tests
// can check an absent price apart from a null one.
QJsonObject uiTicket(int fareProductId, const QString& name, QJsonValue price)
{
    QJsonObject o{{"fareProductId", fareProductId}, {"fareProductName", name}, {"passengerType", 1}};
    if (!price.isUndefined())
        o.insert("price", price);
    return o;
}

QJsonObject basketMessage(const QJsonArray& tickets)
{
    return QJsonObject{{"tickets", tickets}};
}

// Element of an issuing answer whose issuing fields all differ from their defaults (commission 10,
// zReportId 77, open ticket, reservation R1), so the tests can see they are copied and not
// defaulted.
QJsonObject issuedTicket(int fareProductId, const QString& ticketId, QJsonValue price)
{
    QJsonObject o{{"fareProductId", fareProductId}, {"fareProductName", "Issued"}, {"ticketId", ticketId},
                  {"commisionPrice", 10}, {"zReportId", 77}, {"isOpenTicket", true}, {"reservationCode", "R1"}};
    if (!price.isUndefined())
        o.insert("price", price);
    return o;
}

QStringList namesInOrder(const Basket::Tickets& tickets)
{
    QStringList names;
    for (const Basket::ticket& t : tickets)
        names << t.fareProductName;
    return names;
}

QStringList ticketIdsInOrder(const Basket::Tickets& tickets)
{
    QStringList ids;
    for (const Basket::ticket& t : tickets)
        ids << t.ticketId;
    return ids;
}

}  // namespace

// Input order is A(5), C(3), B(5); the expected order puts fare product 3 first and, of the two
// fare-product-5 tickets, B (added later) before A, while both duplicates stay and the total is
// 100 + 50 + 200 = 350.
TEST(Basket, KeepsDuplicateFareProductsLatestAddedFirst)
{
    Basket basket;
    basket.populateBasket(basketMessage({uiTicket(5, "A", 100), uiTicket(3, "C", 50), uiTicket(5, "B", 200)}));

    EXPECT_EQ(basket.getTicketsInBasket(), 3);
    EXPECT_EQ(basket.getValue(), 350);
    EXPECT_EQ(namesInOrder(basket.getTickets()), (QStringList{"C", "B", "A"}));
}

// addTicket files the ticket but leaves getValue at 0; the ticket's own price of 400 is still read
// back by getPrice.
TEST(Basket, AddTicketFilesTicketWithoutChangingTotal)
{
    Basket basket;
    Basket::ticket t;
    t.fareProductId = 9;
    t.price = 400;
    basket.addTicket(t);

    EXPECT_EQ(basket.getTicketsInBasket(), 1);
    EXPECT_EQ(basket.getValue(), 0);
    EXPECT_EQ(Basket::getPrice(basket.getTickets().first()), 400);
}

// Only a JSON whole number inside int range counts as a price: a fraction, a string, a bool, null,
// an absent key and 3e10 all read as 0, and a sales-UI ticket never counts as one without a price.
TEST(Basket, ReadsSalesUiFieldsAndFillsIssuingFieldsWithDefaults)
{
    struct Case {
        const char* what;
        QJsonValue price;
        int expected;
    };
    const Case cases[] = {
        {"whole number", 250, 250},
        {"absent", QJsonValue(QJsonValue::Undefined), 0},
        {"null", QJsonValue(QJsonValue::Null), 0},
        {"fraction", 2.5, 0},
        {"string", "250", 0},
        {"bool", true, 0},
        {"beyond int range", 3e10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Basket basket;
        basket.populateBasket(basketMessage({uiTicket(4, "Single", c.price)}));
        ASSERT_EQ(basket.getTicketsInBasket(), 1);
        EXPECT_EQ(basket.getValue(), c.expected);
        EXPECT_FALSE(basket.hasTicketWithoutPrice());

        // toJson always writes 23 keys; the issuing fields that the sales UI does not send come
        // back as empty strings, 0 or false.
        const QJsonObject json = basket.getTickets().first().toJson();
        EXPECT_EQ(json.size(), 23);
        EXPECT_EQ(json.value("price"), QJsonValue(c.expected));
        EXPECT_EQ(json.value("ticketId"), QJsonValue(""));
        EXPECT_EQ(json.value("reservationCode"), QJsonValue(""));
        EXPECT_EQ(json.value("commisionPrice"), QJsonValue(0));
        EXPECT_EQ(json.value("zReportId"), QJsonValue(0));
        EXPECT_EQ(json.value("isOpenTicket"), QJsonValue(false));
        EXPECT_EQ(json.value("departureDate"), QJsonValue(""));
        EXPECT_EQ(json.value("passengerType"), QJsonValue(1));
    }
}

// An empty list, a tickets value that is not a list and a missing key must all empty the current
// basket while leaving the previous tickets alone.
TEST(Basket, MalformedTicketsListEmptiesBasket)
{
    const QJsonObject messages[] = {
        basketMessage({}),
        QJsonObject{{"tickets", "not a list"}},
        QJsonObject{},
    };
    for (const QJsonObject& message : messages) {
        SCOPED_TRACE(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
        Basket basket;
        // Order matters: the issuing answer first sets the previous tickets to T1, then a sales-UI
        // basket is filled, and only then does the malformed message arrive.
        basket.appendDBrespData(QJsonObject{{"resp", QJsonArray{issuedTicket(1, "T1", 100)}}});
        basket.populateBasket(basketMessage({uiTicket(2, "X", 300)}));

        basket.populateBasket(message);

        EXPECT_EQ(basket.getTicketsInBasket(), 0);
        EXPECT_EQ(basket.getValue(), 0);
        EXPECT_EQ(ticketIdsInOrder(basket.getPreviousTickets()), QStringList{"T1"});
    }
}

// A list element that is not an object still counts as one ticket, with every field at its zero
// value.
TEST(Basket, NonObjectListElementReadsAsEmptyTicket)
{
    Basket basket;
    basket.populateBasket(basketMessage({42}));
    ASSERT_EQ(basket.getTicketsInBasket(), 1);
    const Basket::ticket t = basket.getTickets().first();
    EXPECT_EQ(t.fareProductId, 0);
    EXPECT_EQ(t.price, 0);
    EXPECT_TRUE(t.fareProductName.isEmpty());
}

// The answer replaces the two sales-UI tickets in the order listed, the total is recomputed from
// the issued prices (100 + 200 = 300) and the same tickets become the previous tickets.
TEST(Basket, IssuingAnswerReplacesTicketsWithIssuedOnes)
{
    Basket basket;
    basket.populateBasket(basketMessage({uiTicket(5, "A", 100), uiTicket(7, "B", 200)}));

    basket.appendDBrespData(
        QJsonObject{{"resp", QJsonArray{issuedTicket(5, "T5", 100), issuedTicket(7, "T7", 200)}}});

    EXPECT_EQ(basket.getTicketsInBasket(), 2);
    EXPECT_EQ(basket.getValue(), 300);
    EXPECT_FALSE(basket.hasTicketWithoutPrice());
    EXPECT_EQ(ticketIdsInOrder(basket.getTickets()), (QStringList{"T5", "T7"}));
    EXPECT_EQ(ticketIdsInOrder(basket.getPreviousTickets()), (QStringList{"T5", "T7"}));

    const Basket::ticket t = basket.getTickets().first();
    EXPECT_EQ(Basket::getCommisionPrice(t), 10);
    EXPECT_EQ(Basket::getZreportId(t), 77);
    EXPECT_TRUE(Basket::getIsOpenTicket(t));
    EXPECT_EQ(Basket::getReservationCode(t), "R1");
    // Keys the service left out are written as null, not as numbers.
    EXPECT_TRUE(t.toJson().value("seatNumber").isNull());
    EXPECT_TRUE(t.toJson().value("routeId").isNull());
    EXPECT_EQ(t.toJson().value("fareProductId"), QJsonValue(5));
}

// An issued ticket whose price is absent or null is left out of the total (only the 250 counts),
// marks the basket as holding an unpriced ticket, keeps that mark in a clone and writes its price
// as null.
TEST(Basket, IssuedTicketWithoutPriceNeverCountsTowardsTotal)
{
    struct Case {
        const char* what;
        QJsonValue price;
    };
    const Case cases[] = {
        {"absent", QJsonValue(QJsonValue::Undefined)},
        {"null", QJsonValue(QJsonValue::Null)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Basket basket;
        basket.appendDBrespData(
            QJsonObject{{"resp", QJsonArray{issuedTicket(5, "T5", 250), issuedTicket(7, "T7", c.price)}}});

        EXPECT_EQ(basket.getTicketsInBasket(), 2);
        EXPECT_EQ(basket.getValue(), 250);
        EXPECT_TRUE(basket.hasTicketWithoutPrice());
        EXPECT_TRUE(basket.clone()->hasTicketWithoutPrice());

        const Basket::ticket unpriced = basket.getTickets().last();
        EXPECT_EQ(unpriced.ticketId, "T7");
        EXPECT_TRUE(unpriced.toJson().value("price").isNull());
        // 250 prints as 2: toString shows amounts divided by 100 and truncated.
        EXPECT_TRUE(basket.toString().contains(" Total :  2\n"));

        // A fresh basket from the sales UI is chargeable again.
        basket.populateBasket(basketMessage({uiTicket(5, "A", 100)}));
        EXPECT_FALSE(basket.hasTicketWithoutPrice());
    }
}

// Previous tickets outlive both a new sales-UI basket and reset; only appendDBrespData replaces
// them.
TEST(Basket, PreviousTicketsSurviveNewBasketAndReset)
{
    Basket basket;
    basket.appendDBrespData(QJsonObject{{"resp", QJsonArray{issuedTicket(1, "T1", 100), issuedTicket(2, "T2", 100)}}});

    basket.populateBasket(basketMessage({uiTicket(9, "Z", 900)}));
    EXPECT_EQ(namesInOrder(basket.getTickets()), QStringList{"Z"});
    EXPECT_EQ(ticketIdsInOrder(basket.getPreviousTickets()), (QStringList{"T1", "T2"}));

    basket.reset();
    EXPECT_EQ(basket.getTicketsInBasket(), 0);
    EXPECT_EQ(basket.getValue(), 0);
    EXPECT_EQ(ticketIdsInOrder(basket.getPreviousTickets()), (QStringList{"T1", "T2"}));

    // Only the next issuing answer replaces them, even an empty one.
    basket.appendDBrespData(QJsonObject{{"resp", QJsonArray{}}});
    EXPECT_TRUE(basket.getPreviousTickets().isEmpty());
}

// The empty basket prints header and total lines only. Amounts are in hundredths, truncated and
// right-aligned to at least two characters: 150 gives " 1", 2500 gives "25", and 12099 gives
// "120", wider than two and not cut; the total 150 + 2500 + 12099 = 14749 prints as 147.
TEST(Basket, ToStringPadsAmountsToTwoCharacters)
{
    const QString dashes(39, '-');

    Basket empty;
    EXPECT_EQ(empty.toString(), QStringList({dashes, " BASKET", dashes, dashes, " Total :  0", dashes}).join('\n'));

    Basket basket;
    basket.populateBasket(basketMessage({uiTicket(1, "Short", 150), uiTicket(2, "Day", 2500), uiTicket(3, "Week", 12099)}));
    EXPECT_EQ(basket.toString(), QStringList({dashes, " BASKET", dashes, " Short ( 1)", " Day (25)", " Week (120)", dashes,
                                              " Total : 147", dashes})
                                     .join('\n'));
}

// clone copies current and previous tickets deeply: resetting and refilling the shared basket
// leaves the copy alone, and resetting the copy leaves the shared one alone.
TEST(Basket, CloneIsIndependentOfSharedBasket)
{
    Basket shared;
    shared.appendDBrespData(QJsonObject{{"resp", QJsonArray{issuedTicket(1, "T1", 100)}}});
    shared.populateBasket(basketMessage({uiTicket(5, "A", 100), uiTicket(6, "B", 200)}));

    const Basket::Ptr copy = shared.clone();
    shared.reset();
    shared.appendDBrespData(QJsonObject{{"resp", QJsonArray{issuedTicket(8, "T8", 800)}}});

    EXPECT_EQ(copy->getTicketsInBasket(), 2);
    EXPECT_EQ(copy->getValue(), 300);
    EXPECT_EQ(namesInOrder(copy->getTickets()), (QStringList{"A", "B"}));
    EXPECT_EQ(ticketIdsInOrder(copy->getPreviousTickets()), QStringList{"T1"});

    copy->reset();
    // The shared basket holds the single ticket T8 of the answer that followed its reset.
    EXPECT_EQ(shared.getTicketsInBasket(), 1);
}

// The controller refills the basket on the main thread while the worker clones
// it at each tap: every clone must be a whole basket, never a half-filled one.
TEST(Basket, CloneTakenWhileAnotherThreadFillsSeesWholeBasket)
{
    // Info-level log output is switched off while the two threads run and restored after the join.
    QLoggingCategory::setFilterRules("*.info=false");

    // Each state has its own size and total: small is 2 tickets making 200, large 40 making 400,
    // issued 3 making 2100, and reset 0 making 0, so a copy mixing two states fails the check
    // below.
    const QJsonObject small = basketMessage({uiTicket(1, "S", 100), uiTicket(1, "S", 100)});
    QJsonArray many;
    for (int i = 0; i < 40; ++i)
        many.append(uiTicket(i, "M", 10));
    const QJsonObject large = basketMessage(many);
    const QJsonObject issued{{"resp", QJsonArray{issuedTicket(3, "I", 700), issuedTicket(4, "I", 700),
                                                 issuedTicket(5, "I", 700)}}};

    Basket::Ptr shared = std::make_shared<Basket>();
    std::atomic<bool> stop{false};
    std::atomic<int> fills{0};
    // The filler cycles through the four states in a fixed order until stop is set; fills counts
    // its completed steps.
    std::thread filler([&] {
        for (int i = 0; !stop; ++i, ++fills) {
            switch (i % 4) {
            case 0: shared->populateBasket(small); break;
            case 1: shared->populateBasket(large); break;
            case 2: shared->appendDBrespData(issued); break;
            default: shared->reset(); break;
            }
        }
    });

    int torn = 0;
    // At least 20000 clones, and on until the filler has completed 4000 steps (1000 of each
    // state), so clones overlap many fills.
    for (int i = 0; i < 20000 || fills < 4000; ++i) {
        const Basket::Ptr copy = shared->clone();
        const Basket::Tickets tickets = copy->getTickets();
        int sum = 0;
        for (const Basket::ticket& t : tickets)
            sum += t.price;
        const bool whole = (tickets.size() == 0 && copy->getValue() == 0) ||
                           (tickets.size() == 2 && copy->getValue() == 200) ||
                           (tickets.size() == 40 && copy->getValue() == 400) ||
                           (tickets.size() == 3 && copy->getValue() == 2100);
        // A copy is torn when its size and total match none of the four states, when the ticket
        // prices do not add up to getValue, or when getTicketsInBasket disagrees with the list.
        if (!whole || sum != copy->getValue() || copy->getTicketsInBasket() != tickets.size())
            ++torn;
    }
    stop = true;
    filler.join();
    QLoggingCategory::setFilterRules(QString());

    EXPECT_EQ(torn, 0);
}
