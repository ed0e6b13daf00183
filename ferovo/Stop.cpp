/*
 * Maps a stop record between its JSON-backed fields and one row of the stops table, and links the
 * stop to its stop group. bindSql and fromSql both work by column position. The insert statement's
 * column list, the binding indexes and the column order of a reading query must therefore all
 * follow the schema: id, carrierId, latitude, longitude, userIdentifier, name, address, phone,
 * multiLanguageFieldsMap.
 */
#include "ferovo/Stop.h"

#include "ferovo/StopGroup.h"

namespace ferovo {

Stop2::~Stop2() = default;

double Stop2::latitude() const
{
    return jsonCoordinate(mJson.value(QLatin1String("latitude")));
}

double Stop2::longitude() const
{
    return jsonCoordinate(mJson.value(QLatin1String("longitude")));
}

QSharedPointer<StopGroup2> Stop2::stopGroup() const
{
    // toStrongRef yields a null pointer once every strong owner of the group has released it, so
    // callers must test the result.
    return mStopGroup.toStrongRef();
}

void Stop2::setStopGroup(const QSharedPointer<StopGroup2> &group)
{
    mStopGroup = group;
}

QString Stop2::toString() const
{
    const QSharedPointer<StopGroup2> group = stopGroup();
    return QStringLiteral("[%1] %2 (%3)")
        .arg(QString::number(id()), name(), group ? group->userIdentifier() : QStringLiteral("<none>"));
}

QString Stop2::dbTableName()
{
    return QStringLiteral("Stops");
}

QString Stop2::dbTableSchema()
{
    return QStringLiteral(
        "id                     BIG INT,"
        "carrierId              INT,"
        "latitude               REAL,"
        "longitude              REAL,"
        "userIdentifier         VARCHAR(64),"
        "name                   VARCHAR(64),"
        "address                VARCHAR(64),"
        "phone                  VARCHAR(64),"
        "multiLanguageFieldsMap VARCHAR(1024),"
        "PRIMARY KEY (id)");
}

QString Stop2::dbInsertStatement()
{
    // Built once on first call and reused; INSERT OR REPLACE overwrites the row that already holds
    // the same id.
    static const QString statement =
        QStringLiteral("INSERT OR REPLACE INTO %1 (id, carrierId, latitude, longitude, userIdentifier, name, "
                       "address, phone, multiLanguageFieldsMap) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);")
            .arg(dbTableName());
    return statement;
}

void Stop2::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, carrierId());
    query.bindValue(2, latitude());
    query.bindValue(3, longitude());
    query.bindValue(4, sqlText(userIdentifier()));
    query.bindValue(5, sqlText(name()));
    query.bindValue(6, sqlText(address()));
    query.bindValue(7, sqlText(phone()));
    // The multi-language map is stored as compact JSON text in a single column and read back by
    // jsonObjectFromSql.
    query.bindValue(8, compactJson(multiLang()));
}

Stop2::Ptr Stop2::fromSql(const QSqlQuery &query)
{
    Ptr stop(new Stop2());
    // Read as 64-bit to match the BIG INT column, then narrowed with static_cast<int>.
    stop->setId(static_cast<int>(query.value(0).toLongLong()));
    stop->setCarrierId(query.value(1).toInt());
    stop->setLatitude(query.value(2).toDouble());
    stop->setLongitude(query.value(3).toDouble());
    stop->setUserIdentifier(query.value(4).toString());
    stop->setName(query.value(5).toString());
    stop->setAddress(query.value(6).toString());
    stop->setPhone(query.value(7).toString());
    stop->setMultiLang(jsonObjectFromSql(query.value(8)));
    return stop;
}

}  // namespace ferovo
