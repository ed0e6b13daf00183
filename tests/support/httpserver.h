#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>

namespace testsupport {

// One request as the server received it.
struct HttpRequest
{
    QByteArray method;                              // "POST"
    QByteArray target;                              // as sent: "/api/web/api/sync_bo?x=1"
    QByteArray path;                                // the target without its query
    QList<QPair<QByteArray, QByteArray>> headers;   // in order, names as sent
    QByteArray body;

    // The first value of a header, the name compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The body as a JSON object; empty when it is not one.
    QJsonObject json() const;
};

// What the server answers. "Content-Length" (or the chunked framing) is added by
// the server; every other header is sent as given.
struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;               // wait this long before answering at all
    int chunkSize = 0;             // > 0: the body goes out in chunks of this many bytes,
    int chunkDelayMs = 0;          //      this far apart
    QList<int> chunkSizes;         // or first in chunks of these sizes, chunkDelayMs apart,
                                   // then the rest at once
    bool unknownLength = false;    // "Transfer-Encoding: chunked": the total is not announced

    static HttpResponse json(const QJsonObject& object, int status = 200);
    static HttpResponse text(const QByteArray& body, int status = 200,
                             const QByteArray& contentType = "text/plain");
    // "Location" as given: absolute ("http://host:1/x") or relative ("/x", "x").
    static HttpResponse redirect(const QByteArray& location, int status = 302);
};

// A small HTTP/1.1 server on 127.0.0.1 and a free port, for talking to a real
// socket where the unit talks to the back office. It lives on the thread that
// creates it, which must run its event loop (testsupport::waitUntil does) for the
// server to answer, also when the client posts from another thread.
//
//   testsupport::HttpServer server;
//   server.route("/api/web/api/sync_bo", HttpResponse::json({{"resp", "OK"}}));
//   connector.setUrl(server.url("/api"));
//   ... waitUntil([&] { return server.count("/api/web/api/sync_bo") == 1; });
//   server.requests().first().header("x-api-key");
//
// Requests on a path without a route get 404 and an empty body. Connections are
// kept alive; requests on one connection are answered in order.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString& path = QString()) const;

    // Answers every request on `path` (the query is not compared) with `response`,
    // or with what `handler` returns for it; a later route of a path replaces the earlier.
    void route(const QByteArray& path, const HttpResponse& response);
    void route(const QByteArray& path, Handler handler);

    // Every request received so far, in order of arrival; or those on one path.
    QList<HttpRequest> requests() const;
    QList<HttpRequest> requests(const QByteArray& path) const;
    int count() const;
    int count(const QByteArray& path) const;
    void clearRequests();

    // Stops listening and drops every connection: later requests are refused.
    void close();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace testsupport
