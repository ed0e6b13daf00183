/*
 * QRManager is a thin facade over QRManagerPrivate. It publishes the component's default settings,
 * creates the private object, relays that object's six signals unchanged, and forwards every
 * method to it.
 */
#include "peers/qrmanager.h"

#include "peers/qrmanager_p.h"

// Every topic value is written in terms of qr/base, so changing that one setting moves all of
// them.
const QVariantMap QRManager::Defaults = {
    {QStringLiteral("qr/ticket"), QStringLiteral("mor_vane_v1")},
    {QStringLiteral("qr/crypto"), QStringLiteral("crypto_v1")},
    {QStringLiteral("qr/sub_qos"), 0},
    {QStringLiteral("qr/pub_qos"), 0},
    {QStringLiteral("qr/base"), QStringLiteral("vaxo/barcodeman")},
    {QStringLiteral("qr/sub_info"), QStringLiteral("${qr/base}/info")},
    {QStringLiteral("qr/sub_status"), QStringLiteral("${qr/base}/status")},
    {QStringLiteral("qr/sub_data"), QStringLiteral("${qr/base}/barcode")},
    {QStringLiteral("qr/sub_config"), QStringLiteral("${qr/base}/config")},
    {QStringLiteral("qr/sub_error"), QStringLiteral("${qr/base}/error")},
    {QStringLiteral("qr/pub_enable"), QStringLiteral("${qr/base}/enable")},
    {QStringLiteral("qr/pub_disable"), QStringLiteral("${qr/base}/disable")},
    {QStringLiteral("qr/pub_reset"), QStringLiteral("${qr/base}/reset")},
    {QStringLiteral("qr/pub_getconfig"), QStringLiteral("${qr/base}/config/get")},
    {QStringLiteral("qr/pub_setconfig"), QStringLiteral("${qr/base}/config/set")},
    // Static part of the ticket key, 16 bytes in hex, shared with the ticket issuer.
    // A secret: masked wherever settings are printed or published.
    {QStringLiteral("qr/static_key"), QStringLiteral("7C1E5A93D04B28F6A9E3175C0D8B64F2")},
};

// d gets no QObject parent, so only the destructor deletes it.
QRManager::QRManager(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , d(new QRManagerPrivate(client))
{
    // Signal-to-signal connections: each private emission is re-emitted at once with the same
    // arguments.
    connect(d, &QRManagerPrivate::status, this, &QRManager::status);
    connect(d, &QRManagerPrivate::info, this, &QRManager::info);
    connect(d, &QRManagerPrivate::config, this, &QRManager::config);
    connect(d, &QRManagerPrivate::error, this, &QRManager::error);
    connect(d, &QRManagerPrivate::ticketScanned, this, &QRManager::ticketScanned);
    connect(d, &QRManagerPrivate::switchDue, this, &QRManager::switchDue);
}

QRManager::~QRManager()
{
    // d has no parent to delete it, so this is its only release.
    delete d;
}

QString QRManager::serviceStatus() const
{
    return d->serviceStatus();
}

// needsSwitching, maySwitch and renewSwitching all act on the private object's switch guard.
bool QRManager::needsSwitching(bool on) const
{
    return d->needsSwitching(on);
}

bool QRManager::maySwitch(bool on) const
{
    return d->maySwitch(on);
}

void QRManager::renewSwitching()
{
    d->renewSwitching();
}

// The hold, its reason and the count of dropped scans live in the private object.
void QRManager::holdScans(const QString& why)
{
    d->holdScans(why);
}

void QRManager::enable()
{
    d->enable();
}

void QRManager::disable()
{
    d->disable();
}

void QRManager::reset()
{
    d->reset();
}

void QRManager::getConfig()
{
    d->getConfig();
}

// The map is sent as a JSON object by the private object.
void QRManager::setConfig(const QVariantMap& config)
{
    d->setConfig(config);
}
