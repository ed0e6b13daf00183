#include "validator/cardtap.h"

#include "data/dbmanager.h"
#include "ferovo/KeyValue.h"
#include "ferovo/trip/route.h"
#include "manager/configuration.h"

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <limits>

namespace cardtap {

namespace {
constexpr int kActive = 15;
constexpr int kPending = 33;
}  // namespace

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
    // Read on the calling thread through its own connection to the parameter store.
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

bool lookUpBlacklist(DBManager& db, const QString& uid, const QString& tag, int& status)
{
    // The validation worker meets the data hub's thread here: the request is
    // posted there and awaited on this thread in a nested event loop.
    const SCBlacklistEntry::Ptr entry = db.findSCTicket(uid);
    if (!entry) {
        qInfo().noquote().nospace() << tag << "Card not found in blacklist!";
        return false;
    }
    qWarning().noquote().nospace() << tag << "Card is blacklisted! Blacklist entry :\n" << entry->toString();
    status = statusOfBlockReason(entry->blockReason());
    return true;
}

QDateTime passExpiry(int status, const QDateTime& activation, int days, bool hourly)
{
    if (status == kPending)
        return QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime end = activation.addDays(days);
    if (hourly)
        return end;
    return QDateTime(end.toUTC().date(), QTime(0, 0), Qt::UTC);
}

int passRemainingDays(int status, const QDateTime& activation, int days, const QDateTime& expiry,
                      const QDateTime& tapTime)
{
    if (status == kPending)
        return days;
    if (status != kActive)
        return 0;
    if (tapTime < activation)
        return days;
    return toResultCount(std::max<qint64>(0, tapTime.toUTC().date().daysTo(expiry.toUTC().date())));
}

int toResultCount(qint64 count)
{
    return static_cast<int>(std::clamp<qint64>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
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
