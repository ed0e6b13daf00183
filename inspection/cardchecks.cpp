#include "inspection/cardchecks.h"

#include "cards/rfidcard.h"
#include "cards/vaxodes_v2/vaxodes_v2.h"
#include "cards/vaxodor/vaxodor.h"
#include "validator/cardtap.h"
#include "validator/validatorlogic.h"

#include <QDebug>

#include <algorithm>

namespace inspection {

namespace {

constexpr int kProductActive = 15;
constexpr int kProductPending = 33;

int statusOf(RfidCard* card)
{
    if (auto* des = dynamic_cast<VaxoDes_v2::Card*>(card))
        return des->getState()->getStatus();
    if (auto* dor = dynamic_cast<VaxoDOR::Card*>(card))
        return dor->getState().getStatus();
    return -1;
}

}  // namespace

bool commonCardChecks(RfidCard* card, int issuerId, const QString& tag)
{
    if (!ValidatorLogic::checkCardIsIssued(card))
        return false;
    if (ValidatorLogic::checkCardBlocked(card)) {
        const int status = statusOf(card);
        if (!cardtap::statusLetsTapGoOn(status))
            return false;
        qInfo().noquote().nospace() << tag << "Card status (" << status << ") does not block the card.";
    }
    if (!ValidatorLogic::checkCardIssuer(issuerId))
        return false;
    return ValidatorLogic::checkCardVersion(card);
}

int passRemainingDays(int status, int days, const QDateTime& expiry, const QDateTime& now)
{
    if (status == kProductPending)
        return days;
    if (status != kProductActive)
        return 0;
    return cardtap::toResultCount(std::max<qint64>(0, now.toUTC().date().daysTo(expiry.toUTC().date())));
}

}  // namespace inspection
