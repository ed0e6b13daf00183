/*
 * Link records tie one fare product to one linked record by id. FareProductLink<T> holds the logic
 * once, and each concrete type supplies only kLinkedIdKey and dbTableName, which the template
 * reaches through T. The store prepares dbInsertStatement, bindSql fills three positions and
 * fromSql reads the same three columns back, so the order id, fareProductId, linked id must stay
 * the same in all three.
 */
#pragma once

#include "ferovo/Object.h"

// The back office's links between a fare product and its base fares, passenger
// types, ticket materials, payment channels and payment methods ("fares.db").
// Each row names the link, the fare product and the linked record; the tables
// keep no carrier, so a loaded link reports carrierId() 0.

namespace ferovo {

// The five link types differ only in the name of the linked record's id, which
// is its JSON key, its column and the name of its reader alike (T::kLinkedIdKey),
// and in their table.
template <class T>
class FareProductLink : public Object<T>
{
public:
    using Ptr = typename Object<T>::Ptr;

    FareProductLink() = default;
    explicit FareProductLink(const QJsonObject &json) : Object<T>(json) {}

    // this-> is needed because intAt and put live in the dependent base Object<T>, which
    // unqualified lookup inside a template does not search.
    int fareProductId() const { return this->intAt("fareProductId"); }
    void setFareProductId(int id) { this->put("fareProductId", id); }

    static QString dbTableSchema()
    {
        // The linked key is padded to 23 characters to line up with the two lines above; e.g.
        // "baseFareId" gets 13 spaces. The key is the pair (id, fareProductId), so INSERT OR
        // REPLACE overwrites only a row with both values equal.
        return QStringLiteral("id                     BIG INT,"
                              "fareProductId          BIG INT,")
            + QString::fromLatin1(T::kLinkedIdKey).leftJustified(23)
            + QStringLiteral("BIG INT,PRIMARY KEY (id, fareProductId)");
    }

    static QString dbInsertStatement()
    {
        // A static local in a member of a class template exists once per T, so each link type
        // builds and keeps its own text with its own table and column.
        static const QString statement =
            QStringLiteral("INSERT OR REPLACE INTO %1 (id, fareProductId, %2) VALUES (?, ?, ?);")
                .arg(T::dbTableName(), QString::fromLatin1(T::kLinkedIdKey));
        return statement;
    }

    void bindSql(QSqlQuery &query) const
    {
        // Positions 0 to 2 follow the column list of dbInsertStatement.
        query.bindValue(0, this->id());
        query.bindValue(1, fareProductId());
        query.bindValue(2, linkedId());
    }

    static Ptr fromSql(const QSqlQuery &query)
    {
        // T must be default-constructible; the three values are read as 64-bit numbers and
        // narrowed to int.
        Ptr link(new T());
        link->setId(static_cast<int>(query.value(0).toLongLong()));
        link->setFareProductId(static_cast<int>(query.value(1).toLongLong()));
        link->setLinkedId(static_cast<int>(query.value(2).toLongLong()));
        return link;
    }

protected:
    // Protected, so each type exposes the linked id only through its own reader, such as
    // baseFareId().
    int linkedId() const { return this->intAt(T::kLinkedIdKey); }
    void setLinkedId(int id) { this->put(T::kLinkedIdKey, id); }
};

class FareProductBaseFare : public FareProductLink<FareProductBaseFare>
{
public:
    static constexpr const char *kLinkedIdKey = "baseFareId";

    FareProductBaseFare() = default;
    explicit FareProductBaseFare(const QJsonObject &json) : FareProductLink(json) {}
    ~FareProductBaseFare() override;

    int baseFareId() const { return linkedId(); }
    void setBaseFareId(int id) { setLinkedId(id); }

    static QString dbTableName() { return QStringLiteral("FareProductBaseFares"); }
};

class FareProductPassengerType : public FareProductLink<FareProductPassengerType>
{
public:
    static constexpr const char *kLinkedIdKey = "passengerTypeId";

    FareProductPassengerType() = default;
    explicit FareProductPassengerType(const QJsonObject &json) : FareProductLink(json) {}
    ~FareProductPassengerType() override;

    int passengerTypeId() const { return linkedId(); }
    void setPassengerTypeId(int id) { setLinkedId(id); }

    static QString dbTableName() { return QStringLiteral("FareProductPassengerTypes"); }
};

class FareProductTicketMaterial : public FareProductLink<FareProductTicketMaterial>
{
public:
    static constexpr const char *kLinkedIdKey = "ticketMaterialId";

    FareProductTicketMaterial() = default;
    explicit FareProductTicketMaterial(const QJsonObject &json) : FareProductLink(json) {}
    ~FareProductTicketMaterial() override;

    int ticketMaterialId() const { return linkedId(); }
    void setTicketMaterialId(int id) { setLinkedId(id); }

    static QString dbTableName() { return QStringLiteral("FareProductTicketMaterials"); }
};

class FareProductPaymentChannel : public FareProductLink<FareProductPaymentChannel>
{
public:
    static constexpr const char *kLinkedIdKey = "paymentChannelId";

    FareProductPaymentChannel() = default;
    explicit FareProductPaymentChannel(const QJsonObject &json) : FareProductLink(json) {}
    ~FareProductPaymentChannel() override;

    int paymentChannelId() const { return linkedId(); }
    void setPaymentChannelId(int id) { setLinkedId(id); }

    static QString dbTableName() { return QStringLiteral("FareProductPaymentChannels"); }
};

class FareProductPaymentMethod : public FareProductLink<FareProductPaymentMethod>
{
public:
    static constexpr const char *kLinkedIdKey = "paymentMethodId";

    FareProductPaymentMethod() = default;
    explicit FareProductPaymentMethod(const QJsonObject &json) : FareProductLink(json) {}
    ~FareProductPaymentMethod() override;

    int paymentMethodId() const { return linkedId(); }
    void setPaymentMethodId(int id) { setLinkedId(id); }

    static QString dbTableName() { return QStringLiteral("FareProductPaymentMethods"); }
};

}  // namespace ferovo
