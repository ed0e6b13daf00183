#include "e2e_fixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <iostream>

#include "support/qrpayload.h"

using testsupport::UnitWorld;
using testsupport::waitUntil;

namespace {

const QByteArray kScanTopic = "vaxo/barcodeman/barcode";
const QByteArray kScanResults = "vaxo/zol/barcode/scanned";

// What a passenger waits at most for the unit to read again after its reader came back: a
// few seconds, well under the 3 s reconnect period plus the time a loaded machine needs.
constexpr int kReadingAgainMs = 6000;
// What the unit does at once may take this long on a loaded machine.
constexpr int kLoadedMs = 10000;

class ReaderScenario : public e2e::UnitScenario
{
protected:
    // How often zol has logged `text` so far.
    int logged(const QByteArray& text) const { return world->log().count(text); }

    // The card reader service stops as after a crash: the broker hands out its last will (a
    // crashed client's connection would stay open in zol, which inherits the test's sockets,
    // so the will is published for it), and whatever is sent to it meanwhile is lost. Its
    // client connects again by itself after 3 s: the reader is back, present and not reading.
    void readerGoesAway()
    {
        testsupport::CardReader& reader = peers().reader->reader;
        peers().reader->enabled = false;
        ASSERT_TRUE(reader.peer().publish("vaxo/rfid/status", R"({"service":false})", 0, true));
        ASSERT_TRUE(reader.sync());
        reader.peer().client().disconnect();
        ASSERT_TRUE(waitUntil([&] { return !reader.peer().isConnected(); }));
        // zol hears the will at once; it has handled it by now.
        ASSERT_TRUE(world->waitSettled());
    }

    // The ticket scanned while the scanner is on; the scan has reached zol's scanner client.
    void scanUnseen(const QByteArray& ticket)
    {
        const int before = logged("[qr] Received scanned data");
        ASSERT_TRUE(peers().scanner->enabled);
        peers().scanner->scanRaw(testsupport::encryptQrPayload(ticket));
        ASSERT_TRUE(waitUntil([&] { return logged("[qr] Received scanned data") > before; }, kLoadedMs));
        // Time for a validation and its report, had there been one.
        ASSERT_TRUE(world->waitSettled());
    }

    static QJsonObject deviceWithoutUser()
    {
        return QJsonObject{{"id", 42},          {"vehicleUuid", "veh-7"}, {"carrierId", 3},
                           {"userId", QJsonValue::Null}, {"deviceType", 6}, {"uuid", "e2e-validator"}};
    }
};

}  // namespace

// The reader service goes away while the inspector works and comes back, not reading, after the
// inspection view closed: the unit switches it on again, and the next passenger's card is read.
TEST_F(ReaderScenario, ReaderRestartedDuringInspectionReadsAgainOnItsReturn)
{
    ASSERT_TRUE(world->startRoute());
    ASSERT_TRUE(world->inspectionView(true));
    readerGoesAway();

    peers().ui->setInspectionView(false);
    // Validation is back: the scanner is on again.
    ASSERT_TRUE(waitUntil([&] { return peers().scanner->enabled; }, kLoadedMs));
    ASSERT_TRUE(waitUntil([&] { return world->unitState()["screenId"].toInt() == 1; }, kLoadedMs));

    ASSERT_TRUE(waitUntil([&] { return peers().reader->reader.peer().isConnected(); }, 8000));
    EXPECT_TRUE(waitUntil([&] { return peers().reader->enabled; }, kReadingAgainMs));
    const auto verdict = world->tap("VaxoDESv3");
    EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
}

// In service on a route the reader reports itself present but not reading (it reset itself):
// the unit asks it to read again.
TEST_F(ReaderScenario, ReaderPresentButNotReadingInServiceIsSwitchedOn)
{
    ASSERT_TRUE(world->startRoute());
    ASSERT_TRUE(waitUntil([&] { return peers().ui->screen == 1; }, kLoadedMs));
    ASSERT_TRUE(world->waitSettled());
    const int enables = peers().reader->reader.enableRequests().size();

    peers().reader->enabled = false;
    peers().reader->publishDocuments();
    EXPECT_TRUE(waitUntil([&] { return peers().reader->reader.enableRequests().size() > enables; }, kReadingAgainMs));
    EXPECT_TRUE(waitUntil([&] { return peers().reader->enabled; }));
    const auto verdict = world->tap("VaxoDESv2");
    EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
}

