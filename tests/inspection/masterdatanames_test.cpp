/*
 * Checks that each of the four card inspectors, with back-office master data switched on, fills
 * the fare product, axis, zone and stop names of its result from the ids on the card. It also
 * checks that ids without records leave empty names while the ids themselves still appear. Each
 * card image is loaded and then changed at the paths where its format keeps the product, route and
 * stop ids, because the formats differ in slot layout and in the name of the stop field. shown
 * pulls the four names out of an Outcome's JSON, and expectShown compares them one at a time,
 * tagged with the case.
 */
#include "inspection/vaxodesinspector_v2.h"
#include "inspection/vaxodesinspector_v3.h"
#include "inspection/vaxodorinspector.h"
#include "inspection/vaxodorinspector_v2.h"

#include "inspector_fixture.h"

#include <gtest/gtest.h>

using namespace insptest;
using testsupport::loadCardImage;

namespace {

struct Shown
{
    QString fareProduct;
    QString axis;
    QString zone;
    QString stop;
};

// The three place names sit in the nested route object, while the product name is at the top level
// of the JSON.
Shown shown(const Outcome& o)
{
    const QJsonObject route = o.json.value("route").toObject();
    return {o.json.value("fareProductName").toString(), route.value("axisName").toString(),
            route.value("zoneName").toString(), route.value("stopName").toString()};
}

void expectShown(const Outcome& o, const Shown& expected, const char* what)
{
    const Shown s = shown(o);
    EXPECT_EQ(s.fareProduct, expected.fareProduct) << what;
    EXPECT_EQ(s.axis, expected.axis) << what;
    EXPECT_EQ(s.zone, expected.zone) << what;
    EXPECT_EQ(s.stop, expected.stop) << what;
}

// The names expected when a card carries kFareProduct, kAxis and kStop.
const Shown kAllNames{"Zoni", "Kentro - Akti", "Kentro", "Agora"};

}  // namespace

class InspectionNamesTest : public InspectorTest
{
protected:
    // Turning this on gives the fixture's database the back-office records that the name lookups
    // read.
    bool masterData() const override { return true; }
};

TEST_F(InspectionNamesTest, EveryInspectorShowsTheBackOfficeNamesInGreek)
{
    testsupport::MessageLog log;

    VaxoDesInspector_v3 v3(*db);
    // DES v3 keeps the product in product0 and the stop as boardingStopId of the first usage-log
    // entry.
    Outcome o = inspectWith<VaxoDes_v3::Card>(
        v3, withChanges(loadCardImage("VaxoDESv3"), {{"data/product0/productId", kFareProduct},
                                                {"data/usageLog/0/productId", kFareProduct},
                                                {"data/usageLog/0/routeId", kAxis},
                                                {"data/usageLog/0/boardingStopId", kStop}}));
    EXPECT_TRUE(o.ok);
    expectShown(o, kAllNames, "DES v3");
    // DES v3 also logs the names it found as a framed block at info level, and each line must
    // appear exactly as written, including the padding.
    for (const char* line : {"[inspector::VaxoDESv3] --- Retrieved From Ferovo ---------------------------------------",
                             "[inspector::VaxoDESv3]  FP name   : Zoni",
                             "[inspector::VaxoDESv3]  Axis name : Kentro - Akti",
                             "[inspector::VaxoDESv3]  Zone name : Kentro",
                             "[inspector::VaxoDESv3]  Stop name : Agora",
                             "[inspector::VaxoDESv3] ------------------------------------------------------------------"}) {
        EXPECT_TRUE(log.has(QtInfoMsg, line)) << line;
    }

    VaxoDesInspector_v2 v2(*db);
    // DES v2 keeps passes in a periodPass array and names the stop field fromStopId.
    o = inspectWith<VaxoDes_v2::Card>(v2, withChanges(loadCardImage("VaxoDESv2"), {{"data/periodPass/0/productId", kFareProduct},
                                                                                   {"data/usageLog/0/productId", kFareProduct},
                                                                                   {"data/usageLog/0/routeId", kAxis},
                                                                                   {"data/usageLog/0/fromStopId", kStop}}));
    EXPECT_TRUE(o.ok);
    expectShown(o, kAllNames, "DES v2");

    VaxoDorInspector dor(*db);
    // DOR and LUC v2 hold a single usage-log entry, so their paths carry no index.
    o = inspectWith<VaxoDOR::Card>(dor, withChanges(loadCardImage("VaxoDOR"), {{"data/periodPass/productId", kFareProduct},
                                                                               {"data/usageLog/productId", kFareProduct},
                                                                               {"data/usageLog/routeId", kAxis},
                                                                               {"data/usageLog/fromStopId", kStop}}));
    EXPECT_TRUE(o.ok);
    expectShown(o, kAllNames, "DOR");

    VaxoDORInspector_v2 luc(*db);
    o = inspectWith<VaxoLUCv2::Card>(luc, withChanges(loadCardImage("VaxoLUCv2"), {{"data/product0/productId", kFareProduct},
                                                                                   {"data/usageLog/productId", kFareProduct},
                                                                                   {"data/usageLog/routeId", kAxis},
                                                                                   {"data/usageLog/fromStopId", kStop}}));
    EXPECT_TRUE(o.ok);
    expectShown(o, kAllNames, "DOR v2");
}

TEST_F(InspectionNamesTest, MissingRecordsLeaveEmptyNamesButKeepTheIds)
{
    VaxoDesInspector_v2 v2(*db);
    // A product the back office does not know, on a stop without a name in a named zone.
    Outcome o = inspectWith<VaxoDes_v2::Card>(v2, withChanges(loadCardImage("VaxoDESv2"), {{"data/usageLog/0/routeId", kAxis},
                                                                                           {"data/usageLog/0/fromStopId", kBareStop}}));
    EXPECT_TRUE(o.ok);
    // The product id from the card is still reported even though no record, and so no name, exists
    // for it.
    EXPECT_EQ(o.json.value("fareProductId").toInt(), 101);
    // The zone name comes through the stop's zone record even though the stop itself has no name.
    expectShown(o, {"", "Kentro - Akti", "Mesi", ""}, "bare stop");

    // A stop the back office does not know: no stop, so no zone either.
    o = inspectWith<VaxoDes_v2::Card>(v2, withChanges(loadCardImage("VaxoDESv2"), {{"data/usageLog/0/fromStopId", 9999}}));
    EXPECT_TRUE(o.ok);
    // All four names are empty, while the unknown id still reaches boardingStopId.
    EXPECT_EQ(o.json.value("route").toObject().value("boardingStopId").toInt(), 9999);
    expectShown(o, {"", "", "", ""}, "unknown stop");
}
