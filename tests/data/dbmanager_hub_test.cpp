/*
 * Tests of the data hub (DBManager) built on the fixture's back office and broker link. Each test
 * sets up settings, store files or server routes first, then restarts the hub or delivers a broker
 * message, and checks the stores, the requests the local HTTP server recorded and the log lines.
 * The hub synchronises once while it is built, so many tests first wait for that request before
 * they count. Helpers here give a thread with its own event loop for calls made off the main
 * thread, a scoped debug log level, and customer records as the back office sends them.
 */
#include "dbmanager_hub_fixture.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <atomic>

#include "data/CustomerDB.h"
#include "data/DeviceParamsDB.h"
#include "data/FareManager.h"
#include "data/RouteManager.h"
#include "manager/logger.h"
#include "support/sqlitelock.h"

using namespace dbhub;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

// A long-lived thread with its own event loop, as the validation worker: requests it posts
// to the back office need it to live until their answers are in.
class Worker
{
public:
    // The context has no parent, so it can be moved to the thread; calls posted to it then run on
    // that thread's event loop.
    Worker()
    {
        thread.start();
        context.moveToThread(&thread);
    }
    // quit() stops the event loop and wait() joins the thread, since destroying a running QThread
    // is an error; the members are destroyed in reverse order, so context goes before thread.
    ~Worker()
    {
        thread.quit();
        thread.wait();
    }
    // BlockingQueuedConnection makes the caller wait until the call has run on the worker thread,
    // so the test continues only after, for example, a prefetch was issued there; calling this
    // from the worker thread itself would deadlock.
    void run(const std::function<void()>& call)
    {
        QMetaObject::invokeMethod(&context, call, Qt::BlockingQueuedConnection);
    }

    QThread thread;
    QObject context;
};

// For the scope it lives in, the logger writes debug lines, such as the hub's look-up and timing
// messages; on leaving, it sets Info, not whatever level was there before.
struct DebugLevel
{
    DebugLevel() { manager::Logger::instance()->setLevel(manager::Logger::Debug); }
    ~DebugLevel() { manager::Logger::instance()->setLevel(manager::Logger::Info); }
};

// A 4 by 4 blue image encoded as PNG in memory, used as a customer photo.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A customer record as the back office sends it; id 7 gives uuid "c-7". With a photo, the PNG
// bytes are base64-encoded into customerImageBase64.
QJsonObject customerJson(int id, const QString& card, bool withPhoto)
{
    QJsonObject customer{{"id", id},
                         {"uuid", QStringLiteral("c-%1").arg(id)},
                         {"name", "Anna"},
                         {"surname", "Li"},
                         {"smartCardUuid", card},
                         {"passengerType", QJsonObject{{"code", "PT_FULL"}}}};
    if (withPhoto)
        customer.insert("customerImageBase64", QString::fromLatin1(pngBytes().toBase64()));
    return customer;
}

}  // namespace

// The hub is reset before the folder is removed, so no store file is held open. clearRequests
// makes the final count cover only the rebuilt hub's requests.
TEST_F(DbHubTest, WithoutAddressOrWhenDisabledNothingIsSetUp)
{
    // The fixture's hub synchronises as it is built: that request must be in before the count.
    ASSERT_TRUE(waitUntil([&] { return deviceParamSyncs().size() == 1; }));
    struct Case {
        const char* name;
        QString url;
        bool enabled;
    };
    const QList<Case> cases = {
        {"no address", QString(), true},
        {"link disabled", server.url("/api").toString(), false},
    };
    for (const Case& c : cases) {
        db.reset();
        ASSERT_TRUE(QDir(folder()).removeRecursively()) << c.name;
        config.set("ferovo/url", c.url);
        config.set("ferovo/enabled", c.enabled);
        server.clearRequests();
        restartHub();

        EXPECT_FALSE(QFileInfo::exists(folder() + "/deviceParams.sqlite")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder() + "/customers.sqlite")) << c.name;
        EXPECT_FALSE(db->routeData()) << c.name;
        EXPECT_FALSE(db->fareData()) << c.name;
        EXPECT_FALSE(db->findCustomer(5)) << c.name;
        EXPECT_FALSE(db->findDeviceParam("PASSBACK_TIME")) << c.name;
        db->prefetchCustomer(5);
        db->prefetchCustomer(QStringLiteral("04A1"));
        // Gives the two prefetches time to reach the server if they were sent at all.
        spin(100);
        EXPECT_EQ(server.count(), 0) << c.name;
    }
}

