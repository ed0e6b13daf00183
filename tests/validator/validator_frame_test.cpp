/*
 * Exercises the validator facade through the test fixture: status and info relays from the card
 * reader and the scanner, switching them on and off, dropping events while RFID signals are
 * blocked, the order in which route events reach the validation worker, and the storage and
 * cleanup of remotely validated tickets in the unit's SQLite file. The tests drive the facade from
 * the main thread and watch the signals it emits through the Recorder, the log lines, and the rows
 * read back from the file over a connection of their own. Private state is reached through
 * ValidatorTestAccess. Code runs on the worker by posting queued or blocking invocations to the
 * private object, which is also how a test holds the worker busy so that reports pile up behind
 * it.
 */
#include "validator_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include "cards/rfidcard.h"
#include "support/fixtures.h"
#include "validator/validatorresult.h"

using namespace vtest;
using testsupport::CardReader;

namespace {

// Serializes an object as compact JSON, the payload form these tests publish on the scanner's
// topics.
QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Rows of the ticket table as the file holds them, read through a connection of the test's own.
struct StoredRow
{
    // The fields follow the column order of the SELECT in storedRows. Times and ids are 64-bit, so
    // an id above 32 bits is read back whole.
    QString ticketId;
    qint64 validationTime;
    QString deviceId;
    QString vehicleId;
    qint64 routeId;
    qint64 routeExecutionId;
    qint64 stopId;
};

// A fresh UUID names the connection, so it never clashes with the unit's own connection or with an
// earlier call. If the file cannot be opened, or the query fails, the result is an empty list.
// Rows come sorted by ticketId, which is why tests can index them by the sorted order of their
// ids.
QList<StoredRow> storedRows(const QString& path)
{
    QList<StoredRow> rows;
    const QString name = QUuid::createUuid().toString();
    {
        // The inner scope destroys the QSqlDatabase and QSqlQuery handles before removeDatabase
        // runs, so the connection is no longer in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec("SELECT ticketId, validationTime, deviceId, vehicleId, routeId, routeExecutionId, stopId "
                   "FROM barcodetickets ORDER BY ticketId");
            while (q.next())
                rows.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toString(),
                             q.value(3).toString(), q.value(4).toLongLong(), q.value(5).toLongLong(),
                             q.value(6).toLongLong()});
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// A report as the validator takes it from another unit. It carries no vehicle, so the vehicle of a
// stored row ("BUS-7" in the checks) comes from the validator's own route. Tests override or
// remove single members of this map.
QVariantMap remoteTicket(const QString& id, const QString& time = "2026-12-14 08:00:00")
{
    return QVariantMap{{"ticketId", id},     {"validationTime", time}, {"deviceId", "VAL-2"},
                       {"routeExecutionId", 88231}, {"routeId", 4410},       {"stopId", 5004}};
}

// The map the facade's "status" signal carries: presence and enabled state for the scanner and for
// the reader.
QVariantMap flags(bool qr, bool qrEnabled, bool rfid, bool rfidEnabled)
{
    return QVariantMap{{"qr", qr}, {"qrEnabled", qrEnabled}, {"rfid", rfid}, {"rfidEnabled", rfidEnabled}};
}

}  // namespace

// ---- reader and scanner status

