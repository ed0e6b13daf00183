/*
 * Tests drive a RouteManager through the MasterData fixture, whose back office object answers each
 * route request with whatever the test put in routeAnswer or routeQueue. Each test starts the
 * manager or calls syncWithFerovo, waits for the sync to end, then waits for saves. Only then does
 * it check the requests sent, the log lines, the lookups, and the rows and sync date written to
 * disk. The routes database and the ".sync" file outlive a manager, so several tests reset it and
 * build a new one to see what a fresh start reads. The order start or syncWithFerovo, then
 * waitForRouteSyncEnds, then waitForSaves matters, because saving runs after the sync end is
 * signalled.
 */
#include "routemanager_fixture.h"
#include "support/sqlitelock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <atomic>
#include <thread>

using namespace masterdatatest;
using ferovo::RouteManager;

namespace {

// Empty subclass so the tests get their own fixture name while using every member of MasterData.
class RouteManagerTest : public MasterData
{
};

TEST_F(RouteManagerTest, FirstStartAsksForEverythingAndKeepsTheAnswer)
{
    backOffice.routeAnswer = backOfficeAnswer("routes_full.json");
    // The argument is the sync period in minutes, as the warning checked in the zero-period test
    // shows; an empty database makes the manager log each table count and ask for everything.
    makeRoutes().start(30);

    EXPECT_TRUE(log.contains("[ferovo::RouteManager] Opening Routes database : " + routesDb()));
    EXPECT_TRUE(log.contains("[ferovo::RouteManager] StopGroupStops : 0"));
    EXPECT_TRUE(log.contains("[ferovo::RouteManager] WARNING: Some data are empty. Performing full sync."));
    // The count is the total number of sync ends since the fixture was built, so later tests that
    // start the manager first wait for 2, 3 and so on.
    ASSERT_TRUE(waitForRouteSyncEnds(1));
    // Rows and the stored sync date are written after the sync end is signalled, so files are only
    // read after this returns.
    routes->waitForSaves();

    ASSERT_EQ(backOffice.routeRequests().size(), 1);
    const QJsonObject request = backOffice.routeRequests().first();
    // A null lastSyncDate is how the full request differs from the incremental ones later in this
    // test.
    EXPECT_TRUE(request.value("lastSyncDate").isNull());
    EXPECT_EQ(request.value("devicesUuid").toString(), kSerial);

    EXPECT_EQ(ids(routes->findAllAxis()), (QList<int>{100, 101, 102}));
    EXPECT_TRUE(log.contains("[ferovo::RouteManager] Route Data changed!"));
    EXPECT_TRUE(log.contains("[ferovo::RouteManager] Saved 'Axis' in           : "));
    EXPECT_TRUE(log.contains("[ferovo::RouteManager] Saved 'StopGroupStops' in : "));
    // The stored date is the newsyncdate the answer carried; removing that member in a later test
    // leaves it empty.
    EXPECT_EQ(syncState("routesLastSyncDate"), "01/02/2026 10:00:00");
    EXPECT_EQ(rowCount(routesDb(), "Axis"), 3);
    EXPECT_EQ(rowCount(routesDb(), "AxisStop"), 13);
    EXPECT_EQ(rowCount(routesDb(), "Stops"), 7);
    EXPECT_EQ(rowCount(routesDb(), "StopGroups"), 5);
    EXPECT_EQ(rowCount(routesDb(), "StopGroupStops"), 9);

    // The next start works from the file and asks only for what changed since.
    routes.reset();
    // Cleared so that the checks below see only what the second start logged.
    log.clear();
    makeRoutes().start(30);
    // A count of 9 shows the tables were read from the file written by the first manager.
    EXPECT_TRUE(log.contains("[ferovo::RouteManager] StopGroupStops : 9"));
    EXPECT_FALSE(log.contains("Performing full sync."));
    EXPECT_EQ(routes->findStop(5)->stopGroup()->id(), 9);
    EXPECT_EQ(ids(routes->findAxis(100)->stops()), (QList<int>{1, 2, 7, 3, 4}));
    // The second start still asks the back office, now with the date the first answer stored.
    ASSERT_TRUE(testsupport::waitUntil([&] { return backOffice.routeRequests().size() == 2; }));
    EXPECT_EQ(backOffice.routeRequests().last().value("lastSyncDate").toString(), "01/02/2026 10:00:00");
}

TEST_F(RouteManagerTest, TablesWithoutSyncFileAskForChangesSince1970)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    routes.reset();
    // With rows on disk but no .sync file, the manager has data but no date, which is the case
    // under test.
    ASSERT_TRUE(QFile::remove(QDir(dir.path()).filePath(".sync")));
    log.clear();

