#include "ferovo/PassengerType.h"

namespace ferovo {

PassengerType::~PassengerType() = default;

QString PassengerType::dbTableName()
{
    return QStringLiteral("PassengerTypes");
}

QString PassengerType::dbTableSchema()
{
    return QStringLiteral(
        "id                     BIG INT,"
        "carrierId              INT,"
        "mainId                 BIG INT,"
        "code                   VARCHAR(32),"
        "name                   VARCHAR(64),"
        "multiLanguageFieldsMap VARCHAR(1024),"
        "PRIMARY KEY (id, code)");
}

QString PassengerType::dbInsertStatement()
{
    static const QString statement =
        QStringLiteral("INSERT OR REPLACE INTO %1 (id, carrierId, mainId, code, name, multiLanguageFieldsMap) "
                       "VALUES (?, ?, ?, ?, ?, ?);")
            .arg(dbTableName());
    return statement;
}

void PassengerType::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, carrierId());
    query.bindValue(2, mainId());
    query.bindValue(3, sqlText(code()));
    query.bindValue(4, sqlText(name()));
    query.bindValue(5, compactJson(multiLang()));
}

PassengerType::Ptr PassengerType::fromSql(const QSqlQuery &query)
{
    Ptr type(new PassengerType());
    type->setId(static_cast<int>(query.value(0).toLongLong()));
    type->setCarrierId(query.value(1).toInt());
    type->setMainId(static_cast<int>(query.value(2).toLongLong()));
    type->setCode(query.value(3).toString());
    type->setName(query.value(4).toString());
    type->setMultiLang(jsonObjectFromSql(query.value(5)));
    return type;
}

}  // namespace ferovo