// The first request carries no lastSyncDate, so it asks for the whole table. After the restart,
// the request carries the newsyncdate of the previous answer, so only changes are asked for.
TEST_F(DbHubTest, FirstSyncIsFullAndASyncAfterRestartAsksForChangesOnly)
{
    ASSERT_TRUE(waitUntil([&] { return db->findDeviceParam("PIS_MEDIA_CONFIG") != nullptr; }));
    ASSERT_EQ(deviceParamSyncs().size(), 1);
    EXPECT_TRUE(deviceParamSyncs().first().json().value("lastSyncDate").isNull()) << "a full table was not asked for";
    EXPECT_EQ(deviceParamSyncs().first().json().value("devicesUuid"), "SN-HUB-1");
    EXPECT_TRUE(log.contains("WARN: Device Parameter Database is empty. Performing full sync with Ferovo."));
    EXPECT_EQ(db->findDeviceParam("PASSBACK_TIME")->value(), "5");

    // The back office changed one parameter and deleted the other meanwhile.
    params = {param(11, "PASSBACK_TIME", "7")};
    deletedParams = {12};
    log.clear();
    restartHub();
    QStringList changed;
    QStringList removed;
    // The signals are connected before waitUntil runs the event loop that delivers the second
    // synchronisation's answer.
    QObject::connect(db.get(), &DBManager::onDeviceParamChanged,
                     [&](ferovo::KeyValue::Ptr p) { changed << p->key() + "=" + p->value(); });
    QObject::connect(db.get(), &DBManager::onDeviceParamRemoved,
                     [&](ferovo::KeyValue::Ptr p) { removed << p->key(); });

    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty() && !removed.isEmpty(); }));
    ASSERT_EQ(deviceParamSyncs().size(), 2);
    EXPECT_EQ(deviceParamSyncs().last().json().value("lastSyncDate"), "03/03/2026 10:00:00");
    EXPECT_FALSE(log.contains("Performing full sync"));
    EXPECT_EQ(changed, QStringList{"PASSBACK_TIME=7"});
    EXPECT_EQ(removed, QStringList{"PIS_MEDIA_CONFIG"});
    EXPECT_FALSE(db->findDeviceParam("PIS_MEDIA_CONFIG"));
    EXPECT_TRUE(log.contains("Received Device Parameter deletion (carrierId=3) : 12"));
}

TEST_F(DbHubTest, DeviceParametersAreSynchronisedOnTheTimerAndNeverWithoutSerialNumber)
{
    config.set("ferovo/deviceParamSyncMin", 0.004);   // 240 ms
    restartHub();
    const int before = deviceParamSyncs().size();
    // At least two synchronisations after the restart show that the timer repeats, not just the
    // one made while building.
    ASSERT_TRUE(waitUntil([&] { return deviceParamSyncs().size() >= before + 2; }));

    // With the fallback of one minute, only the building synchronisation can happen within the
    // test's wait.
    config.set("ferovo/deviceParamSyncMin", 0);
    log.clear();
    restartHub();
    EXPECT_TRUE(log.contains("[configuration] Setting ferovo/deviceParamSyncMin is '0', not a number above 0: taking "
                             "its default 1"));
    // The synchronisation this hub makes as it is built comes after those of the one before.
    ASSERT_TRUE(waitUntil([&] { return log.contains("Received Device Parameters from FErovo"); }));

    // The serial file now points at a path that does not exist. The count is taken before the
    // restart, and spin(200) then shows no synchronisation request was sent.
    qputenv("ZOL_SERIALNUMBER_FILE", QByteArray(settings.dir().toUtf8() + "/missing"));
    const int count = deviceParamSyncs().size();
    restartHub();
    // The file that was read is named.
    EXPECT_TRUE(log.contains("ERROR: Cannot sync database : No device serial number (" + settings.dir() + "/missing)"))
        << log.lines().join('\n').toStdString();
    spin(200);
    EXPECT_EQ(deviceParamSyncs().size(), count);
}

