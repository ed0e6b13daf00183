/*
 * Card and fare-product checks used during validation, each a static function that logs its
 * verdict and returns a flag, a count of seconds or text. Card checks first reduce a card of any
 * of three RFID formats to a few facts: whether its format was recognised, its status, its version
 * and the versions it supports. Product checks look up the route's fare products by id, so a null
 * route or an unknown id leads to the refusing answer. One sentinel date, 1990-01-01, marks a date
 * or tap time as never set. Time checks take `now` from the caller, except the passenger-type
 * expiry, which reads the tap clock itself.
 */
#include "validator/validatorlogic.h"

#include "cards/rfidcard.h"
#include "cards/vaxodes_v2/vaxodes_v2.h"
#include "cards/vaxodes_v3/vaxodes_v3.h"
#include "cards/vaxodor/vaxodor.h"
#include "ferovo/trip/route.h"
#include "validator/tapclock.h"

#include <QDebug>

#include <algorithm>
#include <limits>
#include <map>

namespace {

// Prefix put in front of every log line written here.
const QString kTag = QStringLiteral("[Validator::Logic] ");

// Sentinel read as never or unset: an expiry on this date never expires, and a tap or chain start
// at midnight UTC on it counts as never used (see unsetInstant).
const QDate kNeverDate(1990, 1, 1);

// What the card checks need of a card, whichever of the three formats it is.
struct CardFacts
{
    // Only true when one of the three formats matched; every other field keeps its default until
    // then.
    bool known = false;
    int status = 0;
    long long version = 0;
    // Points at the matched card type's static list of versions, so it stays valid after the card
    // is gone.
    const QList<int>* supported = nullptr;
};

// Fills `facts` only when the card's template name matches `Card` and the cast succeeds; otherwise
// it returns false and leaves `facts` untouched, so factsOf can try the next format.
template <typename Card>
bool readFacts(RfidCard* card, CardFacts& facts)
{
    if (card->getTemplate() != Card::MyTemplate)
        return false;
    auto* typed = dynamic_cast<Card*>(card);
    if (!typed)
        return false;
    facts.known = true;
    facts.status = static_cast<int>(typed->getState().getStatus());
    facts.version = static_cast<long long>(typed->getInfo().getVersion());
    facts.supported = &Card::SupportedVersions;
    return true;
}

// DES v2 hands out its state by pointer, the other two by value.
template <>
bool readFacts<VaxoDes_v2::Card>(RfidCard* card, CardFacts& facts)
{
    if (card->getTemplate() != VaxoDes_v2::Card::MyTemplate)
        return false;
    auto* typed = dynamic_cast<VaxoDes_v2::Card*>(card);
    if (!typed)
        return false;
    facts.known = true;
    facts.status = static_cast<int>(typed->getState()->getStatus());
    facts.version = typed->getInfo().getVersion();
    facts.supported = &VaxoDes_v2::Card::SupportedVersions;
    return true;
}

// Tries DES v3, then DES v2, then DOR, stopping at the first match; a null card or a template
// matching none of them yields facts with known false.
CardFacts factsOf(RfidCard* card)
{
    CardFacts facts;
    if (card && !readFacts<VaxoDes_v3::Card>(card, facts) && !readFacts<VaxoDes_v2::Card>(card, facts))
        readFacts<VaxoDOR::Card>(card, facts);
    if (!facts.known)
        qInfo().noquote().nospace() << kTag << "Unknown Card Template.";
    return facts;
}

using Products = std::multimap<int, ferovo::FareProduct>;

// The route's fare products stored under one id, in stored order.
std::vector<ferovo::FareProduct> productsUnder(int productId, const ferovo::Route* route)
{
    // Null route gives an empty list, which callers treat as "product not carried".
    std::vector<ferovo::FareProduct> found;
    if (!route)
        return found;
    const Products all = route->getFareProducts();
    // A multimap keeps products with the same id in insertion order, so front() is the first one
    // stored under that id.
    const auto range = all.equal_range(productId);
    for (auto it = range.first; it != range.second; ++it)
        found.push_back(it->second);
    return found;
}

}  // namespace

QDateTime ValidatorLogic::unsetInstant()
{
    return QDateTime(kNeverDate, QTime(0, 0), Qt::UTC);
}

