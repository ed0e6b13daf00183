#pragma once

#include "validator/Basket.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <memory>
#include <utility>

namespace ferovo {
class Customer;
class Route;
}

// The outcome of one validation: a scanned QR ticket, a presented card or a
// bank-card purchase. Filled on the validation worker, it crosses to the main
// thread only as a copy inside a queued signal.
class ValidatorResult
{
public:
    // Position of the vehicle on the route execution at the time of the transaction.
    struct RouteInfo
    {
        int axisId = 0;
        int routeExecutionId = 0;
        int routeId = 0;
        int stopId = 0;
        int stopGroupId = 0;

        // Where the route stands now: its axis, its execution's trips ids, and its current
        // stop and stop group (0 before it has one).
        static RouteInfo of(const ferovo::Route& route);
    };

    // 0 means valid. 209 (card of another carrier) and 600 (employee card) are
    // set by the card validators but have no text of their own.
    enum DenyReason : int {
        Valid = 0,

        QrInvalid = 100,
        QrExpired = 101,
        QrNotAllowed = 102,
        QrAlreadyValidated = 103,
        QrNotActive = 104,

        CardInvalid = 200,
        CardExpired = 201,
        CardNotAllowed = 202,
        CardAlreadyValidated = 203,
        CardInsufficientJourneys = 204,
        CardInsufficientBalance = 205,
        CardInvalidTransactionCounter = 206,
        CardPassback = 207,
        CardNotActiveYet = 208,
        CardOtherCarrier = 209,

        CardBlockedLost = 250,
        CardBlockedStolen = 251,
        CardBlockedRefunded = 252,
        CardBlockedMisuse = 253,
        CardBlockedDamaged = 254,
        CardBlockedOverlimit = 255,

        CardProductBlocked = 300,
        CardProductNotActive = 301,

        InternalError = 400,
        UnknownReason = 500,
        EmployeeCard = 600,

        EmvInternalError = 700,
        EmvCardReadFailed = 701,
        EmvCardRejected = 702,
        EmvSeePhone = 703,
        EmvTapOneCard = 704,
        EmvNoTicketsSelected = 705,
        EmvTooManyTickets = 706,
        EmvNotAllowed = 707,
        EmvReaderCommunicationError = 708,
        EmvCardOnDenylist = 709,
        EmvCardExpired = 710,
        EmvCardFormatError = 711,
        EmvCardNotValidYet = 712,
        EmvAmountTooLow = 713,
        EmvAmountTooHigh = 714,
        EmvCardAlreadyUsed = 715,
        EmvUnsupportedCard = 716,
        EmvDenylistTooOld = 717,
        EmvSelectLessTickets = 718,
        PrinterCoverOpen = 719,
        PrinterPaperJam = 720,
        PrinterAutocutterError = 721,
        PrinterHeadVoltageError = 722,
        PrinterAutoRecoveryError = 723,
        PrinterOutOfPaper = 724,
    };

    // There is no type 11.
    enum TransactionType : int {
        Barcode = 0,
        EpurseCredit = 1,
        EpurseDebit = 2,
        EpurseCancel = 3,
        StoredJourneysTopup = 4,
        StoredJourneysValidation = 5,
        StoredJourneysCancellation = 6,
        PeriodPassTopup = 7,
        PeriodPassValidation = 8,
        PeriodPassCancellation = 9,
        EmvValidation = 10,
        Transfer = 12,
    };

    ValidatorResult() = default;
    ValidatorResult(const ValidatorResult&) = default;
    ValidatorResult& operator=(const ValidatorResult&) = default;
    virtual ~ValidatorResult();

    // Prepares a member result for the next transaction. The route information,
    // transfer time, expiry text and activation time stay until set again.
    void reset();

    void setRouteInfo(const RouteInfo& info) { m_routeInfo = info; }

    void setResult(bool valid) { m_result = valid; }
    bool getResult() const { return m_result; }

    void setDenyReason(DenyReason reason) { m_denyReason = reason; }
    DenyReason getDenyReason() const { return m_denyReason; }
    QString getDenyReasonName() const;

    void setTimeStamp(const QDateTime& time) { m_timeStamp = time; }
    QDateTime getTimeStamp() const { return m_timeStamp; }

    void setTransactionType(TransactionType type) { m_transactionType = type; }
    TransactionType getTransactionType() const { return m_transactionType; }

