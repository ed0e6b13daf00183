/*
 * Checks the QoS level and retained flag of every message the peer managers publish. All six
 * managers share one unit client connected to a local broker. For each row, a fresh DeliveryWatch
 * subscribes to the row's filter at QoS 2, the row's call publishes, and the watch reports the
 * delivered message and what a later subscriber would still receive. kSettings raises pub_qos to 1
 * for the obu, rfid, qr and ui peers. Those rows expect QoS 1; the boardman LCD and LPC rows,
 * which have no settings entry, expect 0. Only the OBU info, status and configuration documents
 * are expected to be retained.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonObject>

#include <functional>
#include <memory>

#include "manager/mqttclient.h"
#include "peers/boardman_lcd.h"
#include "peers/boardman_lpc.h"
#include "peers/obumanager.h"
#include "peers/qrmanager.h"
#include "peers/rfidmanager.h"
#include "peers/uimanager.h"
#include "support/broker.h"
#include "support/deliverywatch.h"
#include "support/messagelog.h"
#include "support/mqttpeer.h"
#include "support/tempsettings.h"
#include "support/wait.h"
#include "validator/validatorresult.h"

namespace {

// QoS settings off their defaults, so a level written into the code instead shows.
const QByteArray kSettings = "[obu]\nbase=vaxo/validator/ZT0042\npub_qos=1\n"
                             "[rfid]\npub_qos=1\n"
                             "[qr]\npub_qos=1\n"
                             "[ui]\nemulated=false\npub_qos=1\n";

}  // namespace

// Every document, report and request that the unit's peer clients publish, as the peers on
// the broker get it: at its QoS on a QoS-2 subscription, and retained or not for a
// subscriber that comes later.
TEST(PublishedFlags, EveryReportAndRequestOfThePeerClientsHasItsQosAndRetainFlag)
{
    testsupport::TempSettings settings(kSettings);
    // Captures log output for the whole test; nothing checks it.
    testsupport::MessageLog quiet;
    testsupport::Broker broker;
    ASSERT_TRUE(broker.start());
    manager::MqttClient unit;
    unit.setPort(broker.port());
    unit.setClientId(QStringLiteral("zol"));
    ObuManager obu(&unit);
    RfidManager rfid(&unit);
    QRManager qr(&unit);
    UIManager ui(&unit);
    BoardmanLcd lcd(&unit);
    BoardmanLpc lpc(&unit);
    // Waits for the connected signal before any row publishes, so the first publish has a live
    // connection.
    bool connected = false;
    QObject::connect(&unit, &manager::MqttClient::connected, [&] { connected = true; });
    unit.connect();
    ASSERT_TRUE(testsupport::waitUntil([&] { return connected; }));

    // A second client that plays the card reader and the scanner in the two disable rows, where a
    // prior "enabled" answer is needed.
    testsupport::MqttPeer reader(broker.port(), QStringLiteral("rfid-reader"));
    ASSERT_TRUE(reader.connectAndWait());
    // The ticket UID gives the two OBU validated-ticket rows a result to publish.
    ValidatorResult result;
    result.setTicketUID("04A1B2C3");
    const QByteArray obuBase = "vaxo/validator/ZT0042";
    // `filter` is what the watch subscribes to. Request topics end in a per-request part, hence
    // the trailing "#" on those rows.
    struct Row {
        const char* what;
        QByteArray filter;
        std::function<void()> publish;
        int qos;
        bool retained;
    };
    // "OBU lost unit" and "OBU status" share one topic. Each row's fresh watch still sees exactly
    // one retained message, the latest.
    const Row rows[] = {
        {"OBU info", obuBase + "/info", [&] { obu.getInfo(); }, 1, true},
        {"OBU lost unit", obuBase + "/status", [&] { obu.lostValidator(); }, 1, true},
        {"OBU status", obuBase + "/status", [&] { obu.getStatus(); }, 1, true},
        {"OBU configuration", obuBase + "/config", [&] { obu.getConfig(); }, 1, true},
        {"OBU validated QR ticket", obuBase + "/services/validated/barcode", [&] { obu.scannedTicket(result); }, 1,
         false},
        {"OBU validated card", obuBase + "/services/validated/card", [&] { obu.validatedCard(result); }, 1, false},
        {"card reader info", "vaxo/rfid/info/get", [&] { rfid.getInfo(); }, 1, false},
        {"card reader status", "vaxo/rfid/status/get", [&] { rfid.getStatus(); }, 1, false},
        {"card reader configuration", "vaxo/rfid/config/get", [&] { rfid.getConfig(); }, 1, false},
        {"card reader enable", "vaxo/rfid/enable/request/#", [&] { rfid.enable(); }, 1, false},
        {"card reader disable", "vaxo/rfid/disable/request/#",
         [&] {
             // Asked only of a reader that said it reads.
             bool enabled = false;
             QObject::connect(&rfid, &RfidManager::enabled, [&] { enabled = true; });
             // The reader's completed enable response makes RfidManager emit enabled. Waiting for
             // that signal ensures the manager records the reader as reading before disable is
             // called.
             reader.publish("vaxo/rfid/enable/response/0", R"({"completed":true})");
             ASSERT_TRUE(testsupport::waitUntil([&] { return enabled; }));
             rfid.disable();
         },
         1, false},
        {"card create", "vaxo/rfid/card/create/request/#", [&] { rfid.createCard({{"template", "VaxoDOR"}}); }, 1,
         false},
        {"card read", "vaxo/rfid/card/read/request/#", [&] { rfid.readCard({{"uid", "04AB"}}); }, 1, false},
        {"card write", "vaxo/rfid/card/write/request/#", [&] { rfid.writeCard({{"uid", "04AB"}}); }, 1, false},
        {"card reader LEDs", "vaxo/rfid/led/set/request/#", [&] { rfid.ledSet(QJsonObject{{"red", true}}); }, 1,
         false},
        {"scanner enable", "vaxo/barcodeman/enable", [&] { qr.enable(); }, 1, false},
        {"scanner disable", "vaxo/barcodeman/disable",
         [&] {
             // Asked only of a scanner that said it reads.
             bool enabled = false;
             QObject::connect(&qr, &QRManager::status, [&](const QVariantMap&) { enabled = true; });
             // A status with device enabled true is what makes QRManager emit status here. After
             // it, disable has an enabled scanner to switch off.
             reader.publish("vaxo/barcodeman/status",
                            R"({"service":true,"device":{"active":true,"enabled":true}})");
             ASSERT_TRUE(testsupport::waitUntil([&] { return enabled; }));
             qr.disable();
         },
         1, false},
        {"scanner reset", "vaxo/barcodeman/reset", [&] { qr.reset(); }, 1, false},
        {"scanner configuration", "vaxo/barcodeman/config/get", [&] { qr.getConfig(); }, 1, false},
        {"scanner new configuration", "vaxo/barcodeman/config/set", [&] { qr.setConfig({{"beep", true}}); }, 1,
         false},
        {"sales UI info", "vaxo/ui/info/request/#", [&] { ui.getInfo(); }, 1, false},
        {"sales UI status", "vaxo/ui/status/request/#", [&] { ui.getStatus(); }, 1, false},
        {"sales UI screen", "vaxo/ui/screen/request/#", [&] { ui.setScreen({{"screenId", 3}}); }, 1, false},
        {"LCD on", "vaxo/boardman-lcd/lcd/enable/request/#", [&] { lcd.lcdOn(); }, 0, false},
        {"LCD off", "vaxo/boardman-lcd/lcd/disable/request/#", [&] { lcd.lcdOff(); }, 0, false},
        {"LCD clear", "vaxo/boardman-lcd/lcd/clear/request/#", [&] { lcd.lcdClear(); }, 0, false},
        {"LCD image", "vaxo/boardman-lcd/lcd/store/buffer/request/#",
         [&] {
             // An 8x8 monochrome image cleared to 0, stored in slot 2; the "LCD show" row then
             // shows slot 2.
             QImage image(8, 8, QImage::Format_Mono);
             image.fill(0);
             lcd.lcdStoreImage(2, image);
         },
         0, false},
        {"LCD show", "vaxo/boardman-lcd/lcd/draw/bitmap/request/#", [&] { lcd.lcdShowScreen(2); }, 0, false},
        {"LED play", "vaxo/boardman-lcd/led/play/request/#", [&] { lcd.ledPlay(true); }, 0, false},
        {"board power", "vaxo/boardman-lpc/power/set", [&] { lpc.setPower("display", true); }, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::DeliveryWatch watch(broker.port(), row.filter);
        ASSERT_TRUE(watch.ready());
        row.publish();
        // On a QoS-2 subscription the broker delivers at the publisher's level, so the first
        // delivered message shows the QoS the code used.
        ASSERT_TRUE(watch.waitForMessage());
        const manager::MqttMessage sent = watch.messages().first();
        EXPECT_EQ(sent.qos(), row.qos);
        // Messages the broker would hand to a subscriber arriving now. A retained row must leave
        // exactly one, with the same payload; any other row must leave none, and the first topic
        // is printed on failure.
        const QList<manager::MqttMessage> kept = watch.keptForLateSubscriber();
        if (row.retained) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_TRUE(kept.first().retain());
            EXPECT_EQ(kept.first().payload(), sent.payload());
        } else {
            EXPECT_TRUE(kept.isEmpty()) << kept.value(0).topic().toStdString();
        }
    }
}
