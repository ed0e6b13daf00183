/*
 * A minimal HTTP/1.1 server built on QTcpServer. accept gives each socket a buffer. readRequests
 * parses one complete request, records it, and answers through a route or with 404. answer writes
 * the status line and headers, and sendBody writes the body in timed pieces. finishAnswer then
 * resumes parsing of any bytes already waiting. All of it runs on the server object's thread,
 * driven by signals and timers.
 */
#include "support/httpserver.h"

#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace testsupport {

QByteArray HttpRequest::header(const QByteArray& name) const
{
    // A linear scan that returns the first match, so a repeated header yields only its first
    // value.
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonObject HttpRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

HttpResponse HttpResponse::json(const QJsonObject& object, int status)
{
    return text(QJsonDocument(object).toJson(QJsonDocument::Compact), status, "application/json");
}

HttpResponse HttpResponse::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append({"Content-Type", contentType});
    return response;
}

HttpResponse HttpResponse::redirect(const QByteArray& location, int status)
{
    HttpResponse response;
    response.status = status;
    response.headers.append({"Location", location});
    return response;
}

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Codes missing from the table still go out with their number and this generic phrase.
    default: return "Status";
    }
}

struct Connection
{
    QByteArray buffer;
    bool answering = false;   // a response is still going out; later requests wait
};

}  // namespace

struct HttpServer::Private
{
    // Used as the context object for socket connections and timers, so they are dropped when the
    // server is destroyed.
    HttpServer* q = nullptr;
    QTcpServer server;
    QHash<QByteArray, Handler> routes;
    QList<HttpRequest> received;
    QHash<QTcpSocket*, Connection> connections;

    void accept();
    void readRequests(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpResponse& response);
    void sendBody(QPointer<QTcpSocket> socket, HttpResponse response, int offset);
    void finishAnswer(QTcpSocket* socket);
};

void HttpServer::Private::accept()
{
    // Drains every pending socket. On disconnect the socket's entry is removed and the socket is
    // deleted later, which is why delayed work holds it through a QPointer.
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        connections.insert(socket, Connection());
        QObject::connect(socket, &QTcpSocket::readyRead, q, [this, socket] { readRequests(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, q, [this, socket] {
            connections.remove(socket);
            socket->deleteLater();
        });
    }
}

// Takes every whole request out of the socket's buffer, one at a time: the next
// is read only once the answer to the previous one has gone out.
void HttpServer::Private::readRequests(QTcpSocket* socket)
{
    auto found = connections.find(socket);
    if (found == connections.end())
        return;
    Connection& connection = found.value();
    connection.buffer += socket->readAll();
    // While an answer is going out, the bytes only accumulate; finishAnswer comes back to them.
    if (connection.answering)
        return;

    const int headerEnd = connection.buffer.indexOf("\r\n\r\n");
    // No blank line yet, so the head is incomplete; the buffer is kept and the parse retried on
    // the next readyRead.
    if (headerEnd < 0)
        return;
    // Lines still end in '\r' after splitting on '\n'; trimmed() removes it. Lines without a colon
    // are skipped.
    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    HttpRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    const int query = request.target.indexOf('?');
    request.path = query < 0 ? request.target : request.target.left(query);
    // Without Content-Length the body is taken as empty; chunked request bodies are not decoded.
    int length = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines.at(i).left(colon).trimmed();
        const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toInt();
    }
    const int bodyStart = headerEnd + 4;
    // An incomplete body leaves the buffer untouched, and the head is parsed again once more data
    // arrives.
    if (connection.buffer.size() < bodyStart + length)
        return;
    request.body = connection.buffer.mid(bodyStart, length);
    // Only this request's bytes are removed, so a pipelined request behind it stays queued.
    // answering is set before the handler runs.
    connection.buffer.remove(0, bodyStart + length);
    connection.answering = true;
    received.append(request);

    const auto route = routes.constFind(request.path);
    HttpResponse response;
    if (route != routes.constEnd())
        response = route.value()(request);
    else
        response.status = 404;

    if (response.delayMs > 0) {
        // The socket may disconnect and be deleted during the delay; the guard then skips the
        // answer.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(response.delayMs, q, [this, guarded, response] {
            if (guarded)
                answer(guarded, response);
        });
    } else {
        answer(socket, response);
    }
}

