/*
 * Validates a tap of a VaxoLUCv2 transit card on the current route and rewrites the card's product
 * and usage records to match. validate builds a Transaction carrying the card, route, tap time and
 * day-granularity flag. processCardTransaction then logs the card, orders its products by status,
 * runs the card-wide checks, tries each product until one validates, and writes a usage-log entry.
 * Every step reads and writes that Transaction, and the last deny reason set is the one reported.
 * After a passback refusal, the find* methods replay the product checks without changing the card,
 * only to pick the product the result names.
 */
#include "validator/vaxolucvalidator_v2.h"

#include "data/dbmanager.h"
#include "ferovo/trip/route.h"
#include "manager/taggedlog.h"
#include "validator/cardtap.h"
#include "validator/tapclock.h"
#include "validator/validatorlogic.h"

#include <QDebug>
#include <QStringList>

namespace {

constexpr TaggedLog logLine("[validator::VaxoLUCv2] ");

// Product status and type values as read from the card. A slot with status 0 holds nothing, and a
// product with status 15 needs no activation.
constexpr int kUnallocated = 0;
constexpr int kPeriodPass = 1;
constexpr int kStoredJourneys = 2;
constexpr int kActive = 15;

// Usage-log transaction types that addUsageLogEntry writes, one for each ValidatorResult
// transaction type, with 23 for any other type.
constexpr int kTransferRecord = 20;
constexpr int kPeriodPassRecord = 21;
constexpr int kStoredJourneysRecord = 22;
constexpr int kEpurseRecord = 23;

// Device type stamped into the usage log, and the only card layout version that
// processCommonChecks accepts.
constexpr int kValidatorDeviceType = 6;
constexpr int kSupportedVersion = 2;

// The route's fare product for a card product; an empty one (id 0, no name,
// no validity period) when the route does not carry it or there is no route.
ferovo::FareProduct fareProductOf(const ferovo::Route* route, int productId)
{
    return route ? route->findFareProduct(productId) : ferovo::FareProduct();
}

QString passengerTypeName(const ferovo::Route* route, int passengerType)
{
    return route ? route->getPassengerTypeName(passengerType) : QString();
}

// Needs a route. It is only called from refusal, which runs only after processCardTransaction has
// refused a tap without a route.
QString zoneName(const ferovo::Route* route)
{
    return route->getCurrentStopGroup().getName();
}

QString productLine(const ferovo::Route* route, const VaxoLUCv2::Card::Product* p)
{
    // Example: product slot 2 holding id 17 gives "  [2] <fare name> (17/<type>/<status>)", with
    // an empty name when the route lacks that product.
    return QStringLiteral("  [%1] %2 (%3/%4/%5)")
        .arg(QString::number(p->productNum), fareProductOf(route, p->productId).getName(),
             QString::number(p->productId), VaxoLUCv2::Card::Product::typeToString(p->productType),
             VaxoLUCv2::Card::Product::statusToString(p->status));
}

void logBox(const QStringList& lines)
{
    // One log call per line, so each row of the box carries the tag.
    for (const QString& line : lines)
        logLine.info() << line;
}

}  // namespace

VaxoDORValidator_v2::VaxoDORValidator_v2(DBManager& db)
    : RfidValidator(db)
{
}

VaxoDORValidator_v2::~VaxoDORValidator_v2() = default;

bool VaxoDORValidator_v2::validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb& tickets)
{
    Q_UNUSED(tickets)
    result.reset();
    // Refused as CardInvalid before any transaction is built when the card is not a VaxoLUCv2
    // card.
    auto* lucCard = cardtap::cardAs<VaxoLUCv2::Card>(card);
    if (!lucCard) {
        logLine.warning() << "Not an VaxoLUCv2 card";
        result.setDenyReason(ValidatorResult::CardInvalid);
        return false;
    }

    logLine.info() << "--- VALIDATION START --------------------------------------";
    Transaction tx = createTransaction(lucCard, route.get());
    const bool ok = processCardTransaction(tx);
    cardtap::refuseWithReason(ok, tx.denyReason, logLine.tag());
    // Built on every path once the card type is known, so a refusal still reports its deny reason,
    // product and write-back.
    result = mapTransactionToValidatorResult(tx);
    logLine.info() << "--- VALIDATION END ----------------------------------------";
    // Logged after the result is built, so the box shows the final deny reason and amount.
    printTransactionInfo(tx);
    return ok;
}