bool ValidatorLogic::isUnset(const QDateTime& time)
{
    // An invalid date-time is never unset; only a valid one equal to the sentinel instant is, so
    // an unreadable time passes this test and is left to later checks.
    return time.isValid() && time == unsetInstant();
}

bool ValidatorLogic::checkCardTransactionCounter(int counter)
{
    // Accepts 1 to 65535; 0, negatives and anything above 16 bits are refused.
    if (counter >= 1 && counter <= 65535) {
        qInfo().noquote().nospace() << kTag << "Transaction # is valid        : " << counter;
        return true;
    }
    qCritical().noquote().nospace() << kTag << "Transaction # is INVALID     : " << counter;
    return false;
}

bool ValidatorLogic::checkCardIssuer(int issuerId)
{
    // Only 0 is refused; any other id, negative ones included, passes.
    if (issuerId == 0) {
        qCritical().noquote().nospace() << kTag << "Card user id is invalid      : 0";
        return false;
    }
    qInfo().noquote().nospace() << kTag << "Card issuer is valid         : " << issuerId;
    return true;
}

bool ValidatorLogic::checkCardIsIssued(RfidCard* card)
{
    const CardFacts facts = factsOf(card);
    if (!facts.known)
        return false;
    // The status is compared against the DES v3 state values, whatever format the card is.
    if (facts.status == VaxoDes_v3::State::NotIssued) {
        qCritical().noquote().nospace() << kTag << "Card state is 'Not Issued'  : " << facts.status;
        return false;
    }
    qInfo().noquote().nospace() << kTag << "Card is issued. Status is   : " << facts.status;
    return true;
}

// Returns true when the card is blocked, i.e. its status is anything but Active; an unrecognised
// card returns false here, while the other card checks refuse it.
bool ValidatorLogic::checkCardBlocked(RfidCard* card)
{
    const CardFacts facts = factsOf(card);
    if (!facts.known)
        return false;
    if (facts.status == VaxoDes_v3::State::Active) {
        qInfo().noquote().nospace() << kTag << "Card status is valid         : " << 0 << " (Active)";
        return false;
    }
    qCritical().noquote().nospace() << kTag << "Card status is invalid      : " << facts.status;
    return true;
}

bool ValidatorLogic::checkCardVersion(RfidCard* card)
{
    const CardFacts facts = factsOf(card);
    if (!facts.known)
        return false;
    // The version is held as 64 bits; without this range check a value such as 4294967297 would
    // narrow to 1 and could match a supported version.
    const bool inRange = facts.version >= std::numeric_limits<int>::min()
                         && facts.version <= std::numeric_limits<int>::max();
    if (inRange && facts.supported->contains(static_cast<int>(facts.version))) {
        qInfo().noquote().nospace() << kTag << "Card version is valid        : " << facts.version;
        return true;
    }
    qWarning().noquote().nospace() << kTag << "Card version " << facts.version << " not supported";
    return false;
}

bool ValidatorLogic::checkCardExpired(const QDate& expiry, const QDate& reference)
{
    // Only an expiry strictly before the reference date counts as expired: expiry 2024-05-10
    // against reference 2024-05-10 is still valid; the sentinel date never expires.
    if (expiry == kNeverDate || !(expiry < reference))
        return false;
    qWarning().noquote().nospace() << kTag << "Card expiration date " << expiry.toString(Qt::ISODate)
                                   << " has been exceeded.";
    return true;
}

bool ValidatorLogic::checkPassengerTypeExpiry(const QDate& expiry)
{
    // The expiry is compared with today's local calendar date, not the UTC date; true means
    // expired.
    const QDate today = tapclock::nowUtc().toLocalTime().date();
    return expiry != kNeverDate && expiry < today;
}

bool ValidatorLogic::checkPassback(const QDateTime& lastTap, int lastAxisId, const ferovo::Route* route,
                                   const QDateTime& now, int windowSec)
{
    // No passback without a route, with a last tap never set, or when the last tap was on another
    // axis.
    if (!route || isUnset(lastTap) || lastAxisId != route->getAxisId())
        return false;
    // The window runs forward from the last tap only: a last tap after now comes from a
    // clock that was set back or ran ahead, and would otherwise refuse the card for hours.
    return lastTap <= now && now < lastTap.addSecs(windowSec);
}

