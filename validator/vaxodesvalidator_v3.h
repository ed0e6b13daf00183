/*
 * Declares a validator for one card family whose private steps share one Transaction record. Each
 * step takes the card, the route and that record by reference, so the deny reason, the chosen
 * product, the amount taken, the expiry text and the write-back flag build up in one place.
 * getValidationResult turns the finished record into a ValidatorResult, and the result member
 * holds the outcome that getResult returns. The tap time is a member that the steps of a tap read,
 * rather than a value passed between them.
 */
#pragma once

#include "cards/vaxodes_v3/vaxodes_v3.h"
#include "data/Device.h"
#include "data/SCBlacklistEntry.h"
#include "manager/configuration.h"
#include "validator/rfidvalidator.h"
#include "validator/validatorresult.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Decides one tap of a "VaxoDESv3" card on the current trip: product choice and
// activation, passback, transfer, blacklist and blocking, the usage-log entry,
// employee cards. Changes the card image in place; the outcome says whether it
// must be written back. Runs on the validation worker.
class VaxoDesValidator_v3 : public RfidValidator
{
    Q_OBJECT
public:
    explicit VaxoDesValidator_v3(DBManager& db);
    ~VaxoDesValidator_v3() override;

    bool validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb& tickets) override;
    ValidatorResult getResult() override;

    // The working record of one tap.
    struct Transaction
    {
        int transactionAmount = 0;
        int transferDuration = 0;
        bool cardChanged = false;
        QString expiry;
        // A fresh record reads as a valid period-pass tap. Steps overwrite these two fields when
        // they choose another product type or refuse the tap.
        int transactionType = ValidatorResult::PeriodPassValidation;
        int denyReason = ValidatorResult::Valid;
        ferovo::Route* route = nullptr;
        VaxoDes_v3::Card* card = nullptr;
        VaxoDes_v3::Product* product = nullptr;
        // The passenger type the tap counts with: the card's, or Adult once it expired.
        int passengerType = 0;
    };

private:
    Transaction createTransaction(VaxoDes_v3::Card* card, ferovo::Route* route) const;
    bool processCardTransaction(VaxoDes_v3::Card* card, ferovo::Route* route, Transaction& tx);
    bool checkEmployeeCard(VaxoDes_v3::Card* card);
    QList<VaxoDes_v3::Product*> getValidFareProducts(VaxoDes_v3::Card* card, ferovo::Route* route, Transaction& tx);
    bool processCommonChecks(VaxoDes_v3::Card* card, ferovo::Route* route, Transaction& tx);
    bool checkCardCarrierId(VaxoDes_v3::Card* card, const Device& device);
    // The verdict is the return value; status is an output the caller receives alongside it.
    bool checkCardBlacklisted(VaxoDes_v3::Card* card, int& status);
    bool checkCardPassback(VaxoDes_v3::Card* card, ferovo::Route* route);
    bool processFareProducts(VaxoDes_v3::Card* card, ferovo::Route* route, Transaction& tx,
                             QList<VaxoDes_v3::Product*> products);
    bool processPeriodPass(VaxoDes_v3::Card* card, ferovo::Route* route, VaxoDes_v3::Product* product,
                           Transaction& tx);
    bool processStoredJourneys(VaxoDes_v3::Card* card, ferovo::Route* route, VaxoDes_v3::Product* product,
                               Transaction& tx);
    bool checkProductExpired(VaxoDes_v3::Product* product, Transaction& tx) const;
    QDateTime getProductExpiryTimestamp(const VaxoDes_v3::Product* product) const;
    int getProductRemainingDays(const VaxoDes_v3::Product* product) const;
    int checkProductEligibleForTransfer(VaxoDes_v3::Card* card, VaxoDes_v3::Product* product,
                                        ferovo::Route* route) const;
    bool setProductActive(VaxoDes_v3::Card* card, VaxoDes_v3::Product* product);
    void decrementProductJourneys(VaxoDes_v3::Product* product);
    void decrementTransactionCounter(VaxoDes_v3::Card* card);
    void addUsageLogEntry(Transaction& tx);
    // Declared const, so building the outcome cannot change any validator member; it only reads
    // the finished record.
    ValidatorResult getValidationResult(Transaction& tx) const;
    // Static, so these mappings depend only on their argument and not on any tap's state.
    static ValidatorResult::DenyReason mapCardStatusToDenyReason(int status);
    static int mapBlockReasonToCardStatus(SCBlacklistEntry::BlockReason reason);
    void printFareProducts(ferovo::Route* route, const QList<VaxoDes_v3::Product*>& products) const;
    void printProduct(ferovo::Route* route, VaxoDes_v3::Product* product) const;

    Configuration configuration{nullptr};
    ValidatorResult result;
    // Kept as a member so that every step of a tap can read the same instant without it being
    // passed along.
    QDateTime tapTime;
};
