/*
 * Judges a DES v3 card from the first entry of its usage log, without writing to the card.
 * processCardTransaction stamps the inspection time and then runs, in order, the staff-card
 * refusal, the card checks, the choice of the product the entry names and the per-type settlement.
 * It stops at the first failure, leaving a specific deny reason in the Transaction. Unlike the v2
 * and DOR inspectors, inspectCard maps the Transaction into the result whether or not the steps
 * passed, so a refused card still shows its entry's time, route and deny reason. The surrogate
 * product is a member that each inspection overwrites when it needs it.
 */
#include "inspection/vaxodesinspector_v3.h"

#include "data/Device.h"
#include "data/dbmanager.h"
#include "inspection/masterdatanames.h"
#include "manager/taggedlog.h"
#include "validator/cardtap.h"
#include "validator/tapclock.h"
#include "validator/validatorlogic.h"

#include <QDebug>

namespace {

// Prefix of every log line of this inspector; it is also passed to the status check and the name
// lookup.
constexpr TaggedLog logLine("[inspector::VaxoDESv3] ");

// Product types a card product record can hold.
constexpr int kPeriodPass = 1;
constexpr int kStoredJourneys = 2;

// Transaction types of a usage entry: 20 marks a transfer and, like 22, maps to stored journeys,
// while 21 maps to a period pass.
constexpr int kTransferEntry = 20;
constexpr int kPeriodPassEntry = 21;
constexpr int kStoredJourneysEntry = 22;

constexpr int kProductActive = 15;

// Ordering key given to cardtap::inStatusOrder when the candidates are merged.
int statusOf(const VaxoDes_v3::Product* product)
{
    return product->getStatus();
}

}  // namespace

VaxoDesInspector_v3::VaxoDesInspector_v3(DBManager& dbManager)
    : RfidInspector(dbManager)
{
}

VaxoDesInspector_v3::~VaxoDesInspector_v3() = default;

bool VaxoDesInspector_v3::inspectCard(RfidCard* card)
{
    // Clears the previous card's outcome; the early return below leaves only CardInvalid on it.
    result.reset();
    auto* desCard = cardtap::cardAs<VaxoDes_v3::Card>(card);
    if (!desCard) {
        logLine.warning() << "Card object creation failed";
        result.setDenyReason(InspectorResult::CardInvalid);
        return false;
    }

    logLine.info() << "--- INSPECTION START ------------------------------------------";
    Transaction tx = createTransaction(desCard);
    const bool ok = processCardTransaction(desCard, tx);
    // Mapped even when ok is false, so the deny reason set by the failing step reaches the result.
    result = getInspectionResult(tx);
    logLine.info() << "--- INSPECTION END --------------------------------------------";
    return ok;
}

InspectorResult VaxoDesInspector_v3::getResult()
{
    return result;
}

VaxoDesInspector_v3::Transaction VaxoDesInspector_v3::createTransaction(VaxoDes_v3::Card* card) const
{
    Transaction tx;
    tx.card = card;
    return tx;
}

bool VaxoDesInspector_v3::processCardTransaction(VaxoDes_v3::Card* card, Transaction& tx)
{
    inspectionTime = standardiseTime(tapclock::nowUtc());
    // The staff check runs first, so a staff card is refused before any counter, carrier or
    // database work is done.
    if (!checkEmployeeCard(card, tx))
        return false;
    if (!processCommonChecks(card, tx))
        return false;
    // A product is chosen only after the checks pass; when an earlier step fails, tx.product stays
    // null.
    if (!getLastTransactionProduct(card, tx))
        return false;
    return processFareProducts(card, tx);
}

bool VaxoDesInspector_v3::checkEmployeeCard(VaxoDes_v3::Card* card, Transaction& tx)
{
    // Cards without the staff flag pass untouched. A staff card is never inspected: its uid and
    // passenger id go to the log and it is refused.
    if (!card->getState().getFlags()->employee)
        return true;
    logLine.info() << "Employee card found : uid=" << card->getUid() << " employeeId="
                   << card->getInfo().getPassengerId();
    logLine.critical() << "Employee Card can not be inspected ===> Return CardInvalid";
    tx.denyReason = InspectorResult::CardInvalid;
    return false;
}