TEST_F(ValidatorTest, StatusFlagsFollowBothServices)
{
    // Lets anything the unit might emit at start arrive. No status is expected until a service
    // reports.
    settle();
    EXPECT_EQ(0, recorder->count("status"));

    // An active scanner whose device is not enabled yields qr true and qrEnabled false.
    const QJsonObject qrStatus{{"service", true}, {"device", QJsonObject{{"active", true}, {"enabled", false}}}};
    scanner->publish("vaxo/barcodeman/status", json(qrStatus));
    ASSERT_TRUE(recorder->waitFor("receivedQrStatus"));
    EXPECT_EQ(flags(true, false, false, false), recorder->named("status").last().value.toMap());
    EXPECT_EQ(qrStatus.toVariantMap(), recorder->named("receivedQrStatus").last().value.toMap());
    // The status signal comes before the raw document is relayed.
    EXPECT_EQ((QStringList{"status", "receivedQrStatus"}), recorder->names());

    // Each row gives the reader's service flag and state, and the flags expected in return. The
    // table shows that a down service and states 0 and 4 give neither flag, state 1 gives present
    // but not enabled, and states 2 and 3 give both.
    const struct
    {
        bool service;
        int state;
        bool rfid;
        bool rfidEnabled;
    } cases[] = {{false, 2, false, false}, {true, 0, false, false}, {true, 1, true, false},
                 {true, 2, true, true},    {true, 3, true, true},   {true, 4, false, false}};
    // Counts the relays so far, so each waitFor waits for exactly one more.
    int seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("service %1 state %2").arg(c.service).arg(c.state).toStdString());
        const QJsonObject doc = CardReader::statusDocument(c.service, c.state);
        reader->status(doc);
        ASSERT_TRUE(recorder->waitFor("receivedRfidStatus", ++seen));
        // The scanner flags stay as its last report left them, true and false, while only the
        // reader's pair changes.
        EXPECT_EQ(flags(true, false, c.rfid, c.rfidEnabled), recorder->named("status").last().value.toMap());
        EXPECT_EQ(doc.toVariantMap(), recorder->named("receivedRfidStatus").last().value.toMap());
    }

    // A scanner that is not active is neither present nor enabled, whatever "enabled" says.
    scanner->publish("vaxo/barcodeman/status",
                     json({{"service", true}, {"device", QJsonObject{{"active", "yes"}, {"enabled", true}}}}));
    // "active" holds the text "yes", not a boolean true, so the scanner counts as absent.
    ASSERT_TRUE(recorder->waitFor("receivedQrStatus", 2));
    EXPECT_EQ(flags(false, false, false, false), recorder->named("status").last().value.toMap());
}

TEST_F(ValidatorTest, InfoDocumentsAreRelayedUnchanged)
{
    // Both info documents must come back as equal maps, one from the reader and one from the
    // scanner.
    const QJsonObject rfidInfo{{"version", "3.1"}, {"serial", "R-1"}};
    const QJsonObject qrInfo{{"version", "1.0"}};
    reader->info(rfidInfo);
    scanner->publish("vaxo/barcodeman/info", json(qrInfo));
    ASSERT_TRUE(recorder->waitFor("receivedRfidInfo"));
    ASSERT_TRUE(recorder->waitFor("receivedQrInfo"));
    EXPECT_EQ(rfidInfo.toVariantMap(), recorder->named("receivedRfidInfo").first().value.toMap());
    EXPECT_EQ(qrInfo.toVariantMap(), recorder->named("receivedQrInfo").first().value.toMap());
}

// ---- enabling

