/*
 * Drives the fixture's OBU link with route, fare, progress and database-status documents from the
 * emulated OBU, then checks the recorded signal texts and the "[obu] " log lines. Each test calls
 * startLink, often startRoute to reach a running route, and then publishes with send, which
 * returns only after the link has handled the document, so events can be read at once. takeEvents
 * empties the list, so each check sees only what the last steps emitted; mLog.clear does the same
 * for log lines. The rules under test are that a route starts only once a started route, fares
 * with products, a database status and matching axis ids are known, and, when required, a progress
 * as well.
 */
#include "obumanager_fixture.h"

#include <QJsonArray>

#include <algorithm>
#include <array>

using namespace obutest;

namespace {

// Text of a start from the fixture route of axis 101 with database status veh-7, 3, 42 and the
// seven products of fares.json.
const QString kStarted = QStringLiteral("started 101 vehicle=veh-7 carrier=3 device=42 fares=7");
// The three warnings, in the order the link checks: the first missing piece of route, fares and
// vehicle names the warning.
const QString kNoRoute = QStringLiteral("[obu] Does not have route. Clearing stored route/fare.");
const QString kNoFares = QStringLiteral("[obu] Does not have fare products. Clearing stored route/fare.");
const QString kNoVehicle = QStringLiteral("[obu] Does not have VehicleId. Clearing stored route/fare.");

// The fare document for another axis than the route's.
QByteArray faresForAxis(int axisId)
{
    // Keeps the fixture's products, so the axis id is the only thing that differs from the route.
    QJsonObject fares = QJsonDocument::fromJson(trip("fares.json")).object();
    fares.insert("axisId", axisId);
    return QJsonDocument(fares).toJson();
}

// Expected log for the same warning given once per document, e.g. repeated(w, 3) is {w, w, w}.
QStringList repeated(const QString& line, int times)
{
    QStringList lines;
    for (int i = 0; i < times; ++i)
        lines << line;
    return lines;
}

// Which of the three documents one step of a parameterised order publishes.
enum Doc { Route, Fare, Db };

}  // namespace

// Route, fares and database status, published retained in every order, start the
// route with the third.
class ObuTripOrder : public ObuLinkTest, public ::testing::WithParamInterface<std::array<Doc, 3>>
{
};

// Every document before the last fails one check and emits "ended"; the last one starts the route.
TEST_P(ObuTripOrder, StartsTheRouteOnceRouteFaresAndDeviceAreKnown)
{
    startLink();
    bool haveRoute = false, haveFares = false;
    QStringList expectedWarnings;
    for (Doc doc : GetParam()) {
        switch (doc) {
        case Route:
            send(kRoute, trip("route_start.json"), true);
            haveRoute = true;
            break;
        case Fare:
            send(kFare, trip("fares.json"), true);
            haveFares = true;
            break;
        case Db:
            send(kDbStatus, dbStatus("veh-7", 3, 42), true);
            break;
        }
        // Each permutation holds three distinct values, so this is false only for the final step.
        // The expected warning names the first piece still missing: for Db, Route, Fare it is
        // kNoRoute after Db and kNoFares after Route; for Route, Fare, Db it is kNoFares, then
        // kNoVehicle.
        if (doc != GetParam().back())
            expectedWarnings << (!haveRoute ? kNoRoute : !haveFares ? kNoFares : kNoVehicle);
    }
    // Each earlier document ends in a failed check; without any progress the route
    // starts at its first stop.
    EXPECT_EQ(takeEvents(), (QStringList{"ended", "ended", kStarted, "progress 0 5001"}));
    // Exactly two warnings, one per failed check, and none once the route has started.
    EXPECT_EQ(mLog.lines(QtWarningMsg), expectedWarnings);
    // No progress was ever sent, so the start uses a made-up one at the first stop, seen as
    // "progress 0 5001".
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Starting route with fake RouteProgress"));
}

// All six orders of the three documents.
INSTANTIATE_TEST_SUITE_P(AllOrders, ObuTripOrder,
                         ::testing::Values(std::array<Doc, 3>{Route, Fare, Db}, std::array<Doc, 3>{Route, Db, Fare},
                                           std::array<Doc, 3>{Fare, Route, Db}, std::array<Doc, 3>{Fare, Db, Route},
                                           std::array<Doc, 3>{Db, Route, Fare}, std::array<Doc, 3>{Db, Fare, Route}));