bool VaxoDesInspector_v3::processCommonChecks(VaxoDes_v3::Card* card, Transaction& tx)
{
    const VaxoDes_v3::Info cardInfo = card->getInfo();
    // The customer record of a personalised card is prefetched before any check, so this happens
    // even for a card that is refused below.
    if (card->getState().getFlags()->personalized)
        dbManager.prefetchCustomer(cardInfo.getPassengerId());

    // This check stands alone so that a bad counter gets its own deny reason instead of
    // CardInvalid.
    if (!ValidatorLogic::checkCardTransactionCounter(card->getTransactionCounter())) {
        tx.denyReason = InspectorResult::CardInvalidTransactionCounter;
        return false;
    }
    // The checks run left to right and stop at the first false; the carrier check, which needs the
    // database device, runs last.
    if (!ValidatorLogic::checkCardIsIssued(card) || !ValidatorLogic::checkCardIssuer(cardInfo.getIssuerId())
        || !ValidatorLogic::checkCardVersion(card) || !checkCardCarrierId(card)) {
        tx.denyReason = InspectorResult::CardInvalid;
        return false;
    }

    const int status = card->getState().getStatus();
    // When cardtap::statusEndsTap says the status stops a tap, the inspection reports the reason
    // derived from that status instead of CardInvalid.
    if (cardtap::statusEndsTap(card, status, logLine.tag())) {
        tx.denyReason = mapCardStatusToDenyReason(status);
        return false;
    }
    tx.denyReason = InspectorResult::Valid;
    return true;
}

bool VaxoDesInspector_v3::checkCardCarrierId(VaxoDes_v3::Card* card)
{
    // The card's carrier must equal the device record's carrier; having no record yet counts as a
    // mismatch and refuses the card.
    const qint64 carrierId = card->getInfo().getCarrierId();
    // Before the database service's first status there is no carrier to compare with.
    const Device::Ptr device = dbManager.device();
    if (!device) {
        logLine.warning() << "Card carrier id cannot be checked: the unit's device record is not known yet.";
        return false;
    }
    if (carrierId == device->carrierId()) {
        logLine.info() << "Carrier ID is valid          : " << carrierId;
        return true;
    }
    logLine.warning() << "Card has invalid carrier id.";
    return false;
}

int VaxoDesInspector_v3::mapCardStatusToDenyReason(int status)
{
    // The validators' table: the inspection reports a blocked card as a tap would refuse it.
    return cardtap::denyReasonOfStatus(status);
}

// Merges the period passes and stored journeys into one candidate list and takes the first whose
// product id equals that of usage-log entry 0. If two products share the id, the one earlier in
// the status order wins. If none matches, a surrogate is built from the entry. An empty log or an
// unsupported entry type refuses the card with CardNotAllowed.
bool VaxoDesInspector_v3::getLastTransactionProduct(VaxoDes_v3::Card* card, Transaction& tx)
{
    logLine.info() << "Started collecting card fare products";
    logLine.info() << "Getting all period passes.";
    const QList<VaxoDes_v3::Product*> passes = card->periodPassProducts();
    logLine.info() << "Getting all stored journeys.";
    const QList<VaxoDes_v3::Product*> journeys = card->storedJourneysProducts();
    logLine.info() << "Adding period passes and stored journeys.";
    const QList<VaxoDes_v3::Product*> candidates = cardtap::inStatusOrder(passes, journeys, statusOf);
    printFareProducts(candidates);

    const QList<VaxoDes_v3::UsageLogEntry> usageLog = card->getUsageLog();
    if (!usageLog.isEmpty()) {
        const VaxoDes_v3::UsageLogEntry& last = usageLog.first();
        logLine.info() << "UsageLog last entry productId found: " << last.getProductId();
        for (VaxoDes_v3::Product* product : candidates) {
            if (product->getProductId() != last.getProductId())
                continue;
            logLine.info() << "UsageLog last entry productId found in card products";
            tx.product = product;
            // Other types keep the default PeriodPassValidation; processFareProducts sets the
            // final type in any case.
            if (product->getProductType() == kStoredJourneys)
                tx.transactionType = InspectorResult::StoredJourneysValidation;
            return true;
        }
        logLine.info() << "UsageLog last entry productId not found in card products ===> Use usageLog last entry data";
        // Null when the entry's transaction type is not 20, 21 or 22.
        if (VaxoDes_v3::Product* product = getUsageLogProduct(last, tx)) {
            tx.product = product;
            return true;
        }
    }
    logLine.info() << "Usage log last entry does not contain any transactions ===> Return CardNotAllowed error";
    tx.denyReason = InspectorResult::CardNotAllowed;
    return false;
}

