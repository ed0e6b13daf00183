/*
 * Forwards every public operation of the data-service facade to one DBManagerPrivate that it
 * creates and deletes, and re-emits that object's signals as its own. Answer signals are relayed
 * through direct-connected lambdas, so the facade emits in the same thread and at the same moment
 * as the private object. The UI-side notifications are plain signal-to-signal connections. The
 * facade holds nothing but the pointer, so its threading, blocking and time-outs are those of the
 * private object.
 */
#include "data/dbmanager.h"

#include "data/dbmanager_p.h"

// Topic values refer to "db/base" through ${...} placeholders. "db/sub_response" ends in two
// single-level wildcards, which the answer handler reads as requester and request id.
// "db/timeout_ms" is also the value a blocking call waits when the configured time-out is below 1.
const QVariantMap DBManager::Defaults = {
    {QStringLiteral("db/sub_qos"), 0},
    {QStringLiteral("db/pub_qos"), 0},
    {QStringLiteral("db/base"), QStringLiteral("vaxo/db")},
    {QStringLiteral("db/sub_info"), QStringLiteral("${db/base}/info")},
    {QStringLiteral("db/sub_status"), QStringLiteral("${db/base}/status")},
    {QStringLiteral("db/sub_config"), QStringLiteral("${db/base}/config")},
    {QStringLiteral("db/sub_response"), QStringLiteral("${db/base}/response/+/+")},
    {QStringLiteral("db/pub_info"), QStringLiteral("${db/base}/info/get")},
    {QStringLiteral("db/pub_status"), QStringLiteral("${db/base}/status/get")},
    {QStringLiteral("db/pub_request"), QStringLiteral("${db/base}/request")},
    {QStringLiteral("db/timeout_ms"), 500},
    {QStringLiteral("db/mock_dbman"), false},
    {QStringLiteral("ferovo/enabled"), true},
    {QStringLiteral("ferovo/url"), QStringLiteral("")},
    {QStringLiteral("ferovo/storagePath"), QStringLiteral("/opt/vaxo/data/ferovo/")},
    {QStringLiteral("ferovo/dbKeepDays"), 30},
    {QStringLiteral("ferovo/dbCleanupMins"), 60},
    {QStringLiteral("ferovo/reqTimeoutMsec"), 30000},
    {QStringLiteral("ferovo/deviceParamSyncMin"), 1},
    {QStringLiteral("ferovo/fareDataSyncMin"), 2},
    {QStringLiteral("ferovo/routeDataSyncMin"), 30},
    {QStringLiteral("ferovo/apiKey"), QStringLiteral("6f3f1aebbb2fac838ebb738420b88f29")},
};

const QString DBManager::PubScBlockKey = QStringLiteral("db/pub_sc_block");
const QStringList DBManager::OptionalKeys = {PubScBlockKey};

