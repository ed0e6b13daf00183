/*
 * Decides one tap of a VaxoDESv3 card on the current trip and records its outcome in `result`,
 * which getResult hands back. validate casts the card, builds a Transaction and runs
 * processCardTransaction, which stamps `tapTime` once and then goes through the employee check,
 * product collection, common card checks and the fare products in that order, stopping at the
 * first refusal. Period passes and stored-journeys products are tried in the order
 * cardtap::inStatusOrder gives, keeping only those valid on the route; the first one that
 * validates wins. A stored-journeys tap within the fare product's validity period of the same
 * product's last use is a transfer and costs no journey. The card image is changed in place, and
 * `cardChanged` tells the caller whether it must be written back.
 */
#include "validator/vaxodesvalidator_v3.h"

#include "data/dbmanager.h"
#include "ferovo/trip/route.h"
#include "manager/taggedlog.h"
#include "validator/cardtap.h"
#include "validator/tapclock.h"
#include "validator/validatorlogic.h"

#include <QDebug>

namespace {

constexpr TaggedLog logLine("[validator::VaxoDESv3] ");

// Product types as stored on the card; getValidFareProducts, processFareProducts and
// checkProductExpired branch on them.
constexpr int kPeriodPass = 1;
constexpr int kStoredJourneys = 2;
// Product status codes. A product in neither status counts as not yet in use, so
// checkProductExpired never reports it expired.
constexpr int kExpired = 12;
constexpr int kActive = 15;

// Usage-log transaction types written by addUsageLogEntry; chainStart reads kTransferEntry back to
// find where a transfer chain began.
constexpr int kTransferEntry = 20;
constexpr int kPeriodPassEntry = 21;
constexpr int kStoredJourneysEntry = 22;

// Device type written into every usage-log entry this validator adds.
constexpr int kValidatorDeviceType = 6;

// Where the card's transfer chain started: a transfer carries the start of its
// chain, any other validation starts one.
QDateTime chainStart(const VaxoDes_v3::UsageLogEntry& last)
{
    return last.getTransType() == kTransferEntry ? last.getInitialTimestamp() : last.getTransTimestamp();
}

}  // namespace

VaxoDesValidator_v3::VaxoDesValidator_v3(DBManager& db)
    : RfidValidator(db)
{
}

VaxoDesValidator_v3::~VaxoDesValidator_v3() = default;

// Returns whether the tap went through without a hard refusal; the detailed outcome, including a
// deny reason, is in getResult afterwards.
bool VaxoDesValidator_v3::validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb& tickets)
{
    // Resets the previous tap's outcome first, so a failed cast does not leave the last card's
    // result in place.
    Q_UNUSED(tickets)
    result.reset();
    auto* desCard = cardtap::cardAs<VaxoDes_v3::Card>(card);
    if (!desCard) {
        logLine.warning() << "Card object creation failed";
        result.setDenyReason(ValidatorResult::CardInvalid);
        return false;
    }

    logLine.info() << "--- VALIDATION START ------------------------------------------";
    Transaction tx = createTransaction(desCard, route.get());
    const bool ok = processCardTransaction(desCard, route.get(), tx);
    // Passes the final deny reason along with the overall success flag, after all processing has
    // finished.
    cardtap::refuseWithReason(ok, tx.denyReason, logLine.tag());
    // Built even when processing failed, so a refused tap still reports whatever product,
    // passenger type and route information was gathered before the refusal.
    result = getValidationResult(tx);
    logLine.info() << "--- VALIDATION END --------------------------------------------";
    return ok;
}

ValidatorResult VaxoDesValidator_v3::getResult()
{
    return result;
}

// Starts with the card's stored passenger type; processCommonChecks may later switch it to Adult.
VaxoDesValidator_v3::Transaction VaxoDesValidator_v3::createTransaction(VaxoDes_v3::Card* card,
                                                                        ferovo::Route* route) const
{
    Transaction tx;
    tx.route = route;
    tx.card = card;
    tx.passengerType = card->getState().getPassengerType();
    return tx;
}

