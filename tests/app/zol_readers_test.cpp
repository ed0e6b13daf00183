#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>

#include <functional>
#include <iostream>

#include "app/zol_p.h"
#include "support/cardreader.h"
#include "support/logcapture.h"
#include "support/qrpayload.h"
#include "support/unitworld.h"
#include "support/wait.h"
#include "unitharness.h"

using testsupport::CardReader;
using testsupport::LogCapture;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

const QByteArray kInspectionTopic = "vaxo/zol/card/inspection/state";

class ZolReaders : public apptest::UnitTest
{
protected:
    int enables() const { return reader->enableRequests().size(); }

    // In service on a route on the idle screen, both readers reading, nothing in flight.
    void startReading(const QMap<QString, QVariant>& extraSettings = {})
    {
        startController(extraSettings);
        readersPresent();
        publishTrip();
        ASSERT_TRUE(waitReadyWithRoute());
        ASSERT_TRUE(waitUntil([&] {
            return zol->rfidStatus["device"].toObject()["state"].toInt() == 2
                   && zol->qrStatus["device"].toObject()["enabled"].toBool();
        }));
        ASSERT_TRUE(waitSettled());
    }

    // The sales UI sends its inspection-state message; its next report comes after it.
    void inspectionView(bool open)
    {
        ui->peer.publish(kInspectionTopic, open ? R"({"inView":true})" : R"({"inView":false})");
    }
};

}  // namespace

// The reader resets itself and reports itself present but not reading: it is asked to read
// again, once while that request waits for its answer, and each operator command sends its
// request whether or not it changes what is asked of the reader.
TEST_F(ZolReaders, AReaderThatStoppedReadingIsAskedAgainAndCommandsAlwaysSend)
{
    startReading();
    ASSERT_TRUE(zol->state.rfidRequested);
    // From now on the reader answers nothing.
    readersAnswer = false;
    const int before = enables();
    reader->status(CardReader::statusDocument(true, 1));
    EXPECT_TRUE(waitUntil([&] { return enables() == before + 1; }));

    // Reports of the same kind while that request waits start no second one.
    for (int i = 1; i <= 5; ++i) {
        QJsonObject status = CardReader::statusDocument(true, 1);
        status.insert("seq", i);
        reader->status(status);
    }
    ASSERT_TRUE(waitUntil([&] { return zol->rfidStatus.value("seq").toInt() == 5; }));
    ASSERT_TRUE(waitSettled());
    EXPECT_LE(enables(), before + 1);

    for (const QByteArray command : {"vaxo/zol/enable/rfid", "vaxo/zol/enable", "vaxo/zol/enable/both"}) {
        const int sent = enables();
        deviceSide->publish(command, "");
        EXPECT_TRUE(waitUntil([&] { return enables() > sent; })) << command.constData();
    }
}

// The scanner reports itself switched off while the idle screen wants it on: it is switched on.
TEST_F(ZolReaders, AScannerThatSwitchedItselfOffIsSwitchedOnAgain)
{
    startReading();
    const int before = scannerRequests("enable");
    scannerStatus(false);
    EXPECT_TRUE(waitUntil([&] { return scannerRequests("enable") == before + 1; }));
    EXPECT_TRUE(waitUntil([&] { return zol->qrStatus["device"].toObject()["enabled"].toBool(); }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(scannerRequests("enable"), before + 1);
}

// The sales UI's reports do not name its inspection view: whichever comes first, the
// inspection-state message or a report, inspection keeps its screen with the card reader alone
// on, and once the view is closed the reports count again.
TEST_F(ZolReaders, InspectionKeepsItsScreenWhateverOrderTheSalesUiReportsIn)
{
    startReading();
    const struct {
        const char* name;
        bool reportFirst;
    } orders[] = {{"message, then a late report", false}, {"report, then message", true}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        LogCapture log;
        const int reportsBefore = ui->reports;
        const int scannerOff = scannerRequests("disable");
        const int scannerOn = scannerRequests("enable");
        const int readerOff = reader->disableRequests().size();
        if (order.reportFirst) {
            ui->screen = 2;
            ui->report();
            inspectionView(true);
        } else {
            inspectionView(true);
            ui->screen = 1;
            ui->report();
        }
        ASSERT_TRUE(waitUntil([&] {
            return log.contains("[zol] Received vaxo/zol/card/inspection/state message!")
                   && zol->uiStatus.value("seq").toInt() > reportsBefore;
        }));
        ASSERT_TRUE(deviceSide->sync());
        ASSERT_TRUE(waitSettled());
        EXPECT_EQ(zol->state.screenId, 11);
        // The scanner is switched off once, and nothing switches it on again while inspecting.
        EXPECT_EQ(scannerRequests("disable"), scannerOff + 1);
        EXPECT_EQ(scannerRequests("enable"), scannerOn);
        EXPECT_EQ(reader->disableRequests().size(), readerOff);

        inspectionView(false);
        ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 1; }));
        ASSERT_TRUE(waitUntil([&] { return zol->qrStatus["device"].toObject()["enabled"].toBool(); }));
        ui->screen = 2;
        ui->report();
        EXPECT_TRUE(waitUntil([&] { return zol->state.screenId == 2; }));
        ui->screen = 1;
        ui->report();
        ASSERT_TRUE(waitSettled());
    }
}