void HttpServer::Private::answer(QTcpSocket* socket, const HttpResponse& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                      + "\r\n";
    for (const auto& header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    // Content-Length always announces the whole body, even when sendBody writes it in pieces.
    if (response.unknownLength)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head);
    sendBody(socket, response, 0);
}

void HttpServer::Private::sendBody(QPointer<QTcpSocket> socket, HttpResponse response, int offset)
{
    if (!socket)
        return;
    // Example with a 10-byte body: chunkSizes {3,2} sends 3 bytes, then 2, then the remaining 5 at
    // once. chunkSize 4 sends 4, 4, 2. Neither setting sends all 10 in one write. The by-value
    // copy loses an entry of chunkSizes on each call.
    int size = response.chunkSize > 0 ? response.chunkSize : response.body.size();
    if (!response.chunkSizes.isEmpty())
        size = response.chunkSizes.takeFirst();
    else if (offset > 0 && response.chunkSize <= 0)
        size = response.body.size() - offset;
    const QByteArray chunk = response.body.mid(offset, size);
    if (!chunk.isEmpty()) {
        if (response.unknownLength)
            socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        else
            socket->write(chunk);
        socket->flush();
    }
    const int next = offset + chunk.size();
    // Each timer carries the shortened response copy onward. An empty body skips straight to the
    // finish.
    if (next < response.body.size()) {
        QTimer::singleShot(response.chunkDelayMs, q, [this, socket, response, next] {
            sendBody(socket, response, next);
        });
        return;
    }
    if (response.unknownLength)
        socket->write("0\r\n\r\n");
    finishAnswer(socket);
}

void HttpServer::Private::finishAnswer(QTcpSocket* socket)
{
    auto found = connections.find(socket);
    if (found == connections.end())
        return;
    found->answering = false;
    // Bytes already read raise no new readyRead, so parsing is restarted from the event loop for a
    // request that was pipelined behind this one.
    if (!found->buffer.isEmpty())
        QTimer::singleShot(0, q, [this, guarded = QPointer<QTcpSocket>(socket)] {
            if (guarded)
                readRequests(guarded);
        });
}

HttpServer::HttpServer(QObject* parent) : QObject(parent), d(new Private)
{
    d->q = this;
    connect(&d->server, &QTcpServer::newConnection, this, [this] { d->accept(); });
    // Port 0 lets the system choose a free port, which port() reads back.
    d->server.listen(QHostAddress::LocalHost, 0);
}

HttpServer::~HttpServer()
{
    close();
}

quint16 HttpServer::port() const
{
    return d->server.serverPort();
}

QUrl HttpServer::url(const QString& path) const
{
    // The path is appended as given, so it needs its leading slash.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpServer::route(const QByteArray& path, const HttpResponse& response)
{
    // Each call of the handler returns a copy of the same response, including its delay and
    // chunking.
    route(path, [response](const HttpRequest&) { return response; });
}

void HttpServer::route(const QByteArray& path, Handler handler)
{
    // QHash::insert replaces an earlier handler for the same path.
    d->routes.insert(path, std::move(handler));
}

QList<HttpRequest> HttpServer::requests() const
{
    return d->received;
}

QList<HttpRequest> HttpServer::requests(const QByteArray& path) const
{
    QList<HttpRequest> matching;
    for (const HttpRequest& request : d->received) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

int HttpServer::count() const
{
    return d->received.size();
}

int HttpServer::count(const QByteArray& path) const
{
    return requests(path).size();
}

void HttpServer::clearRequests()
{
    d->received.clear();
}

void HttpServer::close()
{
    d->server.close();
    // The map is cleared and the signals detached before abort, so no disconnect handler runs for
    // these sockets. Pending answer timers later find their guarded socket gone, or no entry in
    // the map.
    const QList<QTcpSocket*> sockets = d->connections.keys();
    d->connections.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

}  // namespace testsupport