// Stamps the tap time once. All later expiry, passback, transfer and activation checks and the log
// entry use this same instant, so they agree with each other.
bool VaxoDesValidator_v3::processCardTransaction(VaxoDes_v3::Card* card, ferovo::Route* route, Transaction& tx)
{
    tapTime = standardiseTime(tapclock::nowUtc());

    // Employee cards return true but with deny reason EmployeeCard, so the result reports not
    // valid; the counter is not decremented, no log entry is added and the card is not marked
    // changed.
    if (checkEmployeeCard(card)) {
        tx.denyReason = ValidatorResult::EmployeeCard;
        return true;
    }
    if (!route) {
        logLine.warning() << "Card scanned while not on route. Will not be validated.";
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }

    // Collected before the common checks so that a tap refused there still reports the first valid
    // product and its transaction type.
    const QList<VaxoDes_v3::Product*> products = getValidFareProducts(card, route, tx);
    if (!processCommonChecks(card, route, tx))
        return false;
    if (!processFareProducts(card, route, tx, products))
        return false;

    // Only a tap that validated a product reaches here. The counter is decremented before the log
    // entry is built, so the entry records the decremented counter.
    decrementTransactionCounter(card);
    addUsageLogEntry(tx);
    return true;
}

bool VaxoDesValidator_v3::checkEmployeeCard(VaxoDes_v3::Card* card)
{
    if (!card->getState().getFlags()->employee)
        return false;
    const int employeeId = card->getInfo().getPassengerId();
    logLine.info() << "Employee card found : uid=" << card->getUid() << " employeeId=" << employeeId;
    emit foundEmployeeCard(card->getUid(), static_cast<uint>(employeeId));
    return true;
}

// Returns the card's products that are valid on the route, in cardtap::inStatusOrder order. It
// also seeds tx with the first one, and switches the transaction type when that first product is
// stored journeys; an empty list leaves tx untouched.
QList<VaxoDes_v3::Product*> VaxoDesValidator_v3::getValidFareProducts(VaxoDes_v3::Card* card, ferovo::Route* route,
                                                                      Transaction& tx)
{
    logLine.info() << "Started collecting card fare products";
    logLine.info() << "Getting all period passes.";
    const QList<VaxoDes_v3::Product*> passes = card->periodPassProducts();
    logLine.info() << "Getting all stored journeys.";
    const QList<VaxoDes_v3::Product*> journeys = card->storedJourneysProducts();
    logLine.info() << "Adding period passes and stored journeys.";

    QList<VaxoDes_v3::Product*> products;
    const auto statusOf = [](const VaxoDes_v3::Product* product) { return product->getStatus(); };
    for (VaxoDes_v3::Product* product : cardtap::inStatusOrder(passes, journeys, statusOf)) {
        if (cardtap::validOnRoute(product->getProductId(), *route, logLine.tag()))
            products.append(product);
    }
    if (!products.isEmpty()) {
        tx.product = products.first();
        if (tx.product->getProductType() == kStoredJourneys)
            tx.transactionType = ValidatorResult::StoredJourneysValidation;
    }
    return products;
}

