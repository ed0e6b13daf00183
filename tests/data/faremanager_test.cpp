/*
 * Tests FareManager on the MasterData fixture. A route manager is started and saved first, because
 * the fare manager links base fares to its stop groups; then a fare manager is started against
 * canned back-office answers. Assertions cover the requests sent and their lastSyncDate, the rows
 * saved to fares.db, the date kept in .sync, the lookups over linked records, and behaviour while
 * the file is locked, being saved or missing a table. Answers and saves finish asynchronously, so
 * steps wait on syncEnded counts and on waitForSaves before checking.
 */
#include "routemanager_fixture.h"
#include "support/sqlitelock.h"

#include <QElapsedTimer>

#include <QFile>
#include <QSignalSpy>

using namespace masterdatatest;
using ferovo::FareManager;

namespace {

class FareManagerTest : public MasterData
{
protected:
    // Routes are answered and saved first, then fares, so each test starts with one fare sync end
    // already counted.
    void startWithFullData()
    {
        startBothWith(backOfficeAnswer("routes_full.json"), backOfficeAnswer("fares_full.json"));
    }

    // A fresh fare manager on the same folder (the route manager stays).
    void restartFares()
    {
        // Resetting first destroys the old manager before the new one opens the same fares.db.
        // makeFares alone would construct the new manager while the old one still exists.
        fares.reset();
        makeFares().start(2);
    }
};

TEST_F(FareManagerTest, FirstStartAsksForEverythingAndKeepsTheAnswer)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    backOffice.fareAnswer = backOfficeAnswer("fares_full.json");
    log.clear();
    // Nothing is stored yet: an empty table count is logged and the manager asks for a full sync.
    makeFares().start(2);
    EXPECT_TRUE(log.contains("[ferovo::FareManager] Opening Fares database : " + faresDb()));
    EXPECT_TRUE(log.contains("[ferovo::FareManager] FareProduct/PaymentChannels : 0"));
    EXPECT_TRUE(log.contains("[ferovo::FareManager] WARNING: Some data are empty. Performing full sync."));
    ASSERT_TRUE(waitForFareSyncEnds(1));
    fares->waitForSaves();

    ASSERT_EQ(backOffice.fareRequests().size(), 1);
    // A full sync sends a null lastSyncDate.
    EXPECT_TRUE(backOffice.fareRequests().first().value("lastSyncDate").isNull());
    EXPECT_TRUE(log.contains("[warning] [ferovo::FareManager] Fare Data changed!"));
    EXPECT_TRUE(log.contains("[ferovo::FareManager] Fare Products               : 7"));
    // The answer's new sync date is stored once every table has been saved.
    EXPECT_EQ(syncState("faresLastSyncDate"), "01/02/2026 11:00:00");
    EXPECT_EQ(rowCount(faresDb(), "BaseFares"), 5);
    EXPECT_EQ(rowCount(faresDb(), "FareProducts"), 7);
    EXPECT_EQ(rowCount(faresDb(), "FareProductBaseFares"), 9);
    EXPECT_EQ(rowCount(faresDb(), "FareProductPaymentMethods"), 1);

    // Loaded and linked again at the next start, which asks from the stored date.
    log.clear();
    // The restart reads the tables from the file and rebuilds the links. Base fare 1 points at the
    // very stop group object the route manager holds.
    restartFares();
    EXPECT_FALSE(log.contains("Performing full sync."));
    EXPECT_EQ(ids(fares->findFareProduct(10)->baseFares()), (QList<int>{1, 3}));
    EXPECT_EQ(ids(fares->findFareProduct(10)->passengerTypes()), (QList<int>{1, 2}));
    EXPECT_EQ(fares->findBaseFare(1)->stopGroupTo(), routes->findStopGroup(2));
    // The second request carries the stored date instead of null.
    ASSERT_TRUE(testsupport::waitUntil([&] { return backOffice.fareRequests().size() == 2; }));
    EXPECT_EQ(backOffice.fareRequests().last().value("lastSyncDate").toString(), "01/02/2026 11:00:00");

