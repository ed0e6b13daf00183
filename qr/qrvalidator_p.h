#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>

#include "validator/validatorresult.h"

class Configuration;
class DBManager;
class QrTicket;
class QrTicketFields;

namespace ferovo {
class Route;
}

// The checks that both QR validators run, in their one fixed order; each validator
// adds what only its format has.
namespace qrvalidation {

// The clock of the checks. Tests pin it to hit boundaries to the millisecond;
// nullptr brings the system clock back. Set it while no validation runs.
using Clock = QDateTime (*)();
void setClock(Clock clock);
// The current time in UTC.
QDateTime currentUtc();

// What a validator adds to the shared checks.
struct Format
{
    QString tag;            // starts every log line, e.g. "[Morvanev1] "
    QString scannedLine;    // the scan line before the ticket's text
    QString templateName;   // the ticket format's template
    QJsonObject ticketJson; // the ticket as the result carries it
    // Names the ticket's stop groups in the validator's result; may be empty.
    std::function<void()> nameStopGroups;
    // Whether the ticket is inside the tick it was made for, counted from its validity
    // start; logs a mismatch. May be empty.
    std::function<bool(const QDateTime& validityStart)> checkTicks;
};

// Runs the checks, leaving the outcome in `result` and the time they ran at in
// `validationTime`. Emits nothing: the validator signals once this returns.
void runChecks(const Format& format, const ferovo::Route& route, const QrTicket& ticket,
               const QrTicketFields& fields, const Configuration& configuration, DBManager& db,
               ValidatorResult& result, QDateTime& validationTime);

// The result of a call without a route or without a ticket of the validator's format:
// denied as unknown, with the time of the refusal.
void refuseUnusable(const QString& tag, const QString& templateName, ValidatorResult& result,
                    QDateTime& validationTime);

}  // namespace qrvalidation