// A QR ticket scanned while paper tickets print is not used up: the OBU hears nothing of it, and
// the same ticket is good once the printing is over.
TEST_F(ReaderScenario, ScanDuringPrintingIsNotUsedUp)
{
    ASSERT_TRUE(world->startRoute());
    ASSERT_TRUE(waitUntil([&] { return peers().ui->screen == 1 && peers().scanner->enabled; }, kLoadedMs));
    const QByteArray ticket = UnitWorld::tripQrTicket(7101);
    // Long enough for the scan to be handled meanwhile on a loaded machine, short of the
    // unit's own time-out for a print job (10 s).
    peers().obu->printMs = 7000;
    peers().ui->orderPaperTickets(true);
    // Printing: the card reader waits.
    ASSERT_TRUE(waitUntil([&] { return logged("Entering TICKET_PRINTING state") > 0 && !peers().reader->enabled; },
                          kLoadedMs));

    scanUnseen(ticket);
    EXPECT_EQ(peers().obu->printed, 0) << "the print job ended before the scan was handled";
    EXPECT_TRUE(peers().obu->reportedTickets().isEmpty());
    EXPECT_EQ(peers().deviceSide->count(kScanResults), 0);

    ASSERT_TRUE(waitUntil([&] { return peers().obu->printed == 1 && peers().reader->enabled; }, 15000));
    EXPECT_TRUE(peers().obu->reportedTickets().isEmpty());
    const auto verdict = world->scan(ticket);
    EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
}

// Inspection with nobody logged in leaves the scanner as it was: a ticket scanned then is not
// used up either.
TEST_F(ReaderScenario, ScanDuringInspectionWithNobodyLoggedInIsNotUsedUp)
{
    ASSERT_TRUE(world->startRoute());
    peers().obu->setDevice(deviceWithoutUser());
    ASSERT_TRUE(world->waitState(QStringLiteral("hasUser"), false));
    const QByteArray ticket = UnitWorld::tripQrTicket(7201);

    peers().ui->setInspectionView(true);
    ASSERT_TRUE(waitUntil([&] { return world->unitState()["screenId"].toInt() == 11; }, kLoadedMs));
    scanUnseen(ticket);
    EXPECT_TRUE(peers().obu->reportedTickets().isEmpty());
    EXPECT_EQ(peers().deviceSide->count(kScanResults), 0);

    peers().ui->setInspectionView(false);
    ASSERT_TRUE(waitUntil([&] { return world->unitState()["screenId"].toInt() != 11; }, kLoadedMs));
    const auto verdict = world->scan(ticket);
    EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
}

// A faulty scanner floods the scan topic: documents without a scanned text are dropped as
// malformed and start no transaction; scans that come while one is validated are dropped with
// a warning instead of queueing up; a card presented after the flood is answered.
TEST_F(ReaderScenario, FloodingScannerNeitherValidatesJunkNorStarvesCards)
{
    ASSERT_TRUE(world->startRoute());
    const int junk = qEnvironmentVariableIsSet("ZOL_E2E_FLOOD") ? qEnvironmentVariableIntValue("ZOL_E2E_FLOOD") : 3000;
    const QByteArray junkDocuments[] = {"{}", R"({"data":""})", R"({"data":42})", R"({"code":"4711"})"};
    ASSERT_TRUE(world->waitSettled());
    const int screenRequests = peers().ui->screenRequests.size();

    QElapsedTimer flood;
    flood.start();
    for (int i = 0; i < junk; ++i)
        peers().scanner->peer.publish(kScanTopic, junkDocuments[i % 4]);
    ASSERT_TRUE(peers().scanner->peer.sync(30000));
    ASSERT_TRUE(waitUntil([&] { return logged("[qr] Malformed Payload") >= junk; }, 60000))
        << logged("[qr] Malformed Payload") << " of " << junk;
    const qint64 floodMs = flood.elapsed();
    ASSERT_TRUE(world->waitSettled(30000));
    EXPECT_EQ(logged("[qr] Decrypted ticket: "), 0);
    EXPECT_EQ(logged("[validator] Transaction >>>>>>>> "), 0);
    EXPECT_EQ(peers().deviceSide->count(kScanResults), 0);
    EXPECT_TRUE(peers().obu->reportedTickets().isEmpty());
    EXPECT_EQ(peers().ui->screenRequests.size(), screenRequests);

    // A burst of real scans: the first is validated, those that come during its validation
    // are dropped before they are even decrypted.
    const int burst = 50;
    const int received = logged("[qr] Received scanned data");
    const QString payload = testsupport::encryptQrPayload(UnitWorld::tripQrTicket(7301));
    for (int i = 0; i < burst; ++i)
        peers().scanner->scanRaw(payload);
    ASSERT_TRUE(waitUntil([&] { return logged("[qr] Received scanned data") == received + burst; }, 20000));
    // Each scan that was not dropped is validated, with one result.
    const auto validated = [&] { return logged("[qr] Decrypted ticket: "); };
    ASSERT_TRUE(waitUntil([&] { return peers().deviceSide->count(kScanResults) == validated(); }, 20000))
        << peers().deviceSide->count(kScanResults) << " results of " << validated() << " validated";
    const int dropped = burst - validated();
    EXPECT_GT(dropped, 0);
    EXPECT_TRUE(waitUntil([&] { return logged("[qr] Scan dropped: the previous scan is still being validated") > 0; }));
    EXPECT_TRUE(waitUntil([&] { return !peers().obu->reportedTickets().isEmpty(); }));

    QElapsedTimer tap;
    tap.start();
    const auto verdict = world->tap("VaxoDESv3");
    EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
    std::cerr << "flood of " << junk << " junk scans dropped within " << floodMs << " ms; " << dropped << " of "
              << burst << " burst scans dropped; card answered " << tap.elapsed() << " ms after the flood\n";
}
