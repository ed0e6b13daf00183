/*
 * Checks the route records: stops, stop groups, their member rows, axis stops and axes. Each is
 * built from back-office JSON, saved to its table and read back, and the tests also cover how they
 * link in memory. roundTrip creates the table, saves one record and returns the first one loaded.
 * makeStop, makeGroup and axisStopAt build linked objects. The AxisWithStops fixture lays out an
 * axis that passes group A, group B and A again, with one axis stop that has no stop, to check how
 * an axis derives its stops, stop groups and text dump.
 */
#include <gtest/gtest.h>

#include "database_support.h"
#include "ferovo/Axis.h"
#include "ferovo/AxisStop.h"
#include "ferovo/Stop.h"
#include "ferovo/StopGroup.h"
#include "ferovo/StopGroupStops.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace ferovo;
using testsupport::TempStore;

namespace {

QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

template <class T>
typename T::Ptr roundTrip(TempStore &store, const QJsonObject &json)
{
    store.db->createTable<T>();
    EXPECT_TRUE(store.db->insert<T>({typename T::Ptr(new T(json))}));
    const typename T::List loaded = store.db->findAll<T>();
    EXPECT_EQ(loaded.size(), 1);
    // value(0) returns a null Ptr when nothing loaded, so callers check it before use.
    return loaded.value(0);
}

StopGroup2::Ptr makeGroup(int id, const QString &identifier)
{
    return StopGroup2::Ptr(new StopGroup2(QJsonObject{{"id", id}, {"userIdentifier", identifier}}));
}

Stop2::Ptr makeStop(int id, const QString &name, const StopGroup2::Ptr &group = {})
{
    Stop2::Ptr stop(new Stop2(QJsonObject{{"id", id}, {"name", name}}));
    // Called with the default empty group too, which leaves the stop without a group.
    stop->setStopGroup(group);
    return stop;
}

AxisStop::Ptr axisStopAt(const Stop2::Ptr &stop)
{
    // A null stop gives stopId 0, so the axis stop's JSON and its linked stop stay consistent.
    AxisStop::Ptr axisStop(new AxisStop(QJsonObject{{"stopId", stop ? stop->id() : 0}}));
    axisStop->setStop(stop);
    return axisStop;
}

}  // namespace

// ---- Stops ---------------------------------------------------------------

TEST(Stop, EveryFieldSurvivesTheTripThroughItsTable)
{
    TempStore store;
    const Stop2::Ptr stop = roundTrip<Stop2>(store, parse(R"({
        "id": 101, "carriersId": 7, "latitude": 37.9838, "longitude": 23.7275,
        "userIdentifier": "SYN", "name": "Syntagma", "address": "Amalias 2", "phone": "210",
        "multiLanguageFieldsMap": {"name": {"el": "Syntagma-el", "en": "Syntagma-en"}}})"));
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->id(), 101);
    EXPECT_EQ(stop->carrierId(), 7);
    EXPECT_DOUBLE_EQ(stop->latitude(), 37.9838);
    EXPECT_DOUBLE_EQ(stop->longitude(), 23.7275);
    EXPECT_EQ(stop->userIdentifier(), "SYN");
    EXPECT_EQ(stop->name(), "Syntagma");
    EXPECT_EQ(stop->address(), "Amalias 2");
    EXPECT_EQ(stop->phone(), "210");
    EXPECT_EQ(stop->multiLang("en"), "Syntagma-en");
}

TEST(Stop, CoordinatesAreReadFromNumbersAndFromNumericText)
{
    struct Case { QJsonValue value; double expected; };
    // Coordinates come from JSON numbers or from numeric text with surrounding spaces trimmed. A
    // decimal comma, words, "nan", booleans, null and a missing key all read 0.
    const Case cases[] = {
        {37.5, 37.5},
        {QStringLiteral("37.25"), 37.25},
        {QStringLiteral("  -23.5 "), -23.5},
        {QStringLiteral("37,5"), 0.0},
        {QStringLiteral("north"), 0.0},
        {QStringLiteral("nan"), 0.0},
        {true, 0.0},
        {QJsonValue(), 0.0},
        {QJsonValue(QJsonValue::Undefined), 0.0},
    };
    for (const Case &c : cases) {
        QJsonObject json;
        if (!c.value.isUndefined()) {
            json.insert("latitude", c.value);
            json.insert("longitude", c.value);
        }
        EXPECT_DOUBLE_EQ(Stop2(json).latitude(), c.expected) << c.value.toVariant().toString().toStdString();
        // StopGroupStops reads its coordinates by the same rules as Stop2.
        EXPECT_DOUBLE_EQ(StopGroupStops(json).longitude(), c.expected);
    }
}

