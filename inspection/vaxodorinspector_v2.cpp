/*
 * Inspects a VaxoLUCv2 card and reports which product its last recorded use relied on. inspectCard
 * builds a Transaction holding the card, one inspection time and the pass granularity. It orders
 * the card's products by status and runs the card checks. It then matches the usage log's last
 * entry to a product, or to the surrogate filled from the log's own data. The Transaction is
 * always mapped into the stored result, whether the checks passed or not. The surrogate member is
 * rewritten by each inspection that needs it, so a result built from it reflects only the latest
 * card.
 */
#include "inspection/vaxodorinspector_v2.h"

#include "data/Device.h"
#include "data/dbmanager.h"
#include "inspection/masterdatanames.h"
#include "manager/taggedlog.h"
#include "validator/cardtap.h"
#include "validator/tapclock.h"
#include "validator/validatorlogic.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

// Prefix for every log line of this inspector; its tag also goes to the name lookup in
// mapTransactionToInspectorResult.
constexpr TaggedLog logLine("[inspector::VaxoLUCv2] ");

// Product type codes as read from a product's productType; any other type is never matched against
// the usage log.
constexpr int kPeriodPass = 1;
constexpr int kStoredJourneys = 2;

// Usage log transaction types that can be inspected; any other last entry ends the inspection with
// CardNotAllowed.
constexpr int kTransferEntry = 20;
constexpr int kPeriodPassEntry = 21;
constexpr int kStoredJourneysEntry = 22;

// Unallocated products are dropped before processing, and the surrogate is always marked active.
constexpr int kProductUnallocated = 0;
constexpr int kProductActive = 15;

// Only this card layout version passes the common checks.
constexpr int kSupportedVersion = 2;

// Key handed to cardtap::inStatusOrder so that period passes and stored journeys are ordered
// together by status.
int statusOf(const VaxoLUCv2::Card::Product* product)
{
    return product->status;
}

// The card keeps its times in the zone form they were read in; the result
// shows UTC clock readings.
QDateTime utc(const QDateTime& time)
{
    // An invalid time is passed through untouched so that timeText can print "-" instead of a
    // converted value.
    return time.isValid() ? time.toUTC() : time;
}

QString timeText(const QDateTime& time)
{
    return time.isValid() ? utc(time).toString(Qt::ISODate) : QStringLiteral("-");
}

// Renders a device as "(id) type-name", e.g. id 7 and type 3 give "(7) 3-" followed by the card's
// name for type 3.
QString deviceText(int id, int type)
{
    return QStringLiteral("(%1) %2-%3")
        .arg(QString::number(id), QString::number(type), VaxoLUCv2::Card::deviceTypeToString(type));
}

QString productLine(const VaxoLUCv2::Card::Product* p)
{
    return QStringLiteral("  [%1] (%3/%4/%5)")
        .arg(QString::number(p->productNum), QString::number(p->productId),
             VaxoLUCv2::Card::Product::typeToString(p->productType),
             VaxoLUCv2::Card::Product::statusToString(p->status));
}

// Each line goes out as its own tagged info entry, so every line of a dump carries the prefix.
void logBox(const QStringList& lines)
{
    for (const QString& line : lines)
        logLine.info() << line;
}

}  // namespace

// Only productNum, initialValue and activationTimestamp are set here; getUsageLogProduct rewrites
// the type, id, status and remaining value each time it is used.
VaxoDORInspector_v2::VaxoDORInspector_v2(DBManager& dbManager)
    : RfidInspector(dbManager)
{
    // No card product: no slot, no days, and no activation time.
    surrogate.productNum = 0;
    surrogate.initialValue = 0;
    surrogate.activationTimestamp = QDateTime();
}

VaxoDORInspector_v2::~VaxoDORInspector_v2() = default;

