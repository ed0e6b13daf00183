/*
 * Decides whether a DES v2 card may ride on the current route and records the tap on the in-memory
 * card. validate casts the card and builds a Transaction. processCardTransaction then stamps the
 * shared tapTime, picks the products valid on the route, runs card-wide checks, and tries period
 * passes before stored journeys. Only a success decrements the transaction counter and adds a
 * usage-log entry. The first failing step leaves its deny reason in the Transaction, which
 * getValidationResult turns into the result that getResult hands out; methods reading tapTime rely
 * on its being set first.
 */
#include "validator/vaxodesvalidator_v2.h"

#include "data/dbmanager.h"
#include "ferovo/trip/route.h"
#include "manager/taggedlog.h"
#include "validator/cardtap.h"
#include "validator/tapclock.h"
#include "validator/validatorlogic.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr TaggedLog logLine("[validator::VaxoDESv2] ");

// Product status codes compared against getStatus(); a product with any other status counts as
// neither expired nor active in the checks below.
constexpr int kExpired = 12;
constexpr int kActive = 15;

// The usage-log product types: pass of slot 0, pass of slot 1, stored journeys.
constexpr int kEntrySlot0 = 1;
constexpr int kEntrySlot1 = 2;
constexpr int kEntryStoredJourneys = 3;
// Index passed to updateStateFlags for stored journeys, whereas a pass passes its slot number.
constexpr int kStoredJourneysFlag = 2;

// Device type written into each usage-log entry; it is the same value that the result JSON reports
// for validators.
constexpr int kValidatorDeviceType = 6;

void sortByStatus(QList<VaxoDes_v2::PeriodPass*>& passes)
{
    // Sorts by ascending numeric status. The sort is stable, so passes with equal status keep the
    // card's order. Example: statuses 15 and 12 sort as 12, 15.
    std::stable_sort(passes.begin(), passes.end(), [](const VaxoDes_v2::PeriodPass* a, const VaxoDes_v2::PeriodPass* b) {
        return a->getStatus() < b->getStatus();
    });
}

}  // namespace

VaxoDesValidator_v2::VaxoDesValidator_v2(DBManager& db)
    : RfidValidator(db)
{
}

VaxoDesValidator_v2::~VaxoDesValidator_v2() = default;

bool VaxoDesValidator_v2::validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb& tickets)
{
    Q_UNUSED(tickets)
    result.reset();
    // A null from cardAs ends the tap as CardInvalid without touching the card.
    auto* desCard = cardtap::cardAs<VaxoDes_v2::Card>(card);
    if (!desCard) {
        logLine.warning() << "Card object creation failed";
        result.setDenyReason(ValidatorResult::CardInvalid);
        return false;
    }

    logLine.info() << "--- VALIDATION START ------------------------------------------";
    Transaction tx = createTransaction(desCard, route.get());
    const bool ok = processCardTransaction(desCard, route.get(), tx);
    cardtap::refuseWithReason(ok, tx.denyReason, logLine.tag());
    result = getValidationResult(tx);
    logLine.info() << "--- VALIDATION END --------------------------------------------";
    return ok;
}

ValidatorResult VaxoDesValidator_v2::getResult()
{
    // Returns a copy, so later taps do not change what a caller already holds.
    return result;
}

VaxoDesValidator_v2::Transaction VaxoDesValidator_v2::createTransaction(VaxoDes_v2::Card* card,
                                                                        ferovo::Route* route) const
{
    Transaction tx;
    tx.route = route;
    tx.card = card;
    // Starts from the card's own passenger type; processCommonChecks may replace it with the adult
    // type.
    tx.passengerType = card->getState()->getPassengerType();
    return tx;
}