TEST(Stop, CoordinateGivenAsTextIsStoredAndLoadedAsNumber)
{
    TempStore store;
    const Stop2::Ptr stop = roundTrip<Stop2>(store, parse(R"({"id": 1, "latitude": " 38.25", "longitude": "x"})"));
    ASSERT_TRUE(stop);
    // A latitude sent as text " 38.25" is stored as a number, so it loads back as a JSON double.
    EXPECT_TRUE(stop->toJson().value("latitude").isDouble());
    EXPECT_DOUBLE_EQ(stop->latitude(), 38.25);
    // The unreadable "x" is stored and loaded as 0.
    EXPECT_DOUBLE_EQ(stop->longitude(), 0.0);
}

TEST(Stop, MissingTextIsStoredAsNullAndLoadsAsEmptyString)
{
    TempStore store;
    const Stop2::Ptr stop = roundTrip<Stop2>(store, parse(R"({"id": 1, "phone": ""})"));
    // A missing text is stored as NULL, while an empty one is stored as empty text.
    EXPECT_TRUE(store.scalar("SELECT address FROM Stops").isNull());
    EXPECT_FALSE(store.scalar("SELECT phone FROM Stops").isNull());
    ASSERT_TRUE(stop);
    // The NULL address loads as an empty JSON string rather than as JSON null.
    EXPECT_EQ(stop->toJson().value("address"), QJsonValue(QString("")));
}

TEST(Stop, TextFormNamesTheLinkedStopGroup)
{
    const Stop2::Ptr lonely = makeStop(5, "Agora");
    EXPECT_EQ(lonely->toString(), "[5] Agora (<none>)");

    const StopGroup2::Ptr zone = makeGroup(2, "Z2");
    EXPECT_EQ(makeStop(5, "Agora", zone)->toString(), "[5] Agora (Z2)");
    EXPECT_EQ(makeStop(5, "Agora", makeGroup(3, ""))->toString(), "[5] Agora ()");
}

TEST(Stop, StopDoesNotKeepItsStopGroupAlive)
{
    const Stop2::Ptr stop = makeStop(1, "a");
    {
        const StopGroup2::Ptr group = makeGroup(1, "G");
        group->setStops({stop});
        stop->setStopGroup(group);
        EXPECT_EQ(stop->stopGroup(), group);
    }
    // group was the only owner of the group object; once it goes out of scope the stop's link
    // reads null. So the stop's reference doesn't own its group, and the group and its stops can't
    // keep each other alive.
    EXPECT_FALSE(stop->stopGroup()) << "a group and its stops must not keep each other alive";
}

// ---- Stop groups ---------------------------------------------------------

TEST(StopGroup, EveryFieldSurvivesTheTripThroughItsTable)
{
    TempStore store;
    const StopGroup2::Ptr group = roundTrip<StopGroup2>(store, parse(R"({
        "id": 11, "carriersId": 2, "name": "Centre", "userIdentifier": "Z1", "axisId": 40,
        "defaultStopId": 101, "ordinal": 3, "multiLanguageFieldsMap": {"name": {"en": "C"}}})"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->id(), 11);
    EXPECT_EQ(group->carrierId(), 2);
    EXPECT_EQ(group->name(), "Centre");
    EXPECT_EQ(group->userIdentifier(), "Z1");
    EXPECT_EQ(group->axisId(), 40);
    EXPECT_EQ(group->defaultStopId(), 101);
    EXPECT_EQ(group->ordinal(), 3);
    EXPECT_EQ(group->multiLang("en"), "C");
    // Linked stops are not read from the table; they start empty until assigned.
    EXPECT_TRUE(group->stops().isEmpty());
}

