#include "ferovo/PaymentChannel.h"

namespace ferovo {

PaymentChannel::~PaymentChannel() = default;

QString PaymentChannel::dbTableName()
{
    return QStringLiteral("PaymentChannels");
}

QString PaymentChannel::dbTableSchema()
{
    return QStringLiteral(
        "id                     BIG INT,"
        "mainId                 BIG INT,"
        "carrierId              INT,"
        "code                   VARCHAR(32),"
        "name                   VARCHAR(64),"
        "multiLanguageFieldsMap VARCHAR(1024),"
        "PRIMARY KEY (id, code)");
}

QString PaymentChannel::dbInsertStatement()
{
    return QStringLiteral(
        "INSERT OR REPLACE INTO PaymentChannels (id, mainId, carrierId, code, name, multiLanguageFieldsMap) "
        "VALUES (?, ?, ?, ?, ?, ?);");
}

void PaymentChannel::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, mainId());
    query.bindValue(2, carrierId());
    query.bindValue(3, sqlText(code()));
    query.bindValue(4, sqlText(name()));
    query.bindValue(5, compactJson(multiLang()));
}

PaymentChannel::Ptr PaymentChannel::fromSql(const QSqlQuery &query)
{
    Ptr record(new PaymentChannel());
    record->setId(static_cast<int>(query.value(0).toLongLong()));
    record->put("mainId", static_cast<int>(query.value(1).toLongLong()));
    record->setCarrierId(query.value(2).toInt());
    record->put("code", query.value(3).toString());
    record->put("name", query.value(4).toString());
    record->setMultiLang(jsonObjectFromSql(query.value(5)));
    return record;
}

}  // namespace ferovo
