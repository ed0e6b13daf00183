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

// A time as the validators' log lines show it.
QString text(const QDateTime& time);

// The route's vehicle id as the number a card stores; 0 when it is none.
int vehicleNumber(const ferovo::Route& route);

// The route position and the passenger type's name, when the route knows them.
void describeRoute(ValidatorResult& result, const ferovo::Route* route, int passengerType);

}  // namespace cardtap