// Seconds left in a transfer window. Example: validity 90 min, chain start 10:00, now 10:30 gives
// 5400 - 1800 = 3600; now 11:45 gives a negative, hence 0.
int ValidatorLogic::transferRemainingSec(const QDateTime& start, int validityMin, const QDateTime& now)
{
    // An unreadable chain start grants nothing rather than a whole window.
    if (!start.isValid() || !now.isValid() || validityMin <= 0)
        return 0;
    const qint64 window = static_cast<qint64>(validityMin) * 60;
    // A chain that starts after the tap (another unit's clock ran ahead) counts
    // from the tap: the time left never exceeds the validity period.
    const qint64 elapsed = std::max<qint64>(0, start.secsTo(now));
    const qint64 left = window - elapsed;
    if (left <= 0)
        return 0;
    // Clamped to int so a huge validity cannot wrap to a negative.
    return static_cast<int>(std::min<qint64>(left, std::numeric_limits<int>::max()));
}

// Returns the seconds of transfer time left, 0 meaning no transfer. Checks run in order: route
// present, product carried with a validity period, card used before, same product as last time,
// then the remaining time.
int ValidatorLogic::eligibleForTransfer(int productId, int lastProductId, const QDateTime& start,
                                        const ferovo::Route* route, const QDateTime& now)
{
    if (!route) {
        qCritical().noquote().nospace() << kTag << "Cannot check for Transfer, without a valid route";
        return 0;
    }
    // A product the route does not carry has no validity period: no transfer.
    const std::vector<ferovo::FareProduct> carried = productsUnder(productId, route);
    // A missing product becomes a default FareProduct, whose validity period is expected to read 0
    // and so stop the check below.
    const ferovo::FareProduct product = carried.empty() ? ferovo::FareProduct() : carried.front();
    if (product.getValidityPeriodMin() == 0) {
        qWarning().noquote().nospace() << kTag << "Cannot check for Transfer. Validity period not set for : "
                                       << product.toString();
        return 0;
    }
    if (isUnset(start)) {
        qWarning().noquote().nospace() << kTag << "Cannot check for Transfer. Card not used before.";
        return 0;
    }
    if (productId != lastProductId) {
        const std::vector<ferovo::FareProduct> last = productsUnder(lastProductId, route);
        const QString name = last.empty() ? QString() : last.front().getName();
        qWarning().noquote().nospace() << kTag << "Cannot check for Trasnfer. Last used product is different : "
                                       << name;
        return 0;
    }
    return transferRemainingSec(start, product.getValidityPeriodMin(), now);
}

bool ValidatorLogic::checkPassengerType(int productId, int passengerType, const ferovo::Route* route)
{
    std::map<int, QString> types;
    // Passenger types are gathered from every product stored under the id, so a type allowed by
    // any of them is valid.
    for (const ferovo::FareProduct& product : productsUnder(productId, route)) {
        for (const auto& [id, name] : product.getPassengerTypes())
            types.emplace(id, name);  // the first name met for an id stays
    }
    const auto found = types.find(passengerType);
    if (found != types.end()) {
        qInfo().noquote().nospace() << kTag << "  --- Passenger Type is VALID for FP: " << found->second;
        return true;
    }
    qCritical().noquote().nospace() << kTag << "  --- Passenger Type is INVALID for FP: " << passengerType;
    return false;
}

bool ValidatorLogic::checkProductIsAxial(int productId, const ferovo::Route* route)
{
    // A product the route does not carry is no axis fare.
    const std::vector<ferovo::FareProduct> carried = productsUnder(productId, route);
    // Only the first product under the id decides whether it is an axis fare.
    return !carried.empty() && carried.front().isAxisFare();
}

bool ValidatorLogic::checkProductValidInAxis(int productId, const ferovo::Route* route)
{
    if (!route)
        return false;
    const std::vector<ferovo::FareProduct> carried = productsUnder(productId, route);
    // Valid when any product under the id belongs to the route's current axis.
    for (const ferovo::FareProduct& product : carried) {
        if (product.getAxisId() == route->getAxisId()) {
            qInfo().noquote().nospace() << kTag << " FareProduct is valid in the current Axis : "
                                        << route->getAxisName();
            return true;
        }
    }
    if (carried.empty())
        qWarning().noquote().nospace() << kTag << " FareProduct is NOT valid in the current Axis: "
                                       << route->getAxisName();
    else
        qWarning().noquote().nospace() << kTag << " FareProduct is NOT valid in the current Axis : "
                                       << route->getAxisName();
    return false;
}

