#pragma once

#include <QDateTime>
#include <QString>

class RfidCard;

// What the DES v2 and DOR inspectors judge alike.
namespace inspection {

// Issued, not blocked, a known issuer and a supported layout; each check logs
// its own line. Monitored, AutoRealoadDisabled and Unblocked cards pass, as
// they pass the card validators.
bool commonCardChecks(RfidCard* card, int issuerId, const QString& tag);

// Whole calendar days (UTC) from `now` to a period pass's `expiry`: the pass's
// days while it is pending, none when it is neither active nor pending.
int passRemainingDays(int status, int days, const QDateTime& expiry, const QDateTime& now);

}  // namespace inspection
