/*
 * Holds one inspection verdict as a copyable value: inspectors fill it through the setters, read
 * it back through the getters, and toJson publishes it. The codes are enums with explicit numbers,
 * and those numbers are what goes into the JSON. reset returns every field to its default.
 */
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

// The outcome of one card inspection: whether the card's last transaction
// stands and what it was. Filled by the card inspectors, carried by value in
// the inspection controller's signal and published as JSON.
class InspectorResult
{
public:
    // Each value is given explicitly and sent as it is, so adding or reordering names leaves the
    // published codes unchanged, while changing a number changes what is published.
    enum DeviceType : int {
        RegistrationTerminal = 1,
        TicketVendingMachine = 2,
        InspectionTerminal = 3,
        ValidatorDevice = 6,
        LoadingTerminal = 9,
    };

    enum TransactionType : int {
        Unsupported = 0,
        StoredJourneysValidation = 5,
        PeriodPassValidation = 8,
        Transfer = 12,
    };

    // Numbered in bands that follow the names: 1xx for QR codes, 200 to 208 for cards, 250 to 255
    // for blocked cards, 3xx for the card's product and 400 for internal errors.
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

        CardBlockedLost = 250,
        CardBlockedStolen = 251,
        CardBlockedRefunded = 252,
        CardBlockedMisuse = 253,
        CardBlockedDamaged = 254,
        CardBlockedOverlimit = 255,

        CardProductBlocked = 300,
        CardProductNotActive = 301,

        InternalError = 400,
    };

    // Where the inspected transaction took place.
    struct RouteInfo
    {
        // Ids default to 0 and names to empty, and toJson writes them as they are.
        int routeExecutionId = 0;
        int routeId = 0;
        int boardingStopId = 0;
        QString axisName;
        QString stopName;
        QString zoneName;
    };

    InspectorResult() = default;
    virtual ~InspectorResult() = default;

    // Back to a new result: every field, so that a refused card never shows
    // anything of the inspection before it.
    void reset();

    void setRouteInfo(const RouteInfo& info) { routeInfo = info; }
    void setResult(bool value) { result = value; }
    void setTransactionType(TransactionType type) { transactionType = type; }
    void setFareProductId(int id) { fareProductId = id; }
    void setVehicleId(int id) { vehicleId = id; }
    void setDenyReason(DenyReason reason) { denyReason = reason; }
    // Takes an int, not DeviceType, so any number is stored; the text lookup gives "Unknown" for a
    // number that is not listed.
    void setDeviceType(int type) { deviceType = type; }
    void setTimeStamp(const QDateTime& time) { timeStamp = time; }
    void setJourneysBefore(int journeys) { journeysBefore = journeys; }
    void setJourneysAfter(int journeys) { journeysAfter = journeys; }
    void setRemainingPassDays(int days) { remainingPassDays = days; }
    void setFareProductName(const QString& name) { fareProductName = name; }
    // Not written by toJson; it travels only with the object itself.
    void setShouldWriteBack(bool value) { shouldWriteBack = value; }
    // Published as the boarding time, and only for stored-journeys and transfer results.
    void setInitialTimestamp(const QDateTime& time) { initialTimestamp = time; }

    bool getResult() const { return result; }
    DenyReason getDenyReason() const { return denyReason; }
    TransactionType getTransactionType() const { return transactionType; }
    RouteInfo getRouteInfo() const { return routeInfo; }
    QDateTime getTimeStamp() const { return timeStamp; }
    QDateTime getInitialTimestamp() const { return initialTimestamp; }
    int getFareProductId() const { return fareProductId; }
    QString getFareProductName() const { return fareProductName; }
    int getDeviceType() const { return deviceType; }
    int getVehicleId() const { return vehicleId; }
    int getJourneysBefore() const { return journeysBefore; }
    int getJourneysAfter() const { return journeysAfter; }
    int getRemainingPassDays() const { return remainingPassDays; }
    bool getShouldWriteBack() const { return shouldWriteBack; }
    QString getDenyReasonName() const;

    QJsonObject toJson() const;

    // Texts of the codes; "Unknown" for a code without one.
    static QString deviceTypeToString(DeviceType type);
    static QString denyReasonToString(DenyReason reason);
    static QString transactionTypeToString(TransactionType type);

private:
    RouteInfo routeInfo;
    // A new result is a refusal: result is false while denyReason reads Valid.
    bool result = false;
    DenyReason denyReason = Valid;
    QDateTime timeStamp;
    TransactionType transactionType = Unsupported;
    int fareProductId = 0;
    // 0 is not a DeviceType value, so a result whose device type was never set shows "Unknown".
    int deviceType = 0;
    QString fareProductName;
    QDateTime initialTimestamp;
    int vehicleId = 0;
    int journeysBefore = 0;
    int journeysAfter = 0;
    int remainingPassDays = 0;
    bool shouldWriteBack = false;
};

// Lets the type be held in a QVariant and, once registered with qRegisterMetaType as the card
// inspector does, be passed through queued signal connections.
Q_DECLARE_METATYPE(InspectorResult)
