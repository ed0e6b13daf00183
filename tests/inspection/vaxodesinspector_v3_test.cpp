/*
 * Tests VaxoDesInspector_v3 on changed copies of a DES v3 card image, along with
 * RfidInspector::standardiseTime and RfidInspectorFactory. The inspector checks the card's
 * counter, state, issuer, version, carrier and employee flag, each refusal with its own deny
 * reason. It then looks for the product named by the last usage-log entry and reports it, falling
 * back to the entry alone when the card no longer holds that product. The pass activation is set
 * relative to now so remaining days stay fixed, and each test adds its own changes on top. A
 * derived fixture leaves out the device record to show that the carrier check depends on it.
 */
#include "inspection/vaxodesinspector_v3.h"

#include "inspection/rfidinspectorfactory.h"
#include "inspection/vaxodesinspector_v2.h"
#include "inspection/vaxodorinspector.h"
#include "inspection/vaxodorinspector_v2.h"
#include "inspector_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace insptest;
using testsupport::loadCardImage;

namespace {

// The fixture card: a 30-day pass on product 101 (slot 0, active, activated 10 days
// ago) and pending stored journeys on product 202 (slot 1, 10 left); its last
// transaction a pass validation on product 101 on route 42, stop 5003, vehicle 317.
QJsonObject v3Image(Changes changes = {})
{
    // Only the activation time is changed before the test's changes, so a test can still override
    // it.
    return withChanges(withChanges(loadCardImage("VaxoDESv3"), {{"data/product0/activationTimestamp", daysAgo(10)}}),
                       changes);
}

// Stored journeys on product 202, active with 7 left, used by the last transaction of `type`.
QJsonObject journeysImage(int type)
{
    // Product 1 becomes active with 7 journeys left; the entry's transType decides whether the
    // report is stored journeys or a transfer.
    return v3Image({{"data/product1/status", 15},
                    {"data/product1/remainingValue", 7},
                    {"data/usageLog/0/transType", type},
                    {"data/usageLog/0/productId", 202},
                    {"data/usageLog/0/initialTimestamp", "2024-03-05T16:55:00Z"}});
}

}  // namespace

class DesV3InspectorTest : public InspectorTest
{
protected:
    void SetUp() override
    {
        InspectorTest::SetUp();
        // Without a database the inspector is not built, so a failed base setup never dereferences
        // a null db.
        if (db)
            inspector = std::make_unique<VaxoDesInspector_v3>(*db);
    }
    void TearDown() override
    {
        // The inspector, built on *db, is destroyed before the base fixture's teardown runs.
        inspector.reset();
        InspectorTest::TearDown();
    }

    Outcome inspect(const QJsonObject& image) { return inspectWith<VaxoDes_v3::Card>(*inspector, image); }

    std::unique_ptr<VaxoDesInspector_v3> inspector;
};

TEST_F(DesV3InspectorTest, ReportsTheLastPassTransaction)
{
    testsupport::MessageLog log("[inspector::VaxoDESv3] ");
    const Outcome o = inspect(v3Image());

    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(o.json.value("result").toBool());
    EXPECT_EQ(o.json.value("denyReason").toObject().value("id").toInt(-1), 0);
    EXPECT_EQ(o.json.value("transType").toInt(), 8);
    // A 30-day pass 10 days after activation leaves 20 days.
    EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(), 20);
    EXPECT_TRUE(o.json.value("storedJourneys").isNull());
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 101);
    // The v3 result takes the vehicle id from the usage-log entry.
    EXPECT_EQ(o.json.value("vehicleId").toInt(), 317);
    EXPECT_EQ(o.json.value("deviceType").toString(), "VALIDATOR");
    EXPECT_EQ(o.json.value("transTimestamp").toString(), "2024-03-05T17:20:00Z");
    const QJsonObject route = o.json.value("route").toObject();
    EXPECT_EQ(route.value("routeId").toInt(), 42);
    EXPECT_EQ(route.value("routeExecutionId").toInt(), 88001);
    EXPECT_EQ(route.value("boardingStopId").toInt(), 5003);
    // The back-office link is off: no names, and no failure for it.
    EXPECT_EQ(route.value("axisName").toString("x"), "");
    EXPECT_EQ(o.json.value("fareProductName").toString("x"), "");
    // Inspecting alone does not ask for the card to be written back.
    EXPECT_FALSE(o.result.getShouldWriteBack());

    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDESv3] --- INSPECTION START ------------------------------------------"));
    // The product listing logs each slot as index, product id, product kind and status.
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDESv3]   [0] (101/PeriodPass/ACTIVE)"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDESv3]   [1] (202/StoredJourneys/PENDING)"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDESv3] UsageLog last entry productId found in card products"));
    // Carrier 3 passes the carrier check; the case table below shows carrier 4 refused with 200.
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDESv3] Carrier ID is valid          : 3"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDESv3] --- INSPECTION END --------------------------------------------"));
}

