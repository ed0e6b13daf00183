/*
 * Tests VaxoDesInspector_v2 on changed copies of a DES v2 card image. It covers the report of the
 * last pass or stored-journeys transaction, how the product is found by slot, flag and status, the
 * refusals, card statuses that still go on, and pass expiry by the hour or at midnight. Each test
 * image starts from the stored image with a fresh pass whose activation is relative to now, so
 * remaining days stay fixed. The test's own changes are then applied before the fixture's
 * inspector runs on it.
 */
#include "inspection/vaxodesinspector_v2.h"

#include "inspector_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace insptest;
using testsupport::loadCardImage;

namespace {

// Builds one periodPass entry; product, status, activation time and length in days are the parts
// the tests vary, and the issue time is fixed.
QJsonObject pass(int productId, int status, const QString& activation, int days)
{
    return QJsonObject{{"productId", productId},
                       {"status", status},
                       {"days", days},
                       {"issueTimestamp", "2024-03-01T08:00:00Z"},
                       {"activationTimestamp", activation}};
}

// The fixture card: a 30-day pass on product 101 in slot 0 (active, activated 10 days
// ago), no pass in slot 1, pending stored journeys on product 202; its last
// transaction a pass validation (slot 0) on product 101 on route 42, stop 5003.
QJsonObject v2Image(Changes changes = {})
{
    // The pass array is replaced first and the test's changes are applied after it, so a change
    // can still overwrite the whole array.
    return withChanges(withChanges(loadCardImage("VaxoDESv2"), {{"data/periodPass", QJsonArray{pass(101, 15, daysAgo(10), 30)}}}),
                       changes);
}

QJsonObject journeysImage()
{
    // Product type 3 on the last entry with product 202 turns it into a stored-journeys
    // transaction, with the before and after counts read from the entry.
    return v2Image({{"data/storedJourneys/status", 15},
                    {"data/usageLog/0/productType", 3},
                    {"data/usageLog/0/productId", 202},
                    {"data/usageLog/0/journeysBefore", 5},
                    {"data/usageLog/0/journeysAfter", 4}});
}

}  // namespace

class DesV2InspectorTest : public InspectorTest
{
protected:
    void SetUp() override
    {
        InspectorTest::SetUp();
        // Without a database the inspector is not made, so a failed base setup never dereferences
        // a null db.
        if (db)
            inspector = std::make_unique<VaxoDesInspector_v2>(*db);
    }
    void TearDown() override
    {
        // The inspector, built on *db, is destroyed before the base fixture's teardown runs.
        inspector.reset();
        InspectorTest::TearDown();
    }

    Outcome inspect(const QJsonObject& image) { return inspectWith<VaxoDes_v2::Card>(*inspector, image); }

    // The reset result of a refused card.
    static QJsonObject refused()
    {
        // Every refusal gives a reset result whose only change is deny reason 200.
        QJsonObject json = InspectorResult().toJson();
        json.insert("denyReason", QJsonObject{{"id", 200}, {"description", "Invalid"}});
        return json;
    }

    std::unique_ptr<VaxoDesInspector_v2> inspector;
};

TEST_F(DesV2InspectorTest, ReportsTheLastPassTransaction)
{
    testsupport::MessageLog log("[inspector::VaxoDESv2] ");
    const Outcome o = inspect(v2Image());

    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(o.json.value("result").toBool());
    EXPECT_EQ(o.json.value("transType").toInt(), 8);
    // A 30-day pass activated 10 days ago has 30 - 10 = 20 days left.
    EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(), 20);
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 101);
    // The DES v2 result carries vehicle id 0 here.
    EXPECT_EQ(o.json.value("vehicleId").toInt(-1), 0);
    EXPECT_EQ(o.json.value("deviceType").toString(), "VALIDATOR");
    EXPECT_EQ(o.json.value("transTimestamp").toString(), "2024-03-05T17:20:00Z");
    EXPECT_EQ(o.json.value("route").toObject().value("routeId").toInt(), 42);
    EXPECT_EQ(o.json.value("route").toObject().value("routeExecutionId").toInt(), 88001);
    EXPECT_EQ(o.json.value("route").toObject().value("boardingStopId").toInt(), 5003);
    // Inspecting alone does not ask for the card to be written back.
    EXPECT_FALSE(o.result.getShouldWriteBack());
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDESv2] --- INSPECTION END --------------------------------------------"));
}