// Another process held the device-parameter file locked while the back office changed a
// parameter: the first synchronisation after the lock has gone saves it.
TEST_F(DbHubTest, ParameterChangedWhileTheFileWasLockedIsSavedAtTheNextSynchronisation)
{
    config.set("ferovo/deviceParamSyncMin", 0.004);   // 240 ms
    restartHub();
    ASSERT_TRUE(waitUntil([&] { return db->findDeviceParam("PASSBACK_TIME") != nullptr; }));
    QStringList changed;
    QObject::connect(db.get(), &DBManager::onDeviceParamChanged,
                     [&](ferovo::KeyValue::Ptr p) { changed << p->key() + "=" + p->value(); });
    {
        // While another process holds the lock, the timer's synchronisation still reaches the
        // server, but the change is only logged as locked and no change signal fires. Once the
        // scope ends, the next 240 ms round saves it.
        testsupport::ProcessLock lock(folder() + "/deviceParams.sqlite");
        ASSERT_TRUE(lock.held());
        log.clear();
        params = {param(11, "PASSBACK_TIME", "7")};
        const int syncs = deviceParamSyncs().size();
        ASSERT_TRUE(waitUntil([&] {
            return deviceParamSyncs().size() > syncs && log.contains("deviceParams.sqlite' is locked by another process");
        }));
        EXPECT_TRUE(changed.isEmpty());
    }
    EXPECT_TRUE(waitUntil([&] { return changed.contains("PASSBACK_TIME=7"); }));
    EXPECT_EQ(db->findDeviceParam("PASSBACK_TIME")->value(), "7");
}

TEST_F(DbHubTest, CachedDeviceParameterIsAnsweredOnTheWorkerWithoutSql)
{
    ASSERT_TRUE(waitUntil([&] { return db->findDeviceParam("PASSBACK_TIME") != nullptr; }));

    // Debug level is needed because the look-up and completion lines checked below are debug
    // messages.
    DebugLevel debug;
    // Any statement on the table would now wait for the lock and fail.
    testsupport::TableLock lock(folder() + "/deviceParams.sqlite", "DeviceParams");
    ASSERT_TRUE(lock.held());
    log.clear();
    // The value "5" comes back while the table is locked and no "Executed query" line is logged,
    // so the answer came from memory, not from SQL.
    const QString value = onWorker<QString>([&] {
        const ferovo::KeyValue::Ptr found = db->findDeviceParam("PASSBACK_TIME");
        return found ? found->value() : QString("<null>");
    });
    EXPECT_EQ(value, "5");
    EXPECT_FALSE(log.contains("Executed query"));
    EXPECT_TRUE(log.contains("[DBManager] Looking up device parameter with key : PASSBACK_TIME"));
    EXPECT_TRUE(log.contains("[DBManager] Operation completed in "));
    lock.release();
}