    // Without ".sync" the tables in the file ask for everything since 1970.
    ASSERT_TRUE(waitForFareSyncEnds(2));
    fares->waitForSaves();
    // The saves have finished, so no write can recreate .sync before the restart.
    ASSERT_TRUE(QFile::remove(QDir(dir.path()).filePath(".sync")));
    restartFares();
    ASSERT_TRUE(testsupport::waitUntil([&] { return backOffice.fareRequests().size() == 3; }));
    EXPECT_EQ(backOffice.fareRequests().last().value("lastSyncDate").toString(), "01/01/1970 00:00:00");
}

TEST_F(FareManagerTest, EmptyLinkTableKeepsEverySyncFull)
{
    // A back office without any payment-method link.
    QJsonObject answer = backOfficeAnswer("fares_full.json");
    // With no payment-method link saved, the table stays empty, and an empty table forces a full
    // sync.
    answer.remove("FareProductPaymentMethods");
    startBothWith(backOfficeAnswer("routes_full.json"), answer);
    log.clear();

    // The second sync is still full and still sends a null date.
    fares->syncWithFerovo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return backOffice.fareRequests().size() == 2; }));
    EXPECT_TRUE(log.contains("WARNING: Some data are empty. Performing full sync."));
    EXPECT_TRUE(backOffice.fareRequests().last().value("lastSyncDate").isNull());
}

TEST_F(FareManagerTest, IncrementalAnswerReplacesOnlyTheTablesItCarries)
{
    startWithFullData();
    backOffice.fareAnswer = backOfficeAnswer("fares_products_only.json");

    fares->syncWithFerovo();
    ASSERT_TRUE(waitForFareSyncEnds(2));
    fares->waitForSaves();

    EXPECT_EQ(backOffice.fareRequests().last().value("lastSyncDate").toString(), "01/02/2026 11:00:00");
    // Product 12 is missing from the products-only answer, so the FareProducts table was replaced
    // and 12 is gone.
    EXPECT_FALSE(fares->findFareProduct(12));
    ASSERT_TRUE(fares->findFareProduct(20));
    EXPECT_EQ(fares->findFareProduct(10)->multiLang("en"), "Zone ticket 2026");
    // The answer carries no base fares or ticket materials, so those tables keep their earlier
    // records.
    EXPECT_TRUE(fares->findBaseFare(5));
    EXPECT_TRUE(fares->findTicketMaterial(2));
    // The new products are linked with the tables that stayed.
    EXPECT_EQ(ids(fares->findFareProduct(10)->baseFares()), (QList<int>{1, 3}));
    EXPECT_EQ(ids(fares->findFareProductsFrom(1, 2)), (QList<int>{10, 11}));
    // Every table saved, the new date stored.
    EXPECT_EQ(rowCount(faresDb(), "FareProducts"), 8);
    EXPECT_EQ(rowCount(faresDb(), "BaseFares"), 5);
    EXPECT_EQ(syncState("faresLastSyncDate"), "03/02/2026 09:15:00");
}

TEST_F(FareManagerTest, RouteAnswerOnlyEndsTheFareSync)
{
    startWithFullData();
    // Kept so it can be compared after the route manager has replaced its stop groups.
    const ferovo::StopGroup2::Ptr linkedBefore = fares->findBaseFare(1)->stopGroupFrom();
    ASSERT_TRUE(linkedBefore);
    log.clear();
    const int endsBefore = fareSyncEnds;

    // A route-only sync still raises the fare manager's syncEnded, but fare data is neither
    // changed nor saved, and the fare sync date stays as it was.
    routes->syncWithFerovo();
    ASSERT_TRUE(waitForFareSyncEnds(endsBefore + 1));
    routes->waitForSaves();
    fares->waitForSaves();

    EXPECT_TRUE(log.contains("Route Data changed!"));
    EXPECT_FALSE(log.contains("Fare Data changed!"));
    EXPECT_FALSE(log.contains("Saving Fare Data to database"));
    EXPECT_EQ(syncState("faresLastSyncDate"), "01/02/2026 11:00:00");
    // Base fares keep the groups of the last fare association until fare data comes again.
    EXPECT_NE(routes->findStopGroup(1), linkedBefore);
    EXPECT_EQ(fares->findBaseFare(1)->stopGroupFrom(), linkedBefore);
}