TEST_F(ValidatorTest, ReaderAndScannerAreSwitchedOnlyWhenAsked)
{
    // A route alone switches nothing on: that is the controller's call.
    validator->routeStarted(startedRoute());
    // Gives any enable request time to arrive; none is expected.
    settle();
    EXPECT_TRUE(reader->enableRequests().isEmpty());
    EXPECT_EQ(0, scanner->count("vaxo/barcodeman/enable"));

    validator->setRfid(true);
    validator->setBarcode(true);
    // The reader receives exactly one enable request, whose JSON body is {"autoread": true}.
    ASSERT_TRUE(testsupport::waitUntil([&] { return reader->enableRequests().size() == 1; }));
    EXPECT_EQ(QJsonObject({{"autoread", true}}), QJsonDocument::fromJson(reader->enableRequests().first()).object());
    ASSERT_TRUE(scanner->waitForMessage("vaxo/barcodeman/enable"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Setting rfid : true"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Setting barcode : true"));

    // Once both services report reading, switching off sends the disable requests.
    reader->status(CardReader::statusDocument(true, 2));
    scanner->publish("vaxo/barcodeman/status",
                     json({{"service", true}, {"device", QJsonObject{{"active", true}, {"enabled", true}}}}));
    // Two status signals, one per document, ensure both reported states are in place before
    // switching off.
    ASSERT_TRUE(recorder->waitFor("status", 2));
    validator->setRfid(false);
    validator->setBarcode(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reader->disableRequests().size() == 1; }));
    ASSERT_TRUE(scanner->waitForMessage("vaxo/barcodeman/disable"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Setting rfid : false"));
}

TEST_F(ValidatorTest, BlockedReaderEventsAreDroppedNotDeferred)
{
    // The guard keeps the stub registered for this template until the test ends.
    auto stub = StubValidator::registerFor({"VaxoDESv3"});
    validator->routeStarted(startedRoute());
    validator->blockRfidSignals(true);
    tap(256, testsupport::loadCardImage("VaxoDESv3"));
    reader->status(CardReader::statusDocument(true, 2));
    // The scanner's info is not subject to the RFID block, so its relay shows that the unit is
    // still handling messages.
    scanner->publish("vaxo/barcodeman/info", json({{"version", "1.0"}}));
    ASSERT_TRUE(recorder->waitFor("receivedQrInfo"));
    // Settling both before and after unblocking means that a tap or status held back rather than
    // dropped would be emitted after the unblock and show up in names().
    settle();
    validator->blockRfidSignals(false);
    settle();
    EXPECT_EQ((QStringList{"receivedQrInfo"}), recorder->names());

    // Unblocked, the next tap goes through.
    tap(256, testsupport::loadCardImage("VaxoDESv3"));
    ASSERT_TRUE(recorder->waitFor("validatedCard"));
    // An accepted tap yields cardTransactionStarted followed by validatedCard.
    EXPECT_EQ((QStringList{"receivedQrInfo", "cardTransactionStarted", "validatedCard"}), recorder->names());
}

// ---- route

TEST_F(ValidatorTest, RouteEventsReachTheWorkerInOrder)
{
    auto stub = StubValidator::registerFor({"VaxoDESv3"});
    QList<std::shared_ptr<ferovo::Route>> seen;
    QMutex seenMutex;
    // The script records the route each transaction received, accepting the card only when a route
    // is present. The mutex guards the list, since the worker writes it while the main thread
    // reads it.
    StubValidator::setScript([&](StubValidator& self, RfidCard*, std::shared_ptr<ferovo::Route> route) {
        QMutexLocker lock(&seenMutex);
        seen.append(route);
        self.result.setResult(bool(route));
        return bool(route);
    });

    // Progress before any route logs none of the filtered lines. The routeEnded that follows logs
    // "No route to stop".
    validator->routeProgress(progress("progress_arrived_5004.json"));
    validator->routeEnded();
    // The second route differs only in its vehicle id. Started on top of the running route, it
    // logs a second "Starting route" with no stop in between, and the tap that follows sees BUS-9.
    ferovo::Route second = startedRoute();
    second.setVehicleId("BUS-9");
    validator->routeStarted(startedRoute());
    validator->routeProgress(progress("progress_arrived_5004.json"));
    validator->routeStarted(second);
    tap(256, testsupport::loadCardImage("VaxoDESv3"));
    ASSERT_TRUE(recorder->waitFor("validatedCard"));
    validator->routeEnded();
    // The second end finds no route and logs "No route to stop" again.
    validator->routeEnded();
    // After the end, the script receives a null route and refuses the card.
    tap(256, testsupport::loadCardImage("VaxoDESv3"));
    ASSERT_TRUE(recorder->waitFor("validatedCard", 2));

    // Applying the same progress fixture to a fresh route gives the stop and stop-group names and
    // ids expected in the log line.
    ferovo::Route expected = startedRoute();
    expected.acceptRouteProgress(progress("progress_arrived_5004.json"));
    const QStringList lines = log.lines();
    QStringList routeLines;
    for (const QString& line : lines) {
        if (line.startsWith("[validator] Starting route") || line.startsWith("[validator] Stopping route")
            || line.startsWith("[validator] No route") || line.startsWith("[validator] Current stop"))
            routeLines.append(line);
    }
    const QString stopLine = QString("[validator] Current stop set to '%1' (id=%2) stop group '%3' (id=%4)")
                                 .arg(expected.getCurrentStop().getName())
                                 .arg(expected.getCurrentStop().getId())
                                 .arg(expected.getCurrentStopGroup().getName())
                                 .arg(expected.getCurrentStopGroup().getId());
    EXPECT_EQ((QStringList{"[validator] No route to stop", "[validator] Starting route 101 with execution id 88231",
                           stopLine, "[validator] Starting route 101 with execution id 88231",
                           "[validator] Stopping route 101 with execution id 88231", "[validator] No route to stop"}),
              routeLines);

    QMutexLocker lock(&seenMutex);
    // Two transactions ran: the first saw the BUS-9 route, the second saw no route.
    ASSERT_EQ(2, seen.size());
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ("BUS-9", seen[0]->getVehicleId());
    EXPECT_FALSE(seen[1]);
    EXPECT_TRUE(recorder->named("validatedCard")[0].result.getResult());
    EXPECT_FALSE(recorder->named("validatedCard")[1].result.getResult());
}

TEST_F(ValidatorTest, ProgressDuringAWaitLeavesTheTransactionsRouteAlone)
{
    auto stub = StubValidator::registerFor({"VaxoDESv3"});
    std::atomic<int> stopBefore{-1}, stopAfter{-1};
    // The script reads the stop before and after a database lookup that blocks the worker. Atomics
    // are used because the worker writes these values and the main thread reads them.
    StubValidator::setScript([&](StubValidator& self, RfidCard* card, std::shared_ptr<ferovo::Route> route) {
        stopBefore = route->getCurrentStopId();
        // The database service stays silent: the worker waits in a nested loop meanwhile.
        self.db().findSCTicket(card->getUid());
        stopAfter = route->getCurrentStopId();
        return true;
    });
    validator->routeStarted(startedRoute());
    tap(256, testsupport::loadCardImage("VaxoDESv3"));
    // Progress is sent only once the worker is inside the script, so it arrives during the wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return stopBefore >= 0; }));
    validator->routeProgress(progress("progress_arrived_5004.json"));
    ASSERT_TRUE(recorder->waitFor("validatedCard"));
    // The transaction's route keeps its stop across the wait: the same value before and after, and
    // not 5004.
    EXPECT_EQ(stopBefore.load(), stopAfter.load());
    EXPECT_NE(5004, stopAfter.load());
    // The progress is still applied, as its log line shows.
    EXPECT_TRUE(testsupport::waitUntil([&] { return log.anyContains("[validator] Current stop set to"); }));

    // The next transaction starts from the moved route.
    stopBefore = -1;
    StubValidator::setScript([&](StubValidator&, RfidCard*, std::shared_ptr<ferovo::Route> route) {
        stopBefore = route->getCurrentStopId();
        return true;
    });
    tap(256, testsupport::loadCardImage("VaxoDESv3"));
    ASSERT_TRUE(recorder->waitFor("validatedCard", 2));
    // The next transaction starts from stop 5004.
    EXPECT_EQ(5004, stopBefore.load());
}

// ---- remotely validated tickets

TEST_F(ValidatorTest, RemoteTicketsAreStoredOnceAndOnlyOnRoute)
{
    // T-0 arrives before any route, so it is dropped with a warning.
    validator->remotelyValidatedTicket(remoteTicket("T-0"));
    validator->routeStarted(startedRoute());
    validator->remotelyValidatedTicket(remoteTicket("T-1"));
    // A repeat of T-1 with a later time is recognised by its id and ignored. The row keeps the
    // first report's time.
    validator->remotelyValidatedTicket(remoteTicket("T-1", "2026-12-14 08:00:30"));
    QVariantMap big = remoteTicket("T-2");
    // 4294967296 + 5 = 4294967301, a route id that needs more than 32 bits.
    big["routeId"] = 4294967296.0 + 5;
    validator->remotelyValidatedTicket(big);
    // Only T-1 and T-2 become rows.
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedRows(dbPath()).size() == 2; }));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.has(QtInfoMsg, "[validator] Ignoring remotely validated ticket T-1, already stored..."); }));
    EXPECT_TRUE(log.has(QtWarningMsg,
                        "[validator] Remotely validated ticket received while not on route. Ignoring..."));
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Storing remotely validated ticket with uid: T-1"));

    const QList<StoredRow> rows = storedRows(dbPath());
    EXPECT_EQ("T-1", rows[0].ticketId);
    // "2026-12-14 08:00:00" is read as local time, which is why it is compared against a LocalTime
    // QDateTime.
    EXPECT_EQ(QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0), Qt::LocalTime).toSecsSinceEpoch(),
              rows[0].validationTime);
    EXPECT_EQ("VAL-2", rows[0].deviceId);
    EXPECT_EQ("BUS-7", rows[0].vehicleId);
    EXPECT_EQ(4410, rows[0].routeId);
    EXPECT_EQ(88231, rows[0].routeExecutionId);
    EXPECT_EQ(5004, rows[0].stopId);
    // Ids are kept whole, never cut to 32 bits.
    EXPECT_EQ(4294967301LL, rows[1].routeId);
}

