/*
 * Checks how a Route is built from the OBU route document: status, axis and execution data, zones
 * (stop groups) with their stops, and the starting stop. Each case loads a trip fixture, edits it
 * through withData or withGroup, and constructs a Route. The route either throws a runtime_error
 * with a fixed message or answers lookups, returning default objects for unknown ids. Departure
 * times are parsed under a fixed local zone set through LocalZone, and logging is captured through
 * TripLog. Copies and the Qt meta type registration of shared_ptr<Route> are checked as well.
 */
#include "ferovo/trip/route.h"
#include "support/fixtures.h"
#include "trip_log.h"
#include "support/localzone.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <stdexcept>

using ferovo::Route;
using ferovo::Stop;
using ferovo::StopGroup;

namespace {

// Loads a route document from the trip fixtures; route_start.json unless another is named.
QJsonObject routeFixture(const char* name = "route_start.json")
{
    return testsupport::loadJsonFixture("trip", name);
}

// Applies a change to "data" of a route document.
QJsonObject withData(QJsonObject doc, const std::function<void(QJsonObject&)>& change)
{
    // The document is taken by value and the changed data is written back into that copy. A
    // missing data member starts as an empty object that the change then fills.
    QJsonObject data = doc.value("data").toObject();
    change(data);
    doc["data"] = data;
    return doc;
}

// Applies a change to one element of "data"."stopGroups".
QJsonObject withGroup(const QJsonObject& doc, int index, const std::function<void(QJsonObject&)>& change)
{
    // QJson containers hand out values, not references, so the group is copied out, changed and
    // written back into a copied array, which is then written back into data.
    return withData(doc, [&](QJsonObject& data) {
        QJsonArray groups = data.value("stopGroups").toArray();
        QJsonObject group = groups.at(index).toObject();
        change(group);
        groups[index] = group;
        data["stopGroups"] = groups;
    });
}

// Ids in the route's stop order, so a test can compare a whole sequence at once.
std::vector<int> stopIds(const std::vector<Stop>& stops)
{
    std::vector<int> ids;
    for (const Stop& stop : stops)
        ids.push_back(stop.getId());
    return ids;
}

// Ordinals in the set's iteration order.
std::vector<int> ordinalsOf(const std::set<Stop>& stops)
{
    std::vector<int> ordinals;
    for (const Stop& stop : stops)
        ordinals.push_back(stop.getOrdinal());
    return ordinals;
}

using testsupport::LocalZone;

}  // namespace

// route_start.json must parse as a started route on axis 101 with nine stops in three zones; stop
// 5005 sits in zone 12, whose single zone ordinal is 2 and whose stops carry ordinals 4 to 6.
TEST(RouteParse, ReadsStartedRouteFromObuDocument)
{
    const Route route(routeFixture());

    EXPECT_EQ(route.getStatus(), Route::Started);
    EXPECT_EQ(route.getAxisId(), 101);
    EXPECT_EQ(route.getAxisName(), "Kentro - Limani");
    EXPECT_EQ(route.getPublicId(), 17);
    EXPECT_EQ(route.getRouteExecution().tripsExecutionId, 88231);
    EXPECT_EQ(route.getRouteExecution().tripsRouteId, 4410);
    EXPECT_EQ(stopIds(route.getStops()), (std::vector<int>{5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009}));
    EXPECT_EQ(route.getStopGroups().size(), 3u);

    const Stop stop = route.getStop(5005);
    EXPECT_EQ(stop.getName(), "Stadio");
    EXPECT_EQ(stop.getPublicId(), 1005);
    EXPECT_EQ(stop.getOrdinal(), 5);
    EXPECT_FLOAT_EQ(stop.getLatitude(), 37.97302f);
    EXPECT_FLOAT_EQ(stop.getLongitude(), 23.74018f);

    const StopGroup zone = route.getStopGroupFromStop(5005);
    EXPECT_EQ(zone.getId(), 12);
    EXPECT_EQ(zone.getPublicId(), 2);
    EXPECT_EQ(zone.getName(), "Ippodromos");
    EXPECT_EQ(zone.getOrdinals(), std::vector<int>{2});
    EXPECT_EQ(ordinalsOf(zone.getStops()), (std::vector<int>{4, 5, 6}));
}