VaxoDes_v3::Product* VaxoDesInspector_v3::getUsageLogProduct(const VaxoDes_v3::UsageLogEntry& entry,
                                                             Transaction& tx)
{
    // Example: entry type 22 gives a stored-journeys surrogate and sets the transaction type,
    // while 21 gives a period pass and leaves the type at its default.
    const int type = entry.getTransType();
    if (type == kPeriodPassEntry) {
        surrogate.setProductType(kPeriodPass);
    } else if (type == kTransferEntry || type == kStoredJourneysEntry) {
        surrogate.setProductType(kStoredJourneys);
        tx.transactionType = InspectorResult::StoredJourneysValidation;
    } else {
        logLine.info() << "Usage log last entry does not contain any supported for inpection transactions ===> Return "
                  "CardNotAllowed error";
        return nullptr;
    }
    // Whatever the type, the surrogate becomes active with no remaining value and the entry's
    // product id, replacing the previous inspection's values.
    surrogate.setStatus(kProductActive);
    surrogate.setRemainingValue(0);
    surrogate.setProductId(static_cast<unsigned>(entry.getProductId()));
    return &surrogate;
}

void VaxoDesInspector_v3::printFareProducts(const QList<VaxoDes_v3::Product*>& products) const
{
    for (const VaxoDes_v3::Product* product : products) {
        // Writes one line per candidate as "[number] (id/type/status)", with the type and status
        // spelled out by the product class.
        logLine.info() << QStringLiteral("  [%1] (%2/%3/%4)")
                      .arg(product->getProductNum())
                      .arg(product->getProductId())
                      .arg(VaxoDes_v3::Product::typeToString(product->getProductType()),
                           VaxoDes_v3::Product::statusToString(product->getStatus()));
    }
}

bool VaxoDesInspector_v3::processFareProducts(VaxoDes_v3::Card* card, Transaction& tx)
{
    // Any type other than a period pass, including a surrogate set to stored journeys, is settled
    // as stored journeys.
    if (tx.product->getProductType() == kPeriodPass)
        return processPeriodPass(tx.product, tx);
    return processStoredJourneys(card, tx.product, tx);
}

bool VaxoDesInspector_v3::processPeriodPass(VaxoDes_v3::Product* product, Transaction& tx)
{
    // A pass spends no journeys; its result shows remaining days instead of journey counts.
    tx.journeysConsumed = 0;
    tx.transactionType = InspectorResult::PeriodPassValidation;
    tx.denyReason = InspectorResult::Valid;
    tx.product = product;
    return true;
}

bool VaxoDesInspector_v3::processStoredJourneys(VaxoDes_v3::Card* card, VaxoDes_v3::Product* product,
                                                Transaction& tx)
{
    tx.transactionType = InspectorResult::StoredJourneysValidation;
    tx.denyReason = InspectorResult::Valid;
    tx.product = product;
    // A transfer spends no journey; otherwise one journey is counted. Example: a remaining value
    // of 4 shows 5 before and 4 after, or 4 and 4 for a transfer.
    tx.transfer = checkProductEligibleForTransfer(card, product) ? 1 : 0;
    tx.journeysConsumed = tx.transfer ? 0 : 1;
    return true;
}