bool VaxoDORInspector_v2::inspectCard(RfidCard* card)
{
    // Cleared first so that a card of another type leaves only CardInvalid in the result, with
    // nothing carried over from the previous card.
    result.reset();
    auto* lucCard = cardtap::cardAs<VaxoLUCv2::Card>(card);
    if (!lucCard) {
        logLine.warning() << "Not an VaxoLUCv2 card";
        result.setDenyReason(InspectorResult::CardInvalid);
        return false;
    }

    logLine.info() << "--- INSPECTION START --------------------------------------";
    Transaction tx = createTransaction(lucCard);
    const bool ok = processCardTransaction(tx);
    // The result is mapped even when ok is false, so a failed inspection still shows the card's
    // last usage data and the provisional product.
    result = mapTransactionToInspectorResult(tx);
    logLine.info() << "--- INSPECTION END ----------------------------------------";
    // The outcome dump comes after the END marker and reads the Transaction, not the mapped
    // result.
    printTransactionInfo(tx);
    // A false return means either the card checks or the usage log match failed; getResult tells
    // which by its deny reason.
    return ok;
}

InspectorResult VaxoDORInspector_v2::getResult()
{
    return result;
}

VaxoDORInspector_v2::Transaction VaxoDORInspector_v2::createTransaction(VaxoLUCv2::Card* card) const
{
    Transaction tx;
    tx.card = card;
    // Taken once, so remaining days and the logged tap intervals are all measured from the same
    // instant.
    tx.now = standardiseTime(tapclock::nowUtc());
    // An unset option reads as false, which gives day granularity; setting
    // "zol/period_pass_hourly" to true counts remaining time by the hour.
    tx.dayGranularity = !configuration.get(QStringLiteral("zol/period_pass_hourly")).toBool();
    return tx;
}

bool VaxoDORInspector_v2::processCardTransaction(Transaction& tx)
{
    // The card dump is written before sorting and lists the products in the card's own order,
    // unallocated ones included.
    printCardInfo(tx);
    sortFareProducts(tx);
    // On failed card checks the usage log is never consulted; the product chosen by
    // sortFareProducts stays in the result.
    if (!processCommonChecks(tx))
        return false;
    return processFareProducts(tx);
}

void VaxoDORInspector_v2::sortFareProducts(Transaction& tx) const
{
    // Both product families are merged into one list ordered by status; unallocated slots are
    // removed afterwards so they are neither counted nor matched.
    tx.products = cardtap::inStatusOrder(tx.card->periodPassProducts(), tx.card->storedJourneysProducts(), statusOf);
    tx.products.erase(std::remove_if(tx.products.begin(), tx.products.end(),
                                     [](const Product* p) { return p->status == kProductUnallocated; }),
                      tx.products.end());
    // A provisional choice: it stands when the checks fail.
    if (!tx.products.isEmpty()) {
        // With an empty list, tx.product stays null and the type stays PeriodPassValidation, which
        // later shows 0 remaining days.
        tx.product = tx.products.first();
        if (tx.product->productType == kStoredJourneys)
            tx.transactionType = InspectorResult::StoredJourneysValidation;
    }
}

// The checks run in a fixed order and stop at the first failure, so only one reason is logged;
// every failure becomes CardInvalid.
bool VaxoDORInspector_v2::processCommonChecks(Transaction& tx)
{
    logLine.info() << "Performing Card common checks";
    const VaxoLUCv2::Card::State* state = tx.card->state();
    const VaxoLUCv2::Card::Info* cardInfo = tx.card->info();
    bool passed = true;
    if (state->status == VaxoLUCv2::Card::State::NotIssued) {
        logLine.critical() << QStringLiteral("Card state is 'Not Issued' : %1").arg(state->status);
        passed = false;
    } else if (cardInfo->issuerId == 0) {
        logLine.critical() << "Card issuer is invalid : 0";
        passed = false;
    } else if (cardInfo->version != kSupportedVersion) {
        logLine.critical() << QStringLiteral("Card version not supported : %1").arg(cardInfo->version);
        passed = false;
    } else {
        // Before the database service's first status there is no carrier to compare with.
        const Device::Ptr device = dbManager.device();
        // Without a device record the carrier cannot be compared, and the card is refused rather
        // than passed.
        if (!device) {
            logLine.warning() << "Card carrier id cannot be checked: the unit's device record is not known yet.";
            passed = false;
        } else if (cardInfo->carrierId != device->carrierId()) {
            logLine.critical() << QStringLiteral("Card carried Id is invalid : %1").arg(cardInfo->carrierId);
            passed = false;
        }
    }
    tx.denyReason = passed ? InspectorResult::Valid : InspectorResult::CardInvalid;
    return passed;
}