// Under a UTC+2 local zone the trailing Z is ignored and the text is read as local time: 06:30
// becomes 04:30 UTC. A 2040 date must still convert, beyond what a signed 32-bit seconds count can
// hold. Text in any other format, and empty text, give 0.
TEST(RouteParse, DepartureDateIsReadAsLocalTimeDespiteTheZ)
{
    // Fixes local time to UTC+2 so that the expected epoch values do not depend on the machine's
    // own zone.
    LocalZone athens("EET-2");
    struct Case {
        const char* text;
        qint64 expected;
    };
    const Case cases[] = {
        {"2026-12-14T06:30:00Z", QDateTime(QDate(2026, 12, 14), QTime(4, 30), Qt::UTC).toSecsSinceEpoch()},
        // past the 32-bit end of time
        {"2040-01-01T00:00:00Z", QDateTime(QDate(2039, 12, 31), QTime(22, 0), Qt::UTC).toSecsSinceEpoch()},
        {"14/12/2026 06:30:00", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        const Route route(withData(routeFixture(), [&](QJsonObject& data) {
            QJsonObject execution = data.value("routeExecution").toObject();
            execution["departureDate"] = c.text;
            data["routeExecution"] = execution;
        }));
        EXPECT_EQ(route.getRouteExecution().departureDate, c.expected) << c.text;
    }
}

// A default route, a route from an empty object, the end fixture and a start document switched to
// status end all report Ended. Each has axis 0, no stops, no zones and a current stop with id 0,
// so an end status skips the data member even when it is present.
TEST(RouteParse, EndedRouteReadsNothingElse)
{
    const Route empty{QJsonObject()};
    const Route byDefault;
    const Route ended(routeFixture("route_end.json"));
    QJsonObject endWithData = routeFixture();
    endWithData["status"] = "end";
    const Route endedWithData(endWithData);

    for (const Route* route : {&empty, &byDefault, &ended, &endedWithData}) {
        EXPECT_EQ(route->getStatus(), Route::Ended);
        EXPECT_EQ(route->getAxisId(), 0);
        EXPECT_TRUE(route->getStops().empty());
        EXPECT_TRUE(route->getStopGroups().empty());
        EXPECT_EQ(route->getCurrentStop().getId(), 0);
    }
}

// Each broken document must throw std::runtime_error with a fixed message. A status in capitals, a
// number or no status gives the status message. A missing, empty or non-array stopGroups gives the
// StopGroup message. A zone with empty or missing stops, or a zone entry that is not an object,
// gives the Stop message.
TEST(RouteParse, RefusesBrokenDocumentsWithTheirReason)
{
    const QJsonObject start = routeFixture();
    auto withStatus = [&](const QJsonValue& status) {
        QJsonObject doc = start;
        doc["status"] = status;
        return doc;
    };
    auto withoutStatus = [&] {
        QJsonObject doc = start;
        doc.remove("status");
        return doc;
    };
    auto withoutData = [&] {
        QJsonObject doc = start;
        doc.remove("data");
        return doc;
    };
    struct Case {
        const char* name;
        QJsonObject doc;
        const char* error;
    };
    const Case cases[] = {
        {"status in capitals", withStatus("START"), "Unknown route mStatus"},
        {"status as number", withStatus(0), "Unknown route mStatus"},
        {"no status", withoutStatus(), "Unknown route mStatus"},
        {"no data", withoutData(), "No StopGroup received"},
        {"empty stopGroups", withData(start, [](QJsonObject& d) { d["stopGroups"] = QJsonArray(); }),
         "No StopGroup received"},
        {"stopGroups not an array", withData(start, [](QJsonObject& d) { d["stopGroups"] = QJsonObject(); }),
         "No StopGroup received"},
        {"empty stops", withGroup(start, 1, [](QJsonObject& g) { g["stops"] = QJsonArray(); }), "No Stop received"},
        {"no stops", withGroup(start, 2, [](QJsonObject& g) { g.remove("stops"); }), "No Stop received"},
        {"stop group not an object",
         withData(start, [](QJsonObject& d) { d["stopGroups"] = QJsonArray{42}; }), "No Stop received"},
    };
    // A document that constructs without throwing is reported by its case name; nothing else about
    // that route is checked.
    for (const Case& c : cases) {
        try {
            Route route(c.doc);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.name;
        }
    }
}

// Members with an unexpected JSON type read as 0 instead of throwing. This covers publicRouteId as
// a number or as non-numeric text, routeId as text, as a fraction or as a number beyond the int
// range, and publicStopGroupId, publicStopId and latitude in the types set here.
TEST(RouteParse, MistypedMembersReadAsZero)
{
    const QJsonObject start = routeFixture();
    auto withAxis = [&](const char* key, const QJsonValue& value) {
        return withData(start, [&](QJsonObject& data) {
            QJsonObject axis = data.value("axis").toObject();
            axis[key] = value;
            data["axis"] = axis;
        });
    };
    EXPECT_EQ(Route(withAxis("publicRouteId", 17)).getPublicId(), 0);
    EXPECT_EQ(Route(withAxis("publicRouteId", "17A")).getPublicId(), 0);
    EXPECT_EQ(Route(withAxis("routeId", "101")).getAxisId(), 0);
    EXPECT_EQ(Route(withAxis("routeId", 101.5)).getAxisId(), 0);
    EXPECT_EQ(Route(withAxis("routeId", 1e12)).getAxisId(), 0);

    const Route stops(withGroup(start, 0, [](QJsonObject& group) {
        group["publicStopGroupId"] = 1;
        QJsonArray list = group.value("stops").toArray();
        QJsonObject stop = list.at(0).toObject();
        stop["publicStopId"] = 1001;
        stop["latitude"] = "37.98412";
        list[0] = stop;
        group["stops"] = list;
    }));
    EXPECT_EQ(stops.getStopGroupFromStop(5001).getPublicId(), 0);
    EXPECT_EQ(stops.getStop(5001).getPublicId(), 0);
    EXPECT_EQ(stops.getStop(5001).getLatitude(), 0.0f);
}

// In route_loop.json zone 11 comes up twice along the stop order. Both visits merge into one group
// with ordinals 1 and 5 and stops of ordinals 1, 2, 5 and 6, leaving two groups. The stop list
// still keeps the full path, with 5002 and 5001 visited a second time.
TEST(RouteParse, MergesAZoneThatTheRoutePassesTwice)
{
    const Route route(routeFixture("route_loop.json"));

    const StopGroup kentro = route.getStopGroupFromStop(5001);
    EXPECT_EQ(kentro.getId(), 11);
    EXPECT_EQ(kentro.getName(), "Kentro");  // the first element names the zone
    EXPECT_EQ(kentro.getOrdinals(), (std::vector<int>{1, 5}));
    EXPECT_EQ(ordinalsOf(kentro.getStops()), (std::vector<int>{1, 2, 5, 6}));
    EXPECT_EQ(route.getStopGroups().size(), 2u);
    EXPECT_EQ(stopIds(route.getStops()), (std::vector<int>{5001, 5002, 5004, 5005, 5002, 5001}));
    // With 5001 listed twice, the answer is 5002, the stop after its first visit, not the end of
    // the route.
    EXPECT_EQ(route.getNextStopId(5001), 5002);
}

// A stop whose ordinal is already taken in the same zone is dropped: 5099 added at ordinal 2
// leaves nine stops, 5002 keeps ordinal 2, and every lookup of 5099 finds nothing.
TEST(RouteParse, SecondStopWithOneOrdinalInAZoneIsDropped)
{
    const Route route(withGroup(routeFixture(), 0, [](QJsonObject& group) {
        QJsonArray list = group.value("stops").toArray();
        list.append(QJsonObject{{"id", 5099}, {"name", "Agora (duplicate)"}, {"ordinal", 2}, {"publicStopId", "1099"}});
        group["stops"] = list;
    }));
    EXPECT_EQ(route.getStops().size(), 9u);
    EXPECT_EQ(route.getStop(5002).getOrdinal(), 2);
    EXPECT_FALSE(route.containsStopId(5099));
    EXPECT_EQ(route.getStop(5099).getId(), 0);
}

// The starting stop is the first stop of the zone with the lowest ordinal, whatever order the
// zones or their stops arrive in. On a tie the zone met first in the document wins. With the zones
// reversed and all at ordinal 1 the route starts at 5007 in Limani; with all at the largest int,
// in document order, it starts at 5001.
TEST(RouteParse, StartsAtFirstStopOfTheLowestZoneWhateverTheDocumentOrder)
{
    const QJsonObject start = routeFixture();
    auto reversed = [](const QJsonObject& doc) {
        return withData(doc, [](QJsonObject& data) {
            QJsonArray groups;
            for (const QJsonValue& group : data.value("stopGroups").toArray())
                groups.prepend(group);
            data["stopGroups"] = groups;
        });
    };
    auto everyOrdinal = [](const QJsonObject& doc, int ordinal) {
        return withData(doc, [&](QJsonObject& data) {
            QJsonArray groups = data.value("stopGroups").toArray();
            for (int i = 0; i < groups.size(); ++i) {
                QJsonObject group = groups.at(i).toObject();
                group["ordinal"] = ordinal;
                groups[i] = group;
            }
            data["stopGroups"] = groups;
        });
    };
    // Reversing the stops inside the first zone checks that the start still comes out as 5001.
    auto stopsReversedInFirstZone = withGroup(start, 0, [](QJsonObject& group) {
        QJsonArray stops;
        for (const QJsonValue& stop : group.value("stops").toArray())
            stops.prepend(stop);
        group["stops"] = stops;
    });

    struct Case {
        const char* name;
        QJsonObject doc;
        int stopId;
    };
    const Case cases[] = {
        {"document order", start, 5001},
        {"zones reversed", reversed(start), 5001},
        {"stops reversed in the zone", stopsReversedInFirstZone, 5001},
        {"tie keeps the earlier zone", everyOrdinal(reversed(start), 1), 5007},
        {"every zone at the highest ordinal", everyOrdinal(start, 2147483647), 5001},
        {"boundary route", routeFixture("route_boundary.json"), 5002},
    };
    for (const Case& c : cases) {
        const Route route(c.doc);
        EXPECT_EQ(route.getCurrentStop().getId(), c.stopId) << c.name;
        EXPECT_EQ(route.getCurrentStopId(), c.stopId) << c.name;
    }
}

// Stop 5004 resolves to zone 12 and appears at both the start and the end of the stop order.
TEST(RouteParse, BoundaryStopBelongsToTheZoneWithTheSmallerId)
{
    const Route route(routeFixture("route_boundary.json"));
    EXPECT_EQ(route.getStopGroupFromStop(5004).getId(), 12);
    EXPECT_EQ(stopIds(route.getStops()), (std::vector<int>{5004, 5007, 5009, 5002, 5003, 5004}));
}

// getNextStopId gives -1 after the last stop. Unknown ids give a default Stop and StopGroup with
// id 0, null names and empty collections. With no progress yet, the current zone is 11 and the
// current stop is its first.
TEST(RouteParse, LookUpsAnswerDefaultsForUnknownStops)
{
    const Route route(routeFixture());

    EXPECT_EQ(route.getNextStopId(5003), 5004);
    EXPECT_EQ(route.getNextStopId(5009), -1);
    EXPECT_TRUE(route.containsStopId(5009));
    EXPECT_FALSE(route.containsStopId(404));

    const Stop unknown = route.getStop(404);
    EXPECT_EQ(unknown.getId(), 0);
    EXPECT_TRUE(unknown.getName().isNull());
    const StopGroup none = route.getStopGroupFromStop(404);
    EXPECT_EQ(none.getId(), 0);
    EXPECT_TRUE(none.getName().isNull());
    EXPECT_TRUE(none.getOrdinals().empty());
    EXPECT_TRUE(none.getStops().empty());

    EXPECT_EQ(route.getCurrentStopGroup().getId(), 11);
    EXPECT_EQ(route.getCurrentStop().getName(), "Plateia Eleftherias");
}

// Route::log writes at info level one route line, then per zone one line followed by its stops,
// indented. route_loop.json gives 1 + 2 + 6 lines, with the merged Kentro zone listing the stops
// of both visits before Ippodromos. Zone ordinals print through Qt's debug form of std::vector.
TEST(RouteParse, LogsRouteZonesAndStops)
{
    const Route route(routeFixture("route_loop.json"));
    TripLog log;
    route.log();
    const QStringList lines = log.lines(QtInfoMsg);
    ASSERT_EQ(lines.size(), 1 + 2 + 6);
    EXPECT_EQ(lines.at(0), "[ferovo.route] Route 'Kentro - Ippodromos - Kentro'(mAxisId=102)");
    EXPECT_EQ(lines.at(1), "[ferovo.stopgroup] Stop Group 'Kentro' (id=11, ordinals=std::vector(1, 5))");
    EXPECT_EQ(lines.at(2), "[ferovo.stop]     Stop 'Plateia Eleftherias' (id=5001, ordinal=1)");
    EXPECT_EQ(lines.at(5), "[ferovo.stop]     Stop 'Plateia Eleftherias' (id=5001, ordinal=6)");
    EXPECT_EQ(lines.at(6), "[ferovo.stopgroup] Stop Group 'Ippodromos' (id=12, ordinals=std::vector(2))");
}

// A copy carries the vehicle, carrier and device ids. A progress event accepted by the copy moves
// only the copy's current stop to 5004, while the original stays at 5001.
TEST(RouteParse, CopiesAreIndependent)
{
    Route original(routeFixture());
    original.setVehicleId("BUS-0412");
    original.setCarrierId(7);
    original.setDeviceId(33);

    Route copy = original;
    EXPECT_EQ(copy.getVehicleId(), "BUS-0412");
    EXPECT_EQ(copy.getCarrierId(), 7);
    EXPECT_EQ(copy.getDeviceId(), 33);

    ASSERT_TRUE(copy.acceptRouteProgress(ferovo::RouteProgress(
            testsupport::loadJsonFixture("trip", "progress_arrived_5004.json"))));
    EXPECT_EQ(copy.getCurrentStop().getId(), 5004);
    EXPECT_EQ(original.getCurrentStop().getId(), 5001);
}

TEST(RouteParse, SharedRouteTravelsUnderItsRegisteredName)
{
    // the registration that main makes before the application object exists
    qRegisterMetaType<std::shared_ptr<Route>>("ferovo_route_ptr");
    // The registered name must resolve to the same meta type id, and a QVariant holding the
    // pointer must return that same pointer.
    EXPECT_EQ(QMetaType::type("ferovo_route_ptr"), qMetaTypeId<std::shared_ptr<Route>>());

    const auto route = std::make_shared<Route>(routeFixture());
    const QVariant carried = QVariant::fromValue(route);
    EXPECT_EQ(carried.value<std::shared_ptr<Route>>(), route);
}
