#pragma once

#include "cards/cardjson.h"
#include "data/Device.h"
#include "data/SCBlacklistEntry.h"
#include "validator/validatorlogic.h"
#include "validator/validatorresult.h"

#include <QDateTime>
#include <QDebug>
#include <QString>

#include <QList>
#include <algorithm>

class Configuration;
class DBManager;
class RfidCard;

namespace ferovo {
class Route;
}

// What the card validators of every format do alike around one tap.
namespace cardtap {

// Deny reason of a card status; statuses 6, 7 and 8 deny nothing.
ValidatorResult::DenyReason denyReasonOfStatus(int status);
// Card status that a blacklist entry's block reason puts on the card.
int statusOfBlockReason(SCBlacklistEntry::BlockReason reason);
// Monitored, AutoRealoadDisabled and Unblocked cards travel on: the tap goes
// through the remaining checks and the products.
bool statusLetsTapGoOn(int status);

// Whether the product may be sold on this route here (on its axis, or on the
// route and in the current zone); logs that it is left out otherwise.
bool validOnRoute(qint64 productId, const ferovo::Route& route, const QString& tag);

// Logs, and answers, whether a card of status 6, 7 or 8 goes on with the tap.
bool statusGoesOn(int status, const QString& tag);
// Whether the card's status ends the tap at the common checks: every status
// but Active counts as blocked, and all but statuses 6, 7 and 8 end the tap.
bool statusEndsTap(RfidCard* card, int status, const QString& tag);

// Blocks a blacklisted card with `status` in the name of the unit's device at
// the tap time.
template <typename Card>
void blockCard(Card* card, int status, const Device& device, const QDateTime& tapTime, const QString& tag)
{
    qWarning().noquote().nospace() << tag
                                   << QStringLiteral("Blocking card (status=%1, deviceId=%2, deviceTypeId=%3)")
                                          .arg(status)
                                          .arg(device.id())
                                          .arg(device.type());
    card->block(static_cast<cardjson::CardStatus::Status>(status), device.id(), device.type(), tapTime);
}

// Whether the last tap lies less than the passback window before the tap, on
// this route's axis. Logs the window, the last tap and the verdict.
bool passbackDetected(DBManager& db, const Configuration& configuration, const QString& tag, const QDateTime& lastTap,
                      qint64 lastAxisId, const ferovo::Route& route, const QDateTime& tapTime);

// Whether the card's last tap lies after the tap: the unit's clock was set back, or
// a unit whose clock ran ahead wrote the card. Such a tap is no passback; logs a
// warning.
bool lastTapAhead(const QDateTime& lastTap, const QDateTime& tapTime, const QString& tag);

// Logs that a card never used before skips the passback test.
void skipPassbackOfUnusedCard(const QString& tag);

// What the card's passenger-type expiry date means for the tap.
enum class PassengerTypeExpiry {
    Valid,
    // Passed: the card's passenger type falls back to Adult, on the card too.
    Expired,
    // Does not read as a date: judged as passed, so no concession is granted on it,
    // but the card is not rewritten over a date nobody can read.
    Unreadable,
};
// Judges the card's passenger-type expiry date; logs the fall-back to Adult, and a
// warning naming the card and the member when the date does not read.
PassengerTypeExpiry passengerTypeExpiry(const QDate& expiry, const QString& uid, const QString& tag);

// The passenger type that an expired passenger type falls back to.
constexpr int AdultPassengerType = 1;

// Whether the card's own expiry date has passed by `reference` (a card is valid on
// its expiry date). A date that does not read counts as passed, with a warning naming
// the card and the member. `expiryText` gets the date as "yyyy/MM/dd", or the
// unreadable text.
bool cardExpired(const QDate& expiry, const QDate& reference, const QString& uid, const QString& tag,
                 QString& expiryText);

// The last checks before a product is used: it may be used (activated) now,
// else deny 301, and the card's passenger type is sold with it, else deny 202.
template <typename Product>
bool productUsable(const Product* product, int productId, int passengerType, const ferovo::Route* route,
                   const QDateTime& tapTime, int& denyReason)
{
    if (!ValidatorLogic::checkProductEligibleForActivation(product->getActivationTimestamp(),
                                                           static_cast<int>(product->getStatus()),
                                                           product->getStatusAsMap(), tapTime)) {
        denyReason = ValidatorResult::CardProductNotActive;
        return false;
    }
    if (!ValidatorLogic::checkPassengerType(productId, passengerType, route)) {
        denyReason = ValidatorResult::CardNotAllowed;
        return false;
    }
    return true;
}

// Takes one from the card's transaction counter, which passed its range check
// and so is at least 1.
template <typename Card>
void decrementTransactionCounter(Card* card, const QString& tag)
{
    const int counter = card->getTransactionCounter();
    qInfo().noquote().nospace() << tag << "Decrementing Transaction # from " << counter << " to " << counter - 1;
    card->setTransactionCounter(static_cast<unsigned>(counter - 1));
}

// A refused tap never reads as valid: one refused without a deny reason is
// reported as an internal error.
void refuseWithReason(bool accepted, int& denyReason, const QString& tag);

// The card's own part of an outcome: uid, template, the image as it will be
// written, issue time and chip type.
void describeCard(ValidatorResult& result, const RfidCard& card, const QDateTime& issueTime);
// Journeys before and after a stored-journeys tap that took `taken`; a count below
// zero shows as none.
void describeJourneys(ValidatorResult& result, qint64 after, int taken);

// The passback window in seconds: the back office's "PASSBACK_TIME" when the
// unit has it, else "validator/passbackTime". Logs where it came from.
int passbackWindow(DBManager& db, const Configuration& configuration, const QString& tag);

// Asks the database service whether the card is blacklisted (blocking, bounded
// by "db/timeout_ms"); on an entry, `status` is the card status it calls for.
// No answer, or an error, counts as not blacklisted.
bool lookUpBlacklist(DBManager& db, const QString& uid, const QString& tag, int& status);

// End of a period pass: never for a pending pass; else its activation plus its
// days, exact to the second when `hourly`, otherwise 00:00 UTC of that day.
QDateTime passExpiry(int status, const QDateTime& activation, int days, bool hourly);
// Whole calendar days (UTC) a period pass has left at `tapTime`.
int passRemainingDays(int status, const QDateTime& activation, int days, const QDateTime& expiry,
                      const QDateTime& tapTime);

// A count for the validation result, held within int.
int toResultCount(qint64 count);

// A count that a card format hands out unsigned, read as the signed number the card
// holds: a card carrying -1 must not read as a count of four thousand million.
inline int cardCount(unsigned raw)
{
    return static_cast<int>(raw);
}

// Journeys or days as a result shows them: none below zero, and held within int.
int shownCount(qint64 count);

// A period pass of no days (0 or below) would end the moment it is used: it is
// refused as expired, never accepted. Sets the expiry text to the day it would end
// if used at `tapTime`, and logs why.
bool passHoldsNoDays(qint64 days, const QDateTime& tapTime, QString& expiryText, const QString& tag);

// A time as the validators' log lines show it.
QString text(const QDateTime& time);

// The route's vehicle id as the number a card stores; 0 when it is none.
int vehicleNumber(const ferovo::Route& route);

// The route position and the passenger type's name, when the route knows them.
void describeRoute(ValidatorResult& result, const ferovo::Route* route, int passengerType);

// The card image as the format `Card` when its template names that format,
// else null.
template <typename Card, typename Image>
Card* cardAs(Image* card)
{
    return card && card->getTemplate() == Card::MyTemplate ? dynamic_cast<Card*>(card) : nullptr;
}

// A card's period passes followed by its stored journeys, each in ascending
// product status (`statusOf`); products of equal status keep their slot order.
template <typename Product, typename StatusOf>
QList<Product*> inStatusOrder(QList<Product*> passes, QList<Product*> journeys, StatusOf statusOf)
{
    const auto byStatus = [&statusOf](const Product* a, const Product* b) { return statusOf(a) < statusOf(b); };
    std::stable_sort(passes.begin(), passes.end(), byStatus);
    std::stable_sort(journeys.begin(), journeys.end(), byStatus);
    return passes + journeys;
}

}  // namespace cardtap
