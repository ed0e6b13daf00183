/*
 * Declares the record types of a second-layout DES card image and the Card that owns one of each
 * by value. The Card constructor parses the whole image. Getters return either copies or pointers
 * into the card, and changes made through the pointers show up in the next toJson. State's
 * CardType flags decide which products periodPasses() and storedJourneys() report and which keys
 * are read and written. Usage entries from the card stay in usageLog, separate from the entries
 * queued for writing.
 */
#pragma once

#include "cards/cardjson.h"
#include "cards/rfidcard.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// DES card of the second layout, template "VaxoDESv2": two period-pass slots
// by position in "periodPass", one stored-journeys product whose count left is
// the card-level "remainingJourneys", an electronic purse, and a partial
// write-back image.
namespace VaxoDes_v2 {

// Card-level identity and dates. There are only getters, so toJson writes back exactly what
// fromJson read.
class Info
{
public:
    Info() = default;
    explicit Info(const QJsonObject& json);
    virtual ~Info() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    QDate getExpiryDate() const { return expiryDate; }
    QDate getPassengerTypeExpiryDate() const { return passengerTypeExpiryDate; }
    QDateTime getIssueTimestamp() const { return issueTimestamp; }
    int getIssuerId() const { return issuerId; }
    int getPassengerId() const { return passengerId; }
    int getVersion() const { return version; }

private:
    QDate expiryDate = cardjson::neverDate();
    QDate passengerTypeExpiryDate = cardjson::neverDate();
    QDateTime issueTimestamp = cardjson::neverLocal();
    int issuerId = 0;
    int passengerId = 0;
    int version = 0;
};

class State : public cardjson::CardStatus
{
public:
    // Presence flags for the card's products and purse. They are held and returned by value.
    struct CardType
    {
        bool personalized = false;
        bool hasPeriodPass0 = false;
        bool hasPeriodPass1 = false;
        bool hasStoredJourneys = false;
        bool hasEPurse = false;
    };