// The usage log's last entry picks the product, so the status order matters only when several
// products share the entry's productId; the first of them in the list wins.
bool VaxoDORInspector_v2::processFareProducts(Transaction& tx)
{
    logLine.info() << QStringLiteral("Processing %1 Fare Product(s) in the following order :").arg(tx.products.size());
    for (const Product* p : tx.products)
        logLine.info() << productLine(p);

    const VaxoLUCv2::Card::UsageLog* record = tx.card->usageLog();
    logLine.info() << "UsageLog last entry productId found: " << record->productId;
    const int type = record->transactionType;
    // Checked before any product is matched, which also guarantees that getUsageLogProduct below
    // never returns null.
    if (type != kTransferEntry && type != kPeriodPassEntry && type != kStoredJourneysEntry) {
        logLine.info() << "Card does not contain any mathcing products with usage log last entry productId";
        tx.denyReason = InspectorResult::CardNotAllowed;
        return false;
    }

    for (Product* p : tx.products) {
        if (p->productId != record->productId || (p->productType != kPeriodPass && p->productType != kStoredJourneys))
            continue;
        logLine.info() << "UsageLog last entry productId found in card products";
        // The matched product's own type, not the log entry's type, decides how it is processed; a
        // transfer is still recognised from the log entry in processStoredJourneys.
        if (p->productType == kPeriodPass)
            processPeriodPass(p, tx);
        else
            processStoredJourneys(p, tx);
        return true;
    }

    logLine.info() << "UsageLog last entry productId not found in card products ===> Use usageLog last entry data";
    // The card no longer holds the logged product, so the surrogate stands in with the log's
    // productId and a remaining value of 0.
    Product* p = getUsageLogProduct(*record);
    // Types 20 and 22 both go to stored journeys; 20 then becomes a Transfer there.
    if (type == kPeriodPassEntry)
        processPeriodPass(p, tx);
    else
        processStoredJourneys(p, tx);
    return true;
}

void VaxoDORInspector_v2::processPeriodPass(Product* product, Transaction& tx) const
{
    // A period pass consumes no journeys, so the result shows no journey counts for it.
    tx.journeysConsumed = 0;
    tx.transactionType = InspectorResult::PeriodPassValidation;
    tx.product = product;
}

void VaxoDORInspector_v2::processStoredJourneys(Product* product, Transaction& tx) const
{
    tx.product = product;
    tx.transactionType = InspectorResult::StoredJourneysValidation;
    // E.g. a stored journeys product whose last log entry has type 20 becomes a Transfer consuming
    // 0 journeys; type 22 consumes 1.
    if (checkProductEligibleForTransfer(tx)) {
        logLine.info() << "Last transaction was transfer";
        tx.transactionType = InspectorResult::Transfer;
        tx.journeysConsumed = 0;
    } else {
        tx.journeysConsumed = 1;
    }
}

bool VaxoDORInspector_v2::checkProductEligibleForTransfer(const Transaction& tx) const
{
    return tx.card->usageLog()->transactionType == kTransferEntry;
}

// Returns a pointer to the member surrogate, which stays valid only until the next call overwrites
// it.
VaxoDORInspector_v2::Product* VaxoDORInspector_v2::getUsageLogProduct(const VaxoLUCv2::Card::UsageLog& record)
{
    const int type = record.transactionType;
    if (type == kPeriodPassEntry) {
        surrogate.productType = kPeriodPass;
    } else if (type == kTransferEntry || type == kStoredJourneysEntry) {
        surrogate.productType = kStoredJourneys;
    } else {
        logLine.info() << "Usage log last entry does not contain any supported for inpection transactions ===> Return "
                  "CardNotAllowed error";
        return nullptr;
    }
    surrogate.productId = record.productId;
    surrogate.status = kProductActive;
    // With 0 remaining, the result shows 0 journeys after and journeysConsumed journeys before.
    surrogate.remainingValue = 0;
    return &surrogate;
}

