/*
 * Runs one tap of a VaxoDOR card. validate casts the generic card, builds a Transaction that
 * points at the card and the route, and processCardTransaction then works in a fixed order:
 * fare-product lookup, card-level checks (issued, status, expiry, issuer and version, carrier,
 * blacklist, passback), product processing, and finally the usage-log entry. Each step writes its
 * deny reason and product pointers into that shared Transaction, and getValidationResult turns it
 * into the ValidatorResult stored in result for getResult. tapTime is fixed once per tap, and
 * every expiry, activation and log timestamp reads it. The card image is edited in place, and
 * cardChanged tells the caller to write it back.
 */
#include "validator/vaxodorvalidator.h"

#include "data/dbmanager.h"
#include "ferovo/trip/route.h"
#include "manager/taggedlog.h"
#include "validator/cardtap.h"
#include "validator/tapclock.h"
#include "validator/validatorlogic.h"

#include <QDebug>

#include <limits>

namespace {

constexpr TaggedLog logLine("[validator::VaxoDOR] ");

// Product status values compared with getStatus(). A product in neither state is treated as not
// yet in use: a valid tap activates it, and it cannot run out by time.
constexpr unsigned kExpired = 12;
constexpr unsigned kActive = 15;

// Product type values written into the usage-log entry, and the state-flag indexes passed to
// updateStateFlags when a product is activated.
constexpr unsigned kEntryPeriodPass = 1;
constexpr unsigned kEntryStoredJourneys = 2;
constexpr int kPeriodPassFlag = 0;
constexpr int kStoredJourneysFlag = 1;

// Device type stamped on every usage-log entry this validator writes.
constexpr unsigned kValidatorDeviceType = 6;

// The card keeps its product ids unsigned; the route's are ints.
int routeProductId(unsigned id)
{
    // Ids above INT_MAX become -1 instead of wrapping to an arbitrary negative number; for
    // example, 3000000000 gives -1 and 42 stays 42.
    return id > unsigned(std::numeric_limits<int>::max()) ? -1 : int(id);
}

}  // namespace

VaxoDorValidator::VaxoDorValidator(DBManager& db)
    : RfidValidator(db)
{
}

VaxoDorValidator::~VaxoDorValidator() = default;

bool VaxoDorValidator::validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb& tickets)
{
    Q_UNUSED(tickets)
    result.reset();
    auto* dorCard = cardtap::cardAs<VaxoDOR::Card>(card);
    // A card that cannot be viewed as a VaxoDOR card is refused before any Transaction exists, and
    // the image is never touched.
    if (!dorCard) {
        logLine.warning() << "Card object creation failed";
        result.setDenyReason(ValidatorResult::CardInvalid);
        return false;
    }

    logLine.info() << "--- VALIDATION START ------------------------------------------";
    Transaction tx = createTransaction(dorCard, route.get());
    const bool ok = processCardTransaction(dorCard, route.get(), tx);
    cardtap::refuseWithReason(ok, tx.denyReason, logLine.tag());
    // result is replaced with the full outcome on success and on refusal alike, so getResult
    // always describes this tap.
    result = getValidationResult(tx);
    logLine.info() << "--- VALIDATION END --------------------------------------------";
    return ok;
}

ValidatorResult VaxoDorValidator::getResult()
{
    return result;
}

VaxoDorValidator::Transaction VaxoDorValidator::createTransaction(VaxoDOR::Card* card, ferovo::Route* route) const
{
    // Only route and card are filled. Every other field keeps its default: a valid period-pass tap
    // with no product and no change to the card.
    Transaction tx;
    tx.route = route;
    tx.card = card;
    return tx;
}

bool VaxoDorValidator::processCardTransaction(VaxoDOR::Card* card, ferovo::Route* route, Transaction& tx)
{
    // Set before the route check, so getValidationResult has a timestamp even when the tap is
    // refused for having no route.
    tapTime = standardiseTime(tapclock::nowUtc());

    // Off route there is nothing to check products against, so the card is refused as invalid and
    // left unchanged.
    if (!route) {
        logLine.warning() << "Card scanned while not on route. Will not be validated.";
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }

    // Products are looked up before the card-level checks, so tx already names a product when a
    // common check refuses the tap. The outcome then still reports that product's id and
    // activation time.
    const Flags flags = getValidFareProducts(card, route, tx);
    if (!processCommonChecks(card, route, tx))
        return false;
    if (!processFareProducts(card, route, tx, flags))
        return false;

    // Only a tap that passed every check leaves a usage-log entry on the card.
    addUsageLogEntry(tx);
    return true;
}