// Only the transaction type of entry 0 decides: 20 means a transfer, and an empty log means no
// transfer.
bool VaxoDesInspector_v3::checkProductEligibleForTransfer(VaxoDes_v3::Card* card,
                                                          VaxoDes_v3::Product* product) const
{
    Q_UNUSED(product)
    const QList<VaxoDes_v3::UsageLogEntry> usageLog = card->getUsageLog();
    if (usageLog.isEmpty()) {
        logLine.warning() << "Card not used before.";
        return false;
    }
    if (usageLog.first().getTransType() == kTransferEntry) {
        logLine.info() << "Last transaction was transfer";
        return true;
    }
    return false;
}

QDateTime VaxoDesInspector_v3::getProductExpiryTimestamp(const VaxoDes_v3::Product& product) const
{
    // The product's initial value goes where a v2 pass gives its days.
    return cardtap::passExpiry(product.getStatus(), product.getActivationTimestamp(), product.getInitialValue(),
                               configuration.get(QStringLiteral("zol/period_pass_hourly")).toBool());
}

int VaxoDesInspector_v3::getProductRemainingDays(const VaxoDes_v3::Product* product) const
{
    // Null or non-pass products give 0, for example a stored-journeys product, or no product after
    // an early failure.
    if (!product || product->getProductType() != kPeriodPass)
        return 0;
    // Unlike the other inspectors, this cardtap variant also takes the activation time; the days
    // are counted from inspectionTime.
    return cardtap::passRemainingDays(product->getStatus(), product->getActivationTimestamp(),
                                      product->getInitialValue(), getProductExpiryTimestamp(*product),
                                      inspectionTime);
}

InspectorResult VaxoDesInspector_v3::getInspectionResult(const Transaction& tx) const
{
    InspectorResult mapped;
    mapped.reset();
    // This may be any deny reason that a failing step set, not only Valid.
    mapped.setDenyReason(static_cast<InspectorResult::DenyReason>(tx.denyReason));

    const QList<VaxoDes_v3::UsageLogEntry> usageLog = tx.card->getUsageLog();
    inspection::Names names;
    // An empty log, as when the card was refused with CardNotAllowed, leaves the time, vehicle,
    // device and route unset and every name empty.
    if (!usageLog.isEmpty()) {
        const VaxoDes_v3::UsageLogEntry& last = usageLog.first();
        mapped.setTimeStamp(last.getTransTimestamp());
        mapped.setVehicleId(last.getVehicleId());
        mapped.setDeviceType(last.getDeviceType());
        names = inspection::lookUpNames(dbManager, last.getRouteId(), last.getBoardingStopId(), last.getProductId(),
                                        logLine.tag());
        InspectorResult::RouteInfo route;
        route.routeId = last.getRouteId();
        route.routeExecutionId = last.getRouteExecutionId();
        route.boardingStopId = last.getBoardingStopId();
        route.axisName = names.axis;
        route.stopName = names.stop;
        route.zoneName = names.zone;
        mapped.setRouteInfo(route);
    }

    mapped.setResult(tx.denyReason == InspectorResult::Valid);
    // A transfer is reported as Transfer, whatever the settled type.
    mapped.setTransactionType(tx.transfer ? InspectorResult::Transfer
                                          : static_cast<InspectorResult::TransactionType>(tx.transactionType));
    mapped.setShouldWriteBack(false);
    // Null when a step before the product choice failed; in that case no product id or name is
    // set.
    if (tx.product) {
        mapped.setFareProductId(tx.product->getProductId());
        mapped.setFareProductName(names.fareProduct);
    }
    // A card refused before settlement keeps the default PeriodPassValidation; with no product,
    // this sets 0 remaining days.
    if (tx.transactionType == InspectorResult::PeriodPassValidation)
        mapped.setRemainingPassDays(getProductRemainingDays(tx.product));
    if ((tx.transactionType == InspectorResult::StoredJourneysValidation || tx.transfer) && tx.product) {
        const qint64 after = tx.product->getRemainingValue();
        // The before count is the remaining value plus journeysConsumed, which is 1 normally and 0
        // for a transfer.
        mapped.setJourneysBefore(cardtap::shownCount(after + tx.journeysConsumed));
        mapped.setJourneysAfter(cardtap::shownCount(after));
    }
    if (tx.transfer && !usageLog.isEmpty())
        mapped.setInitialTimestamp(usageLog.first().getInitialTimestamp());
    return mapped;
}