TEST_F(DesV2InspectorTest, ProductSearchBySlotFlagAndStatus)
{
    struct Case {
        const char* what;
        QJsonObject image;
        int type;
        int remainingDays;
        int productId;
    };
    const QJsonArray twoPasses{pass(101, 15, daysAgo(10), 30), pass(303, 15, daysAgo(5), 7)};
    // Remaining days come from the card's pass only when that slot's flag is set and the pass is
    // active; otherwise the product is reported from the usage-log entry with 0 days. The slot-1
    // pass is 7 days long and 5 days in, hence 2.
    const Case cases[] = {
        {"pass in slot 1 named by a slot-1 entry",
         v2Image({{"data/periodPass", twoPasses},
                  {"data/state/cardType/hasPeriodPass1", true},
                  {"data/usageLog/0/productType", 2},
                  {"data/usageLog/0/productId", 303}}),
         8, 2, 303},
        {"pass in slot 1 without its flag: from the entry",
         v2Image({{"data/periodPass", twoPasses},
                  {"data/usageLog/0/productType", 2},
                  {"data/usageLog/0/productId", 303}}),
         8, 0, 303},
        {"pass in slot 0 without its flag: from the entry",
         v2Image({{"data/state/cardType/hasPeriodPass0", false}}), 8, 0, 101},
        {"expired pass: from the entry",
         v2Image({{"data/periodPass", QJsonArray{pass(101, 12, daysAgo(10), 30)}}}), 8, 0, 101},
        {"journeys entry naming the active pass yields the pass",
         v2Image({{"data/usageLog/0/productType", 3}}), 8, 20, 101},
        {"journeys the card no longer holds: from the entry",
         v2Image({{"data/usageLog/0/productType", 3}, {"data/usageLog/0/productId", 999}}), 5, -1, 999},
    };
    for (const Case& c : cases) {
        const Outcome o = inspect(c.image);
        EXPECT_TRUE(o.ok) << c.what;
        EXPECT_TRUE(o.json.value("result").toBool()) << c.what;
        EXPECT_EQ(o.json.value("transType").toInt(), c.type) << c.what;
        EXPECT_EQ(o.json.value("fareProductId").toInt(), c.productId) << c.what;
        // Only type 8 results carry a periodPass part, so the journeys case with product 999 has
        // its days left unchecked.
        if (c.type == 8) {
            EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(-1), c.remainingDays) << c.what;
        }
    }
}

TEST_F(DesV2InspectorTest, StoredJourneysCountsComeFromTheEntry)
{
    const Outcome o = inspect(journeysImage());
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.json.value("transType").toInt(), 5);
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 202);
    EXPECT_EQ(o.json.value("storedJourneys").toObject(),
              (QJsonObject{{"before", 5}, {"after", 4}, {"boardingTime", ""}}));
}

TEST_F(DesV2InspectorTest, RefusalsLeaveTheResetResult)
{
    struct Case {
        const char* what;
        QJsonObject image;
    };
    const Case cases[] = {
        {"entry of product type 0", v2Image({{"data/usageLog/0/productType", 0}})},
        {"empty usage log", v2Image({{"data/usageLog", QJsonArray()}})},
        {"not issued", v2Image({{"data/state/status", 1}})},
        {"stolen", v2Image({{"data/state/status", 2}})},
        {"lost", v2Image({{"data/state/status", 3}})},
        {"issuer 0", v2Image({{"data/info/issuerId", 0}})},
        {"version 2", v2Image({{"data/info/version", 2}})},
    };
    for (const Case& c : cases) {
        // Each refusal follows a full inspection by the same inspector.
        ASSERT_TRUE(inspect(journeysImage()).ok) << c.what;
        const Outcome o = inspect(c.image);
        EXPECT_FALSE(o.ok) << c.what;
        // Whatever the cause, the JSON equals the reset result with deny reason 200.
        EXPECT_EQ(o.json, refused()) << c.what;
    }

    testsupport::MessageLog log("[inspector::VaxoDESv2] ");
    inspect(v2Image({{"data/usageLog/0/productType", 0}}));
    EXPECT_TRUE(log.has(QtCriticalMsg, "[inspector::VaxoDESv2] No valid products found in card"));
    // A refused inspection stops before the end banner is logged.
    EXPECT_EQ(log.countStartingWith("[inspector::VaxoDESv2] --- INSPECTION END"), 0);

    // A null card fails at card creation, returns false and still leaves the refused result.
    EXPECT_FALSE(inspector->inspectCard(nullptr));
    EXPECT_EQ(inspector->getResult().toJson(), refused());
    EXPECT_TRUE(log.has(QtWarningMsg, "[inspector::VaxoDESv2] Card object creation failed"));
}

TEST_F(DesV2InspectorTest, MonitoredAndUnblockedCardsGoOn)
{
    // Statuses 6, 7 and 8 pass the status check and go on to the product search like an ordinary
    // card.
    for (int status : {6, 7, 8}) {
        const Outcome o = inspect(v2Image({{"data/state/status", status}}));
        EXPECT_TRUE(o.ok) << status;
        EXPECT_TRUE(o.json.value("result").toBool()) << status;
        EXPECT_EQ(o.json.value("fareProductId").toInt(), 101) << status;
    }
}

TEST_F(DesV2InspectorTest, PassExpiryByTheHourOrAtMidnight)
{
    const VaxoDes_v2::PeriodPass activated(pass(101, 15, "2024-03-10T18:30:00Z", 1));
    config.set("zol/period_pass_hourly", false);
    // Daily expiry falls at 00:00 on the activation date plus the days, while hourly expiry keeps
    // the time of day. Activated at 18:30 on 10 March for 1 day, the pass ends at 00:00 or at
    // 18:30 on 11 March.
    EXPECT_EQ(inspector->getPeriodPassExpiryTimestamp(activated), QDateTime(QDate(2024, 3, 11), QTime(0, 0), Qt::UTC));
    config.set("zol/period_pass_hourly", true);
    EXPECT_EQ(inspector->getPeriodPassExpiryTimestamp(activated), QDateTime(QDate(2024, 3, 11), QTime(18, 30), Qt::UTC));

    const VaxoDes_v2::PeriodPass pending(pass(101, 33, "2024-03-10T18:30:00Z", 1));
    // A pass of status 33 gets the fixed expiry 1 January 1990, whatever the hourly setting.
    EXPECT_EQ(inspector->getPeriodPassExpiryTimestamp(pending), QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC));
}
