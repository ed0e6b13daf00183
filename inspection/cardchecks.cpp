#include "inspection/cardchecks.h"

#include "cards/rfidcard.h"
#include "cards/vaxodes_v2/vaxodes_v2.h"
#include "cards/vaxodor/vaxodor.h"
#include "validator/cardtap.h"
#include "validator/validatorlogic.h"

namespace inspection {

namespace {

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
    if (cardtap::statusEndsTap(card, statusOf(card), tag))
        return false;
    if (!ValidatorLogic::checkCardIssuer(issuerId))
        return false;
    return ValidatorLogic::checkCardVersion(card);
}

int passRemainingDays(int status, int days, const QDateTime& expiry, const QDateTime& now)
{
    // These formats count from the expiry alone, also for a pass whose activation
    // lies ahead: with the unset instant as its activation that rule never applies.
    return cardtap::passRemainingDays(status, ValidatorLogic::unsetInstant(), days, expiry, now);
}

}  // namespace inspection