ValidatorResult VaxoDORValidator_v2::getResult()
{
    return result;
}

VaxoDORValidator_v2::Transaction VaxoDORValidator_v2::createTransaction(VaxoLUCv2::Card* card,
                                                                        ferovo::Route* route) const
{
    Transaction tx;
    // Day granularity unless the configuration asks for hourly period passes; every expiry and
    // remaining-days call below takes this flag.
    tx.dayGranularity = !configuration.get(QStringLiteral("zol/period_pass_hourly")).toBool();
    tx.route = route;
    tx.card = card;
    // One time for the whole tap: passback, expiry, activation and the usage log all compare
    // against it.
    tx.time = standardiseTime(tapclock::nowUtc());
    return tx;
}

bool VaxoDORValidator_v2::processCardTransaction(Transaction& tx)
{
    // Off route, nothing is read or written. The card log and the checks below all dereference the
    // route.
    if (!tx.route) {
        logLine.warning() << "Card scanned while not on route. Will not be validated.";
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }
    printCardInfo(tx);
    // Sorted before the common checks because a passback refusal there already needs the product
    // list.
    sortFareProducts(tx);
    if (!processCommonChecks(tx))
        return false;
    if (!processFareProducts(tx))
        return false;
    // Reached only when a product validated, so tx.product is set for the log entry.
    addUsageLogEntry(tx);
    return true;
}

void VaxoDORValidator_v2::sortFareProducts(Transaction& tx)
{
    const auto statusOf = [](const Product* p) { return p->status; };
    // Period-pass and stored-journey products are merged into one list ordered by status, and that
    // order is the order they are tried in.
    const QList<Product*> inOrder =
        cardtap::inStatusOrder(tx.card->periodPassProducts(), tx.card->storedJourneysProducts(), statusOf);

    tx.products.clear();
    for (Product* p : inOrder) {
        // Empty slots are dropped, so an empty tx.products means the card holds no usable product.
        if (p->status != kUnallocated)
            tx.products.append(p);
    }
    if (!tx.products.isEmpty()) {
        // The first product is the default for the result. A stored-journeys default makes a
        // refusal report that type; later steps replace both.
        tx.product = tx.products.first();
        if (tx.product->productType == kStoredJourneys)
            tx.transactionType = ValidatorResult::StoredJourneysValidation;
    }
}

