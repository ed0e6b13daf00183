/*
 * Supplies the single steps of a card tap check: turning card and blacklist statuses into deny
 * reasons, product-on-route and pass-back checks, card, passenger type and period pass expiry, and
 * filling a ValidatorResult from the card, route and journey counts. Most helpers log under the
 * caller's tag and return a bool or set an out parameter, so the caller makes the decision. The
 * pass-back window comes from a device parameter when one is stored, else from configuration, and
 * blacklist lookups go through DBManager. Counts headed for the result are clamped into int range.
 */
#include "validator/cardtap.h"

#include "cards/rfidcard.h"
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
    // Any status outside the table, for example 10 or a negative one, is treated as an invalid
    // card.
    return table.value(status, ValidatorResult::CardInvalid);
}

int statusOfBlockReason(SCBlacklistEntry::BlockReason reason)
{
    switch (static_cast<int>(reason)) {
    // Only these reasons pass through as a status; every other reason, 1 and 7 included, is
    // reported as status 2.
    case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 13:
        return static_cast<int>(reason);
    default:
        return 2;
    }
}

bool statusLetsTapGoOn(int status)
{
    // Statuses 6, 7 and 8 map to Valid in denyReasonOfStatus as well, so a blocked card with one
    // of them still continues the tap.
    return status == 6 || status == 7 || status == 8;
}

bool validOnRoute(qint64 productId, const ferovo::Route& route, const QString& tag)
{
    // An id outside the route's range is one the route cannot carry.
    const bool fits = productId >= std::numeric_limits<int>::min() && productId <= std::numeric_limits<int>::max();
    // Example: 2147483648 does not fit in an int, so -1 is checked instead of a truncated value.
    if (ValidatorLogic::checkProductValidInRouteOrAxis(fits ? static_cast<int>(productId) : -1, &route))
        return true;
    qInfo().noquote().nospace() << tag << "Removing fare product (" << productId
                                << ") as it is not valid for current Route (" << route.getAxisId() << ")";
    return false;
}

bool statusGoesOn(int status, const QString& tag)
{
    if (!statusLetsTapGoOn(status))
        return false;
    qInfo().noquote().nospace() << tag << "Card status (" << status << ") does not block the card.";
    return true;
}

bool statusEndsTap(RfidCard* card, int status, const QString& tag)
{
    // The tap ends only when the card check reports it blocked and its status is not 6, 7 or 8;
    // statusGoesOn logs when the status lets the tap through.
    return ValidatorLogic::checkCardBlocked(card) && !statusGoesOn(status, tag);
}

bool passbackDetected(DBManager& db, const Configuration& configuration, const QString& tag, const QDateTime& lastTap,
                      qint64 lastAxisId, const ferovo::Route& route, const QDateTime& tapTime)
{
    const int window = passbackWindow(db, configuration, tag);
    qInfo().noquote().nospace() << tag << "Last tap timestamp           : " << text(lastTap);
    qInfo().noquote().nospace() << tag << "Last tap was before          : "
                                << ValidatorLogic::lastTapInterval(lastTap, tapTime);
    qInfo().noquote().nospace() << tag << "Now is                       : " << text(tapTime);
    // All three must hold. With a 60 s window on the same axis, a last tap 30 s earlier is a
    // pass-back and one 90 s earlier is not; a last tap on another axis never counts.
    if (lastAxisId == route.getAxisId() && !lastTapAhead(lastTap, tapTime, tag)
        && tapTime < lastTap.addSecs(window)) {
        qWarning().noquote().nospace() << tag << "Pass-back detected on " << route.getAxisName() << ". "
                                       << "Last tap was within " << window << " sec(s).";
        return true;
    }
    qInfo().noquote().nospace() << tag << "Pass-back not detected.";
    return false;
}

bool lastTapAhead(const QDateTime& lastTap, const QDateTime& tapTime, const QString& tag)
{
    // A last tap that is invalid or no later than the tap time is not ahead; only a last tap
    // strictly after the tap time returns true.
    if (!lastTap.isValid() || !(tapTime < lastTap))
        return false;
    qWarning().noquote().nospace() << tag << "Last tap " << text(lastTap) << " lies after the tap time "
                                   << text(tapTime) << ": not a pass-back (clock set back or ahead on another unit).";
    return true;
}

void skipPassbackOfUnusedCard(const QString& tag)
{
    qInfo().noquote().nospace() << tag << "Last tap timestamp           : never";
    qInfo().noquote().nospace() << tag << "Last tap was before          : never";
    qInfo().noquote().nospace() << tag << "Skipping passback detection. Card not used before.";
}

namespace {

// The expiry text of a refusal whose date does not read.
const QString UnreadableDateText = QStringLiteral("unreadable");

// The card formats read an empty, null or malformed date as a date that holds none.
bool unreadable(const QDate& date, const QString& uid, const char* member, const QString& tag)
{
    // A valid date never counts as unreadable here, so callers go on to the real expiry test.
    if (date.isValid())
        return false;
    qWarning().noquote().nospace() << tag << "Card " << uid << ": \"" << member << "\" does not read as a date.";
    return true;
}

}  // namespace