TEST(StopGroup, TextFormShowsFirstFieldTextsAndStopCount)
{
    StopGroup2 group(parse(R"({"id": 4, "userIdentifier": "Z4",
        "multiLanguageFieldsMap": {"name": {"en": "North", "el": "Voreia"}, "alias": {"en": "N"}}})"));
    // The texts after the identifier come only from "alias", the field whose name sorts first; the
    // "el" text of "name" is not shown.
    EXPECT_EQ(group.toString(), "[4] Z4/N/ (0 Stops)");
    group.setStops({makeStop(1, "a"), makeStop(2, "b")});
    // The count follows the stops assigned with setStops.
    EXPECT_EQ(group.toString(), "[4] Z4/N/ (2 Stops)");
}

// ---- Stop-group members --------------------------------------------------

TEST(StopGroupStops, EveryFieldSurvivesTheTripThroughItsTable)
{
    TempStore store;
    const StopGroupStops::Ptr member = roundTrip<StopGroupStops>(store, parse(R"({
        "id": 900, "carriersId": 3, "stopGroupId": 11, "stopId": 101, "ordinal": 2,
        "stopIdentifier": "SYN", "stopName": "Syntagma", "enabled": true,
        "latitude": "37.5", "longitude": 23.25, "mainId": 77})"));
    ASSERT_TRUE(member);
    EXPECT_EQ(member->id(), 900);
    EXPECT_EQ(member->stopGroupId(), 11);
    EXPECT_EQ(member->stopId(), 101);
    EXPECT_EQ(member->ordinal(), 2);
    EXPECT_EQ(member->stopIdentifier(), "SYN");
    EXPECT_EQ(member->stopName(), "Syntagma");
    EXPECT_TRUE(member->enabled());
    EXPECT_DOUBLE_EQ(member->latitude(), 37.5);
    EXPECT_DOUBLE_EQ(member->longitude(), 23.25);
    EXPECT_EQ(member->mainId(), 77);
    // No carriersId was sent, and the loaded JSON shows that the table adds no carrier key either.
    EXPECT_EQ(member->carrierId(), 0) << "the table keeps no carrier";
    EXPECT_FALSE(member->toJson().contains("carriersId"));
}

TEST(StopGroupStops, OnlyTheJsonValueTrueEnablesAMember)
{
    TempStore store;
    store.db->createTable<StopGroupStops>();
    const StopGroupStops::Ptr asTrue(new StopGroupStops(parse(R"({"id": 1, "enabled": true})")));
    const StopGroupStops::Ptr asOne(new StopGroupStops(parse(R"({"id": 2, "enabled": 1})")));
    EXPECT_TRUE(asTrue->enabled());
    // Only the JSON value true enables a member; the number 1 reads false.
    EXPECT_FALSE(asOne->enabled());
    ASSERT_TRUE(store.db->insert<StopGroupStops>({asTrue, asOne}));
    // The flag is stored as the integer 1 or 0 and reads back the same way.
    EXPECT_EQ(store.scalar("SELECT enabled FROM StopGroupStops WHERE id = 1").toInt(), 1);
    EXPECT_EQ(store.scalar("SELECT enabled FROM StopGroupStops WHERE id = 2").toInt(), 0);
    const StopGroupStops::List loaded = store.db->findAll<StopGroupStops>();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_TRUE(loaded[0]->enabled());
    EXPECT_FALSE(loaded[1]->enabled());
}

TEST(StopGroupStops, ReadingAndStoringNeverAddMembers)
{
    TempStore store;
    store.db->createTable<StopGroupStops>();
    const StopGroupStops::Ptr member(new StopGroupStops(parse(R"({"id": 1})")));
    EXPECT_EQ(member->mainId(), 0);
    ASSERT_TRUE(store.db->insert<StopGroupStops>({member}));
    // Reading a missing member and saving the record add no default keys to the record's JSON.
    EXPECT_EQ(member->toJson(), parse(R"({"id": 1})"));
}

TEST(StopGroupStops, NullTextColumnsLoadAsJsonNullAndReadEmpty)
{
    TempStore store;
    store.db->createTable<StopGroupStops>();
    ASSERT_TRUE(store.exec("INSERT INTO StopGroupStops (id, stopName) VALUES (1, NULL)"));
    const StopGroupStops::List loaded = store.db->findAll<StopGroupStops>();
    ASSERT_EQ(loaded.size(), 1);
    // A NULL text column loads as JSON null here, yet the accessor still gives empty text.
    EXPECT_TRUE(loaded[0]->toJson().value("stopName").isNull());
    EXPECT_EQ(loaded[0]->stopName(), "");
    // With no enabled column value, the member is not enabled.
    EXPECT_FALSE(loaded[0]->enabled());
}

