/*
 * Judges a DOR card, which holds one usage entry, one period pass and one stored-journeys record,
 * without writing to the card. processCardTransaction stamps the inspection time and gathers the
 * product the entry names into the Transaction before running the shared card checks. It then
 * settles on a pass or on stored journeys from what was found. Only when all of this passes does
 * getValidationResult build the result from the entry and its master-data names; otherwise the
 * reset result with CardInvalid stays. Surrogate records, members reused across inspections, stand
 * in when the card no longer holds the named product.
 */
#include "inspection/vaxodorinspector.h"

#include "data/dbmanager.h"
#include "inspection/cardchecks.h"
#include "inspection/masterdatanames.h"
#include "manager/taggedlog.h"
#include "validator/cardtap.h"
#include "validator/tapclock.h"

#include <QDebug>

namespace {

// Prefix of every log line here; it is also passed to the shared checks and the name lookup.
constexpr TaggedLog logLine("[inspector::VaxoDOR] ");

// Unsigned, like the product type the entry yields.
constexpr unsigned kPeriodPass = 1;
constexpr unsigned kStoredJourneys = 2;

constexpr unsigned kProductActive = 15;

}  // namespace

VaxoDorInspector::VaxoDorInspector(DBManager& dbManager)
    : RfidInspector(dbManager)
{
}

VaxoDorInspector::~VaxoDorInspector() = default;

bool VaxoDorInspector::inspectCard(RfidCard* card)
{
    // Clears the previous card's outcome before any early return.
    result.reset();
    auto* dorCard = cardtap::cardAs<VaxoDOR::Card>(card);
    if (!dorCard) {
        logLine.warning() << "Card object creation failed";
        result.setDenyReason(InspectorResult::CardInvalid);
        return false;
    }

    logLine.info() << "--- INSPECTION START ------------------------------------------";
    Transaction tx = createTransaction(dorCard);
    if (!processCardTransaction(dorCard, tx)) {
        // Which check failed is in the log; the result says only that the card is refused.
        result.setDenyReason(InspectorResult::CardInvalid);
        return false;
    }
    // Replaces the whole result, which is built from the same entry the product search used.
    result = getValidationResult(tx);
    logLine.info() << "--- INSPECTION END --------------------------------------------";
    return true;
}

InspectorResult VaxoDorInspector::getResult()
{
    return result;
}

VaxoDorInspector::Transaction VaxoDorInspector::createTransaction(VaxoDOR::Card* card) const
{
    Transaction tx;
    tx.card = card;
    return tx;
}

bool VaxoDorInspector::processCardTransaction(VaxoDOR::Card* card, Transaction& tx)
{
    inspectionTime = standardiseTime(tapclock::nowUtc());
    // Runs before the card checks, so surrogates may be filled and tx changed even for a card that
    // is then refused; its outcome counts only once the checks pass.
    const Found found = getValidFareProducts(card, tx);
    if (!processCommonChecks(card, tx))
        return false;
    return processFareProducts(found, tx);
}

bool VaxoDorInspector::processCommonChecks(VaxoDOR::Card* card, Transaction& tx)
{
    if (!inspection::commonCardChecks(card, card->getInfo().getIssuerId(), logLine.tag())) {
        tx.denyReason = InspectorResult::CardInvalid;
        return false;
    }
    tx.denyReason = InspectorResult::Valid;
    return true;
}

VaxoDorInspector::Found VaxoDorInspector::getValidFareProducts(VaxoDOR::Card* card, Transaction& tx)
{
    Found found;
    logLine.info() << "Started collecting card fare products";
    const VaxoDOR::UsageLogEntry last = card->getUsageLogEntry();
    const unsigned type = last.getProductType();
    // Any other entry type leaves found empty, and processFareProducts then refuses the card.
    if (type != kPeriodPass && type != kStoredJourneys)
        return found;

    // A record the card does not hold keeps status 0 and never matches.
    VaxoDOR::PeriodPass* pass = card->getPeriodPass();
    logLine.info() << "Getting all period passes.";
    logLine.info() << "periodPass status " << pass->getStatus();
    // A real record matches only when it is active and holds the entry's product id.
    const bool passMatches = pass->getStatus() == kProductActive && pass->getProductId() == last.getProductId();

    VaxoDOR::StoredJourneys* journeys = card->getStoredJourneys();
    logLine.info() << "Getting stored journeys.";
    logLine.info() << "storedJourneys status " << journeys->getStatus();
    const bool journeysMatch =
        journeys->getStatus() == kProductActive && journeys->getProductId() == last.getProductId();

    // Example: when the pass and the journeys are both active with the entry's id, the pass is
    // chosen, the type stays at its PeriodPassValidation default, and both flags are set.
    if (journeysMatch) {
        if (passMatches) {
            tx.periodPass = pass;
        } else {
            tx.transactionType = InspectorResult::StoredJourneysValidation;
            tx.storedJourneys = journeys;
        }
        found.journeys = true;
        found.pass = passMatches;
    } else if (passMatches) {
        tx.periodPass = pass;
        found.pass = true;
    } else {
        // When neither record matches, entry type 1 gets a surrogate pass with 0 days and type 2 a
        // surrogate journeys record with 0 journeys, both carrying the entry's product id.
        logLine.info() << "UsageLog last entry productId not found in card products ===> Use usageLog last entry data";
        if (type == kPeriodPass) {
            surrogatePass.setStatus(kProductActive);
            surrogatePass.setDays(0);
            surrogatePass.setProductId(last.getProductId());
            tx.periodPass = &surrogatePass;
            found.pass = true;
        } else {
            surrogateJourneys.setStatus(kProductActive);
            surrogateJourneys.setRemainingJourneys(0);
            surrogateJourneys.setProductId(last.getProductId());
            tx.transactionType = InspectorResult::StoredJourneysValidation;
            tx.storedJourneys = &surrogateJourneys;
            found.journeys = true;
        }
    }
    return found;
}

