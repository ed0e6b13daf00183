/*
 * Maps a stop's place on an axis to the "AxisStop" table. bindSql fills the sixteen placeholders
 * of dbInsertStatement in the column order of dbTableSchema. fromSql reads a row back by the same
 * positions and writes straight into the record's JSON.
 */
#include "ferovo/AxisStop.h"

namespace ferovo {

AxisStop::~AxisStop() = default;

QString AxisStop::dbTableName()
{
    return QStringLiteral("AxisStop");
}

QString AxisStop::dbTableSchema()
{
    return QStringLiteral(
        "id               BIG INT,"
        "axisId           INT,"
        "stopId           INT,"
        "ordinal          INT,"
        "parentStopsId    INT,"
        "enabled          INT,"
        "stopName         VARCHAR(64),"
        "stopIdentifier   VARCHAR(64),"
        "sameStateKm      REAL,"
        "acrossStateKm    REAL,"
        "acrossCarriersKm REAL,"
        "duration         REAL,"
        "acceptPassengers INT,"
        "acceptParcels    INT,"
        "disembarking     INT,"
        "mainId           INT,"
        "PRIMARY KEY (id)");
}

QString AxisStop::dbInsertStatement()
{
    // The statement is built once, on the first call, with the table name filled in, and later
    // calls return the same text. The extra spaces inside the column list are plain SQL
    // whitespace.
    static const QString statement =
        QStringLiteral("INSERT OR REPLACE INTO %1 (id, axisId, stopId, ordinal, parentStopsId, enabled, stopName, "
                       "stopIdentifier,      sameStateKm, acrossStateKm, acrossCarriersKm, duration, "
                       "acceptPassengers, acceptParcels,     disembarking, mainId) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?);")
            .arg(dbTableName());
    return statement;
}

void AxisStop::bindSql(QSqlQuery &query) const
{
    // Positions 0 to 15 follow the column order of dbTableSchema. Inserting a column means
    // shifting every later index here, in fromSql and in the statement.
    query.bindValue(0, id());
    query.bindValue(1, axisId());
    query.bindValue(2, stopId());
    query.bindValue(3, ordinal());
    query.bindValue(4, parentStopId());
    query.bindValue(5, enabled());
    query.bindValue(6, sqlText(stopName()));
    query.bindValue(7, sqlText(stopIdentifier()));
    query.bindValue(8, sameStateKm());
    query.bindValue(9, acrossStateKm());
    query.bindValue(10, acrossCarriersKm());
    query.bindValue(11, duration());
    query.bindValue(12, acceptPassengers());
    query.bindValue(13, acceptParcels());
    query.bindValue(14, disembarking());
    query.bindValue(15, mainId());
}

AxisStop::Ptr AxisStop::fromSql(const QSqlQuery &query)
{
    // fromSql fills mJson directly instead of calling setters, so the keys written below are the
    // ones the accessors later read.
    Ptr axisStop(new AxisStop());
    QJsonObject &json = axisStop->mJson;
    // JSON numbers are doubles, so the 64-bit id survives exactly only up to 2^53.
    json.insert(QLatin1String("id"), static_cast<double>(query.value(0).toLongLong()));
    json.insert(QLatin1String("axisId"), query.value(1).toInt());
    json.insert(QLatin1String("stopId"), query.value(2).toInt());
    json.insert(QLatin1String("ordinal"), query.value(3).toInt());
    json.insert(QLatin1String("parentStopsId"), query.value(4).toInt());
    // INT flag columns are compared as numbers, so 0 gives false and any other value, even a real
    // such as 0.5, gives true.
    json.insert(QLatin1String("enabled"), query.value(5).toDouble() != 0.0);
    json.insert(QLatin1String("stopName"), jsonFromSqlColumn(query.value(6)));
    json.insert(QLatin1String("stopIdentifier"), jsonFromSqlColumn(query.value(7)));
    json.insert(QLatin1String("sameSateKm"), query.value(8).toDouble());
    json.insert(QLatin1String("acrossSateKm"), query.value(9).toDouble());
    json.insert(QLatin1String("acrossCarriersKm"), query.value(10).toDouble());
    json.insert(QLatin1String("duration"), query.value(11).toDouble());
    json.insert(QLatin1String("acceptPassengers"), query.value(12).toDouble() != 0.0);
    json.insert(QLatin1String("acceptParcels"), query.value(13).toDouble() != 0.0);
    json.insert(QLatin1String("disembarking"), query.value(14).toDouble() != 0.0);
    json.insert(QLatin1String("mainId"), query.value(15).toInt());
    return axisStop;
}

}  // namespace ferovo
