#pragma once

#include "cards/vaxodes_v2/vaxodes_v2.h"
#include "inspection/rfidinspector.h"
#include "manager/configuration.h"

// Inspector of "VaxoDESv2" cards: card checks, then the product of the first
// usage-log entry among the card's active products (pass slot 0, pass slot 1,
// stored journeys). Any failure leaves the reset result with deny reason 200.
class VaxoDesInspector_v2 : public RfidInspector
{
    Q_OBJECT
public:
    explicit VaxoDesInspector_v2(DBManager& dbManager);
    ~VaxoDesInspector_v2() override;

    bool inspectCard(RfidCard* card) override;
    InspectorResult getResult() override;

    // End of a period pass, by "zol/period_pass_hourly" as it is set now.
    QDateTime getPeriodPassExpiryTimestamp(const VaxoDes_v2::PeriodPass& pass) const;

    // One inspection's working record.
    struct Transaction
    {
        int transactionType = InspectorResult::PeriodPassValidation;
        int denyReason = InspectorResult::Valid;
        VaxoDes_v2::Card* card = nullptr;
        VaxoDes_v2::PeriodPass* periodPass = nullptr;
        VaxoDes_v2::StoredJourneys* storedJourneys = nullptr;
    };

private:
    Transaction createTransaction(VaxoDes_v2::Card* card) const;
    bool processCardTransaction(VaxoDes_v2::Card* card, Transaction& tx);
    bool processCommonChecks(VaxoDes_v2::Card* card, Transaction& tx);
    bool processFareProducts(VaxoDes_v2::Card* card, Transaction& tx);
    void processPeriodPass(VaxoDes_v2::PeriodPass* pass, Transaction& tx);
    void processStoredJourneys(VaxoDes_v2::StoredJourneys* journeys, Transaction& tx);
    VaxoDes_v2::PeriodPass* getUsageLogPeriodPass(const VaxoDes_v2::UsageLogEntry& entry);
    VaxoDes_v2::StoredJourneys* getUsageLogStoredJourneys(const VaxoDes_v2::UsageLogEntry& entry);
    int getPeriodPassRemainingDays(const VaxoDes_v2::PeriodPass* pass) const;
    InspectorResult getInspectionResult(const Transaction& tx) const;

    Configuration configuration;
    InspectorResult result;
    QDateTime inspectionTime;
    // Stand in for products the card no longer holds; reused by every inspection.
    VaxoDes_v2::PeriodPass surrogatePass;
    VaxoDes_v2::StoredJourneys surrogateJourneys;
};