// SQLite's file change counter (header bytes 24..27): one more for every write transaction.
quint32 fileChangeCounter(const QString& path)
{
    // Returns 0 when the file cannot be opened or is shorter than the 28-byte header prefix.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(28);
    if (header.size() < 28)
        return 0;
    // The four bytes are assembled big-endian.
    return (quint32(quint8(header[24])) << 24) | (quint32(quint8(header[25])) << 16)
           | (quint32(quint8(header[26])) << 8) | quint32(quint8(header[27]));
}

TEST_F(ValidatorTest, BurstOfRemoteTicketsIsStoredInFewTransactionsWithRowsUnchanged)
{
    validator->routeStarted(startedRoute());
    // Lets earlier work finish before the baseline counter is read.
    settle();
    const quint32 before = fileChangeCounter(dbPath());
    // The burst comes while the worker is busy (a card tap, the disk), as bursts do.
    QSemaphore busy;
    // The queued lambda holds the worker on the semaphore until release, so all 21 reports queue
    // behind it.
    QMetaObject::invokeMethod(
        ValidatorTestAccess::of(*validator), [&busy] { busy.acquire(); }, Qt::QueuedConnection);
    constexpr int burst = 20;
    for (int i = 0; i < burst; ++i)
        validator->remotelyValidatedTicket(remoteTicket(QStringLiteral("B-%1").arg(i, 2, 10, QLatin1Char('0'))));
    // A report that repeats one of the burst is known at once, stored or not yet.
    validator->remotelyValidatedTicket(remoteTicket("B-07", "2026-12-14 08:00:30"));
    busy.release();
    // Exactly 20 rows result; the repeat is not stored.
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedRows(dbPath()).size() == burst; }));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.has(QtInfoMsg, "[validator] Ignoring remotely validated ticket B-07, already stored..."); }));

    // One transaction per row would count one each; the burst shares one.
    EXPECT_EQ(1u, fileChangeCounter(dbPath()) - before);
    const QList<StoredRow> rows = storedRows(dbPath());
    // Every row matches its report field by field, apart from the vehicle, which comes from the
    // route.
    for (int i = 0; i < burst; ++i) {
        EXPECT_EQ(QStringLiteral("B-%1").arg(i, 2, 10, QLatin1Char('0')), rows[i].ticketId);
        EXPECT_EQ(QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0), Qt::LocalTime).toSecsSinceEpoch(),
                  rows[i].validationTime);
        EXPECT_EQ("VAL-2", rows[i].deviceId);
        EXPECT_EQ("BUS-7", rows[i].vehicleId);
        EXPECT_EQ(4410, rows[i].routeId);
        EXPECT_EQ(88231, rows[i].routeExecutionId);
        EXPECT_EQ(5004, rows[i].stopId);
    }
}