bool VaxoDesValidator_v2::processCardTransaction(VaxoDes_v2::Card* card, ferovo::Route* route, Transaction& tx)
{
    // tapTime is fixed once at the start of processing, so every check, activation and log entry
    // of this tap uses the same instant.
    tapTime = standardiseTime(tapclock::nowUtc());

    // Without a route no product can be matched, so the tap is denied before the card is examined
    // further.
    if (!route) {
        logLine.warning() << "Card scanned while not on route. Will not be validated.";
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }

    // Products are picked before the card-wide checks, so a tap denied by those checks still
    // reports the product it would have used.
    const Flags flags = getValidFareProducts(card, route, tx);
    if (!processCommonChecks(card, route, tx))
        return false;
    if (!processFareProducts(card, route, tx, flags))
        return false;

    // Reached only on success. The counter drops first, so the usage-log entry written next
    // records the lowered counter.
    decrementTransactionCounter(card);
    addUsageLogEntry(tx);
    return true;
}

VaxoDesValidator_v2::Flags VaxoDesValidator_v2::getValidFareProducts(VaxoDes_v2::Card* card, ferovo::Route* route,
                                                                     Transaction& tx)
{
    Flags flags;
    logLine.info() << "Started collecting card fare products";
    logLine.info() << "Getting all period passes.";
    // Sorting by status makes the first pass that is valid on the route the one with the lowest
    // status code.
    QList<VaxoDes_v2::PeriodPass*> passes = card->periodPasses();
    sortByStatus(passes);
    logLine.info() << "Getting stored journeys.";

    QList<VaxoDes_v2::PeriodPass*> validPasses;
    for (VaxoDes_v2::PeriodPass* pass : passes) {
        if (!cardtap::validOnRoute(pass->getProductId(), *route, logLine.tag()))
            continue;
        validPasses.append(pass);
        // Slot 0 sets hasPeriodPass0; any other slot number sets hasPeriodPass1.
        if (pass->getPeriodPassNum() == 0)
            flags.hasPeriodPass0 = true;
        else
            flags.hasPeriodPass1 = true;
    }

    VaxoDes_v2::StoredJourneys* journeys = card->storedJourneys();
    // Stored journeys count only when the card has them and their product is valid on this route.
    if (journeys)
        flags.hasStoredJourneys = cardtap::validOnRoute(journeys->getProductId(), *route, logLine.tag());

    // A valid pass always wins over stored journeys here. The type is set only for journeys,
    // because processPeriodPass sets the pass type later.
    if (!validPasses.isEmpty()) {
        tx.periodPass = validPasses.first();
    } else if (flags.hasStoredJourneys) {
        tx.transactionType = ValidatorResult::StoredJourneysValidation;
        tx.storedJourneys = journeys;
    }
    return flags;
}