// Runs the card-level checks in a fixed order: transaction counter, issue state, issuer and
// version, unit device record, carrier, card status, blacklist, passback, passenger-type expiry.
// The first failure sets the deny reason and returns false.
bool VaxoDesValidator_v3::processCommonChecks(VaxoDes_v3::Card* card, ferovo::Route* route, Transaction& tx)
{
    const VaxoDes_v3::Info cardInfo = card->getInfo();
    // Personalized cards get their customer prefetched here; getValidationResult later looks the
    // same passenger up.
    if (card->getState().getFlags()->personalized)
        dbManager.prefetchCustomer(cardInfo.getPassengerId());

    if (!ValidatorLogic::checkCardTransactionCounter(card->getTransactionCounter())) {
        tx.denyReason = ValidatorResult::CardInvalidTransactionCounter;
        return false;
    }
    if (!ValidatorLogic::checkCardIsIssued(card) || !ValidatorLogic::checkCardIssuer(cardInfo.getIssuerId())
        || !ValidatorLogic::checkCardVersion(card)) {
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }

    // Without the unit's own record there is no carrier to compare with and no
    // device to block a card in the name of.
    const Device::Ptr device = dbManager.device();
    if (!device) {
        logLine.critical() << "The unit's device record is not known yet. Tap denied.";
        tx.denyReason = ValidatorResult::InternalError;
        return false;
    }
    if (!checkCardCarrierId(card, *device)) {
        tx.denyReason = ValidatorResult::CardOtherCarrier;
        return false;
    }

    const int status = card->getState().getStatus();
    if (cardtap::statusEndsTap(card, status, logLine.tag())) {
        tx.denyReason = mapCardStatusToDenyReason(status);
        return false;
    }

    int newStatus = 0;
    // A blacklisted card is blocked on the card image and marked changed, so the block is written
    // back even if the tap is then refused. When the new status lets the tap go on, the deny
    // reason set here is cleared at the end of this method.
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

    // Expired: the card itself is rewritten to Adult. Unreadable: only this tap counts as Adult
    // and the card is left as it is.
    switch (cardtap::passengerTypeExpiry(cardInfo.getPassengerTypeExpiryDate(), card->getUid(), logLine.tag())) {
    case cardtap::PassengerTypeExpiry::Expired:
        card->state()->setPassengerType(cardtap::AdultPassengerType);
        tx.cardChanged = true;
        tx.passengerType = cardtap::AdultPassengerType;
        break;
    case cardtap::PassengerTypeExpiry::Unreadable:
        tx.passengerType = cardtap::AdultPassengerType;
        break;
    case cardtap::PassengerTypeExpiry::Valid:
        break;
    }

    // Clears any deny reason left by a blacklist entry whose status lets the tap continue.
    tx.denyReason = ValidatorResult::Valid;
    return true;
}

bool VaxoDesValidator_v3::checkCardCarrierId(VaxoDes_v3::Card* card, const Device& device)
{
    // Compared with the carrier of the unit's own device record; any mismatch refuses the tap as
    // another carrier's card.
    const qint64 carrierId = card->getInfo().getCarrierId();
    if (carrierId == device.carrierId()) {
        logLine.info() << "Carrier ID is valid          : " << carrierId;
        return true;
    }
    logLine.warning() << "Card has invalid carrier id.";
    return false;
}

bool VaxoDesValidator_v3::checkCardBlacklisted(VaxoDes_v3::Card* card, int& status)
{
    return cardtap::lookUpBlacklist(dbManager, card->getUid(), logLine.tag(), status);
}

// Checks passback against the entry at the front of the usage log, taken as the latest validation.
// A card with an empty log is never a passback.
bool VaxoDesValidator_v3::checkCardPassback(VaxoDes_v3::Card* card, ferovo::Route* route)
{
    const QList<VaxoDes_v3::UsageLogEntry> log = card->getUsageLog();
    if (log.isEmpty()) {
        cardtap::skipPassbackOfUnusedCard(logLine.tag());
        return false;
    }
    const VaxoDes_v3::UsageLogEntry& last = log.first();
    return cardtap::passbackDetected(dbManager, configuration, logLine.tag(), last.getTransTimestamp(),
                                     last.getRouteId(), *route, tapTime);
}

// Refuses with CardInvalid when no product slot flag is set, and with CardNotAllowed when no
// product is valid on the route. Otherwise it tries each product in list order and stops at the
// first success. If all fail, tx keeps the deny reason and product of the last one tried.
bool VaxoDesValidator_v3::processFareProducts(VaxoDes_v3::Card* card, ferovo::Route* route, Transaction& tx,
                                              QList<VaxoDes_v3::Product*> products)
{
    const VaxoDes_v3::Flags flags = *card->getState().getFlags();
    if (!flags.hasProduct0 && !flags.hasProduct1 && !flags.hasProduct2) {
        logLine.info() << "Card does not contain any products";
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }
    logLine.info() << "Found Products               : " << products.size();
    if (products.isEmpty()) {
        logLine.info() << "Card does not contain any valid products.";
        tx.denyReason = ValidatorResult::CardNotAllowed;
        return false;
    }
    printFareProducts(route, products);

    for (VaxoDes_v3::Product* product : products) {
        if (product->getProductType() == kPeriodPass) {
            if (processPeriodPass(card, route, product, tx))
                return true;
        } else if (product->getProductType() == kStoredJourneys) {
            if (processStoredJourneys(card, route, product, tx))
                return true;
        }
    }
    logLine.critical() << "No valid products found in card";
    return false;
}