// Runs `what` on the validation worker behind everything posted to it so far, and waits for it.
void onWorker(Validator& validator, const std::function<void()>& what)
{
    // BlockingQueuedConnection runs `what` on the private object's thread and returns once it is
    // done. It must not be called from that thread itself, where such a call deadlocks.
    QMetaObject::invokeMethod(ValidatorTestAccess::of(validator), what, Qt::BlockingQueuedConnection);
}

TEST_F(ValidatorTest, RemoteTicketThatComesAloneIsStoredAtOnce)
{
    validator->routeStarted(startedRoute());
    settle();
    // Starts at -1, so a lambda that never ran shows up as a failure.
    int waiting = -1;
    for (const QString id : {"ALONE-1", "ALONE-2"}) {
        validator->remotelyValidatedTicket(remoteTicket(id));
        // Once the worker is done with the report, the row is on its way to the disk: nothing
        // waits for more reports that may never come before a kill or a power cut.
        onWorker(*validator, [&] { waiting = ValidatorTestAccess::of(*validator)->ticketDb.pendingRows(); });
        EXPECT_EQ(0, waiting) << id.toStdString();
        // The newest id sorts last here (ALONE-1, then ALONE-2), so the last row shows that this
        // report reached the file.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const QList<StoredRow> rows = storedRows(dbPath());
            return !rows.isEmpty() && rows.last().ticketId == id;
        })) << id.toStdString();
    }
    // Nor does a report that is dropped leave rows waiting behind it.
    QSemaphore busy;
    // The worker is blocked so that KEPT and a repeat of ALONE-1 queue together. The repeat comes
    // last and is dropped.
    QMetaObject::invokeMethod(
        ValidatorTestAccess::of(*validator), [&busy] { busy.acquire(); }, Qt::QueuedConnection);
    validator->remotelyValidatedTicket(remoteTicket("KEPT"));
    validator->remotelyValidatedTicket(remoteTicket("ALONE-1"));
    busy.release();
    waiting = -1;
    onWorker(*validator, [&] { waiting = ValidatorTestAccess::of(*validator)->ticketDb.pendingRows(); });
    EXPECT_EQ(0, waiting);
    // ALONE-1, ALONE-2 and KEPT are stored.
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedRows(dbPath()).size() == 3; }));
}

