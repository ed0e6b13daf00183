/*
 * Tests the VaxoDOR card inspector through the shared InspectorTest fixture. Each case loads the
 * VaxoDOR card image and overwrites chosen JSON paths with withChanges. It then runs the image
 * through inspectWith and checks the JSON result and the tagged log lines. dorImage always moves
 * the pass activation ten days back, so the remaining-day counts do not depend on the day the
 * tests run. The inspector is built in SetUp only when the fixture holds a database, and it is
 * dropped in TearDown before the base teardown runs.
 */
#include "inspection/vaxodorinspector.h"

#include "inspector_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace insptest;
using testsupport::loadCardImage;

namespace {

// The fixture card: a 30-day pass on product 101 (active, activated 10 days ago) and
// pending stored journeys on product 202; its usage record a pass validation on
// product 101 on route 42, stop 5003, vehicle 1234.
QJsonObject dorImage(Changes changes = {})
{
    // Changes apply in two layers: the fixed activation time first, then the case's own changes. A
    // case can therefore still overwrite data/periodPass/activationTimestamp.
    return withChanges(withChanges(loadCardImage("VaxoDOR"), {{"data/periodPass/activationTimestamp", daysAgo(10)}}), changes);
}

}  // namespace

class DorInspectorTest : public InspectorTest
{
protected:
    void SetUp() override
    {
        InspectorTest::SetUp();
        // The inspector is built on *db, so it is made only when the fixture opened a database.
        if (db)
            inspector = std::make_unique<VaxoDorInspector>(*db);
    }
    void TearDown() override
    {
        // Reset before the base teardown, so the inspector is gone before anything it was built on
        // is released.
        inspector.reset();
        InspectorTest::TearDown();
    }

    // Every test goes through this wrapper, which fixes the card type passed to inspectWith to
    // VaxoDOR::Card.
    Outcome inspect(const QJsonObject& image) { return inspectWith<VaxoDOR::Card>(*inspector, image); }

    // Stays null when SetUp found no database.
    std::unique_ptr<VaxoDorInspector> inspector;
};

TEST_F(DorInspectorTest, ReportsTheLastPassTransaction)
{
    testsupport::MessageLog log("[inspector::VaxoDOR] ");
    const Outcome o = inspect(dorImage());

    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(o.json.value("result").toBool());
    // transType 8 is what each pass-based case expects; the stored-journey cases below expect 5.
    EXPECT_EQ(o.json.value("transType").toInt(), 8);
    // The fixture's 30-day pass less the 10 days since activation set by dorImage gives 20.
    EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(), 20);
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 101);
    EXPECT_EQ(o.json.value("vehicleId").toInt(), 1234);
    EXPECT_EQ(o.json.value("transTimestamp").toString(), "2024-03-05T17:20:00Z");
    EXPECT_EQ(o.json.value("route").toObject().value("boardingStopId").toInt(), 5003);
    // Statuses are logged as numbers from the card: 15 for the active pass and 33 for the pending
    // journeys.
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDOR] periodPass status 15"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDOR] storedJourneys status 33"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDOR] Found Products: 1"));
}

TEST_F(DorInspectorTest, ProductOfTheUsageRecord)
{
    struct Case {
        const char* what;
        QJsonObject image;
        int type;
        int found;
        int productId;
    };
    // Each case gives the expected transType, Found Products count and fareProductId. The product
    // always follows the usage record, so id 999, which no product on the card carries, is still
    // reported.
    const Case cases[] = {
        {"pass and journeys both match: the pass wins",
         dorImage({{"data/storedJourneys/productId", 101}, {"data/storedJourneys/status", 15}}), 8, 2, 101},
        {"journeys record named by a journeys record",
         dorImage({{"data/storedJourneys/status", 15},
                   {"data/usageLog/productType", 2},
                   {"data/usageLog/productId", 202},
                   {"data/usageLog/journeysBefore", 6},
                   {"data/usageLog/journeysAfter", 5}}),
         5, 1, 202},
        {"journeys the card no longer holds",
         dorImage({{"data/usageLog/productType", 2}, {"data/usageLog/productId", 999}}), 5, 1, 999},
        {"pass the card no longer holds",
         dorImage({{"data/usageLog/productId", 999}}), 8, 1, 999},
        {"expired pass", dorImage({{"data/periodPass/status", 12}}), 8, 1, 101},
    };
    for (const Case& c : cases) {
        // A fresh log per case, so the Found Products line that is matched belongs to this case
        // alone. The count is 2 only when the journeys also sit active on product 101.
        testsupport::MessageLog log("[inspector::VaxoDOR] ");
        const Outcome o = inspect(c.image);
        EXPECT_TRUE(o.ok) << c.what;
        EXPECT_EQ(o.json.value("transType").toInt(), c.type) << c.what;
        EXPECT_EQ(o.json.value("fareProductId").toInt(), c.productId) << c.what;
        EXPECT_TRUE(log.has(QtInfoMsg, QString("[inspector::VaxoDOR] Found Products: %1").arg(c.found))) << c.what;
    }

    // cases[1] is the journeys record. before and after come from its journeysBefore 6 and
    // journeysAfter 5, and boardingTime stays empty.
    Outcome o = inspect(cases[1].image);
    EXPECT_EQ(o.json.value("storedJourneys").toObject(), (QJsonObject{{"before", 6}, {"after", 5}, {"boardingTime", ""}}));
    // cases[3] names pass 999, which is not on the card, so there is no activation to count from.
    // toInt(-1) makes a missing key fail the check, so the 0 must be present.
    o = inspect(cases[3].image);
    EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(-1), 0);
}