VaxoDorValidator::Flags VaxoDorValidator::getValidFareProducts(VaxoDOR::Card* card, ferovo::Route* route,
                                                               Transaction& tx)
{
    Flags flags;
    logLine.info() << "Started collecting card fare products";
    logLine.info() << "Getting all period passes.";
    // The records are tested whatever the presence flags say: an absent one holds product id 0.
    flags.hasPeriodPass = cardtap::validOnRoute(card->getPeriodPass()->getProductId(), *route, logLine.tag());
    logLine.info() << "Getting stored journeys.";
    flags.hasStoredJourneys = cardtap::validOnRoute(card->getStoredJourneys()->getProductId(), *route, logLine.tag());

    // The period pass wins when both records fit the route. If neither fits, tx keeps no product
    // and the default PeriodPassValidation type.
    if (flags.hasPeriodPass) {
        tx.periodPass = card->getPeriodPass();
    } else if (flags.hasStoredJourneys) {
        tx.transactionType = ValidatorResult::StoredJourneysValidation;
        tx.storedJourneys = card->getStoredJourneys();
    }
    // The flags say which records fit this route, not which ones the card holds;
    // processFareProducts compares the two.
    return flags;
}

bool VaxoDorValidator::processCommonChecks(VaxoDOR::Card* card, ferovo::Route* route, Transaction& tx)
{
    const VaxoDOR::Info cardInfo = card->getInfo();
    // The checks run from cheapest to those needing the database, and the first failure fixes the
    // deny reason.
    if (!ValidatorLogic::checkCardIsIssued(card)) {
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }
    const int status = card->getState().getStatus();
    if (cardtap::statusEndsTap(card, status, logLine.tag())) {
        tx.denyReason = mapCardStatusToDenyReason(status);
        return false;
    }
    // Expiry is judged on the UTC calendar date of the tap, not on the time of day.
    if (cardtap::cardExpired(cardInfo.getExpiryDate(), tapTime.toUTC().date(), card->getUid(), logLine.tag(),
                             tx.expiry)) {
        tx.denyReason = ValidatorResult::CardExpired;
        return false;
    }
    if (!ValidatorLogic::checkCardIssuer(cardInfo.getIssuerId()) || !ValidatorLogic::checkCardVersion(card)) {
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }

    const Device::Ptr device = dbManager.device();
    // The carrier check runs before the null test below. checkCardCarrierId lets any card pass
    // when the device is unknown, so such a tap ends in InternalError rather than
    // CardOtherCarrier.
    if (!checkCardCarrierId(card, device.get())) {
        tx.denyReason = ValidatorResult::CardOtherCarrier;
        return false;
    }
    // Without the unit's own record there is no carrier to compare with and no
    // device to block a card in the name of.
    if (!device) {
        logLine.critical() << "The unit's device record is not known yet. Tap denied.";
        tx.denyReason = ValidatorResult::InternalError;
        return false;
    }
    int newStatus = 0;
    // A blacklist hit blocks the card on the image and marks it for write-back even when the tap
    // is then refused, so the block reaches the card. If statusGoesOn allows the tap to continue,
    // the deny reason set here is overwritten with Valid once passback is also clear.
    if (checkCardBlacklisted(card, newStatus)) {
        cardtap::blockCard(card, newStatus, *device, tapTime, logLine.tag());
        tx.cardChanged = true;
        tx.denyReason = mapCardStatusToDenyReason(newStatus);
        if (!cardtap::statusGoesOn(newStatus, logLine.tag()))
            return false;
    }

    if (checkCardPassback(card, route)) {
        tx.denyReason = ValidatorResult::CardPassback;
        return false;
    }
    // Reached only when every check passed, including a blacklist status that lets the tap go on.
    tx.denyReason = ValidatorResult::Valid;
    return true;
}