TEST_F(ValidatorTest, RemoteTicketsNotYetStoredAreStoredAtShutdown)
{
    validator->routeStarted(startedRoute());
    // One more report on its way, never taken before the shutdown, keeps these two waiting.
    ValidatorTestAccess::of(*validator)->queuedRemoteTickets.ref();
    validator->remotelyValidatedTicket(remoteTicket("LAST-1"));
    validator->remotelyValidatedTicket(remoteTicket("LAST-2"));
    // Waits until the worker has handled LAST-2 before counting pending rows.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.has(QtInfoMsg, "[validator] Storing remotely validated ticket with uid: LAST-2"); }));
    int waiting = 0;
    onWorker(*validator, [&] { waiting = ValidatorTestAccess::of(*validator)->ticketDb.pendingRows(); });
    EXPECT_EQ(2, waiting);
    // Destroying the validator writes both pending rows to the file.
    destroyValidator();
    const QList<StoredRow> rows = storedRows(dbPath());
    ASSERT_EQ(2, rows.size());
    EXPECT_EQ("LAST-1", rows[0].ticketId);
    EXPECT_EQ("LAST-2", rows[1].ticketId);
}

TEST_F(ValidatorTest, MalformedRemoteTicketsAreDroppedWhole)
{
    validator->routeStarted(startedRoute());
    // Each case replaces one member of a good report with a bad value, or removes it when the
    // value is invalid.
    const struct
    {
        const char* name;
        const char* key;
        QVariant value;
    } cases[] = {
        {"no id", "ticketId", QVariant()},        {"empty id", "ticketId", ""},
        {"numeric id", "ticketId", 17},           {"no device", "deviceId", QVariant()},
        {"no route", "routeId", QVariant()},      {"text route", "routeId", "4410"},
        {"negative stop", "stopId", -1},          {"fraction execution", "routeExecutionId", 1.5},
        {"device as list", "deviceId", QVariantList{1}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own id B-n, so a report accepted by mistake would add a row.
        QVariantMap ticket = remoteTicket(QString("B-%1").arg(n++));
        if (c.value.isValid())
            ticket[c.key] = c.value;
        else
            ticket.remove(c.key);
        validator->remotelyValidatedTicket(ticket);
    }
    // The unit's own result document comes back on the same topic without these members.
    validator->remotelyValidatedTicket(QVariantMap{{"result", true}, {"ticket", QVariantMap{{"id", "Q"}}}});
    validator->remotelyValidatedTicket(remoteTicket("GOOD"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedRows(dbPath()).size() == 1; }));
    // Gives any late, wrongly accepted write time to appear.
    settle(100);
    EXPECT_EQ("GOOD", storedRows(dbPath()).first().ticketId);
    // The nine cases plus the result document give ten drop lines.
    EXPECT_EQ(int(std::size(cases)) + 1, log.countStartingWith("[validator] Dropping remotely validated ticket: "));
}

namespace {

// A unit of this kind reports its QR results as its result document; coming back through the
// OBU broker, it reaches the table as that document's map.
QVariantMap publishedResult(const QString& id, bool valid, const QDateTime& at)
{
    // Builds a result as a unit of this kind reports it, then round-trips it through indented JSON
    // text into the map the table receives.
    ValidatorResult result;
    result.setResult(valid);
    result.setTicketUID(id);
    result.setTimeStamp(at);
    ValidatorResult::RouteInfo where;
    where.routeId = 4410;
    where.routeExecutionId = 88231;
    where.stopId = 5004;
    result.setRouteInfo(where);
    const QByteArray published = QJsonDocument(result.toJson()).toJson(QJsonDocument::Indented);
    return QJsonDocument::fromJson(published).object().toVariantMap();
}

}  // namespace

