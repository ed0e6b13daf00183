/*
 * Exposes the validator's OBU link as a thin front over ObuManagerPrivate. Each public call is
 * passed straight to d. The six signals of d are connected to the same-named signals here, so
 * listeners never see the private object. d is created in the constructor and deleted in the
 * destructor, so this object owns it for its whole life.
 */
#include "peers/obumanager.h"

#include "peers/obumanager_p.h"

// Keys starting with "sub_" name topics listened on and keys starting with "pub_" name topics sent
// on. The + in the barcode and announcements topics is the MQTT single-level wildcard, so the
// barcode topic matches what any validator publishes.
const QVariantMap ObuManager::Defaults = {
    {QStringLiteral("obu/base"), QStringLiteral("vaxo/validator/${#serialNumber}")},
    {QStringLiteral("obu/pub_qos"), 2},
    {QStringLiteral("obu/sub_qos"), 0},
    {QStringLiteral("obu/will_message"), QStringLiteral("{\"service\": false}")},
    {QStringLiteral("obu/will_topic"), QStringLiteral("${obu/base}/status")},
    {QStringLiteral("obu/sub_db_status"), QStringLiteral("vaxo/db/status")},
    {QStringLiteral("obu/sub_info"), QStringLiteral("${obu/base}/info/get")},
    {QStringLiteral("obu/sub_status"), QStringLiteral("${obu/base}/status/get")},
    {QStringLiteral("obu/sub_config"), QStringLiteral("${obu/base}/config/get")},
    {QStringLiteral("obu/sub_route"), QStringLiteral("vaxo/obu/services/route")},
    {QStringLiteral("obu/sub_assetdata"), QStringLiteral("vaxo/obu/services/masterdata")},
    {QStringLiteral("obu/sub_announcements"), QStringLiteral("vaxo/obu/services/announcements/+")},
    {QStringLiteral("obu/sub_progress"), QStringLiteral("vaxo/obu/services/route/progress")},
    {QStringLiteral("obu/sub_fare"), QStringLiteral("vaxo/obu/services/fare")},
    {QStringLiteral("obu/sub_barcode"), QStringLiteral("vaxo/validator/+/services/validated/barcode")},
    {QStringLiteral("obu/pub_info"), QStringLiteral("${obu/base}/info")},
    {QStringLiteral("obu/pub_status"), QStringLiteral("${obu/base}/status")},
    {QStringLiteral("obu/pub_config"), QStringLiteral("${obu/base}/config")},
    {QStringLiteral("obu/pub_barcode"), QStringLiteral("${obu/base}/services/validated/barcode")},
    {QStringLiteral("obu/pub_rfid"), QStringLiteral("${obu/base}/services/validated/card")},
    {QStringLiteral("obu/id"), QStringLiteral("validator-${#serialNumber}")},
    {QStringLiteral("obu/requireRouteProgress"), false},
};

// d gets only the client and no parent argument, which is why the destructor deletes it itself.
// The connections forward each signal with its arguments unchanged.
ObuManager::ObuManager(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , d(new ObuManagerPrivate(client))
{
    connect(d, &ObuManagerPrivate::routeStarted, this, &ObuManager::routeStarted);
    connect(d, &ObuManagerPrivate::routeEnded, this, &ObuManager::routeEnded);
    connect(d, &ObuManagerPrivate::routeProgress, this, &ObuManager::routeProgress);
    connect(d, &ObuManagerPrivate::remotelyValidatedTicket, this, &ObuManager::remotelyValidatedTicket);
    connect(d, &ObuManagerPrivate::assetdata, this, &ObuManager::assetdata);
    connect(d, &ObuManagerPrivate::messagePassenger, this, &ObuManager::messagePassenger);
}

ObuManager::~ObuManager()
{
    // The one place d is released.
    delete d;
}

void ObuManager::getInfo()
{
    d->getInfo();
}

void ObuManager::getStatus()
{
    d->getStatus();
}

void ObuManager::getConfig()
{
    d->getConfig();
}

void ObuManager::lostValidator()
{
    d->lostValidator();
}

void ObuManager::scannedTicket(const ValidatorResult& result)
{
    d->scannedTicket(result);
}

void ObuManager::validatedCard(const ValidatorResult& result)
{
    d->validatedCard(result);
}
