#include "peers/gpsmanager.h"

const QVariantMap GpsManager::Defaults = {
    {QStringLiteral("gps/base"), QStringLiteral("vaxo/gps")},
    {QStringLiteral("location/base"), QStringLiteral("vaxo/location")},
};
