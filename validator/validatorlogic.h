#pragma once

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>

class RfidCard;

namespace ferovo {
class Route;
}

// Card and product checks that every card validator and the card inspectors
// apply alike. Static functions only, no state: they read their arguments and
// the card formats' constant tables, so any thread may call them. Each answers
// a plain value and logs what it found; none changes the card or the route.
class ValidatorLogic
{
public:
    ValidatorLogic() = delete;

    // The instant that means "never set": 1990-01-01 00:00:00 UTC.
    static QDateTime unsetInstant();
    // Whether a time holds that instant, in whatever zone it is written.
    static bool isUnset(const QDateTime& time);

    static bool checkCardTransactionCounter(int counter);
    static bool checkCardIssuer(int issuerId);
    // The three card checks below know the DES v3, DES v2 and DOR formats and
    // answer false for any other template.
    static bool checkCardIsIssued(RfidCard* card);
    static bool checkCardBlocked(RfidCard* card);
    static bool checkCardVersion(RfidCard* card);
    static bool checkCardExpired(const QDate& expiry, const QDate& reference);
    static bool checkPassengerTypeExpiry(const QDate& expiry);

    static bool checkPassback(const QDateTime& lastTap, int lastAxisId, const ferovo::Route* route,
                              const QDateTime& now, int windowSec);
    static int transferRemainingSec(const QDateTime& start, int validityMin, const QDateTime& now);
    // Seconds of free transfer left, 0 when the tap is no transfer.
    static int eligibleForTransfer(int productId, int lastProductId, const QDateTime& start,
                                   const ferovo::Route* route, const QDateTime& now);

    static bool checkPassengerType(int productId, int passengerType, const ferovo::Route* route);
    static bool checkProductIsAxial(int productId, const ferovo::Route* route);
    static bool checkProductValidInAxis(int productId, const ferovo::Route* route);
    static bool checkProductValidInRoute(int productId, const ferovo::Route* route);
    static bool checkProductValidInRouteOrAxis(int productId, const ferovo::Route* route);
    static bool checkProductEligibleForActivation(const QDateTime& activation, int status,
                                                  QMap<QString, int> statusMap, const QDateTime& now);

    // The time since the last tap, for log lines.
    static QString lastTapInterval(const QDateTime& last, const QDateTime& now);
};