TEST_F(DesV3InspectorTest, EmployeeCardIsRefusedWithItsLastTransaction)
{
    testsupport::MessageLog log("[inspector::VaxoDESv3] ");
    // The employee flag refuses the card after the usage log has been read. The transaction type,
    // vehicle, time and route therefore remain, while the product id is cleared to 0.
    const Outcome o = inspect(v3Image({{"data/state/flags/employee", true}}));

    EXPECT_FALSE(o.ok);
    EXPECT_FALSE(o.json.value("result").toBool(true));
    EXPECT_EQ(o.json.value("denyReason").toObject().value("id").toInt(), 200);
    EXPECT_EQ(o.json.value("transType").toInt(), 8);
    EXPECT_EQ(o.json.value("fareProductId").toInt(-1), 0);
    EXPECT_EQ(o.json.value("vehicleId").toInt(), 317);
    EXPECT_EQ(o.json.value("transTimestamp").toString(), "2024-03-05T17:20:00Z");
    EXPECT_EQ(o.json.value("route").toObject().value("routeId").toInt(), 42);
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDESv3] Employee card found : uid=04A1B2C3D4E5F6 employeeId=1201"));
    EXPECT_TRUE(log.has(QtCriticalMsg,
                        "[inspector::VaxoDESv3] Employee Card can not be inspected ===> Return CardInvalid"));
}

TEST_F(DesV3InspectorTest, CardChecksGiveTheirDenyReasons)
{
    struct Case {
        const char* what;
        const char* path;
        QJsonValue value;
        bool ok;
        int denyReason;
    };
    // The counter is valid from 1 to 65535, and 0 and 65536 both give 206. Named block statuses
    // map to their own reasons: 251 stolen, 250 lost, 252 refunded, 255 overlimit, 253 misuse and
    // 254 damaged. Status 10, the issuer, the version and the carrier checks fall back to 200.
    const Case cases[] = {
        {"counter 0", "data/transactionCounter", 0, false, 206},
        {"counter 65536", "data/transactionCounter", 65536, false, 206},
        {"counter 1", "data/transactionCounter", 1, true, 0},
        {"counter 65535", "data/transactionCounter", 65535, true, 0},
        {"not issued", "data/state/status", 1, false, 200},
        {"issuer 0", "data/info/issuerId", 0, false, 200},
        {"version 2", "data/info/version", 2, false, 200},
        {"other carrier", "data/info/carrierId", 4, false, 200},
        {"stolen", "data/state/status", 2, false, 251},
        {"lost", "data/state/status", 3, false, 250},
        {"refunded", "data/state/status", 4, false, 252},
        {"overlimit", "data/state/status", 5, false, 255},
        {"misuse", "data/state/status", 9, false, 253},
        {"damaged", "data/state/status", 13, false, 254},
        {"status without a name", "data/state/status", 10, false, 200},
        // Monitored, AutoRealoadDisabled and Unblocked cards go on through the products.
        {"monitored", "data/state/status", 6, true, 0},
        {"auto reload disabled", "data/state/status", 7, true, 0},
        {"unblocked", "data/state/status", 8, true, 0},
    };
    for (const Case& c : cases) {
        const Outcome o = inspect(v3Image({{c.path, c.value}}));
        EXPECT_EQ(o.ok, c.ok) << c.what;
        EXPECT_EQ(o.json.value("denyReason").toObject().value("id").toInt(-1), c.denyReason) << c.what;
        // result is true exactly when the deny reason is 0.
        EXPECT_EQ(o.json.value("result").toBool(), c.denyReason == 0) << c.what;
        // A refused card shows no product; one that goes on shows its pass.
        EXPECT_EQ(o.json.value("fareProductId").toInt(-1), c.ok ? 101 : 0) << c.what;
        // The vehicle id from the usage log survives even on a refused card.
        EXPECT_EQ(o.json.value("vehicleId").toInt(), 317) << c.what;
    }
}