bool VaxoDORValidator_v2::processCommonChecks(Transaction& tx)
{
    VaxoLUCv2::Card* card = tx.card;
    const ferovo::Route* route = tx.route;
    logLine.info() << "Performing Card common checks";

    const int status = card->state()->status;
    // Checks run in this order, and the first failure sets the deny reason: not issued, issuer 0,
    // unsupported version, missing device record, another carrier, blocked status.
    if (status == VaxoLUCv2::Card::State::NotIssued) {
        logLine.critical() << QStringLiteral("Card state is 'Not Issued' : %1").arg(status);
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }
    if (card->info()->issuerId == 0) {
        logLine.critical() << "Card issuer is invalid : 0";
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }
    if (card->info()->version != kSupportedVersion) {
        logLine.critical() << QStringLiteral("Card version not supported : %1").arg(card->info()->version);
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
    // A card of another carrier is refused even if every other field is valid.
    if (card->info()->carrierId != device->carrierId()) {
        logLine.critical() << QStringLiteral("Card carried Id is invalid : %1").arg(card->info()->carrierId);
        tx.denyReason = ValidatorResult::CardOtherCarrier;
        return false;
    }
    // Active always passes. Any other status passes only if statusGoesOn allows it; otherwise it
    // is refused with the deny reason mapped from that status.
    if (status != VaxoLUCv2::Card::State::Active && !cardtap::statusGoesOn(status, logLine.tag())) {
        logLine.critical() << QStringLiteral("Card is blocked : %1").arg(status);
        tx.denyReason = mapCardStatusToDenyReason(status);
        return false;
    }

    logLine.info() << "Checking card against blacklist.";
    // The validation worker meets the data hub's thread here: the request is
    // posted there and awaited on this thread in a nested event loop.
    if (const SCBlacklistEntry::Ptr entry = dbManager.findSCTicket(card->getUid())) {
        // A listed card is blocked on the card itself with the status its block reason maps to.
        // Setting cardChanged makes the result write that change back.
        const VaxoLUCv2::Card::State::Status newStatus = mapBlockReasonToCardStatus(entry->blockReason());
        cardtap::blockCard(card, newStatus, *device, tx.time, logLine.tag());
        logLine.critical() << QStringLiteral("Card is blacklisted and was blocked, with reason : %1")
                          .arg(int(entry->blockReason()));
        tx.cardChanged = true;
        tx.denyReason = mapCardStatusToDenyReason(newStatus);
        // If the new status still lets the card go on, the tap continues, and the deny reason set
        // here is replaced by Valid at the end of the checks.
        if (!cardtap::statusGoesOn(newStatus, logLine.tag()))
            return false;
    }

    const int window = cardtap::passbackWindow(dbManager, configuration, logLine.tag());
    logLine.info() << "Performing passback detection : " << window << "sec(s)";
    const VaxoLUCv2::Card::UsageLog* last = card->usageLog();
    // The clock comparison runs only when the last tap was on this same route.
    if (last->routeId == route->getAxisId())
        cardtap::lastTapAhead(last->transactionTimestamp, tx.time, logLine.tag());
    // On passback the tap is refused as CardPassback and nothing on the card changes.
    // findValidatedProduct only picks the product the result will name.
    if (ValidatorLogic::checkPassback(last->transactionTimestamp, last->routeId, route, tx.time, window)) {
        logLine.critical() << "Pass-back detected on " << route->getAxisName() << ". "
                           << "Last tap was within " << window << " sec(s).";
        tx.denyReason = ValidatorResult::CardPassback;
        if (!findValidatedProduct(tx))
            logLine.critical() << "No valid product found! ===> Default will be used!";
        return false;
    }

    // Also clears any deny reason left by a blacklist entry whose status still lets the card go
    // on.
    tx.denyReason = ValidatorResult::Valid;
    return true;
}

void VaxoDORValidator_v2::listProducts(const Transaction& tx) const
{
    logLine.info() << QStringLiteral("Processing %1 Fare Product(s) in the following order :").arg(tx.products.size());
    for (const Product* p : tx.products)
        logLine.info() << productLine(tx.route, p);
}

// Repeats processFareProducts' choice without touching the card or the deny reason. Each find*
// call sets tx.product and the transaction type, so when none fits, the last product tried is the
// one reported.
bool VaxoDORValidator_v2::findValidatedProduct(Transaction& tx)
{
    listProducts(tx);
    if (tx.products.isEmpty()) {
        logLine.critical() << "Card does not contain any valid products.";
        // An empty list returns true, so the caller does not log its default-product message after
        // this one.
        return true;
    }
    for (Product* p : tx.products) {
        if (p->productType == kPeriodPass && findPeriodPass(p, tx))
            return true;
        if (p->productType == kStoredJourneys && findStoredJourneys(p, tx))
            return true;
    }
    logLine.critical() << "No valid product found!";
    return false;
}

bool VaxoDORValidator_v2::findPeriodPass(Product* p, Transaction& tx)
{
    printPeriodPassHeader(p, tx);
    tx.transactionAmount = 0;
    tx.transactionType = ValidatorResult::PeriodPassValidation;
    tx.product = p;

    // Uses the same day granularity as processPeriodPass, but does not mark the product expired.
    if (p->expired(tx.time, tx.dayGranularity)) {
        logLine.critical() << "Product has expired. Return!";
        return false;
    }
    if (refusal(p, tx, true) != ValidatorResult::Valid)
        return false;
    QString expiry;
    // The expiry text is thrown away: in a replay only the yes-or-no answer matters.
    return !cardtap::passHoldsNoDays(p->initialValue, tx.time, expiry, logLine.tag());
}

bool VaxoDORValidator_v2::findStoredJourneys(Product* p, Transaction& tx)
{
    printStoredJourneysHeader(p, tx);
    tx.transactionType = ValidatorResult::StoredJourneysValidation;
    tx.transactionAmount = 0;
    tx.product = p;

    // Seconds of transfer time left; 0 when this product cannot be used as a transfer.
    const int transfer = transferSeconds(p, tx);
    // A product within a transfer window is accepted even if it is expired or out of journeys, as
    // in processStoredJourneys.
    if (transfer == 0 && p->expired(tx.time, tx.dayGranularity)) {
        logLine.critical() << "Product has expired. Return!";
        return false;
    }
    if (refusal(p, tx, true) != ValidatorResult::Valid)
        return false;
    if (transfer == 0 && p->remainingValue <= 0) {
        logLine.critical() << "No journeys left on the product. Return!";
        return false;
    }
    if (transfer > 0) {
        logLine.info() << "Product is eligible for transfer. Change type to TRANSFER";
        tx.transactionType = ValidatorResult::Transfer;
    }
    return true;
}

bool VaxoDORValidator_v2::processFareProducts(Transaction& tx)
{
    listProducts(tx);
    if (tx.products.isEmpty()) {
        logLine.critical() << "Card does not contain any valid products.";
        tx.denyReason = ValidatorResult::CardInvalid;
        return false;
    }
    // Products are tried in sorted order and the first that validates wins. Each failing product
    // overwrites the deny reason, so a refusal reports the last product's reason.
    for (Product* p : tx.products) {
        if (p->productType == kPeriodPass && processPeriodPass(p, tx))
            return true;
        if (p->productType == kStoredJourneys && processStoredJourneys(p, tx))
            return true;
    }
    // The deny reason stays as the last product tried left it.
    logLine.critical() << "Could not validate any of the available Products.";
    return false;
}

void VaxoDORValidator_v2::printPeriodPassHeader(Product* p, const Transaction& tx) const
{
    logLine.info() << "Processing Product #" << p->productNum << " : "
                   << fareProductOf(tx.route, p->productId).toString();
    logLine.info() << "  --- Type                    : " << Product::typeToString(p->productType);
    logLine.info() << "  --- Status                  : " << Product::statusToString(p->status);
    logLine.info() << "  --- Activation date         : " << cardtap::text(p->activationTimestamp);
    logLine.info() << "  --- Expiration date         : " << cardtap::text(p->expiryTimestamp(tx.dayGranularity));
    logLine.info() << "  --- Initial # of days       : " << p->initialValue;
    logLine.info() << "  --- Remaining # of days     : " << p->remainingDays(tx.time, tx.dayGranularity);
}

void VaxoDORValidator_v2::printStoredJourneysHeader(Product* p, const Transaction& tx) const
{
    const ferovo::FareProduct fare = fareProductOf(tx.route, p->productId);
    // Seconds left in the transfer window, counted from the start of the last journey chain; the
    // log shows whole minutes, so 150 seconds prints as 2.
    const int left = ValidatorLogic::transferRemainingSec(tx.card->usageLog()->initialTimestamp,
                                                          fare.getValidityPeriodMin(), tx.time);
    logLine.info() << "Processing Product #" << p->productNum << " : " << fare.toString();
    logLine.info() << "  --- Type                    : " << Product::typeToString(p->productType);
    logLine.info() << "  --- Status                  : " << Product::statusToString(p->status);
    logLine.info() << "  --- Activation date         : " << cardtap::text(p->activationTimestamp);
    logLine.info() << "  --- Initial # of journeys   : " << p->initialValue;
    logLine.info() << "  --- Remaining # of journeys : " << p->remainingValue;
    logLine.info() << "  --- Validity Period (min)   : " << fare.getValidityPeriodMin();
    logLine.info() << "  --- Remaining Transfer time : " << left / 60 << " min(s)";
}

int VaxoDORValidator_v2::transferSeconds(Product* p, const Transaction& tx) const
{
    const VaxoLUCv2::Card::UsageLog* last = tx.card->usageLog();
    // Compares this product with the last one used and with the chain's initial tap. Callers treat
    // 0 as no transfer and a positive value as seconds left.
    return ValidatorLogic::eligibleForTransfer(p->productId, last->productId, last->initialTimestamp, tx.route,
                                               tx.time);
}

ValidatorResult::DenyReason VaxoDORValidator_v2::refusal(Product* p, const Transaction& tx, bool replay) const
{
    const ferovo::Route* route = tx.route;
    const int passengerType = tx.card->state()->passengerType;
    // The replay after a passback says where it stopped.
    const QString end = replay ? QStringLiteral(". Return!") : QString();
    // Checks run in this order, and the first failure decides the reason: activation eligibility
    // at tx.time, then route or axis, then passenger type.
    if (!p->eligibleForActivation(tx.time)) {
        // In a replay the line ends in ". Return!", otherwise in a full stop; the other two checks
        // add an ending only in a replay.
        logLine.critical() << "Product is not eligible for activation" << (replay ? end : QStringLiteral("."));
        return ValidatorResult::CardProductNotActive;
    }
    if (!ValidatorLogic::checkProductValidInRouteOrAxis(p->productId, route)) {
        logLine.critical() << "Product is not allowed in Route/Zone : " << route->getAxisName() << "/"
                           << zoneName(route) << end;
        return ValidatorResult::CardNotAllowed;
    }
    if (!ValidatorLogic::checkPassengerType(p->productId, passengerType, route)) {
        logLine.critical() << "Passenger Type is INVALID : " << passengerTypeName(route, passengerType) << end;
        return ValidatorResult::CardNotAllowed;
    }
    return ValidatorResult::Valid;
}

bool VaxoDORValidator_v2::processPeriodPass(Product* p, Transaction& tx)
{
    printPeriodPassHeader(p, tx);
    tx.transactionAmount = 0;
    tx.transactionType = ValidatorResult::PeriodPassValidation;
    tx.denyReason = ValidatorResult::Valid;
    tx.product = p;

    // An expired pass is marked expired on the card, hence cardChanged, and its expiry date is
    // reported in yyyy/MM/dd form.
    if (p->expired(tx.time, tx.dayGranularity)) {
        logLine.critical() << "Product has expired.";
        tx.card->setProductExpired(p);
        tx.cardChanged = true;
        tx.denyReason = ValidatorResult::CardExpired;
        tx.expiry = p->expiryTimestamp(tx.dayGranularity).toString(QStringLiteral("yyyy/MM/dd"));
        return false;
    }
    tx.denyReason = refusal(p, tx, false);
    if (tx.denyReason != ValidatorResult::Valid)
        return false;
    // A pass holding no days is refused as expired, and passHoldsNoDays fills tx.expiry for the
    // result.
    if (cardtap::passHoldsNoDays(p->initialValue, tx.time, tx.expiry, logLine.tag())) {
        tx.denyReason = ValidatorResult::CardExpired;
        return false;
    }
    // A pass not yet active is activated at this tap's time; an active one is left unchanged.
    if (p->status != kActive) {
        logLine.info() << "Activating product : " << cardtap::text(tx.time);
        tx.card->setProductActive(p, tx.time);
        tx.cardChanged = true;
    }
    return true;
}

bool VaxoDORValidator_v2::processStoredJourneys(Product* p, Transaction& tx)
{
    printStoredJourneysHeader(p, tx);
    tx.transactionType = ValidatorResult::StoredJourneysValidation;
    tx.denyReason = ValidatorResult::Valid;
    tx.transactionAmount = 0;
    tx.product = p;

    const int transfer = transferSeconds(p, tx);
    // A transfer is granted on an active product even with no journey left.
    if (transfer == 0 && p->expired(tx.time, tx.dayGranularity)) {
        logLine.critical() << "Product has expired.";
        tx.card->setProductExpired(p);
        tx.cardChanged = true;
        // An expired journey product is reported as CardInsufficientJourneys, not CardExpired.
        tx.denyReason = ValidatorResult::CardInsufficientJourneys;
        return false;
    }
    tx.denyReason = refusal(p, tx, false);
    if (tx.denyReason != ValidatorResult::Valid)
        return false;
    // A product not yet in use may have been loaded without journeys: there is
    // nothing to take, so the tap is refused before anything changes.
    if (transfer == 0 && p->remainingValue <= 0) {
        logLine.critical() << "No journeys left on the product.";
        tx.denyReason = ValidatorResult::CardInsufficientJourneys;
        return false;
    }
    // Activation comes before the charge, so the first tap on a product both activates it and
    // takes a journey.
    if (p->status != kActive) {
        logLine.info() << "Activating product : " << cardtap::text(tx.time);
        tx.card->setProductActive(p, tx.time);
        tx.cardChanged = true;
    }
    // A transfer takes no journey and reports its duration in whole minutes: 1500 seconds left
    // gives 25.
    if (transfer > 0) {
        logLine.info() << "Product is eligible for transfer. There is no charge.";
        tx.transactionAmount = 0;
        tx.cardChanged = true;
        tx.transactionType = ValidatorResult::Transfer;
        tx.transferDuration = transfer / 60;
    } else {
        logLine.info() << "Product is not eligible for transfer. Deducting one journey";
        // Example: 3 journeys left become 2, and the recorded amount is 1.
        tx.card->decrementJourneys(p, 1);
        tx.transactionAmount = 1;
        tx.cardChanged = true;
        tx.transactionType = ValidatorResult::StoredJourneysValidation;
    }
    return true;
}

void VaxoDORValidator_v2::addUsageLogEntry(Transaction& tx)
{
    const ferovo::Route* route = tx.route;
    VaxoLUCv2::Card::UsageLog record;
    // Needs a route and a product; processCardTransaction calls this only after both checks have
    // passed.
    record.deviceId = route->getDeviceId();
    record.deviceType = kValidatorDeviceType;
    record.productId = tx.product->productId;
    // Each validated transaction type has its own record type; any other type is written as 23.
    switch (tx.transactionType) {
    case ValidatorResult::PeriodPassValidation: record.transactionType = kPeriodPassRecord; break;
    case ValidatorResult::StoredJourneysValidation: record.transactionType = kStoredJourneysRecord; break;
    case ValidatorResult::Transfer: record.transactionType = kTransferRecord; break;
    default: record.transactionType = kEpurseRecord; break;
    }
    record.transactionAmount = tx.transactionAmount;
    record.vehicleId = cardtap::vehicleNumber(*route);
    record.routeId = route->getAxisId();
    record.routeExecutionId = route->getRouteExecution().tripsExecutionId;
    record.fromStopId = route->getCurrentStop().getId();
    // No destination is known at a tap, so 0 is written.
    record.toStopId = 0;
    record.transactionTimestamp = tx.time;
    // A transfer keeps the start of its chain; anything else starts one.
    record.initialTimestamp =
        tx.transactionType == ValidatorResult::Transfer ? tx.card->usageLog()->initialTimestamp : tx.time;
    // Replaces the card's single usage record. Example: a chain started at 10:00 and continued by
    // a transfer at 10:20 keeps 10:00, so the next transfer window is still measured from 10:00.
    tx.card->setUsageLog(record);
    tx.cardChanged = true;
}

ValidatorResult VaxoDORValidator_v2::mapTransactionToValidatorResult(const Transaction& tx)
{
    ValidatorResult outcome;
    outcome.reset();
    // The deny reason and type are cast unchanged from the transaction's int fields.
    outcome.setDenyReason(static_cast<ValidatorResult::DenyReason>(tx.denyReason));
    outcome.setTimeStamp(tx.time);
    outcome.setResult(tx.denyReason == ValidatorResult::Valid);
    outcome.setTransactionType(static_cast<ValidatorResult::TransactionType>(tx.transactionType));
    outcome.setTransferDuration(tx.transferDuration);
    outcome.setExpiry(tx.expiry);

    VaxoLUCv2::Card* card = tx.card;
    // Write-back follows the card's own change tracking. tx.cardChanged is only compared with it,
    // and any mismatch is logged.
    const bool changed = card->hasChanged();
    outcome.setShouldWriteBack(changed);
    if (tx.cardChanged != changed)
        logLine.critical() << "############### SOMETHING IS WRONG ###############";

    if (tx.product) {
        outcome.setFareProductId(tx.product->productId);
        outcome.setFpActivationTimestamp(tx.product->activationTimestamp);
    }
    cardtap::describeCard(outcome, *card, card->info()->issueTimestamp);

    // Remaining days are reported only for a period pass, and as 0 when no product was chosen.
    if (tx.transactionType == ValidatorResult::PeriodPassValidation) {
        outcome.setRemainingPassDays(
            tx.product ? cardtap::shownCount(tx.product->remainingDays(tx.time, tx.dayGranularity)) : 0);
    } else if ((tx.transactionType == ValidatorResult::StoredJourneysValidation
                || tx.transactionType == ValidatorResult::Transfer)
               && tx.product) {
        // Journeys left after this tap and the number taken, which is 0 for a transfer.
        cardtap::describeJourneys(outcome, tx.product->remainingValue, tx.transactionAmount);
    }

    cardtap::describeRoute(outcome, tx.route, card->state()->passengerType);
    return outcome;
}

void VaxoDORValidator_v2::printCardInfo(Transaction& tx)
{
    // Called only after the route check, since it dereferences the route for zones, stops and
    // names.
    const VaxoLUCv2::Card* card = tx.card;
    const ferovo::Route* route = tx.route;
    const VaxoLUCv2::Card::Info* cardInfo = card->info();
    const VaxoLUCv2::Card::State* state = card->state();
    const VaxoLUCv2::Card::TopupLog* topup = card->topupLog();
    const VaxoLUCv2::Card::UsageLog* usage = card->usageLog();
    const QString rule(59, QLatin1Char('-'));
    // The zone of the stop where the last recorded journey began, taken from the usage log.
    const ferovo::StopGroup zone = route->getStopGroupFromStop(usage->fromStopId);

    QStringList box;
    box << rule << QStringLiteral(" CARD INFO : %1 (%2)").arg(card->getUid(), card->getTemplate()) << rule;
    box << QStringLiteral(" Card Version     : %1").arg(cardInfo->version)
        << QStringLiteral(" Carrier Id       : %1").arg(cardInfo->carrierId)
        << QStringLiteral(" Issuer           : %1").arg(cardInfo->issuerId)
        << QStringLiteral(" Issue Date       : %1").arg(cardtap::text(cardInfo->issueTimestamp))
        << QStringLiteral(" Card Status      : (%1) %2")
               .arg(QString::number(state->status), VaxoLUCv2::Card::State::statusToString(state->status))
        << QStringLiteral(" Passenger Type   : (%1) %2")
               .arg(QString::number(state->passengerType), passengerTypeName(route, state->passengerType))
        << QStringLiteral(" Last Changed     : %1").arg(cardtap::text(state->statusTimestamp))
        << QStringLiteral(" Change Device    : (%1) %2-%3")
               .arg(QString::number(state->statusDeviceId), QString::number(state->statusDeviceType),
                    VaxoLUCv2::Card::deviceTypeToString(state->statusDeviceType));
    box << QStringLiteral("--- LAST TOPUP ---------------------------------------------")
        << QStringLiteral(" Transaction Type : (%1) %2")
               .arg(QString::number(topup->transactionType),
                    VaxoLUCv2::Card::transTypeToString(topup->transactionType))
        << QStringLiteral(" Product          : (%1) %2")
               .arg(QString::number(topup->productId), fareProductOf(route, topup->productId).getName())
        << QStringLiteral(" Last Topup       : %1").arg(cardtap::text(topup->transactionTimestamp))
        << QStringLiteral(" Topup Device     : (%1) %2-%3")
               .arg(QString::number(topup->deviceId), QString::number(topup->deviceType),
                    VaxoLUCv2::Card::deviceTypeToString(topup->deviceType));
    box << QStringLiteral("--- LAST USAGE ---------------------------------------------")
        << QStringLiteral(" Transaction Type : (%1) %2")
               .arg(QString::number(usage->transactionType),
                    VaxoLUCv2::Card::transTypeToString(usage->transactionType))
        << QStringLiteral(" Product          : (%1) %2")
               .arg(QString::number(usage->productId), fareProductOf(route, usage->productId).getName())
        << QStringLiteral(" Last Tap Time    : %1 / %2")
               .arg(cardtap::text(usage->transactionTimestamp),
                    ValidatorLogic::lastTapInterval(usage->transactionTimestamp, tx.time))
        << QStringLiteral(" Initial Tap Time : %1 / %2")
               .arg(cardtap::text(usage->initialTimestamp),
                    ValidatorLogic::lastTapInterval(usage->initialTimestamp, tx.time))
        << QStringLiteral(" Device (id/type) : %1/%2-%3")
               .arg(QString::number(usage->deviceId), QString::number(usage->deviceType),
                    VaxoLUCv2::Card::deviceTypeToString(usage->deviceType))
        << QStringLiteral(" Vehicle          : %1").arg(usage->vehicleId)
        << QStringLiteral(" Route(id/execId) : %1/%2").arg(usage->routeId).arg(usage->routeExecutionId)
        << QStringLiteral(" Stop/Zone        : (%1) %2 / (%3) %4")
               .arg(QString::number(usage->fromStopId), route->getStop(usage->fromStopId).getName(),
                    QString::number(zone.getId()), zone.getName());
    box << QStringLiteral("--- PRODUCTS -----------------------------------------------");
    for (Product* p : tx.card->products())
        box << productLine(route, p);
    box << QString(60, QLatin1Char('-'));
    logBox(box);
}

void VaxoDORValidator_v2::printTransactionInfo(Transaction& tx)
{
    const ferovo::Route* route = tx.route;
    const VaxoLUCv2::Card* card = tx.card;
    const int passengerType = card->state()->passengerType;
    // Without a product in hand the line names none, whatever the route sells under id 0.
    const ferovo::FareProduct fare = tx.product ? fareProductOf(route, tx.product->productId) : ferovo::FareProduct();
    // Runs for every tap, including one refused for having no route, so the route is checked
    // before each use.
    const ferovo::StopGroup zone = route ? route->getCurrentStopGroup() : ferovo::StopGroup();
    const ferovo::Stop stop = route ? route->getCurrentStop() : ferovo::Stop();
    const QString rule(59, QLatin1Char('-'));
    const auto deny = static_cast<ValidatorResult::DenyReason>(tx.denyReason);
    const auto type = static_cast<ValidatorResult::TransactionType>(tx.transactionType);

    QStringList box;
    box << rule << QStringLiteral(" RESULT : %1").arg(deny == ValidatorResult::Valid ? "VALID" : "INVALID") << rule;
    box << QStringLiteral(" Deny Reason        : %1").arg(ValidatorResult::denyReasonToString(deny))
        << QStringLiteral(" Transaction Time   : %1").arg(cardtap::text(tx.time))
        << QStringLiteral(" Transaction Type   : %1").arg(ValidatorResult::transactionTypeToString(type))
        << QStringLiteral(" Transaction Amount : %1").arg(tx.transactionAmount)
        << QStringLiteral(" Card               : (%1) %2").arg(card->getUid(), card->getTemplate())
        << QStringLiteral(" Passenger Type     : (%1) %2")
               .arg(QString::number(passengerType), passengerTypeName(route, passengerType))
        << QStringLiteral(" Product            : (%1) %2").arg(QString::number(fare.getId()), fare.getName())
        << QStringLiteral(" Route              : (%1) %2")
               .arg(QString::number(route ? route->getAxisId() : 0), route ? route->getAxisName() : QString())
        << QStringLiteral(" Zone               : (%1) %2").arg(QString::number(zone.getId()), zone.getName())
        << QStringLiteral(" Stop               : (%1) %2").arg(QString::number(stop.getId()), stop.getName())
        << QStringLiteral(" End of Last Day    : %1").arg(tx.dayGranularity ? "TRUE" : "FALSE");
    box << QString(60, QLatin1Char('-'));
    logBox(box);
}

ValidatorResult::DenyReason VaxoDORValidator_v2::mapCardStatusToDenyReason(int status)
{
    // A card status is turned into a deny reason by the same cardtap mapping used elsewhere.
    return cardtap::denyReasonOfStatus(status);
}

VaxoLUCv2::Card::State::Status VaxoDORValidator_v2::mapBlockReasonToCardStatus(SCBlacklistEntry::BlockReason reason)
{
    // The block reason maps to an int status, which is cast to the card's status type.
    return static_cast<VaxoLUCv2::Card::State::Status>(cardtap::statusOfBlockReason(reason));
}