bool VaxoDesValidator_v2::processCommonChecks(VaxoDes_v2::Card* card, ferovo::Route* route, Transaction& tx)
{
    const VaxoDes_v2::Info cardInfo = card->getInfo();
    // The customer is requested before any check can end the tap, and only for personalized cards.
    if (card->getState()->getCardType().personalized)
        dbManager.prefetchCustomer(cardInfo.getPassengerId());

    // The checks run in a fixed order and the first to fail decides the deny reason. For example,
    // a card that is both expired and has a bad counter is reported as
    // CardInvalidTransactionCounter.
    if (!ValidatorLogic::checkCardTransactionCounter(card->getTransactionCounter())) {
        tx.denyReason = ValidatorResult::CardInvalidTransactionCounter;
        return false;
    }
    if (!ValidatorLogic::checkCardIsIssued(card)) {
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }
    const int status = card->getState()->getStatus();
    if (cardtap::statusEndsTap(card, status, logLine.tag())) {
        tx.denyReason = mapCardStatusToDenyReason(status);
        return false;
    }
    // Expiry is judged on the UTC date of the tap; tx.expiry is handed over so the expiry text can
    // reach the result.
    if (cardtap::cardExpired(cardInfo.getExpiryDate(), tapTime.toUTC().date(), card->getUid(), logLine.tag(),
                             tx.expiry)) {
        tx.denyReason = ValidatorResult::CardExpired;
        return false;
    }
    if (!ValidatorLogic::checkCardIssuer(cardInfo.getIssuerId()) || !ValidatorLogic::checkCardVersion(card)) {
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }

    // Without the unit's own record there is no device to block a card in the name of.
    const Device::Ptr device = dbManager.device();
    if (!device) {
        logLine.critical() << "The unit's device record is not known yet. Tap denied.";
        tx.denyReason = ValidatorResult::InternalError;
        return false;
    }
    int newStatus = 0;
    // A listed card is blocked on the in-memory card and marked changed, so the block is written
    // back even though the tap is denied. When statusGoesOn lets the tap continue, this deny
    // reason is later replaced by Valid or by the reason of a later check.
    if (checkCardBlacklisted(card, newStatus)) {
        cardtap::blockCard(card, newStatus, *device, tapTime, logLine.tag());
        tx.cardChanged = true;
        tx.denyReason = mapCardStatusToDenyReason(newStatus);
        if (!cardtap::statusGoesOn(newStatus, logLine.tag()))
            return false;
    }

    // Passback compares the first usage-log entry with this route and tapTime.
    if (checkCardPassback(card, route)) {
        tx.denyReason = ValidatorResult::CardPassback;
        return false;
    }

    // Expired: the card itself is rewritten to the adult type and marked changed. Unreadable: only
    // this tap uses the adult type, and the card is left alone. Valid: the type from
    // createTransaction stays.
    switch (cardtap::passengerTypeExpiry(cardInfo.getPassengerTypeExpiryDate(), card->getUid(), logLine.tag())) {
    case cardtap::PassengerTypeExpiry::Expired:
        card->getState()->setPassengerType(cardtap::AdultPassengerType);
        tx.cardChanged = true;
        tx.passengerType = cardtap::AdultPassengerType;
        break;
    case cardtap::PassengerTypeExpiry::Unreadable:
        tx.passengerType = cardtap::AdultPassengerType;
        break;
    case cardtap::PassengerTypeExpiry::Valid:
        break;
    }

    // Clears any reason that a continuing blacklist status left behind.
    tx.denyReason = ValidatorResult::Valid;
    return true;
}

bool VaxoDesValidator_v2::checkCardBlacklisted(VaxoDes_v2::Card* card, int& status)
{
    return cardtap::lookUpBlacklist(dbManager, card->getUid(), logLine.tag(), status);
}

bool VaxoDesValidator_v2::checkCardPassback(VaxoDes_v2::Card* card, ferovo::Route* route)
{
    const QList<VaxoDes_v2::UsageLogEntry> log = card->getUsageLog();
    if (log.isEmpty()) {
        cardtap::skipPassbackOfUnusedCard(logLine.tag());
        return false;
    }
    // The code takes the first entry of the usage log as the last tap.
    const VaxoDes_v2::UsageLogEntry& last = log.first();
    // The entry's route id is what addUsageLogEntry writes from the route's axis id.
    return cardtap::passbackDetected(dbManager, configuration, logLine.tag(), last.getTimestamp(), last.getRouteId(),
                                     *route, tapTime);
}

bool VaxoDesValidator_v2::processFareProducts(VaxoDes_v2::Card* card, ferovo::Route* route, Transaction& tx,
                                              Flags flags)
{
    // Two separate tests. A card with no products at all is CardInvalid, while a card whose
    // products all fail the route check is CardNotAllowed. Example: a card holding only pass 0,
    // valid on another route, gives found 0 and CardNotAllowed.
    const Flags present = card->getState()->getCardType();
    if (!present.hasPeriodPass0 && !present.hasPeriodPass1 && !present.hasStoredJourneys) {
        logLine.info() << "Card does not contain any products";
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }
    const int found = int(flags.hasPeriodPass0) + int(flags.hasPeriodPass1) + int(flags.hasStoredJourneys);
    logLine.info() << "Found Products               : " << found;
    if (found == 0) {
        logLine.info() << "Card does not contain any valid products.";
        tx.denyReason = ValidatorResult::CardNotAllowed;
        return false;
    }
    printFareProducts(route, card, flags);

    // Passes are tried in status order, and the first that succeeds ends the search. A failing
    // pass leaves its deny reason, which the next attempt overwrites.
    QList<VaxoDes_v2::PeriodPass*> passes;
    if (flags.hasPeriodPass0)
        passes.append(card->getPeriodPass0());
    if (flags.hasPeriodPass1)
        passes.append(card->getPeriodPass1());
    sortByStatus(passes);
    for (VaxoDes_v2::PeriodPass* pass : passes) {
        if (processPeriodPass(card, route, pass, tx))
            return true;
    }
    // Stored journeys are tried only when no pass succeeded.
    if (flags.hasStoredJourneys && processStoredJourneys(card, route, card->getStoredJourneys(), tx))
        return true;

    // No reason is set here, so the tap keeps the reason and product pointers of the last
    // attempted product. For example, an expired pass followed by an empty journeys product leaves
    // CardInsufficientJourneys.
    logLine.critical() << "No valid products found in card";
    return false;
}

