/*
 * Tests PrinterManager against an emulated printer service on the broker. The fixture starts that
 * service, listening on the page-request topic, then builds the manager on the unit's client. It
 * counts every statusChanged and keeps every printPageResponse map. Each test publishes status or
 * info documents through serviceSays and then checks the rating from serviceStatus, the parsed
 * Status and Info structs, the change count and the log. statusDocument gives a complete
 * working-printer status, so each case differs from that good baseline only by the members it
 * names.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "manager/mqttclient.h"
#include "peers/printman.h"
#include "support/messagelog.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"

using testsupport::MessageLog;

namespace {

const QByteArray kStatus = "vaxo/printman/status";

// Every flag a status must carry under `printer`. statusDocument first sets all of them to false,
// so a case names only the flags it changes.
const char* const kFlags[] = {"active",      "autocutter",     "automaticRecovery", "drawerHigh",
                              "feedBySwitch", "head",          "markDetectionPaperJam", "motorMoving",
                              "outOfPaper",  "paperNearEnd",   "paperOnMark",       "platenOpen",
                              "presenterFeed", "presenterHasPaper", "presenterPaperJam"};

// A complete status of a working printer, with `printer` members changed or, given as
// null, left out.
QByteArray statusDocument(const QJsonObject& printerChanges = {}, const QJsonObject& topChanges = {})
{
    QJsonObject printer;
    for (const char* flag : kFlags)
        printer.insert(QLatin1String(flag), false);
    // A working printer is active and has an autocutter, with every other flag false; the tests
    // rate this baseline GOOD.
    printer.insert(QStringLiteral("active"), true);
    printer.insert(QStringLiteral("autocutter"), true);
    // A null value removes the member instead of setting it. The incomplete-status test uses this,
    // e.g. {"head", null} leaves `head` out entirely.
    for (auto it = printerChanges.begin(); it != printerChanges.end(); ++it) {
        if (it.value().isNull())
            printer.remove(it.key());
        else
            printer.insert(it.key(), it.value());
    }
    // The same set-or-remove rule applies at the top level, e.g. {"printer", null} drops the whole
    // printer object.
    QJsonObject top{{"device", "/dev/usb/lp0"}, {"service", true}, {"printer", printer}};
    for (auto it = topChanges.begin(); it != topChanges.end(); ++it) {
        if (it.value().isNull())
            top.remove(it.key());
        else
            top.insert(it.key(), it.value());
    }
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// The printer client on the unit's device-broker client; the printer service is an
// emulated MQTT client.
class PrinterManagerTest : public testsupport::PeerServiceTest
{
protected:
    // Signals are connected inside the startUnit callback, as soon as the manager exists, so
    // statuses from the very first message are counted.
    void SetUp() override
    {
        startService(QStringLiteral("printman"), "vaxo/printman/print/page/request");
        startUnit([this](manager::MqttClient& client) {
            printer = std::make_unique<PrinterManager>(&client);
            QObject::connect(printer.get(), &PrinterManager::statusChanged, [this] { ++changes; });
            QObject::connect(printer.get(), &PrinterManager::printPageResponse,
                             [this](const QVariantMap& m) { responses.append(m); });
        });
    }

    testsupport::TempSettings settings;
    std::unique_ptr<PrinterManager> printer;
    // Number of statusChanged emissions. Tests use it to show that a repeated or refused status
    // emits nothing.
    int changes = 0;
    QList<QVariantMap> responses;
};

TEST_F(PrinterManagerTest, RatingFollowsServiceAndTheFlagsThatStopPrinting)
{
    // With no status received yet, the printer is rated CRITICAL.
    EXPECT_EQ(printer->serviceStatus(), QStringLiteral("CRITICAL"));
    struct Case {
        const char* name;
        QJsonObject printer;
        QJsonObject top;
        const char* rating;
    };
    // paperNearEnd and markDetectionPaperJam leave the rating GOOD. outOfPaper, platenOpen,
    // presenterPaperJam or an inactive printer lower it to WARNING. The string "true" is not taken
    // as a true flag, so "flag as text" rates like inactive.
    const Case cases[] = {
        {"working", {}, {}, "GOOD"},
        {"paper near end", {{"paperNearEnd", true}}, {}, "GOOD"},
        {"mark detection jam", {{"markDetectionPaperJam", true}}, {}, "GOOD"},
        {"out of paper", {{"outOfPaper", true}}, {}, "WARNING"},
        {"platen open", {{"platenOpen", true}}, {}, "WARNING"},
        {"presenter jam", {{"presenterPaperJam", true}}, {}, "WARNING"},
        {"inactive", {{"active", false}}, {}, "WARNING"},
        {"flag as text", {{"active", "true"}}, {}, "WARNING"},
        {"service gone", {}, {{"service", false}}, "CRITICAL"},
    };
    // All cases go to one manager in turn. Each document is complete, so each one fully replaces
    // the last and the order of the cases does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serviceSays(kStatus, statusDocument(c.printer, c.top));
        EXPECT_EQ(printer->serviceStatus(), QString::fromLatin1(c.rating));
    }
    // A numeric device is read as an empty string, while the rest of the document is still taken.
    // This is why s.service and both raised flags are true below.
    serviceSays(kStatus, statusDocument({{"outOfPaper", true}, {"platenOpen", true}}, {{"device", 5}}));
    const PrinterManagerPrivate::Status s = printer->getStatus();
    EXPECT_EQ(s.device, QString());
    EXPECT_TRUE(s.autocutter && s.outOfPaper && s.platenOpen && s.service && s.active);
    EXPECT_FALSE(s.head || s.presenterPaperJam);
}

// A second identical document emits nothing. A changed flag emits, and so does a change of the
// device path alone (3 in total).
TEST_F(PrinterManagerTest, StatusChangedOnlyWhenSomethingDiffers)
{
    serviceSays(kStatus, statusDocument());
    serviceSays(kStatus, statusDocument());
    EXPECT_EQ(changes, 1);
    serviceSays(kStatus, statusDocument({{"active", false}}));
    EXPECT_EQ(changes, 2);
    serviceSays(kStatus, statusDocument({{"active", false}}, {{"device", "/dev/usb/lp1"}}));
    EXPECT_EQ(changes, 3);
}

// A status missing a required member is refused whole. The first case also raises outOfPaper, and
// that flag stays false. The message says "in top level" even for printer members. A document
// missing both device and printer names device, so device is checked first. An empty payload is
// refused the same way rather than logged as malformed.
TEST_F(PrinterManagerTest, IncompleteStatusIsRefusedAndTheOldOneStays)
{
    serviceSays(kStatus, statusDocument());
    struct Case {
        QByteArray payload;
        const char* missing;
    };
    const Case cases[] = {
        {statusDocument({{"head", QJsonValue::Null}, {"outOfPaper", true}}), "head"},
        {statusDocument({{"presenterPaperJam", QJsonValue::Null}}), "presenterPaperJam"},
        {statusDocument({}, {{"printer", QJsonValue::Null}}), "printer"},
        {statusDocument({}, {{"service", QJsonValue::Null}}), "service"},
        {"", "device"},
        {R"({"service":true})", "device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        MessageLog log(QStringLiteral("[printman]"));
        serviceSays(kStatus, c.payload);
        const QString expected = QStringLiteral("status missing '%1' field in top level").arg(c.missing);
        // Exactly one critical line per refused status; on failure the whole captured log is
        // printed.
        ASSERT_EQ(log.lines(QtCriticalMsg).size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.lines(QtCriticalMsg).first().startsWith("[printman]"));
        EXPECT_TRUE(log.lines(QtCriticalMsg).first().endsWith(expected)) << log.lines().join('\n').toStdString();
        // The GOOD status from the first document still stands after each refusal.
        EXPECT_EQ(printer->serviceStatus(), QStringLiteral("GOOD"));
        EXPECT_FALSE(printer->getStatus().outOfPaper);
    }
    EXPECT_EQ(changes, 1);
}

// Unlike the missing-field cases, {"service":false} with no device or printer is accepted. It is
// rated CRITICAL while the last known printer flags and device path are kept. Repeating it emits
// no further change.
TEST_F(PrinterManagerTest, ServiceGoneWithoutPrinterDetailsIsRatedCritical)
{
    serviceSays(kStatus, statusDocument());
    ASSERT_EQ(printer->serviceStatus(), QStringLiteral("GOOD"));
    serviceSays(kStatus, R"({"service":false})");
    EXPECT_EQ(printer->serviceStatus(), QStringLiteral("CRITICAL"));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(printer->getStatus().autocutter);
    EXPECT_EQ(printer->getStatus().device, QStringLiteral("/dev/usb/lp0"));

    serviceSays(kStatus, R"({"service":false})");
    EXPECT_EQ(changes, 2);
}

// Info fields come from the `device` and `service` objects. A later info that lacks them clears
// those fields to empty rather than keeping the old values. Info never emits statusChanged.
TEST_F(PrinterManagerTest, InfoTextsComeFromDeviceAndService)
{
    serviceSays("vaxo/printman/info", R"({"device":{"firmware":"F1","manufacturer":"Acme","model":"TP-80",)"
                                      R"("path":"/dev/usb/lp0","type":"usb","uid":"9"},)"
                                      R"("service":{"type":"printman","version":"2.0"}})");
    PrinterManagerPrivate::Info info = printer->infoStruct();
    EXPECT_EQ(info.firmware, QStringLiteral("F1"));
    EXPECT_EQ(info.model, QStringLiteral("TP-80"));
    EXPECT_EQ(info.type, QStringLiteral("usb"));
    EXPECT_EQ(info.uid, QStringLiteral("9"));
    EXPECT_EQ(info.serviceType, QStringLiteral("printman"));
    EXPECT_EQ(info.serviceVersion, QStringLiteral("2.0"));

    serviceSays("vaxo/printman/info", R"({"service":{"version":"2.1"}})");
    info = printer->infoStruct();
    EXPECT_EQ(info.firmware, QString());
    EXPECT_EQ(info.path, QString());
    EXPECT_EQ(info.serviceType, QString());
    EXPECT_EQ(info.serviceVersion, QStringLiteral("2.1"));
    EXPECT_EQ(changes, 0);
}

// Unparsable JSON logs a warning naming the topic and changes nothing. The status stays GOOD with
// one change.
TEST_F(PrinterManagerTest, MalformedPayloadIsLoggedWithItsTopic)
{
    serviceSays(kStatus, statusDocument());
    MessageLog log(QStringLiteral("[printman]"));
    serviceSays(kStatus, "{\"service\":");
    serviceSays("vaxo/printman/info", "<info/>");
    // The client reads every message of its connection, not only its own topics.
    ASSERT_TRUE(unit->subscribeAndWait("vaxo/elsewhere"));
    serviceSays("vaxo/elsewhere", "not json");
    const QString warning = QStringLiteral("[printman]Received malformed data on topic: ");
    EXPECT_TRUE(log.has(QtWarningMsg, warning + "vaxo/printman/status"));
    EXPECT_TRUE(log.has(QtWarningMsg, warning + "vaxo/printman/info"));
    EXPECT_TRUE(log.has(QtWarningMsg, warning + "vaxo/elsewhere"));
    EXPECT_EQ(printer->serviceStatus(), QStringLiteral("GOOD"));
    EXPECT_EQ(changes, 1);
}

// Only topics under print/page/response/ are passed on as printPageResponse. A sibling topic under
// print/page/ is ignored.
TEST_F(PrinterManagerTest, PrintPageResponsesUnderTheResponseTopicArePassedOn)
{
    // The client does not subscribe to them itself; another subscription brings them in.
    ASSERT_TRUE(unit->subscribeAndWait("vaxo/printman/print/#"));
    serviceSays("vaxo/printman/print/page/response/7", R"({"job":7,"result":"ok"})");
    serviceSays("vaxo/printman/print/page/other", R"({"job":8})");
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.first().value("job").toInt(), 7);
    EXPECT_EQ(responses.first().value("result").toString(), QStringLiteral("ok"));
}

}  // namespace
