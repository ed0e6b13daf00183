#include "validator/cardtap.h"

#include "data/dbmanager.h"
#include "ferovo/KeyValue.h"
#include "ferovo/trip/route.h"
#include "manager/configuration.h"

#include <QDebug>
#include <QHash>

namespace cardtap {

ValidatorResult::DenyReason denyReasonOfStatus(int status)
{
    static const QHash<int, ValidatorResult::DenyReason> table{
        {0, ValidatorResult::Valid},
        {1, ValidatorResult::CardInvalid},
        {2, ValidatorResult::CardBlockedStolen},
        {3, ValidatorResult::CardBlockedLost},
        {4, ValidatorResult::CardBlockedRefunded},
        {5, ValidatorResult::CardBlockedOverlimit},
        {6, ValidatorResult::Valid},
        {7, ValidatorResult::Valid},
        {8, ValidatorResult::Valid},
        {9, ValidatorResult::CardBlockedMisuse},
        {13, ValidatorResult::CardBlockedDamaged},
    };
    return table.value(status, ValidatorResult::CardInvalid);
}

int statusOfBlockReason(SCBlacklistEntry::BlockReason reason)
{
    switch (static_cast<int>(reason)) {
    case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 13:
        return static_cast<int>(reason);
    default:
        return 2;
    }
}

bool statusLetsTapGoOn(int status)
{
    return status == 6 || status == 7 || status == 8;
}

int passbackWindow(DBManager& db, const Configuration& configuration, const QString& tag)
{
    const QString key = QStringLiteral("PASSBACK_TIME");
    int window = configuration.get(QStringLiteral("validator/passbackTime")).toInt();
    if (db.findDeviceParam(key)) {
        window = 0;
        if (const auto param = db.findDeviceParam(key)) {
            bool ok = false;
            const int value = param->value().toInt(&ok, 10);
            window = ok ? value : 0;
        }
        qInfo().noquote().nospace() << tag << "PassbackTime was set from FEROVO to: " << window << " sec(s).";
    } else {
        qInfo().noquote().nospace() << tag << "Pass-back time in FEROVO is not set. Fetching from configuration file...";
        qInfo().noquote().nospace() << tag << "PassbackTime is set to: " << window << " sec(s).";
    }
    return window;
}

QString text(const QDateTime& time)
{
    return time.toString();
}

int vehicleNumber(const ferovo::Route& route)
{
    bool ok = false;
    const int number = route.getVehicleId().toInt(&ok, 10);
    return ok ? number : 0;
}

void describeRoute(ValidatorResult& result, const ferovo::Route* route, int passengerType)
{
    if (!route)
        return;
    ValidatorResult::RouteInfo info;
    info.axisId = route->getAxisId();
    info.routeExecutionId = route->getRouteExecution().tripsExecutionId;
    info.routeId = route->getRouteExecution().tripsRouteId;
    info.stopId = route->getCurrentStop().getId();
    info.stopGroupId = route->getCurrentStopGroup().getId();
    result.setRouteInfo(info);
    const auto types = route->getPassengerTypes();
    const auto found = types.find(passengerType);
    if (found != types.end())
        result.setPassengerType({found->first, found->second});
}

}  // namespace cardtap
