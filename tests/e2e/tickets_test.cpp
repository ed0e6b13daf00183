#include "e2e_fixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include "support/mqttpeer.h"

using testsupport::UnitWorld;
using testsupport::waitUntil;

namespace {

// The ticket ids of the unit's table of validated QR tickets, as the file on the disk holds them.
QStringList storedTicketIds(const QString& path)
{
    QStringList ids;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec("SELECT ticketId FROM barcodetickets ORDER BY ticketId");
            while (q.next())
                ids << q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ids;
}

class TicketScenario : public e2e::UnitScenario
{
protected:
    // A ticket of the sales UI's basket as the sales UI sends it.
    static QJsonObject basketTicket(int product, const char* name, int price, int passengerType)
    {
        return QJsonObject{{"price", price},           {"fareProductId", product},   {"passengerType", passengerType},
                           {"fareProductName", name},  {"axisId", 101},              {"currentStopId", 5001},
                           {"fromStopGroupId", 11},    {"fromStopId", 5001},         {"materialId", 1},
                           {"paymentChannel", 2},      {"paymentMethodId", 2},       {"routeExecutionId", 88231},
                           {"routeExecutionUuid", 4410}, {"routeId", 101},           {"seatNumber", 0},
                           {"toStopGroupId", 13},      {"toStopId", 5009},           {"departureDate", "2026-12-14T06:30:00Z"}};
    }
};

}  // namespace

// (c) A QR ticket scanned: decrypted with the test key, validated, reported to the OBU; the
// second scan of the same ticket is refused by passback, as the database service knows it.
TEST_F(TicketScenario, QrTicketValidatedThenRefusedByPassback)
{
    ASSERT_TRUE(world->startRoute());
    const QByteArray ticket = UnitWorld::tripQrTicket(7001);

    const auto first = world->scan(ticket);
    ASSERT_TRUE(first.answered);
    EXPECT_TRUE(first.valid) << first.line.toStdString();
    EXPECT_EQ(first.result["transaction"].toObject()["fareProductId"].toInt(), 301);
    ASSERT_TRUE(waitUntil([&] { return peers().obu->reportedTickets().size() == 1; }));
    EXPECT_EQ(peers().obu->reportedTickets().first()["transaction"], first.result["transaction"]);
    // The report comes back on the vehicle's validated-ticket topic and is kept in the
    // unit's own table of remotely validated tickets.
    const QByteArray stored = "[validator] Storing remotely validated ticket with uid: "
                              + first.result["transaction"].toObject()["ticketId"].toString().toUtf8();
    EXPECT_TRUE(waitUntil([&] { return world->log().contains(stored); })) << stored.constData();
    EXPECT_TRUE(uiShowed(3, first.result));

    const auto second = world->scan(ticket);
    ASSERT_TRUE(second.answered);
    EXPECT_FALSE(second.valid);
    EXPECT_EQ(second.denyReason, 103) << second.reason.toStdString();  // already validated
    EXPECT_TRUE(uiShowed(4, second.result));
    // Green, then red on the passenger display.
    EXPECT_TRUE(waitUntil([&] { return peers().lcd->leds.size() >= 2 && !peers().lcd->leds.last(); }));
    EXPECT_TRUE(peers().lcd->leds.at(peers().lcd->leds.size() - 2));

    // Another ticket is still good.
    EXPECT_TRUE(world->scan(UnitWorld::tripQrTicket(7002)).valid);
}

// (d) The driver fills a basket: the tickets are issued at once and shown to the passenger; a
// bank card pays for them; the sales UI has the paper tickets printed while the card reader
// waits.
TEST_F(TicketScenario, BasketPaidByBankCardAndPaperTicketsPrinted)
{
    ASSERT_TRUE(world->startRoute());
    ASSERT_TRUE(world->waitSettled());
    // The passenger sees the issued basket; only then is a bank card tapped.
    ASSERT_EQ(world->fillBasket(QJsonArray{basketTicket(301, "Kentro - Limani", 160, 2),
                                           basketTicket(302, "Ippodromos - Limani", 120, 1)}),
              UnitWorld::Basket::Shown);
    ASSERT_EQ(peers().obu->requests("issueEMVTickets").size(), 1);
    EXPECT_EQ(peers().obu->requests("issueEMVTickets").first()["params"].toArray().size(), 2);

    ASSERT_TRUE(world->waitSettled());
    const int cardReports = peers().obu->reportedCards().size();
    const auto paid = world->tap("EMV");
    ASSERT_TRUE(paid.answered);
    EXPECT_TRUE(paid.valid) << paid.line.toStdString();
    const QJsonObject transaction = paid.result["transaction"].toObject();
    EXPECT_EQ(transaction["totalAmount"].toInt(), 280);
    EXPECT_EQ(transaction["numberOfTickets"].toInt(), 2);
    EXPECT_EQ(paid.result["tickets"].toArray().size(), 2);
    ASSERT_EQ(peers().obu->requests("storeEMVTickets").size(), 1);
    const QJsonArray stored = peers().obu->requests("storeEMVTickets").first()["params"].toArray();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.first().toObject()["emvToken"].toString(), "tok_8f2c1e9a77d04b");
    EXPECT_FALSE(stored.first().toObject()["ticketId"].toString().isEmpty());
    // A bank card is no ride: the OBU hears nothing of it.
    EXPECT_TRUE(peers().deviceSide->waitForMessage("vaxo/zol/emv/progress"));
    ASSERT_TRUE(world->waitSettled());
    EXPECT_EQ(peers().obu->reportedCards().size(), cardReports);

    // Paper tickets: the card reader is off while the printer works, and on again after.
    ASSERT_TRUE(waitUntil([&] { return peers().reader->enabled; }));
    peers().ui->orderPaperTickets(true);
    EXPECT_TRUE(waitUntil([&] { return !peers().reader->enabled; }));
    EXPECT_TRUE(waitUntil([&] { return peers().obu->printed == 1; }));
    EXPECT_TRUE(waitUntil([&] { return peers().reader->enabled; }));
}