TEST_F(DorInspectorTest, RefusalsLeaveTheResetResult)
{
    // The expected refusal is a freshly reset InspectorResult plus deny reason 200, with nothing
    // else.
    QJsonObject refused = InspectorResult().toJson();
    refused.insert("denyReason", QJsonObject{{"id", 200}, {"description", "Invalid"}});
    struct Case {
        const char* what;
        QJsonObject image;
    };
    // Each case changes one field: record product type 0, card state 1, 2 or 13, issuer 0, or
    // version 2.
    const Case cases[] = {
        {"record of product type 0", dorImage({{"data/usageLog/productType", 0}})},
        {"not issued", dorImage({{"data/state/status", 1}})},
        {"stolen", dorImage({{"data/state/status", 2}})},
        {"damaged", dorImage({{"data/state/status", 13}})},
        {"issuer 0", dorImage({{"data/info/issuerId", 0}})},
        {"version 2", dorImage({{"data/info/version", 2}})},
    };
    for (const Case& c : cases) {
        // A valid inspection runs first, so equality with the reset result also shows that the
        // refusal wiped what that inspection wrote.
        ASSERT_TRUE(inspect(dorImage()).ok) << c.what;
        const Outcome o = inspect(c.image);
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_EQ(o.json, refused) << c.what;
    }

    testsupport::MessageLog log("[inspector::VaxoDOR] ");
    // A product type of 0 leaves zero found products, and that is what is logged before the
    // refusal.
    inspect(dorImage({{"data/usageLog/productType", 0}}));
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDOR] Found Products: 0"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoDOR] Card does not contain any valid products."));
}

TEST_F(DorInspectorTest, MonitoredAndUnblockedCardsGoOn)
{
    // Unlike states 1, 2 and 13 above, states 6, 7 and 8 let inspection go on to a valid result.
    for (int status : {6, 7, 8}) {
        const Outcome o = inspect(dorImage({{"data/state/status", status}}));
        EXPECT_TRUE(o.ok) << status;
        EXPECT_TRUE(o.json.value("result").toBool()) << status;
    }
}

TEST_F(DorInspectorTest, PassExpiryByTheHourOrAtMidnight)
{
    // A one-day pass activated at 18:30 UTC, built directly and handed to
    // getPeriodPassExpiryTimestamp.
    const VaxoDOR::PeriodPass activated(QJsonObject{{"productId", 101},
                                                    {"status", 15},
                                                    {"days", 1},
                                                    {"issueTimestamp", "2024-03-01T08:00:00Z"},
                                                    {"activationTimestamp", "2024-03-10T18:30:00Z"}});
    // Without the hourly rule the pass ends at the midnight that closes its one day, which is
    // 00:00 the next day.
    config.set("zol/period_pass_hourly", false);
    EXPECT_EQ(inspector->getPeriodPassExpiryTimestamp(activated), QDateTime(QDate(2024, 3, 11), QTime(0, 0), Qt::UTC));
    // With the hourly rule it ends 24 hours after activation, at 18:30 the next day.
    config.set("zol/period_pass_hourly", true);
    EXPECT_EQ(inspector->getPeriodPassExpiryTimestamp(activated), QDateTime(QDate(2024, 3, 11), QTime(18, 30), Qt::UTC));
}

// The result names the product the last ride used, never the card's active stored
// journeys of another product.
TEST_F(DorInspectorTest, LastRideOnAnotherProductIsNotTakenForTheActiveJourneys)
{
    struct Case {
        const char* what;
        Changes changes;
        int type;
        int productId;
    };
    const Case cases[] = {
        {"the active pass it names", {}, 8, 101},
        {"a pass the card no longer holds", {{"data/usageLog/productId", 999}}, 8, 999},
        {"the pass, since expired", {{"data/periodPass/status", 12}}, 8, 101},
        {"journeys of another product", {{"data/usageLog/productType", 2}, {"data/usageLog/productId", 303}}, 5, 303},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from active stored journeys on product 202, so an active product other
        // than the one the record names is always present.
        const Outcome o = inspect(withChanges(dorImage({{"data/storedJourneys/status", 15}}), c.changes));
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.json.value("transType").toInt(), c.type);
        EXPECT_EQ(o.json.value("fareProductId").toInt(), c.productId);
    }
}

// Counts below zero on the card are shown as none, never as a wrapped number.
TEST_F(DorInspectorTest, CountsBelowZeroShowAsNone)
{
    const Outcome journeys = inspect(dorImage({{"data/storedJourneys/status", 15},
                                               {"data/usageLog/productType", 2},
                                               {"data/usageLog/productId", 202},
                                               {"data/usageLog/journeysBefore", 0},
                                               {"data/usageLog/journeysAfter", -1}}));
    // journeysAfter -1 shows as 0 while journeysBefore stays 0.
    EXPECT_EQ(journeys.json.value("storedJourneys").toObject(),
              (QJsonObject{{"before", 0}, {"after", 0}, {"boardingTime", ""}}));

    const Outcome pass = inspect(dorImage({{"data/periodPass/days", -1}}));
    EXPECT_EQ(pass.json.value("transType").toInt(), 8);
    // A pass of -1 days gives remainingDays 0; the -1 default of toInt makes a missing key fail
    // this check.
    EXPECT_EQ(pass.json.value("periodPass").toObject().value("remainingDays").toInt(-1), 0);
}