TEST_F(DesV3InspectorTest, StoredJourneysAndTransfer)
{
    // Entry type 22 is reported as stored journeys, type 5. before is one more than the 7 left, so
    // 8, and there is no boarding time.
    Outcome o = inspect(journeysImage(22));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.json.value("transType").toInt(), 5);
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 202);
    EXPECT_EQ(o.json.value("storedJourneys").toObject(),
              (QJsonObject{{"before", 8}, {"after", 7}, {"boardingTime", ""}}));
    EXPECT_TRUE(o.json.value("periodPass").isNull());

    testsupport::MessageLog log("[inspector::VaxoDESv3] ");
    // Entry type 20 is reported as a transfer, type 12. No journey is used, so before and after
    // both stay 7, and the entry's initial time becomes the boarding time.
    o = inspect(journeysImage(20));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.json.value("transType").toInt(), 12);
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 202);
    EXPECT_EQ(o.json.value("storedJourneys").toObject(),
              (QJsonObject{{"before", 7}, {"after", 7}, {"boardingTime", "2024-03-05T16:55:00Z"}}));
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDESv3] Last transaction was transfer"));
}

TEST_F(DesV3InspectorTest, EntryWithoutItsProductOnTheCard)
{
    testsupport::MessageLog log("[inspector::VaxoDESv3] ");
    // A pass the card no longer holds: reported from the entry alone.
    Outcome o = inspect(v3Image({{"data/usageLog/0/productId", 999}}));
    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(o.json.value("result").toBool());
    EXPECT_EQ(o.json.value("transType").toInt(), 8);
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 999);
    // The periodPass part is still present, but with 0 days, since no pass on the card backs it.
    EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(-1), 0);
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDESv3] UsageLog last entry productId not found in card products "
                                   "===> Use usageLog last entry data"));

    // A transfer on journeys the card no longer holds.
    o = inspect(v3Image({{"data/usageLog/0/productId", 999}, {"data/usageLog/0/transType", 20}}));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.json.value("transType").toInt(), 12);
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 999);
    // Both counts are 0 because no journeys product on the card supplies them.
    EXPECT_EQ(o.json.value("storedJourneys").toObject().value("before").toInt(-1), 0);
    EXPECT_EQ(o.json.value("storedJourneys").toObject().value("after").toInt(-1), 0);

    // An e-purse entry is no transaction to inspect.
    log.clear();
    o = inspect(v3Image({{"data/usageLog/0/productId", 999}, {"data/usageLog/0/transType", 23}}));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.json.value("denyReason").toObject().value("id").toInt(), 202);
    EXPECT_EQ(o.json.value("fareProductId").toInt(-1), 0);
    // Each refusal message is logged exactly once; the first is matched by its start only, the
    // second in full.
    EXPECT_EQ(log.countStartingWith("[inspector::VaxoDESv3] Usage log last entry does not contain any supported for "
                                    "inpection transactions ===> Return CardNotAllowed error"),
              1);
    EXPECT_EQ(log.count("[inspector::VaxoDESv3] Usage log last entry does not contain any transactions ===> Return "
                        "CardNotAllowed error"),
              1);
}

