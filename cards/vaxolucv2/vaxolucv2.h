#pragma once

#include "cards/cardjson.h"
#include "cards/rfidcard.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// Second version of the DOR card, template "VaxoLUCv2": read leniently (no key
// is required), two product slots told apart by their product type, ISO 8601
// times kept in the zone form they were read in, and a complete write-back
// image that is only needed when it differs from the image read (hasChanged).
// The card judges its own products: expiry, days left, eligibility.
namespace VaxoLUCv2 {

class Card : public RfidCard
{
public:
    static const QString MyTemplate;

    struct Info
    {
        int version = 0;
        int carrierId = 0;
        int issuerId = 0;
        QDateTime issueTimestamp;
    };

    struct State : cardjson::CardStatus
    {
        Status status = Active;
        int passengerType = 0;
        int statusDeviceId = 0;
        int statusDeviceType = 0;
        QDateTime statusTimestamp;

        static QString statusToString(int code);
    };

    struct Product
    {
        int productNum = 0;
        int productId = 0;
        int status = 0;
        int productType = 0;
        int initialValue = 0;
        int remainingValue = 0;
        QDateTime activationTimestamp;

        // dayGranularity: a period pass ends at 00:00 UTC of its expiry day
        // instead of at the exact instant activation plus its days.
        QDateTime expiryTimestamp(bool dayGranularity) const;
        bool expired(const QDateTime& now, bool dayGranularity) const;
        int remainingDays(const QDateTime& now, bool dayGranularity) const;
        bool eligibleForActivation(const QDateTime& now) const;

        static QString typeToString(int code);
        static QString statusToString(int code);
    };

    struct TopupLog
    {
        int deviceId = 0;
        int deviceType = 0;
        int productId = 0;
        int transactionType = 0;
        int transactionAmount = 0;
        QDateTime transactionTimestamp;
    };

    struct UsageLog
    {
        int deviceId = 0;
        int deviceType = 0;
        int productId = 0;
        int transactionType = 0;
        // Journeys taken by the last tap; kept in memory only, never on the card.
        int transactionAmount = 0;
        int vehicleId = 0;
        int routeId = 0;
        int routeExecutionId = 0;
        int fromStopId = 0;
        int toStopId = 0;
        QDateTime transactionTimestamp;
        QDateTime initialTimestamp;
    };

    // Never throws: a missing or mistyped value takes its default.
    explicit Card(const QJsonObject& image);
    ~Card() override = default;

    QString getTemplate() const override;
    QString getUid() const override;
    int getType() const override;
    QJsonObject toJson() const override;

    Card& fromJson(const QJsonObject& image);

    Info* info() { return &info_; }
    const Info* info() const { return &info_; }
    State* state() { return &state_; }
    const State* state() const { return &state_; }
    UsageLog* usageLog() { return &usageLog_; }
    const UsageLog* usageLog() const { return &usageLog_; }
    TopupLog* topupLog() { return &topupLog_; }
    const TopupLog* topupLog() const { return &topupLog_; }
    // Both slots, used or not, in slot order.
    QList<Product*> products();
    QList<Product*> storedJourneysProducts();
    QList<Product*> periodPassProducts();

    bool setProductActive(Product* product, const QDateTime& time);
    bool setProductExpired(Product* product);
    void decrementJourneys(Product* product, int n);
    void block(State::Status status, int deviceId, int deviceType, const QDateTime& time);
    void setUsageLog(const UsageLog& entry);
    // Whether the image written back differs from the image read. A record or
    // member the card did not report counts when it holds more than its defaults.
    bool hasChanged() const;

    static QString deviceTypeToString(int code);
    static QString transTypeToString(int code);

private:
    QJsonObject received;
    Info info_;
    State state_;
    Product product[2];
    TopupLog topupLog_;
    UsageLog usageLog_;
};

}  // namespace VaxoLUCv2