    makeRoutes().start(30);
    ASSERT_TRUE(testsupport::waitUntil([&] { return backOffice.routeRequests().size() == 2; }));
    // A missing date is sent as the epoch start, not as null, so the request stays incremental and
    // no full-sync warning appears.
    EXPECT_EQ(backOffice.routeRequests().last().value("lastSyncDate").toString(), "01/01/1970 00:00:00");
    EXPECT_TRUE(log.contains("Syncing Route Data with Ferovo : deviceUuid=VX0042, lastSyncDate=01/01/1970 00:00:00"));
    EXPECT_FALSE(log.contains("Performing full sync."));
}

TEST_F(RouteManagerTest, IncrementalAnswerReplacesOnlyTheTablesItCarries)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    // This answer carries only the Stops table, so every other table must come through unchanged.
    backOffice.routeAnswer = backOfficeAnswer("routes_stops_only.json");
    log.clear();

    routes->syncWithFerovo();
    ASSERT_TRUE(waitForRouteSyncEnds(2));
    routes->waitForSaves();

    EXPECT_EQ(backOffice.routeRequests().last().value("lastSyncDate").toString(), "01/02/2026 10:00:00");
    // Stops are exactly the two received; the other tables stay.
    EXPECT_FALSE(routes->findStop(2));
    // Stop 8 is new, while stop 1 is kept under a new name.
    ASSERT_TRUE(routes->findStop(8));
    EXPECT_EQ(routes->findStop(1)->name(), "Plateia Nea");
    EXPECT_EQ(ids(routes->findAllAxis()), (QList<int>{100, 101, 102}));
    EXPECT_EQ(ids(routes->findStopGroups({1, 2, 3, 4, 9})), (QList<int>{1, 2, 3, 4, 9}));
    // Linked again against the new stops.
    EXPECT_EQ(routes->findStop(1)->stopGroup()->id(), 1);
    EXPECT_EQ(ids(routes->findStopGroup(1)->stops()), (QList<int>{1}));
    // Group 1 still lists stop 2, which is no longer held, so that membership is dropped with a
    // warning.
    EXPECT_TRUE(log.contains("[warning] [ferovo::RouteManager] WARNING: Could not find stopId : 2"));
    // Saved in full; rows of stops no longer sent stay in the file.
    EXPECT_EQ(rowCount(routesDb(), "Stops"), 8);
    EXPECT_EQ(rowCount(routesDb(), "Axis"), 3);
    // The date moves on to the one carried by the newer answer.
    EXPECT_EQ(syncState("routesLastSyncDate"), "02/02/2026 08:30:00");
}

TEST_F(RouteManagerTest, AnswerWithoutRouteTablesOrFailedAnswerChangesNothing)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    log.clear();

    // An answer with a sync date but no route tables changes neither the tables nor the stored
    // date.
    backOffice.routeAnswer = emptyAnswer("09/09/2026 09:09:09");
    routes->syncWithFerovo();
    ASSERT_TRUE(waitForRouteSyncEnds(2));
    routes->waitForSaves();
    EXPECT_FALSE(log.contains("Route Data changed!"));
    EXPECT_FALSE(log.contains("Saving Route Data to database"));
    EXPECT_EQ(syncState("routesLastSyncDate"), "01/02/2026 10:00:00");

    // An error answer is only logged; it does not count as a sync end.
    backOffice.routeAnswer = QJsonObject{{"resp", "ERROR"}, {"errorCode", 17}, {"errorMessage", "busy"}};
    routes->syncWithFerovo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.contains("ERROR: Ferovo responded : (17) busy"); }));
    // Short spin so that any late sync-end signal would have arrived before the count is checked.
    testsupport::spin(50);
    EXPECT_EQ(routeSyncEnds, 2);
    EXPECT_EQ(ids(routes->findAllAxis()), (QList<int>{100, 101, 102}));
    EXPECT_EQ(syncState("routesLastSyncDate"), "01/02/2026 10:00:00");
}