    State() = default;
    explicit State(const QJsonObject& json);
    virtual ~State() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    QDateTime getTimestamp() const { return fields.statusTimestamp; }
    void setTimestamp(const QDateTime& value) { fields.statusTimestamp = value; }
    // Returns a copy: changing it has no effect until it is passed to setCardType.
    CardType getCardType() const { return cardType; }
    void setCardType(CardType value) { cardType = value; }
    int getStatusDeviceId() const { return fields.statusDeviceId; }
    void setStatusDeviceId(int value) { fields.statusDeviceId = value; }
    int getStatusDeviceType() const { return fields.statusDeviceType; }
    void setStatusDeviceType(int value) { fields.statusDeviceType = value; }
    Status getStatus() const { return fields.status; }
    // The unsigned value is cast to Status as given, with no range check.
    void setStatus(unsigned value) { fields.status = static_cast<Status>(value); }
    int getPassengerType() const { return fields.passengerType; }
    void setPassengerType(unsigned value) { fields.passengerType = static_cast<int>(value); }

private:
    CardType cardType;
    cardjson::StateFields fields;
};

// A period pass in slot 0 or 1. Its ProductFields count is the number of days.
class PeriodPass : public cardjson::ProductStatusTexts
{
public:
    PeriodPass() = default;
    explicit PeriodPass(const QJsonObject& json);
    virtual ~PeriodPass() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    int getPeriodPassNum() const { return periodPassNum; }
    void setPeriodPassNum(unsigned value) { periodPassNum = static_cast<int>(value); }
    int getProductId() const { return fields.productId; }
    void setProductId(unsigned value) { fields.productId = static_cast<int>(value); }
    int getStatus() const { return fields.status; }
    void setStatus(unsigned value) { fields.status = static_cast<int>(value); }
    int getDays() const { return fields.count; }
    void setDays(unsigned value) { fields.count = static_cast<int>(value); }
    QDateTime getIssueTimestamp() const { return fields.issueTimestamp; }
    QDateTime getActivationTimestamp() const { return fields.activationTimestamp; }
    void setActivationTimestamp(const QDateTime& value) { fields.activationTimestamp = value; }

private:
    // Not part of the JSON. Card::fromJson sets it to the slot index, and setPeriodPassExpired
    // uses it to clear the right flag.
    int periodPassNum = 0;
    // "days" is the count.
    cardjson::ProductFields fields;
};

// The card's single stored-journeys product.
class StoredJourneys : public cardjson::ProductStatusTexts
{
public:
    StoredJourneys() = default;
    explicit StoredJourneys(const QJsonObject& json);
    virtual ~StoredJourneys() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    int getProductId() const { return fields.productId; }
    void setProductId(unsigned value) { fields.productId = static_cast<int>(value); }
    int getStatus() const { return fields.status; }
    void setStatus(unsigned value) { fields.status = static_cast<int>(value); }
    QDateTime getIssueTimestamp() const { return fields.issueTimestamp; }
    QDateTime getActivationTimestamp() const { return fields.activationTimestamp; }
    void setActivationTimestamp(QDateTime value) { fields.activationTimestamp = value; }
    // Journeys bought; the count left is the card's remainingJourneys.
    int getJourneys() const { return fields.count; }
    void setJourneys(unsigned value) { fields.count = static_cast<int>(value); }

private:
    // "journeys" is the count.
    cardjson::ProductFields fields;
};

// One usage record. The setters let a caller build a new entry to queue with addUsageLogEntry.
class UsageLogEntry
{
public:
    UsageLogEntry() = default;
    explicit UsageLogEntry(const QJsonObject& json);
    virtual ~UsageLogEntry() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    int getBalanceAfter() const { return balanceAfter; }
    int getBalanceBefore() const { return balanceBefore; }
    int getDeviceId() const { return deviceId; }
    void setDeviceId(unsigned value) { deviceId = static_cast<int>(value); }
    int getDeviceType() const { return deviceType; }
    void setDeviceType(unsigned value) { deviceType = static_cast<int>(value); }
    int getFromStopId() const { return fromStopId; }
    void setFromStopId(unsigned value) { fromStopId = static_cast<int>(value); }
    int getJourneysAfter() const { return journeysAfter; }
    void setJourneysAfter(unsigned value) { journeysAfter = static_cast<int>(value); }
    int getJourneysBefore() const { return journeysBefore; }
    void setJourneysBefore(unsigned value) { journeysBefore = static_cast<int>(value); }
    int getProductId() const { return productId; }
    void setProductId(unsigned value) { productId = static_cast<int>(value); }
    // 1 period-pass slot 0, 2 period-pass slot 1, 3 stored journeys.
    int getProductType() const { return productType; }
    void setProductType(unsigned value) { productType = static_cast<int>(value); }
    // Reads the same field that setRouteExecutionId writes, written as "routeExecutionId".
    int getExecutionRouteId() const { return routeExecutionId; }
    void setRouteExecutionId(unsigned value) { routeExecutionId = static_cast<int>(value); }
    int getRouteId() const { return routeId; }
    void setRouteId(unsigned value) { routeId = static_cast<int>(value); }
    int getToStopId() const { return toStopId; }
    void setToStopId(unsigned value) { toStopId = static_cast<int>(value); }
    int getTransactionCounter() const { return transactionCounter; }
    void setTransactionCounter(unsigned value) { transactionCounter = static_cast<int>(value); }
    QDateTime getTimestamp() const { return timestamp; }
    // Spelled with a capital S, unlike the getter.
    void setTimeStamp(QDateTime value) { timestamp = value; }

private:
    int balanceAfter = 0;
    int balanceBefore = 0;
    int deviceId = 0;
    int deviceType = 0;
    int fromStopId = 0;
    int journeysAfter = 0;
    int journeysBefore = 0;
    int productId = 0;
    int productType = 0;
    int routeExecutionId = 0;
    int routeId = 0;
    int toStopId = 0;
    int transactionCounter = 0;
    QDateTime timestamp = cardjson::neverLocal();
};

// Read and kept only; no one reads the top-up log back.
class TopupLogEntry
{
public:
    // The only constructor takes JSON, so every entry comes from the card image.
    explicit TopupLogEntry(const QJsonObject& json);
    virtual ~TopupLogEntry() = default;