// A report of a validated QR ticket that the unit has stored is not lost to a kill: whether
// another validator reported it or the unit validated it itself. How soon a report reaches the
// disk is a bench figure; here the unit is killed once the row is there.
TEST_F(TicketScenario, ReportsStoredBeforeAKillAreKeptAfterTheRestart)
{
    ASSERT_TRUE(world->startRoute());
    testsupport::MqttPeer otherValidator(world->obuBroker.port(), "validator-T2");
    ASSERT_TRUE(otherValidator.connectAndWait());
    const auto reportFromOtherValidator = [&](const QString& id) {
        // At QoS 1: the broker has it for good once it answers.
        return otherValidator.publish(UnitWorld::otherValidatorTopic, UnitWorld::otherValidatorReport(id), 1);
    };
    const auto received = [&](const QString& id) {
        const QByteArray line = "[validator] Storing remotely validated ticket with uid: " + id.toUtf8();
        return waitUntil([&] { return world->log().contains(line); });
    };
    const QString table = QDir(world->folder()).filePath("tickets.sqlite");
    // Until a connection of our own to the file sees the row committed: a row the unit keeps
    // in memory, or in a transaction it has not ended, is not there.
    const auto committed = [&](const QString& id) {
        return waitUntil([&] { return storedTicketIds(table).contains(id); }, 15000);
    };
    const auto knownAfterRestart = [&](const QString& id) {
        const QByteArray line = "[validator] Ignoring remotely validated ticket " + id.toUtf8() + ", already stored...";
        return reportFromOtherValidator(id) && waitUntil([&] { return world->log().contains(line); }, 15000);
    };
    const auto hearingReports = [&] {
        int n = 0;
        for (const auto& s : world->obuBroker.subscriptions())
            n += s.filter == "vaxo/validator/+/services/validated/barcode" ? 1 : 0;
        return n;
    };
    // In service and on route again, and listening to the reports. The new process's validator
    // must say it is on route itself: a status of the killed one, still on its way on a busy
    // machine, says so too. On a busy machine the new process alone may take seconds to come as
    // far as its subscriptions.
    const auto restart = [&] {
        peers().deviceSide->clear();
        const int before = hearingReports();
        const int logBefore = world->log().size();
        const auto onRoute = [&] {
            const QByteArray log = world->log().mid(logBefore);
            const int started = log.lastIndexOf("[validator] Starting route ");
            return started >= 0 && started > log.lastIndexOf("[validator] Stopping route ");
        };
        return world->startZol() && world->waitInService() && world->waitState("hasRoute", true)
               && waitUntil([&] { return hearingReports() > before && onRoute(); }, 30000);
    };

    // Reports that come one at a time, the unit killed once the last is stored.
    for (const QString id : {"KILL-1", "KILL-2"}) {
        ASSERT_TRUE(reportFromOtherValidator(id));
        ASSERT_TRUE(received(id)) << id.toStdString();
    }
    ASSERT_TRUE(committed("KILL-1") && committed("KILL-2")) << storedTicketIds(table).join(',').toStdString();
    world->killZol();
    EXPECT_EQ(storedTicketIds(table).join(',').toStdString(), "KILL-1,KILL-2");
    ASSERT_TRUE(restart());
    // The restarted unit knows them.
    EXPECT_TRUE(knownAfterRestart("KILL-1"));
    EXPECT_TRUE(knownAfterRestart("KILL-2"));

    // A QR ticket the unit validated itself comes back to it as a report like the others.
    const auto scanned = world->scan(UnitWorld::tripQrTicket(7101));
    ASSERT_TRUE(scanned.valid) << scanned.line.toStdString();
    const QString own = scanned.result["transaction"].toObject()["ticketId"].toString();
    ASSERT_TRUE(received(own)) << own.toStdString();
    ASSERT_TRUE(committed(own)) << own.toStdString();
    world->killZol();
    EXPECT_TRUE(storedTicketIds(table).contains(own)) << own.toStdString();
    ASSERT_TRUE(restart());
    EXPECT_TRUE(knownAfterRestart(own)) << own.toStdString();
}
