/*
 * Tests VaxoDORInspector_v2 on the VaxoLUCv2 card image, whose products sit in two slots, product0
 * and product1. Each test checks both the JSON result and the log written between INSPECTION START
 * and INSPECTION END. lucImage moves slot 0's activation ten days back. journeysImage makes slot 1
 * active journeys on product 202, named by the usage record, with the transaction type as its
 * parameter. A failed format check keeps the card's data in the result and only sets result false
 * and a deny reason, while a null card resets the result entirely. A subclass with announceDevice
 * returning false covers inspection without a device record.
 */
#include "inspection/vaxodorinspector_v2.h"

#include "inspector_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace insptest;
using testsupport::loadCardImage;

namespace {

// The fixture card: a 30-day pass on product 101 in slot 0 (active, activated 10 days
// ago) and pending stored journeys on product 202 in slot 1 (10 left); its usage
// record a pass validation on product 101 on route 42, stop 5003, vehicle 317.
QJsonObject lucImage(Changes changes = {})
{
    // The same two-layer change as in the VaxoDOR tests: the fixed activation first, so a case can
    // still overwrite it.
    return withChanges(
        withChanges(loadCardImage("VaxoLUCv2"), {{"data/product0/activationTimestamp", daysAgo(10)}}), changes);
}

// Stored journeys on product 202, active with 4 left, used by the last transaction of `type`.
QJsonObject journeysImage(int type)
{
    // With 4 journeys left, the record's product id 202 matches slot 1. initialTimestamp is what a
    // transfer later reports as its boardingTime.
    return lucImage({{"data/product1/status", 15},
                     {"data/product1/remainingValue", 4},
                     {"data/usageLog/transactionType", type},
                     {"data/usageLog/productId", 202},
                     {"data/usageLog/initialTimestamp", "2024-03-12T16:55:00Z"}});
}

int denyOf(const Outcome& o)
{
    // Returns -1 when the result has no denyReason, so an absent reason is never read as an id of
    // 0.
    return o.json.value("denyReason").toObject().value("id").toInt(-1);
}

}  // namespace

class DorV2InspectorTest : public InspectorTest
{
protected:
    void SetUp() override
    {
        InspectorTest::SetUp();
        // The inspector takes *db, so it exists only when the fixture opened a database.
        if (db)
            inspector = std::make_unique<VaxoDORInspector_v2>(*db);
    }
    void TearDown() override
    {
        // Released before the base teardown, so the inspector is gone before anything it was built
        // on.
        inspector.reset();
        InspectorTest::TearDown();
    }

    // Fixes the card type passed to inspectWith to VaxoLUCv2::Card for every test of this suite.
    Outcome inspect(const QJsonObject& image) { return inspectWith<VaxoLUCv2::Card>(*inspector, image); }

    std::unique_ptr<VaxoDORInspector_v2> inspector;
};

TEST_F(DorV2InspectorTest, ReportsTheLastPassTransactionWithBothDumps)
{
    testsupport::MessageLog log("[inspector::VaxoLUCv2] ");
    const Outcome o = inspect(lucImage());

    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(o.json.value("result").toBool());
    EXPECT_EQ(o.json.value("transType").toInt(), 8);
    // A 30-day pass activated 10 days back leaves 20, as in the VaxoDOR tests.
    EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(), 20);
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 101);
    EXPECT_EQ(o.json.value("vehicleId").toInt(), 317);
    EXPECT_EQ(o.json.value("deviceType").toString(), "VALIDATOR");
    EXPECT_EQ(o.json.value("transTimestamp").toString(), "2024-03-12T17:20:00Z");
    EXPECT_EQ(o.json.value("route").toObject().value("routeId").toInt(), 42);
    EXPECT_EQ(o.json.value("route").toObject().value("boardingStopId").toInt(), 5003);

    const QString tag = "[inspector::VaxoLUCv2] ";
    // Each line is matched after the tag. Together they check the section headers, the products in
    // processing order with id, type and status, and the match of the record's product 101. They
    // also check the closing summary.
    for (const char* line : {"--- INSPECTION START --------------------------------------",
                             " CARD INFO : 04C3D4E5F60102 (VaxoLUCv2)",
                             "--- LAST TOPUP ---------------------------------------------",
                             "--- LAST USAGE ---------------------------------------------",
                             "--- PRODUCTS -----------------------------------------------",
                             "Performing Card common checks",
                             "Processing 2 Fare Product(s) in the following order :",
                             "  [0] (101/PeriodPass/ACTIVE)",
                             "  [1] (202/StoredJourneys/PENDING)",
                             "UsageLog last entry productId found: 101",
                             "UsageLog last entry productId found in card products",
                             "--- INSPECTION END ----------------------------------------",
                             " RESULT : VALID",
                             " Transaction Amount : 0",
                             " End of Last Day    : FALSE"}) {
        EXPECT_TRUE(log.has(QtInfoMsg, tag + line)) << line;
    }
}