void VaxoDesValidator_v3::printProduct(ferovo::Route* route, VaxoDes_v3::Product* product) const
{
    logLine.info() << "Processing Product #" << product->getProductNum() << " : "
                   << route->findFareProduct(product->getProductId()).toString();
    logLine.info() << "  --- Issued date             : " << cardtap::text(product->getIssueTimestamp());
    logLine.info() << "  --- Type                    : "
                   << VaxoDes_v3::Product::typeToString(product->getProductType());
    logLine.info() << "  --- Status                  : " << VaxoDes_v3::Product::statusToString(product->getStatus());
    logLine.info() << "  --- Activation date         : " << cardtap::text(product->getActivationTimestamp());
}

// Resets tx to this product before checking it, so an earlier product's failure does not leak into
// this attempt.
bool VaxoDesValidator_v3::processPeriodPass(VaxoDes_v3::Card* card, ferovo::Route* route,
                                            VaxoDes_v3::Product* product, Transaction& tx)
{
    printProduct(route, product);
    logLine.info() << "  --- Expiration date         : " << cardtap::text(getProductExpiryTimestamp(product));
    logLine.info() << "  --- Initial # of days       : " << product->getInitialValue();
    logLine.info() << "  --- Remaining # of days     : " << getProductRemainingDays(product);

    tx.transactionAmount = 0;
    tx.transactionType = ValidatorResult::PeriodPassValidation;
    tx.denyReason = ValidatorResult::Valid;
    tx.product = product;

    // An expired product is also marked expired on the card, which is why the card is flagged
    // changed even though the tap is refused.
    if (checkProductExpired(product, tx)) {
        card->setProductExpired(product);
        tx.cardChanged = true;
        return false;
    }
    if (!cardtap::productUsable(product, product->getProductId(), tx.passengerType, route, tapTime,
                                tx.denyReason))
        return false;
    // May fill tx.expiry, which reaches the result through getValidationResult.
    if (cardtap::passHoldsNoDays(product->getInitialValue(), tapTime, tx.expiry, logLine.tag())) {
        tx.denyReason = ValidatorResult::CardExpired;
        return false;
    }
    // The card is flagged changed on every success. setProductActive leaves an already active
    // product untouched, which keeps its first activation time, the base of its expiry.
    setProductActive(card, product);
    tx.cardChanged = true;
    return true;
}

// Validates a stored-journeys product either as a transfer, free and with the remaining minutes
// recorded, or as a paid journey that takes one journey off the product.
bool VaxoDesValidator_v3::processStoredJourneys(VaxoDes_v3::Card* card, ferovo::Route* route,
                                                VaxoDes_v3::Product* product, Transaction& tx)
{
    printProduct(route, product);
    logLine.info() << "  --- Initial # of journeys   : " << product->getInitialValue();
    logLine.info() << "  --- Remaining # of journeys : " << product->getRemainingValue();

    tx.transactionAmount = 0;
    tx.transactionType = ValidatorResult::StoredJourneysValidation;
    tx.denyReason = ValidatorResult::Valid;
    tx.product = product;

    // Zero means no transfer; a positive value is the number of minutes left in the transfer
    // window.
    const int minutes = checkProductEligibleForTransfer(card, product, route);
    // A transfer is granted on an active product even with no journey left.
    if (minutes == 0 && checkProductExpired(product, tx)) {
        card->setProductExpired(product);
        tx.cardChanged = true;
        return false;
    }
    if (!cardtap::productUsable(product, product->getProductId(), tx.passengerType, route, tapTime,
                                tx.denyReason))
        return false;
    // A product not yet in use may have been loaded without journeys: there is
    // nothing to take, and the card's count must not go below zero.
    if (minutes == 0 && product->getRemainingValue() <= 0) {
        logLine.info() << "  --- No journeys left on the product.";
        tx.denyReason = ValidatorResult::CardInsufficientJourneys;
        return false;
    }

    // Example: a product with 3 journeys left tapped outside any transfer ends with 2 and amount
    // 1. A transfer leaves it at 3, with amount 0 and the transfer minutes recorded.
    if (minutes == 0) {
        decrementProductJourneys(product);
        tx.transactionAmount = 1;
        tx.transferDuration = 0;
    } else {
        tx.transactionAmount = 0;
        tx.transferDuration = minutes;
    }
    setProductActive(card, product);
    tx.cardChanged = true;
    return true;
}

