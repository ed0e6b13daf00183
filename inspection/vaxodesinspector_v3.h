#pragma once

#include "cards/vaxodes_v3/vaxodes_v3.h"
#include "inspection/rfidinspector.h"
#include "manager/configuration.h"

#include <QList>

class Device;

// Inspector of "VaxoDESv3" cards: card checks (staff card, counter, issue,
// issuer, version, carrier, status), the product of the last usage-log entry,
// and the result mapped from the entry whether the checks passed or not.
class VaxoDesInspector_v3 : public RfidInspector
{
    Q_OBJECT
public:
    explicit VaxoDesInspector_v3(DBManager& dbManager);
    ~VaxoDesInspector_v3() override;

    bool inspectCard(RfidCard* card) override;
    InspectorResult getResult() override;

    // End of a period pass, by "zol/period_pass_hourly" as it is set now.
    QDateTime getProductExpiryTimestamp(const VaxoDes_v3::Product& product) const;

    // One inspection's working record.
    struct Transaction
    {
        int journeysConsumed = 0;
        int transfer = 0;
        int transactionType = InspectorResult::PeriodPassValidation;
        int denyReason = InspectorResult::Valid;
        VaxoDes_v3::Card* card = nullptr;
        VaxoDes_v3::Product* product = nullptr;
    };

private:
    Transaction createTransaction(VaxoDes_v3::Card* card) const;
    bool processCardTransaction(VaxoDes_v3::Card* card, Transaction& tx);
    bool checkEmployeeCard(VaxoDes_v3::Card* card, Transaction& tx);
    bool processCommonChecks(VaxoDes_v3::Card* card, Transaction& tx);
    bool checkCardCarrierId(VaxoDes_v3::Card* card);
    static int mapCardStatusToDenyReason(int status);
    bool getLastTransactionProduct(VaxoDes_v3::Card* card, Transaction& tx);
    VaxoDes_v3::Product* getUsageLogProduct(const VaxoDes_v3::UsageLogEntry& entry, Transaction& tx);
    void printFareProducts(const QList<VaxoDes_v3::Product*>& products) const;
    bool processFareProducts(VaxoDes_v3::Card* card, Transaction& tx);
    bool processPeriodPass(VaxoDes_v3::Product* product, Transaction& tx);
    bool processStoredJourneys(VaxoDes_v3::Card* card, VaxoDes_v3::Product* product, Transaction& tx);
    bool checkProductEligibleForTransfer(VaxoDes_v3::Card* card, VaxoDes_v3::Product* product) const;
    int getProductRemainingDays(const VaxoDes_v3::Product* product) const;
    InspectorResult getInspectionResult(const Transaction& tx) const;

    Configuration configuration;
    InspectorResult result;
    QDateTime inspectionTime;
    // Stands in for a product the card no longer holds; reused by every inspection.
    VaxoDes_v3::Product surrogate;
};
