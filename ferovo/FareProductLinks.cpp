#include "ferovo/FareProductLinks.h"

namespace ferovo {

namespace {
QString linkSchema(const char *secondId)
{
    return QStringLiteral("id                     BIG INT,"
                          "fareProductId          BIG INT,")
        + QString::fromLatin1(secondId).leftJustified(23) + QStringLiteral("BIG INT,PRIMARY KEY (id, fareProductId)");
}

QString linkStatement(const QString &table, const char *secondId)
{
    return QStringLiteral("INSERT OR REPLACE INTO %1 (id, fareProductId, %2) VALUES (?, ?, ?);")
        .arg(table, QString::fromLatin1(secondId));
}
}  // namespace

FareProductBaseFare::~FareProductBaseFare() = default;

QString FareProductBaseFare::dbTableSchema()
{
    return linkSchema("baseFareId");
}

QString FareProductBaseFare::dbInsertStatement()
{
    static const QString statement = linkStatement(dbTableName(), "baseFareId");
    return statement;
}

void FareProductBaseFare::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, fareProductId());
    query.bindValue(2, baseFareId());
}

FareProductBaseFare::Ptr FareProductBaseFare::fromSql(const QSqlQuery &query)
{
    Ptr link(new FareProductBaseFare());
    link->setId(static_cast<int>(query.value(0).toLongLong()));
    link->setFareProductId(static_cast<int>(query.value(1).toLongLong()));
    link->setBaseFareId(static_cast<int>(query.value(2).toLongLong()));
    return link;
}

FareProductPassengerType::~FareProductPassengerType() = default;

QString FareProductPassengerType::dbTableSchema()
{
    return linkSchema("passengerTypeId");
}

QString FareProductPassengerType::dbInsertStatement()
{
    static const QString statement = linkStatement(dbTableName(), "passengerTypeId");
    return statement;
}

void FareProductPassengerType::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, fareProductId());
    query.bindValue(2, passengerTypeId());
}

FareProductPassengerType::Ptr FareProductPassengerType::fromSql(const QSqlQuery &query)
{
    Ptr link(new FareProductPassengerType());
    link->setId(static_cast<int>(query.value(0).toLongLong()));
    link->setFareProductId(static_cast<int>(query.value(1).toLongLong()));
    link->setPassengerTypeId(static_cast<int>(query.value(2).toLongLong()));
    return link;
}

FareProductTicketMaterial::~FareProductTicketMaterial() = default;

QString FareProductTicketMaterial::dbTableSchema()
{
    return linkSchema("ticketMaterialId");
}

QString FareProductTicketMaterial::dbInsertStatement()
{
    static const QString statement = linkStatement(dbTableName(), "ticketMaterialId");
    return statement;
}

void FareProductTicketMaterial::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, fareProductId());
    query.bindValue(2, ticketMaterialId());
}

FareProductTicketMaterial::Ptr FareProductTicketMaterial::fromSql(const QSqlQuery &query)
{
    Ptr link(new FareProductTicketMaterial());
    link->setId(static_cast<int>(query.value(0).toLongLong()));
    link->setFareProductId(static_cast<int>(query.value(1).toLongLong()));
    link->setTicketMaterialId(static_cast<int>(query.value(2).toLongLong()));
    return link;
}

FareProductPaymentChannel::~FareProductPaymentChannel() = default;

QString FareProductPaymentChannel::dbTableSchema()
{
    return linkSchema("paymentChannelId");
}

QString FareProductPaymentChannel::dbInsertStatement()
{
    static const QString statement = linkStatement(dbTableName(), "paymentChannelId");
    return statement;
}

void FareProductPaymentChannel::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, fareProductId());
    query.bindValue(2, paymentChannelId());
}

FareProductPaymentChannel::Ptr FareProductPaymentChannel::fromSql(const QSqlQuery &query)
{
    Ptr link(new FareProductPaymentChannel());
    link->setId(static_cast<int>(query.value(0).toLongLong()));
    link->setFareProductId(static_cast<int>(query.value(1).toLongLong()));
    link->setPaymentChannelId(static_cast<int>(query.value(2).toLongLong()));
    return link;
}

FareProductPaymentMethod::~FareProductPaymentMethod() = default;

QString FareProductPaymentMethod::dbTableSchema()
{
    return linkSchema("paymentMethodId");
}

QString FareProductPaymentMethod::dbInsertStatement()
{
    static const QString statement = linkStatement(dbTableName(), "paymentMethodId");
    return statement;
}

void FareProductPaymentMethod::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, fareProductId());
    query.bindValue(2, paymentMethodId());
}

FareProductPaymentMethod::Ptr FareProductPaymentMethod::fromSql(const QSqlQuery &query)
{
    Ptr link(new FareProductPaymentMethod());
    link->setId(static_cast<int>(query.value(0).toLongLong()));
    link->setFareProductId(static_cast<int>(query.value(1).toLongLong()));
    link->setPaymentMethodId(static_cast<int>(query.value(2).toLongLong()));
    return link;
}

}  // namespace ferovo