bool VaxoDorInspector::processFareProducts(const Found& found, Transaction& tx)
{
    // Logs 0, 1 or 2.
    logLine.info() << "Found Products: " << (int(found.pass) + int(found.journeys));
    // A found pass wins over found journeys, matching the choice made when the products were
    // gathered.
    if (found.pass) {
        processPeriodPass(tx);
        return true;
    }
    if (found.journeys) {
        processStoredJourneys(tx);
        return true;
    }
    // Reached only when the entry type was unsupported, since every supported type yields a real
    // or surrogate product.
    logLine.info() << "Card does not contain any valid products.";
    return false;
}

void VaxoDorInspector::processPeriodPass(Transaction& tx)
{
    tx.transactionType = InspectorResult::PeriodPassValidation;
}

void VaxoDorInspector::processStoredJourneys(Transaction& tx)
{
    tx.transactionType = InspectorResult::StoredJourneysValidation;
}

QDateTime VaxoDorInspector::getPeriodPassExpiryTimestamp(const VaxoDOR::PeriodPass& pass) const
{
    // The pass's day field goes through cardtap::cardCount before passExpiry combines it with the
    // activation time and the hourly flag.
    return cardtap::passExpiry(static_cast<int>(pass.getStatus()), pass.getActivationTimestamp(),
                               cardtap::cardCount(pass.getDays()),
                               configuration.get(QStringLiteral("zol/period_pass_hourly")).toBool());
}

int VaxoDorInspector::getPeriodPassRemainingDays(const VaxoDOR::PeriodPass* pass) const
{
    if (!pass)
        return 0;
    // Counts from inspectionTime; a surrogate pass arrives here with 0 days.
    return inspection::passRemainingDays(static_cast<int>(pass->getStatus()), cardtap::cardCount(pass->getDays()),
                                         getPeriodPassExpiryTimestamp(*pass), inspectionTime);
}

InspectorResult VaxoDorInspector::getValidationResult(const Transaction& tx) const
{
    // The same single entry the product search read.
    const VaxoDOR::UsageLogEntry last = tx.card->getUsageLogEntry();
    // Card ids are converted with cardtap::toResultCount before the lookup and before filling the
    // result fields.
    const inspection::Names names = inspection::lookUpNames(
        dbManager, cardtap::toResultCount(last.getRouteId()), cardtap::toResultCount(last.getFromStopId()),
        cardtap::toResultCount(last.getProductId()), logLine.tag());

    InspectorResult mapped;
    mapped.reset();
    mapped.setDenyReason(static_cast<InspectorResult::DenyReason>(tx.denyReason));
    mapped.setResult(tx.denyReason == InspectorResult::Valid);
    mapped.setTransactionType(static_cast<InspectorResult::TransactionType>(tx.transactionType));
    mapped.setTimeStamp(last.getTimestamp());
    bool numeric = false;
    // The vehicle id is text: "0042" gives 42, while "12A" gives 0.
    const int vehicle = last.getVehicleId().toInt(&numeric, 10);
    mapped.setVehicleId(numeric ? vehicle : 0);
    mapped.setDeviceType(cardtap::toResultCount(last.getDeviceType()));
    // Inspection only reads, so no write-back is requested.
    mapped.setShouldWriteBack(false);

    InspectorResult::RouteInfo route;
    route.routeId = cardtap::toResultCount(last.getRouteId());
    route.routeExecutionId = cardtap::toResultCount(last.getRouteExecutionId());
    route.boardingStopId = cardtap::toResultCount(last.getFromStopId());
    route.axisName = names.axis;
    route.stopName = names.stop;
    route.zoneName = names.zone;
    mapped.setRouteInfo(route);

    // The chosen record carries the usage record's product id.
    const unsigned productId = tx.periodPass && tx.transactionType == InspectorResult::PeriodPassValidation
                                   ? tx.periodPass->getProductId()
                                   : (tx.storedJourneys ? tx.storedJourneys->getProductId() : last.getProductId());
    mapped.setFareProductId(cardtap::toResultCount(productId));
    mapped.setFareProductName(names.fareProduct);
    if (tx.transactionType == InspectorResult::PeriodPassValidation)
        mapped.setRemainingPassDays(getPeriodPassRemainingDays(tx.periodPass));
    if (tx.transactionType == InspectorResult::StoredJourneysValidation) {
        // Journey counts come from the entry, so a surrogate record with 0 journeys still shows
        // the card's counts.
        mapped.setJourneysBefore(cardtap::shownCount(cardtap::cardCount(last.getJourneysBefore())));
        mapped.setJourneysAfter(cardtap::shownCount(cardtap::cardCount(last.getJourneysAfter())));
    }
    return mapped;
}
