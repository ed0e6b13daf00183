#pragma once

#include "cards/vaxolucv2/vaxolucv2.h"
#include "inspection/rfidinspector.h"
#include "manager/configuration.h"

#include <QList>

// Inspector of "VaxoLUCv2" cards: its own card checks (no blocked-card test),
// the card's products ordered by status, the product of the single usage
// record, a transfer recognised, and the result filled from the card whether
// the inspection passed or not. Logs a dump of the card and of the outcome.
class VaxoDORInspector_v2 : public RfidInspector
{
    Q_OBJECT
public:
    using Product = VaxoLUCv2::Card::Product;

    explicit VaxoDORInspector_v2(DBManager& dbManager);
    ~VaxoDORInspector_v2() override;

    bool inspectCard(RfidCard* card) override;
    InspectorResult getResult() override;

    // One inspection's working record.
    struct Transaction
    {
        int journeysConsumed = 0;
        bool dayGranularity = false;
        int transactionType = InspectorResult::PeriodPassValidation;
        int denyReason = InspectorResult::Valid;
        VaxoLUCv2::Card* card = nullptr;
        Product* product = nullptr;
        QList<Product*> products;
        QDateTime now;
    };

private:
    Transaction createTransaction(VaxoLUCv2::Card* card) const;
    bool processCardTransaction(Transaction& tx);
    void printCardInfo(const Transaction& tx) const;
    void sortFareProducts(Transaction& tx) const;
    bool processCommonChecks(Transaction& tx);
    bool processFareProducts(Transaction& tx);
    void processPeriodPass(Product* product, Transaction& tx) const;
    void processStoredJourneys(Product* product, Transaction& tx) const;
    bool checkProductEligibleForTransfer(const Transaction& tx) const;
    Product* getUsageLogProduct(const VaxoLUCv2::Card::UsageLog& record);
    InspectorResult mapTransactionToInspectorResult(const Transaction& tx) const;
    void printTransactionInfo(const Transaction& tx) const;

    Configuration configuration;
    InspectorResult result;
    // Stands in for a product the card no longer holds; reused by every inspection.
    Product surrogate;
};
