/*
 * These tests check a GpsManager on the unit's broker client, with one emulated MQTT client
 * publishing status, data, info and location documents on the default vaxo/gps and vaxo/location
 * bases. Each test checks the cached telemetry, location data, info struct and serviceStatus
 * rating, the signals counted by Recorded, and warnings through serviceSaysAndWarns. A data sample
 * is stored as soon as it is read, but dataChanged is emitted only when speed, heading and
 * position are usable. The last two tests change the bases through settings, before and after a
 * manager is built.
 */
#include <gtest/gtest.h>

#include <memory>

#include "manager/mqttclient.h"
#include "peers/gpsmanager.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"

namespace {

// Every signal of one GpsManager.
struct Recorded {
    QList<GpsManager::Telemetry> statuses;
    QList<GpsManager::Telemetry> data;
    QList<QVariantMap> infos;

    // Connects all three signals of the given manager; SetUp calls it right after creating the
    // manager.
    void attach(GpsManager* gps)
    {
        QObject::connect(gps, &GpsManager::statusChanged, [this](GpsManager::Telemetry t) { statuses.append(t); });
        QObject::connect(gps, &GpsManager::dataChanged, [this](GpsManager::Telemetry t) { data.append(t); });
        QObject::connect(gps, &GpsManager::info, [this](const QVariantMap& m) { infos.append(m); });
    }
    int total() const { return statuses.size() + data.size() + infos.size(); }
};

// The unit's device-broker client with the GPS client on it; the GPS and location
// services are one emulated MQTT client.
class GpsManagerTest : public testsupport::PeerServiceTest
{
protected:
    void SetUp() override
    {
        // The service side subscribes only to vaxo/gps/none, which no test publishes to, since
        // these tests only publish toward the client.
        startService(QStringLiteral("gps-service"), "vaxo/gps/none");
        startUnit([this](manager::MqttClient& client) {
            gps = std::make_unique<GpsManager>(&client);
            seen.attach(gps.get());
        });
    }

