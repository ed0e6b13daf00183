#pragma once

#include "data/SCBlacklistEntry.h"
#include "validator/validatorresult.h"

#include <QDateTime>
#include <QString>

class Configuration;
class DBManager;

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

// A time as the validators' log lines show it.
QString text(const QDateTime& time);

// The route's vehicle id as the number a card stores; 0 when it is none.
int vehicleNumber(const ferovo::Route& route);

// The route position and the passenger type's name, when the route knows them.
void describeRoute(ValidatorResult& result, const ferovo::Route* route, int passengerType);

}  // namespace cardtap