InspectorResult VaxoDORInspector_v2::mapTransactionToInspectorResult(const Transaction& tx) const
{
    const VaxoLUCv2::Card::UsageLog* record = tx.card->usageLog();
    // Without a product no fare product name is looked up; route, stop and zone names are still
    // resolved.
    const std::optional<int> productId = tx.product ? std::optional<int>(tx.product->productId) : std::nullopt;
    const inspection::Names names =
        inspection::lookUpNames(dbManager, record->routeId, record->fromStopId, productId, logLine.tag());

    InspectorResult mapped;
    mapped.reset();
    mapped.setDenyReason(static_cast<InspectorResult::DenyReason>(tx.denyReason));
    // The result counts as valid exactly when no deny reason was recorded.
    mapped.setResult(tx.denyReason == InspectorResult::Valid);
    mapped.setTransactionType(static_cast<InspectorResult::TransactionType>(tx.transactionType));
    // Time, vehicle and device always come from the usage log's last entry, even when the checks
    // failed before it was read.
    mapped.setTimeStamp(utc(record->transactionTimestamp));
    mapped.setVehicleId(record->vehicleId);
    mapped.setDeviceType(record->deviceType);
    mapped.setShouldWriteBack(false);

    InspectorResult::RouteInfo route;
    route.routeId = record->routeId;
    route.routeExecutionId = record->routeExecutionId;
    route.boardingStopId = record->fromStopId;
    route.axisName = names.axis;
    route.stopName = names.stop;
    route.zoneName = names.zone;
    mapped.setRouteInfo(route);

    if (tx.product) {
        mapped.setFareProductId(tx.product->productId);
        mapped.setFareProductName(names.fareProduct);
    }
    // Remaining days are counted from tx.now, with the granularity chosen in createTransaction.
    if (tx.transactionType == InspectorResult::PeriodPassValidation)
        mapped.setRemainingPassDays(
            tx.product ? cardtap::shownCount(tx.product->remainingDays(tx.now, tx.dayGranularity)) : 0);
    if ((tx.transactionType == InspectorResult::StoredJourneysValidation
         || tx.transactionType == InspectorResult::Transfer)
        && tx.product) {
        // Before is rebuilt from what is left now, e.g. 4 left after a stored journeys use of 1
        // shows 5 before and 4 after; a transfer shows 4 and 4.
        const qint64 after = tx.product->remainingValue;
        mapped.setJourneysBefore(cardtap::shownCount(after + tx.journeysConsumed));
        mapped.setJourneysAfter(cardtap::shownCount(after));
    }
    // Only a transfer carries the time of the journey's first tap.
    if (tx.transactionType == InspectorResult::Transfer)
        mapped.setInitialTimestamp(utc(record->initialTimestamp));
    return mapped;
}

