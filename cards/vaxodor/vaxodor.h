/*
 * Declares the VaxoDOR card model: one class per record of the card image, each with a JSON
 * constructor, fromJson and toJson, and a Card that owns one of each by value. Card reads State
 * first and uses its CardType flags to choose which products to read, and its expiry helpers clear
 * those flags again. Product and state numbers live in cardjson field structs behind typed
 * accessors, and the unsigned accessors cast to and from the stored ints. Callers get copies of
 * Info, State and the usage log but pointers to the two products, so only the products can be
 * changed in place.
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

// The limited-use card, template "VaxoDOR": at most one period pass and one
// stored-journeys product, one-record logs, and a complete write-back image
// (the validation core keeps it to restore a card whose next read fails).
namespace VaxoDOR {

// Issuer record. Until fromJson runs it holds the never-date, never-time and zero defaults below.
class Info
{
public:
    Info() = default;
    explicit Info(const QJsonObject& json);
    virtual ~Info() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    QDate getExpiryDate() const { return expiryDate; }
    QDateTime getIssueTimestamp() const { return issueTimestamp; }
    int getIssuerId() const { return issuerId; }
    unsigned getVersion() const { return version; }
    // 0 when the card names no carrier.
    int getCarrierId() const { return carrierId; }

private:
    // Starts as cardjson::neverDate() rather than a null QDate; the issue time likewise starts as
    // cardjson::neverLocal().
    QDate expiryDate = cardjson::neverDate();
    QDateTime issueTimestamp = cardjson::neverLocal();
    int issuerId = 0;
    // Held unsigned; toJson casts it to int for writing.
    unsigned version = 0;
    int carrierId = 0;
};

// Card status plus the two card-type flags. The status members live in the cardjson StateFields.
class State : public cardjson::CardStatus
{
public:
    // Presence flags for the two products. Card::fromJson reads a product only when its flag is
    // set, and the Card expiry helpers clear them. Both start false.
    struct CardType
    {
        bool hasPeriodPass = false;
        bool hasStoredJourneys = false;
    };

    State() = default;
    explicit State(const QJsonObject& json);
    virtual ~State() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    Status getStatus() const { return fields.status; }
    // Casts any unsigned to Status without checking that it names a Status value.
    void setStatus(unsigned int value) { fields.status = static_cast<Status>(value); }
    int getStatusDeviceId() const { return fields.statusDeviceId; }
    void setStatusDeviceId(int value) { fields.statusDeviceId = value; }
    int getStatusDeviceType() const { return fields.statusDeviceType; }
    void setStatusDeviceType(int value) { fields.statusDeviceType = value; }
    // There is no setter, so State offers no way to change the passenger type.
    int getPassengerType() const { return fields.passengerType; }
    CardType getCardType() const { return cardType; }
    void setCardType(CardType value) { cardType = value; }
    QDateTime getTimestamp() const { return fields.statusTimestamp; }
    void setTimestamp(const QDateTime& value) { fields.statusTimestamp = value; }

private:
    CardType cardType;
    cardjson::StateFields fields;
};

class PeriodPass : public cardjson::ProductStatusTexts
{
public:
    PeriodPass() = default;
    explicit PeriodPass(const QJsonObject& json);
    virtual ~PeriodPass() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // Each accessor casts between unsigned and the int in ProductFields. With 32-bit int,
    // setDays(4294967295) stores -1 and getDays returns 4294967295.
    unsigned getProductId() const { return static_cast<unsigned>(fields.productId); }
    void setProductId(unsigned int value) { fields.productId = static_cast<int>(value); }
    unsigned getStatus() const { return static_cast<unsigned>(fields.status); }
    void setStatus(unsigned int value) { fields.status = static_cast<int>(value); }
    unsigned getDays() const { return static_cast<unsigned>(fields.count); }
    void setDays(unsigned int value) { fields.count = static_cast<int>(value); }
    // The issue time has no setter; only the activation time can be changed.
    QDateTime getIssueTimestamp() const { return fields.issueTimestamp; }
    QDateTime getActivationTimestamp() const { return fields.activationTimestamp; }
    void setActivationTimestamp(const QDateTime& value) { fields.activationTimestamp = value; }

private:
    // "days" is the count; the numbers keep the bit pattern read.
    cardjson::ProductFields fields;
};

class StoredJourneys : public cardjson::ProductStatusTexts
{
public:
    StoredJourneys() = default;
    explicit StoredJourneys(const QJsonObject& json);
    virtual ~StoredJourneys() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    unsigned getProductId() const { return static_cast<unsigned>(fields.productId); }
    void setProductId(unsigned int value) { fields.productId = static_cast<int>(value); }
    unsigned getStatus() const { return static_cast<unsigned>(fields.status); }
    void setStatus(unsigned int value) { fields.status = static_cast<int>(value); }
    // This is the same count field that PeriodPass keeps its days in.
    unsigned getRemainingJourneys() const { return static_cast<unsigned>(fields.count); }
    void setRemainingJourneys(unsigned int value) { fields.count = static_cast<int>(value); }
    QDateTime getIssueTimestamp() const { return fields.issueTimestamp; }
    QDateTime getActivationTimestamp() const { return fields.activationTimestamp; }
    void setActivationTimestamp(QDateTime value) { fields.activationTimestamp = value; }

private:
    // "journeys", the journeys left, is the count.
    cardjson::ProductFields fields;
};

// The card's last top-up; read and written back untouched.
class TopupLogEntry
{
public:
    TopupLogEntry() = default;
    explicit TopupLogEntry(const QJsonObject& json);
    virtual ~TopupLogEntry() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

private:
    QDateTime timestamp = cardjson::neverLocal();
    int deviceId = 0;
    int deviceType = 0;
    int journeysAfter = 0;
    int journeysBefore = 0;
    int productId = 0;
    int productType = 0;
};

// The card's last tap. The card stores the vehicle as a number; in memory and
// in the image written back it is text.
class UsageLogEntry
{
public:
    UsageLogEntry() = default;
    explicit UsageLogEntry(const QJsonObject& json);
    virtual ~UsageLogEntry() = default;

    void fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // Setters store the value as given. toJson writes each as int, so a value above INT_MAX shows
    // up negative in the image and reads back as the same unsigned.
    unsigned getDeviceId() const { return deviceId; }
    void setDeviceId(unsigned int value) { deviceId = value; }
    unsigned getDeviceType() const { return deviceType; }
    void setDeviceType(unsigned int value) { deviceType = value; }
    unsigned getFromStopId() const { return fromStopId; }
    void setFromStopId(unsigned int value) { fromStopId = value; }
    unsigned getJourneysAfter() const { return journeysAfter; }
    void setJourneysAfter(unsigned int value) { journeysAfter = value; }
    unsigned getJourneysBefore() const { return journeysBefore; }
    void setJourneysBefore(unsigned int value) { journeysBefore = value; }
    unsigned getProductId() const { return productId; }
    void setProductId(unsigned int value) { productId = value; }
    // 1 period pass, 2 stored journeys.
    unsigned getProductType() const { return productType; }
    void setProductType(unsigned int value) { productType = value; }
    unsigned getRouteExecutionId() const { return routeExecutionId; }
    void setRouteExecutionId(unsigned int value) { routeExecutionId = value; }
    unsigned getRouteId() const { return routeId; }
    void setRouteId(unsigned int value) { routeId = value; }
    unsigned getToStopId() const { return toStopId; }
    void setToStopId(unsigned int value) { toStopId = value; }
    QString getVehicleId() const { return vehicleId; }
    // Any text is kept here, but the next fromJson of the written image turns it into the decimal
    // of an int: "0042" comes back as "42".
    void setVehicleId(QString value) { vehicleId = value; }
    QDateTime getTimestamp() const { return timestamp; }
    void setTimeStamp(QDateTime value) { timestamp = value; }

private:
    unsigned deviceId = 0;
    unsigned deviceType = 0;
    unsigned fromStopId = 0;
    unsigned journeysAfter = 0;
    unsigned journeysBefore = 0;
    unsigned productId = 0;
    unsigned productType = 0;
    unsigned routeExecutionId = 0;
    unsigned routeId = 0;
    unsigned toStopId = 0;
    QString vehicleId;
    // Defaults to cardjson::neverLocal() rather than a null QDateTime.
    QDateTime timestamp = cardjson::neverLocal();
};

class Card : public RfidCard
{
public:
    static const QString MyTemplate;
    static const QList<int> SupportedVersions;

    // Throws std::runtime_error naming the first missing key.
    explicit Card(const QJsonObject& image);
    ~Card() override = default;

    // These return the envelope values filled in by fromJson.
    QString getTemplate() const override { return m_template; }
    QString getUid() const override { return uid; }
    int getType() const override { return type; }
    // Every record, whatever the presence flags say.
    QJsonObject toJson() const override;

    void fromJson(const QJsonObject& image);

    // These return copies, so changing one leaves the card as it was. To change the card, use
    // block, updateStateFlags or addUsageLogEntry.
    Info getInfo() const { return info; }
    State getState() const { return state; }
    UsageLogEntry getUsageLogEntry() const { return usageLog; }
    // The card's own records, also when their presence flag is clear.
    PeriodPass* getPeriodPass() { return &periodPass; }
    StoredJourneys* getStoredJourneys() { return &storedJourneys; }

    // The card keeps one usage entry: a new one replaces it.
    void addUsageLogEntry(const UsageLogEntry& entry) { usageLog = entry; }
    // Sets status, device and time in State; the card-type flags and the products stay as they
    // are.
    void block(State::Status status, int deviceId, int deviceType, const QDateTime& time);
    // which 0 selects the period-pass flag; any other value selects stored journeys.
    void updateStateFlags(int which, bool value);
    // Both return false and leave the flag set when cardjson::expire returns false. On true they
    // clear the matching flag.
    bool setPeriodPassExpired(PeriodPass* pass);
    bool setStoredJourneysExpired(StoredJourneys* product);

private:
    // toJson writes these back unchanged.
    QString m_template;
    QString uid;
    int type = 0;
    // Records that fromJson does not read keep their earlier values, which are default-constructed
    // on a new Card.
    Info info;
    PeriodPass periodPass;
    State state;
    StoredJourneys storedJourneys;
    TopupLogEntry topupLog;
    UsageLogEntry usageLog;
};

}  // namespace VaxoDOR
