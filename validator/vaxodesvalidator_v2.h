#pragma once

#include "cards/vaxodes_v2/vaxodes_v2.h"
#include "data/Device.h"
#include "data/SCBlacklistEntry.h"
#include "manager/configuration.h"
#include "validator/rfidvalidator.h"
#include "validator/validatorresult.h"

#include <QDateTime>
#include <QString>

// Decides one tap of a "VaxoDESv2" card on the current trip: two period-pass
// slots tried before the one stored-journeys product, whose journeys left are
// counted by the card itself; card expiry, blacklist and blocking, passback, the
// usage-log entry. No transfers and no employee cards. Changes the card image
// in place; the outcome says whether it must be written back. Runs on the
// validation worker.
class VaxoDesValidator_v2 : public RfidValidator
{
    Q_OBJECT
public:
    explicit VaxoDesValidator_v2(DBManager& db);
    ~VaxoDesValidator_v2() override;

    bool validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb& tickets) override;
    ValidatorResult getResult() override;

    // The working record of one tap.
    struct Transaction
    {
        int transactionAmount = 0;
        bool cardChanged = false;
        QString expiry;
        int transactionType = ValidatorResult::PeriodPassValidation;
        int denyReason = ValidatorResult::Valid;
        ferovo::Route* route = nullptr;
        VaxoDes_v2::Card* card = nullptr;
        VaxoDes_v2::PeriodPass* periodPass = nullptr;
        VaxoDes_v2::StoredJourneys* storedJourneys = nullptr;
        // The passenger type the tap counts with: the card's, or Adult once it expired.
        int passengerType = 0;
    };

private:
    using Flags = VaxoDes_v2::State::CardType;

    Transaction createTransaction(VaxoDes_v2::Card* card, ferovo::Route* route) const;
    bool processCardTransaction(VaxoDes_v2::Card* card, ferovo::Route* route, Transaction& tx);
    Flags getValidFareProducts(VaxoDes_v2::Card* card, ferovo::Route* route, Transaction& tx);
    bool processCommonChecks(VaxoDes_v2::Card* card, ferovo::Route* route, Transaction& tx);
    bool checkCardBlacklisted(VaxoDes_v2::Card* card, int& status);
    bool checkCardPassback(VaxoDes_v2::Card* card, ferovo::Route* route);
    bool processFareProducts(VaxoDes_v2::Card* card, ferovo::Route* route, Transaction& tx, Flags flags);
    bool processPeriodPass(VaxoDes_v2::Card* card, ferovo::Route* route, VaxoDes_v2::PeriodPass* pass,
                           Transaction& tx);
    bool processStoredJourneys(VaxoDes_v2::Card* card, ferovo::Route* route, VaxoDes_v2::StoredJourneys* journeys,
                               Transaction& tx);
    bool checkPeriodPassExpired(VaxoDes_v2::PeriodPass* pass) const;
    bool checkStoredJourneysExpired(VaxoDes_v2::StoredJourneys* journeys, VaxoDes_v2::Card* card,
                                    Transaction& tx) const;
    QDateTime getPeriodPassExpiryTimestamp(const VaxoDes_v2::PeriodPass* pass) const;
    int getPeriodPassRemainingDays(const VaxoDes_v2::PeriodPass* pass) const;
    bool setPeriodPassActive(VaxoDes_v2::Card* card, VaxoDes_v2::PeriodPass* pass);
    bool setStoredJourneysActive(VaxoDes_v2::Card* card, VaxoDes_v2::StoredJourneys* journeys);
    void decrementProductJourneys(VaxoDes_v2::Card* card);
    void decrementTransactionCounter(VaxoDes_v2::Card* card);
    void addUsageLogEntry(Transaction& tx);
    ValidatorResult getValidationResult(Transaction& tx) const;
    static ValidatorResult::DenyReason mapCardStatusToDenyReason(int status);
    static int mapBlockReasonToCardStatus(SCBlacklistEntry::BlockReason reason);
    void printFareProducts(ferovo::Route* route, VaxoDes_v2::Card* card, Flags flags) const;
    void printPeriodPass(ferovo::Route* route, VaxoDes_v2::PeriodPass* pass) const;
    void printStoredJourneys(ferovo::Route* route, VaxoDes_v2::Card* card,
                             VaxoDes_v2::StoredJourneys* journeys) const;

    Configuration configuration{nullptr};
    ValidatorResult result;
    QDateTime tapTime;
};
