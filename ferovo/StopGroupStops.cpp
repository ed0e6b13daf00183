/*
 * Maps one stop-group membership between its JSON fields and a row of the memberships table.
 * bindSql writes ten values by position and fromSql reads them back by the same positions. The
 * schema, the insert column list and any reading query must therefore keep one column order.
 */
#include "ferovo/StopGroupStops.h"

namespace ferovo {

StopGroupStops::~StopGroupStops() = default;

double StopGroupStops::latitude() const
{
    // Coordinates go through the same jsonCoordinate conversion as Stop2's, so both types read
    // them from the JSON alike.
    return jsonCoordinate(mJson.value(QLatin1String("latitude")));
}

double StopGroupStops::longitude() const
{
    return jsonCoordinate(mJson.value(QLatin1String("longitude")));
}

QString StopGroupStops::dbTableName()
{
    return QStringLiteral("StopGroupStops");
}

QString StopGroupStops::dbTableSchema()
{
    return QStringLiteral(
        "id             BIG INT,"
        "stopGroupId    INT,"
        "stopId         INT,"
        "ordinal        INT,"
        "stopIdentifier VARCHAR(64),"
        "stopName       VARCHAR(64),"
        "enabled        INT,"
        "latitude       REAL,"
        "longitude      REAL,"
        "mainId         INT,"
        "PRIMARY KEY (id)");
}

QString StopGroupStops::dbInsertStatement()
{
    // Built on first use and cached; INSERT OR REPLACE keeps one row per id.
    static const QString statement =
        QStringLiteral("INSERT OR REPLACE INTO %1 (id, stopGroupId, stopId, ordinal, stopIdentifier, stopName, "
                       "enabled, latitude, longitude, mainId) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);")
            .arg(dbTableName());
    return statement;
}

void StopGroupStops::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, stopGroupId());
    query.bindValue(2, stopId());
    query.bindValue(3, ordinal());
    query.bindValue(4, sqlText(stopIdentifier()));
    query.bindValue(5, sqlText(stopName()));
    // Bound as a bool; fromSql turns it back by comparing the stored value with zero.
    query.bindValue(6, enabled());
    query.bindValue(7, latitude());
    query.bindValue(8, longitude());
    query.bindValue(9, mainId());
}

// Written member by member, without setters: no "carriersId" member appears.
StopGroupStops::Ptr StopGroupStops::fromSql(const QSqlQuery &query)
{
    Ptr member(new StopGroupStops());
    QJsonObject &json = member->mJson;
    // JSON numbers are doubles, so the 64-bit id is converted explicitly; values up to 2^53
    // convert exactly.
    json.insert(QLatin1String("id"), static_cast<double>(query.value(0).toLongLong()));
    json.insert(QLatin1String("stopGroupId"), query.value(1).toInt());
    json.insert(QLatin1String("stopId"), query.value(2).toInt());
    json.insert(QLatin1String("ordinal"), query.value(3).toInt());
    json.insert(QLatin1String("stopIdentifier"), jsonFromSqlColumn(query.value(4)));
    json.insert(QLatin1String("stopName"), jsonFromSqlColumn(query.value(5)));
    // Any nonzero stored value reads as enabled: 1 or 2 both give true, while 0 or NULL give
    // false.
    json.insert(QLatin1String("enabled"), query.value(6).toDouble() != 0.0);
    json.insert(QLatin1String("latitude"), query.value(7).toDouble());
    json.insert(QLatin1String("longitude"), query.value(8).toDouble());
    json.insert(QLatin1String("mainId"), query.value(9).toInt());
    return member;
}

}  // namespace ferovo
