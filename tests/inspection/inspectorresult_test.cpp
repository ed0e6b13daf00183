/*
 * Tests how InspectorResult turns its fields into a JSON object through toJson. It covers the
 * defaults of a new result, which product part the transaction type selects, how each setter lands
 * in its key, the text tables for deny reasons, device types and transaction types, and that reset
 * restores the fresh state. Keys are read with defaults that differ from the expected value, such
 * as toInt(-1) or toString("x"). That way a key missing from the JSON fails the check instead of
 * passing by accident.
 */
#include "inspection/inspectorresult.h"

#include <gtest/gtest.h>

#include <QJsonArray>

TEST(InspectorResultTest, NewResultGivesZerosEmptyTextsAndNulls)
{
    const QJsonObject json = InspectorResult().toJson();

    EXPECT_EQ(json.value("transType").toInt(-1), 0);
    EXPECT_EQ(json.value("fareProductId").toInt(-1), 0);
    EXPECT_EQ(json.value("fareProductName").toString("x"), "");
    EXPECT_EQ(json.value("vehicleId").toInt(-1), 0);
    EXPECT_EQ(json.value("deviceType").toString(), "Unknown");
    // An unset timestamp is written as an empty string rather than as null or a missing key, so
    // the type is checked before the value.
    EXPECT_TRUE(json.value("transTimestamp").isString());
    EXPECT_EQ(json.value("transTimestamp").toString(), "");
    EXPECT_EQ(json.value("result").toBool(true), false);
    EXPECT_EQ(json.value("denyReason").toObject(), (QJsonObject{{"id", 0}, {"description", "Valid"}}));
    // With transaction type 0 neither product part applies, so both keys are present but hold
    // null.
    EXPECT_TRUE(json.value("storedJourneys").isNull());
    EXPECT_TRUE(json.value("periodPass").isNull());
    EXPECT_EQ(json.value("route").toObject(),
              (QJsonObject{{"boardingStopId", 0}, {"routeId", 0}, {"routeExecutionId", 0},
                           {"axisName", ""}, {"stopName", ""}, {"zoneName", ""}}));
}

TEST(InspectorResultTest, ProductPartFollowsTheTransactionType)
{
    // Each of the three results gets its own type, and the part that the type does not select
    // stays null, so in these cases only one of storedJourneys and periodPass is an object.
    InspectorResult journeys;
    journeys.setTransactionType(InspectorResult::StoredJourneysValidation);
    journeys.setJourneysBefore(3);
    journeys.setJourneysAfter(2);
    QJsonObject json = journeys.toJson();
    EXPECT_EQ(json.value("storedJourneys").toObject(),
              (QJsonObject{{"before", 3}, {"after", 2}, {"boardingTime", ""}}));
    EXPECT_TRUE(json.value("periodPass").isNull());

    InspectorResult transfer;
    transfer.setTransactionType(InspectorResult::Transfer);
    // For a transfer, the initial timestamp becomes the boardingTime of the storedJourneys part,
    // written in ISO form with a trailing Z: 17:20:05 UTC on 5 March 2024 gives
    // "2024-03-05T17:20:05Z".
    transfer.setInitialTimestamp(QDateTime(QDate(2024, 3, 5), QTime(17, 20, 5), Qt::UTC));
    json = transfer.toJson();
    EXPECT_EQ(json.value("storedJourneys").toObject().value("boardingTime").toString(), "2024-03-05T17:20:05Z");
    EXPECT_TRUE(json.value("periodPass").isNull());

    InspectorResult pass;
    pass.setTransactionType(InspectorResult::PeriodPassValidation);
    json = pass.toJson();
    // remainingDays was never set, so the pass part reports 0.
    EXPECT_EQ(json.value("periodPass").toObject(), (QJsonObject{{"remainingDays", 0}}));
    EXPECT_TRUE(json.value("storedJourneys").isNull());
}