TEST_F(DesV3InspectorTest, EmptyUsageLogIsNotAllowed)
{
    const Outcome o = inspect(v3Image({{"data/usageLog", QJsonArray()}}));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.json.value("denyReason").toObject().value("id").toInt(), 202);
    // The deny reason is 202, yet the transaction type stays 8 while time and route keep their
    // reset values.
    EXPECT_EQ(o.json.value("transType").toInt(), 8);
    EXPECT_EQ(o.json.value("transTimestamp").toString("x"), "");
    EXPECT_EQ(o.json.value("route").toObject(), InspectorResult().toJson().value("route").toObject());
}

TEST_F(DesV3InspectorTest, ProductOfLowerStatusWinsAmongEqualIds)
{
    // The same pass id in slot 2, expired: it sorts before the active one of slot 0.
    const Outcome o = inspect(v3Image({{"data/state/flags/hasProduct2", true},
                                       {"data/product2", QJsonObject{{"productType", 1},
                                                                     {"productId", 101},
                                                                     {"status", 12},
                                                                     {"initialValue", 30},
                                                                     {"remainingValue", 0},
                                                                     {"issueTimestamp", "2024-03-01T08:00:00Z"},
                                                                     {"activationTimestamp", daysAgo(10)}}}}));
    EXPECT_TRUE(o.ok);
    // The expired slot-2 copy with status 12 is chosen over the active slot-0 pass with status 15,
    // so 0 days are reported.
    EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(-1), 0);
}

TEST_F(DesV3InspectorTest, RemainingDaysOfAPass)
{
    struct Case {
        const char* what;
        int status;
        QString activation;
        int days;
    };
    // Active 10 days gives 20, and 10 days and 1 hour still gives 20 in both modes. Activation
    // tomorrow or status 33 gives the full 30. An expired status or a 30-day pass started 31 days
    // ago gives 0.
    const Case cases[] = {
        {"active for 10 days", 15, daysAgo(10), 20},
        {"active since 10 days and 1 hour", 15, at(-10 * 86400 - 3600), 20},
        {"activated tomorrow", 15, at(86400), 30},
        {"pending", 33, "1990-01-01T00:00:00Z", 30},
        {"expired", 12, daysAgo(10), 0},
        {"ended yesterday", 15, daysAgo(31), 0},
    };
    // Every case must give the same count whether expiry is hourly or at midnight.
    for (bool hourly : {true, false}) {
        config.set("zol/period_pass_hourly", hourly);
        for (const Case& c : cases) {
            const Outcome o =
                inspect(v3Image({{"data/product0/status", c.status}, {"data/product0/activationTimestamp", c.activation}}));
            EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(-1), c.days)
                << c.what << (hourly ? " hourly" : " daily");
        }
    }
}

TEST_F(DesV3InspectorTest, PassExpiryByTheHourOrAtMidnight)
{
    const VaxoDes_v3::Product pass(QJsonObject{{"productType", 1},
                                               {"productId", 101},
                                               {"status", 15},
                                               {"initialValue", 1},
                                               {"remainingValue", 0},
                                               {"issueTimestamp", "2024-03-01T08:00:00Z"},
                                               {"activationTimestamp", "2024-03-10T18:30:00Z"}});
    config.set("zol/period_pass_hourly", true);
    // A 1-day pass activated at 18:30 on 10 March ends at 18:30 on 11 March by the hour, and at
    // 00:00 on 11 March otherwise.
    EXPECT_EQ(inspector->getProductExpiryTimestamp(pass), QDateTime(QDate(2024, 3, 11), QTime(18, 30), Qt::UTC));
    config.set("zol/period_pass_hourly", false);
    EXPECT_EQ(inspector->getProductExpiryTimestamp(pass), QDateTime(QDate(2024, 3, 11), QTime(0, 0), Qt::UTC));
}

