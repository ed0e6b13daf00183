/*
 * Checks what the connector sends: how endpoint paths are joined to the base address, the JSON
 * body and headers of each request kind, and which stored date an incremental device-parameter
 * sync sends. It also checks that no request leaves without a valid address, and that a request
 * started on another thread is answered on the main thread. Tests set routes on the fixture's
 * server, call request methods, then wait for the server's request count or for log lines, because
 * replies are asynchronous.
 */
#include "connector_fixture.h"

#include <QJsonDocument>

using namespace connectortest;
using testsupport::waitUntil;

TEST(ConnectorUrl, EndpointGoesBelowTheBasePathWithOneSlash)
{
    struct Case { const char* base; const char* expected; };
    // A trailing slash on the base adds no second slash, and the base's query and fragment are
    // dropped while user info is kept, e.g. base path "/a/b" plus the endpoint gives
    // "/a/b/web/api/sync_bo".
    const Case cases[] = {
        {"http://bo.example:8080/api", "http://bo.example:8080/api/web/api/sync_bo"},
        {"http://bo.example:8080/api/", "http://bo.example:8080/api/web/api/sync_bo"},
        {"http://bo.example", "http://bo.example/web/api/sync_bo"},
        {"http://bo.example/", "http://bo.example/web/api/sync_bo"},
        {"https://user@bo.example/a/b?x=1#top", "https://user@bo.example/a/b/web/api/sync_bo"},
    };
    // No fixture or server: only the built address is checked, nothing is sent.
    ferovo::Connector connector;
    for (const Case& c : cases) {
        // TolerantMode lets the parser accept each base as written.
        connector.setUrl(QUrl(c.base, QUrl::TolerantMode));
        EXPECT_EQ(connector.createUrl("web/api/sync_bo").toString(), QString(c.expected)) << c.base;
    }
}

TEST_F(ConnectorTest, PostsEachRequestAsJsonToItsEndpointWithTheHeaders)
{
    // Every endpoint answers an empty JSON object, so each request completes.
    for (const QByteArray& path : {kSyncPath, kCustomerPath, kMgmtPath})
        server.route(path, HttpResponse::json({}));

    // The expected bodies show this time formatted as day/month/year followed by
    // hour:minute:second.
    const QDateTime since(QDate(2026, 3, 4), QTime(5, 6, 7));
    connector.requestCustomerInfo(42);
    connector.requestCustomerInfo(QStringLiteral("04A1B2C3"));
    connector.requestRouteData("SN1");
    connector.requestRouteData("SN1", since);
    connector.requestFareData("SN1", since);
    // With false the body carries a null lastSyncDate, unlike the incremental default tested
    // below.
    connector.requestDeviceParams("SN1", false);
    connector.requestObuMgmtSave({{"serialNumber", "SN1"}, {"services", QJsonArray{1, 2}}});
    // Seven calls, seven requests: each call sends exactly one POST.
    ASSERT_TRUE(waitUntil([&] { return server.count() == 7; }));

    struct Expected { QByteArray path; const char* body; };
    // A customer look-up by number fills id and one by text fills smartCardUuid, leaving the other
    // keys null; route, fare and parameter syncs differ in their syncTables lists and dates.
    const Expected expected[] = {
        {kCustomerPath, R"({"id":42,"uuid":null,"email":null,"smartCardUuid":null,"highResolutionImage":false})"},
        {kCustomerPath, R"({"id":null,"uuid":null,"email":null,"smartCardUuid":"04A1B2C3","highResolutionImage":false})"},
        {kSyncPath, R"({"syncAll":0,"syncTables":[1,2,3,19],"devicesUuid":"SN1","lastSyncDate":null})"},
        {kSyncPath, R"({"syncAll":0,"syncTables":[1,2,3,19],"devicesUuid":"SN1","lastSyncDate":"04/03/2026 05:06:07"})"},
        {kSyncPath, R"({"syncAll":0,"syncTables":[7,8,9,10,11,12,14,15,16,17,18],"devicesUuid":"SN1",
                        "lastSyncDate":"04/03/2026 05:06:07"})"},
        {kSyncPath, R"({"syncAll":0,"syncTables":[20],"devicesUuid":"SN1","lastSyncDate":null})"},
        {kMgmtPath, R"({"serialNumber":"SN1","services":[1,2]})"},
    };
    // Requests go out in parallel: match each expected body with some request.
    QList<testsupport::HttpRequest> requests = server.requests();
    for (const Expected& e : expected) {
        const QJsonObject body = QJsonDocument::fromJson(e.body).object();
        ASSERT_FALSE(body.isEmpty()) << e.body;
        // Bodies are compared as parsed JSON objects, so key order and spacing do not matter; the
        // raw body is checked separately for newlines.
        auto found = std::find_if(requests.begin(), requests.end(), [&](const testsupport::HttpRequest& r) {
            return r.path == e.path && r.json() == body;
        });
        ASSERT_NE(found, requests.end()) << e.path.constData() << " " << e.body;
        EXPECT_EQ(found->method, "POST");
        EXPECT_EQ(found->header("Content-Type"), "application/json");
        EXPECT_EQ(found->header("User-Agent"), "obu/vindra7");
        EXPECT_EQ(found->header("x-api-key"), "0123456789abcdef0123456789abcdef");
        EXPECT_FALSE(found->body.contains('\n')) << "compact JSON";
        // Removing each match stops two identical expectations from both matching one request.
        requests.erase(found);
    }
    // The key goes in a header only, never into the log.
    EXPECT_EQ(log.count("0123456789abcdef0123456789abcdef"), 0);
    // The log names the full URL being posted to.
    EXPECT_TRUE(log.contains("[ferovo::connector] Performing POST request : " + server.url(kSyncPath).toString()));
}