// ---- Axis stops ----------------------------------------------------------

TEST(AxisStop, EveryFieldSurvivesTheTripThroughItsTable)
{
    TempStore store;
    // The distances use the back-office spelling "sameSateKm" and "acrossSateKm", and the parent
    // comes as "parentStopsId"; the carrier that is sent is not stored.
    const AxisStop::Ptr axisStop = roundTrip<AxisStop>(store, parse(R"({
        "id": 500, "carriersId": 9, "axisId": 40, "stopId": 101, "ordinal": 4, "parentStopsId": 100,
        "enabled": true, "stopName": "Syntagma", "stopIdentifier": "SYN", "sameSateKm": 12.5,
        "acrossSateKm": 1.25, "acrossCarriersKm": 2.75, "duration": 3.5, "acceptPassengers": true,
        "acceptParcels": false, "disembarking": true, "mainId": 66})"));
    ASSERT_TRUE(axisStop);
    EXPECT_EQ(axisStop->id(), 500);
    EXPECT_EQ(axisStop->axisId(), 40);
    EXPECT_EQ(axisStop->stopId(), 101);
    EXPECT_EQ(axisStop->ordinal(), 4);
    EXPECT_EQ(axisStop->parentStopId(), 100);
    EXPECT_TRUE(axisStop->enabled());
    EXPECT_EQ(axisStop->stopName(), "Syntagma");
    EXPECT_EQ(axisStop->stopIdentifier(), "SYN");
    EXPECT_DOUBLE_EQ(axisStop->sameStateKm(), 12.5);
    EXPECT_DOUBLE_EQ(axisStop->acrossStateKm(), 1.25);
    EXPECT_DOUBLE_EQ(axisStop->acrossCarriersKm(), 2.75);
    EXPECT_DOUBLE_EQ(axisStop->duration(), 3.5);
    EXPECT_TRUE(axisStop->acceptPassengers());
    EXPECT_FALSE(axisStop->acceptParcels());
    EXPECT_TRUE(axisStop->disembarking());
    EXPECT_EQ(axisStop->mainId(), 66);
    EXPECT_EQ(axisStop->carrierId(), 0);
    // The table column, unlike the JSON key, is spelled "sameStateKm".
    EXPECT_DOUBLE_EQ(store.scalar("SELECT sameStateKm FROM AxisStop").toDouble(), 12.5);
}

TEST(AxisStop, StateDistancesAreReadUnderTheBackOfficeSpelling)
{
    // The correctly spelled keys are not the ones read, so both distances stay 0.
    EXPECT_DOUBLE_EQ(AxisStop(parse(R"({"sameStateKm": 12.5, "acrossStateKm": 3})")).sameStateKm(), 0.0);
    EXPECT_DOUBLE_EQ(AxisStop(parse(R"({"sameStateKm": 12.5, "acrossStateKm": 3})")).acrossStateKm(), 0.0);
}

TEST(AxisStop, NullStopNameLoadsAsJsonNull)
{
    TempStore store;
    store.db->createTable<AxisStop>();
    ASSERT_TRUE(store.exec("INSERT INTO AxisStop (id, stopName) VALUES (1, NULL)"));
    const AxisStop::List loaded = store.db->findAll<AxisStop>();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded[0]->toJson().value("stopName").isNull());
    EXPECT_EQ(loaded[0]->stopName(), "");
}

// ---- Axes ----------------------------------------------------------------

TEST(Axis, AxisStopListIsRewrittenToTheStopIds)
{
    const Axis axis(parse(R"({"id": 1, "axisStopList": [{"stopId": 5}, {"stopId": 7}, {"stopId": 5},
                                                         {"stopId": "9"}, 3]})"));
    // Each entry is replaced by its stopId, and duplicates keep their place. A stopId given as
    // text and an entry that is not an object both become 0.
    EXPECT_EQ(axis.toJson().value("axisStopList").toArray(), (QJsonArray{5, 7, 5, 0, 0}));
    EXPECT_EQ(Axis(parse(R"({"id": 1})")).toJson().value("axisStopList").toArray(), QJsonArray());
    // A missing list or one that is not an array becomes an empty array.
    EXPECT_EQ(Axis(parse(R"({"axisStopList": "junk"})")).toJson().value("axisStopList").toArray(), QJsonArray());
}