TEST(InspectorResultTest, FieldsReachTheirMembers)
{
    InspectorResult r;
    InspectorResult::RouteInfo route;
    route.routeExecutionId = 88001;
    route.routeId = 42;
    route.boardingStopId = 5003;
    route.axisName = "Kentro - Akti";
    route.stopName = "Agora";
    route.zoneName = "Kentro";
    r.setRouteInfo(route);
    r.setResult(true);
    r.setFareProductId(101);
    r.setFareProductName("Zoni");
    r.setVehicleId(317);
    r.setDeviceType(InspectorResult::ValidatorDevice);
    // transTimestamp uses the same ISO-with-Z form, so 07:04:09 UTC on 5 March 2024 shows as
    // "2024-03-05T07:04:09Z".
    r.setTimeStamp(QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9), Qt::UTC));

    const QJsonObject json = r.toJson();
    EXPECT_EQ(json.value("fareProductId").toInt(), 101);
    EXPECT_EQ(json.value("fareProductName").toString(), "Zoni");
    EXPECT_EQ(json.value("vehicleId").toInt(), 317);
    EXPECT_EQ(json.value("deviceType").toString(), "VALIDATOR");
    EXPECT_EQ(json.value("transTimestamp").toString(), "2024-03-05T07:04:09Z");
    EXPECT_TRUE(json.value("result").toBool());
    EXPECT_EQ(json.value("route").toObject(),
              (QJsonObject{{"boardingStopId", 5003}, {"routeId", 42}, {"routeExecutionId", 88001},
                           {"axisName", "Kentro - Akti"}, {"stopName", "Agora"}, {"zoneName", "Kentro"}}));
}

TEST(InspectorResultTest, CodeTablesAndUnknownCodes)
{
    struct Case {
        int code;
        const char* text;
    };
    // Codes 100 and 200 share the text "Invalid", and 102 and 202 share "Not Allowed"; 209 has no
    // entry in the table and falls back to "Unknown".
    for (const Case& c : {Case{0, "Valid"}, Case{100, "Invalid"}, Case{200, "Invalid"}, Case{102, "Not Allowed"},
                          Case{202, "Not Allowed"}, Case{206, "Card Invalid Transaction Counter"},
                          Case{250, "Card Blocked (Lost)"}, Case{255, "Card Blocked Overlimit"},
                          Case{400, "Internal Error"}, Case{209, "Unknown"}}) {
        EXPECT_EQ(InspectorResult::denyReasonToString(static_cast<InspectorResult::DenyReason>(c.code)), c.text)
            << c.code;
    }
    EXPECT_EQ(InspectorResult::deviceTypeToString(InspectorResult::LoadingTerminal), "LOADING TERMINAL");
    // A value outside an enum's table, cast in directly, maps to "Unknown" instead of failing; the
    // same holds for transaction type 21 below.
    EXPECT_EQ(InspectorResult::deviceTypeToString(static_cast<InspectorResult::DeviceType>(4)), "Unknown");
    EXPECT_EQ(InspectorResult::transactionTypeToString(InspectorResult::Transfer), "TRANSFER");
    EXPECT_EQ(InspectorResult::transactionTypeToString(static_cast<InspectorResult::TransactionType>(21)), "Unknown");

    InspectorResult r;
    r.setDenyReason(static_cast<InspectorResult::DenyReason>(209));
    // The JSON keeps the unlisted numeric id 209 as it was set and pairs it with the fallback
    // text.
    EXPECT_EQ(r.toJson().value("denyReason").toObject(), (QJsonObject{{"id", 209}, {"description", "Unknown"}}));
}

// A refused card must never show the route, vehicle, product or times of the card before.
TEST(InspectorResultTest, ResetLeavesNothingOfTheResultBefore)
{
    InspectorResult r;
    InspectorResult::RouteInfo route;
    route.routeId = 42;
    route.axisName = "Kentro - Akti";
    r.setRouteInfo(route);
    r.setVehicleId(112);
    // This uses the int overload of setDeviceType, so reset must also clear a device type that was
    // set by number.
    r.setDeviceType(6);
    r.setFareProductName("Zoni");
    r.setInitialTimestamp(QDateTime(QDate(2024, 3, 5), QTime(17, 20), Qt::UTC));
    r.setResult(true);
    r.setDenyReason(InspectorResult::CardBlockedLost);
    r.setTransactionType(InspectorResult::Transfer);

    r.reset();
    // Comparing the whole JSON with that of a fresh result catches any field reset leaves behind,
    // including route, initial timestamp, deny reason and transaction type.
    EXPECT_EQ(r.toJson(), InspectorResult().toJson());
}