TEST_F(FareManagerTest, FindsDriverPaperTicketsByStopGroupPair)
{
    startWithFullData();

    // Products: 10 zone A->B and B->C, 11 city zone {A, C}, 12 not sold by the
    // driver, 13 not on paper, 14 expired B->C, 15 zone B->B that also lists A
    // as a city zone, 16 with a base fare of neither kind.
    struct Case
    {
        int from, to;
        QList<int> expected;
    };
    // Trace of {2, 3}: product 10 matches its B->C zone fare and 14 matches B->C as well. 14 is
    // returned even though it is expired, as checked below. {2, 1} finds nothing because zone
    // fares do not match in reverse.
    const QList<Case> cases{
        {1, 2, {10, 11}}, {2, 1, {}},     {1, 99, {11}}, {3, 1, {11}},
        {2, 3, {10, 14}}, {2, 2, {15}},   {1, 1, {11}},  {99, 99, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(fares->findFareProductsFrom(c.from, c.to)), c.expected)
            << "from " << c.from << " to " << c.to;
    }
    EXPECT_TRUE(fares->findFareProduct(14)->isExpired());
}

TEST_F(FareManagerTest, FindsDriverPaperTicketsAlongAnAxis)
{
    startWithFullData();
    log.clear();

    // The axis lookup runs six pair searches and logs the product list, expired product 14
    // included.
    EXPECT_EQ(ids(fares->findFareProducts(100)), (QList<int>{10, 11, 14, 15}));
    EXPECT_EQ(log.count("[ferovo::FareManager] Searching Fare Products for : "), 6);
    EXPECT_TRUE(log.contains("[ferovo::FareManager] Fare Product list : 4 product(s)"));
    EXPECT_TRUE(log.contains("[ferovo::FareManager]   - [14] Old ticket"));

    // The opposite direction searches C, B, A: zone fares towards A and C don't match.
    EXPECT_EQ(ids(fares->findFareProducts(101)), (QList<int>{11, 15}));

    log.clear();
    // An unknown axis gives an empty list and logs an error.
    EXPECT_TRUE(fares->findFareProducts(999).isEmpty());
    EXPECT_TRUE(log.contains("[error] [ferovo::FareManager] ERROR: Could not find axis : 999"));
}

TEST_F(FareManagerTest, LooksLinkedRecordsUp)
{
    startWithFullData();

    EXPECT_EQ(ids(fares->findBaseFares(10)), (QList<int>{1, 3}));  // the link to base fare 77 finds nothing
    EXPECT_EQ(ids(fares->findTicketMaterials(13)), (QList<int>{2}));
    // Each lookup returns the linked records for one product id. A product with no link returns an
    // empty list, not an error.
    EXPECT_EQ(ids(fares->findPaymentChannels(12)), (QList<int>{2}));
    EXPECT_EQ(ids(fares->findPaymentMethods(10)), (QList<int>{1}));
    EXPECT_TRUE(fares->findPaymentMethods(11).isEmpty());
    EXPECT_TRUE(fares->findBaseFares(999).isEmpty());
    EXPECT_FALSE(fares->findFareProduct(999));
    EXPECT_EQ(fares->findPassengerType(2)->code(), "PT_REDUCED");
    EXPECT_EQ(fares->findPaymentChannel(1)->code(), "PC_DRIVER");

    // Base fares carry the route manager's stop groups.
    EXPECT_EQ(ids(fares->findBaseFare(2)->cityZoneFareStopGroups()), (QList<int>{1, 3}));
    // Base fare 2 is a city-zone fare without a from group. Its stop groups come from the route
    // manager.
    EXPECT_FALSE(fares->findBaseFare(2)->stopGroupFrom());
    EXPECT_EQ(fares->findBaseFare(3)->stopGroupTo()->id(), 3);
}