// Documents stored retained before the link exists are delivered as soon as it subscribes, the
// progress included.
TEST_F(ObuLinkTest, RetainedTripDocumentsStartTheRouteWhenTheUnitConnects)
{
    // The OBU published long before the unit came up; the progress comes first.
    mObu->publish(kProgress, trip("progress_arrived_5004.json"), 1, true);
    mObu->publish(kDbStatus, dbStatus("veh-7", 3, 42), 1, true);
    mObu->publish(kFare, trip("fares.json"), 1, true);
    mObu->publish(kRoute, trip("route_start.json"), 1, true);
    // Makes sure the broker holds all four retained documents before the unit connects.
    ASSERT_TRUE(mObu->sync());

    startLink();
    // The earlier events depend on the order in which the broker delivers the retained documents,
    // so only the tail and the number of starts are checked.
    const QStringList events = takeEvents();
    ASSERT_FALSE(events.isEmpty());
    // The broker's order of retained documents is its own; the stored progress follows the start.
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{kStarted, "progress 1 5004"}));
    // However the documents arrived, the route starts once, and it starts with the stored progress
    // at stop 5004 rather than with a made-up one.
    EXPECT_EQ(events.count(kStarted), 1);
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Starting route"));
    ASSERT_EQ(mRoutes.size(), 1);
    EXPECT_EQ(mRoutes.first().getStatus(), int(ferovo::Route::Started));
}

TEST_F(ObuLinkTest, RequiredProgressHoldsTheRouteBackUntilTheFirstProgress)
{
    // With this setting every check first needs a progress, so all three documents fail on it.
    setSetting("obu/requireRouteProgress", true);
    startLink();
    send(kRoute, trip("route_start.json"));
    send(kFare, trip("fares.json"));
    send(kDbStatus, dbStatus("veh-7", 3, 42));
    EXPECT_EQ(takeEvents(), (QStringList{"ended", "ended", "ended"}));
    EXPECT_EQ(mLog.lines(QtWarningMsg),
              repeated("[obu] Does not have route progress. Clearing stored route/fare.", 3));

    // A progress of another axis does not start it either.
    mLog.clear();
    // Axis 202 against the route's 101: the check fails and ends the route again instead of
    // starting it.
    send(kProgress, trip("progress_other_axis.json"));
    EXPECT_EQ(takeEvents(), QStringList{"ended"});
    EXPECT_EQ(mLog.lines(QtWarningMsg),
              QStringList{"[obu] Route.axisId(101) does not match RouteProgress.axisId(202). "
                          "Clearing stored route/fare."});

    // The matching progress is the piece that was missing; its stop 5004 and event 1 are given at
    // the start.
    send(kProgress, trip("progress_arrived_5004.json"));
    EXPECT_EQ(takeEvents(), (QStringList{kStarted, "progress 1 5004"}));
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Route progress: Arrived 5004"));
}

TEST_F(ObuLinkTest, RequiredProgressIsTheFirstRuleEvenWithoutARoute)
{
    // The progress rule is checked before the route rule, so without a progress the warnings name
    // the progress, not the missing route.
    setSetting("obu/requireRouteProgress", true);
    startLink();
    send(kDbStatus, dbStatus("veh-7", 3, 42));
    send(kFare, trip("fares.json"));
    EXPECT_EQ(mLog.lines(QtWarningMsg),
              repeated("[obu] Does not have route progress. Clearing stored route/fare.", 2));

    // With a progress the next rule speaks: still no route.
    mLog.clear();
    send(kProgress, trip("progress_arrived_5004.json"));
    EXPECT_EQ(mLog.lines(QtWarningMsg), QStringList{kNoRoute});
    send(kRoute, trip("route_start.json"));
    // Three "ended", from the status, the fares and the progress, then the route starts with the
    // progress already stored.
    EXPECT_EQ(takeEvents(), (QStringList{"ended", "ended", "ended", kStarted, "progress 1 5004"}));
}

