/*
 * Tests QRManager against an emulated barcodeman service subscribed to vaxo/barcodeman/#, so every
 * command the manager sends reaches it and can be counted. Settings give the manager the tests'
 * static key part. scan() encrypts a plain payload with that key and publishes it as {"data": …}
 * on the barcode topic, so decryption and ticket decoding run end to end. A Recorder holds each
 * emitted signal and LogCapture the log lines. Tests cover ticket decoding by payload size,
 * malformed and held scans, enable/disable tracking against the scanner's last status, rating, and
 * command and document payloads.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "manager/mqttclient.h"
#include "peers/qrmanager.h"
#include "support/fixtures.h"
#include "support/logcapture.h"
#include "support/peerfixture.h"
#include "support/qrpayload.h"
#include "support/tempsettings.h"
#include "support/wait.h"

using testsupport::LogCapture;
using testsupport::waitUntil;

namespace {

const QByteArray kScanTopic = "vaxo/barcodeman/barcode";

// The unit's settings with the tests' own static key part.
QByteArray settingsWithTestKey()
{
    // The key part is written as upper-case hex under [qr]. scan() encrypts with the same bytes,
    // so scans decrypt.
    return "[qr]\nstatic_key=" + testsupport::qrTestStaticKey.toHex().toUpper() + "\n";
}

QByteArray qrFixture(const char* name)
{
    // Trimmed so a trailing newline in a fixture file does not become part of the hex or ticket
    // text.
    return testsupport::loadFixture("qr", QString::fromLatin1(name)).trimmed();
}

// Every signal of one QRManager.
struct Recorder {
    QList<QVariantMap> statuses, infos, configs;
    QStringList errors, tickets;

    void attach(QRManager* qr)
    {
        QObject::connect(qr, &QRManager::status, [this](const QVariantMap& m) { statuses.append(m); });
        QObject::connect(qr, &QRManager::info, [this](const QVariantMap& m) { infos.append(m); });
        QObject::connect(qr, &QRManager::config, [this](const QVariantMap& m) { configs.append(m); });
        QObject::connect(qr, &QRManager::error, [this](const QString& e) { errors.append(e); });
        QObject::connect(qr, &QRManager::ticketScanned, [this](const QString& t) { tickets.append(t); });
    }
    // Sum of all recorded signals, so a test can show that nothing at all was emitted.
    int total() const { return statuses.size() + infos.size() + configs.size() + errors.size() + tickets.size(); }
};

// The unit's device-broker client with the scanner client on it, and the scanner service
// emulated as an MQTT client that hears every command.
class QRManagerTest : public testsupport::PeerServiceTest
{
protected:
    void SetUp() override
    {
        // The service hears the whole barcodeman tree, so commands on every topic can be counted.
        startService(QStringLiteral("barcodeman"), "vaxo/barcodeman/#");
        startUnit([this](manager::MqttClient& client) {
            qr = std::make_unique<QRManager>(&client);
            seen.attach(qr.get());
        });
    }

    void scan(const QByteArray& plain)
    {
        // Scans arrive as a JSON object whose `data` member holds the encrypted payload.
        const QJsonObject doc{{"data", testsupport::encryptQrPayload(plain)}};
        serviceSays(kScanTopic, QJsonDocument(doc).toJson(QJsonDocument::Compact));
    }

    // Commands that reached the scanner on `topic`.
    int commands(const QByteArray& topic)
    {
        // flush() runs before counting, so commands sent just before are included.
        flush();
        return service->count(topic);
    }

    // Declared before `qr`, so these settings are in place when SetUp builds the manager.
    testsupport::TempSettings settings{settingsWithTestKey()};
    LogCapture log;
    std::unique_ptr<QRManager> qr;
    Recorder seen;
};

TEST_F(QRManagerTest, ScannedPayloadsBecomeTicketText)
{
    const QByteArray v2 = QByteArray::fromHex(qrFixture("v2_ticket.hex"));
    const QByteArray v21 = QByteArray::fromHex(qrFixture("v21_ticket.hex"));
    // The length cases below depend on these exact sizes: 48 bytes for v2 and 54 for v2.1.
    ASSERT_EQ(v2.size(), 48);
    ASSERT_EQ(v21.size(), 54);
    const QByteArray morvane = qrFixture("morvane_19.txt");

    struct Case {
        const char* name;
        QByteArray plain;
        QByteArray ticket;
        bool corrupted;
    };
    // Text passes through, cut at its first zero byte. Binary must be exactly 48 bytes (v2) or at
    // least 54 (v2.1, extra bytes ignored). Sizes 47, 49 and 53 give an empty ticket and a
    // "Corrupted payload" warning. Every case still emits one ticket and logs "Decrypted ticket:",
    // even an empty one.
    const Case cases[] = {
        {"text ticket", morvane, morvane, false},
        {"text cut at its first zero byte", morvane + '\0' + "|junk", morvane, false},
        {"binary of 47 bytes", v2.left(47), "", true},
        {"binary v2, 48 bytes", v2, qrFixture("v2_ticket.txt"), false},
        {"binary of 49 bytes", v2 + '\x01', "", true},
        {"binary of 53 bytes", v21.left(53), "", true},
        {"binary v2.1, 54 bytes", v21, qrFixture("v21_ticket.txt"), false},
        {"binary longer than v2.1", v21 + "\x90\x91", qrFixture("v21_ticket.txt"), false},
    };
    for (const Case& c : cases) {
        // Cleared per case, so each warning check sees only this scan's lines.
        log.clear();
        const int before = seen.tickets.size();
        scan(c.plain);
        ASSERT_EQ(seen.tickets.size(), before + 1) << c.name;
        EXPECT_EQ(seen.tickets.last(), QString::fromLatin1(c.ticket)) << c.name;
        EXPECT_EQ(log.contains("[warning] [qr] Corrupted payload"), c.corrupted) << c.name;
        EXPECT_TRUE(log.contains("[qr] Decrypted ticket: " + QString::fromLatin1(c.ticket))) << c.name;
    }
}

// A scan whose data is text but does not decrypt still emits a ticket, an empty one, with a
// "Malformed Payload" warning.
TEST_F(QRManagerTest, ScansThatDoNotDecryptEmitAnEmptyTicket)
{
    const QByteArray scans[] = {
        R"({"data":"%%%not base64%%%"})",
        R"({"data":"AAAA"})",  // three bytes: too short to hold a key and a block
    };
    for (const QByteArray& scan : scans) {
        log.clear();
        serviceSays(kScanTopic, scan);
        EXPECT_TRUE(log.contains("[warning] [qr] Malformed Payload")) << scan.constData();
    }
    EXPECT_EQ(seen.tickets, (QStringList{"", ""}));
}

// A document that carries no scanned text is no scan: nothing goes on to validation.
TEST_F(QRManagerTest, ScansWithoutATextAreDroppedAsMalformed)
{
    // Missing, non-string and empty `data`, a wrong member name and an empty payload all log
    // "Malformed Payload". Unlike undecryptable text, they emit no ticket at all.
    const QByteArray scans[] = {
        R"({})", R"({"data":42})", R"({"data":""})", R"({"data":null})", R"({"data":["x"]})", R"({"code":"x"})", "",
    };
    for (const QByteArray& scan : scans) {
        log.clear();
        serviceSays(kScanTopic, scan);
        EXPECT_TRUE(log.contains("[warning] [qr] Malformed Payload")) << scan.constData();
        EXPECT_FALSE(log.contains("[qr] Decrypted ticket")) << scan.constData();
    }
    EXPECT_TRUE(seen.tickets.isEmpty());
}

// Held scans are dropped before they are decrypted: one warning for the first, one that counts
// the rest when the hold ends, and scans go through again after it.
TEST_F(QRManagerTest, HeldScansAreDroppedUndecryptedWithOneWarningForABurst)
{
    const QByteArray ticket = qrFixture("morvane_19.txt");
    // The reason given to holdScans is repeated in the drop warnings.
    qr->holdScans(QStringLiteral("busy"));
    for (int i = 0; i < 4; ++i)
        scan(ticket);
    EXPECT_TRUE(seen.tickets.isEmpty());
    EXPECT_FALSE(log.contains("[qr] Decrypted ticket"));
    // Four held scans give one warning, not four.
    EXPECT_EQ(log.count("[warning] [qr] Scan dropped: busy"), 1);

    // An empty reason ends the hold and reports the other three scans (4 − 1) in one line.
    qr->holdScans(QString());
    EXPECT_TRUE(log.contains("[warning] [qr] 3 more scan(s) dropped: busy"));
    scan(ticket);
    EXPECT_EQ(seen.tickets, QStringList{QString::fromLatin1(ticket)});
}

TEST_F(QRManagerTest, UnknownDecryptorLeavesScansUnread)
{
    // Settings naming a decryptor the unit does not know, alive while the second manager is built
    // on the same client.
    testsupport::TempSettings noCrypto("[qr]\ncrypto=crypto_v0\n");
    QRManager unarmed(&unit->client());
    Recorder unarmedSeen;
    unarmedSeen.attach(&unarmed);
    ASSERT_TRUE(unit->sync());

    scan(qrFixture("morvane_19.txt"));
    EXPECT_TRUE(log.contains("[warning] [qr] No ticket decryptor available!"));
    // The scan reaches both managers; only the one built under these settings is checked for
    // having no ticket.
    EXPECT_TRUE(unarmedSeen.tickets.isEmpty());
}

TEST_F(QRManagerTest, EnableAndDisableFollowTheScannersLastStatus)
{
    // Before any status, disable sends nothing, while each enable goes out: two enables and no
    // disables.
    qr->disable();  // not known to be enabled: nothing to do
    qr->enable();
    qr->enable();
    EXPECT_EQ(commands("vaxo/barcodeman/disable"), 0);
    EXPECT_EQ(commands("vaxo/barcodeman/enable"), 2);
    EXPECT_EQ(service->lastPayload("vaxo/barcodeman/enable"), QByteArray("{}"));

    // With the scanner known to be enabled, enable sends nothing and disable sends one command,
    // which is also logged.
    serviceSays("vaxo/barcodeman/status", R"({"service":true,"device":{"active":true,"enabled":true}})");
    qr->enable();
    qr->disable();
    EXPECT_EQ(commands("vaxo/barcodeman/enable"), 2);
    EXPECT_EQ(commands("vaxo/barcodeman/disable"), 1);
    EXPECT_TRUE(log.contains("[qr] Disable request"));

    // Rated good, yet not enabled: the next enable goes out.
    serviceSays("vaxo/barcodeman/status", R"({"service":true,"device":{"active":true,"enabled":false}})");
    // The rating is GOOD, but it is the `enabled` field, false here, that decides whether enable
    // is sent.
    EXPECT_EQ(qr->serviceStatus(), QStringLiteral("GOOD"));
    qr->enable();
    EXPECT_EQ(commands("vaxo/barcodeman/enable"), 3);
}

// After a broker restart the unit switches the scanner off and at once on again, while the
// scanner's retained status still says it is on: the switch-on must not be lost.
TEST_F(QRManagerTest, ASwitchOnRightAfterAnUnansweredSwitchOffIsSent)
{
    // Disable then enable with no status in between sends both. The pending switch-off keeps the
    // last "on" status from counting. Once the scanner reports on again, enable sends nothing
    // more.
    serviceSays("vaxo/barcodeman/status", R"({"service":true,"device":{"active":true,"enabled":true}})");
    qr->disable();
    qr->enable();
    EXPECT_EQ(commands("vaxo/barcodeman/disable"), 1);
    EXPECT_EQ(commands("vaxo/barcodeman/enable"), 1);
    // The scanner's word ends it: on again, nothing more to send.
    serviceSays("vaxo/barcodeman/status", R"({"service":true,"device":{"active":true,"enabled":true}})");
    qr->enable();
    EXPECT_EQ(commands("vaxo/barcodeman/enable"), 1);
}

// The retained status that a reconnect hands out again may arrive after the switch-off went
// out: only a status that shows the scanner off ends that switch-off, so the switch-on that
// follows is still sent.
TEST_F(QRManagerTest, AStatusBehindAnUnansweredSwitchOffDoesNotSwallowTheSwitchOn)
{
    // The same "on" status arriving after the disable does not end the pending switch-off, so the
    // enable is still sent.
    const QByteArray on = R"({"service":true,"device":{"active":true,"enabled":true}})";
    serviceSays("vaxo/barcodeman/status", on);
    qr->disable();
    serviceSays("vaxo/barcodeman/status", on);
    qr->enable();
    EXPECT_EQ(commands("vaxo/barcodeman/disable"), 1);
    EXPECT_EQ(commands("vaxo/barcodeman/enable"), 1);
}

// While a switch waits for the status that shows it done, the scanner's word alone asks for no
// second one; a scanner service that is gone has forgotten it.
TEST_F(QRManagerTest, ASwitchWaitsForItsAnswerOrTheScannersEnd)
{
    const QByteArray off = R"({"service":true,"device":{"active":true,"enabled":false}})";
    serviceSays("vaxo/barcodeman/status", off);
    // After an "off" status, only switching on is needed.
    EXPECT_TRUE(qr->needsSwitching(true));
    EXPECT_FALSE(qr->needsSwitching(false));
    // Once enable is sent, no further switch-on is needed while it waits, even when another "off"
    // status arrives.
    qr->enable();
    EXPECT_FALSE(qr->needsSwitching(true));
    serviceSays("vaxo/barcodeman/status", off);
    EXPECT_FALSE(qr->needsSwitching(true));
    // The "on" status ends the wait, and now only switching off is needed.
    serviceSays("vaxo/barcodeman/status", R"({"service":true,"device":{"active":true,"enabled":true}})");
    EXPECT_FALSE(qr->needsSwitching(true));
    EXPECT_TRUE(qr->needsSwitching(false));

    qr->disable();
    EXPECT_FALSE(qr->needsSwitching(false));
    serviceSays("vaxo/barcodeman/status", R"({"service":false})");
    EXPECT_FALSE(qr->needsSwitching(false));  // gone: nothing to switch off, nothing waits
    EXPECT_TRUE(qr->needsSwitching(true));
    // With the service gone, enable does not settle the need: switching on is still reported as
    // needed.
    qr->enable();
    EXPECT_TRUE(qr->needsSwitching(true));
}

TEST_F(QRManagerTest, StatusIsRatedFromServiceAndActivity)
{
    // No rating exists until a status arrives.
    EXPECT_EQ(qr->serviceStatus(), QString());
    struct Case {
        const char* status;
        const char* rating;
    };
    // A non-boolean `service`, such as "yes", and an empty document both rate CRITICAL, the same
    // as service false.
    const Case cases[] = {
        {R"({"service":true,"device":{"active":true,"enabled":true}})", "GOOD"},
        {R"({"service":true,"device":{"active":false,"enabled":true}})", "WARNING"},
        {R"({"service":false,"device":{"active":true,"enabled":true}})", "CRITICAL"},
        {R"({"service":"yes","device":{"active":true}})", "CRITICAL"},
        {R"({})", "CRITICAL"},
    };
    for (const Case& c : cases) {
        serviceSays("vaxo/barcodeman/status", c.status);
        EXPECT_EQ(qr->serviceStatus(), QString::fromLatin1(c.rating)) << c.status;
        // The status signal carries the received document unchanged.
        EXPECT_EQ(QJsonObject::fromVariantMap(seen.statuses.last()), QJsonDocument::fromJson(c.status).object());
    }
}

TEST_F(QRManagerTest, CommandsAndDocumentsTravelAsTheScannerSpeaks)
{
    qr->reset();
    qr->getConfig();
    const QVariantMap config{{"beep", true}, {"symbologies", QVariantList{"QR", "EAN13"}}};
    qr->setConfig(config);
    // Waits only on the last of the three commands before reading all three payloads.
    ASSERT_TRUE(service->waitForMessage("vaxo/barcodeman/config/set"));
    EXPECT_EQ(service->lastPayload("vaxo/barcodeman/reset"), QByteArray("{}"));
    EXPECT_EQ(service->lastPayload("vaxo/barcodeman/config/get"), QByteArray("{}"));
    const QByteArray sent = service->lastPayload("vaxo/barcodeman/config/set");
    EXPECT_EQ(QJsonDocument::fromJson(sent).object(), QJsonObject::fromVariantMap(config));
    // setConfig sends indented JSON (four spaces per level), while reset and config/get send the
    // compact "{}".
    EXPECT_TRUE(sent.contains("\n    \"beep\": true")) << sent.constData();

    serviceSays("vaxo/barcodeman/info", R"({"service":{"version":"2.3"}})");
    serviceSays("vaxo/barcodeman/config", R"({"beep":false})");
    serviceSays("vaxo/barcodeman/error", R"({"command":"enable","error":"device busy"})");
    serviceSays("vaxo/barcodeman/error", R"({"code":3})");
    ASSERT_EQ(seen.infos.size(), 1);
    EXPECT_EQ(seen.infos.last().value("service").toMap().value("version").toString(), QStringLiteral("2.3"));
    ASSERT_EQ(seen.configs.size(), 1);
    EXPECT_FALSE(seen.configs.last().value("beep").toBool());
    // An error is turned into "Command <command> failed: <error>". Missing members leave both
    // parts blank, hence the double space.
    EXPECT_EQ(seen.errors, QStringList({"Command enable failed: device busy", "Command  failed: "}));
}

TEST_F(QRManagerTest, MalformedPayloadsAreDroppedOnEveryTopic)
{
    // Unparsable JSON on any of the five topics logs a warning with the topic, emits nothing and
    // leaves the rating empty.
    for (const QByteArray topic : {"vaxo/barcodeman/info", "vaxo/barcodeman/status", "vaxo/barcodeman/barcode",
                                   "vaxo/barcodeman/config", "vaxo/barcodeman/error"}) {
        serviceSays(topic, "{\"data\":");
        EXPECT_TRUE(log.contains("[warning] [qr] Received malformed data on topic: " + QString::fromUtf8(topic)))
            << topic.constData();
    }
    EXPECT_EQ(seen.total(), 0);
    EXPECT_EQ(qr->serviceStatus(), QString());
}

TEST_F(QRManagerTest, EmptyPayloadsAreEmptyDocuments)
{
    // An empty payload on these topics reads as an empty object. Each emits an empty map or a
    // blank error text, and the empty status rates CRITICAL. The barcode topic is left out, since
    // an empty scan is dropped as malformed.
    for (const QByteArray topic : {"vaxo/barcodeman/info", "vaxo/barcodeman/status", "vaxo/barcodeman/config",
                                   "vaxo/barcodeman/error"})
        serviceSays(topic, "");
    ASSERT_EQ(seen.total(), 4);
    EXPECT_TRUE(seen.infos.at(0).isEmpty() && seen.statuses.at(0).isEmpty() && seen.configs.at(0).isEmpty());
    EXPECT_EQ(seen.errors.at(0), QStringLiteral("Command  failed: "));
    EXPECT_EQ(qr->serviceStatus(), QStringLiteral("CRITICAL"));
}

}  // namespace