TEST_F(RouteManagerTest, LinksStopsGroupsAndAxes)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));

    // A stop in two groups ends linked to the one with the higher id; both list it.
    EXPECT_EQ(routes->findStop(5)->stopGroup()->id(), 9);
    EXPECT_EQ(ids(routes->findStopGroup(4)->stops()), (QList<int>{5}));
    EXPECT_EQ(ids(routes->findStopGroup(9)->stops()), (QList<int>{5, 6}));
    // A membership of a stop that is not held is left out, with a warning.
    EXPECT_EQ(ids(routes->findStopGroup(2)->stops()), (QList<int>{7}));
    // Exactly one warning, so a missing stop is reported once per membership and not again on each
    // lookup.
    EXPECT_EQ(log.count("WARNING: Could not find stopId : 99"), 1);

    // Axis stops in ordinal order, each with its stop; an unknown stop stays unlinked.
    const ferovo::Axis::Ptr axis = routes->findAxis(100);
    EXPECT_EQ(ids(axis->stops()), (QList<int>{1, 2, 7, 3, 4}));
    EXPECT_EQ(ids(axis->stopGroups()), (QList<int>{1, 2, 3}));
    // The third axis stop has no held stop, and ids shows that unlinked entry as -1.
    EXPECT_EQ(ids(routes->findAxis(102)->stops()), (QList<int>{5, 6, -1}));
    EXPECT_EQ(ids(routes->findAxisStopsInAxis(101)), (QList<int>{211, 212, 213, 214, 215}));
    ASSERT_TRUE(axis->oppositeAxis());
    EXPECT_EQ(axis->oppositeAxis()->id(), 101);
    EXPECT_EQ(routes->findAxis(101)->oppositeAxis()->id(), 100);
    EXPECT_FALSE(routes->findAxis(102)->oppositeAxis());

    // Ids that are not held are dropped, and the remaining groups keep the order they were asked
    // in.
    EXPECT_EQ(ids(routes->findStopGroups({3, 99, 1})), (QList<int>{3, 1}));
    // A repeated id is not merged: each request returns its own entry.
    EXPECT_EQ(ids(routes->findStopGroups({3, 3})), (QList<int>{3, 3}));
    EXPECT_EQ(ids(routes->findStopsInStopGroup(1)), (QList<int>{1, 2}));
    EXPECT_FALSE(routes->findAxis(999));
    EXPECT_FALSE(routes->findStop(999));
    EXPECT_FALSE(routes->findStopGroup(999));
}

TEST_F(RouteManagerTest, LaterRecordOfARepeatedIdWins)
{
    const auto stop = [](const char* name) {
        return ferovo::Stop2::Ptr(new ferovo::Stop2(QJsonObject{{"id", 4}, {"name", name}}));
    };
    // Both records have id 4, so the map keeps only one entry, and it holds the later record.
    const ferovo::Stop2::Map map = RouteManager::listToMap<ferovo::Stop2>({stop("first"), stop("second")});
    ASSERT_EQ(map.size(), 1);
    EXPECT_EQ(map.value(4)->name(), "second");
}

TEST_F(RouteManagerTest, SkipsSyncWhileASaveRuns)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    // The spy is created after the startup sync, so its count covers only the calls below.
    QSignalSpy started(routes.get(), &RouteManager::syncStarted);

    // Another writer holds the file: the next save waits inside the manager's lock.
    FileLock lock(routesDb());
    ASSERT_TRUE(lock.locked());
    backOffice.routeAnswer = backOfficeAnswer("routes_stops_only.json");
    routes->syncWithFerovo();
    ASSERT_TRUE(waitForRouteSyncEnds(2));
    // Two saves: the startup one and the one now blocked on the file.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("Saving Route Data to database") == 2; }));
    testsupport::spin(100);
    // Remembered so the test can show that a refused tick sends no request.
    const int requests = backOffice.routeRequests().size();

    log.clear();
    routes->syncWithFerovo();
    // The syncing line is logged before the refusal, so a refused tick still shows the date it
    // would have sent.
    EXPECT_TRUE(log.contains("Syncing Route Data with Ferovo : deviceUuid=VX0042, lastSyncDate=01/02/2026 10:00:00"));
    EXPECT_TRUE(log.contains("[warning] [ferovo::RouteManager] WARNING: Syncing not allowed while db is updating."));
    // The refused tick does not emit syncStarted, so the count stays at the one from the first
    // call.
    EXPECT_EQ(started.count(), 1);

    lock.release();
    routes->waitForSaves();
    EXPECT_EQ(syncState("routesLastSyncDate"), "02/02/2026 08:30:00");
    testsupport::spin(50);
    // The same count shows the refused tick never reached the back office.
    EXPECT_EQ(backOffice.routeRequests().size(), requests);

    // Once the save is done, the next tick asks again.
    routes->syncWithFerovo();
    // Once the save has finished, a tick emits syncStarted again.
    EXPECT_EQ(started.count(), 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return backOffice.routeRequests().size() == requests + 1; }));
}