TEST_F(ObuLinkTest, RefusedProgressStaysStoredAndIsGivenAtTheNextStart)
{
    startLink();
    startRoute();
    // Stop 6100 is not on the route: nothing is emitted and the route keeps running.
    send(kProgress, trip("progress_unknown_stop.json"));
    EXPECT_TRUE(takeEvents().isEmpty());

    // The route refused it but did not drop it: a new fare document starts the route again
    // with it rather than with the first stop.
    send(kFare, trip("fares.json"));
    // The refused progress is given at this start, so no "ended" precedes it.
    EXPECT_EQ(takeEvents(), (QStringList{kStarted, "progress 1 6100"}));
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Starting route"));
}

// Without the setting, a foreign progress is logged at info level and left unused; the later start
// falls back to the first stop, 5001.
TEST_F(ObuLinkTest, ProgressOfAnotherAxisIsDroppedWhenProgressIsNotRequired)
{
    startLink();
    send(kRoute, trip("route_start.json"));
    send(kFare, trip("fares.json"));
    send(kProgress, trip("progress_other_axis.json"));
    send(kDbStatus, dbStatus("veh-7", 3, 42));
    EXPECT_EQ(takeEvents(), (QStringList{"ended", "ended", "ended", kStarted, "progress 0 5001"}));
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Route.axisId(101) does not match RouteProgress.axisId(202). Ignoring..."));
}

TEST_F(ObuLinkTest, FaresOfAnotherAxisEndTheRouteUntilTheRightFaresCome)
{
    // The fare check compares the fares' axis id with the route's: 202 against 101 fails and ends
    // the route.
    startLink();
    startRoute();
    send(kFare, faresForAxis(202));
    EXPECT_EQ(takeEvents(), QStringList{"ended"});
    EXPECT_EQ(mLog.lines(QtWarningMsg),
              QStringList{"[obu] Route.axisId(101) does not match FareProducts.axisId(202). "
                          "Clearing stored route/fare."});

    // The route was kept: the right fares alone start it again.
    send(kFare, trip("fares.json"));
    // The route and the database status are still held, so the right fares alone are enough.
    EXPECT_EQ(takeEvents(), (QStringList{kStarted, "progress 0 5001"}));
}

TEST_F(ObuLinkTest, EndedRouteEndsTheTripAndANewStartNeedsNoNewFares)
{
    startLink();
    startRoute();
    // A route whose status is not "started" fails the first check and ends the trip.
    send(kRoute, trip("route_end.json"));
    EXPECT_EQ(takeEvents(), QStringList{"ended"});
    EXPECT_EQ(mLog.lines(QtWarningMsg),
              QStringList{"[obu] Route status is not 'started'. Clearing stored route/fare."});

    send(kRoute, trip("route_start.json"));
    // The fares and database status from before are kept, so the new start needs only the route.
    EXPECT_EQ(takeEvents(), (QStringList{kStarted, "progress 0 5001"}));
}

TEST_F(ObuLinkTest, FaresWithoutProductsEndTheRoute)
{
    startLink();
    startRoute();
    // A fare document with no products counts as no fares.
    send(kFare, trip("fares_empty.json"));
    EXPECT_EQ(takeEvents(), QStringList{"ended"});
    EXPECT_EQ(mLog.lines(QtWarningMsg), QStringList{kNoFares});
}

TEST_F(ObuLinkTest, DeletedRetainedDocumentsEndTheRoute)
{
    startLink();
    startRoute();
    // Deleting a retained document on the broker sends an empty payload.
    send(kFare, QByteArray(), true);
    EXPECT_EQ(takeEvents(), QStringList{"ended"});
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Empty fare received. Clearing..."));

    send(kFare, trip("fares.json"));
    EXPECT_EQ(takeEvents(), (QStringList{kStarted, "progress 0 5001"}));

    send(kRoute, QByteArray(), true);
    EXPECT_EQ(takeEvents(), QStringList{"ended"});
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Empty route received. Clearing..."));

    // Without a route a progress only runs the check.
    mLog.clear();
    // The progress triggers the check, which fails on the route and emits "ended" once more.
    send(kProgress, trip("progress_arrived_5004.json"));
    EXPECT_EQ(takeEvents(), QStringList{"ended"});
    EXPECT_EQ(mLog.lines(QtWarningMsg), QStringList{kNoRoute});
}

