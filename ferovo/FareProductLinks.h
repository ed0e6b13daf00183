#pragma once

#include "ferovo/Object.h"

// The back office's links between a fare product and its base fares, passenger
// types, ticket materials, payment channels and payment methods ("fares.db").
// Each row names the link, the fare product and the linked record; the tables
// keep no carrier, so a loaded link reports carrierId() 0.

namespace ferovo {

class FareProductBaseFare : public Object<FareProductBaseFare>
{
public:
    FareProductBaseFare() = default;
    explicit FareProductBaseFare(const QJsonObject &json) : Object<FareProductBaseFare>(json) {}
    ~FareProductBaseFare() override;

    int fareProductId() const { return intAt("fareProductId"); }
    int baseFareId() const { return intAt("baseFareId"); }
    void setFareProductId(int id) { put("fareProductId", id); }
    void setBaseFareId(int id) { put("baseFareId", id); }

    static QString dbTableName() { return QStringLiteral("FareProductBaseFares"); }
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;
};

class FareProductPassengerType : public Object<FareProductPassengerType>
{
public:
    FareProductPassengerType() = default;
    explicit FareProductPassengerType(const QJsonObject &json) : Object<FareProductPassengerType>(json) {}
    ~FareProductPassengerType() override;

    int fareProductId() const { return intAt("fareProductId"); }
    int passengerTypeId() const { return intAt("passengerTypeId"); }
    void setFareProductId(int id) { put("fareProductId", id); }
    void setPassengerTypeId(int id) { put("passengerTypeId", id); }

    static QString dbTableName() { return QStringLiteral("FareProductPassengerTypes"); }
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;
};

class FareProductTicketMaterial : public Object<FareProductTicketMaterial>
{
public:
    FareProductTicketMaterial() = default;
    explicit FareProductTicketMaterial(const QJsonObject &json) : Object<FareProductTicketMaterial>(json) {}
    ~FareProductTicketMaterial() override;

    int fareProductId() const { return intAt("fareProductId"); }
    int ticketMaterialId() const { return intAt("ticketMaterialId"); }
    void setFareProductId(int id) { put("fareProductId", id); }
    void setTicketMaterialId(int id) { put("ticketMaterialId", id); }

    static QString dbTableName() { return QStringLiteral("FareProductTicketMaterials"); }
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;
};

class FareProductPaymentChannel : public Object<FareProductPaymentChannel>
{
public:
    FareProductPaymentChannel() = default;
    explicit FareProductPaymentChannel(const QJsonObject &json) : Object<FareProductPaymentChannel>(json) {}
    ~FareProductPaymentChannel() override;

    int fareProductId() const { return intAt("fareProductId"); }
    int paymentChannelId() const { return intAt("paymentChannelId"); }
    void setFareProductId(int id) { put("fareProductId", id); }
    void setPaymentChannelId(int id) { put("paymentChannelId", id); }

    static QString dbTableName() { return QStringLiteral("FareProductPaymentChannels"); }
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;
};

class FareProductPaymentMethod : public Object<FareProductPaymentMethod>
{
public:
    FareProductPaymentMethod() = default;
    explicit FareProductPaymentMethod(const QJsonObject &json) : Object<FareProductPaymentMethod>(json) {}
    ~FareProductPaymentMethod() override;

    int fareProductId() const { return intAt("fareProductId"); }
    int paymentMethodId() const { return intAt("paymentMethodId"); }
    void setFareProductId(int id) { put("fareProductId", id); }
    void setPaymentMethodId(int id) { put("paymentMethodId", id); }

    static QString dbTableName() { return QStringLiteral("FareProductPaymentMethods"); }
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;
};

}  // namespace ferovo