TEST_F(DorV2InspectorTest, CardChecksOfTheFormat)
{
    struct Case {
        const char* what;
        const char* path;
        QJsonValue value;
        QtMsgType level;
        const char* line;
    };
    // Each case breaks one format field. The card is then refused with deny 200 and one critical
    // line naming the field and its value.
    const Case cases[] = {
        {"not issued", "data/state/status", 1, QtCriticalMsg, "Card state is 'Not Issued' : 1"},
        {"issuer 0", "data/info/issuerId", 0, QtCriticalMsg, "Card issuer is invalid : 0"},
        {"version 1", "data/info/version", 1, QtCriticalMsg, "Card version not supported : 1"},
        {"other carrier", "data/info/carrierId", 4, QtCriticalMsg, "Card carried Id is invalid : 4"},
    };
    for (const Case& c : cases) {
        testsupport::MessageLog log("[inspector::VaxoLUCv2] ");
        // One path changed per case; everything else is the valid fixture card.
        const Outcome o = inspect(lucImage({{c.path, c.value}}));
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_EQ(denyOf(o), 200) << c.what;
        EXPECT_FALSE(o.json.value("result").toBool(true)) << c.what;
        EXPECT_TRUE(log.has(c.level, QString("[inspector::VaxoLUCv2] ") + c.line)) << c.what;
        EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoLUCv2]  RESULT : INVALID")) << c.what;
        // The card's own data stays in the result: the record and the first ordered product.
        EXPECT_EQ(o.json.value("vehicleId").toInt(), 317) << c.what;
        EXPECT_EQ(o.json.value("transTimestamp").toString(), "2024-03-12T17:20:00Z") << c.what;
        EXPECT_EQ(o.json.value("fareProductId").toInt(), 101) << c.what;
        EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(), 20) << c.what;
    }

    // No blocked-card test in this format: a stolen card is inspected like any other.
    const Outcome stolen = inspect(lucImage({{"data/state/status", 2}}));
    EXPECT_TRUE(stolen.ok);
    EXPECT_TRUE(stolen.json.value("result").toBool());
}

TEST_F(DorV2InspectorTest, JourneysBeforeAndAfterFromTheProduct)
{
    struct Case {
        const char* what;
        QJsonObject image;
        int type;
        int before;
        int after;
        QString boardingTime;
    };
    // Types 22 and 21 report transType 5 with before one above the 4 left. Type 20, a transfer,
    // reports 12 with before equal to after and boardingTime from initialTimestamp. On journeys
    // not on the card, the counts are 0 and boardingTime falls back to the record's transaction
    // time.
    const Case cases[] = {
        {"stored journeys", journeysImage(22), 5, 5, 4, ""},
        {"transfer", journeysImage(20), 12, 4, 4, "2024-03-12T16:55:00Z"},
        {"pass entry naming the journeys", journeysImage(21), 5, 5, 4, ""},
        {"transfer on journeys the card no longer holds",
         lucImage({{"data/usageLog/transactionType", 20}, {"data/usageLog/productId", 999}}), 12, 0, 0,
         "2024-03-12T17:20:00Z"},
    };
    for (const Case& c : cases) {
        const Outcome o = inspect(c.image);
        EXPECT_TRUE(o.ok) << c.what;
        EXPECT_EQ(o.json.value("transType").toInt(), c.type) << c.what;
        EXPECT_EQ(o.json.value("storedJourneys").toObject(),
                  (QJsonObject{{"before", c.before}, {"after", c.after}, {"boardingTime", c.boardingTime}}))
            << c.what;
        // A journeys result leaves periodPass null, not an object with zero days.
        EXPECT_TRUE(o.json.value("periodPass").isNull()) << c.what;
    }
}