TEST_F(ObuLinkTest, ProgressAlongTheRouteIsPassedOnAndForeignStopsAreNot)
{
    // Event 1 is an arrival and 2 a departure, as the log lines show.
    startLink();
    startRoute();
    send(kProgress, trip("progress_arrived_5004.json"));
    send(kProgress, trip("progress_unknown_stop.json"));
    // An empty progress is skipped at info level and neither ends the route nor gives an event.
    send(kProgress, QByteArray());
    send(kProgress, trip("progress_leaving_5004.json"));
    // The unknown stop leaves the route running; the empty progress is ignored.
    EXPECT_EQ(takeEvents(), (QStringList{"progress 1 5004", "progress 2 5004"}));
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Empty route progress received. Ignoring..."));
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Route progress: Leaving 5004"));
}

TEST_F(ObuLinkTest, SecondDatabaseStatusDuringARouteOnlyReachesTheNextStart)
{
    startLink();
    startRoute();
    // During a running route a new status only updates the stored ids and emits nothing; the
    // running route keeps the old ones.
    send(kDbStatus, dbStatus("veh-8", 4, 43));
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_EQ(mLog.lines(QtInfoMsg),
              (QStringList{"[obu] Database status received", "[obu] Setting VehicleId =veh-8",
                           "[obu] Setting CarrierID = 4", "[obu] Setting DeviceId =43",
                           "[obu] Got new message for passengers"}));

    send(kFare, trip("fares.json"));
    // The next start, set off by the new fare document, carries veh-8, 4 and 43.
    EXPECT_EQ(takeEvents(), (QStringList{"started 101 vehicle=veh-8 carrier=4 device=43 fares=7", "progress 0 5001"}));
}

TEST_F(ObuLinkTest, DatabaseStatusWithoutDeviceCountsAsKnown)
{
    startLink();
    send(kRoute, trip("route_start.json"));
    send(kFare, trip("fares.json"));
    // The vehicle id is a number and the carrier id a string, and the device id is missing. They
    // read as empty and zero, yet the status still counts as known and the route starts.
    send(kDbStatus, R"({"service": true, "device": {"vehicleUuid": 12, "carrierId": "3"}})");
    EXPECT_EQ(takeEvents(), (QStringList{"ended", "ended", "started 101 vehicle= carrier=0 device=0 fares=7",
                                         "progress 0 5001"}));
}

TEST_F(ObuLinkTest, UnreadableRouteWhileInactiveIsDroppedWithoutSignal)
{
    startLink();
    // Neither a "pause" status nor a missing one is readable; with no route running there is
    // nothing to end, so no signal follows.
    send(kRoute, R"({"status": "pause"})");
    send(kRoute, R"({"data": {}})");
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_EQ(mLog.lines(QtCriticalMsg), repeated("[obu] Unknown route mStatus", 2));
}

TEST_F(ObuLinkTest, UnreadableRouteDuringARouteEndsIt)
{
    startLink();
    startRoute();
    QJsonObject broken = QJsonDocument::fromJson(trip("route_start.json")).object();
    QJsonObject data = broken.value("data").toObject();
    // The route with its stop groups removed cannot be read, which counts as losing the running
    // route.
    data.insert("stopGroups", QJsonArray());
    broken.insert("data", data);
    send(kRoute, QJsonDocument(broken).toJson());
    EXPECT_EQ(mLog.lines(QtCriticalMsg), QStringList{"[obu] No StopGroup received"});
    EXPECT_EQ(takeEvents(), QStringList{"ended"});

    // Progress after the lost route must not touch it.
    send(kProgress, trip("progress_arrived_5004.json"));
    // With no route held, the progress only fails the route check, but it is kept.
    EXPECT_EQ(takeEvents(), QStringList{"ended"});
    EXPECT_TRUE(mLog.lines(QtWarningMsg).contains(kNoRoute));

    send(kRoute, trip("route_start.json"));
    // The new route starts with the progress kept from before, stop 5004, not with the first stop.
    EXPECT_EQ(takeEvents(), (QStringList{kStarted, "progress 1 5004"}));
}