namespace {

// A reader (or a scanner) that keeps reporting what it is while its switch goes unanswered.
class RepeatedStatus
{
public:
    RepeatedStatus(std::function<void()> publish, int everyMs)
    {
        QObject::connect(&mTimer, &QTimer::timeout, std::move(publish));
        mTimer.start(everyMs);
    }

private:
    QTimer mTimer;
};

}  // namespace

// A reader that refuses to start answers each enable with "completed": false and then reports
// itself present but not reading. It is asked again after pauses that grow, not after every
// status; the refusal is logged once; an operator's command still goes at once.
TEST_F(ZolReaders, AReaderThatRefusesEveryEnableIsAskedAgainAfterGrowingPauses)
{
    startReading();
    readersAnswer = false;
    QObject::connect(&deviceSide->client(), &manager::MqttClient::received, deviceSide.get(),
                     [this](const QByteArray&, const QByteArray& topic) {
                         if (!topic.startsWith("vaxo/rfid/enable/request/"))
                             return;
                         const QByteArray id = topic.mid(topic.lastIndexOf('/') + 1);
                         deviceSide->publish("vaxo/rfid/enable/response/" + id, R"({"completed":false})");
                         reader->status(CardReader::statusDocument(true, 1));
                     });
    ASSERT_TRUE(waitSettled());
    LogCapture log;
    const int before = enables();
    reader->status(CardReader::statusDocument(true, 1));
    ASSERT_TRUE(waitUntil([&] { return enables() > before; }));

    // Pauses of 1, 2, 4 and 8 s: the fourth request comes some 7 s after the first.
    spin(12000);
    const int asked = enables() - before;
    std::cerr << "enable requests to a refusing reader in 12 s: " << asked << "\n";
    EXPECT_GE(asked, 2);
    EXPECT_LE(asked, 6);
    EXPECT_EQ(log.count("[rfid] Enable request refused"), 1);

    const int sent = enables();
    deviceSide->publish("vaxo/zol/enable/rfid", "");
    EXPECT_TRUE(waitUntil([&] { return enables() > sent; }));
}