TEST_F(ConnectorTest, IncrementalDeviceParamsSendTheStoredDate)
{
    server.route(kSyncPath, HttpResponse::json({}));
    // Sends one incremental sync and returns the lastSyncDate the server received; last() is that
    // request because each call waits for the count to rise by exactly one.
    auto sentDate = [&]() -> QJsonValue {
        const int before = server.count();
        connector.requestDeviceParams("SN1");
        EXPECT_TRUE(waitUntil([&] { return server.count() == before + 1; }));
        return server.requests().last().json().value("lastSyncDate");
    };

    // With no stored state the epoch start is sent.
    EXPECT_EQ(sentDate(), QJsonValue("01/01/1970 00:00:00")) << "no state file";
    // A date stored under the routes key does not count as the device-parameter date.
    ferovo::Connector::writeSyncState(dir.path(), "routesLastSyncDate", "02/02/2026 10:00:00");
    EXPECT_EQ(sentDate(), QJsonValue("01/01/1970 00:00:00")) << "state file without the key";
    // The value set here is what the next incremental request sends.
    connector.setLastSyncDate("03/02/2026 11:12:13");
    EXPECT_EQ(sentDate(), QJsonValue("03/02/2026 11:12:13"));
    connector.setLastSyncDate("");
    EXPECT_EQ(sentDate(), QJsonValue("")) << "an empty stored date is sent as text, not null";
}

TEST_F(ConnectorTest, NothingLeavesWithoutAUsableAddress)
{
    // The route is ready, so any request that did get out would succeed and show in the server
    // count.
    server.route(kSyncPath, HttpResponse::json({{"resp", "OK"}}));

    connector.setUrl(QUrl());
    connector.requestFareData("SN1");
    connector.requestObuMgmtSave({{"a", 1}});
    // Both request kinds check the address before sending, giving one warning each.
    EXPECT_EQ(log.count("[warning] [ferovo::connector] WARN: Ferovo URL not configured. Aborting."), 2);

    // Port 99999 is out of range, so the URL is rejected as invalid rather than tried and refused.
    connector.setUrl(QUrl("http://127.0.0.1:99999/api"));
    connector.requestFareData("SN1");
    EXPECT_TRUE(log.contains("[error] [ferovo::connector] ERROR: Invalid Ferovo URL : "));

    // Gives a stray request time to arrive before the count is checked.
    testsupport::spin(100);
    EXPECT_EQ(server.count(), 0);
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(ConnectorTest, RequestFromAWorkerThreadIsAnsweredOnTheConnectorsThread)
{
    // The second request is never answered in time and is aborted on the worker; the
    // time-out is wide enough for the first one's answer on a busy machine.
    server.route(kCustomerPath, [](const testsupport::HttpRequest& request) {
        // Both requests get the same body; only the one asking for card "slow" is held back for a
        // minute.
        HttpResponse response = HttpResponse::json(
            {{"status", "SUCCESS"},
             {"customerDetailsDtoList", QJsonArray{QJsonObject{{"id", 7}, {"uuid", "c-7"}}}}});
        if (request.json().value("smartCardUuid") == QJsonValue("slow"))
            response.delayMs = 60000;
        return response;
    });
    // Short enough for the held-back request to time out well inside the 10-second wait below.
    connector.setTimeout(2000);

    // The requests are made on the worker thread, through a functor queued to an object that lives
    // there.
    QThread worker;
    QObject onWorker;
    onWorker.moveToThread(&worker);
    worker.start();
    QMetaObject::invokeMethod(&onWorker, [&] {
        connector.requestCustomerInfo(QStringLiteral("04A1B2C3"));
        connector.requestCustomerInfo(QStringLiteral("slow"));
    });

    EXPECT_TRUE(waitUntil([&] { return recorder.customers.size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return log.contains("ERROR: Request timed-out (timeout=2000 msec). Aborting."); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return log.contains("ERROR: Operation canceled : "); }));
    // Every recorded handler, the customer signal included, ran on the main thread.
    EXPECT_TRUE(recorder.allOnMainThread);
    ASSERT_EQ(recorder.customers.size(), 1);
    // The answer carries only id and uuid, so the card id here can only come from the request that
    // asked for it.
    EXPECT_EQ(recorder.customers.first()->smartCardUuid(), "04A1B2C3") << "patched from the request";

    // The thread must be stopped before its QThread object is destroyed at the end of scope.
    worker.quit();
    ASSERT_TRUE(worker.wait(5000));
}
