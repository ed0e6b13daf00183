/*
 * Tests how the connector's transport handles time-outs, refused connections, redirects and
 * download progress against the fixture's local server. Each test shapes the server's answer with
 * delays, redirects or chunking, makes a route-data request and waits for log lines, because
 * failures show only in the log and emit no signal. The recorder's events show which answers went
 * on to be parsed: a handled kOk answer gives just "syncEnd".
 */
#include "connector_fixture.h"

#include <QRegularExpression>

using namespace connectortest;
using testsupport::waitUntil;

namespace {

// Minimal successful sync answer; when parsed, it emits only "syncEnd".
const QJsonObject kOk{{"resp", "OK"}, {"newsyncdate", "05/06/2026 07:08:09"}};

}  // namespace

TEST_F(ConnectorTest, SlowAnswerIsAbortedAtTheTimeout)
{
    HttpResponse slow = HttpResponse::json(kOk);
    // Far past the 200 ms time-out, so the abort always comes before the answer.
    slow.delayMs = 1500;
    server.route(kSyncPath, slow);
    connector.setTimeout(200);
    connector.requestRouteData("SN1");

    // The cancellation line is logged after the time-out line, so waiting for it means both are in
    // the log.
    ASSERT_TRUE(waitUntil([&] { return log.contains("ERROR: Operation canceled : "); }));
    EXPECT_TRUE(log.contains("[error] [ferovo::connector] ERROR: Request timed-out (timeout=200 msec). Aborting."));
    EXPECT_TRUE(log.contains("ERROR: Operation canceled : " + server.url(kSyncPath).toString()));
    testsupport::spin(1500);   // the late answer finds nobody
    EXPECT_TRUE(recorder.events.isEmpty());
    // One time-out line only: the timer does not fire a second time.
    EXPECT_EQ(log.count("timed-out"), 1);
}

TEST_F(ConnectorTest, AnswerInTimeIsNotTimedOutLater)
{
    // A time-out wide enough for any busy machine's answer. Whether the answered request's
    // timer is still armed shows once a later request, with a longer time-out, has timed
    // out: timers run in the order of their deadlines, coarse timers within a twentieth of
    // their interval, so the first timer would have fired before the second.
    constexpr int kTimeoutMs = 2000;
    server.route(kSyncPath, HttpResponse::json(kOk));
    connector.setTimeout(kTimeoutMs);
    // The first request is answered well inside its 2000 ms.
    connector.requestRouteData("SN1");
    ASSERT_TRUE(waitUntil([&] { return recorder.events == QStringList{"syncEnd"}; }));

    HttpResponse never = HttpResponse::json(kOk);
    never.delayMs = 60000;
    server.route(kSyncPath, never);
    // 2500 ms, which is 5/4 of 2000, so a still-armed first timer would fire before this one and
    // log a second time-out.
    connector.setTimeout(kTimeoutMs * 5 / 4);
    connector.requestRouteData("SN1");
    // 8000 ms leaves plenty of margin beyond the 2500 ms time-out.
    ASSERT_TRUE(waitUntil([&] { return log.contains("ERROR: Operation canceled : "); }, 4 * kTimeoutMs));
    EXPECT_EQ(log.count("timed-out"), 1);
    // The only time-out in the log is the second request's, showing 2500.
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Request timed-out (timeout=%1 msec). Aborting.").arg(kTimeoutMs * 5 / 4)));
    EXPECT_EQ(recorder.events, QStringList{"syncEnd"});
}