// A switch that gets no answer (no response, and statuses that keep saying the old state)
// counts as refused after a few seconds and is sent again after pauses that grow as after a
// refusal: card reader and QR scanner alike, switching on and off alike.
TEST_F(ZolReaders, AnUnansweredSwitchIsSentAgainAfterGrowingPauses)
{
    startReading();
    readersAnswer = false;
    constexpr qint64 kWindowMs = 13000;
    const struct {
        const char* name;
        QByteArray command;           // what makes the controller want the other state ("": the device's word)
        std::function<void()> report; // the device's unchanged status
        std::function<int()> requests;
    } cases[] = {
        {"card reader, on", "",
         [&] { reader->status(CardReader::statusDocument(true, 1)); },
         [&] { return enables(); }},
        {"card reader, off", "vaxo/zol/disable/rfid",
         [&] { reader->status(CardReader::statusDocument(true, 2)); },
         [&] { return reader->disableRequests().size(); }},
        {"QR scanner, on", "",
         [&] { scannerStatus(false); },
         [&] { return scannerRequests("enable"); }},
        {"QR scanner, off", "vaxo/zol/disable/barcode",
         [&] { scannerStatus(true); },
         [&] { return scannerRequests("disable"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.command.isEmpty()) {
            // Reading first, as the controller wants it on the idle screen.
            const auto reading = [&] {
                return zol->rfidStatus["device"].toObject()["state"].toInt() == 2
                       && zol->qrStatus["device"].toObject()["enabled"].toBool();
            };
            reader->status(CardReader::statusDocument(true, 2));
            scannerStatus(true);
            ASSERT_TRUE(waitUntil(reading));
        }
        const int before = c.requests();
        if (c.command.isEmpty())
            c.report();
        else
            deviceSide->publish(c.command, "");
        ASSERT_TRUE(waitUntil([&] { return c.requests() == before + 1; }));
        QElapsedTimer window;
        window.start();
        RepeatedStatus statuses(c.report, 500);
        // The answer time-out and the first pause, with room for a loaded machine.
        EXPECT_TRUE(waitUntil([&] { return c.requests() >= before + 2; }, 15000));
        // Each 3 s time-out is followed by a pause of 1, 2, 4 s...: the fourth request leaves
        // no sooner than 15 s after the first, where one sent at every time-out would be the
        // fifth by then.
        spin(int(qMax<qint64>(0, kWindowMs - window.elapsed())));
        const int sent = c.requests() - before;
        std::cerr << c.name << ": " << sent << " requests in " << kWindowMs / 1000 << " s\n";
        EXPECT_LE(sent, 3);
    }
}

// The operator switched the card reader off on the idle screen: its next statuses (it is
// present and not reading) do not switch it on again.
TEST_F(ZolReaders, AReaderSwitchedOffByTheOperatorStaysOffAtItsNextStatus)
{
    startReading();
    deviceSide->publish("vaxo/zol/disable/rfid", "");
    ASSERT_TRUE(waitUntil([&] { return zol->rfidStatus["device"].toObject()["state"].toInt() == 1; }));
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(zol->state.screenId, 1);
    const int before = enables();
    for (int i = 1; i <= 3; ++i) {
        QJsonObject status = CardReader::statusDocument(true, 1);
        status.insert("seq", i);
        reader->status(status);
    }
    ASSERT_TRUE(waitUntil([&] { return zol->rfidStatus.value("seq").toInt() == 3; }));
    ASSERT_TRUE(deviceSide->sync());
    spin(300);
    EXPECT_EQ(enables(), before);
}

// A print job holds the validation core from its start to its end: a sales-UI report during
// it (a late one from before the order, or the sales UI's own screen) or a new device record
// (another driver logged in) keeps the printing screen and the card reader off, a presented
// card is not validated, a scan is not even decrypted. The sales UI's last report is the
// screen once the job ends, and the reader reads again.
TEST_F(ZolReaders, APrintJobHoldsTheCoreWhateverTheSalesUiReports)
{
    startReading({{"qr/static_key", QString::fromLatin1(testsupport::qrTestStaticKey.toHex().toUpper())}});
    LogCapture log;
    const int disables = reader->disableRequests().size();
    emit zol->dbManager.onPaperTicketIssuingStarted();
    ASSERT_EQ(zol->state.screenId, 12);
    // Switched off, and the reader's answer has reached the unit (which holds it back).
    ASSERT_TRUE(waitUntil([&] { return reader->disableRequests().size() > disables; }));
    ASSERT_TRUE(waitUntil([&] { return log.contains("[rfid] Status received"); }));
    ASSERT_TRUE(waitSettled());
    const int enablesBefore = enables();

    for (int screen : {2, 1}) {
        ui->screen = screen;
        ui->report();
        ASSERT_TRUE(waitUntil([&] { return zol->uiStatus.value("seq").toInt() == ui->reports; }));
    }
    publishDevice(8);
    ASSERT_TRUE(waitUntil([&] {
        const Device::Ptr device = zol->dbManager.device();
        return device && device->userId() == 8;
    }));
    reader->found(256, "04A1B2");
    const QString payload = testsupport::encryptQrPayload(testsupport::UnitWorld::tripQrTicket(7401));
    deviceSide->publish("vaxo/barcodeman/barcode", QJsonDocument(QJsonObject{{"data", payload}}).toJson());
    ASSERT_TRUE(waitUntil([&] { return log.contains("[qr] Received scanned data"); }));
    ASSERT_TRUE(reader->sync());
    ASSERT_TRUE(deviceSide->sync());
    spin(300);
    EXPECT_EQ(zol->state.screenId, 12);
    EXPECT_EQ(enables(), enablesBefore);
    EXPECT_EQ(deviceSide->count("vaxo/zol/rfid/detected"), 0);
    EXPECT_TRUE(log.contains("[qr] Scan dropped: validation is held"));
    EXPECT_FALSE(log.contains("[qr] Decrypted ticket: "));

    emit zol->dbManager.onPaperTicketIssuingEnded(0);
    EXPECT_EQ(zol->state.screenId, 1);
    EXPECT_TRUE(waitUntil([&] { return enables() > enablesBefore; }));
    ASSERT_TRUE(waitUntil([&] { return zol->rfidStatus["device"].toObject()["state"].toInt() == 2; }));
    reader->found(256, "04A1B2");
    EXPECT_TRUE(deviceSide->waitForMessage("vaxo/zol/rfid/detected"));
    // The same scan once the job is over: it is decrypted.
    deviceSide->publish("vaxo/barcodeman/barcode", QJsonDocument(QJsonObject{{"data", payload}}).toJson());
    EXPECT_TRUE(waitUntil([&] { return log.contains("[qr] Decrypted ticket: "); }));
}

// The screen a print job ends on is the one the sales UI reported during that job, and the
// idle screen when it reported nothing meanwhile: what it reported during an earlier job is
// long gone.
TEST_F(ZolReaders, APrintJobEndsOnTheScreenTheSalesUiReportedDuringIt)
{
    startReading();
    const struct {
        const char* name;
        QList<int> reports;  // the sales UI's screens during the job
        int end;
    } jobs[] = {
        {"maintenance reported", {10}, 10},
        {"nothing reported", {}, 1},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        emit zol->dbManager.onPaperTicketIssuingStarted();
        ASSERT_EQ(zol->state.screenId, 12);
        for (int screen : job.reports) {
            ui->screen = screen;
            ui->report();
        }
        ASSERT_TRUE(waitSettled());
        emit zol->dbManager.onPaperTicketIssuingEnded(0);
        EXPECT_EQ(zol->state.screenId, job.end);
        // The sales UI goes back to its idle screen before the next job.
        ui->screen = 1;
        ui->report();
        ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 1; }));
        ASSERT_TRUE(waitSettled());
    }
}