// Reports expiry and sets the matching deny reason. Status kExpired always counts as expired; any
// status other than kActive never does. An active period pass expires once its computed expiry is
// earlier than the tap, and an active stored-journeys product once it has no journeys left.
bool VaxoDesValidator_v3::checkProductExpired(VaxoDes_v3::Product* product, Transaction& tx) const
{
    if (product->getStatus() == kExpired) {
        tx.denyReason = ValidatorResult::CardExpired;
        return true;
    }
    if (product->getStatus() != kActive)
        return false;
    if (product->getProductType() == kPeriodPass) {
        const QDateTime expiry = getProductExpiryTimestamp(product);
        if (expiry < tapTime) {
            tx.denyReason = ValidatorResult::CardExpired;
            // Formatted for display in the result, for example 2024/03/01 style year/month/day.
            tx.expiry = expiry.toString(QStringLiteral("yyyy/MM/dd"));
            logLine.info() << "  --- Product has expired.";
            return true;
        }
    } else if (product->getProductType() == kStoredJourneys && product->getRemainingValue() <= 0) {
        tx.denyReason = ValidatorResult::CardInsufficientJourneys;
        logLine.info() << "  --- Remaining journeys is 0. Product has Expired";
        return true;
    }
    return false;
}

// The configuration flag is passed through to cardtap::passExpiry unchanged; what it changes about
// the calculation is decided there.
QDateTime VaxoDesValidator_v3::getProductExpiryTimestamp(const VaxoDes_v3::Product* product) const
{
    return cardtap::passExpiry(product->getStatus(), product->getActivationTimestamp(), product->getInitialValue(),
                               configuration.get(QStringLiteral("zol/period_pass_hourly")).toBool());
}

int VaxoDesValidator_v3::getProductRemainingDays(const VaxoDes_v3::Product* product) const
{
    // Null or stored-journeys products report 0, which lets getValidationResult call this without
    // checking tx.product.
    if (!product || product->getProductType() != kPeriodPass)
        return 0;
    return cardtap::passRemainingDays(product->getStatus(), product->getActivationTimestamp(),
                                      product->getInitialValue(), getProductExpiryTimestamp(product), tapTime);
}