bool ValidatorLogic::checkProductValidInRoute(int productId, const ferovo::Route* route)
{
    if (!route)
        return false;
    const std::vector<ferovo::FareProduct> carried = productsUnder(productId, route);
    if (carried.empty()) {
        qWarning().noquote().nospace() << kTag << " FareProduct is NOT valid in the current Route : "
                                       << route->getAxisName();
        return false;
    }
    qInfo().noquote().nospace() << kTag << " FareProduct is valid in the current Route : " << route->getAxisName();
    // The zone name is only logged; activity of the products, not the zone, decides the result.
    const QString zone = route->getCurrentStopGroup().getName();
    // Any active product under the id is enough.
    const bool active = std::any_of(carried.begin(), carried.end(),
                                    [](const ferovo::FareProduct& product) { return product.getActive(); });
    if (active) {
        qInfo().noquote().nospace() << kTag << " FareProduct is valid in the current Zone : " << zone;
        return true;
    }
    qInfo().noquote().nospace() << kTag << " FareProduct is NOT valid in the current Zone : " << zone;
    return false;
}

// An axis fare is checked against the current axis, anything else against the current route; an
// unknown product goes the route way and is refused there.
bool ValidatorLogic::checkProductValidInRouteOrAxis(int productId, const ferovo::Route* route)
{
    if (checkProductIsAxial(productId, route)) {
        qInfo().noquote().nospace() << kTag << "Checking fare product (" << productId << ") in current Axis.";
        return checkProductValidInAxis(productId, route);
    }
    qInfo().noquote().nospace() << kTag << "Checking fare product (" << productId << ") in current Route.";
    return checkProductValidInRoute(productId, route);
}

bool ValidatorLogic::checkProductEligibleForActivation(const QDateTime& activation, int status,
                                                       QMap<QString, int> statusMap, const QDateTime& now)
{
    // QMap::value gives 0 for a missing name, so status 0 counts as usable whenever one of these
    // three names is absent from the map.
    const int active = statusMap.value(QStringLiteral("ACTIVE"));
    const int pending = statusMap.value(QStringLiteral("PENDING"));
    const int preallocated = statusMap.value(QStringLiteral("PREALLOCATED"));
    const bool usableStatus = status == active || status == pending || status == preallocated;
    // The activation time must be unset or not after `now`; a usable status with a future
    // activation is refused.
    if (usableStatus && (isUnset(activation) || activation <= now))
        return true;
    qInfo().noquote().nospace() << kTag << "  --- Product is not eligible for activation.";
    return false;
}

QString ValidatorLogic::lastTapInterval(const QDateTime& last, const QDateTime& now)
{
    if (isUnset(last))
        return QStringLiteral("never");
    // A last tap after now, such as after a clock change, is shown as no time elapsed rather than
    // a negative span.
    if (now < last)
        return QStringLiteral("0 sec");
    const qint64 s = last.secsTo(now);
    // A month is taken as 30 days. Example: 90061 s gives 0 months, 1 day, 1 hour, so the day
    // branch is used.
    const qint64 months = s / 2592000;
    const qint64 days = (s % 2592000) / 86400;
    const qint64 hours = (s % 86400) / 3600;
    const qint64 minutes = (s % 3600) / 60;
    const qint64 seconds = s % 60;
    // Only the two largest non-zero units are shown, starting from the largest unit that is
    // non-zero.
    if (months > 0)
        return QStringLiteral("%1 month(s) %2 day(s)").arg(months).arg(days);
    if (days > 0)
        return QStringLiteral("%1 day(s) %2 hour(s) ").arg(days).arg(hours);
    if (hours > 0)
        return QStringLiteral("%1 hour(s) %2 min(s)").arg(hours).arg(minutes);
    if (minutes > 0)
        return QStringLiteral("%1 min(s) %2 sec(s)").arg(minutes).arg(seconds);
    return QStringLiteral("%1 sec(s)").arg(seconds);
}