void VaxoDesValidator_v2::printPeriodPass(ferovo::Route* route, VaxoDes_v2::PeriodPass* pass) const
{
    logLine.info() << "Processing Period Pass Product #" << pass->getPeriodPassNum() << " : "
                   << route->findFareProduct(pass->getProductId()).toString();
    logLine.info() << "  --- Issued date             : " << cardtap::text(pass->getIssueTimestamp());
    logLine.info() << "  --- Type                    : " << "PeriodPass";
    logLine.info() << "  --- Status                  : " << VaxoDes_v2::PeriodPass::statusToString(pass->getStatus());
    logLine.info() << "  --- Activation date         : " << cardtap::text(pass->getActivationTimestamp());
    logLine.info() << "  --- Expiration date         : " << cardtap::text(getPeriodPassExpiryTimestamp(pass));
    logLine.info() << "  --- Initial # of days       : " << pass->getDays();
    logLine.info() << "  --- Remaining # of days     : " << getPeriodPassRemainingDays(pass);
}

void VaxoDesValidator_v2::printStoredJourneys(ferovo::Route* route, VaxoDes_v2::Card* card,
                                              VaxoDes_v2::StoredJourneys* journeys) const
{
    logLine.info() << "Processing Stored Journeys Product " << " : "
                   << route->findFareProduct(journeys->getProductId()).toString();
    logLine.info() << "  --- Issued date             : " << cardtap::text(journeys->getIssueTimestamp());
    logLine.info() << "  --- Type                    : " << "Stored Journeys";
    logLine.info() << "  --- Status                  : "
                   << VaxoDes_v2::StoredJourneys::statusToString(journeys->getStatus());
    logLine.info() << "  --- Activation date         : " << cardtap::text(journeys->getActivationTimestamp());
    logLine.info() << "  --- Initial # of journeys   : " << journeys->getJourneys();
    logLine.info() << "  --- Remaining # of journeys : " << card->getRemainingJourneys();
}

bool VaxoDesValidator_v2::processPeriodPass(VaxoDes_v2::Card* card, ferovo::Route* route,
                                            VaxoDes_v2::PeriodPass* pass, Transaction& tx)
{
    printPeriodPass(route, pass);

    // The transaction is pointed at this pass so that a failure reports it; tx.storedJourneys is
    // left as it was.
    tx.transactionAmount = 0;
    tx.transactionType = ValidatorResult::PeriodPassValidation;
    tx.denyReason = ValidatorResult::Valid;
    tx.periodPass = pass;

    // The pass is marked expired on the card, so the write-back records that even though the tap
    // fails.
    if (checkPeriodPassExpired(pass)) {
        card->setPeriodPassExpired(pass);
        tx.denyReason = ValidatorResult::CardExpired;
        tx.expiry = getPeriodPassExpiryTimestamp(pass).toString(QStringLiteral("yyyy/MM/dd"));
        tx.cardChanged = true;
        return false;
    }
    // tx.denyReason is handed over so that productUsable can give its own reason when it refuses.
    if (!cardtap::productUsable(pass, pass->getProductId(), tx.passengerType, route, tapTime, tx.denyReason))
        return false;
    if (cardtap::passHoldsNoDays(pass->getDays(), tapTime, tx.expiry, logLine.tag())) {
        tx.denyReason = ValidatorResult::CardExpired;
        return false;
    }
    // cardChanged is set even when the pass was already active, because a successful tap goes on
    // to decrement the counter and add a usage-log entry.
    setPeriodPassActive(card, pass);
    tx.cardChanged = true;
    return true;
}

