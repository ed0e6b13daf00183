/*
 * Runs the unit's side of the data-service link. It subscribes to the service's topics on an MQTT
 * client, sends each request as a JSON envelope on the request topic, and turns the answers that
 * come back into records and signals. Every incoming message takes one path, handleMQTTMessage,
 * which sorts it by topic into info, status, config, overheard requests and answers; answers are
 * then sorted by requester and method. Each handler of this unit's own answers emits its
 * per-method signal and then requestAnswered, which is what ends a blocking call made through
 * waitFor and data::blockingCall. The device record is shared with the validation worker through
 * atomic shared-pointer loads and stores.
 */
#include "data/dbmanager_p.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QThread>
#include <QUrl>

#include <exception>
#include <memory>

#include "data/blockingcall.h"
#include "data/dbmanager.h"
#include "manager/mqttclient.h"
#include "peers/peerclient.h"
#include "qr/morvane_v1.h"

namespace {

// Prefixes every log line here and is handed to blockingCall, which uses it when logging ignored
// answers.
const char* const kTag = "[DBManager] ";

// The requester name of this unit in envelopes and on answer topics, and the sales UI's.
const QString kRequester = QStringLiteral("zol");
const QString kSalesUi = QStringLiteral("ui");

// Every client of the service sends its requests here; the unit overhears the sales UI's.
const QByteArray kRequestTopic = "vaxo/db/request";

// Method names sent in envelopes and matched against the "method" field of answers and of
// overheard requests; each blocking call also uses one to pick its own answer.
const QString kGetValidatedTicket = QStringLiteral("getValidatedTicket");
const QString kGetBlacklistedSmartCard = QStringLiteral("getBlacklistedSmartCard");
const QString kLoginCard = QStringLiteral("loginCard");
const QString kIssueEMVTickets = QStringLiteral("issueEMVTickets");
const QString kStoreEMVTickets = QStringLiteral("storeEMVTickets");
const QString kStoreEMVResult = QStringLiteral("storeEMVResult");
const QString kSetCurrentLanguage = QStringLiteral("setCurrentLanguage");
const QString kIssueSingleTicket = QStringLiteral("issueSingleTicket");
const QString kIssueMultipleTickets = QStringLiteral("issueMultipleTickets");

// The record built from `json`, or an empty pointer with `failure` and the parser's reason logged.
template <class T>
std::shared_ptr<T> parseRecord(const QJsonObject& json, const char* failure)
{
    // Any std::exception thrown while building the record becomes an empty pointer, the same value
    // callers get for "not found" or for a service error.
    try {
        return std::make_shared<T>(json);
    } catch (const std::exception& e) {
        qCritical().noquote().nospace() << kTag << failure << e.what();
        return {};
    }
}

// 0 means success: a missing "error" object, a missing id or an id that is not an integer all read
// as 0. For example, {"error":{"id":3}} gives 3.
int errorId(const QJsonObject& answer)
{
    return answer.value(QLatin1String("error")).toObject().value(QLatin1String("id")).toInt(0);
}

// Empty when there is no "error" object or when its "error" field is not a string.
QString errorText(const QJsonObject& answer)
{
    return answer.value(QLatin1String("error")).toObject().value(QLatin1String("error")).toString();
}

// The first record of "resp"; false when there is none (missing, empty, or not an object):
// the service found nothing.
bool firstRecord(const QJsonObject& answer, QJsonObject& record)
{
    // For example, {"resp":[{"uid":"A1"}]} yields that object, while {"resp":[]} or {"resp":[5]}
    // yield false and leave `record` untouched.
    const QJsonArray resp = answer.value(QLatin1String("resp")).toArray();
    if (resp.isEmpty() || !resp.first().isObject())
        return false;
    record = resp.first().toObject();
    return true;
}

// An address the back-office client may be pointed at.
bool isWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// An address for the log, without a password it may carry.
QString forLog(const QString& address)
{
    const QUrl url(address);
    return url.isValid() ? url.toDisplayString(QUrl::RemovePassword) : address;
}

}  // namespace

