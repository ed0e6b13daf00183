/*
 * Maps a stop group record between its JSON-backed fields and one row of the stop-groups table,
 * and formats it for logs. Binding and reading both go by column position in the schema's order.
 */
#include "ferovo/StopGroup.h"

namespace ferovo {

StopGroup2::~StopGroup2() = default;

QString StopGroup2::toString() const
{
    // Shows the English and Greek multi-language texts. The stop count comes from the linked list
    // in memory, not from the table, so a group read by fromSql reports 0 Stops until setStops is
    // called.
    return QStringLiteral("[%1] %2/%3/%4 (%5 Stops)")
        .arg(QString::number(id()), userIdentifier(), multiLang(QStringLiteral("en")),
             multiLang(QStringLiteral("el")), QString::number(mStops.size()));
}

QString StopGroup2::dbTableName()
{
    return QStringLiteral("StopGroups");
}

QString StopGroup2::dbTableSchema()
{
    return QStringLiteral(
        "id                     BIG INT,"
        "carrierId              INT,"
        "name                   VARCHAR(64),"
        "userIdentifier         VARCHAR(64),"
        "axisId                 INT,"
        "defaultStopId          INT,"
        "ordinal                INT,"
        "multiLanguageFieldsMap VARCHAR(1024),"
        "PRIMARY KEY (id)");
}

QString StopGroup2::dbInsertStatement()
{
    // Built once and cached; a row whose id is already present is replaced.
    static const QString statement =
        QStringLiteral("INSERT OR REPLACE INTO %1 (id, carrierId, name, userIdentifier, axisId, defaultStopId, "
                       "ordinal, multiLanguageFieldsMap) VALUES (?, ?, ?, ?, ?, ?, ?, ?);")
            .arg(dbTableName());
    return statement;
}

void StopGroup2::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, carrierId());
    query.bindValue(2, sqlText(name()));
    query.bindValue(3, sqlText(userIdentifier()));
    query.bindValue(4, axisId());
    query.bindValue(5, defaultStopId());
    query.bindValue(6, ordinal());
    query.bindValue(7, compactJson(multiLang()));
}

StopGroup2::Ptr StopGroup2::fromSql(const QSqlQuery &query)
{
    Ptr group(new StopGroup2());
    // The reading query must select columns in the schema's order, since each value is taken by
    // index.
    group->setId(static_cast<int>(query.value(0).toLongLong()));
    group->setCarrierId(query.value(1).toInt());
    group->setName(query.value(2).toString());
    group->setUserIdentifier(query.value(3).toString());
    group->setAxisId(query.value(4).toInt());
    group->setDefaultStopId(query.value(5).toInt());
    group->setOrdinal(query.value(6).toInt());
    group->setMultiLang(jsonObjectFromSql(query.value(7)));
    return group;
}

}  // namespace ferovo
