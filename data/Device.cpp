/*
 * Read-only accessors over the device JSON object, each reading one member at call time through
 * ferovo::jsonInt or jsonText, with JSON null mapped to -1 for the carrier, user and vehicle.
 */
#include "data/Device.h"

#include "ferovo/Object.h"

namespace {
// The service sends null where nothing is assigned; a missing member reads 0.
int intOrMinusOne(const QJsonValue &value)
{
    return value.isNull() ? -1 : ferovo::jsonInt(value);
}
}  // namespace

int Device::id() const
{
    return ferovo::jsonInt(mJson.value(QLatin1String("id")));
}

int Device::type() const
{
    return ferovo::jsonInt(mJson.value(QLatin1String("deviceTypeId")));
}

QString Device::uuid() const
{
    return ferovo::jsonText(mJson.value(QLatin1String("deviceUuid")));
}

int Device::carrierId() const
{
    return intOrMinusOne(mJson.value(QLatin1String("carrierId")));
}

int Device::vehicleId() const
{
    const QJsonValue value = mJson.value(QLatin1String("vehicleUuid"));
    if (value.isNull())
        return -1;
    bool ok = false;
    // Decimal text only: "42" gives 42, while "4a" or a hex form gives 0, not -1.
    const int vehicle = ferovo::jsonText(value).toInt(&ok, 10);
    return ok ? vehicle : 0;
}

int Device::userId() const
{
    return intOrMinusOne(mJson.value(QLatin1String("userId")));
}

QString Device::pisSerialNumber() const
{
    return ferovo::jsonText(mJson.value(QLatin1String("pisSerialNumber")));
}