DBManagerPrivate::DBManagerPrivate(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , mClient(client)
{
    // The client hands every received message to this slot, not only those on the topics below;
    // handleMQTTMessage does the filtering.
    connect(mClient, &manager::MqttClient::received, this, &DBManagerPrivate::handleMQTTMessage);

    subscribeFromConf(QStringLiteral("db/sub_info"));
    subscribeFromConf(QStringLiteral("db/sub_status"));
    subscribeFromConf(QStringLiteral("db/sub_config"));
    subscribeFromConf(QStringLiteral("db/sub_response"));
    // The shared request topic comes from the constant rather than from settings, so the sales
    // UI's issuing requests are overheard.
    mClient->subscribe(kRequestTopic, 0);

    // With "ferovo/enabled" false, none of the three set-up steps runs, and handleConfigMessage
    // later ignores addresses too.
    if (mConfiguration.get(QStringLiteral("ferovo/enabled")).toBool()) {
        initDatabase();
        initAfcConnection();
        syncDatabase();
    }
}

DBManagerPrivate::~DBManagerPrivate() = default;

void DBManagerPrivate::subscribeFromConf(const QString& key)
{
    // Every subscription uses the same "db/sub_qos" level; `key` names the setting that holds the
    // topic.
    const quint8 qos = mConfiguration.qos(QStringLiteral("db/sub_qos"));
    mClient->subscribe(mConfiguration.get(key).toByteArray(), qos);
}

// ---------------------------------------------------------------------------------------------
// State and documents

Device::Ptr DBManagerPrivate::device() const
{
    // The main thread swaps the record in on status documents while the worker copies it.
    return std::atomic_load(&mDevice);
}

QString DBManagerPrivate::calculateServiceStatus(bool service, bool stateKnown)
{
    return peers::serviceStatusRating(service, stateKnown);
}

QString DBManagerPrivate::serviceStatus() const
{
    // After any status document, mState is Down exactly when that document's service flag was
    // false, so both arguments agree there.
    return calculateServiceStatus(mServiceUp, mState != Down);
}

DBManagerPrivate::State DBManagerPrivate::mapState(int state, bool service)
{
    // A false service flag maps to Down whatever the state number. With the service up, 0 and 1
    // get their own states and any other number, e.g. 7, gives UpOther.
    if (!service)
        return Down;
    switch (state) {
    case 0:
        return UpState0;
    case 1:
        return UpState1;
    default:
        return UpOther;
    }
}

void DBManagerPrivate::handleMQTTMessage(const QByteArray& data, const QByteArray& topic)
{
    // The client hands over every message of the OBU broker, the OBU link's included.
    if (!topic.contains(mConfiguration.get(QStringLiteral("db/base")).toByteArray()))
        return;

    QJsonObject object;
    // readPayload parses the body; a message it rejects goes no further.
    if (!peers::readPayload(kTag, data, topic, object))
        return;
    const QJsonDocument doc(object);

    // Info, status and config are matched exactly, and the request topic is handled by mock or
    // overhearing depending on "db/mock_dbman". Everything else that passed the base check is
    // tried as an answer and checked there against the response filter.
    if (topic == mConfiguration.get(QStringLiteral("db/sub_info")).toByteArray())
        handleInfoMessage(doc);
    else if (topic == mConfiguration.get(QStringLiteral("db/sub_status")).toByteArray())
        handleStatusMessage(doc);
    else if (topic == mConfiguration.get(QStringLiteral("db/sub_config")).toByteArray())
        handleConfigMessage(doc);
    else if (topic == kRequestTopic) {
        if (mConfiguration.get(QStringLiteral("db/mock_dbman")).toBool())
            handleRequestMessage(doc, topic);
        else
            handleIssueTicketRequest(doc, topic);
    } else
        handleResponseMessage(doc, topic);
}

void DBManagerPrivate::handleInfoMessage(const QJsonDocument& doc)
{
    // Missing sections or fields become empty strings, and onInfoChanged is emitted for every info
    // document, changed or not.
    const QJsonObject info = doc.object();
    const QJsonObject service = info.value(QLatin1String("service")).toObject();
    const QJsonObject database = info.value(QLatin1String("database")).toObject();
    mInfo.serviceVersion = service.value(QLatin1String("version")).toString();
    mInfo.databaseSchema = database.value(QLatin1String("schema")).toString();
    mInfo.databaseVersion = database.value(QLatin1String("version")).toString();
    qInfo().noquote().nospace() << kTag << "Info : version=" << mInfo.serviceVersion
                                << " database=" << mInfo.databaseVersion;
    emit onInfoChanged(mInfo);
}

void DBManagerPrivate::handleStatusMessage(const QJsonDocument& doc)
{
    const QJsonObject status = doc.object();
    // A missing service flag reads as false and a missing state as 0, so a status document without
    // them marks the service Down.
    const bool service = status.value(QLatin1String("service")).toBool(false);
    const int state = status.value(QLatin1String("state")).toInt(0);
    qInfo().noquote().nospace() << kTag << "Status : service=" << (service ? "true" : "false")
                                << " state=" << state;

    const State mapped = mapState(state, service);
    // onStateChanged fires only when the mapped state changes; mServiceUp is updated on every
    // status document.
    if (mapped != mState) {
        mState = mapped;
        emit onStateChanged(mState);
    }
    mServiceUp = service;

    // A missing device object compares as an empty object. An unchanged device record is neither
    // replaced nor signalled, while the first status always creates one, since there is no current
    // record yet.
    const QJsonObject deviceJson = status.value(QLatin1String("device")).toObject();
    const Device::Ptr current = std::atomic_load(&mDevice);
    if (current && current->toJson() == deviceJson)
        return;
    const Device::Ptr replacement = std::make_shared<Device>(deviceJson);
    // The worker may be copying the old record right now; it keeps its own share of it.
    std::atomic_store(&mDevice, replacement);
    emit onDeviceChanged(replacement);
}

void DBManagerPrivate::handleConfigMessage(const QJsonDocument& doc)
{
    const QString address = doc.object().value(QLatin1String("bo_url")).toString();
    if (!mConfiguration.get(QStringLiteral("ferovo/enabled")).toBool())
        return;

    const QString configured = mConfiguration.get(QStringLiteral("ferovo/url")).toString();
    // An unchanged address does nothing, so repeated config documents do not set the link up
    // again.
    if (configured == address)
        return;
    // Anyone on the OBU broker can publish here: only a web address may reach the settings.
    if (!isWebAddress(address)) {
        qWarning().noquote().nospace() << kTag << "Ignoring Ferovo URL that is not an http or https address : '"
                                       << forLog(address) << "'";
        return;
    }

    if (configured.isEmpty())
        qWarning().noquote().nospace() << kTag << "WARN : Configured Ferovo URL is empty. Extracting from DBManager : "
                                       << forLog(address);
    else
        qWarning().noquote().nospace() << kTag << "WARN : Mismatched configured Ferovo URL. Updating from DBManager : "
                                       << forLog(address);
    // The address is stored before the connection and the database are set up again.
    mConfiguration.set(QStringLiteral("ferovo/url"), address);
    initAfcConnection();
    initDatabase();
}

// ---------------------------------------------------------------------------------------------
// Requests

int DBManagerPrivate::publishRequest(const QString& method, const QList<QVariant>& params)
{
    const Device::Ptr device = std::atomic_load(&mDevice);
    // The id sent is the counter's current value. It travels as a string in the envelope and comes
    // back as the last topic segment of the answer, where handleResponseMessage parses it.
    const int id = mRequestCounter;
    QJsonObject envelope;
    envelope.insert(QStringLiteral("src"), kRequester);
    envelope.insert(QStringLiteral("method"), method);
    envelope.insert(QStringLiteral("id"), QString::number(id));
    envelope.insert(QStringLiteral("params"), QJsonArray::fromVariantList(params));
    // UTC time with a literal Z suffix; seconds only.
    envelope.insert(QStringLiteral("timestamp"),
                    QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'")));
    // Before the service's first status there is no device record: nobody is logged in.
    envelope.insert(QStringLiteral("userId"), device ? device->userId() : -1);

    // Sent unretained, so a client that subscribes later never receives an old request.
    mClient->publish(QJsonDocument(envelope).toJson(QJsonDocument::Indented),
                     mConfiguration.get(QStringLiteral("db/pub_request")).toByteArray(),
                     mConfiguration.qos(QStringLiteral("db/pub_qos")), false);
    // The counter is advanced only after the publish call, so the id returned is the one just
    // sent.
    ++mRequestCounter;
    return id;
}

int DBManagerPrivate::requestLookup(const QString& method, const QString& paramName, const QString& value)
{
    // One parameter object per lookup, e.g. a uid of "04A1" is sent as params
    // [{"name":"uid","value":"04A1"}].
    const QVariantMap param{{QStringLiteral("name"), paramName}, {QStringLiteral("value"), value}};
    return publishRequest(method, QList<QVariant>{param});
}

int DBManagerPrivate::requestFindQRTicket(const QString& ticketId)
{
    qInfo().noquote().nospace() << kTag << "Requesting to find ticket : " << ticketId;
    // An empty id is answered at once with an empty result and nothing is sent. Returning
    // NoRequest makes blockingCall end its wait with a token of its own.
    if (ticketId.isEmpty()) {
        emit onFindQRTicketResponse(nullptr);
        return data::NoRequest;
    }
    return requestLookup(kGetValidatedTicket, QStringLiteral("ticketId"), ticketId);
}

int DBManagerPrivate::requestFindSCTicket(const QString& uid)
{
    qInfo().noquote().nospace() << kTag << "Requesting to find card in blacklist : " << uid;
    if (uid.isEmpty()) {
        emit onFindSCTicketResponse(nullptr);
        return data::NoRequest;
    }
    return requestLookup(kGetBlacklistedSmartCard, QStringLiteral("uid"), uid);
}

int DBManagerPrivate::requestLoginCard(const QString& cardId)
{
    qInfo().noquote().nospace() << kTag << "Requesting Log-in with card ID : '" << cardId << "'";
    if (cardId.isEmpty()) {
        emit onLoginResponse(nullptr);
        return data::NoRequest;
    }
    return requestLookup(kLoginCard, QStringLiteral("card_id"), cardId);
}

int DBManagerPrivate::requestEMV(const QString& method, const char* logLine, const QJsonArray& tickets)
{
    qInfo().noquote().nospace() << kTag << logLine;
    // The tickets go out as the params list, one element per ticket. An empty array is not checked
    // for and is still sent.
    return publishRequest(method, tickets.toVariantList());
}

// The async variants discard the request id, so their answer arrives only through the per-method
// signal.
void DBManagerPrivate::findQRTicketAsync(const QString& ticketId)
{
    requestFindQRTicket(ticketId);
}

void DBManagerPrivate::findSCTicketAsync(const QString& cardId)
{
    requestFindSCTicket(cardId);
}

void DBManagerPrivate::loginCardAsync(const QString& cardId)
{
    requestLoginCard(cardId);
}

void DBManagerPrivate::issueEMVTicketsAsync(const QJsonArray& tickets)
{
    requestEMV(kIssueEMVTickets, "Requesting to issue EMV tickets...", tickets);
}

void DBManagerPrivate::storeEMVTicketsAsync(const QJsonArray& tickets)
{
    requestEMV(kStoreEMVTickets, "Requesting to store EMV tickets...", tickets);
}

void DBManagerPrivate::storeEMVResultAsync(const QJsonArray& tickets)
{
    requestEMV(kStoreEMVResult, "Requesting to store EMV result...", tickets);
}

void DBManagerPrivate::blockCard(const QString& uid, SCBlacklistEntry::BlockReason reason)
{
    // There is no default for this key, so an unset or empty topic skips the report with a
    // warning.
    const QByteArray topic = mConfiguration.get(DBManager::PubScBlockKey).toByteArray();
    if (topic.isEmpty()) {
        qWarning().noquote().nospace() << kTag << "No topic in " << DBManager::PubScBlockKey
                                       << ", card not reported as blocked : " << uid;
        return;
    }
    QJsonObject message;
    message.insert(QStringLiteral("status"), 5);
    // The service's reason code is passed through unchanged as an int, next to a fixed status
    // value.
    message.insert(QStringLiteral("reason"), int(reason));
    message.insert(QStringLiteral("uid"), uid);
    mClient->publish(QJsonDocument(message).toJson(QJsonDocument::Indented), topic,
                     mConfiguration.qos(QStringLiteral("db/pub_qos")), false);
}

// ---------------------------------------------------------------------------------------------
// Blocking operations

int DBManagerPrivate::timeoutMs() const
{
    int timeout = 0;
    if (QThread::currentThread() == thread()) {
        // Read on every call, so a changed setting applies to the next blocking call.
        timeout = mConfiguration.get(QStringLiteral("db/timeout_ms")).toInt();
    } else {
        // The settings object of mConfiguration belongs to the main thread: other callers read
        // through one of their own thread. Not a QThreadStorage: Qt hands the slot of one that
        // is destroyed (a local store's) to the next one made, with the data other threads
        // left in it, and would delete those as settings when such a thread ends.
        thread_local std::unique_ptr<Configuration> perThread;
        if (!perThread)
            perThread = std::make_unique<Configuration>(nullptr);
        timeout = perThread->get(QStringLiteral("db/timeout_ms")).toInt();
    }
    // A timer refuses a negative interval and would leave the call waiting for good.
    if (timeout < 1) {
        // For example, a setting of 0 or -20 waits the default of 500 ms instead.
        const int fallback = DBManager::Defaults.value(QStringLiteral("db/timeout_ms")).toInt();
        qWarning().noquote().nospace() << kTag << "db/timeout_ms " << timeout << " is below 1, waiting "
                                       << fallback << " ms instead";
        return fallback;
    }
    return timeout;
}

template <class Result>
Result DBManagerPrivate::waitFor(const QString& method, std::function<int()> request)
{
    // The elapsed time covers the whole wait, including time-outs, so a logged duration close to
    // the time-out marks an unanswered call.
    QElapsedTimer elapsed;
    elapsed.start();
    // This object is the target: the request runs queued on its thread, and the answer is matched
    // by method and by the id the request returned.
    const Result result = data::blockingCall<Result>(this, &DBManagerPrivate::requestAnswered, method,
                                                     std::move(request), timeoutMs(), kTag);
    qInfo().noquote().nospace() << kTag << QStringLiteral("Operation completed in %1 msec(s)").arg(elapsed.elapsed());
    return result;
}

// The requests below run on the main thread, queued, possibly after the call gave up: they
// capture their arguments by value.

qrticket_ptr DBManagerPrivate::findQRTicket(const QString& ticketId)
{
    // Each blocking call must pass the method name its request sends and its answer handler
    // announces; otherwise every answer is ignored and the call times out.
    return waitFor<qrticket_ptr>(kGetValidatedTicket, [this, ticketId] { return requestFindQRTicket(ticketId); });
}

SCBlacklistEntry::Ptr DBManagerPrivate::findSCTicket(const QString& uid)
{
    return waitFor<SCBlacklistEntry::Ptr>(kGetBlacklistedSmartCard, [this, uid] { return requestFindSCTicket(uid); });
}

Employee::Ptr DBManagerPrivate::login(const QString& cardId)
{
    return waitFor<Employee::Ptr>(kLoginCard, [this, cardId] { return requestLoginCard(cardId); });
}

EMVticketResp::Ptr DBManagerPrivate::issueEMVTickets(const QJsonArray& tickets)
{
    return waitFor<EMVticketResp::Ptr>(kIssueEMVTickets, [this, tickets] {
        return requestEMV(kIssueEMVTickets, "Requesting to issue EMV tickets...", tickets);
    });
}

EMVticketResp::Ptr DBManagerPrivate::storeEMVticketsData(const QJsonArray& tickets)
{
    return waitFor<EMVticketResp::Ptr>(kStoreEMVTickets, [this, tickets] {
        return requestEMV(kStoreEMVTickets, "Requesting to store EMV tickets...", tickets);
    });
}

EMVticketResp::Ptr DBManagerPrivate::storeEMVResults(const QJsonArray& tickets)
{
    return waitFor<EMVticketResp::Ptr>(kStoreEMVResult, [this, tickets] {
        return requestEMV(kStoreEMVResult, "Requesting to store EMV result...", tickets);
    });
}

// ---------------------------------------------------------------------------------------------
// Answers

void DBManagerPrivate::handleResponseMessage(const QJsonDocument& doc, const QByteArray& topic)
{
    // For example, the filter vaxo/db/response/+/+ splits into five segments. The topic
    // vaxo/db/response/zol/12 also has five, its first three match, the requester is "zol" and the
    // id is 12.
    const QList<QByteArray> filter = mConfiguration.get(QStringLiteral("db/sub_response")).toByteArray().split('/');
    const QList<QByteArray> segments = topic.split('/');
    // The size check guards the reads of the last two segments below; the topic must have as many
    // segments as the filter.
    if (filter.size() < 2 || segments.size() != filter.size())
        return;
    // Only the fixed leading segments are compared; the last two are the filter's wildcards.
    for (int i = 0; i < filter.size() - 2; ++i) {
        if (segments.at(i) != filter.at(i))
            return;
    }

    const QString requester = QString::fromUtf8(segments.at(segments.size() - 2));
    const QString method = doc.object().value(QLatin1String("method")).toString();

    // Answers to the sales UI carry no id of ours and end no blocking call. They only drive the
    // language and paper-ticket signals, and any other method for the UI is dropped.
    if (requester == kSalesUi) {
        if (method == kSetCurrentLanguage)
            handleSetCurrentLanguageResponse(doc);
        else if (method == kIssueSingleTicket)
            handleIssueSingleTicketResponse(doc);
        else if (method == kIssueMultipleTickets)
            handleIssueMultipleTicketsResponse(doc);
        return;
    }
    if (requester != kRequester)
        return;

    // Not a request id of ours when it is no number: no blocking call takes such an answer.
    bool ok = false;
    // A last segment of "12" gives 12, while "abc" or "-3" become NoRequest. That value is below
    // zero and above every blockingCall token, so such an answer ends no wait and is not logged as
    // ignored.
    int requestId = segments.last().toInt(&ok);
    if (!ok || requestId < 0)
        requestId = data::NoRequest;

    if (method == kLoginCard)
        handleLoginCardResponse(doc, requestId);
    else if (method == kGetValidatedTicket)
        handleFindQRTicketResponse(doc, requestId);
    else if (method == kGetBlacklistedSmartCard)
        handleFindSCTicketResponse(doc, requestId);
    else if (method == kIssueEMVTickets)
        handleIssueEMVTicketsResponse(doc, requestId);
    else if (method == kStoreEMVTickets)
        handleStoreEMVTicketsResponse(doc, requestId);
    else if (method == kStoreEMVResult)
        handleStoreEMVresultResponse(doc, requestId);
}

void DBManagerPrivate::handleFindQRTicketResponse(const QJsonDocument& doc, int requestId)
{
    qInfo().noquote().nospace() << kTag << "Find QR Ticket response received";
    const QJsonObject answer = doc.object();
    qrticket_ptr ticket;
    QJsonObject record;
    // There are three outcomes: a service error, no record, or the parsed record. Only the last
    // can yield a ticket, and a parse failure still leaves it empty.
    if (errorId(answer) != 0) {
        qCritical().noquote().nospace() << kTag << "Request failed: " << errorText(answer);
    } else if (!firstRecord(answer, record)) {
        // Never validated anywhere: a fresh ticket must not read as a validated one.
        qInfo().noquote().nospace() << kTag << "Result : not found";
    } else {
        ticket = parseRecord<Morvane_v1>(record, "Could not parse ticket: ");
    }
    // The per-method signal is emitted before requestAnswered, so listeners of the facade see the
    // answer before a blocking caller gets it.
    emit onFindQRTicketResponse(ticket);
    emit requestAnswered(requestId, kGetValidatedTicket, QVariant::fromValue(ticket));
}

void DBManagerPrivate::handleFindSCTicketResponse(const QJsonDocument& doc, int requestId)
{
    qInfo().noquote().nospace() << kTag << "Find SC Ticket response received";
    const QJsonObject answer = doc.object();
    SCBlacklistEntry::Ptr entry;
    QJsonObject record;
    if (errorId(answer) != 0) {
        qCritical().noquote().nospace() << kTag << "Request failed: " << errorText(answer);
    } else if (!firstRecord(answer, record)) {
        // Not on the blacklist: a clean card must never be blocked.
        qInfo().noquote().nospace() << kTag << "Result : not found";
    } else {
        // Only the first record of "resp" is used; any further entries are ignored.
        entry = parseRecord<SCBlacklistEntry>(record, "Could not parse 'getBlacklistedSmartCard' response: ");
    }
    emit onFindSCTicketResponse(entry);
    emit requestAnswered(requestId, kGetBlacklistedSmartCard, QVariant::fromValue(entry));
}

void DBManagerPrivate::handleLoginCardResponse(const QJsonDocument& doc, int requestId)
{
    const QJsonObject answer = doc.object();
    Employee::Ptr employee;
    QJsonObject record;
    if (errorId(answer) != 0) {
        qCritical().noquote().nospace() << kTag << "ERROR: Request failed : " << errorText(answer);
    } else if (!firstRecord(answer, record)) {
        // No employee holds this card: nobody is logged in.
        qInfo().noquote().nospace() << kTag << "Result : not found";
    } else {
        // A service error, an unknown card and a parse failure all give an empty employee; the
        // signals do not tell them apart.
        employee = parseRecord<Employee>(record, "ERROR: Could not parse Login response : ");
    }
    emit onLoginResponse(employee);
    emit requestAnswered(requestId, kLoginCard, QVariant::fromValue(employee));
}

void DBManagerPrivate::handleIssueEMVTicketsResponse(const QJsonDocument& doc, int requestId)
{
    qInfo().noquote().nospace() << kTag << "Get Issued Tickets response received";
    const QJsonObject answer = doc.object();
    EMVticketResp::Ptr response;
    if (errorId(answer) != 0) {
        qCritical().noquote().nospace() << kTag << "Request failed: " << errorText(answer);
    } else {
        // Unlike the lookups, the whole answer is parsed, not the first record of "resp".
        response = parseRecord<EMVticketResp>(answer, "Could not parse 'issueEMVTickets' response: ");
    }
    emit onIssueEMVTicketsResponse(response);
    emit requestAnswered(requestId, kIssueEMVTickets, QVariant::fromValue(response));
}

void DBManagerPrivate::handleStoreEMVTicketsResponse(const QJsonDocument& doc, int requestId)
{
    qInfo().noquote().nospace() << kTag << "Stored Tickets response received";
    const QJsonObject answer = doc.object();
    // Delivered whole even on an error: the EMV validator maps the service's error id itself.
    if (errorId(answer) != 0)
        qCritical().noquote().nospace() << kTag << "Request failed: " << errorText(answer);
    // Parsed whatever the error id is; only a parse failure gives an empty pointer here.
    const EMVticketResp::Ptr response
        = parseRecord<EMVticketResp>(answer, "Could not parse 'storeEMVTickets' response: ");
    emit onStoreEMVTicketsResponse(response);
    emit requestAnswered(requestId, kStoreEMVTickets, QVariant::fromValue(response));
}

void DBManagerPrivate::handleStoreEMVresultResponse(const QJsonDocument& doc, int requestId)
{
    qInfo().noquote().nospace() << kTag << "Get Stored Result response received";
    const QJsonObject answer = doc.object();
    EMVticketResp::Ptr response;
    if (errorId(answer) != 0) {
        qCritical().noquote().nospace() << kTag << "Request failed: " << errorText(answer);
    } else {
        // On an error, both signals carry an empty pointer, so the outcome cannot be read from
        // them.
        response = parseRecord<EMVticketResp>(answer, "Could not parse 'storeEMVResult' response: ");
    }
    emit onStoreEMVresultResponse(response);
    emit requestAnswered(requestId, kStoreEMVResult, QVariant::fromValue(response));
}

// ---------------------------------------------------------------------------------------------
// The sales UI's traffic with the service

void DBManagerPrivate::handleSetCurrentLanguageResponse(const QJsonDocument& doc)
{
    qInfo().noquote().nospace() << kTag << "Processing 'setCurrentLanguage' response";
    const QJsonObject answer = doc.object();
    if (errorId(answer) != 0) {
        qCritical().noquote().nospace() << kTag << "Request failed: " << errorText(answer);
        return;
    }
    const QJsonArray resp = answer.value(QLatin1String("resp")).toArray();
    if (resp.isEmpty())
        return;
    // For example, {"resp":[{"value":"en"}]} switches to en when it differs from the current
    // language. A first element that is not an object gives an empty string and is ignored.
    const QString language = resp.first().toObject().value(QLatin1String("value")).toString();
    // An answer without a language leaves the screens in the one they have.
    if (language.isEmpty() || language == mCurrentLanguage)
        return;
    qInfo().noquote().nospace() << kTag << "Selected language changed : " << language;
    mCurrentLanguage = language;
    emit onLanguageChanged(mCurrentLanguage);
}

void DBManagerPrivate::handleIssueSingleTicketResponse(const QJsonDocument& doc)
{
    qInfo().noquote().nospace() << kTag << "Processing 'issueSingleTicket' response";
    const QJsonObject answer = doc.object();
    // The error id, 0 on success, is passed on as the error code, so success and failure both end
    // the issuing.
    const int error = errorId(answer);
    if (error != 0)
        qCritical().noquote().nospace() << kTag << "Request failed: " << errorText(answer);
    emit onPaperTicketIssuingEnded(error);
}

void DBManagerPrivate::handleIssueMultipleTicketsResponse(const QJsonDocument& doc)
{
    qInfo().noquote().nospace() << kTag << "Processing 'issueMultipleTickets' response";
    const QJsonObject answer = doc.object();
    const int error = errorId(answer);
    if (error != 0)
        qCritical().noquote().nospace() << kTag << "Request failed: " << errorText(answer);
    // The same rule as for single tickets: the ending is signalled on every answer, with 0 meaning
    // success.
    emit onMultipleTicketsIssuingEnded(error);
}

void DBManagerPrivate::handleIssueTicketRequest(const QJsonDocument& doc, const QByteArray& topic)
{
    Q_UNUSED(topic)
    const QString method = doc.object().value(QLatin1String("method")).toString();
    // Overheard on the shared request topic, from any client that sends these methods. Only the
    // start of issuing is signalled here, its end comes from the answer handlers above, and other
    // methods are ignored.
    if (method == kIssueSingleTicket)
        emit onPaperTicketIssuingStarted();
    else if (method == kIssueMultipleTickets)
        emit onMultipleTicketsIssuingStarted();
}