TEST(Axis, FlagsAcceptTrueAndNonZeroWholeNumbers)
{
    struct Case { QJsonValue value; bool expected; };
    // true and any non-zero whole number set a flag; 0, fractions such as 0.5, text, null and a
    // missing key don't.
    const Case cases[] = {
        {true, true}, {1, true}, {-2, true}, {false, false}, {0, false}, {0.5, false},
        {QStringLiteral("1"), false}, {QJsonValue(), false}, {QJsonValue(QJsonValue::Undefined), false},
    };
    for (const Case &c : cases) {
        QJsonObject json;
        if (!c.value.isUndefined()) {
            json.insert("syncTriangle", c.value);
            json.insert("circularRoute", c.value);
        }
        EXPECT_EQ(Axis(json).syncTriangle(), c.expected) << c.value.toVariant().toString().toStdString();
        EXPECT_EQ(Axis(json).circularRoute(), c.expected);
    }
}

TEST(Axis, EveryStoredFieldSurvivesTheTripThroughItsTable)
{
    TempStore store;
    Axis source(parse(R"({"id": 40, "carriersId": 2, "name": "Piraeus - Kifisia", "userIdentifier": "X40",
        "oppositeAxisId": 41, "oppositeAxisUuid": "u-41", "consortiumId": 5, "syncTriangle": 1,
        "jointOperationCode": "J9", "circularRoute": false, "axisStopList": [{"stopId": 1}],
        "multiLanguageFieldsMap": {"name": {"en": "Line 40"}}})"));
    // Saving from source.toJson() passes the list already rewritten to stop ids, yet it is stored
    // neither as a JSON key nor in the axisStopIds column.
    const Axis::Ptr axis = roundTrip<Axis>(store, source.toJson());
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->id(), 40);
    EXPECT_EQ(axis->carrierId(), 2);
    EXPECT_EQ(axis->name(), "Piraeus - Kifisia");
    EXPECT_EQ(axis->userIdentifier(), "X40");
    EXPECT_EQ(axis->oppositeAxisId(), 41);
    EXPECT_EQ(axis->oppositeAxisUuid(), "u-41");
    EXPECT_EQ(axis->consortiumId(), 5);
    // The number 1 given for syncTriangle loads back as true.
    EXPECT_TRUE(axis->syncTriangle());
    EXPECT_EQ(axis->jointOperationCode(), "J9");
    EXPECT_FALSE(axis->circularRoute());
    EXPECT_EQ(axis->multiLang("en"), "Line 40");
    EXPECT_FALSE(axis->toJson().contains("axisStopList"));
    EXPECT_TRUE(store.scalar("SELECT axisStopIds FROM Axis").isNull());
}

TEST(Axis, NullTextColumnsLoadAsEmptyTexts)
{
    TempStore store;
    store.db->createTable<Axis>();
    ASSERT_TRUE(store.exec("INSERT INTO Axis (id) VALUES (3)"));
    const Axis::List loaded = store.db->findAll<Axis>();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->name(), "");
    // Unlike StopGroupStops and AxisStop, an axis loads NULL text columns as empty JSON strings
    // rather than JSON null.
    EXPECT_TRUE(loaded[0]->toJson().value("name").isString());
}

