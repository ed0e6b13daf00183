#pragma once

#include "ferovo/BaseFare.h"
#include "ferovo/Object.h"
#include "ferovo/PassengerType.h"
#include "ferovo/PaymentChannel.h"
#include "ferovo/PaymentMethod.h"
#include "ferovo/TicketMaterial.h"

#include <QDateTime>

namespace ferovo {

// A fare product of the back office's master data ("FareProducts" in
// "fares.db"), with its price, validity and sale rules. Its links to base
// fares, passenger types, payment methods and channels and ticket materials are
// set by the fare manager and never stored.
class FareProduct2 : public MultiLangObject<FareProduct2>
{
public:
    FareProduct2() = default;
    explicit FareProduct2(const QJsonObject &json) : MultiLangObject<FareProduct2>(json) {}
    ~FareProduct2() override;

    QString code() const { return textAt("code"); }
    QString validFrom() const { return textAt("validFrom"); }          // "FROM_VALIDATION", "FROM_DATE_OF_ISSUANCE"
    QString validityUnit() const { return textAt("validityUnit"); }    // "MINUTES", "DAYS"
    int validityDuration() const { return intAt("validityDuration"); }
    // Milliseconds since the epoch (a number, or a text of digits), in local time; the epoch when absent.
    QDateTime activationDate() const;
    QDateTime expirationDate() const;
    double fareFixed() const { return numberAt("fareFixed"); }
    double fareDiscount() const { return numberAt("fareDiscount"); }
    int numberOfTrips() const { return intAt("numberOfTrips"); }
    bool perBaseFare() const { return flagAt("perBaseFare"); }
    bool fareRoundingCeiling() const { return flagAt("fareRoundingCeiling"); }
    bool isReturnFare() const { return flagAt("isReturnFare"); }
    int isPersonalized() const { return intAt("isPersonalized"); }
    int position() const { return intAt("position"); }
    QString color() const { return textAt("color"); }

    void setCode(const QString &text) { put("code", text); }
    void setValidFrom(const QString &text) { put("validFrom", text); }
    void setValidityUnit(const QString &text) { put("validityUnit", text); }
    void setValidityDuration(int duration) { put("validityDuration", duration); }
    void setActivationDate(const QDateTime &date);
    void setExpirationDate(const QDateTime &date);
    void setFareFixed(double amount) { put("fareFixed", amount); }
    void setFareDiscount(double amount) { put("fareDiscount", amount); }
    void setNumberOfTrips(int trips) { put("numberOfTrips", trips); }
    void setPerBaseFare(bool flag) { put("perBaseFare", flag); }
    void setFareRoundingCeiling(bool flag) { put("fareRoundingCeiling", flag); }
    void setIsReturnFare(bool flag) { put("isReturnFare", flag); }
    void setIsPersonalized(int value) { put("isPersonalized", value); }
    void setPosition(int position) { put("position", position); }
    void setColor(const QString &text) { put("color", text); }

    BaseFare::List baseFares() const { return mBaseFares; }
    PassengerType::List passengerTypes() const { return mPassengerTypes; }
    PaymentMethod::List paymentMethods() const { return mPaymentMethods; }
    PaymentChannel::List paymentChannels() const { return mPaymentChannels; }
    TicketMaterial::List ticketMaterials() const { return mTicketMaterials; }
    void setBaseFares(const BaseFare::List &list) { mBaseFares = list; }
    void setPassengerTypes(const PassengerType::List &list) { mPassengerTypes = list; }
    void setPaymentMethods(const PaymentMethod::List &list) { mPaymentMethods = list; }
    void setPaymentChannels(const PaymentChannel::List &list) { mPaymentChannels = list; }
    void setTicketMaterials(const TicketMaterial::List &list) { mTicketMaterials = list; }

    // The fixed fare when it is not 0, else the sum of the linked base fares' fare amounts.
    double price() const;
    bool isPaperTicket() const;   // a linked ticket material "TM_PAPER_TICKET"
    bool isDriver() const;        // a linked payment channel "PC_DRIVER"
    int validityPeriodMin() const;
    bool isDailyTicket() const;
    // Expired unless now is strictly before the expiration instant.
    bool isExpired() const;

    // The client document of a fare product (the keys the sales UI reads).
    QJsonObject toJson() const override;

    static QString dbTableName();
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;

private:
    BaseFare::List mBaseFares;
    PassengerType::List mPassengerTypes;
    PaymentMethod::List mPaymentMethods;
    PaymentChannel::List mPaymentChannels;
    TicketMaterial::List mTicketMaterials;
};

}  // namespace ferovo
