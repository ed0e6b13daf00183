/*
 * Judges a DES v2 card from the first entry of its usage log, without writing to the card.
 * inspectCard resets the stored result, casts the card and runs processCardTransaction. That step
 * stamps the inspection time, runs the shared card checks, then picks the product the entry names
 * and records it in a Transaction. Only when every step passes does getInspectionResult build the
 * result from the entry, its master-data names and the chosen product; otherwise the reset result
 * with CardInvalid stays. The two surrogate products are members that each inspection overwrites
 * when it needs one.
 */
#include "inspection/vaxodesinspector_v2.h"

#include "data/dbmanager.h"
#include "inspection/cardchecks.h"
#include "inspection/masterdatanames.h"
#include "manager/taggedlog.h"
#include "validator/cardtap.h"
#include "validator/tapclock.h"

#include <QDebug>

namespace {

// Prefix of every log line of this inspector; its tag is also passed to the shared checks and the
// name lookup.
constexpr TaggedLog logLine("[inspector::VaxoDESv2] ");

// Product types of a usage entry: the pass slot the validators wrote, or stored journeys.
constexpr int kPassSlot0 = 1;
constexpr int kPassSlot1 = 2;
constexpr int kStoredJourneys = 3;

// Status a product record must hold to count as active; the surrogates are given it too, so they
// look like live products.
constexpr int kProductActive = 15;

}  // namespace

VaxoDesInspector_v2::VaxoDesInspector_v2(DBManager& dbManager)
    : RfidInspector(dbManager)
{
}

VaxoDesInspector_v2::~VaxoDesInspector_v2() = default;

bool VaxoDesInspector_v2::inspectCard(RfidCard* card)
{
    // Clears the previous card's outcome, so getResult() never reports it for this card.
    result.reset();
    auto* desCard = cardtap::cardAs<VaxoDes_v2::Card>(card);
    if (!desCard) {
        logLine.warning() << "Card object creation failed";
        result.setDenyReason(InspectorResult::CardInvalid);
        return false;
    }

    logLine.info() << "--- INSPECTION START ------------------------------------------";
    Transaction tx = createTransaction(desCard);
    // On failure getInspectionResult is skipped, so the result carries no route, time or product.
    if (!processCardTransaction(desCard, tx)) {
        // Which check failed is in the log; the result says only that the card is refused.
        result.setDenyReason(InspectorResult::CardInvalid);
        return false;
    }
    result = getInspectionResult(tx);
    logLine.info() << "--- INSPECTION END --------------------------------------------";
    return true;
}

InspectorResult VaxoDesInspector_v2::getResult()
{
    return result;
}

VaxoDesInspector_v2::Transaction VaxoDesInspector_v2::createTransaction(VaxoDes_v2::Card* card) const
{
    Transaction tx;
    tx.card = card;
    return tx;
}

bool VaxoDesInspector_v2::processCardTransaction(VaxoDes_v2::Card* card, Transaction& tx)
{
    // Must come before the result mapping, which measures the remaining pass days from this time.
    inspectionTime = standardiseTime(tapclock::nowUtc());
    if (!processCommonChecks(card, tx))
        return false;
    return processFareProducts(card, tx);
}

bool VaxoDesInspector_v2::processCommonChecks(VaxoDes_v2::Card* card, Transaction& tx)
{
    if (!inspection::commonCardChecks(card, card->getInfo().getIssuerId(), logLine.tag())) {
        tx.denyReason = InspectorResult::CardInvalid;
        return false;
    }
    tx.denyReason = InspectorResult::Valid;
    return true;
}

bool VaxoDesInspector_v2::processFareProducts(VaxoDes_v2::Card* card, Transaction& tx)
{
    const QList<VaxoDes_v2::UsageLogEntry> usageLog = card->getUsageLog();
    if (usageLog.isEmpty()) {
        logLine.critical() << "Usage log is empty: the card has no last transaction";
        return false;
    }
    // The code treats entry 0 as the last transaction; an empty log has already been refused
    // above.
    const VaxoDes_v2::UsageLogEntry& last = usageLog.first();
    const int type = last.getProductType();
    // Only product types 1, 2 and 3 go on; any other type refuses the card.
    if (type != kPassSlot0 && type != kPassSlot1 && type != kStoredJourneys) {
        logLine.critical() << "No valid products found in card";
        return false;
    }

    const VaxoDes_v2::State::CardType flags = card->getState()->getCardType();
    // A product matches when it is active and holds the entry's product id.
    const auto matches = [&last](auto* product) {
        return product->getStatus() == kProductActive && product->getProductId() == last.getProductId();
    };
    // Slots are tried in the order pass 0, pass 1, stored journeys, each only if the card state
    // flags it; if both passes match, slot 0 wins.
    if (flags.hasPeriodPass0 && matches(card->getPeriodPass0())) {
        processPeriodPass(card->getPeriodPass0(), tx);
    } else if (flags.hasPeriodPass1 && matches(card->getPeriodPass1())) {
        processPeriodPass(card->getPeriodPass1(), tx);
    } else if (flags.hasStoredJourneys && matches(card->getStoredJourneys())) {
        processStoredJourneys(card->getStoredJourneys(), tx);
    } else {
        logLine.info() << "UsageLog last entry productId not found in card products ===> Use usageLog last entry data";
        // Type 3 gets a surrogate stored-journeys record and types 1 and 2 get a surrogate period
        // pass, both built from the entry's product id.
        if (type == kStoredJourneys)
            processStoredJourneys(getUsageLogStoredJourneys(last), tx);
        else
            processPeriodPass(getUsageLogPeriodPass(last), tx);
    }
    // Once the log has a supported entry, a product is always chosen, either real or surrogate.
    return true;
}