class AxisWithStops : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each stop already points at its group; setStops gives the groups their stop lists, and
        // setAxisStops sets the order along the axis.
        groupA->setStops({a1, a2, a3});
        groupB->setStops({b1});
        // Along the axis: A A B A, plus one axis stop whose stop is unknown.
        axis->setAxisStops({axisStopAt(a1), axisStopAt(a2), axisStopAt(nullptr), axisStopAt(b1), axisStopAt(a3)});
    }

    // Default member initializers run before SetUp, so every object exists when it is linked. The
    // fixture also keeps the groups alive, since the stops alone don't.
    StopGroup2::Ptr groupA = makeGroup(1, "ZA");
    StopGroup2::Ptr groupB = makeGroup(2, "ZB");
    Stop2::Ptr a1 = makeStop(11, "a1", groupA);
    Stop2::Ptr a2 = makeStop(12, "a2", groupA);
    Stop2::Ptr b1 = makeStop(21, "b1", groupB);
    Stop2::Ptr a3 = makeStop(13, "a3", groupA);
    Axis::Ptr axis = Axis::Ptr(new Axis(parse(
        R"({"id": 40, "userIdentifier": "X40", "name": "Line", "oppositeAxisId": 41, "carriersId": 2,
            "consortiumId": 5, "circularRoute": true, "jointOperationCode": "J9"})")));
};

TEST_F(AxisWithStops, StopsFollowTheAxisStopsWithGapsWhereNoStopIsLinked)
{
    // stops() keeps one slot per axis stop, with a null where the axis stop has no linked stop.
    EXPECT_EQ(axis->stops(), (Stop2::List{a1, a2, Stop2::Ptr(), b1, a3}));
    // Filtering by group id drops the null slot and keeps the order of passage.
    EXPECT_EQ(axis->stopsInStopGroup(1), (Stop2::List{a1, a2, a3}));
    EXPECT_EQ(axis->stopsInStopGroup(2), (Stop2::List{b1}));
    EXPECT_TRUE(axis->stopsInStopGroup(99).isEmpty());
}

TEST_F(AxisWithStops, StopGroupsAreFreshCopiesInOrderOfPassage)
{
    const StopGroup2::List groups = axis->stopGroups();
    // Passing A, B and then A again gives three entries, group 1 twice, not one entry per distinct
    // group.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0]->id(), 1);
    EXPECT_EQ(groups[1]->id(), 2);
    EXPECT_EQ(groups[2]->id(), 1);
    // Each copy lists all stops of its group, not just those passed in that stretch.
    EXPECT_EQ(groups[0]->stops(), (Stop2::List{a1, a2, a3}));
    EXPECT_EQ(groups[2]->stops(), (Stop2::List{a1, a2, a3}));
    // The entries are new objects, so changing their stop lists leaves the shared groups alone.
    EXPECT_NE(groups[0], groupA);

    groups[1]->setStops({});
    EXPECT_EQ(groupB->stops().size(), 1) << "the route manager's group is untouched";
}

TEST_F(AxisWithStops, TextDumpListsGroupsAndLinkedStops)
{
    const QString expected = QStringLiteral(
        "--- Axis ----------------------------------------\n"
        "ID               : [40] X40/Line\n"
        "Opposite Axis    : [41] <none>;/<none>;\n"
        "Carrier ID       : 2\n"
        "Consortium ID    : 5\n"
        "Circular Route   : yes\n"
        "Sync Triangle    : no\n"
        "Joint Op Code    : J9\n"
        "Stop Groups      : 3\n"
        "  [1] ZA// (3 Stops)\n"
        "  [2] ZB// (1 Stops)\n"
        "  [1] ZA// (3 Stops)\n"
        "Stops            : 5\n"
        "  [11] a1 (ZA)\n"
        "  [12] a2 (ZA)\n"
        "  [21] b1 (ZB)\n"
        "  [13] a3 (ZA)\n"
        "-------------------------------------------------");
    EXPECT_EQ(axis->toString(), expected);

    const Axis::Ptr opposite(new Axis(parse(R"({"id": 41, "userIdentifier": "X41", "name": "Back"})")));
    axis->setOppositeAxis(opposite);
    // Once the opposite axis is linked, its own identifier and name appear in place of the
    // placeholders.
    EXPECT_TRUE(axis->toString().contains("\nOpposite Axis    : [41] X41/Back\n"));
}

TEST(Axis, AxisWithoutAxisStopsHasNoStopsAndNoGroups)
{
    const Axis axis(parse(R"({"id": 1})"));
    EXPECT_TRUE(axis.stops().isEmpty());
    EXPECT_TRUE(axis.stopGroups().isEmpty());
    // With no axis stops, both counts read 0 and no entry lines follow.
    EXPECT_TRUE(axis.toString().contains("\nStop Groups      : 0\nStops            : 0\n"));
}