TEST_F(DesV3InspectorTest, RefusalAfterAFullInspectionShowsNothingOfIt)
{
    // A full transfer inspection first fills every field that a later refusal has to clear.
    ASSERT_TRUE(inspect(journeysImage(20)).ok);

    const Outcome empty = inspect(v3Image({{"data/usageLog", QJsonArray()}}));
    // After the empty-log refusal, the vehicle, device type, product name and stored journeys are
    // back at their reset values.
    EXPECT_EQ(empty.json.value("vehicleId").toInt(-1), 0);
    EXPECT_EQ(empty.json.value("deviceType").toString(), "Unknown");
    EXPECT_EQ(empty.json.value("fareProductName").toString("x"), "");
    EXPECT_TRUE(empty.json.value("storedJourneys").isNull());

    ASSERT_TRUE(inspect(journeysImage(20)).ok);
    testsupport::MessageLog log("[inspector::VaxoDESv3] ");
    EXPECT_FALSE(inspector->inspectCard(nullptr));
    QJsonObject expected = InspectorResult().toJson();
    expected.insert("denyReason", QJsonObject{{"id", 200}, {"description", "Invalid"}});
    // A null card returns false and leaves the reset result with deny reason 200, plus a warning.
    EXPECT_EQ(inspector->getResult().toJson(), expected);
    EXPECT_TRUE(log.has(QtWarningMsg, "[inspector::VaxoDESv3] Card object creation failed"));

    // A card of another format is no DES v3 card either.
    VaxoDes_v2::Card other(loadCardImage("VaxoDESv2"));
    // A card object of another format is refused with the same result as a null card.
    EXPECT_FALSE(inspector->inspectCard(&other));
    EXPECT_EQ(inspector->getResult().toJson(), expected);
}

class DesV3InspectorWithoutDeviceTest : public DesV3InspectorTest
{
protected:
    // This fixture skips announcing the device record before the tests run.
    bool announceDevice() const override { return false; }
};

TEST_F(DesV3InspectorWithoutDeviceTest, CarrierCannotBeCheckedBeforeTheDeviceRecord)
{
    testsupport::MessageLog log("[inspector::VaxoDESv3] ");
    // Without that record the carrier cannot be checked, so the card is refused with 200 and at
    // least one warning is logged.
    const Outcome o = inspect(v3Image());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.json.value("denyReason").toObject().value("id").toInt(), 200);
    EXPECT_FALSE(log.lines(QtWarningMsg).isEmpty());
}

TEST(RfidInspectorTest, InspectionTimeDropsAnOddSecond)
{
    const QDateTime odd(QDate(2026, 12, 14), QTime(12, 0, 1, 500), Qt::UTC);
    const QDateTime even(QDate(2026, 12, 14), QTime(12, 0, 2, 500), Qt::UTC);
    // An odd second count is lowered by one and milliseconds are kept: 12:00:01.500 becomes
    // 12:00:00.500, while 12:00:02.500 is returned unchanged.
    EXPECT_EQ(RfidInspector::standardiseTime(odd), QDateTime(QDate(2026, 12, 14), QTime(12, 0, 0, 500), Qt::UTC));
    EXPECT_EQ(RfidInspector::standardiseTime(even), even);
}

class RfidInspectorFactoryTest : public InspectorTest
{
};

TEST_F(RfidInspectorFactoryTest, MakesTheInspectorOfATemplateNamedExactly)
{
    RfidInspectorFactory factory;
    // The factory gives a new inspector or null, and the unique_ptr frees each one after its
    // check.
    const auto make = [&](const QString& name) { return std::unique_ptr<RfidInspector>(factory.create(name, *db, nullptr)); };
    EXPECT_TRUE(dynamic_cast<VaxoDesInspector_v3*>(make("VaxoDESv3").get()));
    EXPECT_TRUE(dynamic_cast<VaxoDesInspector_v2*>(make("VaxoDESv2").get()));
    EXPECT_TRUE(dynamic_cast<VaxoDorInspector*>(make("VaxoDOR").get()));
    EXPECT_TRUE(dynamic_cast<VaxoDORInspector_v2*>(make("VaxoLUCv2").get()));
    // Names must match exactly: a different case, a leading space, an unlisted name or an empty
    // name all give no inspector.
    for (const char* name : {"vaxodesv3", "VAXODESV3", "EMV", "", " VaxoDESv3"})
        EXPECT_FALSE(make(name)) << name;
}