// Returns the whole minutes left in the transfer window, or 0 when there is no transfer. Any of
// these gives 0: no validity period set on the fare product, an unused card, an unusable chain
// start, a different product from the last validation, or a window that has already run out.
int VaxoDesValidator_v3::checkProductEligibleForTransfer(VaxoDes_v3::Card* card, VaxoDes_v3::Product* product,
                                                         ferovo::Route* route) const
{
    const int id = product->getProductId();
    const int validity = route->findFareProduct(id).getValidityPeriodMin();
    if (validity <= 0) {
        logLine.warning() << "Cannot check for Transfer. Validity Period not set for Fare product (" << id << ").";
        return 0;
    }
    logLine.info() << "Checking for Transfer. Fare products' (" << id << ") validity period is " << validity
                   << " minutes.";

    const QList<VaxoDes_v3::UsageLogEntry> log = card->getUsageLog();
    if (log.isEmpty()) {
        logLine.warning() << "Card not used before.";
        return 0;
    }
    const VaxoDes_v3::UsageLogEntry& last = log.first();
    const QDateTime start = chainStart(last);
    // Integer division truncates: 125 seconds counts as 2 minutes. An invalid start, or one later
    // than the tap, gives a negative value and so no transfer.
    const qint64 elapsed = start.isValid() ? start.secsTo(tapTime) / 60 : -1;
    if (elapsed < 0) {
        logLine.warning() << "Error in calculating remaining transfer time.";
        return 0;
    }
    if (id != last.getProductId()) {
        logLine.info() << "Transfer does not occur between validations of different products.";
        logLine.info() << "Current validated product is (" << id << ")"
                       << " Previous validated product was (" << last.getProductId() << ")";
        return 0;
    }
    // Example: validity 60 and elapsed 59 returns 1 minute; elapsed 60 already returns 0. A
    // positive return is therefore always at least 1.
    if (elapsed >= validity) {
        logLine.info() << "Card has been tapped outside of validity period." << "Remaining journeys will be decreased.";
        return 0;
    }
    logLine.info() << "Card has been tapped within validity period.";
    logLine.info() << "Allowing Transfer.";
    return static_cast<int>(validity - elapsed);
}

// Returns false and changes nothing when the product is already active. Otherwise it sets the
// status, stamps the activation with the tap time and updates the card's state flags for this
// product slot.
bool VaxoDesValidator_v3::setProductActive(VaxoDes_v3::Card* card, VaxoDes_v3::Product* product)
{
    if (product->getStatus() == kActive)
        return false;
    logLine.info() << "Activating Product #" << product->getProductNum() << " on : " << cardtap::text(tapTime);
    product->setStatus(kActive);
    product->setActivationTimestamp(tapTime);
    card->updateStateFlags(product->getProductNum(), true);
    return true;
}

void VaxoDesValidator_v3::decrementProductJourneys(VaxoDes_v3::Product* product)
{
    const int remaining = product->getRemainingValue();
    // Never takes a journey from a non stored-journeys product or from one at zero, so the
    // unsigned cast below never sees a negative value.
    if (product->getProductType() != kStoredJourneys || remaining <= 0)
        return;
    logLine.info() << "Decrementing journeys from " << remaining << " to " << remaining - 1;
    product->setRemainingValue(static_cast<unsigned>(remaining - 1));
}

void VaxoDesValidator_v3::decrementTransactionCounter(VaxoDes_v3::Card* card)
{
    cardtap::decrementTransactionCounter(card, logLine.tag());
}

// Builds the entry from the route and the validated product. It needs tx.product to be set, which
// holds whenever processFareProducts succeeded, the only path that reaches here.
void VaxoDesValidator_v3::addUsageLogEntry(Transaction& tx)
{
    const ferovo::Route* route = tx.route;
    VaxoDes_v3::UsageLogEntry entry;
    entry.setDeviceId(static_cast<unsigned>(route->getDeviceId()));
    entry.setDeviceType(kValidatorDeviceType);
    entry.setBoardingStopId(static_cast<unsigned>(route->getCurrentStop().getId()));
    entry.setProductId(static_cast<unsigned>(tx.product->getProductId()));
    entry.setTransCounter(static_cast<unsigned>(tx.card->getTransactionCounter()));
    entry.setRouteExecutionId(static_cast<unsigned>(route->getRouteExecution().tripsExecutionId));
    entry.setRouteId(static_cast<unsigned>(route->getAxisId()));
    entry.setVehicleId(static_cast<unsigned>(cardtap::vehicleNumber(*route)));
    entry.setAlightingStopId(0);
    entry.setTransAmount(static_cast<unsigned>(tx.transactionAmount));

    // Non-transfer entries carry the unset instant as their initial timestamp; chainStart reads it
    // only from transfer entries.
    QDateTime initial = ValidatorLogic::unsetInstant();
    int type = kPeriodPassEntry;
    if (tx.transactionType == ValidatorResult::StoredJourneysValidation) {
        type = kStoredJourneysEntry;
        // Read before the new entry is added, so the front entry is still the previous validation.
        const QList<VaxoDes_v3::UsageLogEntry> log = tx.card->getUsageLog();
        if (tx.transferDuration > 0 && !log.isEmpty()) {
            type = kTransferEntry;
            // A transfer carries the start of its chain rather than its own time, so later
            // transfers are measured from the first validation. Example: validity 60 and a start
            // at 10:00; a transfer at 10:30 logs 10:00, and a tap at 10:50 then has 10 minutes
            // left.
            initial = chainStart(log.first());
        }
    }
    entry.setTransType(static_cast<unsigned>(type));
    entry.setTransTimeStamp(tapTime);
    entry.setInitialTimeStamp(initial);
    tx.card->addUsageLogEntry(entry);
}