TEST_F(DbHubTest, CustomerNameIsHiddenOnlyWhenTheParameterReadsTrue)
{
    db.reset();
    {
        CustomerDB customers(folder() + "/customers.sqlite");
        customers.insert(ferovo::Customer::Ptr::create(customerJson(7, "04A1", false)));
        // The last access is set five days back, so the check at the end, which wants less than 60
        // seconds, proves that the look-up moved it.
        customers.updateLastAccessTime(7, QDateTime::currentDateTime().addDays(-5));
    }

    struct Case {
        const char* value;   // null: the parameter is absent
        bool hidden;
    };
    // Only "true", "TRUE" and "1" hide the name. An empty value or a missing key leaves it shown.
    const Case cases[] = {{"true", true}, {"TRUE", true}, {"1", true},   {"0", false},
                          {"false", false}, {"FALSE", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        // The hub is reset before the store is written directly. The key is removed first, so each
        // case starts without the previous case's value.
        db.reset();
        {
            DeviceParamsDB store(folder() + "/deviceParams.sqlite");
            store.remove(QStringLiteral("CARD_VALIDATION_HIDE_NAME"));
            if (c.value)
                store.insert(ferovo::KeyValue::Ptr::create(param(40, "CARD_VALIDATION_HIDE_NAME", c.value)));
        }
        restartHub();
        const ferovo::Customer::Ptr customer = db->findCustomer(7);
        ASSERT_TRUE(customer) << (c.value ? c.value : "absent");
        // Hidden names keep their length: "Anna" becomes "****" and "Li" becomes "**".
        EXPECT_EQ(customer->firstname(), c.hidden ? "****" : "Anna") << (c.value ? c.value : "absent");
        EXPECT_EQ(customer->lastname(), c.hidden ? "**" : "Li") << (c.value ? c.value : "absent");
    }
    // Customer 8 was never stored, so the look-up logs not found.
    EXPECT_FALSE(db->findCustomer(8));
    EXPECT_TRUE(log.contains("[DBManager] Result : not found"));

    // The look-up moved the last access to now, off the caller's thread.
    ASSERT_TRUE(waitUntil([&] {
        CustomerDB customers(folder() + "/customers.sqlite");
        const ferovo::Customer::Ptr stored = customers.find(7);
        return stored && stored->lastAccessTime().secsTo(QDateTime::currentDateTime()) < 60;
    }));
}

TEST_F(DbHubTest, PrefetchAsksTheBackOfficeOnlyForMissingCustomersOrPhotos)
{
    QJsonObject answerCustomer = customerJson(7, "04A1", true);
    // The route captures answerCustomer by reference, so reassigning it later changes what the
    // server answers.
    server.route(kCustomerPath, [&](const HttpRequest&) {
        return HttpResponse::json({{"status", "SUCCESS"}, {"customerDetailsDtoList", QJsonArray{answerCustomer}}});
    });
    Worker worker;
    // Returns the request count taken before the call, which the first use keeps as the base for
    // all later counts.
    auto prefetchOnWorker = [&](const std::function<void()>& call) {
        const int before = server.count(kCustomerPath);
        worker.run(call);
        return before;
    };

    // Unknown: fetched from the worker, stored with its photo on the main thread.
    const int before = prefetchOnWorker([&] { db->prefetchCustomer(7); });
    ASSERT_TRUE(waitUntil([&] {
        const ferovo::Customer::Ptr c = db->findCustomer(7);
        return c && QFileInfo::exists(c->image());
    }));
    EXPECT_EQ(server.count(kCustomerPath), before + 1);
    EXPECT_EQ(server.requests(kCustomerPath).last().json().value("id"), 7);
    EXPECT_TRUE(log.contains("Customer not found in database. Fetching online."));

    // Known with its photo, by id and by card: nothing to fetch.
    prefetchOnWorker([&] { db->prefetchCustomer(7); });
    prefetchOnWorker([&] { db->prefetchCustomer(QStringLiteral("04A1")); });
    // Gives any request that should not have been sent time to arrive before the count is checked.
    spin(150);
    EXPECT_EQ(server.count(kCustomerPath), before + 1);

    // The photo was deleted from the data folder: fetched again.
    ASSERT_TRUE(QFile::remove(db->findCustomer(7)->image()));
    prefetchOnWorker([&] { db->prefetchCustomer(7); });
    ASSERT_TRUE(waitUntil([&] { return server.count(kCustomerPath) == before + 2; }));
    EXPECT_TRUE(log.contains("Customer image does not exist locally. Fetching online."));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(db->findCustomer(7)->image()); }));

    // Stored without a photo: fetched again.
    answerCustomer = customerJson(8, "04B2", false);
    // Card 04B2 is unknown, so it is fetched, which is the third request. Customer 8 is then
    // stored without a photo, so prefetching it by id fetches again, which is the fourth.
    prefetchOnWorker([&] { db->prefetchCustomer(QStringLiteral("04B2")); });
    ASSERT_TRUE(waitUntil([&] { return db->findCustomer(8) != nullptr; }));
    EXPECT_EQ(server.requests(kCustomerPath).last().json().value("smartCardUuid"), "04B2");
    prefetchOnWorker([&] { db->prefetchCustomer(8); });
    ASSERT_TRUE(waitUntil([&] { return server.count(kCustomerPath) == before + 4; }));
    EXPECT_TRUE(log.contains("Customer image is empty. Fetching online."));

    // No card id: nothing at all.
    log.clear();
    // An empty card id is dropped before any logging or request.
    prefetchOnWorker([&] { db->prefetchCustomer(QString()); });
    spin(100);
    EXPECT_EQ(server.count(kCustomerPath), before + 4);
    EXPECT_FALSE(log.contains("Prefetching"));
}