TEST_F(RouteManagerTest, AnswersDuringASaveEndWithTheNewestTablesAndDate)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    // The newest answer is the stops-only one with its first stop renamed and a later sync date,
    // so the test can tell which answer won.
    QJsonObject newest = backOfficeAnswer("routes_stops_only.json");
    QJsonArray stops = newest.value("Stops").toArray();
    QJsonObject stop = stops.at(0).toObject();
    stop.insert("name", "Plateia Teliki");
    stops.replace(0, stop);
    newest.insert("Stops", stops);
    newest.insert("newsyncdate", "03/02/2026 07:00:00");
    // The queue is answered in order, one answer per request.
    backOffice.routeQueue = {backOfficeAnswer("routes_stops_only.json"), newest};

    // Both requests leave before the first save holds the lock; the second
    // answer comes while that save waits for the file.
    FileLock lock(routesDb());
    ASSERT_TRUE(lock.locked());
    routes->syncWithFerovo();
    routes->syncWithFerovo();
    // Three ends: the startup sync plus the two queued answers.
    ASSERT_TRUE(waitForRouteSyncEnds(3));
    lock.release();
    routes->waitForSaves();

    // Both saves ran once the lock was released, and the date of the later answer is the one kept.
    EXPECT_EQ(syncState("routesLastSyncDate"), "03/02/2026 07:00:00");
    routes.reset();
    // loadFromDb reads the file without asking the back office, so the name comes from what was
    // saved.
    makeRoutes().loadFromDb();
    EXPECT_EQ(routes->findStop(1)->name(), "Plateia Teliki");
}

TEST_F(RouteManagerTest, AnswerWithoutSyncDateMakesTheNextSyncFull)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    QJsonObject answer = backOfficeAnswer("routes_stops_only.json");
    // Without newsyncdate the stored date becomes empty.
    answer.remove("newsyncdate");
    backOffice.routeAnswer = answer;
    routes->syncWithFerovo();
    ASSERT_TRUE(waitForRouteSyncEnds(2));
    routes->waitForSaves();
    EXPECT_EQ(syncState("routesLastSyncDate"), "");

    log.clear();
    routes->syncWithFerovo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return backOffice.routeRequests().size() == 3; }));
    // An empty stored date is sent as null, a full request, yet no full-sync warning appears
    // because the tables hold data.
    EXPECT_TRUE(backOffice.routeRequests().last().value("lastSyncDate").isNull());
    EXPECT_FALSE(log.contains("Performing full sync."));
}

TEST_F(RouteManagerTest, IncompleteSaveKeepsTheSyncDate)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    // With the Stops table gone, saving that table fails while the other tables can still be
    // written.
    ASSERT_TRUE(execSql(routesDb(), "DROP TABLE Stops"));

    backOffice.routeAnswer = backOfficeAnswer("routes_stops_only.json");
    routes->syncWithFerovo();
    ASSERT_TRUE(waitForRouteSyncEnds(2));
    routes->waitForSaves();

    EXPECT_TRUE(log.contains("WARNING: Route Data not saved completely. Last Sync Date kept."));
    // Because one table failed, the old date is kept.
    EXPECT_EQ(syncState("routesLastSyncDate"), "01/02/2026 10:00:00");
    // The other tables were still written.
    EXPECT_EQ(rowCount(routesDb(), "StopGroups"), 5);

    routes->syncWithFerovo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return backOffice.routeRequests().size() == 3; }));
    // The next request re-asks from the kept date, so the stops are sent again.
    EXPECT_EQ(backOffice.routeRequests().last().value("lastSyncDate").toString(), "01/02/2026 10:00:00");
}