// Turns the working record into the outcome. The tap is valid only when the deny reason is Valid,
// and any non-zero transfer duration reports the type as Transfer whatever product type was used.
ValidatorResult VaxoDesValidator_v3::getValidationResult(Transaction& tx) const
{
    ValidatorResult outcome;
    outcome.reset();
    outcome.setDenyReason(static_cast<ValidatorResult::DenyReason>(tx.denyReason));
    outcome.setTimeStamp(tapTime);
    outcome.setResult(tx.denyReason == ValidatorResult::Valid);
    outcome.setTransactionType(static_cast<ValidatorResult::TransactionType>(
        tx.transferDuration != 0 ? int(ValidatorResult::Transfer) : tx.transactionType));
    // Tells the caller to write the card back whenever anything on it was changed, including
    // blocks and expiry marks on refused taps.
    outcome.setShouldWriteBack(tx.cardChanged);
    outcome.setTransferDuration(tx.transferDuration);
    outcome.setExpiry(tx.expiry);

    if (tx.product) {
        outcome.setFareProductId(tx.product->getProductId());
        outcome.setFpActivationTimestamp(tx.product->getActivationTimestamp());
    }

    VaxoDes_v3::Card* card = tx.card;
    const VaxoDes_v3::Info cardInfo = card->getInfo();
    cardtap::describeCard(outcome, *card, cardInfo.getIssueTimestamp());

    if (card->getState().getFlags()->personalized) {
        outcome.setPassengerId(cardInfo.getPassengerId());
        outcome.setPassenger(dbManager.findCustomer(cardInfo.getPassengerId()));
    }

    if (tx.transactionType == ValidatorResult::PeriodPassValidation) {
        // Remaining days are reported for the period-pass type even without a product;
        // getProductRemainingDays then returns 0.
        outcome.setRemainingPassDays(getProductRemainingDays(tx.product));
    } else if (tx.transactionType == ValidatorResult::StoredJourneysValidation && tx.product) {
        // The remaining value is read after any decrement, so it shows what is left after this
        // tap.
        cardtap::describeJourneys(outcome, tx.product->getRemainingValue(), tx.transactionAmount);
    }

    cardtap::describeRoute(outcome, tx.route, tx.passengerType);
    return outcome;
}

ValidatorResult::DenyReason VaxoDesValidator_v3::mapCardStatusToDenyReason(int status)
{
    return cardtap::denyReasonOfStatus(status);
}

int VaxoDesValidator_v3::mapBlockReasonToCardStatus(SCBlacklistEntry::BlockReason reason)
{
    return cardtap::statusOfBlockReason(reason);
}

// Logs one line per product with its slot number, fare product name, id, type and status.
void VaxoDesValidator_v3::printFareProducts(ferovo::Route* route, const QList<VaxoDes_v3::Product*>& products) const
{
    for (const VaxoDes_v3::Product* product : products) {
        logLine.info() << QStringLiteral("  [%1] %2 (%3/%4/%5)")
                      .arg(QString::number(product->getProductNum()),
                           route->findFareProduct(product->getProductId()).getName(),
                           QString::number(product->getProductId()),
                           VaxoDes_v3::Product::typeToString(product->getProductType()),
                           VaxoDes_v3::Product::statusToString(product->getStatus()));
    }
}