bool VaxoDorValidator::checkCardCarrierId(VaxoDOR::Card* card, const Device* device)
{
    const int carrierId = card->getInfo().getCarrierId();
    // A card that names no carrier travels with any; a device not known yet is
    // dealt with by the caller.
    if (carrierId <= 0 || !device || carrierId == device->carrierId()) {
        // Logs only when the card names no carrier or the device is known. For example, carrier 5
        // with no device record passes silently and is left to the caller.
        if (carrierId <= 0 || device)
            logLine.info() << "Carrier ID is valid          : " << carrierId;
        return true;
    }
    logLine.warning() << "Card has invalid carrier id.";
    return false;
}

bool VaxoDorValidator::checkCardBlacklisted(VaxoDOR::Card* card, int& status)
{
    return cardtap::lookUpBlacklist(dbManager, card->getUid(), logLine.tag(), status);
}

bool VaxoDorValidator::checkCardPassback(VaxoDOR::Card* card, ferovo::Route* route)
{
    const VaxoDOR::UsageLogEntry last = card->getUsageLogEntry();
    // The card's default entry holds 1990-01-01 00:00 on the unit's own clock.
    const QDateTime neverLocal(QDate(1990, 1, 1), QTime(0, 0), Qt::LocalTime);
    // A card never used has no earlier tap to compare with, so passback cannot apply.
    if (last.getTimestamp() == neverLocal) {
        cardtap::skipPassbackOfUnusedCard(logLine.tag());
        return false;
    }
    // Passback compares the last entry's time and route with this tap on the current route.
    return cardtap::passbackDetected(dbManager, configuration, logLine.tag(), last.getTimestamp(), last.getRouteId(),
                                     *route, tapTime);
}

bool VaxoDorValidator::processFareProducts(VaxoDOR::Card* card, ferovo::Route* route, Transaction& tx, Flags flags)
{
    // present lists the records the card holds, while flags lists those that fit the route. A card
    // with records that all belong to other routes, for example only stored journeys whose product
    // is not on this route, gets CardNotAllowed rather than CardInvalid.
    const Flags present = card->getState().getCardType();
    if (!present.hasPeriodPass && !present.hasStoredJourneys) {
        logLine.info() << "Card does not contain any products.";
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }
    const int found = int(flags.hasPeriodPass) + int(flags.hasStoredJourneys);
    logLine.info() << "Found Products               : " << found;
    if (found == 0) {
        logLine.info() << "Card does not contain any valid products.";
        tx.denyReason = ValidatorResult::CardNotAllowed;
        return false;
    }
    printFareProducts(route, card, flags);

    // The period pass is tried first. If it is refused, the stored journeys get their own try,
    // which resets the type and deny reason. tx.periodPass stays set, and later readers let the
    // stored journeys win because they read them second. A period pass marked expired on that
    // failed try stays expired on the image.
    if (flags.hasPeriodPass && processPeriodPass(card, route, card->getPeriodPass(), tx))
        return true;
    if (flags.hasStoredJourneys && processStoredJourneys(card, route, card->getStoredJourneys(), tx))
        return true;

    // Reached when every product tried was refused; tx keeps the deny reason of the last one.
    logLine.critical() << "No valid products found in card";
    return false;
}

void VaxoDorValidator::printPeriodPass(ferovo::Route* route, VaxoDOR::PeriodPass* pass) const
{
    logLine.info() << "Processing Product            : "
                   << route->findFareProduct(routeProductId(pass->getProductId())).toString();
    logLine.info() << "  --- Issued date             : " << cardtap::text(pass->getIssueTimestamp());
    logLine.info() << "  --- Type                    : " << "PeriodPass";
    logLine.info() << "  --- Status                  : " << VaxoDOR::PeriodPass::statusToString(int(pass->getStatus()));
    logLine.info() << "  --- Activation date         : " << cardtap::text(pass->getActivationTimestamp());
    logLine.info() << "  --- Expiration date         : " << cardtap::text(getPeriodPassExpiryTimestamp(pass));
    logLine.info() << "  --- Initial # of days       : " << cardtap::cardCount(pass->getDays());
    logLine.info() << "  --- Remaining # of days     : " << getPeriodPassRemainingDays(pass);
}

