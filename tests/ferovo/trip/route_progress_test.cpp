/*
 * Checks how RouteProgress reads an onboard event from JSON and how Route takes such events in.
 * Inputs come from the trip fixture folder through tripFixture and progressFixture.
 * route_start.json is the route most tests begin on, and its current stop is 5001. Parsing cases
 * cover the exact event names, the progress% field and integer ids. Acceptance cases cover moving
 * the current stop, refusal with its logged warnings, an ended route and the fare check log. The
 * last tests check the progress a route reports before any event.
 */
#include "ferovo/trip/route.h"
#include "support/fixtures.h"
#include "trip_log.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using ferovo::Route;
using ferovo::RouteProgress;

namespace {

// Each test builds its own Route or RouteProgress from a freshly loaded object, so no state passes
// between tests.
QJsonObject tripFixture(const char* name)
{
    return testsupport::loadJsonFixture("trip", name);
}

RouteProgress progressFixture(const char* name)
{
    return RouteProgress(tripFixture(name));
}

}  // namespace

TEST(RouteProgressParse, ReadsTheObuEvent)
{
    const RouteProgress progress = progressFixture("progress_arrived_5004.json");
    EXPECT_EQ(progress.getEventType(), RouteProgress::Arrived);
    EXPECT_EQ(progress.getAxisId(), 101);
    EXPECT_EQ(progress.getStopId(), 5004);
    EXPECT_EQ(progress.getStopSequence(), 4);
    EXPECT_DOUBLE_EQ(progress.getProgress(), 38.0);
    EXPECT_TRUE(progress.hasProgress());
}

TEST(RouteProgressParse, EventNamesAreExactAndAnythingElseIsApproaching)
{
    // Only the three exact lowercase names map to 0, 1 and 2. A capitalised name, an unknown name,
    // a number and null all fall back to 0, the same value as approaching.
    const std::pair<QJsonValue, int> cases[] = {
        {"approaching", 0}, {"arrived", 1}, {"leaving", 2},
        {"Arrived", 0},     {"departed", 0}, {1, 0},
        {QJsonValue::Null, 0},
    };
    for (const auto& [event, type] : cases)
        EXPECT_EQ(RouteProgress(QJsonObject{{"event", event}}).getEventType(), type) << event.toVariant().toString().toStdString();
    // A missing event key also reads as 0.
    EXPECT_EQ(RouteProgress(QJsonObject{}).getEventType(), 0);
}

TEST(RouteProgressParse, ProgressPercentIsWholeOrZero)
{
    struct Case {
        const char* name;
        QJsonObject json;
        double progress;
        bool hasProgress;
    };
    // hasProgress is false only when progress% is present and null. A fraction such as 42.5, the
    // text "42" or a missing key all read as 0 with hasProgress still true, so a 0 alone cannot
    // tell an unread value from a real zero.
    const Case cases[] = {
        {"null", {{"progress%", QJsonValue::Null}}, 0, false},
        {"whole", {{"progress%", 42}}, 42, true},
        {"fraction", {{"progress%", 42.5}}, 0, true},
        {"text", {{"progress%", "42"}}, 0, true},
        {"missing", {}, 0, true},
    };
    for (const Case& c : cases) {
        const RouteProgress progress(c.json);
        EXPECT_DOUBLE_EQ(progress.getProgress(), c.progress) << c.name;
        EXPECT_EQ(progress.hasProgress(), c.hasProgress) << c.name;
    }
    // A default-constructed progress behaves like one read from an empty object, with hasProgress
    // true.
    EXPECT_TRUE(RouteProgress().hasProgress());  // as read from an empty document
    // Ids must be JSON integers: the text "101" under routeId gives axis 0, and 5004.5 under
    // stopId gives stop 0.
    EXPECT_EQ(RouteProgress(QJsonObject{{"routeId", "101"}, {"stopId", 5004.5}}).getAxisId(), 0);
    EXPECT_EQ(RouteProgress(QJsonObject{{"routeId", "101"}, {"stopId", 5004.5}}).getStopId(), 0);
}

TEST(RouteProgressAccept, ArrivingMovesTheCurrentStopAndLeavingKeepsIt)
{
    Route route(tripFixture("route_start.json"));

    EXPECT_TRUE(route.acceptRouteProgress(progressFixture("progress_arrived_5004.json")));
    EXPECT_EQ(route.getCurrentStop().getId(), 5004);
    // The arrival also moves the current stop group, here to 12.
    EXPECT_EQ(route.getCurrentStopGroup().getId(), 12);

    // A leaving event for another stop of the route, here 5008, is accepted, yet the current stop
    // stays at 5004.
    QJsonObject leavingElsewhere = tripFixture("progress_leaving_5004.json");
    leavingElsewhere["stopId"] = 5008;
    EXPECT_TRUE(route.acceptRouteProgress(RouteProgress(leavingElsewhere)));
    EXPECT_EQ(route.getCurrentStop().getId(), 5004);

    // Approaching 5001 moves the current stop back to the first stop, so the current stop may go
    // backwards.
    EXPECT_TRUE(route.acceptRouteProgress(progressFixture("progress_approaching_5001.json")));
    EXPECT_EQ(route.getCurrentStop().getId(), 5001);
}