bool VaxoDesValidator_v2::processStoredJourneys(VaxoDes_v2::Card* card, ferovo::Route* route,
                                                VaxoDes_v2::StoredJourneys* journeys, Transaction& tx)
{
    printStoredJourneys(route, card, journeys);

    tx.transactionType = ValidatorResult::StoredJourneysValidation;
    tx.denyReason = ValidatorResult::Valid;
    tx.transactionAmount = 0;
    tx.storedJourneys = journeys;

    // checkStoredJourneysExpired chooses the reason itself: CardExpired for the expired status, or
    // CardInsufficientJourneys for an active product with no journeys left. In either case the
    // product is marked expired on the card.
    if (checkStoredJourneysExpired(journeys, card, tx)) {
        card->setStoredJourneysExpired(journeys);
        tx.cardChanged = true;
        return false;
    }
    if (!cardtap::productUsable(journeys, journeys->getProductId(), tx.passengerType, route, tapTime,
                                tx.denyReason))
        return false;
    // A product not yet in use may sit on a card without journeys: there is
    // nothing to take, and the card's count must not go below zero.
    if (card->getRemainingJourneys() <= 0) {
        logLine.info() << "  --- No journeys left on the card.";
        tx.denyReason = ValidatorResult::CardInsufficientJourneys;
        return false;
    }

    // One journey is taken and recorded as the transaction amount, which addUsageLogEntry and the
    // result use to rebuild the count from before the tap.
    decrementProductJourneys(card);
    tx.transactionAmount = 1;
    setStoredJourneysActive(card, journeys);
    tx.cardChanged = true;
    return true;
}

bool VaxoDesValidator_v2::checkPeriodPassExpired(VaxoDes_v2::PeriodPass* pass) const
{
    // A pass with any status other than these two is never judged expired here.
    if (pass->getStatus() == kExpired)
        return true;
    // The test is strictly earlier. Example: an active pass whose computed expiry is 10:00 is
    // expired for a tap at 10:01 but still valid for a tap at 10:00.
    if (pass->getStatus() == kActive && getPeriodPassExpiryTimestamp(pass) < tapTime) {
        logLine.info() << "  --- Product has expired.";
        return true;
    }
    return false;
}

bool VaxoDesValidator_v2::checkStoredJourneysExpired(VaxoDes_v2::StoredJourneys* journeys, VaxoDes_v2::Card* card,
                                                     Transaction& tx) const
{
    if (journeys->getStatus() == kExpired) {
        tx.denyReason = ValidatorResult::CardExpired;
        return true;
    }
    // Only an active product runs out this way; a product not yet in use with no journeys is
    // refused later by processStoredJourneys without being marked expired.
    if (journeys->getStatus() == kActive && card->getRemainingJourneys() <= 0) {
        tx.denyReason = ValidatorResult::CardInsufficientJourneys;
        logLine.info() << "  --- Remaining journeys is 0. Product has Expired";
        return true;
    }
    return false;
}

QDateTime VaxoDesValidator_v2::getPeriodPassExpiryTimestamp(const VaxoDes_v2::PeriodPass* pass) const
{
    // The hourly setting is read from configuration on every call and passed to passExpiry along
    // with the status, activation time and days.
    return cardtap::passExpiry(pass->getStatus(), pass->getActivationTimestamp(), pass->getDays(),
                               configuration.get(QStringLiteral("zol/period_pass_hourly")).toBool());
}

int VaxoDesValidator_v2::getPeriodPassRemainingDays(const VaxoDes_v2::PeriodPass* pass) const
{
    // A null pass gives 0 remaining days.
    if (!pass)
        return 0;
    return cardtap::passRemainingDays(pass->getStatus(), pass->getActivationTimestamp(), pass->getDays(),
                                      getPeriodPassExpiryTimestamp(pass), tapTime);
}