void VaxoDorValidator::printStoredJourneys(ferovo::Route* route, VaxoDOR::StoredJourneys* journeys) const
{
    logLine.info() << "Processing Product            : "
                   << route->findFareProduct(routeProductId(journeys->getProductId())).toString();
    logLine.info() << "  --- Issued date             : " << cardtap::text(journeys->getIssueTimestamp());
    logLine.info() << "  --- Type                    : " << "Stored Journeys";
    logLine.info() << "  --- Status                  : "
                   << VaxoDOR::StoredJourneys::statusToString(int(journeys->getStatus()));
    logLine.info() << "  --- Activation date         : " << cardtap::text(journeys->getActivationTimestamp());
    logLine.info() << "  --- Remaining # of journeys : " << cardtap::cardCount(journeys->getRemainingJourneys());
}

bool VaxoDorValidator::processPeriodPass(VaxoDOR::Card* card, ferovo::Route* route, VaxoDOR::PeriodPass* pass,
                                         Transaction& tx)
{
    printPeriodPass(route, pass);

    // Resets the record so it describes this pass alone, whatever an earlier step set.
    tx.transactionAmount = 0;
    tx.transactionType = ValidatorResult::PeriodPassValidation;
    tx.denyReason = ValidatorResult::Valid;
    tx.periodPass = pass;

    // An expired pass has its expired status written onto the card, which is why the image must be
    // written back even though the tap is refused.
    if (checkPeriodPassExpired(pass)) {
        card->setPeriodPassExpired(pass);
        tx.denyReason = ValidatorResult::CardExpired;
        tx.expiry = getPeriodPassExpiryTimestamp(pass).toString(QStringLiteral("yyyy/MM/dd"));
        tx.cardChanged = true;
        return false;
    }
    // On refusal, productUsable leaves its own reason in tx.denyReason, so none is set here.
    if (!cardtap::productUsable(pass, routeProductId(pass->getProductId()), card->getState().getPassengerType(),
                                route, tapTime, tx.denyReason))
        return false;
    if (cardtap::passHoldsNoDays(cardtap::cardCount(pass->getDays()), tapTime, tx.expiry, logLine.tag())) {
        tx.denyReason = ValidatorResult::CardExpired;
        return false;
    }
    // cardChanged is set even for an already active pass, because addUsageLogEntry adds an entry
    // to the image after this returns.
    setPeriodPassActive(card, pass);
    tx.cardChanged = true;
    return true;
}

bool VaxoDorValidator::processStoredJourneys(VaxoDOR::Card* card, ferovo::Route* route,
                                             VaxoDOR::StoredJourneys* journeys, Transaction& tx)
{
    printStoredJourneys(route, journeys);

    // Overwrites whatever a refused period pass left in the record.
    tx.transactionType = ValidatorResult::StoredJourneysValidation;
    tx.denyReason = ValidatorResult::Valid;
    tx.transactionAmount = 0;
    tx.storedJourneys = journeys;

    // checkStoredJourneysExpired sets the deny reason itself: CardExpired for an expired status,
    // or CardInsufficientJourneys for an active product with no journeys. Both cases are marked
    // expired on the card.
    if (checkStoredJourneysExpired(journeys, tx)) {
        card->setStoredJourneysExpired(journeys);
        tx.cardChanged = true;
        return false;
    }
    if (!cardtap::productUsable(journeys, routeProductId(journeys->getProductId()), card->getState().getPassengerType(),
                                route, tapTime, tx.denyReason))
        return false;
    // A product not yet in use may have been loaded without journeys: there is
    // nothing to take, and the count must never go below zero.
    if (cardtap::cardCount(journeys->getRemainingJourneys()) <= 0) {
        logLine.info() << "  --- No journeys left on the product.";
        tx.denyReason = ValidatorResult::CardInsufficientJourneys;
        return false;
    }

    // The count is lowered before activation and the log entry. transactionAmount of 1 lets
    // addUsageLogEntry rebuild the count before the tap: 5 left becomes 4, and the entry records 5
    // before and 4 after.
    decrementProductJourneys(journeys);
    tx.transactionAmount = 1;
    setStoredJourneysActive(card, journeys);
    tx.cardChanged = true;
    return true;
}

bool VaxoDorValidator::checkPeriodPassExpired(VaxoDOR::PeriodPass* pass) const
{
    if (pass->getStatus() == kExpired)
        return true;
    // Only an active pass can run out by time. A pass not yet activated has no activation time to
    // count from, so it is never expired here.
    if (pass->getStatus() == kActive && getPeriodPassExpiryTimestamp(pass) < tapTime) {
        logLine.info() << "  --- Product has expired.";
        return true;
    }
    return false;
}