TEST_F(DbHubTest, CleanUpDeletesCustomersNotAccessedForKeepDays)
{
    db.reset();
    {
        CustomerDB customers(folder() + "/customers.sqlite");
        customers.insert(ferovo::Customer::Ptr::create(customerJson(31, "0431", false)));
        customers.insert(ferovo::Customer::Ptr::create(customerJson(29, "0429", false)));
        // With 30 keep days, 31 days without access is over the limit and 29 is under it, so only
        // customer 31 is deleted.
        customers.updateLastAccessTime(31, QDateTime::currentDateTime().addDays(-31));
        customers.updateLastAccessTime(29, QDateTime::currentDateTime().addDays(-29));
    }
    config.set("ferovo/dbKeepDays", 30);
    log.clear();
    restartHub();   // cleans up at once

    EXPECT_TRUE(log.contains("[DBManager] Cleaning database customer entries older than 30 day(s) : "));
    EXPECT_TRUE(log.contains("[DBManager] Deleted 1 entry(s)"));
    CustomerDB customers(folder() + "/customers.sqlite");
    EXPECT_FALSE(customers.find(31));
    EXPECT_TRUE(customers.find(29));
}

TEST_F(DbHubTest, NewAddressFromTheServiceMovesStoresAndManagers)
{
    ferovo::RouteManager* oldRoutes = db->routeData();
    ferovo::FareManager* oldFares = db->fareData();
    ASSERT_TRUE(oldRoutes && oldFares);
    EXPECT_TRUE(QFileInfo::exists(folder() + "/deviceParams.sqlite"));
    // The new path's synchronisation route is registered before the address is delivered, so the
    // new managers get an answer.
    server.route("/v2/x/web/api/sync_bo", [this](const HttpRequest& r) { return syncAnswer(r); });
    // The hub's first synchronisation, made while it was built, may still be on its way.
    ASSERT_TRUE(waitUntil([&] { return deviceParamSyncs().size() == 1; }));
    const int syncs = deviceParamSyncs().size();

    const QString address = server.url("/v2/x").toString();
    deliver(dblink::kConfigTopic, dblink::json({{"bo_url", address}}));

    EXPECT_EQ(config.get("ferovo/url").toString(), address);
    // The host's dots become underscores and the URL path is appended, giving 127_0_0_1/v2/x below
    // the storage root.
    const QString moved = folderOf("127_0_0_1", "v2/x");
    EXPECT_TRUE(QFileInfo::exists(moved + "/deviceParams.sqlite"));
    EXPECT_TRUE(QFileInfo::exists(moved + "/customers.sqlite"));
    ASSERT_TRUE(db->routeData());
    EXPECT_NE(db->routeData(), oldRoutes);
    EXPECT_NE(db->fareData(), oldFares);
    EXPECT_EQ(deviceParamSyncs().size(), syncs) << "the device parameters are synchronised by the timer only";

    // The new managers start after one and two seconds and ask the new address, each once;
    // the managers they replaced before their start are never started.
    auto tableSyncs = [&](const QByteArray& path, int table) {
        int n = 0;
        for (const HttpRequest& r : server.requests(path))
            n += asksFor(r, table) ? 1 : 0;
        return n;
    };
    // Waits up to 4000 ms for the later-started manager. The spin(300) afterwards lets any
    // duplicate request show up before the counts are checked.
    ASSERT_TRUE(waitUntil([&] { return tableSyncs("/v2/x/web/api/sync_bo", 7) >= 1; }, 4000));
    spin(300);
    EXPECT_EQ(tableSyncs("/v2/x/web/api/sync_bo", 1), 1);
    EXPECT_EQ(tableSyncs("/v2/x/web/api/sync_bo", 7), 1);
    EXPECT_EQ(tableSyncs(kSyncPath, 1), 0);
    EXPECT_EQ(tableSyncs(kSyncPath, 7), 0);
}