TEST_F(DorV2InspectorTest, ProductOrderAndUnallocatedSlots)
{
    // An expired pass named by the record is taken as it is.
    Outcome o = inspect(lucImage({{"data/product0/status", 12}}));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.json.value("transType").toInt(), 8);
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 101);
    // An expired pass counts no days left, and the 0 must be present because of the -1 default.
    EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(-1), 0);

    // Both slots unallocated: nothing to order; the record stands alone.
    testsupport::MessageLog log("[inspector::VaxoLUCv2] ");
    o = inspect(lucImage({{"data/product0/status", 0}, {"data/product1/status", 0}}));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.json.value("transType").toInt(), 8);
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 101);
    EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(-1), 0);
    // With no allocated slot nothing is ordered, yet the record's product 101 is reported with 0
    // days, just like a pass the card no longer holds.
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoLUCv2] Processing 0 Fare Product(s) in the following order :"));

    // A pending pass in slot 0 and an active one in slot 1: the active one comes first, and
    // stays reported when the record is of no inspectable type.
    const QJsonObject twoPasses = lucImage({{"data/product0/status", 33},
                                            {"data/product1/productType", 1},
                                            {"data/product1/productId", 303},
                                            {"data/product1/status", 15},
                                            {"data/product1/initialValue", 7},
                                            {"data/product1/activationTimestamp", daysAgo(5)}});
    // Types 23 and 0 both refuse with deny 202. The result still carries the first ordered
    // product, the active pass 303 from slot 1, ahead of the pending one in slot 0.
    for (int type : {23, 0}) {
        // Cleared per type, so the matched lines belong to this inspection only.
        log.clear();
        o = inspect(withChanges(twoPasses, {{"data/usageLog/transactionType", type}}));
        EXPECT_FALSE(o.ok) << type;
        EXPECT_EQ(denyOf(o), 202) << type;
        EXPECT_FALSE(o.json.value("result").toBool(true)) << type;
        EXPECT_EQ(o.json.value("fareProductId").toInt(), 303) << type;
        // Seven days from an activation 5 days back leaves 2.
        EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(), 2) << type;
        EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoLUCv2]   [1] (303/PeriodPass/ACTIVE)")) << type;
        EXPECT_TRUE(log.has(QtInfoMsg, "[inspector::VaxoLUCv2] Card does not contain any mathcing products with "
                                       "usage log last entry productId"))
            << type;
    }
}

TEST_F(DorV2InspectorTest, DailyPassesCountCalendarDaysAndSayWhichRuleRan)
{
    // A pass that ends tomorrow at 23:00, or at 00:00 by the day: one calendar day either way.
    for (bool hourly : {true, false}) {
        config.set("zol/period_pass_hourly", hourly);
        testsupport::MessageLog log("[inspector::VaxoLUCv2] ");
        // Activated 29 days less 13 hours back, the 30-day pass runs one day and 13 hours past the
        // reference time. The hourly rule and the midnight rule both give one calendar day; the
        // End of Last Day line shows which rule ran.
        const Outcome o = inspect(lucImage({{"data/product0/activationTimestamp", at(-29 * 86400 + 13 * 3600)}}));
        EXPECT_EQ(o.json.value("periodPass").toObject().value("remainingDays").toInt(-1), 1) << hourly;
        EXPECT_TRUE(log.has(QtInfoMsg, QString("[inspector::VaxoLUCv2]  End of Last Day    : ") +
                                           (hourly ? "FALSE" : "TRUE")))
            << hourly;
    }
}

TEST_F(DorV2InspectorTest, CardTimesAreReportedInUtc)
{
    // Card times carry a +02:00 offset, and the result must give them in UTC.
    const Outcome o =
        inspect(withChanges(journeysImage(20), {{"data/usageLog/transactionTimestamp", "2024-03-12T19:20:00+02:00"},
                                                {"data/usageLog/initialTimestamp", "2024-03-12T18:55:00+02:00"}}));
    // 19:20 at +02:00 is 17:20Z; the boarding time likewise goes from 18:55 to 16:55Z.
    EXPECT_EQ(o.json.value("transTimestamp").toString(), "2024-03-12T17:20:00Z");
    EXPECT_EQ(o.json.value("storedJourneys").toObject().value("boardingTime").toString(), "2024-03-12T16:55:00Z");
}

TEST_F(DorV2InspectorTest, WrongCardAfterAFullInspectionShowsNothingOfIt)
{
    // A full valid transfer inspection first, so the reset after the null card is visible.
    ASSERT_TRUE(inspect(journeysImage(20)).ok);
    testsupport::MessageLog log("[inspector::VaxoLUCv2] ");
    // A null card is rejected with a warning, and the result must equal a reset InspectorResult
    // with deny 200, keeping nothing of the previous card.
    EXPECT_FALSE(inspector->inspectCard(nullptr));
    QJsonObject expected = InspectorResult().toJson();
    expected.insert("denyReason", QJsonObject{{"id", 200}, {"description", "Invalid"}});
    EXPECT_EQ(inspector->getResult().toJson(), expected);
    EXPECT_TRUE(log.has(QtWarningMsg, "[inspector::VaxoLUCv2] Not an VaxoLUCv2 card"));
}

class DorV2InspectorWithoutDeviceTest : public DorV2InspectorTest
{
protected:
    // The fixture hook that normally announces a device record before inspection is switched off.
    bool announceDevice() const override { return false; }
};

TEST_F(DorV2InspectorWithoutDeviceTest, CarrierCannotBeCheckedBeforeTheDeviceRecord)
{
    testsupport::MessageLog log("[inspector::VaxoLUCv2] ");
    const Outcome o = inspect(lucImage());
    // Without the device record the carrier check cannot pass. The otherwise valid fixture card is
    // refused with deny 200 and at least one warning.
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(denyOf(o), 200);
    EXPECT_FALSE(log.lines(QtWarningMsg).isEmpty());
}