TEST(RouteProgressAccept, RefusesEventsThatDoNotFitTheRoute)
{
    Route route(tripFixture("route_start.json"));
    struct Case {
        const char* fixture;
        const char* warning;
    };
    // Both canAcceptRouteProgress and acceptRouteProgress log the same warning, so two identical
    // lines are expected per case. No info lines appear, so the fare check messages are not
    // written for a refused event.
    const Case cases[] = {
        // the stop exists on this route, the axis does not
        {"progress_other_axis.json", "[ferovo.route] RouteProgress.routeId(202) does not refer to current routeId(101)"},
        {"progress_unknown_stop.json", "[ferovo.route] RouteProgress.stopId(6100) is not part of current Route"},
    };
    for (const Case& c : cases) {
        // A fresh log for each case keeps one case's warnings out of the next.
        TripLog log;
        const RouteProgress progress = progressFixture(c.fixture);
        EXPECT_FALSE(route.canAcceptRouteProgress(progress)) << c.fixture;
        EXPECT_FALSE(route.acceptRouteProgress(progress)) << c.fixture;
        EXPECT_EQ(route.getCurrentStop().getId(), 5001) << c.fixture;
        EXPECT_EQ(log.lines(QtWarningMsg), QStringList({c.warning, c.warning})) << c.fixture;
        EXPECT_TRUE(log.lines(QtInfoMsg).isEmpty()) << c.fixture;
    }
}

TEST(RouteProgressAccept, EndedRouteAcceptsNothing)
{
    // A default Route has current stop id 0 and refuses even a progress built from two zeros.
    Route route;
    EXPECT_FALSE(route.acceptRouteProgress(RouteProgress(0, 0)));
    EXPECT_EQ(route.getCurrentStop().getId(), 0);
}

TEST(RouteProgressAccept, LogsTheFareCheck)
{
    Route route(tripFixture("route_start.json"));
    TripLog log;
    // Accepting an arrival at 5008 writes exactly these two info lines and nothing else at that
    // level.
    ASSERT_TRUE(route.acceptRouteProgress(progressFixture("progress_arrived_5008.json")));
    EXPECT_EQ(log.lines(QtInfoMsg), QStringList({"[ferovo.route] Start checking FareProduct validity...",
                                                  "[ferovo.route] Done checking FareProduct validity!"}));
}

TEST(RouteFirstProgress, IsAnApproachToTheFirstStopOfTheLowestZone)
{
    struct Case {
        const char* fixture;
        int axisId;
        int stopId;
    };
    // route_end.json still yields an Approaching progress, but with axis and stop 0. Every first
    // progress has progress 0 and hasProgress false, unlike a progress read from JSON without
    // progress%.
    const Case cases[] = {
        {"route_start.json", 101, 5001},
        {"route_loop.json", 102, 5001},
        {"route_boundary.json", 101, 5002},
        {"route_end.json", 0, 0},
    };
    for (const Case& c : cases) {
        const Route route(tripFixture(c.fixture));
        const RouteProgress first = route.getFirstRouteProgress();
        EXPECT_EQ(first.getEventType(), RouteProgress::Approaching) << c.fixture;
        EXPECT_EQ(first.getAxisId(), c.axisId) << c.fixture;
        EXPECT_EQ(first.getStopId(), c.stopId) << c.fixture;
        EXPECT_DOUBLE_EQ(first.getProgress(), 0) << c.fixture;
        EXPECT_FALSE(first.hasProgress()) << c.fixture;
    }
}

TEST(RouteFirstProgress, ZoneAtTheHighestOrdinalStillGivesAStop)
{
    QJsonObject doc = tripFixture("route_start.json");
    QJsonObject data = doc.value("data").toObject();
    QJsonArray groups = data.value("stopGroups").toArray();
    // Each stop group gets the largest int as ordinal, so no group ranks below that value. The
    // first progress must still name stop 5001 and be accepted by the same route.
    for (int i = 0; i < groups.size(); ++i) {
        QJsonObject group = groups.at(i).toObject();
        group["ordinal"] = 2147483647;
        groups[i] = group;
    }
    data["stopGroups"] = groups;
    doc["data"] = data;

    Route route(doc);
    EXPECT_EQ(route.getFirstRouteProgress().getStopId(), 5001);
    EXPECT_TRUE(route.acceptRouteProgress(route.getFirstRouteProgress()));
}