TEST_F(DbHubTest, AddressLeadingOutsideTheStorageRootSetsNothingUp)
{
    const QString root = settings.dir();
    // The addresses are encoded dots, encoded slashes, plain dot segments and a bare "..". Each
    // must be refused with nothing created above the root or directly at the root.
    const QStringList hostile = {
        "http://bo.example/%2E%2E/%2E%2E/%2E%2E/escape",
        "http://bo.example/..%2F..%2F..%2Fescape",
        "http://bo.example/a/../../../escape",
        "http://bo.example/..",
    };
    for (const QString& address : hostile) {
        db.reset();
        config.set("ferovo/url", address);
        log.clear();
        restartHub();
        EXPECT_TRUE(log.contains("ERROR: Storage path is not inside")) << address.toStdString();
        EXPECT_FALSE(db->routeData()) << address.toStdString();
        EXPECT_FALSE(db->findDeviceParam("PASSBACK_TIME")) << address.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(root + "/../escape"))) << address.toStdString();
        EXPECT_FALSE(QFileInfo::exists(root + "/deviceParams.sqlite")) << address.toStdString();
    }

    // Other unusual characters are reduced to plain ones and stay inside.
    db.reset();
    // The space and the angle brackets become underscores, and bo.example becomes bo_example, so
    // the folder is bo_example/api_v2/_x_.
    config.set("ferovo/url", "http://bo.example/api%20v2/%3Cx%3E");
    restartHub();
    EXPECT_TRUE(QFileInfo::exists(folderOf("bo_example", "api_v2/_x_") + "/deviceParams.sqlite"));
    EXPECT_TRUE(db->routeData());

    // Set up, then told a hostile address: what is set up stays.
    ferovo::RouteManager* routes = db->routeData();
    // A hostile address delivered after set-up leaves the same route manager in place.
    deliver(dblink::kConfigTopic, dblink::json({{"bo_url", "http://bo.example/%2E%2E/%2E%2E/%2E%2E/escape"}}));
    EXPECT_EQ(db->routeData(), routes);
    EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(root + "/../escape")));
}

TEST_F(DbHubTest, LookUpsOnTheWorkerSurviveReinitialisation)
{
    ASSERT_TRUE(waitUntil([&] { return db->findDeviceParam("PASSBACK_TIME") != nullptr; }));

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    QThread worker;
    QObject context;
    context.moveToThread(&worker);
    worker.start();
    // The loop runs until stop is set. quit() only takes effect once this call returns, so stop
    // must be set before the thread is joined. The route manager pointer is tested before use.
    QMetaObject::invokeMethod(&context, [&] {
        while (!stop) {
            db->findDeviceParam("PASSBACK_TIME");
            db->findCustomer(7);
            if (ferovo::RouteManager* routes = db->routeData())
                routes->findAllAxis();
            ++rounds;
        }
    });
    // Six address changes alternate between /r0 and /r1, each reinitialising the hub while the
    // worker's look-ups keep running.
    for (int i = 0; i < 6; ++i) {
        const QString path = QStringLiteral("/r%1").arg(i % 2);
        deliver(dblink::kConfigTopic, dblink::json({{"bo_url", server.url(path).toString()}}));
    }
    // More than 20 rounds show that the look-ups went on during and after the reinitialisations.
    ASSERT_TRUE(waitUntil([&] { return rounds > 20; }));
    stop = true;
    worker.quit();
    worker.wait();
    EXPECT_TRUE(db->routeData());
}

TEST_F(DbHubTest, DeviceManagementRecordIsPostedUnchanged)
{
    server.route(kMgmtPath, HttpResponse::json({{"status", "SUCCESS"}}));
    const QJsonObject record{{"serialNumber", "SN-HUB-1"}, {"services", QJsonArray{"GOOD", "WARNING"}}};
    // The server must receive exactly the JSON that was passed in, with nothing added or changed.
    db->sendDeviceManagementInfo(record);
    ASSERT_TRUE(waitUntil([&] { return server.count(kMgmtPath) == 1; }));
    EXPECT_EQ(server.requests(kMgmtPath).first().json(), record);
}