TEST_F(ValidatorTest, ResultDocumentsOfThisKindOfUnitAreStored)
{
    validator->routeStarted(startedRoute());
    const QDateTime at(QDate(2026, 12, 14), QTime(7, 59, 30), Qt::UTC);
    // A valid result is stored. A refused one is ignored with a log line. One with an empty id
    // stores nothing and is not counted as malformed.
    validator->remotelyValidatedTicket(publishedResult("QR-9", true, at));
    validator->remotelyValidatedTicket(publishedResult("QR-REFUSED", false, at));
    validator->remotelyValidatedTicket(publishedResult("", false, at));  // a text that was no ticket
    // A member at the top level still counts first.
    QVariantMap mixed = publishedResult("QR-NESTED", true, at);
    mixed["ticketId"] = "QR-TOP";
    validator->remotelyValidatedTicket(mixed);
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedRows(dbPath()).size() == 2; }));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.has(QtInfoMsg, "[validator] Ignoring remotely refused ticket QR-REFUSED"); }));

    const QList<StoredRow> rows = storedRows(dbPath());
    EXPECT_EQ("QR-9", rows[0].ticketId);
    // The time comes from the document's timestamp, given here in UTC.
    EXPECT_EQ(at.toSecsSinceEpoch(), rows[0].validationTime);
    // deviceId comes from the uuid member of the document's device map.
    EXPECT_EQ(publishedResult("QR-9", true, at)["device"].toMap()["uuid"].toString(), rows[0].deviceId);
    EXPECT_EQ("BUS-7", rows[0].vehicleId);
    EXPECT_EQ(4410, rows[0].routeId);
    EXPECT_EQ(88231, rows[0].routeExecutionId);
    EXPECT_EQ(5004, rows[0].stopId);
    // "QR-9" sorts before "QR-TOP", since '9' comes before 'T'.
    EXPECT_EQ("QR-TOP", rows[1].ticketId);
    EXPECT_EQ(0, log.countStartingWith("[validator] Dropping remotely validated ticket: "));
}

TEST_F(ValidatorTest, UnreadableOrFutureValidationTimesBecomeTheReceiptTime)
{
    validator->routeStarted(startedRoute());
    // Seconds read before and after bound the receipt time each row must fall back to.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVariantMap missing = remoteTicket("M");
    missing.remove("validationTime");
    validator->remotelyValidatedTicket(missing);
    // A day-first time is not accepted, and a time far in the future is not kept.
    validator->remotelyValidatedTicket(remoteTicket("W", "14.12.2026 08:00"));
    validator->remotelyValidatedTicket(remoteTicket("F", "2099-01-01 00:00:00"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedRows(dbPath()).size() == 3; }));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    for (const StoredRow& row : storedRows(dbPath())) {
        SCOPED_TRACE(row.ticketId.toStdString());
        EXPECT_GE(row.validationTime, before);
        EXPECT_LE(row.validationTime, after);
    }
    // Each of the three fallbacks is logged once.
    EXPECT_EQ(3, log.countStartingWith("[validator] Remotely validated ticket "));
}

TEST_F(ValidatorTest, CleanUpDeletesRowsAtOrBeforeTheCutOff)
{
    // With a two-minute keep time, OLD at -300 s is past the cut-off and NEW at -30 s is not.
    config.set("validator/db_keep_minutes", 2);
    validator->routeStarted(startedRoute());
    const QDateTime now = QDateTime::currentDateTime();
    const auto at = [](const QDateTime& t) { return t.toString("yyyy-MM-dd hh:mm:ss"); };
    validator->remotelyValidatedTicket(remoteTicket("OLD", at(now.addSecs(-300))));
    validator->remotelyValidatedTicket(remoteTicket("NEW", at(now.addSecs(-30))));
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedRows(dbPath()).size() == 2; }));

    ValidatorPrivate* d = ValidatorTestAccess::of(*validator);
    // The clean slot is invoked by name as a queued call, so it runs on the worker.
    QMetaObject::invokeMethod(d, "onCleanTimer", Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.anyContains("[validator] Cleaned "); }));
    ASSERT_EQ(1, storedRows(dbPath()).size());
    EXPECT_EQ("NEW", storedRows(dbPath()).first().ticketId);
    const QStringList cleaned = log.lines(QtInfoMsg).filter("[validator] Cleaned ");
    ASSERT_EQ(1, cleaned.size());
    EXPECT_TRUE(cleaned.first().startsWith("[validator] Cleaned 1 tickets older than "));
    // The cut-off in the log line ends in "Z".
    EXPECT_TRUE(cleaned.first().endsWith("Z"));

    // The boundary itself: a row exactly at the cut-off goes, one a second later stays.
    TicketDb& table = d->ticketDb;
    // A fixed cut-off at 2000000000 seconds since the epoch, UTC, lies after the NEW row's time.
    const QDateTime cut = QDateTime::fromSecsSinceEpoch(2000000000, Qt::UTC);
    TicketDbRow row;
    row.ticketId = "AT";
    row.validationTime = cut.toSecsSinceEpoch();
    table.insert(row);
    row.ticketId = "AFTER";
    row.validationTime = cut.toSecsSinceEpoch() + 1;
    table.insert(row);
    EXPECT_EQ(2, table.clean(cut));  // "NEW" and "AT"
    EXPECT_FALSE(table.exists("AT"));
    EXPECT_TRUE(table.exists("AFTER"));
    // A second clean at the same cut-off finds nothing left to delete.
    EXPECT_EQ(0, table.clean(cut));
}

