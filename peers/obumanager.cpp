#include "peers/obumanager.h"

#include "peers/obumanager_p.h"

const QVariantMap ObuManager::Defaults = {
    {"obu/base", "vaxo/validator/${#serialNumber}"},
    {"obu/pub_qos", 2},
    {"obu/sub_qos", 0},
    {"obu/will_message", "{\"service\": false}"},
    {"obu/will_topic", "${obu/base}/status"},
    {"obu/sub_db_status", "vaxo/db/status"},
    {"obu/sub_info", "${obu/base}/info/get"},
    {"obu/sub_status", "${obu/base}/status/get"},
    {"obu/sub_config", "${obu/base}/config/get"},
    {"obu/sub_route", "vaxo/obu/services/route"},
    {"obu/sub_assetdata", "vaxo/obu/services/masterdata"},
    {"obu/sub_announcements", "vaxo/obu/services/announcements/+"},
    {"obu/sub_progress", "vaxo/obu/services/route/progress"},
    {"obu/sub_fare", "vaxo/obu/services/fare"},
    {"obu/sub_barcode", "vaxo/validator/+/services/validated/barcode"},
    {"obu/pub_info", "${obu/base}/info"},
    {"obu/pub_status", "${obu/base}/status"},
    {"obu/pub_config", "${obu/base}/config"},
    {"obu/pub_barcode", "${obu/base}/services/validated/barcode"},
    {"obu/pub_rfid", "${obu/base}/services/validated/card"},
    {"obu/id", "validator-${#serialNumber}"},
    {"obu/requireRouteProgress", false},
};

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