TEST_F(FareManagerTest, SkipsSyncWhileASaveRuns)
{
    startWithFullData();
    QSignalSpy started(fares.get(), &FareManager::syncStarted);

    // The exclusive lock makes the save wait, so the manager counts as still updating.
    FileLock lock(faresDb());
    ASSERT_TRUE(lock.locked());
    backOffice.fareAnswer = backOfficeAnswer("fares_products_only.json");
    fares->syncWithFerovo();
    // The second "Saving" line belongs to this sync, whose save is now blocked on the lock.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("Saving Fare Data to database") == 2; }));
    testsupport::spin(100);

    log.clear();
    // Refused while the save is pending: a warning is logged and syncStarted does not fire. The
    // spy, created after the first sync, has counted only the one started above.
    fares->syncWithFerovo();
    EXPECT_TRUE(log.contains("[warning] [ferovo::FareManager] WARNING: Syncing not allowed while db is updating."));
    EXPECT_EQ(started.count(), 1);

    // After the release the pending save completes and stores the new date. Syncing is allowed
    // again.
    lock.release();
    fares->waitForSaves();
    EXPECT_EQ(syncState("faresLastSyncDate"), "03/02/2026 09:15:00");
    fares->syncWithFerovo();
    EXPECT_EQ(started.count(), 2);
}

TEST_F(FareManagerTest, FileLockedByAnotherProcessIsFilledAtTheNextSyncAfterItsRelease)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    backOffice.fareAnswer = backOfficeAnswer("fares_full.json");

    // The lock is held by another process, not by a connection inside this one.
    testsupport::ProcessLock lock(faresDb());
    ASSERT_TRUE(lock.held());
    log.clear();
    QElapsedTimer startUp;
    startUp.start();
    makeFares().start(2);
    // Startup must not block on the locked file; it finishes within two seconds.
    EXPECT_LT(startUp.elapsed(), 2000);
    // The answer is used at once; only its save gives up on the file.
    ASSERT_TRUE(waitForFareSyncEnds(1));
    fares->waitForSaves();
    ASSERT_TRUE(fares->findFareProduct(10));
    const QString warning = "[ferovo::FareManager] WARNING: '" + faresDb() + "' is locked by another process";
    // The warning comes once and no SQLite "locked" error is logged. The save is reported
    // incomplete, so no sync date is stored.
    EXPECT_EQ(log.count(warning), 1);
    EXPECT_FALSE(log.contains("database is locked"));
    EXPECT_TRUE(log.contains("[ferovo::FareManager] WARNING: Fare Data not saved completely. Last Sync Date kept."));
    EXPECT_EQ(syncState("faresLastSyncDate"), "<missing>");

    lock.release();
    // With no stored date this sync is full again. It fills every table and stores the date, and
    // the locked-file warning is not logged a second time.
    fares->syncWithFerovo();
    ASSERT_TRUE(waitForFareSyncEnds(2));
    fares->waitForSaves();
    EXPECT_EQ(rowCount(faresDb(), "FareProducts"), 7);
    EXPECT_EQ(rowCount(faresDb(), "FareProductBaseFares"), 9);
    EXPECT_EQ(syncState("faresLastSyncDate"), "01/02/2026 11:00:00");
    EXPECT_EQ(log.count(warning), 1);
}

TEST_F(FareManagerTest, IncompleteSaveKeepsTheSyncDate)
{
    startWithFullData();
    // A missing table makes the next save incomplete.
    ASSERT_TRUE(execSql(faresDb(), "DROP TABLE FareProducts"));

    backOffice.fareAnswer = backOfficeAnswer("fares_products_only.json");
    fares->syncWithFerovo();
    ASSERT_TRUE(waitForFareSyncEnds(2));
    fares->waitForSaves();

    EXPECT_TRUE(log.contains("WARNING: Fare Data not saved completely. Last Sync Date kept."));
    // Because the save was incomplete, the stored date remains the one from the first full sync.
    EXPECT_EQ(syncState("faresLastSyncDate"), "01/02/2026 11:00:00");
}

}  // namespace
