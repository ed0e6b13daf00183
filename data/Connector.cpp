/*
 * Sends JSON POST requests to a configured server and turns the answers into signals: customer
 * details with a cached photo, back-office synchronisation tables, and device-management saves.
 * Each request method builds a body and calls post, which runs on the calling thread and uses a
 * network access manager kept per thread and per connector. A finished reply is packed into an
 * Answer and handed through the shared Link to the connector's own thread. There onFinished
 * follows allowed redirects or picks a parser by URL path, and the parser emits the records. The
 * URL, storage path, timeout and API key are shared under mMutex, and the URL must be set before
 * any request or post gives up. The ".sync" file is shared under a process-wide mutex.
 */
#include "data/Connector.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QHash>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <atomic>

namespace ferovo {

namespace {

// Prefix of every log line this file writes.
const QString kTag = QStringLiteral("[ferovo::connector] ");

// These paths are appended to the base URL's path, and onFinished also matches the answer's URL
// against them to choose a parser, so a change here affects both.
const QString kCustomerPath = QStringLiteral("web/api/customers/get_details");
const QString kSyncPath = QStringLiteral("web/api/sync_bo");
const QString kMgmtPath = QStringLiteral("web/api/deviceManager/save");

const QString kSyncFile = QStringLiteral(".sync");
const QString kCacheDir = QStringLiteral(".cache");
const QString kLastSyncDateKey = QStringLiteral("lastSyncDate");
// Returned when ".sync" holds no lastSyncDate yet, written in kDateFormat.
const QString kNoSyncDate = QStringLiteral("01/01/1970 00:00:00");
// Used both to send dates to the server and to read its newsyncdate back.
const QString kDateFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");

// The table numbers each request kind sends as syncTables.
const QList<int> kRouteTables = {1, 2, 3, 19};
const QList<int> kFareTables = {7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18};
const QList<int> kDeviceParamTables = {20};

// The arrays of a synchronisation answer, in the order they are handed on.
const char* const kSyncArrays[] = {
    "DeviceTypeKeyValues", "TicketMaterials", "PassengerTypes", "PaymentChannels",
    "PaymentMethods", "BaseFares", "FareProducts", "FareProductBaseFares",
    "FareProductPassengerTypes", "FareProductTicketMaterials", "FareProductPaymentMethods",
    "FareProductPaymentChannels", "Stops", "StopGroups", "StopGroupStops", "AxisStops", "Axis",
    "DeletedEntities",
};

// The network access managers one thread has made, one per connector that posted
// from it; deleted on that thread when it ends.
struct ThreadManagers
{
    // QThreadStorage deletes this object when its thread ends, so every manager the thread made
    // goes with it.
    ~ThreadManagers() { qDeleteAll(managers); }
    // Keyed by connector id rather than address, so a new connector at a reused address never
    // picks up a destroyed connector's manager.
    QHash<quint64, QNetworkAccessManager*> managers;
};

// Process-wide and never destroyed before exit: a destroyed QThreadStorage hands
// its slot to the next one created, with the other threads' data still in it.
QThreadStorage<ThreadManagers*>& threadManagers()
{
    // Built on first use by whichever thread asks first.
    static QThreadStorage<ThreadManagers*> storage;
    return storage;
}

// The connector and the managers' pool-thread saves meet at ".sync".
QMutex& syncStateMutex()
{
    // Held around each QSettings open in readSyncState and writeSyncState, so a read never meets a
    // write from another thread halfway.
    static QMutex mutex;
    return mutex;
}

quint64 nextConnectorId()
{
    // Atomic so that connectors made on different threads still get distinct ids; the first id is
    // 1.
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// A null QDateTime formats to empty text; with this the server gets JSON null instead.
QJsonValue textOrNull(const QString& text, bool null)
{
    return null ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString megabytes(qint64 bytes)
{
    // For example, 1572864 bytes gives "1.5".
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

// Photo names come from the answer; only a plain name may become a file name.
bool isSafeFileName(const QString& name)
{
    // "a1_b-2" passes, while "../x" or "a.b" fails, so neither a path separator nor a dot reaches
    // the cache file name.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(name).hasMatch();
}

bool isArrayOfObjects(const QJsonValue& value)
{
    // Anything not an array, including undefined or null, fails; an empty array passes.
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return false;
    }
    return true;
}

template <class T>
QList<QSharedPointer<T>> records(const QJsonArray& array)
{
    // A non-object element would become an empty object here, which is why callers check
    // isArrayOfObjects first.
    QList<QSharedPointer<T>> list;
    list.reserve(array.size());
    for (const QJsonValue& element : array)
        list.append(QSharedPointer<T>::create(element.toObject()));
    return list;
}

template <class T>
void emitTable(Connector* connector, const QJsonObject& answer, const char* name,
               void (Connector::*signal)(const QList<QSharedPointer<T>>&))
{
    // A missing table yields an empty array, so no signal is emitted for it.
    const QList<QSharedPointer<T>> list = records<T>(answer.value(QLatin1String(name)).toArray());
    if (!list.isEmpty())
        emit(connector->*signal)(list);
}

}  // namespace

// Replies finish on the thread that posted them, the connector lives on the main
// thread: the two meet here, and a reply that outlives the connector finds nullptr.
struct Connector::Link
{
    // Guards `connector`; the destructor clears it under this lock.
    QMutex mutex;
    Connector* connector = nullptr;

    // Runs `call` on the connector's thread: at once when we are on it, else queued
    // (a call queued to a connector that goes away is dropped with it).
    template <class Call>
    static void deliver(const std::shared_ptr<Link>& link, Call call)
    {
        // The lock is held through the check and the queueing, so the destructor cannot clear the
        // pointer in between; a call queued just before destruction is dropped along with the
        // connector's pending events.
        QMutexLocker lock(&link->mutex);
        Connector* connector = link->connector;
        if (!connector)
            return;
        if (connector->thread() == QThread::currentThread()) {
            // Released before the call, so that anything the call runs which locks this
            // non-recursive mutex, such as the destructor, does not deadlock.
            lock.unlock();
            call(connector);
            return;
        }
        // The connector is the context object, so the lambda runs in its thread's event loop.
        QMetaObject::invokeMethod(connector, [connector, call] { call(connector); }, Qt::QueuedConnection);
    }
};

RequestContext::RequestContext(const QJsonObject& body, int redirects, QObject* parent)
    : QObject(parent), body(body), redirects(redirects)
{
    // Started as the reply is made, so elapsedMs measures the request, any redirect excluded.
    elapsed.start();
}

Connector::Connector(QObject* parent)
    : QObject(parent), mId(nextConnectorId()), mLink(std::make_shared<Link>())
{
    // Replies hold their own copies of the shared Link, so it outlives the connector and can
    // report that the connector is gone.
    mLink->connector = this;
}

Connector::~Connector()
{
    {
        QMutexLocker lock(&mLink->mutex);
        // From here on, deliver drops every result still in flight.
        mLink->connector = nullptr;
    }
    // This thread's manager goes now; other threads' go when those threads end.
    QThreadStorage<ThreadManagers*>& storage = threadManagers();
    // Only the calling thread's manager can be reached here; managers on other threads stay until
    // those threads end.
    if (storage.hasLocalData() && storage.localData())
        delete storage.localData()->managers.take(mId);
}

void Connector::setUrl(const QUrl& url)
{
    QMutexLocker lock(&mMutex);
    mUrl = url;
}

void Connector::setStoragePath(const QString& path)
{
    QMutexLocker lock(&mMutex);
    mStoragePath = path;
}

void Connector::setTimeout(int msec)
{
    QMutexLocker lock(&mMutex);
    mTimeout = msec;
}

void Connector::setApiKey(const QString& key)
{
    QMutexLocker lock(&mMutex);
    mApiKey = key;
}

QUrl Connector::url() const
{
    QMutexLocker lock(&mMutex);
    return mUrl;
}

QString Connector::storagePath() const
{
    QMutexLocker lock(&mMutex);
    return mStoragePath;
}

int Connector::timeout() const
{
    QMutexLocker lock(&mMutex);
    return mTimeout;
}

QUrl Connector::createUrl(const QString& path) const
{
    const QUrl base = url();
    QString directory = base.path(QUrl::FullyDecoded);
    if (!directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    // Set as a decoded path so that a '?' or '#' of the base path stays in the path.
    QUrl relative;
    relative.setPath(directory + path, QUrl::DecodedMode);
    return base.resolved(relative);
}

QString Connector::readSyncState(const QString& storagePath, const QString& key, const QString& fallback)
{
    QMutexLocker lock(&syncStateMutex());
    // A missing file or key yields the fallback.
    const QSettings state(QDir(storagePath).filePath(kSyncFile), QSettings::NativeFormat);
    return state.value(key, fallback).toString();
}

bool Connector::writeSyncState(const QString& storagePath, const QString& key, const QString& value)
{
    QMutexLocker lock(&syncStateMutex());
    QSettings state(QDir(storagePath).filePath(kSyncFile), QSettings::NativeFormat);
    state.setValue(key, value);
    // Written out at once, so status() reports this write.
    state.sync();
    return state.status() == QSettings::NoError;
}

QString Connector::lastSyncDate() const
{
    // Returned as stored text; nothing checks its format.
    const QString date = readSyncState(storagePath(), kLastSyncDateKey, kNoSyncDate);
    qDebug().noquote() << kTag + QStringLiteral("Last Sync Date is : ") + date;
    return date;
}

void Connector::setLastSyncDate(const QString& date)
{
    qInfo().noquote() << kTag + QStringLiteral("Setting Last Sync Date : ") + date;
    const QString path = storagePath();
    // A failed write is only logged; the caller is not told.
    if (!writeSyncState(path, kLastSyncDateKey, date))
        qCritical().noquote() << kTag + QStringLiteral("ERROR: Could not write : ")
                                     + QDir(path).filePath(kSyncFile);
}

void Connector::requestCustomerInfo(int customerId)
{
    // Only the numeric id is set, and the other lookup keys go as null.
    const QJsonObject body{
        {QStringLiteral("id"), customerId},
        {QStringLiteral("uuid"), QJsonValue::Null},
        {QStringLiteral("email"), QJsonValue::Null},
        {QStringLiteral("smartCardUuid"), QJsonValue::Null},
        {QStringLiteral("highResolutionImage"), false},
    };
    post(createUrl(kCustomerPath), body);
}

void Connector::requestCustomerInfo(const QString& cardId)
{
    const QJsonObject body{
        {QStringLiteral("id"), QJsonValue::Null},
        {QStringLiteral("uuid"), QJsonValue::Null},
        {QStringLiteral("email"), QJsonValue::Null},
        {QStringLiteral("smartCardUuid"), cardId},
        {QStringLiteral("highResolutionImage"), false},
    };
    post(createUrl(kCustomerPath), body);
}

void Connector::requestRouteData(const QString& deviceUuid, const QDateTime& lastSyncDate)
{
    // The date comes from the caller, not from ".sync"; a null date is sent as JSON null.
    sync(kRouteTables, deviceUuid, textOrNull(lastSyncDate.toString(kDateFormat), lastSyncDate.isNull()));
}

void Connector::requestFareData(const QString& deviceUuid, const QDateTime& lastSyncDate)
{
    sync(kFareTables, deviceUuid, textOrNull(lastSyncDate.toString(kDateFormat), lastSyncDate.isNull()));
}

void Connector::requestDeviceParams(const QString& deviceUuid, bool incremental)
{
    // Incremental requests send the date text kept in ".sync", and full ones send null.
    sync(kDeviceParamTables, deviceUuid,
         incremental ? QJsonValue(lastSyncDate()) : QJsonValue(QJsonValue::Null));
}

void Connector::requestObuMgmtSave(const QJsonObject& data)
{
    post(createUrl(kMgmtPath), data);
}

void Connector::sync(const QList<int>& tables, const QString& deviceUuid, const QJsonValue& lastSyncDate)
{
    QJsonArray numbers;
    for (int table : tables)
        numbers.append(table);
    // syncAll is always 0, and the chosen tables go as a list of numbers.
    const QJsonObject body{
        {QStringLiteral("syncAll"), 0},
        {QStringLiteral("syncTables"), numbers},
        {QStringLiteral("devicesUuid"), deviceUuid},
        {QStringLiteral("lastSyncDate"), lastSyncDate},
    };
    post(createUrl(kSyncPath), body);
}

QNetworkAccessManager* Connector::threadManager()
{
    QThreadStorage<ThreadManagers*>& storage = threadManagers();
    if (!storage.hasLocalData() || !storage.localData())
        storage.setLocalData(new ThreadManagers);
    // operator[] inserts a null entry on first use; the reference lets the new manager fill that
    // slot.
    QNetworkAccessManager*& manager = storage.localData()->managers[mId];
    if (!manager) {
        qDebug().noquote() << kTag + QStringLiteral("Creating new Network Access Manager for thread ");
        // Parentless, so it is freed only by ThreadManagers or by the connector's destructor.
        manager = new QNetworkAccessManager;
    }
    return manager;
}

// Runs on the calling thread; the reply, its context and its timer belong to it,
// and so do the three handlers below, which hand their results to our thread.
void Connector::post(const QUrl& url, const QJsonObject& body, int redirects)
{
    qInfo().noquote() << kTag + QStringLiteral("Performing POST request : ") + url.toDisplayString();
    qDebug().noquote().nospace() << kTag << "Data: " << body;

    QUrl base;
    QByteArray apiKey;
    int timeout = 0;
    {
        // Copied together under the lock, so a setter on another thread cannot change them partway
        // through building the request.
        QMutexLocker lock(&mMutex);
        base = mUrl;
        apiKey = mApiKey.toLatin1();
        timeout = mTimeout;
    }
    // The configured base is checked, not `url`, which createUrl already built from it.
    if (base.isEmpty()) {
        qWarning().noquote() << kTag + QStringLiteral("WARN: Ferovo URL not configured. Aborting.");
        return;
    }
    if (!base.isValid()) {
        qCritical().noquote() << kTag + QStringLiteral("ERROR: Invalid Ferovo URL : ") + base.toDisplayString();
        return;
    }

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("User-Agent", "obu/vindra7");
    request.setRawHeader("Connection", "keep-alive");
    request.setRawHeader("x-api-key", apiKey);
    // Redirects are ours to check: the body and the key go to our own server only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply* reply = threadManager()->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Context and timer are children of the reply, so the reply's deleteLater frees them, and
    // connections made with context as receiver end with it.
    RequestContext* context = new RequestContext(body, redirects, reply);
    QTimer* timer = new QTimer(reply);
    timer->setSingleShot(true);
    // Lambdas capture this copy instead of `this`, because they may run after the connector is
    // gone.
    const std::shared_ptr<Link> link = mLink;

    connect(reply, &QNetworkReply::downloadProgress, context,
            [reply, context, link](qint64 received, qint64 total) {
                // An unknown total is -1, and the last call of an answer without a
                // length says received of received: neither is progress worth a line.
                if (total <= 0 || !reply->header(QNetworkRequest::ContentLengthHeader).isValid())
                    return;
                // Example: 30 of 200 bytes gives 15; a line is logged only when the percent is
                // more than 4 above the last logged value, so 0 then 5 logs, 9 does not, and 10
                // does.
                const int percent = int(received * 100 / total);
                if (percent - context->lastPercent <= 4)
                    return;
                context->lastPercent = percent;
                qInfo().noquote() << kTag + QStringLiteral("Downloaded ") + megabytes(received)
                                         + QLatin1Char('/') + megabytes(total) + QStringLiteral(" MB [")
                                         + QString::number(percent) + QStringLiteral("%]");
                const QUrl replyUrl = reply->url();
                Link::deliver(link, [replyUrl, percent](Connector* connector) {
                    emit connector->downloadProgress(replyUrl, percent);
                });
            });

    connect(reply, &QNetworkReply::finished, context, [reply, context, timer, link] {
        // Stopped first so the timeout handler cannot abort a reply that has already finished.
        timer->stop();
        Answer answer;
        answer.url = reply->url();
        // A reply aborted by the timer also ends here, as a failure.
        answer.failed = reply->error() != QNetworkReply::NoError;
        answer.errorText = reply->errorString();
        answer.redirectTarget = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (!answer.failed)
            answer.body = reply->readAll();
        answer.request = context->body;
        answer.elapsedMs = context->elapsed.elapsed();
        answer.redirects = context->redirects;
        reply->deleteLater();
        // The Answer is copied into the lambda, so it stays valid after the reply is deleted.
        Link::deliver(link, [answer](Connector* connector) { connector->onFinished(answer); });
    });

    // Fires on the reply's own thread, so the abort happens where the reply lives.
    connect(timer, &QTimer::timeout, context, [reply, timeout] {
        // Covers a reply that finished just before the timer fired.
        if (reply->isFinished())
            return;
        qCritical().noquote()
            << kTag + QStringLiteral("ERROR: Request timed-out (timeout=%1 msec). Aborting.").arg(timeout);
        reply->abort();
    });
    timer->start(timeout);
}

void Connector::onFinished(const Answer& answer)
{
    // A failure is only logged, and no signal tells listeners.
    if (answer.failed) {
        qCritical().noquote() << kTag + QStringLiteral("ERROR: ") + answer.errorText + QStringLiteral(" : ")
                                     + answer.url.toDisplayString();
        return;
    }
    // Checked before the body, since a redirect answer carries no records.
    if (!answer.redirectTarget.isEmpty()) {
        followRedirect(answer);
        return;
    }

    qInfo().noquote() << kTag + QStringLiteral("Request completed successfully : %1 msec(s)").arg(answer.elapsedMs);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
    // Parsing goes on regardless: a non-object gives an empty object, so the sync parser reports a
    // bad "resp" and the customer parser emits nothing.
    if (!document.isObject())
        qWarning().noquote() << kTag + QStringLiteral("WARN: Answer is not a JSON object : ")
                                    + answer.url.toDisplayString();
    const QJsonObject object = document.object();

    const QString url = answer.url.toString();
    // Exactly one parser runs, chosen in this order by which path the answer's URL contains.
    if (url.contains(kCustomerPath))
        parseCustomerInfo(object, answer.request);
    else if (url.contains(kSyncPath))
        parseSyncBoResponse(object);
    else if (url.contains(kMgmtPath))
        parseObuMgmtResponse(object);
}

void Connector::followRedirect(const Answer& answer)
{
    const QUrl base = url();
    const QUrl target = base.resolved(answer.redirectTarget);
    qWarning().noquote() << kTag + QStringLiteral("WARN: Request was redirected to : ") + target.toDisplayString();

    // The body and the API key are for the configured server only.
    const auto port = [](const QUrl& url) {
        return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    };
    // Compared against the configured base URL, not against the request that was redirected.
    if (target.scheme() != base.scheme() || target.host() != base.host() || port(target) != port(base)) {
        qCritical().noquote() << kTag + QStringLiteral("ERROR: Redirect to another server refused : ")
                                     + target.toDisplayString();
        return;
    }
    // redirects is 0 for the first request and grows by one with each redirect followed.
    if (answer.redirects >= MaxRedirects) {
        qCritical().noquote() << kTag + QStringLiteral("ERROR: Too many redirects (%1). Aborting.").arg(MaxRedirects);
        return;
    }
    // The same body is posted to the resolved target with the redirect count raised.
    post(target, answer.request, answer.redirects + 1);
}

void Connector::parseCustomerInfo(const QJsonObject& answer, const QJsonObject& request)
{
    // Any status containing "ERROR" stops parsing before records are read.
    if (answer.value(QLatin1String("status")).toString().contains(QLatin1String("ERROR"))) {
        qCritical().noquote() << kTag + QStringLiteral("ERROR: Ferovo responded : (")
                                     + answer.value(QLatin1String("errorCode")).toString() + QStringLiteral(") ")
                                     + answer.value(QLatin1String("errorMessage")).toString();
        return;
    }
    const QJsonValue list = answer.value(QLatin1String("customerDetailsDtoList"));
    // A missing list means no customers; a list holding any non-object emits none.
    if (!list.isUndefined() && !isArrayOfObjects(list)) {
        qCritical().noquote() << kTag + QStringLiteral("ERROR: Malformed answer, not a list of records : ")
                                     + QStringLiteral("customerDetailsDtoList");
        return;
    }

    const QJsonArray customers = list.toArray();
    for (const QJsonValue& element : customers) {
        QJsonObject details = element.toObject();
        // Runs first because it strips the base64 photo from details, so the Customer holds only
        // the saved file path, or an empty one.
        const QString image = saveCustomerImage(details);
        const QJsonValue cardId = details.value(QLatin1String("smartCardUuid"));
        if (cardId.isUndefined() || cardId.isNull()) {
            qWarning().noquote() << kTag
                                        + QStringLiteral("WARN: 'smartCardUuid' missing from response. Patching from request.");
            // For a request by id the request's smartCardUuid was null, so the patched value is
            // null too.
            details.insert(QLatin1String("smartCardUuid"), request.value(QLatin1String("smartCardUuid")));
        }
        const Customer::Ptr customer = Customer::Ptr::create(details);
        customer->setImage(image);
        emit customerInfoReceived(customer);
    }
}

QString Connector::saveCustomerImage(QJsonObject& customer)
{
    const QString uuid = customer.value(QLatin1String("uuid")).toString();
    const QByteArray data =
        QByteArray::fromBase64(customer.value(QLatin1String("customerImageBase64")).toString().toLatin1());
    // Removed even when the photo is not stored.
    customer.remove(QLatin1String("customerImageBase64"));

    if (data.isEmpty()) {
        qWarning().noquote() << kTag + QStringLiteral("WARN: Customer image is empty. Will not store.");
        return QString();
    }
    if (!isSafeFileName(uuid)) {
        qWarning().noquote() << kTag + QStringLiteral("WARN: Customer uuid is not a plain file name. Will not store.");
        return QString();
    }

    // The extension comes from the data's content; for example, PNG bytes with uuid "abc" give
    // "abc.png".
    const QString fileName = QStringLiteral("%1.%2").arg(uuid, detectImageFormat(data));
    const QString cacheDir = QDir(storagePath()).filePath(kCacheDir);
    if (!QDir(cacheDir).exists()) {
        qWarning().noquote() << kTag + QStringLiteral("WARN: Cache directory does not exist. Creating : ") + cacheDir;
        QDir().mkpath(cacheDir);
    }

    const QString path = QDir(cacheDir).filePath(fileName);
    qInfo().noquote() << kTag + QStringLiteral("Storing file : ") + path;
    // Written aside and renamed into place: a reader never sees half a photo.
    QSaveFile file(path);
    // QSaveFile writes a temporary file and renames it on commit; on any failure here it is
    // discarded when `file` goes out of scope.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qCritical().noquote() << kTag + QStringLiteral("ERROR: Could not store file : ") + path
                                     + QStringLiteral(" : ") + file.errorString();
        return QString();
    }
    return path;
}

QString Connector::detectImageFormat(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Read from the content rather than a name; an unknown format gives an empty string.
    return QString::fromLatin1(reader.format()).toLower();
}

void Connector::parseSyncBoResponse(const QJsonObject& answer)
{
    // "resp" must contain "OK"; otherwise nothing is emitted and the stored sync date stays as it
    // is.
    if (!answer.value(QLatin1String("resp")).toString().contains(QLatin1String("OK"))) {
        qCritical().noquote() << kTag + QStringLiteral("ERROR: Ferovo responded : (")
                                     + QString::number(answer.value(QLatin1String("errorCode")).toInt())
                                     + QStringLiteral(") ") + answer.value(QLatin1String("errorMessage")).toString();
        return;
    }
    // Either the whole answer is taken or none of it: a table that is not a list of
    // records would otherwise leave the managers with part of a synchronisation.
    for (const char* name : kSyncArrays) {
        const QJsonValue value = answer.value(QLatin1String(name));
        if (!value.isUndefined() && !isArrayOfObjects(value)) {
            qCritical().noquote() << kTag + QStringLiteral("ERROR: Malformed answer, not a list of records : ")
                                         + QLatin1String(name);
            return;
        }
    }

    // A missing value reads as empty, which onSyncEnd turns into an invalid QDateTime.
    const QString newSyncDate = answer.value(QLatin1String("newsyncdate")).toString();

    const QJsonArray deleted = answer.value(QLatin1String("DeletedEntities")).toArray();
    // Deletions are emitted before any table, and only for DEVICE_TYPE_KEY_VALUE rows; other
    // deleted rows are ignored.
    for (const QJsonValue& element : deleted) {
        const QJsonObject entity = element.toObject();
        if (entity.value(QLatin1String("tableName")).toString() == QLatin1String("DEVICE_TYPE_KEY_VALUE"))
            emit deviceParamDeleted(entity.value(QLatin1String("tableId")).toInt(),
                                    entity.value(QLatin1String("carriersId")).toInt());
    }

    const QList<KeyValue::Ptr> params = records<KeyValue>(answer.value(QLatin1String("DeviceTypeKeyValues")).toArray());
    // The stored sync date moves on only when device parameters arrived, and before they are
    // emitted; route and fare answers never touch ".sync".
    if (!params.isEmpty()) {
        setLastSyncDate(newSyncDate);
        emit deviceParamsReceived(params);
    }
    emitTable(this, answer, "TicketMaterials", &Connector::ticketMaterialsReceived);
    emitTable(this, answer, "PassengerTypes", &Connector::passengerTypesReceived);
    emitTable(this, answer, "PaymentChannels", &Connector::paymentChannelsReceived);
    emitTable(this, answer, "PaymentMethods", &Connector::paymentMethodsReceived);
    emitTable(this, answer, "BaseFares", &Connector::baseFaresReceived);
    emitTable(this, answer, "FareProducts", &Connector::fareProductsReceived);
    emitTable(this, answer, "FareProductBaseFares", &Connector::fareProductBaseFaresReceived);
    emitTable(this, answer, "FareProductPassengerTypes", &Connector::fareProductPassengerTypesReceived);
    emitTable(this, answer, "FareProductTicketMaterials", &Connector::fareProductTicketMaterialsReceived);
    emitTable(this, answer, "FareProductPaymentMethods", &Connector::fareProductPaymentMethodsReceived);
    emitTable(this, answer, "FareProductPaymentChannels", &Connector::fareProductPaymentChannelsReceived);
    emitTable(this, answer, "Stops", &Connector::stopsReceived);
    emitTable(this, answer, "StopGroups", &Connector::stopGroupsReceived);
    emitTable(this, answer, "StopGroupStops", &Connector::stopGroupStopsReceived);
    emitTable(this, answer, "AxisStops", &Connector::axisStopsReceived);
    emitTable(this, answer, "Axis", &Connector::axisReceived);

    // Emitted after every accepted answer, even one that carried no tables.
    emit onSyncEnd(QDateTime::fromString(newSyncDate, kDateFormat));
}

void Connector::parseObuMgmtResponse(const QJsonObject& answer)
{
    // Same error check as for customer answers; success is only logged.
    if (answer.value(QLatin1String("status")).toString().contains(QLatin1String("ERROR"))) {
        qCritical().noquote() << kTag + QStringLiteral("ERROR: Ferovo responded : (")
                                     + answer.value(QLatin1String("errorCode")).toString() + QStringLiteral(") ")
                                     + answer.value(QLatin1String("errorMessage")).toString();
        return;
    }
    qInfo().noquote() << kTag + QStringLiteral("Ferovo responded : ")
                             + answer.value(QLatin1String("successMessage")).toString();
}

}  // namespace ferovo
