#include <gtest/gtest.h>

#include "app/zol_p.h"
#include "support/cardreader.h"
#include "support/logcapture.h"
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
    void startReading()
    {
        startController();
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
