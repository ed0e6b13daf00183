#include "validator/validator_p.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <cmath>
#include <exception>
#include <limits>

#include "cards/rfidcard.h"
#include "data/dbmanager.h"
#include "qr/qrticket.h"
#include "qr/qrvalidator.h"
#include "validator/rfidvalidator.h"
#include "validator/validator.h"
#include "manager/taggedlog.h"

namespace {

constexpr TaggedLog logLine("[validator] ");

const QString kEmvTemplate = QStringLiteral("EMV");
const QString kDorTemplate = QStringLiteral("VaxoDOR");

constexpr int EmployeeCardDeny = 600;
// The longest clean-up period, in minutes, whose milliseconds an int holds.
constexpr int MaxCleanMinutes = std::numeric_limits<int>::max() / 60000;
constexpr int DesfireChip = 256;
// Write requests kept waiting for their reply; older ones are given up first.
constexpr int MaxPendingWrites = 16;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A member that is a JSON boolean and true; anything else reads false.
bool isTrue(const QVariant& value)
{
    return value.type() == QVariant::Bool && value.toBool();
}

bool isNumber(const QVariant& value)
{
    switch (int(value.type())) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A whole, non-negative number as a 64-bit id.
bool readId(const QVariantMap& doc, const char* key, quint64* id, QString* problem)
{
    const QVariant value = doc.value(QLatin1String(key));
    if (!isNumber(value)) {
        *problem = QStringLiteral("\"%1\" is missing or no number").arg(QLatin1String(key));
        return false;
    }
    const double number = value.toDouble();
    if (!(number >= 0) || number != std::floor(number) || number >= 18446744073709551616.0) {
        *problem = QStringLiteral("\"%1\" is no whole non-negative number").arg(QLatin1String(key));
        return false;
    }
    *id = value.type() == QVariant::Double ? quint64(number) : value.toULongLong();
    return true;
}

bool readText(const QVariantMap& doc, const char* key, bool allowEmpty, QString* text, QString* problem)
{
    const QVariant value = doc.value(QLatin1String(key));
    if (value.type() != QVariant::String || (!allowEmpty && value.toString().isEmpty())) {
        *problem = QStringLiteral("\"%1\" is missing or no text").arg(QLatin1String(key));
        return false;
    }
    *text = value.toString();
    return true;
}

// Validators of other kinds report a ticket's members at the top level; a unit of this kind
// reports its own result document, with the ticket id and time under "transaction", the
// route position under "route" and the unit under "device". Each member is read at the top
// level when it is there, else where the result document keeps it, so that neither form
// is lost and the flat form is read exactly as before.
QVariantMap remoteTicketMembers(const QVariantMap& report)
{
    const QVariantMap transaction = report.value(QStringLiteral("transaction")).toMap();
    const QVariantMap route = report.value(QStringLiteral("route")).toMap();
    const QVariantMap device = report.value(QStringLiteral("device")).toMap();
    const auto take = [&report](QVariantMap& into, const QString& key, const QVariantMap& from,
                                const QString& fromKey) {
        if (report.contains(key))
            into.insert(key, report.value(key));
        else if (from.contains(fromKey))
            into.insert(key, from.value(fromKey));
    };
    QVariantMap members;
    take(members, QStringLiteral("ticketId"), transaction, QStringLiteral("ticketId"));
    take(members, QStringLiteral("deviceId"), device, QStringLiteral("uuid"));
    for (const QString& key :
         {QStringLiteral("routeExecutionId"), QStringLiteral("routeId"), QStringLiteral("stopId")})
        take(members, key, route, key);
    return members;
}

// The validation time of a report, and the value it was read from: the flat form's local
// "yyyy-MM-dd hh:mm:ss", else the result document's transaction time (ISO 8601, "Z" meaning
// UTC). Invalid when it does not read.
QDateTime remoteValidationTime(const QVariantMap& report, QVariant* raw)
{
    const bool flat = report.contains(QStringLiteral("validationTime"));
    *raw = flat ? report.value(QStringLiteral("validationTime"))
                : report.value(QStringLiteral("transaction")).toMap().value(QStringLiteral("timestamp"));
    if (raw->type() != QVariant::String)
        return QDateTime();
    return flat ? QDateTime::fromString(raw->toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                : QDateTime::fromString(raw->toString(), Qt::ISODate);
}

// A result document that says the ticket was refused is no validation: keeping its id would
// let the ticket count as ridden when it was not.
bool refusedResult(const QVariantMap& report)
{
    if (report.contains(QStringLiteral("ticketId")))
        return false;
    const QVariant result = report.value(QStringLiteral("transaction")).toMap().value(QStringLiteral("result"));
    return result.type() == QVariant::Bool && !result.toBool();
}

}  // namespace

ValidatorPrivate::ValidatorPrivate(manager::MqttClient* client, DBManager& db, Basket::Ptr basket)
    : QObject(nullptr)
    , configuration(nullptr)
    , dbManager(db)
    , qrManager(client)
    , rfidManager(client)
    , sharedBasket(basket)
    , workingBasket(basket)
{
    statusFlags = {
        {QStringLiteral("qr"), false},
        {QStringLiteral("qrEnabled"), false},
        {QStringLiteral("rfid"), false},
        {QStringLiteral("rfidEnabled"), false},
    };

    // The clients and the timer stay on the main thread: once this object has moved to the
    // worker, each of these connections is a queued call from the main thread to the worker.
    connect(&cleanTimer, &QTimer::timeout, this, &ValidatorPrivate::onCleanTimer);
    connect(&qrManager, &QRManager::status, this, &ValidatorPrivate::onQrStatus);
    connect(&qrManager, &QRManager::info, this, &ValidatorPrivate::onQrInfo);
    connect(&qrManager, &QRManager::error, this, &ValidatorPrivate::onQrError);
    // Both run on the main thread (the scanner client is their context): one scan at a time
    // goes to the worker, and its result, delivered back, lets the next one in. A scanner that
    // floods the unit thus never queues up work that would starve the card reader.
    connect(&qrManager, &QRManager::ticketScanned, &qrManager,
            [this](const QString& serialized) { acceptScan(serialized); });
    connect(this, &ValidatorPrivate::scannedTicket, &qrManager, [this] {
        mScanBusy = false;
        updateScanHold();
    });
    connect(&rfidManager, &RfidManager::status, this, &ValidatorPrivate::onRfidStatus);
    connect(&rfidManager, &RfidManager::info, this, &ValidatorPrivate::onRfidInfo);
    connect(&rfidManager, &RfidManager::error, this, &ValidatorPrivate::onRfidError);
    connect(&rfidManager, &RfidManager::cardFound, this, &ValidatorPrivate::onCardFound);
    connect(&rfidManager, &RfidManager::cardRead, this, &ValidatorPrivate::onCardRead);
    connect(&rfidManager, &RfidManager::cardAutoread, this, &ValidatorPrivate::onCardAutoread);
    connect(&rfidManager, &RfidManager::cardWriteRequested, this, &ValidatorPrivate::onCardWriteRequested);
    connect(&rfidManager, &RfidManager::cardWriteReply, this, &ValidatorPrivate::onCardWritten);

    // A period below one minute would keep the table busy for nothing; one beyond what a
    // timer holds (about 24 days) would wrap to a negative period and stop the clean-up.
    const int minutes = qBound(1, configuration.get(QStringLiteral("validator/db_clean_minutes")).toInt(),
                               MaxCleanMinutes);
    cleanTimer.start(minutes * 60000);
}

ValidatorPrivate::~ValidatorPrivate() = default;

// ---- front end

void ValidatorPrivate::setRfid(bool enabled)
{
    logLine.info() << "Setting rfid : " << boolText(enabled);
    if (enabled)
        rfidManager.enable(QVariantMap{{QStringLiteral("autoread"), true}});
    else
        rfidManager.disable();
}

void ValidatorPrivate::setBarcode(bool enabled)
{
    logLine.info() << "Setting barcode : " << boolText(enabled);
    if (enabled)
        qrManager.enable();
    else
        qrManager.disable();
}

void ValidatorPrivate::blockRfidSignals(bool block)
{
    // Main thread: the reader client emits there, so nothing is queued past this point. A
    // write already sent still gets its reply, so the ride on that card is reported.
    rfidManager.holdReaderEvents(block);
}

void ValidatorPrivate::blockScans(bool block)
{
    // Main thread, as acceptScan: a scan dropped now is neither validated nor reported.
    mScansBlocked = block;
    updateScanHold();
}

void ValidatorPrivate::updateScanHold()
{
    if (mScansBlocked)
        qrManager.holdScans(QStringLiteral("validation is held"));
    else if (mScanBusy)
        qrManager.holdScans(QStringLiteral("the previous scan is still being validated"));
    else
        qrManager.holdScans(QString());
}

QString ValidatorPrivate::qrServiceStatus() const
{
    return qrManager.serviceStatus();
}

QString ValidatorPrivate::rfidServiceStatus() const
{
    return rfidManager.serviceStatus();
}

bool ValidatorPrivate::rfidNeedsSwitching(bool on) const
{
    return rfidManager.needsSwitching(on);
}

bool ValidatorPrivate::qrNeedsSwitching(bool on) const
{
    return qrManager.needsSwitching(on);
}

void ValidatorPrivate::setBasket(Basket::Ptr newBasket)
{
    logLine.info() << "Setting a new basket.";
    sharedBasket = std::move(newBasket);
}

void ValidatorPrivate::routeStarted(const ferovo::Route& route)
{
    logLine.info() << "Starting route " << route.getAxisId() << " with execution id "
           << route.getRouteExecution().tripsExecutionId;
    activeRoute = std::make_shared<ferovo::Route>(route);
}

void ValidatorPrivate::routeEnded()
{
    if (!activeRoute) {
        logLine.info() << "No route to stop";
        return;
    }
    logLine.info() << "Stopping route " << activeRoute->getAxisId() << " with execution id "
           << activeRoute->getRouteExecution().tripsExecutionId;
    activeRoute.reset();
}

void ValidatorPrivate::routeProgress(const ferovo::RouteProgress& progress)
{
    if (!activeRoute)
        return;
    // A transaction waiting on the database service may hold the current route: the event
    // goes to a copy, which becomes the route of the transactions that start from now on.
    auto updated = std::make_shared<ferovo::Route>(*activeRoute);
    updated->acceptRouteProgress(progress);
    activeRoute = updated;
    const ferovo::Stop stop = activeRoute->getCurrentStop();
    const ferovo::StopGroup group = activeRoute->getCurrentStopGroup();
    logLine.info() << "Current stop set to '" << stop.getName() << "' " << "(id=" << stop.getId() << ") "
                   << "stop group '" << group.getName() << "' " << "(id=" << group.getId() << ")";
}

void ValidatorPrivate::onQrStatus(const QVariantMap& qrStatus)
{
    const QVariantMap device = qrStatus.value(QStringLiteral("device")).toMap();
    const bool up = isTrue(qrStatus.value(QStringLiteral("service"))) && isTrue(device.value(QStringLiteral("active")));
    statusFlags[QStringLiteral("qr")] = up;
    statusFlags[QStringLiteral("qrEnabled")] = up && isTrue(device.value(QStringLiteral("enabled")));
    emit statusChanged(statusFlags);
    emit receivedQrStatus(qrStatus);
}

void ValidatorPrivate::onRfidStatus(const QVariantMap& status)
{
    bool present = false;
    bool enabled = false;
    if (isTrue(status.value(QStringLiteral("service")))) {
        const QVariant state = status.value(QStringLiteral("device")).toMap().value(QStringLiteral("state"));
        switch (isNumber(state) ? state.toInt() : 0) {
        case 1:
            present = true;
            break;
        case 2:
        case 3:
            present = true;
            enabled = true;
            break;
        default:
            break;
        }
    }
    statusFlags[QStringLiteral("rfid")] = present;
    statusFlags[QStringLiteral("rfidEnabled")] = enabled;
    emit statusChanged(statusFlags);
    emit receivedRfidStatus(status);
}

void ValidatorPrivate::onRfidInfo(const QVariantMap& info)
{
    emit receivedRfidInfo(info);
}

void ValidatorPrivate::onQrInfo(const QVariantMap& info)
{
    emit receivedQrInfo(info);
}

void ValidatorPrivate::onFoundEmployeeCard(const QString& Uid, uint employee)
{
    emit foundEmployeeCard(Uid, employee);
}

// ---- QR transaction

namespace {

// The verdict of a scan that ends before any validator has looked at it.
ValidatorResult invalidScan()
{
    ValidatorResult result;
    result.setDenyReason(ValidatorResult::QrInvalid);
    result.setTransactionType(ValidatorResult::Barcode);
    result.setResult(false);
    return result;
}

}  // namespace

void ValidatorPrivate::acceptScan(const QString& serialized)
{
    // The scanner client drops what comes while blocked or busy; nothing else may pass either.
    if (mScansBlocked || mScanBusy)
        return;
    mScanBusy = true;
    updateScanHold();
    // Main thread to worker, queued.
    QMetaObject::invokeMethod(
        this, [this, serialized] { onTicketScanned(serialized); }, Qt::QueuedConnection);
}

void ValidatorPrivate::onTicketScanned(const QString& serialized)
{
    scanStartTime = QDateTime::currentDateTimeUtc();
    logLine.info() << "Transaction >>>>>>>> ";

    const std::shared_ptr<QrTicket> ticket(qrTicketFactory.create(serialized));
    QrValidator* const validator = ticket ? qrValidatorFactory.create(ticket, this, dbManager) : nullptr;
    if (!validator) {
        logLine.warning() << "Invalid ticket";
        emit scannedTicket(invalidScan());
        return;
    }
    QrValidator* const previous = qrValidator;
    qrValidator = validator;
    if (previous && !mRunningQrValidators.contains(previous))
        delete previous;

    scanParsedTime = QDateTime::currentDateTimeUtc();
    logLine.info() << "Parsing done in " << scanStartTime.msecsTo(scanParsedTime) << "ms";

    // The transaction's own share: a route event handled during the look-up replaces
    // activeRoute, not the route this ticket is checked against.
    const std::shared_ptr<ferovo::Route> route = activeRoute;
    if (!route) {
        logLine.warning() << "Ticket scanned while not on route";
        emit scannedTicket(invalidScan());
        return;
    }
    if (ticket->isEmpty()) {
        logLine.warning() << "Invalid ticket";
        emit scannedTicket(invalidScan());
        return;
    }

    // validate() may wait for the database service in a nested event loop on the worker,
    // where further scans and card events are handled.
    mRunningQrValidators.insert(validator);
    validator->validate(route, ticket);
    mRunningQrValidators.remove(validator);
    const ValidatorResult result = validator->getResult();
    if (validator != qrValidator)
        delete validator;  // a later scan took its place while it waited

    logLine.info() << (result.getResult() ? "Ticket is valid" : "Ticket is not valid");
    logLine.info() << "Transaction <<<<<<<< " << msSince(scanStartTime) << "ms";
    emit scannedTicket(result);
}

void ValidatorPrivate::onQrError(const QString& e)
{
    logLine.info() << "Qr error: " << e;
}

// ---- local ticket table

void ValidatorPrivate::initDb()
{
    ticketDb.dbConnect(configuration.get(QStringLiteral("validator/db_name")).toString(), QStringLiteral("QSQLITE"));
    ticketDb.dbCreate();
}

void ValidatorPrivate::remotelyValidatedTicket(const QVariantMap& report)
{
    keepRemoteTicket(report);
    // Every unit's scans come back here, as fast as passengers board: the rows wait while
    // more reports wait behind them (exists() finds them meanwhile), and are handed to the
    // table's writer once none does. A report that comes alone is on its way to the disk at
    // once, so a kill loses none that the unit had time to store, while a burst shares one
    // transaction and the disk's wait stays off this worker and the card taps behind it.
    if (ticketDb.pendingRows() >= TicketBatchMaxRows || queuedRemoteTickets.loadAcquire() <= 0)
        ticketDb.storePending();
}

void ValidatorPrivate::keepRemoteTicket(const QVariantMap& report)
{
    if (!activeRoute) {
        logLine.warning() << "Remotely validated ticket received while not on route. Ignoring...";
        return;
    }

    // Every scan of the vehicle's units comes back here, refused ones too (a text that was
    // no ticket among them): those are no validation and no fault of the report.
    const QVariantMap members = remoteTicketMembers(report);
    if (refusedResult(report)) {
        logLine.info() << "Ignoring remotely refused ticket " << members.value(QStringLiteral("ticketId")).toString();
        return;
    }

    // Nothing of a document is stored unless every member reads as what it must be.
    TicketDbRow row;
    QString problem;
    if (!readText(members, "ticketId", false, &row.ticketId, &problem)
        || !readText(members, "deviceId", true, &row.deviceId, &problem)
        || !readId(members, "routeExecutionId", &row.routeExecutionId, &problem)
        || !readId(members, "routeId", &row.routeId, &problem) || !readId(members, "stopId", &row.stopId, &problem)) {
        logLine.warning() << "Dropping remotely validated ticket: " << problem;
        return;
    }

    if (ticketDb.exists(row.ticketId)) {
        logLine.info() << "Ignoring remotely validated ticket " << row.ticketId << ", already stored...";
        return;
    }
    logLine.info() << "Storing remotely validated ticket with uid: " << row.ticketId;

    // The receipt time stands in for a time that cannot be read, and for one in the future,
    // which would otherwise keep its row from ever being cleaned up.
    const qint64 received = QDateTime::currentMSecsSinceEpoch() / 1000;
    QVariant timeValue;
    const QDateTime validated = remoteValidationTime(report, &timeValue);
    if (!validated.isValid()) {
        logLine.warning() << "Remotely validated ticket " << row.ticketId << " has no readable validation time '"
                  << timeValue.toString() << "': stored with the time it was received";
        row.validationTime = received;
    } else if (validated.toMSecsSinceEpoch() / 1000 > received) {
        logLine.warning() << "Remotely validated ticket " << row.ticketId << " was validated in the future ("
                  << timeValue.toString() << "): stored with the time it was received";
        row.validationTime = received;
    } else {
        row.validationTime = validated.toMSecsSinceEpoch() / 1000;
    }
    row.vehicleId = activeRoute->getVehicleId();
    ticketDb.insertLater(row);
}

void ValidatorPrivate::onCleanTimer()
{
    const QString keepKey = QStringLiteral("validator/db_keep_minutes");
    int keepMinutes = configuration.get(keepKey).toInt();
    // A negative keep time puts the cut-off in the future and would forget every ticket that
    // other validators reported, letting a QR ticket ride twice.
    if (keepMinutes < 0) {
        const int fallback = Validator::Defaults.value(keepKey).toInt();
        logLine.warning() << "Setting " << keepKey << " is " << keepMinutes << ", below 0: keeping tickets for "
                          << fallback << " minute(s)";
        keepMinutes = fallback;
    }
    const QDateTime cutOff = QDateTime::currentDateTimeUtc().addMSecs(-qint64(keepMinutes) * 60000);
    const int cleaned = ticketDb.clean(cutOff);
    logLine.info() << "Cleaned " << cleaned << " tickets older than " << cutOff.toString(Qt::ISODate);
}

// ---- card transaction

qint64 ValidatorPrivate::msSince(const QDateTime& start) const
{
    return start.msecsTo(QDateTime::currentDateTimeUtc());
}

bool ValidatorPrivate::isCardSupported(const QString& templateName) const
{
    const QStringList enabled =
        configuration.get(QStringLiteral("rfid/card_type")).toString().split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& name : enabled) {
        if (name.compare(templateName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void ValidatorPrivate::onCardFound(const QVariantMap& card)
{
    const int type = card.value(QStringLiteral("type")).toInt();
    const QString uid = card.value(QStringLiteral("uid")).toString();
    const auto chip = RfidManager::CardType.constFind(type);
    if (chip == RfidManager::CardType.constEnd()) {
        logLine.info() << "Unknown card type '" << type << "'found with uid " << uid;
        return;
    }
    cardFoundTime = QDateTime::currentDateTimeUtc();
    logLine.info() << "Transaction >>>>>>>> " << "'" << chip.value() << "' " << "(uid=" << uid << ")";
    if (chip.value() == kEmvTemplate)
        emit emvValidationProgress();
    emit cardTransactionStarted();
    // The holder's record and picture are fetched while the card is still being read. Called
    // on the worker: the hub's customer store keeps a connection for this thread.
    if (type == DesfireChip)
        dbManager.prefetchCustomer(uid);
}

void ValidatorPrivate::onCardRead(const QVariantMap& card)
{
    if (card.value(QStringLiteral("completed")).toBool())
        handleCardImage(card.value(QStringLiteral("data")).toMap());
}

void ValidatorPrivate::onCardAutoread(const QVariantMap& card)
{
    handleCardImage(card);
}

void ValidatorPrivate::handleCardImage(const QVariantMap& card)
{
    readStartTime = QDateTime::currentDateTimeUtc();
    const QString templateName = card.value(QStringLiteral("template")).toString();
    const QString uid = card.value(QStringLiteral("uid")).toString();
    dropExpiredRestoreEntries();

    // A bank card's error is the outcome of its payment, which its validator reads.
    if (card.contains(QStringLiteral("error")) && templateName != kEmvTemplate) {
        const QVariantMap error = card.value(QStringLiteral("error")).toMap();
        logLine.critical() << "ERROR: Card read failed : " << error.value(QStringLiteral("what")).toString();
        const auto cached = restoreCache.constFind(uid);
        if (cached != restoreCache.constEnd()) {
            logLine.warning() << "Possibly corrupted card. Attempting to restore card data for : " << uid;
            PendingWrite write;
            write.image = cached->image;
            write.uid = uid;
            write.templateName = cached->image.value(QStringLiteral("template")).toString();
            write.result = cached->result;
            requestWrite(write);
        } else {
            onRfidError(error);
        }
        return;
    }

    // The card reads well, so it holds what was last written to it, or something newer that
    // was written elsewhere: a kept image must never go over it.
    if (restoreCache.remove(uid) > 0)
        logLine.info() << "Dropping cached data of readable card : " << uid;

    if (!isCardSupported(templateName)) {
        logLine.info() << "No suitable card validator for card type '" << templateName << "'";
        emit cardTransactionError();
        return;
    }

    // This transaction's own references: a card handled while it waits on the database
    // service may replace the members, never these.
    const std::shared_ptr<Basket> basket = sharedBasket ? sharedBasket->clone() : std::make_shared<Basket>();
    workingBasket = basket;
    const std::shared_ptr<RfidValidator> validator = rfidValidatorFactory.create(templateName, dbManager, basket);
    cardValidator = validator;
    if (!validator) {
        logLine.info() << "No suitable card validator for card type '" << templateName << "'";
        emit cardTransactionError();
        return;
    }
    connect(validator.get(), &RfidValidator::foundEmployeeCard, this, &ValidatorPrivate::onFoundEmployeeCard);

    std::unique_ptr<RfidCard> image;
    try {
        image.reset(rfidCardFactory.create(card));
    } catch (const std::exception& e) {
        logLine.critical() << "Reading card failed: " << e.what();
        emit cardTransactionError();
        return;
    }
    if (!image) {
        logLine.critical() << "Reading card failed: " << "no card format for template '" << templateName << "'";
        emit cardTransactionError();
        return;
    }

    cardParsedTime = QDateTime::currentDateTimeUtc();
    logLine.info() << "Parsing done in " << readStartTime.msecsTo(cardParsedTime) << "ms";
    const QDateTime readStart = readStartTime;
    const QDateTime parsed = cardParsedTime;
    const QDateTime found = cardFoundTime;

    const std::shared_ptr<ferovo::Route> route = activeRoute;
    const bool valid = validator->validate(image.get(), route, ticketDb);
    logLine.info() << "Validation result " << (valid ? "[Valid]" : "[Invalid]");
    logLine.info() << "Validation done in " << msSince(parsed) << "ms";
    logLine.info() << "ZOL overall " << msSince(readStart) << "ms";

    const ValidatorResult result = validator->getResult();
    if (templateName == kEmvTemplate) {
        logLine.info() << "EMV card validated ===> Send validatedEMVcard() signal";
        emit validatedEMVcard(result);
    }

    if (int(result.getDenyReason()) == EmployeeCardDeny)
        return;
    if (!result.getShouldWriteBack()) {
        logLine.info() << "Transaction <<<<<<<< [no-write] " << msSince(found) << "ms";
        emit validatedCard(result);
        return;
    }

    PendingWrite write;
    write.image = image->toJson().toVariantMap();
    write.uid = image->getUid();
    write.templateName = image->getTemplate();
    write.validator = validator;
    write.basket = basket;
    write.result = result;
    if (configuration.get(QStringLiteral("validator/restore_corrupted_dor")).toBool()
        && image->getTemplate() == kDorTemplate) {
        logLine.info() << "Caching data of VaxoDOR card : " << uid;
        cacheForRestore(image->getUid(), write.image, result);
    }
    requestWrite(write);
}

void ValidatorPrivate::cacheForRestore(const QString& uid, const QVariantMap& image, const ValidatorResult& result)
{
    RestoreEntry entry;
    entry.image = image;
    entry.result = result;
    entry.age.start();
    entry.order = ++mRestoreOrder;
    restoreCache.insert(uid, entry);
    while (restoreCache.size() > RestoreMaxEntries) {
        auto oldest = restoreCache.begin();
        for (auto it = restoreCache.begin(); it != restoreCache.end(); ++it) {
            if (it->order < oldest->order)
                oldest = it;
        }
        restoreCache.erase(oldest);
    }
}

void ValidatorPrivate::dropExpiredRestoreEntries()
{
    for (auto it = restoreCache.begin(); it != restoreCache.end();) {
        if (it->age.hasExpired(RestoreKeepMs))
            it = restoreCache.erase(it);
        else
            ++it;
    }
}

void ValidatorPrivate::requestWrite(PendingWrite write)
{
    mPendingWrites.append(write);
    while (mPendingWrites.size() > MaxPendingWrites) {
        logLine.warning() << "Giving up the unanswered write of card " << mPendingWrites.first().uid;
        mPendingWrites.removeFirst();
    }
    // Worker to main thread: the reader client lives there and sends the request.
    QMetaObject::invokeMethod(&rfidManager, "writeCard", Qt::QueuedConnection, Q_ARG(QVariantMap, write.image));
}

void ValidatorPrivate::onCardWriteRequested(int requestId, const QVariantMap& card)
{
    for (int i = 0; i < mPendingWrites.size(); ++i) {
        PendingWrite& write = mPendingWrites[i];
        if (write.requestId >= 0 || write.image != card)
            continue;
        write.requestId = requestId;
        // Writes posted before it went out unnumbered (the reader's signals were blocked):
        // their replies can no longer be told apart.
        for (int j = i - 1; j >= 0; --j) {
            if (mPendingWrites.at(j).requestId < 0)
                mPendingWrites.removeAt(j);
        }
        return;
    }
}

void ValidatorPrivate::onCardWritten(int requestId, const QVariantMap& card)
{
    int index = -1;
    for (int i = 0; i < mPendingWrites.size(); ++i) {
        if (requestId >= 0 && mPendingWrites.at(i).requestId == requestId) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        logLine.warning() << "Ignoring card write reply to request " << requestId << ": no such write is waiting";
        return;
    }

    const QVariantMap data = card.value(QStringLiteral("data")).toMap();
    const QString uid = data.value(QStringLiteral("uid")).toString();
    const QString templateName = data.value(QStringLiteral("template")).toString();
    const PendingWrite write = mPendingWrites.at(index);
    if ((!uid.isEmpty() && uid != write.uid) || (!templateName.isEmpty() && templateName != write.templateName)) {
        logLine.warning() << "Ignoring card write reply to request " << requestId << ": it names card " << uid << " ("
                  << templateName << "), the request was for " << write.uid << " (" << write.templateName << ")";
        return;
    }
    // The reader answers in order: requests older than this one will get no reply.
    mPendingWrites.erase(mPendingWrites.begin(), mPendingWrites.begin() + index + 1);

    logLine.info() << "Transaction <<<<<<<< [with-write] " << msSince(cardFoundTime) << "ms";
    if (card.value(QStringLiteral("completed")).toBool())
        reportWritten(write, card);
    else
        reportWriteFailed(write, card);
}

void ValidatorPrivate::reportWriteFailed(const PendingWrite& write, const QVariantMap& card)
{
    const QVariantMap error = card.value(QStringLiteral("error")).toMap();
    logLine.critical() << "ERROR: Card write failed : " << error.value(QStringLiteral("what")).toString();
    const int code = error.value(QStringLiteral("code")).toInt();
    if (write.templateName == kEmvTemplate && code >= 401 && code <= 498) {
        logLine.critical() << "EMV card errorCode " << code;
        if (!write.result.getResult()) {
            logLine.info() << "EMV card already rejected (No ticket issued) and write failed ===> Do not store "
                              "error code in issue_tickets (already stored in EMV errors table)";
        } else {
            logLine.critical() << "EMV card validated (Ticket was issued) but write failed ===> Store error code in DB";
            storeEMVResults(write.basket, code);
        }
        return;
    }
    // Any other card: the write may have left it unreadable; a kept VaxoDOR image stays for
    // the repair at its next tap.
    emit cardTransactionError();
}

void ValidatorPrivate::reportWritten(const PendingWrite& write, const QVariantMap& card)
{
    Q_UNUSED(card)
    if (restoreCache.remove(write.uid) > 0)
        logLine.info() << "Erasing cached data for Vaxo DOR card : " << write.uid;

    if (!isCardSupported(write.templateName)) {
        logLine.info() << "No suitable card validator for received card type " << write.templateName;
        return;
    }

    if (write.templateName == kEmvTemplate) {
        if (write.result.getResult()) {
            logLine.info()
                << "EMV card validated (Ticket was issued) and write succeeded ===> Store '0' error code in DB";
            storeEMVResults(write.basket, 0);
        } else {
            logLine.info() << "EMV card already rejected (No ticket issued) ===> Do not store error code in "
                              "issue_tickets (already stored in EMV errors table)";
        }
        return;
    }

    ValidatorResult result = write.result;
    // Called on the worker: the hub's customer store keeps a connection for this thread.
    if (result.passengerId() > 0 && !result.passenger())
        result.setPassenger(dbManager.findCustomer(result.passengerId()));
    emit validatedCard(result);
}

void ValidatorPrivate::onRfidError(const QVariantMap& rfidError)
{
    const int code = rfidError.value(QStringLiteral("code")).toInt();
    logLine.info() << "Rfid error (" << code << "): " << rfidError.value(QStringLiteral("command")).toString() << ": "
           << rfidError.value(QStringLiteral("what")).toString();
    switch (code) {
    case 301: {
        ValidatorResult result;
        result.setTransactionType(ValidatorResult::StoredJourneysValidation);
        result.setDenyReason(ValidatorResult::InternalError);
        result.setResult(false);
        emit validatedCard(result);
        break;
    }
    case 201:
    case 202:
    case 302:
    case 304:
        emit cardTransactionError();
        break;
    default:
        break;
    }
}

void ValidatorPrivate::storeEMVResults(std::shared_ptr<Basket> basket, int errorCode)
{
    // The outcome belongs to the tickets this tap paid for: those of its own copy of the
    // basket, which the purchase stored. The bank card pays only for issued tickets, so
    // they are the ones the database service issued last.
    QJsonArray results;
    if (basket) {
        const Basket::Tickets tickets = basket->getTickets();
        for (auto it = tickets.cbegin(); it != tickets.cend(); ++it)
            results.append(QJsonObject{{QStringLiteral("ticketId"), Basket::getTicketId(it.value())},
                                       {QStringLiteral("errorCode"), errorCode}});
    }
    // The request leaves on the main thread while the worker waits in a nested event loop.
    const EMVticketResp::Ptr answer = dbManager.storeEMVResults(results);
    if (!answer) {
        logLine.critical() << "DBmanager returned null on storeEMVResult() request";
        return;
    }
    logLine.debug() << "DB Response: "
                                 << QString::fromUtf8(QJsonDocument(answer->toJson()).toJson(QJsonDocument::Indented));
}
