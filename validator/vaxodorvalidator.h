#pragma once

#include "cards/vaxodor/vaxodor.h"
#include "data/Device.h"
#include "data/SCBlacklistEntry.h"
#include "manager/configuration.h"
#include "validator/rfidvalidator.h"
#include "validator/validatorresult.h"

#include <QDateTime>
#include <QString>

// Decides one tap of a "VaxoDOR" card on the current trip: two period-pass
// slots tried before the one stored-journeys product, whose journeys left are
// counted by the card itself; card expiry, blacklist and blocking, passback, the
// usage-log entry. No transfers and no employee cards. Changes the card image
// in place; the outcome says whether it must be written back. Runs on the
// validation worker.
class VaxoDorValidator : public RfidValidator
{
    Q_OBJECT
public:
    explicit VaxoDorValidator(DBManager& db);
    ~VaxoDorValidator() override;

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
        VaxoDOR::Card* card = nullptr;
        VaxoDOR::PeriodPass* periodPass = nullptr;
        VaxoDOR::StoredJourneys* storedJourneys = nullptr;
    };

private:
    using Flags = VaxoDOR::State::CardType;

    Transaction createTransaction(VaxoDOR::Card* card, ferovo::Route* route) const;
    bool processCardTransaction(VaxoDOR::Card* card, ferovo::Route* route, Transaction& tx);
    Flags getValidFareProducts(VaxoDOR::Card* card, ferovo::Route* route, Transaction& tx);
    bool processCommonChecks(VaxoDOR::Card* card, ferovo::Route* route, Transaction& tx);
    bool checkCardCarrierId(VaxoDOR::Card* card, const Device* device);
    bool checkCardBlacklisted(VaxoDOR::Card* card, int& status);
    bool checkCardPassback(VaxoDOR::Card* card, ferovo::Route* route);
    bool processFareProducts(VaxoDOR::Card* card, ferovo::Route* route, Transaction& tx, Flags flags);
    bool processPeriodPass(VaxoDOR::Card* card, ferovo::Route* route, VaxoDOR::PeriodPass* pass,
                           Transaction& tx);
    bool processStoredJourneys(VaxoDOR::Card* card, ferovo::Route* route, VaxoDOR::StoredJourneys* journeys,
                               Transaction& tx);
    bool checkPeriodPassExpired(VaxoDOR::PeriodPass* pass) const;
    bool checkStoredJourneysExpired(VaxoDOR::StoredJourneys* journeys, Transaction& tx) const;
    QDateTime getPeriodPassExpiryTimestamp(const VaxoDOR::PeriodPass* pass) const;
    int getPeriodPassRemainingDays(const VaxoDOR::PeriodPass* pass) const;
    bool setPeriodPassActive(VaxoDOR::Card* card, VaxoDOR::PeriodPass* pass);
    bool setStoredJourneysActive(VaxoDOR::Card* card, VaxoDOR::StoredJourneys* journeys);
    void decrementProductJourneys(VaxoDOR::StoredJourneys* journeys);
    void addUsageLogEntry(Transaction& tx);
    ValidatorResult getValidationResult(Transaction& tx) const;
    static ValidatorResult::DenyReason mapCardStatusToDenyReason(int status);
    static int mapBlockReasonToCardStatus(SCBlacklistEntry::BlockReason reason);
    void printFareProducts(ferovo::Route* route, VaxoDOR::Card* card, Flags flags) const;
    void printPeriodPass(ferovo::Route* route, VaxoDOR::PeriodPass* pass) const;
    void printStoredJourneys(ferovo::Route* route, VaxoDOR::StoredJourneys* journeys) const;

    Configuration configuration{nullptr};
    ValidatorResult result;
    QDateTime tapTime;
};