void VaxoDesInspector_v2::processPeriodPass(VaxoDes_v2::PeriodPass* pass, Transaction& tx)
{
    tx.transactionType = InspectorResult::PeriodPassValidation;
    tx.periodPass = pass;
}

void VaxoDesInspector_v2::processStoredJourneys(VaxoDes_v2::StoredJourneys* journeys, Transaction& tx)
{
    tx.transactionType = InspectorResult::StoredJourneysValidation;
    tx.storedJourneys = journeys;
}

VaxoDes_v2::PeriodPass* VaxoDesInspector_v2::getUsageLogPeriodPass(const VaxoDes_v2::UsageLogEntry& entry)
{
    // The surrogate carries no days. Its pointer stays valid after return because the record is a
    // member, and the next inspection reuses it.
    surrogatePass.setStatus(kProductActive);
    surrogatePass.setDays(0);
    surrogatePass.setProductId(static_cast<unsigned>(entry.getProductId()));
    surrogatePass.setPeriodPassNum(0);
    return &surrogatePass;
}

VaxoDes_v2::StoredJourneys* VaxoDesInspector_v2::getUsageLogStoredJourneys(const VaxoDes_v2::UsageLogEntry& entry)
{
    surrogateJourneys.setStatus(kProductActive);
    surrogateJourneys.setJourneys(0);
    surrogateJourneys.setProductId(static_cast<unsigned>(entry.getProductId()));
    return &surrogateJourneys;
}

QDateTime VaxoDesInspector_v2::getPeriodPassExpiryTimestamp(const VaxoDes_v2::PeriodPass& pass) const
{
    return cardtap::passExpiry(pass.getStatus(), pass.getActivationTimestamp(), pass.getDays(),
                               configuration.get(QStringLiteral("zol/period_pass_hourly")).toBool());
}

int VaxoDesInspector_v2::getPeriodPassRemainingDays(const VaxoDes_v2::PeriodPass* pass) const
{
    if (!pass)
        return 0;
    // Counts from inspectionTime, so processCardTransaction must have run first; a surrogate pass
    // arrives here with 0 days.
    return inspection::passRemainingDays(pass->getStatus(), pass->getDays(), getPeriodPassExpiryTimestamp(*pass),
                                         inspectionTime);
}

InspectorResult VaxoDesInspector_v2::getInspectionResult(const Transaction& tx) const
{
    // The log is not empty here, because this is reached only after processFareProducts accepted
    // entry 0.
    const VaxoDes_v2::UsageLogEntry last = tx.card->getUsageLog().first();
    const inspection::Names names =
        inspection::lookUpNames(dbManager, last.getRouteId(), last.getFromStopId(), last.getProductId(), logLine.tag());

    InspectorResult mapped;
    mapped.reset();
    // On this path denyReason is always Valid, so the result flag below is true.
    mapped.setDenyReason(static_cast<InspectorResult::DenyReason>(tx.denyReason));
    mapped.setResult(tx.denyReason == InspectorResult::Valid);
    mapped.setTransactionType(static_cast<InspectorResult::TransactionType>(tx.transactionType));
    mapped.setTimeStamp(last.getTimestamp());
    // The DES v2 usage log carries no vehicle.
    mapped.setVehicleId(0);
    mapped.setDeviceType(last.getDeviceType());
    // Inspection only reads, so the result never asks for the card to be written.
    mapped.setShouldWriteBack(false);

    InspectorResult::RouteInfo route;
    route.routeId = last.getRouteId();
    route.routeExecutionId = last.getExecutionRouteId();
    route.boardingStopId = last.getFromStopId();
    route.axisName = names.axis;
    route.stopName = names.stop;
    route.zoneName = names.zone;
    mapped.setRouteInfo(route);

    // The entry's id equals the chosen product's id, real or surrogate, because both the matching
    // and the surrogate building use it.
    mapped.setFareProductId(last.getProductId());
    mapped.setFareProductName(names.fareProduct);
    if (tx.transactionType == InspectorResult::PeriodPassValidation)
        mapped.setRemainingPassDays(getPeriodPassRemainingDays(tx.periodPass));
    if (tx.transactionType == InspectorResult::StoredJourneysValidation) {
        // The counts come from the entry, not from the stored-journeys record, so a surrogate with
        // 0 journeys still shows the entry's counts.
        mapped.setJourneysBefore(cardtap::shownCount(last.getJourneysBefore()));
        mapped.setJourneysAfter(cardtap::shownCount(last.getJourneysAfter()));
    }
    return mapped;
}