    testsupport::TempSettings settings;
    std::unique_ptr<GpsManager> gps;
    Recorded seen;
};

TEST_F(GpsManagerTest, DataDocumentIsReadFromTextsAndSpeedTurnsIntoKmPerHour)
{
    // Values arrive as text, and groundSpeed is multiplied by 3.6: "10" becomes 36.0. "gps" is a
    // real JSON boolean.
    serviceSays("vaxo/gps/data", R"({"altitude":"112.5","direction":"271.5","groundSpeed":"10","gps":true,)"
                                 R"("horizontalAccuracy":"3","latitude":"37.98","longitude":"-23.72",)"
                                 R"("magneticVariation":"4","timestamp":"2026-01-01T10:00:00Z",)"
                                 R"("verticalAccuracy":"5","verticalSpeed":"0.1"})");
    // A data document emits dataChanged only; statusChanged stays silent.
    ASSERT_EQ(seen.data.size(), 1);
    const GpsManager::Telemetry& t = gps->telemetry();
    EXPECT_DOUBLE_EQ(t.groundSpeed, 36.0);
    EXPECT_DOUBLE_EQ(t.direction, 271.5);
    EXPECT_TRUE(t.gps);
    EXPECT_EQ(t.altitude, QStringLiteral("112.5"));
    EXPECT_EQ(t.latitude, QStringLiteral("37.98"));
    EXPECT_EQ(t.longitude, QStringLiteral("-23.72"));
    EXPECT_EQ(t.timestamp, QStringLiteral("2026-01-01T10:00:00Z"));
    EXPECT_EQ(t.verticalSpeed, QStringLiteral("0.1"));
    EXPECT_DOUBLE_EQ(seen.data.last().groundSpeed, 36.0);
    EXPECT_EQ(seen.statuses.size(), 0);

    // A sample without a position still counts: no fix is no fault.
    serviceSays("vaxo/gps/data", R"({"groundSpeed":"2","altitude":5,"latitude":""})");
    // "2" gives 2 × 3.6 = 7.2. The missing direction reads 0, the numeric altitude reads as an
    // empty string because only text is kept, and the missing gps flag reads false.
    ASSERT_EQ(seen.data.size(), 2);
    EXPECT_DOUBLE_EQ(gps->telemetry().groundSpeed, 7.2);
    EXPECT_DOUBLE_EQ(gps->telemetry().direction, 0.0);
    EXPECT_EQ(gps->telemetry().altitude, QString());
    EXPECT_FALSE(gps->telemetry().gps);
}

TEST_F(GpsManagerTest, UnreadableSpeedHeadingOrPositionIsLoggedAndNotPassedOn)
{
    struct Case {
        QByteArray payload;
        const char* warning;
        double speed;  // what the record holds afterwards
    };
    // A speed given as a JSON number, "nan", "inf" or other text is unusable, and the record then
    // holds 0. A finite speed out of range is warned about, yet still stored times 3.6. The
    // heading must be finite text, and latitude and longitude must lie within ±90 and ±180. The
    // first unusable field names the warning.
    const Case cases[] = {
        {R"({"groundSpeed":10,"direction":"90"})", "groundSpeed", 0},
        {R"({"groundSpeed":"nan","direction":"90"})", "groundSpeed", 0},
        {R"({"groundSpeed":"inf","direction":"90"})", "groundSpeed", 0},
        {R"({"groundSpeed":"fast","direction":"90"})", "groundSpeed", 0},
        // Numbers, but no vehicle's speed: the record keeps them, the analyser never sees them.
        {R"({"groundSpeed":"1e12","direction":"90"})", "groundSpeed", 1e12 * 3.6},
        {R"({"groundSpeed":"277.8","direction":"90"})", "groundSpeed", 277.8 * 3.6},
        {R"({"groundSpeed":"-0.5","direction":"90"})", "groundSpeed", -0.5 * 3.6},
        {R"({"groundSpeed":"10","direction":"-nan"})", "direction", 36},
        {R"({"groundSpeed":"10","direction":90})", "direction", 36},
        {R"({"groundSpeed":"10","latitude":"90.5","longitude":"20"})", "latitude", 36},
        {R"({"groundSpeed":"10","latitude":"40","longitude":"-180.2"})", "longitude", 36},
        {R"({"groundSpeed":"10","latitude":"north","longitude":"20"})", "latitude", 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.constData());
        EXPECT_TRUE(serviceSaysAndWarns("vaxo/gps/data", c.payload,
                                        QStringLiteral("[gps] Skipping gps Data with unusable ") + c.warning));
        // Read after each case, so this shows what the failed sample left in the record.
        EXPECT_DOUBLE_EQ(gps->telemetry().groundSpeed, c.speed);
    }
    // No case reached the signal the analyser listens to.
    EXPECT_EQ(seen.data.size(), 0);

    // The range ends themselves are accepted: latitude -90, longitude 180, heading 359.9.
    serviceSays("vaxo/gps/data", R"({"groundSpeed":"10","direction":"359.9","latitude":"-90","longitude":"180"})");
    EXPECT_EQ(seen.data.size(), 1);
    // A standing vehicle.
    serviceSays("vaxo/gps/data", R"({"groundSpeed":"0","direction":"90"})");
    ASSERT_EQ(seen.data.size(), 2);
    EXPECT_DOUBLE_EQ(seen.data.last().groundSpeed, 0);
    // 277.7 passes (999.72 km/h) while 277.8 (1000.08 km/h) was rejected above, so the upper bound
    // lies between them.
    serviceSays("vaxo/gps/data", R"({"groundSpeed":"277.7","direction":"90"})");
    ASSERT_EQ(seen.data.size(), 3);
    EXPECT_DOUBLE_EQ(seen.data.last().groundSpeed, 277.7 * 3.6);
}

TEST_F(GpsManagerTest, ServiceRatingFollowsFlagErrorAndFix)
{
    // With no status yet, the rating is CRITICAL.
    EXPECT_EQ(gps->serviceStatus(), QStringLiteral("CRITICAL"));
    struct Case {
        QByteArray payload;
        const char* rating;
        int fix;
    };
    // Only the first case, boolean service true with an empty error and fix 1, rates GOOD. A zero
    // fix or a non-empty error gives WARNING, and a fix of 1.5 or "1" reads 0. Service false or
    // the string "true" gives CRITICAL while fix is still recorded. An array document gives
    // CRITICAL and fix 0, and still emits.
    const Case cases[] = {
        {R"({"service":true,"error":"","device":{"fix":1,"state":2}})", "GOOD", 1},
        {R"({"service":true,"error":"","device":{"fix":0}})", "WARNING", 0},
        {R"({"service":true,"error":"antenna open","device":{"fix":3}})", "WARNING", 3},
        {R"({"service":true,"device":{"fix":1.5}})", "WARNING", 0},
        {R"({"service":true,"device":{"fix":"1"}})", "WARNING", 0},
        {R"({"service":false,"error":"","device":{"fix":1}})", "CRITICAL", 1},
        {R"({"service":"true","device":{"fix":1}})", "CRITICAL", 1},
        {R"([{"service":true}])", "CRITICAL", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.constData());
        const int before = seen.statuses.size();
        serviceSays("vaxo/gps/status", c.payload);
        ASSERT_EQ(seen.statuses.size(), before + 1);
        EXPECT_EQ(gps->serviceStatus(), QString::fromLatin1(c.rating));
        // The fix travels in the Telemetry that statusChanged carries.
        EXPECT_EQ(seen.statuses.last().fix, c.fix);
    }
    EXPECT_EQ(seen.data.size(), 0);
}

TEST_F(GpsManagerTest, MalformedDocumentsAreLoggedAndChangeNothing)
{
    serviceSays("vaxo/gps/status", R"({"service":true,"error":"","device":{"fix":2}})");
    // A location document also emits statusChanged, so before already includes two signals.
    serviceSays("vaxo/location/data", R"({"ast":"moving"})");
    const int before = seen.total();

    EXPECT_TRUE(serviceSaysAndWarns("vaxo/gps/status", "", "[gps] Received malformed data on gps Status"));
    EXPECT_TRUE(serviceSaysAndWarns("vaxo/gps/data", "{\"groundSpeed\":", "[gps] Received malformed data on gps Data"));
    EXPECT_TRUE(serviceSaysAndWarns("vaxo/gps/info", "", "[gps] Received malformed data on gps Info"));
    // Location documents have their own label, "location Data".
    EXPECT_TRUE(serviceSaysAndWarns("vaxo/location/data",
                                    "ast=moving", "[gps] Received malformed data on location Data"));
    EXPECT_EQ(seen.total(), before);
    EXPECT_EQ(gps->telemetry().fix, 2);
    EXPECT_EQ(gps->serviceStatus(), QStringLiteral("GOOD"));
    EXPECT_EQ(gps->locationData().ast, QStringLiteral("moving"));
}

TEST_F(GpsManagerTest, LocationAndInfoDocumentsAreKept)
{
    serviceSays("vaxo/gps/status", R"({"service":true,"error":"","device":{"fix":1,"state":4}})");
    serviceSays("vaxo/gps/data", R"({"groundSpeed":"5","latitude":"38.1"})");
    const GpsManager::Telemetry before = gps->telemetry();

    // The location handler keeps ast, rst and rpo, and emits statusChanged with the current
    // telemetry. The state from the status document and the speed and latitude from the data
    // document carry over unchanged.
    serviceSays("vaxo/location/data", R"({"ast":"driving","rst":"onRoute","rpo":"12","extra":1})");
    EXPECT_EQ(gps->locationData().ast, QStringLiteral("driving"));
    EXPECT_EQ(gps->locationData().rst, QStringLiteral("onRoute"));
    EXPECT_EQ(gps->locationData().rpo, QStringLiteral("12"));
    ASSERT_EQ(seen.statuses.size(), 2);
    const GpsManager::Telemetry carried = seen.statuses.last();
    EXPECT_EQ(carried.state, before.state);
    EXPECT_DOUBLE_EQ(carried.groundSpeed, before.groundSpeed);
    EXPECT_EQ(carried.latitude, before.latitude);

    serviceSays("vaxo/gps/info", R"({"device":{"assisted":true,"dataPort":"/dev/ttyUSB1","firmware":"2.0",)"
                                 R"("imei":"3569","manufacturer":"Acme","model":"G7","pid":"1","vid":"2"},)"
                                 R"("service":{"type":"gps","version":"1.4.2"}})");
    ASSERT_EQ(seen.infos.size(), 1);
    EXPECT_EQ(seen.infos.last().value("service").toMap().value("version").toString(), QStringLiteral("1.4.2"));
    GpsManager::Info info = gps->infoStruct();
    EXPECT_TRUE(info.assisted);
    EXPECT_EQ(info.dataPort, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(info.imei, QStringLiteral("3569"));
    EXPECT_EQ(info.vid, QStringLiteral("2"));
    EXPECT_EQ(info.type, QStringLiteral("gps"));
    EXPECT_EQ(info.version, QStringLiteral("1.4.2"));

    // Each info document replaces the cached one. The text "yes" reads as false, the numeric model
    // as empty, and the absent version does not keep "1.4.2".
    serviceSays("vaxo/gps/info", R"({"device":{"assisted":"yes","model":7}})");
    info = gps->infoStruct();
    EXPECT_FALSE(info.assisted);
    EXPECT_EQ(info.model, QString());
    EXPECT_EQ(info.version, QString());
}

TEST_F(GpsManagerTest, OneRootForBothServicesHandlesDataAsGpsThenLocation)
{
    // Both bases name the same root, one with a trailing slash. A manager built after this reads
    // them, and one message on vaxo/pos/data reaches both handlers.
    settings.set(QStringLiteral("gps/base"), QStringLiteral("vaxo/pos"));
    settings.set(QStringLiteral("location/base"), QStringLiteral("vaxo/pos/"));
    GpsManager shared(&unit->client());
    QStringList order;
    // statusChanged stands for the location handler here, since location data emits it.
    QObject::connect(&shared, &GpsManager::dataChanged, [&order] { order << "gps"; });
    QObject::connect(&shared, &GpsManager::statusChanged, [&order] { order << "location"; });
    flush();

    serviceSays("vaxo/pos/data", R"({"groundSpeed":"1","ast":"stopped"})");
    // For one message the GPS data handler runs first, then the location handler.
    EXPECT_EQ(order, (QStringList{"gps", "location"}));
    EXPECT_DOUBLE_EQ(shared.telemetry().groundSpeed, 3.6);
    EXPECT_EQ(shared.locationData().ast, QStringLiteral("stopped"));
}

TEST_F(GpsManagerTest, RootChangedAfterConstructionKeepsSubscriptionsButMovesComparisons)
{
    // The manager was built on the old base. The message still arrives, but it is compared against
    // the new base, matches nothing, and leaves the rating at CRITICAL.
    settings.set(QStringLiteral("gps/base"), QStringLiteral("vaxo/gps2"));
    serviceSays("vaxo/gps/status", R"({"service":true,"error":"","device":{"fix":1}})");
    EXPECT_EQ(seen.statuses.size(), 0);
    EXPECT_EQ(gps->serviceStatus(), QStringLiteral("CRITICAL"));
}

}  // namespace
