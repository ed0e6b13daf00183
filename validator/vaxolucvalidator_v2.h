#pragma once

#include "cards/vaxolucv2/vaxolucv2.h"
#include "data/SCBlacklistEntry.h"
#include "manager/configuration.h"
#include "validator/rfidvalidator.h"
#include "validator/validatorresult.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Decides one tap of a "VaxoLUCv2" card (the second DOR layout) on the current
// trip: the card's own checks, blacklist and blocking, passback with a replay
// that names the product the tap would have used, the first usable product by
// the card's rules, free transfers in seconds, the card's single usage record
// replaced. The write-back follows the card's own change test. Runs on the
// validation worker.
class VaxoDORValidator_v2 : public RfidValidator
{
    Q_OBJECT
public:
    explicit VaxoDORValidator_v2(DBManager& db);
    ~VaxoDORValidator_v2() override;

    bool validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb& tickets) override;
    ValidatorResult getResult() override;

    using Product = VaxoLUCv2::Card::Product;

    // Everything one tap knows.
    struct Transaction
    {
        int transactionAmount = 0;
        bool cardChanged = false;
        bool dayGranularity = false;
        int transferDuration = 0;
        QString expiry;
        int transactionType = ValidatorResult::PeriodPassValidation;
        int denyReason = ValidatorResult::Valid;
        ferovo::Route* route = nullptr;
        VaxoLUCv2::Card* card = nullptr;
        Product* product = nullptr;
        QList<Product*> products;
        QDateTime time;
    };

private:
    Transaction createTransaction(VaxoLUCv2::Card* card, ferovo::Route* route) const;
    bool processCardTransaction(Transaction& tx);
    void printCardInfo(Transaction& tx);
    void sortFareProducts(Transaction& tx);
    bool processCommonChecks(Transaction& tx);
    bool findValidatedProduct(Transaction& tx);
    bool findPeriodPass(Product* p, Transaction& tx);
    bool findStoredJourneys(Product* p, Transaction& tx);
    bool processFareProducts(Transaction& tx);
    bool processPeriodPass(Product* p, Transaction& tx);
    bool processStoredJourneys(Product* p, Transaction& tx);
    void addUsageLogEntry(Transaction& tx);
    static ValidatorResult mapTransactionToValidatorResult(const Transaction& tx);
    void printTransactionInfo(Transaction& tx);
    static ValidatorResult::DenyReason mapCardStatusToDenyReason(int status);
    static VaxoLUCv2::Card::State::Status mapBlockReasonToCardStatus(SCBlacklistEntry::BlockReason reason);

    void listProducts(const Transaction& tx) const;
    void printPeriodPassHeader(Product* p, const Transaction& tx) const;
    void printStoredJourneysHeader(Product* p, const Transaction& tx) const;
    int transferSeconds(Product* p, const Transaction& tx) const;
    // Activation, route or zone, passenger type: the checks the replay and the
    // real run share. Valid when p may be used.
    ValidatorResult::DenyReason refusal(Product* p, const Transaction& tx, bool replay) const;

    Configuration configuration{nullptr};
    ValidatorResult result;
};
