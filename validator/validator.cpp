#include "validator/validator.h"

#include <QDebug>
#include <QMetaObject>

#include "validator/validator_p.h"

const QVariantMap Validator::Defaults = {
    {QStringLiteral("validator/db_name"), QStringLiteral("tickets.sqlite")},
    {QStringLiteral("validator/db_clean_minutes"), 2},
    {QStringLiteral("validator/db_keep_minutes"), 1},
    {QStringLiteral("validator/vehicleId"), QStringLiteral("ThisVehicleId")},
    {QStringLiteral("validator/passbackTime"), 60},
    {QStringLiteral("validator/qr_passback"), true},
    {QStringLiteral("validator/restore_corrupted_dor"), true},
};

Validator::Validator(manager::MqttClient* client, DBManager& db, Basket::Ptr basket, QObject* parent)
    : QObject(parent)
    , d(new ValidatorPrivate(client, db, std::move(basket)))
{
    // The results cross from the worker to the main thread inside queued signals.
    qRegisterMetaType<ValidatorResult>("ValidatorResult");
    workerThread.setObjectName(QStringLiteral("validator"));

    // Set up while still on this thread, so that a table that cannot be made stops the start.
    d->initDb();
    d->moveToThread(&workerThread);

    // Worker to main thread: each of these is delivered queued.
    connect(d, &ValidatorPrivate::statusChanged, this, &Validator::status);
    connect(d, &ValidatorPrivate::scannedTicket, this, &Validator::scannedTicket);
    connect(d, &ValidatorPrivate::cardTransactionStarted, this, &Validator::cardTransactionStarted);
    connect(d, &ValidatorPrivate::cardTransactionError, this, &Validator::cardTransactionError);
    connect(d, &ValidatorPrivate::emvValidationProgress, this, &Validator::emvValidationProgress);
    connect(d, &ValidatorPrivate::validatedCard, this, &Validator::validatedCard);
    connect(d, &ValidatorPrivate::validatedEMVcard, this, &Validator::validatedEMVcard);
    connect(d, &ValidatorPrivate::receivedQrInfo, this, &Validator::receivedQrInfo);
    connect(d, &ValidatorPrivate::receivedRfidInfo, this, &Validator::receivedRfidInfo);
    connect(d, &ValidatorPrivate::receivedQrStatus, this, &Validator::receivedQrStatus);
    // The clients stay on the main thread, as this object.
    connect(&d->rfidManager, &RfidManager::switchDue, this, &Validator::readerSwitchDue);
    connect(&d->qrManager, &QRManager::switchDue, this, &Validator::readerSwitchDue);
    connect(d, &ValidatorPrivate::receivedRfidStatus, this, &Validator::receivedRfidStatus);
    connect(d, &ValidatorPrivate::foundEmployeeCard, this, &Validator::onFoundEmployeeCard);

    workerThread.start(QThread::InheritPriority);
}

Validator::~Validator()
{
    // The main thread joins the worker before the state they share goes. Quitting also ends
    // a nested wait of a transaction in flight: its look-up answers nothing and it runs to
    // its end before the thread returns.
    workerThread.quit();
    workerThread.wait();
    delete d;
}

// Main thread only, from here to setBarcode: these act on the reader and scanner clients,
// which stay on the main thread, and touch nothing of the worker's.

void Validator::blockRfidSignals(bool block)
{
    d->blockRfidSignals(block);
}

void Validator::blockScans(bool block)
{
    d->blockScans(block);
}

QString Validator::qrServiceStatus() const
{
    return d->qrServiceStatus();
}

bool Validator::rfidNeedsSwitching(bool on) const
{
    return d->rfidNeedsSwitching(on);
}

bool Validator::qrNeedsSwitching(bool on) const
{
    return d->qrNeedsSwitching(on);
}

bool Validator::rfidMaySwitch(bool on) const
{
    return d->rfidManager.maySwitch(on);
}

bool Validator::qrMaySwitch(bool on) const
{
    return d->qrManager.maySwitch(on);
}

void Validator::renewRfidSwitching()
{
    d->rfidManager.renewSwitching();
}

void Validator::renewQrSwitching()
{
    d->qrManager.renewSwitching();
}

QString Validator::rfidServiceStatus() const
{
    return d->rfidServiceStatus();
}

void Validator::setRfid(bool enabled)
{
    d->setRfid(enabled);
}

void Validator::setBarcode(bool enabled)
{
    d->setBarcode(enabled);
}

void Validator::setBasket(Basket::Ptr newBasket)
{
    toWorker([newBasket](ValidatorPrivate* p) { p->setBasket(newBasket); });
}

void Validator::routeStarted(const ferovo::Route& route)
{
    toWorker([route](ValidatorPrivate* p) { p->routeStarted(route); });
}

void Validator::routeEnded()
{
    toWorker([](ValidatorPrivate* p) { p->routeEnded(); });
}

void Validator::routeProgress(const ferovo::RouteProgress& progress)
{
    toWorker([progress](ValidatorPrivate* p) { p->routeProgress(progress); });
}

void Validator::remotelyValidatedTicket(const QVariantMap& ticket)
{
    // Counted until the worker takes it, so that the worker knows more rows are coming.
    d->queuedRemoteTickets.ref();
    toWorker([ticket](ValidatorPrivate* p) {
        p->queuedRemoteTickets.deref();
        p->remotelyValidatedTicket(ticket);
    });
}

void Validator::toWorker(std::function<void(ValidatorPrivate*)> change)
{
    // Main thread to worker, queued: the state that transactions read is changed only on the
    // worker, between two of its events, in the order the main thread gave it.
    ValidatorPrivate* p = d;
    QMetaObject::invokeMethod(
        p, [p, change] { change(p); }, Qt::QueuedConnection);
}

void Validator::onFoundEmployeeCard(const QString& uid, uint employeeId)
{
    emit foundEmployeeCard(uid, employeeId);
}
