/*
 * Tests how device parameters from the back office become display configuration, and what goes
 * into the device-management records the unit posts. Each fixture writes a serial-number file,
 * points the unit at it through an environment variable, and runs a local HTTP back office. Its
 * sync route returns the fixture's params, and its device-management route acknowledges every
 * record. Tests start the controller with or without that back office, then call the unit's slots
 * by name or publish on the device broker. They check the media configurations that reached the
 * display on the PIS set topic and the records the server received.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "app/zol_p.h"
#include "support/httpserver.h"
#include "support/logcapture.h"
#include "support/wait.h"
#include "unitharness.h"

using apptest::parse;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::LogCapture;
using testsupport::waitUntil;

namespace {

const QByteArray kSyncPath = "/api/web/api/sync_bo";
const QByteArray kMgmtPath = "/api/web/api/deviceManager/save";
const QByteArray kPisSet = "vaxo/pisman/config/set";
// The valid media configuration. Display checks compare against its parsed form, and
// config("ftp.unit", 15, 3000) builds the same three values, so the unit sees that report as
// matching the stored parameter.
const QString kMedia = R"({"ftpServer":"ftp.unit","pollIntervalMin":15,"timeoutMsec":3000})";

// Builds a parameter with the same id and carrier as the PIS_MEDIA_CONFIG entry in params, so a
// change or removal sent through it targets that stored entry.
ferovo::KeyValue::Ptr param(const QString& key, const QString& value)
{
    return ferovo::KeyValue::Ptr::create(QJsonObject{{"id", 12}, {"carriersId", 3}, {"key", key}, {"value", value}});
}

PISManager::Config config(const QString& server, int poll, int timeout)
{
    PISManager::Config c;
    c.ftpServer = server;
    c.pollIntervalMin = poll;
    c.timeoutMsec = timeout;
    return c;
}

// The unit with its back office on a local HTTP server that hands out `params` as the
// device parameters and takes the device-management records.
class ZolBackOffice : public apptest::UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        // Only the documents of each test reach the record.
        readersAnswer = false;
        // The fixture object's address makes the file name unique to each fixture instance in the
        // temp directory.
        serial.setFileName(QDir::temp().filePath(QString("zol-serial-%1").arg(quintptr(this))));
        ASSERT_TRUE(serial.open(QIODevice::WriteOnly));
        serial.write("SN-DM-1\n");
        serial.close();
        // Test 201 expects the record's serialNumber to be the "SN-DM-1" written above. TearDown
        // unsets the variable and removes the file.
        qputenv("ZOL_SERIALNUMBER_FILE", serial.fileName().toUtf8());
        // The lambda reads params on every request, so a test that replaces params before
        // startWithBackOffice, as at 179, changes what the first sync returns.
        server.route(kSyncPath, [this](const HttpRequest&) {
            return HttpResponse::json(QJsonObject{{"resp", "OK"},
                                                  {"newsyncdate", "03/03/2026 10:00:00"},
                                                  {"DeviceTypeKeyValues", params}});
        });
        // A fixed OK reply. lastRecord counts the requests made on this path.
        server.route(kMgmtPath, HttpResponse::json(QJsonObject{{"resp", "OK"}}));
    }

    void TearDown() override
    {
        UnitTest::TearDown();
        qunsetenv("ZOL_SERIALNUMBER_FILE");
        serial.remove();
    }

    void startWithBackOffice()
    {
        startController({{"ferovo/url", server.url("/api").toString()}, {"ferovo/storagePath", storage.path()}});
        // Fails the test unless a sync has stored the device parameters, so tests that follow can
        // rely on the stored PIS_MEDIA_CONFIG.
        ASSERT_TRUE(waitUntil([&] { return zol->dbManager.hasDeviceParams(); }));
    }

    void pisReports(const PISManager::Config& c)
    {
        // Delivers a PIS manager report to the unit's slot by name, with the configuration as its
        // only argument.
        QMetaObject::invokeMethod(zol.get(), "onPISConfigChanged", Q_ARG(PISManager::Config, c));
    }

    // What the display was sent, after everything published so far has passed the broker.
    QList<QJsonObject> sentToDisplay()
    {
        // The sync makes messages published before this call count. The list holds every
        // update-media sent since the last clear, so callers compare its size with a count taken
        // earlier.
        deviceSide->sync();
        QList<QJsonObject> sent;
        for (const auto& m : deviceSide->messages(kPisSet))
            sent.append(parse(m.payload)["update-media"].toObject());
        return sent;
    }

    QJsonObject lastRecord(int n)
    {
        // Waits for at least n records. On timeout it records a non-fatal failure and still
        // returns the latest record, or an empty object if none came.
        EXPECT_TRUE(waitUntil([&] { return server.count(kMgmtPath) >= n; }));
        return server.requests(kMgmtPath).isEmpty() ? QJsonObject() : server.requests(kMgmtPath).last().json();
    }

    QFile serial;
    QTemporaryDir storage;
    testsupport::HttpServer server;
    QJsonArray params{QJsonObject{{"id", 11}, {"carriersId", 3}, {"key", "PASSBACK_TIME"}, {"value", "5"}},
                      QJsonObject{{"id", 12}, {"carriersId", 3}, {"key", "PIS_MEDIA_CONFIG"}, {"value", kMedia}}};
};

}  // namespace

// The rows cover a key of another parameter, the right key in lower case, a value that is not
// JSON, a missing member, a zero poll interval, and finally a valid value. Only the last row
// sends. A row without a log line must log nothing about PIS Media.
TEST_F(ZolBackOffice, DeviceParameterChangesReachTheDisplayOnlyWhenTheyMakeAConfiguration)
{
    startController();
    ASSERT_TRUE(waitInService());
    const struct {
        QString key;
        QString value;
        bool sent;
        const char* log;
    } cases[] = {
        {"PASSBACK_TIME", kMedia, false, nullptr},
        {"pis_media_config", kMedia, false, nullptr},
        {"PIS_MEDIA_CONFIG", "not json", false, "[error] [zol] ERROR: Received configuration is not valid JSON : not json"},
        {"PIS_MEDIA_CONFIG", R"({"ftpServer":"ftp.unit","pollIntervalMin":15})", false, "lacks \"timeoutMsec\""},
        {"PIS_MEDIA_CONFIG", R"({"ftpServer":"ftp.unit","pollIntervalMin":0,"timeoutMsec":3000})", false,
         "needs a poll interval and a time-out above 0"},
        {"PIS_MEDIA_CONFIG", kMedia, true, "[zol] Setting new PIS Media configuration :\n"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // Settling before the count is taken keeps a send caused by the previous row from counting
        // against this one.
        ASSERT_TRUE(waitSettled());
        const int before = sentToDisplay().size();
        QMetaObject::invokeMethod(zol.get(), "onDeviceParamChanged",
                                  Q_ARG(ferovo::KeyValue::Ptr, param(c.key, c.value)));
        if (c.sent) {
            ASSERT_TRUE(waitUntil([&] { return sentToDisplay().size() == before + 1; })) << c.value.toStdString();
            EXPECT_EQ(sentToDisplay().last(), parse(kMedia.toUtf8()));
        } else {
            ASSERT_TRUE(waitSettled());
            EXPECT_EQ(sentToDisplay().size(), before) << c.value.toStdString();
        }
        if (c.log)
            EXPECT_TRUE(log.contains(c.log)) << c.log;
        else
            EXPECT_FALSE(log.contains("PIS Media")) << c.key.toStdString();
    }

    // A deleted parameter clears the display.
    QMetaObject::invokeMethod(zol.get(), "onDeviceParamRemoved",
                              Q_ARG(ferovo::KeyValue::Ptr, param("PIS_MEDIA_CONFIG", kMedia)));
    // Without a back office the display has received only the valid row's configuration, so the
    // removal makes the total 2.
    ASSERT_TRUE(waitUntil([&] { return sentToDisplay().size() == 2; }));
    // A removed parameter goes out as an empty server with -1 for both numbers.
    EXPECT_EQ(sentToDisplay().last(), (QJsonObject{{"ftpServer", ""}, {"pollIntervalMin", -1}, {"timeoutMsec", -1}}));
}

TEST_F(ZolBackOffice, DisplayReportsAreComparedWithTheStoredParameter)
{
    LogCapture log;
    startWithBackOffice();
    ASSERT_TRUE(waitInService());
    // The parameter's arrival in the store sends it to the display; when the device broker
    // was not there yet, that went nowhere. Either way it is behind us once the unit has
    // answered a request made afterwards.
    ASSERT_TRUE(waitUntil([&] { return log.contains("[zol] Setting new PIS Media configuration :\n"); }));
    const int infos = deviceSide->count("vaxo/zol/info");
    // The info request acts as a barrier: its answer shows that the earlier send, if any, has been
    // published.
    deviceSide->publish("vaxo/zol/info/get", "");
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/info", infos + 1));
    // At most one send, because the unit may have sent before the device broker was up.
    EXPECT_LE(sentToDisplay().size(), 1);
    deviceSide->clear();
    log.clear();
    // The report equals the stored kMedia, so the unit skips it and sends nothing.
    pisReports(config("ftp.unit", 15, 3000));
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(log.contains("[zol] PIS stored configuration matches current configuration. Skipping."));
    EXPECT_TRUE(sentToDisplay().isEmpty());

    // A poll interval of 30 differs from the stored 15, so the stored kMedia is sent back to the
    // display.
    pisReports(config("ftp.unit", 30, 3000));
    ASSERT_TRUE(waitUntil([&] { return sentToDisplay().size() == 1; }));
    EXPECT_EQ(sentToDisplay().last(), parse(kMedia.toUtf8()));
}

TEST_F(ZolBackOffice, AStoreWithoutTheParameterClearsTheDisplay)
{
    // The parameter list has no PIS_MEDIA_CONFIG, so any report from the display turns into the
    // clearing configuration.
    params = QJsonArray{QJsonObject{{"id", 11}, {"carriersId", 3}, {"key", "PASSBACK_TIME"}, {"value", "5"}}};
    startWithBackOffice();
    // What the unit sends the display goes nowhere before the device broker is there.
    ASSERT_TRUE(waitInService());
    LogCapture log;
    pisReports(config("ftp.old", 15, 3000));
    ASSERT_TRUE(waitUntil([&] { return sentToDisplay().size() == 1; }));
    EXPECT_EQ(sentToDisplay().last(), (QJsonObject{{"ftpServer", ""}, {"pollIntervalMin", -1}, {"timeoutMsec", -1}}));
    EXPECT_TRUE(log.contains("[warning] [zol] PIS Media configuration not stored in local database"));
}

TEST_F(ZolBackOffice, WithoutABackOfficeTheDisplayKeepsItsConfiguration)
{
    startController();
    ASSERT_TRUE(waitInService());
    LogCapture log;
    // With no back office there are no stored parameters, so the report is only logged and nothing
    // is sent to the display.
    pisReports(config("ftp.old", 15, 3000));
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(sentToDisplay().isEmpty());
    EXPECT_TRUE(log.contains("No local device parameters"));
}

TEST_F(ZolBackOffice, TheDeviceManagementRecordCarriesWhatTheUnitKnows)
{
    startWithBackOffice();
    ASSERT_TRUE(waitInService());

    // Nothing reported yet.
    zol->sendDeviceManagementInfo();
    // The first record comes before any trip, driver, reader or statistics data, so the route and
    // user members are null and the defaults show.
    QJsonObject record = lastRecord(1);
    for (const char* member : {"vehicleId", "userId", "deviceTypeId", "currentRoute", "routeExecutionType",
                               "routeProgress"})
        EXPECT_TRUE(record.value(member).isNull()) << member;
    EXPECT_FALSE(record.contains("pisManSerialNumber"));
    EXPECT_EQ(record["serialNumber"].toString(), "SN-DM-1");
    EXPECT_EQ(record["cpuUsage"].toDouble(), 0);
    EXPECT_EQ(record["ignitionStatus"], QJsonValue(true));
    EXPECT_EQ(record["zolServiceStatus"].toString(), "GOOD");
    EXPECT_EQ(record["velmiraServiceStatus"].toString(), "GOOD");
    EXPECT_EQ(record["sams"].toArray(), QJsonArray());
    // loggedInUser joins first and last name with a space. Both empty gives " ", only "Brel" gives
    // " Brel" (242), and "Ana" with "Brel" gives "Ana Brel" (253).
    EXPECT_EQ(record["loggedInUser"].toString(), " ");
    // The record has 63 members. Adding or dropping one changes this count.
    EXPECT_EQ(record.size(), 63);

    // A device record without a driver, a route, a sales UI naming its driver, a reader
    // status, and statistics that answer after the record asked for them.
    publishTrip(QJsonValue::Null);
    // The wait covers both the route and the device record from the trip, since the record's route
    // members read them.
    ASSERT_TRUE(waitUntil([&] { return zol->state.hasRoute && zol->dbManager.device(); }));
    // The sales UI names its driver in every report, also in those that answer the screen
    // requests the new route brings, so none of them takes the driver away again.
    ui->driver = QJsonObject{{"lastname", "Brel"}};
    ui->report();
    reader->status(QJsonObject{{"service", true},
                               {"device", QJsonObject{{"state", 2}, {"slots", QJsonArray{1, 2, 3, 4}},
                                                      {"sams", QJsonArray{"SAM-1"}}}}});
    // Both statuses must be stored before the record is asked for, or the record would miss the
    // driver and the reader values.
    ASSERT_TRUE(waitUntil([&] { return zol->uiStatus.contains("driver") && zol->rfidStatus.contains("device"); }));
    deviceSide->publish("vaxo/inspector/stats/cpu", R"({"usage": 42.5})");
    ASSERT_TRUE(waitUntil([&] { return zol->inspector.stats().cpuUsage == 42.5; }));

    zol->sendDeviceManagementInfo();
    record = lastRecord(2);
    // The trip published with a null driver gives userId "-1".
    EXPECT_EQ(record["userId"].toString(), "-1");
    EXPECT_EQ(record["currentRoute"].toString(), "Kentro - Limani");
    EXPECT_EQ(record["routeExecutionType"].toString(), "notDynamic");
    EXPECT_EQ(record["loggedInUser"].toString(), " Brel");
    // The slot count is the length of the reader's slots array: four entries give 4.
    EXPECT_EQ(record["rfidManSlotsNumber"].toInt(), 4);
    EXPECT_EQ(record["rfidManState"].toInt(), 2);
    EXPECT_EQ(record["sams"].toArray(), QJsonArray{"SAM-1"});
    EXPECT_EQ(record["cpuUsage"].toDouble(), 42.5);
    EXPECT_TRUE(record.contains("pisManSerialNumber"));

    ui->driver = QJsonObject{{"firstname", "Ana"}, {"lastname", "Brel"}};
    ui->report();
    ASSERT_TRUE(waitUntil([&] { return zol->uiStatus["driver"].toObject().contains("firstname"); }));
    zol->sendDeviceManagementInfo();
    EXPECT_EQ(lastRecord(3)["loggedInUser"].toString(), "Ana Brel");
}

TEST_F(ZolBackOffice, EachPrinterMemberOfTheRecordFollowsItsOwnFlag)
{
    startWithBackOffice();
    ASSERT_TRUE(waitInService());
    // Every printer flag the status carries. Each loop turn sets exactly one of them.
    const char* const flags[] = {"active",        "autocutter",        "automaticRecovery", "drawerHigh",
                                 "feedBySwitch",  "head",              "markDetectionPaperJam",
                                 "motorMoving",   "outOfPaper",        "paperNearEnd",      "paperOnMark",
                                 "platenOpen",    "presenterFeed",     "presenterHasPaper", "presenterPaperJam"};
    const struct {
        const char* member;
        const char* flag;
    } members[] = {{"printManAutoCutterEnabled", "autocutter"},
                   {"printManOutOfPaper", "outOfPaper"},
                   {"printManPlatenOpen", "platenOpen"},
                   {"printManPaperJam", "presenterPaperJam"}};
    // One flag set at a time: a member read from a neighbouring flag shows at once.
    int records = server.count(kMgmtPath);
    for (const char* set : flags) {
        SCOPED_TRACE(set);
        QJsonObject printer;
        for (const char* flag : flags)
            printer.insert(flag, qstrcmp(flag, set) == 0);
        // A new device path for each flag lets the wait at 282 tell that this status, not the
        // previous one, has been taken in.
        const QString device = QStringLiteral("/dev/usb/lp-%1").arg(set);
        deviceSide->publish("vaxo/printman/status",
                            QJsonDocument(QJsonObject{{"device", device}, {"service", true}, {"printer", printer}})
                                .toJson(QJsonDocument::Compact));
        ASSERT_TRUE(waitUntil([&] { return zol->printerManager.getStatus().device == device; }));
        zol->sendDeviceManagementInfo();
        // Pre-incrementing makes each turn wait for one new record beyond those counted so far.
        const QJsonObject record = lastRecord(++records);
        for (const auto& m : members)
            EXPECT_EQ(record.value(m.member), QJsonValue(qstrcmp(m.flag, set) == 0)) << m.member;
    }
}