bool VaxoDesValidator_v2::setPeriodPassActive(VaxoDes_v2::Card* card, VaxoDes_v2::PeriodPass* pass)
{
    // An active pass keeps its first activation time; only the first use sets the status, tapTime
    // and the state flag for its slot. Callers ignore the returned flag.
    if (pass->getStatus() == kActive)
        return false;
    logLine.info() << "Activating Period Pass #" << pass->getPeriodPassNum() << " on : " << cardtap::text(tapTime);
    pass->setStatus(kActive);
    pass->setActivationTimestamp(tapTime);
    card->updateStateFlags(pass->getPeriodPassNum(), true);
    return true;
}

bool VaxoDesValidator_v2::setStoredJourneysActive(VaxoDes_v2::Card* card, VaxoDes_v2::StoredJourneys* journeys)
{
    // Activation happens once, after the first journey is taken; later taps leave the activation
    // time unchanged.
    if (journeys->getStatus() == kActive)
        return false;
    logLine.info() << "Activating Stored Journeys Product" << " on : " << cardtap::text(tapTime);
    journeys->setStatus(kActive);
    journeys->setActivationTimestamp(tapTime);
    card->updateStateFlags(kStoredJourneysFlag, true);
    return true;
}

void VaxoDesValidator_v2::decrementProductJourneys(VaxoDes_v2::Card* card)
{
    const int remaining = card->getRemainingJourneys();
    // The guard keeps the count from going below zero, so the unsigned cast below always receives
    // 0 or more.
    if (remaining <= 0)
        return;
    logLine.info() << "Decrementing journeys from " << remaining << " to " << remaining - 1;
    card->setRemainingJourneys(static_cast<unsigned>(remaining - 1));
}

void VaxoDesValidator_v2::decrementTransactionCounter(VaxoDes_v2::Card* card)
{
    cardtap::decrementTransactionCounter(card, logLine.tag());
}

void VaxoDesValidator_v2::addUsageLogEntry(Transaction& tx)
{
    const ferovo::Route* route = tx.route;
    VaxoDes_v2::UsageLogEntry entry;
    // Every field comes from the route as it stands at the tap; the destination stop is always
    // written as 0.
    entry.setDeviceId(static_cast<unsigned>(route->getDeviceId()));
    entry.setDeviceType(kValidatorDeviceType);
    entry.setFromStopId(static_cast<unsigned>(route->getCurrentStop().getId()));
    // Read after decrementTransactionCounter, so the entry holds the lowered counter.
    entry.setTransactionCounter(static_cast<unsigned>(tx.card->getTransactionCounter()));
    entry.setRouteExecutionId(static_cast<unsigned>(route->getRouteExecution().tripsExecutionId));
    // The entry's route id is filled with the axis id, which checkCardPassback later reads back.
    entry.setRouteId(static_cast<unsigned>(route->getAxisId()));
    entry.setToStopId(0);
    // When both product pointers are set, the stored journeys block runs second, so its product id
    // and type win.
    if (tx.periodPass) {
        entry.setProductId(static_cast<unsigned>(tx.periodPass->getProductId()));
        entry.setProductType(tx.periodPass->getPeriodPassNum() == 0 ? kEntrySlot0 : kEntrySlot1);
    }
    if (tx.storedJourneys) {
        const int remaining = tx.card->getRemainingJourneys();
        entry.setProductId(static_cast<unsigned>(tx.storedJourneys->getProductId()));
        entry.setProductType(kEntryStoredJourneys);
        // The count before the tap is rebuilt from the count after it. Example: 4 left and an
        // amount of 1 give before 5 and after 4. The sum is taken in 64 bits.
        entry.setJourneysBefore(static_cast<unsigned>(cardtap::toResultCount(qint64(remaining) + tx.transactionAmount)));
        entry.setJourneysAfter(static_cast<unsigned>(remaining));
    }
    entry.setTimeStamp(tapTime);
    tx.card->addUsageLogEntry(entry);
}