    void fromJson(const QJsonObject& json);

private:
    int balanceBefore = 0;
    int balanceAfter = 0;
    int deviceType = 0;
    int deviceId = 0;
    int journeysAfter = 0;
    int journeysBefore = 0;
    int productId = 0;
    int productType = 0;
    int transactionCounter = 0;
    QDateTime timestamp = cardjson::neverLocal();
};

// One DESv2 card. Every record is a by-value member, so pointers returned from the getters stay
// valid as long as the card does.
class Card : public RfidCard
{
public:
    static const QString MyTemplate;
    static const QList<int> SupportedVersions;

    // Throws std::runtime_error naming the first missing key.
    explicit Card(const QJsonObject& image);
    ~Card() override = default;

    QString getTemplate() const override { return m_template; }
    QString getUid() const override { return uid; }
    int getType() const override { return type; }
    QJsonObject toJson() const override;

    // A copy, since Info has no setters.
    Info getInfo() const { return info; }
    // Both overloads point at the card's own state, so edits through them reach toJson.
    State* getState() { return &state; }
    const State* getState() const { return &state; }
    // Always non-null, even when the card has no stored journeys.
    StoredJourneys* getStoredJourneys() { return &storedJourneysProduct; }
    // Null unless the card holds stored journeys.
    StoredJourneys* storedJourneys();
    // Return the slots whether or not their flags are set. periodPasses() returns only the flagged
    // ones.
    PeriodPass* getPeriodPass0() { return &periodPass0; }
    PeriodPass* getPeriodPass1() { return &periodPass1; }
    QList<PeriodPass*> periodPasses();

    int getBalance() const { return balance; }
    int getRemainingJourneys() const { return remainingJourneys; }
    // Written back as "remainingJourneys" whenever the stored-journeys product is written.
    void setRemainingJourneys(unsigned value) { remainingJourneys = static_cast<int>(value); }
    int getTransactionCounter() const { return transactionCounter; }
    void setTransactionCounter(unsigned value) { transactionCounter = static_cast<int>(value); }
    // Entries read from the card. New entries are kept apart in newUsageLog.
    QList<UsageLogEntry> getUsageLog() const { return usageLog; }

    // Entries added here are the only usage entries written back.
    void addUsageLogEntry(const UsageLogEntry& entry) { newUsageLog.append(entry); }
    void block(State::Status status, int deviceId, int deviceType, const QDateTime& time);
    // which 0 and 1 select a pass slot; any other value selects stored journeys.
    void updateStateFlags(int which, bool value);
    bool setPeriodPassExpired(PeriodPass* pass);
    bool setStoredJourneysExpired(StoredJourneys* product);

private:
    void fromJson(const QJsonObject& image);

    QString m_template;
    QString uid;
    int type = 0;
    Info info;
    State state;
    // Keeps its default values when the stored-journeys flag is clear at read time.
    StoredJourneys storedJourneysProduct;
    PeriodPass periodPass0;
    PeriodPass periodPass1;
    // Read and written only with hasEPurse set; otherwise it stays 0 and is left out of the image.
    int balance = 0;
    int remainingJourneys = 0;
    int transactionCounter = 0;
    // Filled by fromJson but never written back.
    QList<TopupLogEntry> topupLog;
    QList<UsageLogEntry> usageLog;
    QList<UsageLogEntry> newUsageLog;
};

}  // namespace VaxoDes_v2