bool VaxoDorValidator::checkStoredJourneysExpired(VaxoDOR::StoredJourneys* journeys, Transaction& tx) const
{
    if (journeys->getStatus() == kExpired) {
        tx.denyReason = ValidatorResult::CardExpired;
        return true;
    }
    // Only an active product with no journeys is expired. An inactive one with none falls through
    // to processStoredJourneys, which refuses it without changing its status.
    if (journeys->getStatus() == kActive && cardtap::cardCount(journeys->getRemainingJourneys()) <= 0) {
        tx.denyReason = ValidatorResult::CardInsufficientJourneys;
        logLine.info() << "  --- Remaining journeys is 0. Product has Expired";
        return true;
    }
    return false;
}

QDateTime VaxoDorValidator::getPeriodPassExpiryTimestamp(const VaxoDOR::PeriodPass* pass) const
{
    // The expiry is derived from status, activation time and day count, with the configuration's
    // hourly flag changing how the days are counted; it is not stored on the card.
    return cardtap::passExpiry(int(pass->getStatus()), pass->getActivationTimestamp(),
                               cardtap::cardCount(pass->getDays()),
                               configuration.get(QStringLiteral("zol/period_pass_hourly")).toBool());
}

int VaxoDorValidator::getPeriodPassRemainingDays(const VaxoDOR::PeriodPass* pass) const
{
    // getValidationResult asks for remaining days whenever the type is PeriodPassValidation. That
    // includes taps where no pass was chosen and tx.periodPass is null, and those report 0.
    if (!pass)
        return 0;
    return cardtap::passRemainingDays(int(pass->getStatus()), pass->getActivationTimestamp(),
                                      cardtap::cardCount(pass->getDays()), getPeriodPassExpiryTimestamp(pass),
                                      tapTime);
}

bool VaxoDorValidator::setPeriodPassActive(VaxoDOR::Card* card, VaxoDOR::PeriodPass* pass)
{
    // Returns true only when it changes the pass. An active pass keeps its original activation
    // time, so its expiry does not move with each tap.
    if (pass->getStatus() == kActive)
        return false;
    logLine.info() << "Activating Period Pass Product on : " << cardtap::text(tapTime);
    pass->setStatus(kActive);
    pass->setActivationTimestamp(tapTime);
    // The card's state flag marks the slot as in use alongside the product's own status.
    card->updateStateFlags(kPeriodPassFlag, true);
    return true;
}

bool VaxoDorValidator::setStoredJourneysActive(VaxoDOR::Card* card, VaxoDOR::StoredJourneys* journeys)
{
    if (journeys->getStatus() == kActive)
        return false;
    logLine.info() << "Activating Stored Journeys Product on : " << cardtap::text(tapTime);
    journeys->setStatus(kActive);
    journeys->setActivationTimestamp(tapTime);
    card->updateStateFlags(kStoredJourneysFlag, true);
    return true;
}

void VaxoDorValidator::decrementProductJourneys(VaxoDOR::StoredJourneys* journeys)
{
    const int remaining = cardtap::cardCount(journeys->getRemainingJourneys());
    // The count never goes below zero, even if a caller skips the earlier checks.
    if (remaining <= 0)
        return;
    logLine.info() << "Decrementing journeys from " << remaining << " to " << remaining - 1;
    // remaining is at least 1 here, so the stored value is never negative.
    journeys->setRemainingJourneys(static_cast<unsigned>(remaining - 1));
}