PassengerTypeExpiry passengerTypeExpiry(const QDate& expiry, const QString& uid, const QString& tag)
{
    // Readability is examined only after the expiry check flags the date; Unreadable leaves the
    // card's own passenger type alone, while Expired logs that the type becomes Adult.
    if (!ValidatorLogic::checkPassengerTypeExpiry(expiry))
        return PassengerTypeExpiry::Valid;
    if (unreadable(expiry, uid, "passengerTypeExpiryDate", tag)) {
        qInfo().noquote().nospace() << tag << "Counting passenger type (1) Adult for this tap; the card keeps its own.";
        return PassengerTypeExpiry::Unreadable;
    }
    qWarning().noquote().nospace() << tag << "Passenger type is Expired.";
    qInfo().noquote().nospace() << tag << "Setting passenger type to (1) Adult.";
    return PassengerTypeExpiry::Expired;
}

bool cardExpired(const QDate& expiry, const QDate& reference, const QString& uid, const QString& tag,
                 QString& expiryText)
{
    // An unreadable date counts as expired before checkCardExpired runs, and the caller gets
    // "unreadable" instead of a formatted date.
    if (unreadable(expiry, uid, "expiryDate", tag)) {
        expiryText = UnreadableDateText;
        return true;
    }
    if (!ValidatorLogic::checkCardExpired(expiry, reference))
        return false;
    expiryText = expiry.toString(QStringLiteral("yyyy/MM/dd"));
    return true;
}

void refuseWithReason(bool accepted, int& denyReason, const QString& tag)
{
    // A refused tap whose reason is still Valid is the only case changed; an accepted tap or an
    // existing reason is left as it is.
    if (accepted || denyReason != ValidatorResult::Valid)
        return;
    qCritical().noquote().nospace() << tag << "Tap refused without a deny reason; reported as internal error.";
    denyReason = ValidatorResult::InternalError;
}

void describeCard(ValidatorResult& result, const RfidCard& card, const QDateTime& issueTime)
{
    result.setTicketUID(card.getUid());
    result.setTemplate(card.getTemplate());
    result.setTicketData(card.toJson());
    result.setIssueTimestamp(issueTime);
    result.setCardType(card.getType());
}

void describeJourneys(ValidatorResult& result, qint64 after, int taken)
{
    // Before is after plus the journeys taken: after 4 and taken 1 give 5 before and 4 after, and
    // a negative count shows as 0.
    result.setJourneysBefore(shownCount(after + taken));
    result.setJourneysAfter(shownCount(after));
}

int passbackWindow(DBManager& db, const Configuration& configuration, const QString& tag)
{
    const QString key = QStringLiteral("PASSBACK_TIME");
    int window = configuration.get(QStringLiteral("validator/passbackTime")).toInt();
    // Read on the calling thread through its own connection to the parameter store.
    if (db.findDeviceParam(key)) {
        // Once a stored parameter exists, the configured value is dropped; a parameter that does
        // not parse as a base 10 int gives a window of 0.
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
    // status is written only when an entry is found; on a miss the caller's value stays as it was.
    status = statusOfBlockReason(entry->blockReason());
    return true;
}

QDateTime passExpiry(int status, const QDateTime& activation, int days, bool hourly)
{
    if (status == kPending)
        return QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC);
    // A daily pass ends at midnight UTC on the date it reaches: an activation at 14:30 UTC plus 30
    // days becomes 00:00 UTC on that thirtieth day, while an hourly pass keeps 14:30.
    const QDateTime end = activation.addDays(days);
    if (hourly)
        return end;
    return QDateTime(end.toUTC().date(), QTime(0, 0), Qt::UTC);
}

int passRemainingDays(int status, const QDateTime& activation, int days, const QDateTime& expiry,
                      const QDateTime& tapTime)
{
    // A pending pass shows its full day count and any status other than pending or active shows 0.
    if (status == kPending)
        return shownCount(days);
    if (status != kActive)
        return 0;
    if (tapTime < activation)
        return shownCount(days);
    // Counts whole UTC calendar days from the tap to the expiry, never below 0: a tap one day
    // after the expiry date still shows 0.
    return toResultCount(std::max<qint64>(0, tapTime.toUTC().date().daysTo(expiry.toUTC().date())));
}

int toResultCount(qint64 count)
{
    // Keeps the sign, unlike shownCount, which also raises negative counts to 0.
    return static_cast<int>(std::clamp<qint64>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int shownCount(qint64 count)
{
    return static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

bool passHoldsNoDays(qint64 days, const QDateTime& tapTime, QString& expiryText, const QString& tag)
{
    if (days > 0)
        return false;
    qInfo().noquote().nospace() << tag << "  --- Period pass holds " << days << " day(s). Product has Expired";
    // The text is the tap date moved by the day count: -2 gives two days before the tap, and 0
    // gives the tap date itself.
    expiryText = tapTime.addDays(days).toString(QStringLiteral("yyyy/MM/dd"));
    return true;
}

QString text(const QDateTime& time)
{
    return time.toString();
}

int vehicleNumber(const ferovo::Route& route)
{
    bool ok = false;
    const int number = route.getVehicleId().toInt(&ok, 10);
    // A vehicle id that is not a base 10 int, empty included, gives 0.
    return ok ? number : 0;
}

void describeRoute(ValidatorResult& result, const ferovo::Route* route, int passengerType)
{
    // A null route leaves the result untouched.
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
    // The passenger type is set only when the route lists it; otherwise the result keeps whatever
    // type it already had.
    if (found != types.end())
        result.setPassengerType({found->first, found->second});
}

}  // namespace cardtap