    void setFareProductId(int id) { m_fareProductId = id; }

    // Whole minutes of free transfer left.
    void setTransferDuration(int minutes) { m_transferDuration = minutes; }
    int getTransferDuration() const { return m_transferDuration; }

    void setPassengerId(int id) { m_passengerId = id; }
    int passengerId() const { return m_passengerId; }

    void setPassengerType(std::pair<int, QString> type) { m_passengerType = std::move(type); }

    void setExpiry(QString expiry) { m_expiry = std::move(expiry); }
    QString getExpiry() const { return m_expiry; }

    void setTicketUID(const QString& uid) { m_ticketUID = uid; }
    QString getTicketUID() const { return m_ticketUID; }

    // "EMV" picks the bank-card layout of the JSON form.
    void setTemplate(const QString& name) { m_template = name; }

    void setFromStopGroupName(const QString& name) { m_fromStopGroupName = name; }
    void setToStopGroupName(const QString& name) { m_toStopGroupName = name; }
    void setTicketData(const QJsonObject& data) { m_ticketData = data; }
    void setIssueTimestamp(const QDateTime& time) { m_issueTimestamp = time; }
    void setFpActivationTimestamp(const QDateTime& time) { m_fpActivationTimestamp = time; }

    void setPassenger(QSharedPointer<ferovo::Customer> customer) { m_passenger = std::move(customer); }
    QSharedPointer<ferovo::Customer> passenger() const { return m_passenger; }

    void setCardType(int type) { m_cardType = type; }
    void setBalanceBefore(int cents) { m_balanceBefore = cents; }
    void setBalanceAfter(int cents) { m_balanceAfter = cents; }
    int getRemaingBalance() const { return m_balanceAfter; }
    void setJourneysBefore(int journeys) { m_journeysBefore = journeys; }
    void setJourneysAfter(int journeys) { m_journeysAfter = journeys; }
    int getRemainingJourneys() const { return m_journeysAfter; }
    void setRemainingPassDays(int days) { m_remainingPassDays = days; }
    int getRemainingPassDays() const { return m_remainingPassDays; }

    void setShouldWriteBack(bool writeBack) { m_shouldWriteBack = writeBack; }
    bool getShouldWriteBack() const { return m_shouldWriteBack; }

    void setEMVticketsAmount(int cents) { m_emvTicketsAmount = cents; }
    void setEMVticketsNr(int count) { m_emvTicketsNr = count; }
    void setEMVcardToken(QString token) { m_emvCardToken = std::move(token); }
    void setEMVcardPAN(QString pan) { m_emvCardPAN = std::move(pan); }
    void setEMVcardBrand(QString brand) { m_emvCardBrand = std::move(brand); }
    void setUserId(int id) { m_userId = id; }

    // Appends a copy of each of the basket's current tickets, after those already held.
    void appendTicketsData(std::shared_ptr<Basket> basket);

    static QString denyReasonToString(DenyReason reason);
    static QString transactionTypeToString(TransactionType type);

    QJsonObject toJson() const;

private:
    RouteInfo m_routeInfo;
    bool m_result = false;
    DenyReason m_denyReason = Valid;
    QDateTime m_timeStamp;
    TransactionType m_transactionType = Barcode;
    int m_fareProductId = 0;
    int m_transferDuration = 0;
    int m_passengerId = 0;
    std::pair<int, QString> m_passengerType{0, QString()};
    QString m_expiry;
    QString m_ticketUID;
    QString m_template;
    QString m_fromStopGroupName;
    QString m_toStopGroupName;
    QJsonObject m_ticketData;
    QDateTime m_issueTimestamp;
    QDateTime m_fpActivationTimestamp;
    QSharedPointer<ferovo::Customer> m_passenger;
    int m_cardType = 0;
    int m_balanceBefore = 0;
    int m_balanceAfter = 0;
    int m_journeysBefore = 0;
    int m_journeysAfter = 0;
    int m_remainingPassDays = 0;
    bool m_shouldWriteBack = false;
    int m_emvTicketsAmount = 0;
    int m_emvTicketsNr = 0;
    QString m_emvCardToken;
    QString m_emvCardPAN;
    QString m_emvCardBrand;
    int m_userId = 0;
    QList<Basket::ticket> m_tickets;
};

Q_DECLARE_METATYPE(ValidatorResult)
