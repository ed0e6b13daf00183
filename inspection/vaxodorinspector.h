#pragma once

#include "cards/vaxodor/vaxodor.h"
#include "inspection/rfidinspector.h"
#include "manager/configuration.h"

// Inspector of "VaxoDOR" cards: the product of the single usage record among
// the card's active pass and stored journeys (the pass wins a tie), then the
// card checks. Any failure leaves the reset result with deny reason 200.
class VaxoDorInspector : public RfidInspector
{
    Q_OBJECT
public:
    explicit VaxoDorInspector(DBManager& dbManager);
    ~VaxoDorInspector() override;

    bool inspectCard(RfidCard* card) override;
    InspectorResult getResult() override;

    // End of a period pass, by "zol/period_pass_hourly" as it is set now.
    QDateTime getPeriodPassExpiryTimestamp(const VaxoDOR::PeriodPass& pass) const;

    // One inspection's working record.
    struct Transaction
    {
        int transactionType = InspectorResult::PeriodPassValidation;
        int denyReason = InspectorResult::Valid;
        VaxoDOR::Card* card = nullptr;
        VaxoDOR::PeriodPass* periodPass = nullptr;
        VaxoDOR::StoredJourneys* storedJourneys = nullptr;
    };

    // Which product families the last transaction may have used.
    struct Found
    {
        bool pass = false;
        bool journeys = false;
    };

private:
    Transaction createTransaction(VaxoDOR::Card* card) const;
    bool processCardTransaction(VaxoDOR::Card* card, Transaction& tx);
    bool processCommonChecks(VaxoDOR::Card* card, Transaction& tx);
    Found getValidFareProducts(VaxoDOR::Card* card, Transaction& tx);
    bool processFareProducts(const Found& found, Transaction& tx);
    void processPeriodPass(Transaction& tx);
    void processStoredJourneys(Transaction& tx);
    int getPeriodPassRemainingDays(const VaxoDOR::PeriodPass* pass) const;
    InspectorResult getValidationResult(const Transaction& tx) const;

    Configuration configuration;
    InspectorResult result;
    QDateTime inspectionTime;
    // Stand in for products the card no longer holds; reused by every inspection.
    VaxoDOR::PeriodPass surrogatePass;
    VaxoDOR::StoredJourneys surrogateJourneys;
};