// The private object gets no Qt parent, so the object tree never deletes it; the destructor does.
DBManager::DBManager(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , d(new DBManagerPrivate(client, nullptr))
{
    // With d as context and DirectConnection, each lambda runs in whichever thread d emits from,
    // and the facade's signal goes out before d's emit returns. Listeners of the facade therefore
    // see a result before d goes on to emit requestAnswered.
    connect(d, &DBManagerPrivate::onStateChanged, d,
            [this](DBManagerPrivate::State state) { emit onStateChanged(state); }, Qt::DirectConnection);
    connect(d, &DBManagerPrivate::onDeviceChanged, d,
            [this](Device::Ptr device) { emit onDeviceChanged(device); }, Qt::DirectConnection);
    connect(d, &DBManagerPrivate::onInfoChanged, d,
            [this](const DBManagerPrivate::Info& info) { emit onInfoChanged(info); }, Qt::DirectConnection);
    connect(d, &DBManagerPrivate::onFindQRTicketResponse, d,
            [this](qrticket_ptr ticket) { emit onFindQRTicketResponse(ticket); }, Qt::DirectConnection);
    connect(d, &DBManagerPrivate::onFindSCTicketResponse, d,
            [this](SCBlacklistEntry::Ptr entry) { emit onFindSCTicketResponse(entry); }, Qt::DirectConnection);
    connect(d, &DBManagerPrivate::onIssueEMVTicketsResponse, d,
            [this](EMVticketResp::Ptr response) { emit onIssueEMVTicketsResponse(response); }, Qt::DirectConnection);
    connect(d, &DBManagerPrivate::onStoreEMVTicketsResponse, d,
            [this](EMVticketResp::Ptr response) { emit onStoreEMVTicketsResponse(response); }, Qt::DirectConnection);
    connect(d, &DBManagerPrivate::onStoreEMVresultResponse, d,
            [this](EMVticketResp::Ptr response) { emit onStoreEMVresultResponse(response); }, Qt::DirectConnection);
    connect(d, &DBManagerPrivate::onLoginResponse, d,
            [this](Employee::Ptr employee) { emit onLoginResponse(employee); }, Qt::DirectConnection);

    // Signal-to-signal connections with the automatic type: delivered directly when emitted in
    // this object's thread, queued otherwise.
    connect(d, &DBManagerPrivate::onDeviceParamChanged, this, &DBManager::onDeviceParamChanged);
    connect(d, &DBManagerPrivate::onDeviceParamRemoved, this, &DBManager::onDeviceParamRemoved);
    connect(d, &DBManagerPrivate::onLanguageChanged, this, &DBManager::onLanguageChanged);
    connect(d, &DBManagerPrivate::onPaperTicketIssuingStarted, this, &DBManager::onPaperTicketIssuingStarted);
    connect(d, &DBManagerPrivate::onPaperTicketIssuingEnded, this, &DBManager::onPaperTicketIssuingEnded);
    connect(d, &DBManagerPrivate::onMultipleTicketsIssuingStarted, this, &DBManager::onMultipleTicketsIssuingStarted);
    connect(d, &DBManagerPrivate::onMultipleTicketsIssuingEnded, this, &DBManager::onMultipleTicketsIssuingEnded);
}

// d is not a QObject child, so it is deleted here; its connections are dropped along with it.
DBManager::~DBManager()
{
    delete d;
}

DBManagerPrivate::Info DBManager::info() const
{
    return d->info();
}

// The private object's current device record; see DBManagerPrivate::device for how it is shared
// across threads.
Device::Ptr DBManager::device() const
{
    return d->device();
}

QString DBManager::serviceStatus() const
{
    return d->serviceStatus();
}

// These block the calling thread in a nested event loop until the answer or the time-out; a null
// pointer means nothing was found, the request failed or no answer came.
std::shared_ptr<QrTicket> DBManager::findQRTicket(const QString& ticketId)
{
    return d->findQRTicket(ticketId);
}

SCBlacklistEntry::Ptr DBManager::findSCTicket(const QString& uid)
{
    return d->findSCTicket(uid);
}

EMVticketResp::Ptr DBManager::issueEMVTickets(const QJsonArray& tickets)
{
    return d->issueEMVTickets(tickets);
}

EMVticketResp::Ptr DBManager::storeEMVticketsData(const QJsonArray& tickets)
{
    return d->storeEMVticketsData(tickets);
}

EMVticketResp::Ptr DBManager::storeEMVResults(const QJsonArray& tickets)
{
    return d->storeEMVResults(tickets);
}

Employee::Ptr DBManager::login(const QString& cardId)
{
    return d->login(cardId);
}

void DBManager::setRoute(QSharedPointer<ferovo::Route> route)
{
    d->setRoute(route);
}

QSharedPointer<ferovo::Route> DBManager::route() const
{
    return d->route();
}

// The async forms return at once; the outcome arrives only as the matching on...Response signal.
void DBManager::findQRTicketAsync(const QString& ticketId)
{
    d->findQRTicketAsync(ticketId);
}

void DBManager::findSCTicketAsync(const QString& uid)
{
    d->findSCTicketAsync(uid);
}

void DBManager::issueEMVTicketsAsync(const QJsonArray& tickets)
{
    d->issueEMVTicketsAsync(tickets);
}

void DBManager::storeEMVTicketsAsync(const QJsonArray& tickets)
{
    d->storeEMVTicketsAsync(tickets);
}

void DBManager::storeEMVResultAsync(const QJsonArray& tickets)
{
    d->storeEMVResultAsync(tickets);
}

void DBManager::loginAsync(const QString& cardId)
{
    d->loginCardAsync(cardId);
}

// Reports the card on the operator-set topic; when that topic is unset it only logs a warning.
void DBManager::blockCard(const QString& uid, SCBlacklistEntry::BlockReason reason)
{
    d->blockCard(uid, reason);
}
