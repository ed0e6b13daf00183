/*
 * Declares the record types of a third-layout DES card image and the Card that owns them by value.
 * The Card keeps three Products in an array indexed by slot, and the State flags mark which slots
 * hold a product. Callers change the card through pointers from state(), products() and the
 * filtered lists. toJson then builds the write image from the same members.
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

// DES card of the third layout, template "VaxoDESv3": three general product
// slots told apart by their presence flags, and a partial write-back image.
namespace VaxoDes_v3 {

// Card-level identity. There are only getters, so what is read is what is written.
class Info
{
public:
    Info() = default;
    explicit Info(const QJsonObject& json);
    virtual ~Info() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    int getVersion() const { return version; }
    // Converts the stored int to unsigned. Example: -1 becomes 4294967295 with a 32-bit unsigned.
    unsigned getCarrierId() const { return static_cast<unsigned>(carrierId); }
    int getIssuerId() const { return issuerId; }
    QDateTime getIssueTimestamp() const { return issueTimestamp; }
    QDate getPassengerTypeExpiryDate() const { return passengerTypeExpiryDate; }
    int getPassengerId() const { return passengerId; }

private:
    int version = 0;
    int carrierId = 0;
    int issuerId = 0;
    QDateTime issueTimestamp = cardjson::neverLocal();
    QDate passengerTypeExpiryDate = cardjson::neverDate();
    int passengerId = 0;
};

// Defined at namespace level and aliased inside State.
struct Flags
{
    bool employee = false;
    bool personalized = false;
    bool hasEPurse = false;
    bool hasProduct0 = false;
    bool hasProduct1 = false;
    bool hasProduct2 = false;
};

// The presence flags plus the shared status fields, which Card::block sets.
class State : public cardjson::CardStatus
{
public:
    using Flags = VaxoDes_v3::Flags;

    State() = default;
    explicit State(const QJsonObject& json);
    virtual ~State() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // Pointers into the state, so edits take effect at once. Card::hasProduct and updateStateFlags
    // rely on this.
    const Flags* getFlags() const { return &flags; }
    Flags* getFlags() { return &flags; }
    int getPassengerType() const { return fields.passengerType; }
    void setPassengerType(unsigned value) { fields.passengerType = static_cast<int>(value); }
    Status getStatus() const { return fields.status; }
    // Cast to Status as given, with no range check.
    void setStatus(unsigned value) { fields.status = static_cast<Status>(value); }
    int getStatusDeviceId() const { return fields.statusDeviceId; }
    void setStatusDeviceId(int value) { fields.statusDeviceId = value; }
    int getStatusDeviceType() const { return fields.statusDeviceType; }
    void setStatusDeviceType(int value) { fields.statusDeviceType = value; }
    QDateTime getStatusTimestamp() const { return fields.statusTimestamp; }
    void setStatusTimestamp(const QDateTime& value) { fields.statusTimestamp = value; }

private:
    Flags flags;
    cardjson::StateFields fields;
};

// A product in one of the three slots. Its kind is given by productType.
class Product : public cardjson::ProductStatusTexts
{
public:
    Product() = default;
    explicit Product(const QJsonObject& json);
    virtual ~Product() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    int getProductNum() const { return productNum; }
    void setProductNum(unsigned value) { productNum = static_cast<int>(value); }
    // 0 purse, 1 period pass, 2 stored journeys, as in typeToString.
    int getProductType() const { return productType; }
    void setProductType(unsigned value) { productType = static_cast<int>(value); }
    int getProductId() const { return productId; }
    void setProductId(unsigned value) { productId = static_cast<int>(value); }
    int getStatus() const { return status; }
    void setStatus(unsigned value) { status = static_cast<int>(value); }
    // No setter. Only remainingValue changes after reading.
    int getInitialValue() const { return initialValue; }
    int getRemainingValue() const { return remainingValue; }
    void setRemainingValue(unsigned value) { remainingValue = static_cast<int>(value); }
    QDateTime getIssueTimestamp() const { return issueTimestamp; }
    QDateTime getActivationTimestamp() const { return activationTimestamp; }
    void setActivationTimestamp(const QDateTime& value) { activationTimestamp = value; }

    static QString typeToString(int code);

private:
    // Not part of the JSON. Set from the slot index by Card::fromJson; unread slots keep 0.
    int productNum = 0;
    int productType = 0;
    int productId = 0;
    int status = 0;
    int initialValue = 0;
    int remainingValue = 0;
    QDateTime issueTimestamp = cardjson::neverLocal();
    QDateTime activationTimestamp = cardjson::neverLocal();
};

// Read and kept only; no one reads the top-up log back.
class TopupLogEntry
{
public:
    // The only constructor takes JSON, so every entry comes from the image.
    explicit TopupLogEntry(const QJsonObject& json);
    virtual ~TopupLogEntry() = default;

    void fromJson(const QJsonObject& json);

private:
    int transType = 0;
    int transCounter = 0;
    int transAmount = 0;
    int deviceId = 0;
    int deviceType = 0;
    int productId = 0;
    QDateTime transTimestamp = cardjson::neverLocal();
};

// One usage record. The setters serve building new entries for addUsageLogEntry.
class UsageLogEntry
{
public:
    UsageLogEntry() = default;
    explicit UsageLogEntry(const QJsonObject& json);
    virtual ~UsageLogEntry() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    int getTransType() const { return transType; }
    void setTransType(unsigned value) { transType = static_cast<int>(value); }
    QDateTime getTransTimestamp() const { return transTimestamp; }
    // Spelled with a capital S, unlike the getter; setInitialTimeStamp is the same.
    void setTransTimeStamp(QDateTime value) { transTimestamp = value; }
    int getTransCounter() const { return transCounter; }
    void setTransCounter(unsigned value) { transCounter = static_cast<int>(value); }
    int getTransAmount() const { return transAmount; }
    void setTransAmount(unsigned value) { transAmount = static_cast<int>(value); }
    int getDeviceId() const { return deviceId; }
    void setDeviceId(unsigned value) { deviceId = static_cast<int>(value); }
    int getDeviceType() const { return deviceType; }
    void setDeviceType(unsigned value) { deviceType = static_cast<int>(value); }
    int getProductId() const { return productId; }
    void setProductId(unsigned value) { productId = static_cast<int>(value); }
    QDateTime getInitialTimestamp() const { return initialTimestamp; }
    void setInitialTimeStamp(QDateTime value) { initialTimestamp = value; }
    int getRouteExecutionId() const { return routeExecutionId; }
    void setRouteExecutionId(unsigned value) { routeExecutionId = static_cast<int>(value); }
    int getRouteId() const { return routeId; }
    void setRouteId(unsigned value) { routeId = static_cast<int>(value); }
    int getVehicleId() const { return vehicleId; }
    void setVehicleId(unsigned value) { vehicleId = static_cast<int>(value); }
    int getBoardingStopId() const { return boardingStopId; }
    void setBoardingStopId(unsigned value) { boardingStopId = static_cast<int>(value); }
    int getAlightingStopId() const { return alightingStopId; }
    void setAlightingStopId(unsigned value) { alightingStopId = static_cast<int>(value); }

private:
    int transType = 0;
    QDateTime transTimestamp = cardjson::neverLocal();
    int transCounter = 0;
    int transAmount = 0;
    int deviceId = 0;
    int deviceType = 0;
    int productId = 0;
    QDateTime initialTimestamp = cardjson::neverLocal();
    int routeExecutionId = 0;
    int routeId = 0;
    int vehicleId = 0;
    int boardingStopId = 0;
    int alightingStopId = 0;
};

// One DESv3 card. All records are members by value, so the pointers it hands out stay valid while
// it lives.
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

    Info getInfo() const { return info; }
    // getState returns a copy, so changes to it never reach the card. Use state() to change the
    // card.
    State getState() const { return state_; }
    State* state() { return &state_; }
    QList<UsageLogEntry> getUsageLog() const { return usageLog; }
    int getBalance() const { return balance; }
    int getTransactionCounter() const { return transactionCounter; }
    // Always written back as "transactionCounter".
    void setTransactionCounter(unsigned value) { transactionCounter = static_cast<int>(value); }

    // Entries added here are the only usage entries written back.
    void addUsageLogEntry(const UsageLogEntry& entry) { newUsageLog.append(entry); }
    void block(State::Status status, int deviceId, int deviceType, const QDateTime& time);
    // n selects a slot from 0 to 2; any other value is ignored.
    void updateStateFlags(int n, bool value);
    bool setProductExpired(Product* product);

    // The product lists hold only flagged slots, in slot order.
    QList<Product*> products();
    QList<Product*> storedJourneysProducts();
    QList<Product*> periodPassProducts();

private:
    void fromJson(const QJsonObject& image);
    bool hasProduct(int slot) const;

    QString m_template;
    QString uid;
    int type = 0;
    Info info;
    State state_;
    // Index is the slot number, matched to ProductKeys and the hasProduct flags.
    Product product[3];
    // Read and written only with hasEPurse set.
    int balance = 0;
    int transactionCounter = 0;
    // Filled by fromJson but never written back.
    QList<TopupLogEntry> topupLog;
    QList<UsageLogEntry> usageLog;
    QList<UsageLogEntry> newUsageLog;
};

}  // namespace VaxoDes_v3