TEST_F(RouteManagerTest, FileLockedByAnotherProcessIsLeftAloneUntilTheNextSync)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    routes.reset();
    backOffice.routeAnswer = emptyAnswer();

    // Unlike FileLock, this lock is held by another process, which the manager must detect and
    // leave alone.
    testsupport::ProcessLock lock(routesDb());
    ASSERT_TRUE(lock.held());
    log.clear();
    QElapsedTimer startUp;
    startUp.start();
    makeRoutes().start(30);
    // One wait for the lock, not one per statement.
    EXPECT_LT(startUp.elapsed(), 2000);
    const QString warning = "[ferovo::RouteManager] WARNING: '" + routesDb() + "' is locked by another process";
    // Exactly one warning, logged instead of the driver's own locked-database error.
    EXPECT_EQ(log.count(warning), 1);
    EXPECT_FALSE(log.contains("database is locked"));
    EXPECT_TRUE(routes->findAllAxis().isEmpty());
    // A healthy file that is only locked stays where it is.
    EXPECT_TRUE(QDir(dir.path()).entryList({"routes.db.damaged-*"}, QDir::Files).isEmpty());
    // The startup sync still ends even though the file could not be read.
    ASSERT_TRUE(waitForRouteSyncEnds(1));

    // The next synchronisation after the lock is gone reads the file.
    lock.release();
    routes->syncWithFerovo();
    // No wait is needed: the file is read within the syncWithFerovo call.
    EXPECT_EQ(ids(routes->findAllAxis()), (QList<int>{100, 101, 102}));
    EXPECT_EQ(routes->findStop(5)->stopGroup()->id(), 9);
    // Still one warning, so reading after the lock is released logs nothing new about the lock.
    EXPECT_EQ(log.count(warning), 1);
}

TEST_F(RouteManagerTest, PeriodOfNoMinutesSyncsOnceAndLeavesTheTimerStopped)
{
    // A timer of 0 ms would ask the back office on every pass of the event loop.
    for (int minutes : {0, -5}) {
        // Both managers are rebuilt for each period, and the request counts are taken before
        // starting.
        fares.reset();
        routes.reset();
        log.clear();
        const int routeRequests = backOffice.routeRequests().size();
        const int fareRequests = backOffice.fareRequests().size();
        makeRoutes().start(minutes);
        makeFares().start(minutes);
        for (const char* tag : {"[ferovo::RouteManager] ", "[ferovo::FareManager] "}) {
            EXPECT_TRUE(log.contains(
                QStringLiteral("%1WARNING: Invalid sync period : %2 minute(s). Periodic sync disabled.")
                    .arg(QLatin1String(tag))
                    .arg(minutes)))
                << tag << minutes;
        }
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return backOffice.routeRequests().size() == routeRequests + 1
                   && backOffice.fareRequests().size() == fareRequests + 1;
        }));
        // The spin gives a periodic timer time to fire, so an unchanged count shows only the first
        // sync ran.
        testsupport::spin(300);
        EXPECT_EQ(backOffice.routeRequests().size(), routeRequests + 1) << minutes;
        EXPECT_EQ(backOffice.fareRequests().size(), fareRequests + 1) << minutes;
        // Saves finish before the next pass resets the managers.
        routes->waitForSaves();
        fares->waitForSaves();
    }
}

TEST_F(RouteManagerTest, LookupsFromAnotherThreadSeeWholeTables)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));

    // The validation worker looks stop groups up while answers replace them.
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0};
    std::atomic<int> wrong{0};
    // The worker reads while the main thread replaces tables; a lookup counts as wrong if it finds
    // no group, the wrong id, or no English text.
    std::thread worker([&] {
        const QList<int> groupIds{1, 2, 3, 4, 9};
        while (!stop) {
            for (int id : groupIds) {
                const ferovo::StopGroup2::Ptr group = routes->findStopGroup(id);
                if (!group || group->id() != id || group->multiLang("en").isEmpty())
                    ++wrong;
                ++lookups;
            }
        }
    });
    // Starts at 2 because the startup sync was the first end.
    for (int answer = 2; answer <= 6; ++answer) {
        routes->syncWithFerovo();
        const bool answered = waitForRouteSyncEnds(answer);
        EXPECT_TRUE(answered);
        routes->waitForSaves();
        // Stops if an answer never came, so the loop does not wait on sync ends that will not
        // arrive.
        if (!answered)
            break;
    }
    stop = true;
    worker.join();
    // Lookups above 0 show the worker really ran during the syncs.
    EXPECT_GT(lookups, 0);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