TEST_F(ConnectorTest, UnreachableServerIsLoggedAndNothingEmitted)
{
    // The address is taken while the server is up, then the server is closed so that port refuses
    // connections.
    const QUrl gone = server.url("/api");
    server.close();
    connector.setUrl(gone);
    connector.requestRouteData("SN1");
    ASSERT_TRUE(waitUntil([&] { return log.contains("[error] [ferovo::connector] ERROR: Connection refused : "); }));
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(ConnectorTest, RedirectOnTheSameServerIsFollowedWithTheSameRequest)
{
    struct Case { const char* location; QByteArray reached; bool handled; };
    const Case cases[] = {
        // Relative targets resolve against the configured base, not the request's URL.
        {"moved/web/api/sync_bo", "/moved/web/api/sync_bo", true},
        {"/v2/web/api/sync_bo", "/v2/web/api/sync_bo", true},
        {"/elsewhere", "/elsewhere", false},   // not an endpoint: the answer is dropped
    };
    // Each case clears requests, events and log first, so its checks see only its own traffic.
    for (const Case& c : cases) {
        server.clearRequests();
        recorder.events.clear();
        log.clear();
        // A 307, whose target must receive the same method and body as the original request.
        server.route(kSyncPath, HttpResponse::redirect(c.location, 307));
        // For the first case, base ".../api" is resolved with "moved/web/api/sync_bo": "api" is
        // the last path segment and is replaced, giving "/moved/web/api/sync_bo".
        server.route(c.reached, HttpResponse::json(kOk));
        connector.requestRouteData("SN1");
        ASSERT_TRUE(waitUntil([&] { return server.count(c.reached) == 1; })) << c.location;
        // Waiting for the completion line means the followed answer has been through handling.
        ASSERT_TRUE(waitUntil([&] { return log.contains("Request completed successfully"); })) << c.location;

        const testsupport::HttpRequest first = server.requests(kSyncPath).value(0);
        const testsupport::HttpRequest second = server.requests(c.reached).value(0);
        EXPECT_EQ(second.method, "POST");
        EXPECT_EQ(second.body, first.body) << c.location;
        EXPECT_EQ(second.header("x-api-key"), first.header("x-api-key"));
        EXPECT_TRUE(log.contains("[warning] [ferovo::connector] WARN: Request was redirected to : "
                                 + server.url(c.reached).toString()));
        // The third answer completes at transport level, but its path is no endpoint, so nothing
        // is emitted.
        EXPECT_EQ(recorder.events, c.handled ? QStringList{"syncEnd"} : QStringList()) << c.location;
    }
}

TEST_F(ConnectorTest, RedirectToAnotherServerIsRefused)
{
    testsupport::HttpServer other;
    other.route(kSyncPath, HttpResponse::json(kOk));
    // Each target differs from the server in one part only: port, host name or scheme.
    const QByteArray targets[] = {
        other.url(kSyncPath).toEncoded(),                                            // other port
        "http://localhost:" + QByteArray::number(server.port()) + kSyncPath,          // other host name
        "https://127.0.0.1:" + QByteArray::number(server.port()) + kSyncPath,         // other scheme
    };
    for (const QByteArray& target : targets) {
        log.clear();
        server.route(kSyncPath, HttpResponse::redirect(target, 302));
        connector.requestRouteData("SN1");
        ASSERT_TRUE(waitUntil([&] { return log.contains("ERROR: Redirect to another server refused : "); }))
            << target.constData();
    }
    testsupport::spin(100);
    EXPECT_EQ(other.count(), 0);
    // Only the three original requests reached the server; no redirect was followed.
    EXPECT_EQ(server.count(), 3);
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(ConnectorTest, RedirectLoopEndsAfterFiveHops)
{
    // The target is the request's own path, so every answer redirects again.
    server.route(kSyncPath, HttpResponse::redirect("/api/web/api/sync_bo", 302));
    connector.requestRouteData("SN1");
    ASSERT_TRUE(waitUntil([&] { return log.contains("ERROR: Too many redirects (5). Aborting."); }));
    testsupport::spin(100);
    // The original request plus MaxRedirects followed hops reach the server, e.g. 6 requests for a
    // limit of 5; the next redirect ends the request.
    EXPECT_EQ(server.count(), 1 + ferovo::Connector::MaxRedirects);
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(ConnectorTest, DownloadProgressIsLoggedEveryFivePoints)
{
    // 1000 bytes: 3 %, 6 %, 9 %, 12 %, then the rest. The network layer reports
    // progress at most every 100 ms, hence the pauses.
    HttpResponse slowly = HttpResponse::text(QByteArray(1000, ' '), 200, "application/json");
    // 30 bytes out of 1000 is 3%, so the first four chunks bring the total to 3%, 6%, 9% and 12%;
    // the remaining 880 bytes follow.
    slowly.chunkSizes = {30, 30, 30, 30};
    slowly.chunkDelayMs = 150;
    server.route(kSyncPath, slowly);
    connector.requestRouteData("SN1");
    ASSERT_TRUE(waitUntil([&] { return log.contains("Request completed successfully"); }));

    const QStringList lines = log.lines().filter("Downloaded ");
    ASSERT_FALSE(lines.isEmpty());
    // 3% is less than five points above zero, so 6% is the first value logged; 1000 bytes round to
    // 0.0 MB.
    EXPECT_TRUE(lines.first().endsWith("[ferovo::connector] Downloaded 0.0/0.0 MB [6%]")) << lines.first().toStdString();
    EXPECT_TRUE(log.contains("[12%]"));
    EXPECT_TRUE(log.contains("[100%]"));
    EXPECT_FALSE(log.contains("[3%]"));
    EXPECT_FALSE(log.contains("[9%]"));
    // Each logged percentage is at least five points above the one before, starting from zero.
    int previous = 0;
    for (const QString& line : lines) {
        const int percent = QRegularExpression("\\[(\\d+)%\\]").match(line).captured(1).toInt();
        EXPECT_GE(percent - previous, 5) << line.toStdString();
        previous = percent;
    }
    // Every logged line has exactly one matching downloadProgress emission.
    EXPECT_EQ(recorder.progress.size(), lines.size());
    EXPECT_TRUE(recorder.allOnMainThread);
}

TEST_F(ConnectorTest, LargeAnswerWithoutAnnouncedLengthLogsNoProgress)
{
    // About 3 MB of stops, framed in chunks with no total length.
    QJsonArray stops;
    // 20000 entries with 120-character names make the body well over 2 MB, which is checked below.
    for (int i = 1; i <= 20000; ++i)
        stops.append(QJsonObject{{"id", i}, {"name", QString(120, QChar('a' + i % 26))}});
    QJsonObject answer = kOk;
    answer.insert("Stops", stops);
    HttpResponse large = HttpResponse::json(answer);
    // With no announced length there is no total, so no percentage can be computed or logged.
    large.unknownLength = true;
    large.chunkSize = 256 * 1024;
    ASSERT_GT(large.body.size(), 2 * 1024 * 1024);
    server.route(kSyncPath, large);

    connector.requestRouteData("SN1");
    // 15 seconds allows time to transfer and parse the large body.
    ASSERT_TRUE(waitUntil([&] { return recorder.events.contains("syncEnd"); }, 15000));
    EXPECT_EQ(recorder.events, (QStringList{"Stops:20000", "syncEnd"}));
    EXPECT_FALSE(log.contains("Downloaded "));
}