void VaxoDorValidator::addUsageLogEntry(Transaction& tx)
{
    // The route is non-null here, because processCardTransaction returns before this on a missing
    // route.
    const ferovo::Route* route = tx.route;
    VaxoDOR::UsageLogEntry entry;
    entry.setDeviceId(static_cast<unsigned>(route->getDeviceId()));
    entry.setDeviceType(kValidatorDeviceType);
    entry.setFromStopId(static_cast<unsigned>(route->getCurrentStop().getId()));
    entry.setRouteExecutionId(static_cast<unsigned>(route->getRouteExecution().tripsExecutionId));
    entry.setVehicleId(route->getVehicleId());
    entry.setRouteId(static_cast<unsigned>(route->getAxisId()));
    entry.setToStopId(0);
    if (tx.periodPass) {
        entry.setProductId(tx.periodPass->getProductId());
        entry.setProductType(kEntryPeriodPass);
    }
    // Written after the period-pass block, so when both pointers are set, the stored journeys' id
    // and type are the ones logged.
    if (tx.storedJourneys) {
        const unsigned remaining = tx.storedJourneys->getRemainingJourneys();
        entry.setProductId(tx.storedJourneys->getProductId());
        entry.setProductType(kEntryStoredJourneys);
        // The count was already lowered, so adding the amount taken gives the count before the
        // tap.
        entry.setJourneysBefore(remaining + unsigned(tx.transactionAmount));
        entry.setJourneysAfter(remaining);
    }
    entry.setTimeStamp(tapTime);
    tx.card->addUsageLogEntry(entry);
}

ValidatorResult VaxoDorValidator::getValidationResult(Transaction& tx) const
{
    ValidatorResult outcome;
    outcome.reset();
    outcome.setDenyReason(static_cast<ValidatorResult::DenyReason>(tx.denyReason));
    outcome.setTimeStamp(tapTime);
    // The tap counts as successful only when the final deny reason is Valid. A blocked card that
    // was allowed to continue still succeeds.
    outcome.setResult(tx.denyReason == ValidatorResult::Valid);
    outcome.setTransactionType(static_cast<ValidatorResult::TransactionType>(tx.transactionType));
    outcome.setShouldWriteBack(tx.cardChanged);
    outcome.setExpiry(tx.expiry);

    if (tx.periodPass) {
        outcome.setFareProductId(routeProductId(tx.periodPass->getProductId()));
        outcome.setFpActivationTimestamp(tx.periodPass->getActivationTimestamp());
    }
    // As in the log entry, stored journeys override a period pass left in the record.
    if (tx.storedJourneys) {
        outcome.setFareProductId(routeProductId(tx.storedJourneys->getProductId()));
        outcome.setFpActivationTimestamp(tx.storedJourneys->getActivationTimestamp());
    }

    VaxoDOR::Card* card = tx.card;
    cardtap::describeCard(outcome, *card, card->getInfo().getIssueTimestamp());

    // Runs even when no pass was chosen; getPeriodPassRemainingDays then returns 0.
    if (tx.transactionType == ValidatorResult::PeriodPassValidation) {
        outcome.setRemainingPassDays(getPeriodPassRemainingDays(tx.periodPass));
    } else if (tx.transactionType == ValidatorResult::StoredJourneysValidation && tx.storedJourneys) {
        cardtap::describeJourneys(outcome, cardtap::cardCount(tx.storedJourneys->getRemainingJourneys()),
                                  tx.transactionAmount);
    }

    cardtap::describeRoute(outcome, tx.route, card->getState().getPassengerType());
    return outcome;
}

ValidatorResult::DenyReason VaxoDorValidator::mapCardStatusToDenyReason(int status)
{
    return cardtap::denyReasonOfStatus(status);
}

int VaxoDorValidator::mapBlockReasonToCardStatus(SCBlacklistEntry::BlockReason reason)
{
    return cardtap::statusOfBlockReason(reason);
}

// Lists only the records that fit the route, as the flags say, and not every record on the card.
void VaxoDorValidator::printFareProducts(ferovo::Route* route, VaxoDOR::Card* card, Flags flags) const
{
    const auto print = [route](unsigned id, const QString& type, const QString& status) {
        logLine.info() << QStringLiteral("  %1 (%2/%3/%4)")
                      .arg(route->findFareProduct(routeProductId(id)).getName(), QString::number(id), type, status);
    };
    if (flags.hasPeriodPass) {
        const VaxoDOR::PeriodPass* pass = card->getPeriodPass();
        print(pass->getProductId(), QStringLiteral("PeriodPass"),
              VaxoDOR::PeriodPass::statusToString(int(pass->getStatus())));
    }
    if (flags.hasStoredJourneys) {
        const VaxoDOR::StoredJourneys* journeys = card->getStoredJourneys();
        print(journeys->getProductId(), QStringLiteral("StoredJourneys"),
              VaxoDOR::StoredJourneys::statusToString(int(journeys->getStatus())));
    }
}