TEST_F(ValidatorTest, NegativeKeepTimeKeepsTicketsForTheDefaultMinute)
{
    // -5 is rejected for the default of one minute, so OLD at -300 s goes and RECENT at -10 s
    // stays.
    config.set("validator/db_keep_minutes", -5);
    validator->routeStarted(startedRoute());
    const QDateTime now = QDateTime::currentDateTime();
    const auto at = [](const QDateTime& t) { return t.toString("yyyy-MM-dd hh:mm:ss"); };
    validator->remotelyValidatedTicket(remoteTicket("OLD", at(now.addSecs(-300))));
    validator->remotelyValidatedTicket(remoteTicket("RECENT", at(now.addSecs(-10))));
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedRows(dbPath()).size() == 2; }));

    QMetaObject::invokeMethod(ValidatorTestAccess::of(*validator), "onCleanTimer", Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.anyContains("[validator] Cleaned "); }));
    ASSERT_EQ(1, storedRows(dbPath()).size());
    EXPECT_EQ("RECENT", storedRows(dbPath()).first().ticketId);
    EXPECT_TRUE(log.has(QtWarningMsg, "[configuration] Setting validator/db_keep_minutes is '-5', not a whole "
                                      "number from 0 up: taking its default 1"));
}

TEST_F(ValidatorTest, CleanPeriodIsAtLeastOneMinuteAndFitsTheTimer)
{
    // The clean period this test expects by default is 120000 ms.
    EXPECT_EQ(120000, ValidatorTestAccess::of(*validator)->cleanTimer.interval());
    destroyValidator();
    // A period of 0 would clean on every pass of the event loop: the default period.
    config.set("validator/db_clean_minutes", 0);
    buildValidator();
    EXPECT_EQ(120000, ValidatorTestAccess::of(*validator)->cleanTimer.interval());

    // A period too long for the timer still cleans, at the longest period it holds.
    destroyValidator();
    config.set("validator/db_clean_minutes", 50000);
    buildValidator();
    const QTimer& timer = ValidatorTestAccess::of(*validator)->cleanTimer;
    EXPECT_TRUE(timer.isActive());
    // 35791 × 60000 = 2147460000 ms is the most whole minutes the timer's int interval holds.
    // 35792 would give 2147520000, above 2147483647.
    EXPECT_EQ(35791 * 60000, timer.interval());
}

TEST_F(ValidatorTest, DamagedTicketFileIsMovedAsideAndReplaced)
{
    // The validator is destroyed first so the unit does not have the file open while it is
    // overwritten.
    destroyValidator();
    {
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 4096 'x' bytes do not begin with a valid SQLite header.
        file.write(QByteArray(4096, 'x'));
    }
    buildValidator();
    EXPECT_TRUE(log.anyContains("moved aside to '"));
    const QStringList aside = QDir(settings.dir()).entryList({"tickets.sqlite.damaged-*"});
    // Exactly one file is moved aside, and it keeps the damaged bytes unchanged.
    ASSERT_EQ(1, aside.size());
    QFile kept(QDir(settings.dir()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray(4096, 'x'), kept.readAll());

    // The replacement file takes writes again.
    validator->routeStarted(startedRoute());
    validator->remotelyValidatedTicket(remoteTicket("AFTER-REPAIR"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedRows(dbPath()).size() == 1; }));
}

TEST_F(ValidatorTest, ShutdownWithATransactionInFlight)
{
    destroyValidator();
    // The 20 s database timeout makes the lookup in the script outlast the 10 s bound checked
    // below.
    config.set("db/timeout_ms", 20000);
    buildValidator();
    auto stub = StubValidator::registerFor({"VaxoDESv3"});
    std::atomic<bool> waiting{false};
    StubValidator::setScript([&](StubValidator& self, RfidCard* card, std::shared_ptr<ferovo::Route>) {
        waiting = true;
        self.db().findSCTicket(card->getUid());
        return true;
    });
    validator->routeStarted(startedRoute());
    tap(256, testsupport::loadCardImage("VaxoDESv3"));
    // Shutdown starts only once the worker is waiting on the silent database service.
    ASSERT_TRUE(testsupport::waitUntil([&] { return waiting.load(); }));

    QElapsedTimer timer;
    timer.start();
    destroyValidator();
    // Destruction must end well before the lookup's timeout would.
    EXPECT_LT(timer.elapsed(), 10000);
}