// Dumps the card's info, state, last topup, last usage and products; it changes nothing and fails
// no check.
void VaxoDORInspector_v2::printCardInfo(const Transaction& tx) const
{
    const VaxoLUCv2::Card* card = tx.card;
    const VaxoLUCv2::Card::Info* cardInfo = card->info();
    const VaxoLUCv2::Card::State* state = card->state();
    const VaxoLUCv2::Card::TopupLog* topup = card->topupLog();
    const VaxoLUCv2::Card::UsageLog* usage = card->usageLog();
    const QString rule(59, QLatin1Char('-'));

    QStringList box;
    box << rule << QStringLiteral(" CARD INFO : %1 (%2)").arg(card->getUid(), card->getTemplate()) << rule;
    box << QStringLiteral(" Card Version     : %1").arg(cardInfo->version)
        << QStringLiteral(" Carrier Id       : %1").arg(cardInfo->carrierId)
        << QStringLiteral(" Issuer           : %1").arg(cardInfo->issuerId)
        << QStringLiteral(" Issue Date       : %1").arg(timeText(cardInfo->issueTimestamp))
        << QStringLiteral(" Card Status      : (%1) %2")
               .arg(QString::number(state->status), VaxoLUCv2::Card::State::statusToString(state->status))
        << QStringLiteral(" Passenger Type   : %1").arg(state->passengerType)
        << QStringLiteral(" Last Changed     : %1").arg(timeText(state->statusTimestamp))
        << QStringLiteral(" Change Device    : %1").arg(deviceText(state->statusDeviceId, state->statusDeviceType));
    box << QStringLiteral("--- LAST TOPUP ---------------------------------------------")
        << QStringLiteral(" Transaction Type : (%1) %2")
               .arg(QString::number(topup->transactionType),
                    VaxoLUCv2::Card::transTypeToString(topup->transactionType))
        << QStringLiteral(" Product          : %1").arg(topup->productId)
        << QStringLiteral(" Last Topup       : %1").arg(timeText(topup->transactionTimestamp))
        << QStringLiteral(" Topup Device     : %1").arg(deviceText(topup->deviceId, topup->deviceType));
    box << QStringLiteral("--- LAST USAGE ---------------------------------------------")
        << QStringLiteral(" Transaction Type : (%1) %2")
               .arg(QString::number(usage->transactionType),
                    VaxoLUCv2::Card::transTypeToString(usage->transactionType))
        << QStringLiteral(" Product          : %1").arg(usage->productId)
        << QStringLiteral(" Last Tap Time    : %1 / %2")
               .arg(timeText(usage->transactionTimestamp),
                    ValidatorLogic::lastTapInterval(usage->transactionTimestamp, tx.now))
        << QStringLiteral(" Initial Tap Time : %1 / %2")
               .arg(timeText(usage->initialTimestamp), ValidatorLogic::lastTapInterval(usage->initialTimestamp, tx.now))
        << QStringLiteral(" Device           : %1").arg(deviceText(usage->deviceId, usage->deviceType))
        << QStringLiteral(" Vehicle          : %1").arg(usage->vehicleId)
        << QStringLiteral(" Route(id/execId) : %1/%2").arg(usage->routeId).arg(usage->routeExecutionId)
        << QStringLiteral(" Stop             : %1").arg(usage->fromStopId);
    box << QStringLiteral("--- PRODUCTS -----------------------------------------------");
    // Lists every product the card returns, including unallocated ones that sortFareProducts
    // drops.
    for (const Product* p : tx.card->products())
        box << productLine(p);
    box << QString(60, QLatin1Char('-'));
    logBox(box);
}

// Dumps the outcome from the Transaction; "Transaction Amount" is journeysConsumed and "End of
// Last Day" shows dayGranularity.
void VaxoDORInspector_v2::printTransactionInfo(const Transaction& tx) const
{
    const VaxoLUCv2::Card* card = tx.card;
    const auto deny = static_cast<InspectorResult::DenyReason>(tx.denyReason);
    const auto type = static_cast<InspectorResult::TransactionType>(tx.transactionType);
    const QString rule(59, QLatin1Char('-'));

    QStringList box;
    box << rule << QStringLiteral(" RESULT : %1").arg(deny == InspectorResult::Valid ? "VALID" : "INVALID") << rule;
    box << QStringLiteral(" Deny Reason        : %1").arg(InspectorResult::denyReasonToString(deny))
        << QStringLiteral(" Transaction Type   : %1").arg(InspectorResult::transactionTypeToString(type))
        << QStringLiteral(" Inspection Time    : %1").arg(timeText(tx.now))
        << QStringLiteral(" Transaction Amount : %1").arg(tx.journeysConsumed)
        << QStringLiteral(" Card               : (%1) %2").arg(card->getUid(), card->getTemplate())
        << QStringLiteral(" Passenger Type     : %1").arg(card->state()->passengerType)
        << QStringLiteral(" End of Last Day    : %1").arg(tx.dayGranularity ? "TRUE" : "FALSE");
    box << QString(60, QLatin1Char('-'));
    logBox(box);
}