ValidatorResult VaxoDesValidator_v2::getValidationResult(Transaction& tx) const
{
    ValidatorResult outcome;
    outcome.reset();
    outcome.setDenyReason(static_cast<ValidatorResult::DenyReason>(tx.denyReason));
    outcome.setTimeStamp(tapTime);
    // The tap counts as accepted exactly when no deny reason remains, which processCommonChecks
    // ensures on its continuing blacklist path.
    outcome.setResult(tx.denyReason == ValidatorResult::Valid);
    outcome.setTransactionType(static_cast<ValidatorResult::TransactionType>(tx.transactionType));
    outcome.setShouldWriteBack(tx.cardChanged);
    outcome.setExpiry(tx.expiry);

    if (tx.periodPass) {
        outcome.setFareProductId(tx.periodPass->getProductId());
        outcome.setFpActivationTimestamp(tx.periodPass->getActivationTimestamp());
    }
    // Stored journeys are applied after the pass, so when both are set their product id and
    // activation time are the ones reported.
    if (tx.storedJourneys) {
        outcome.setFareProductId(tx.storedJourneys->getProductId());
        outcome.setFpActivationTimestamp(tx.storedJourneys->getActivationTimestamp());
    }

    VaxoDes_v2::Card* card = tx.card;
    const VaxoDes_v2::Info cardInfo = card->getInfo();
    cardtap::describeCard(outcome, *card, cardInfo.getIssueTimestamp());

    // Passenger details are reported only for personalized cards, the same cards for which
    // processCommonChecks requested the customer.
    if (card->getState()->getCardType().personalized) {
        outcome.setPassengerId(cardInfo.getPassengerId());
        outcome.setPassenger(dbManager.findCustomer(cardInfo.getPassengerId()));
    }

    // Remaining days or journeys are added only for the matching transaction type; any other type
    // reports neither.
    if (tx.transactionType == ValidatorResult::PeriodPassValidation) {
        outcome.setRemainingPassDays(getPeriodPassRemainingDays(tx.periodPass));
    } else if (tx.transactionType == ValidatorResult::StoredJourneysValidation) {
        cardtap::describeJourneys(outcome, card->getRemainingJourneys(), tx.transactionAmount);
    }

    cardtap::describeRoute(outcome, tx.route, tx.passengerType);
    return outcome;
}

ValidatorResult::DenyReason VaxoDesValidator_v2::mapCardStatusToDenyReason(int status)
{
    return cardtap::denyReasonOfStatus(status);
}

int VaxoDesValidator_v2::mapBlockReasonToCardStatus(SCBlacklistEntry::BlockReason reason)
{
    return cardtap::statusOfBlockReason(reason);
}

void VaxoDesValidator_v2::printFareProducts(ferovo::Route* route, VaxoDes_v2::Card* card, Flags flags) const
{
    // Prints one line per product valid on this route, as "[slot] name (id/PeriodPass/status)";
    // stored journeys use the same form without a slot.
    const auto printPass = [route](VaxoDes_v2::PeriodPass* pass) {
        logLine.info() << QStringLiteral("  [%1] %2 (%3/%4/%5)")
                      .arg(QString::number(pass->getPeriodPassNum()),
                           route->findFareProduct(pass->getProductId()).getName(),
                           QString::number(pass->getProductId()), QStringLiteral("PeriodPass"),
                           VaxoDes_v2::PeriodPass::statusToString(pass->getStatus()));
    };
    if (flags.hasPeriodPass0)
        printPass(card->getPeriodPass0());
    if (flags.hasPeriodPass1)
        printPass(card->getPeriodPass1());
    if (flags.hasStoredJourneys) {
        VaxoDes_v2::StoredJourneys* journeys = card->getStoredJourneys();
        logLine.info() << QStringLiteral("  %1 (%2/%3/%4)")
                      .arg(route->findFareProduct(journeys->getProductId()).getName(),
                           QString::number(journeys->getProductId()), QStringLiteral("StoredJourneys"),
                           VaxoDes_v2::StoredJourneys::statusToString(journeys->getStatus()));
    }
}
