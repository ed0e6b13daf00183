/*
 * Maps a base fare between its back-office JSON and a row of the "BaseFares" table. bindSql fills
 * the prepared INSERT OR REPLACE of dbInsertStatement, and fromSql rebuilds the JSON from a SELECT
 * * row, so a save followed by a load gives back the same fare. The activation date is local-time
 * text in the JSON and whole seconds since the epoch in the table. The city-zone group ids are a
 * JSON array, stored as its compact text.
 */
#include "ferovo/BaseFare.h"

#include <QJsonDocument>

namespace ferovo {

namespace {
// fromSql writes the activation date in this form and activationDate() parses it, so both sides
// must keep the same form.
const QString kDateFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");
}

BaseFare::~BaseFare() = default;

QDateTime BaseFare::activationDate() const
{
    // The text is read as local time: 06:00:00 on a unit one hour ahead of UTC comes back as 05:00
    // UTC.
    return localDateTimeFromText(textAt("activationDate")).toUTC();
}

QList<int> BaseFare::cityZoneFareStopGroupIds() const
{
    return getList2<int>(jsonArray(mJson.value(QLatin1String("cityZoneFareStopGroups"))));
}

void BaseFare::setCityZoneFareStopGroupIds(const QList<int> &ids)
{
    QJsonArray array;
    for (int id : ids)
        array.append(id);
    put("cityZoneFareStopGroups", array);
}

QString BaseFare::dbTableName()
{
    return QStringLiteral("BaseFares");
}

QString BaseFare::dbTableSchema()
{
    return QStringLiteral(
        "id                         BIG INT,"
        "carrierId                  INT,"
        "mainId                     INT,"
        "code                       VARCHAR(64),"
        "isAxisFare                 INT,"
        "isZoneFare                 INT,"
        "isKmFare                   INT,"
        "isCityZoneFare             INT,"
        "fareAmount                 REAL,"
        "sameStateFareAmount        REAL,"
        "acrossStateFareAmount      REAL,"
        "acrossCarriersFareAmount   REAL,"
        "minKmFareAmount            REAL,"
        "activationDate             UNSIGNED BIG INT,"
        "zoneFrom                   INT,"
        "zoneTo                     INT,"
        "cityZoneFareStopGroupIds   VARCHAR(1024),"
        "multiLanguageFieldsMap     VARCHAR(1024),"
        "PRIMARY KEY (id)");
}

QString BaseFare::dbInsertStatement()
{
    // Built once, on the first call. As id is the primary key, saving a fare whose id is already
    // stored overwrites that row.
    static const QString statement = QStringLiteral(
        "INSERT OR REPLACE INTO BaseFares (id, mainId, carrierId, code, isAxisFare, isZoneFare, isKmFare, "
        "isCityZoneFare, fareAmount, sameStateFareAmount, acrossStateFareAmount, acrossCarriersFareAmount, "
        "minKmFareAmount, activationDate, zoneFrom, zoneTo, cityZoneFareStopGroupIds, multiLanguageFieldsMap) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    return statement;
}

void BaseFare::bindSql(QSqlQuery &query) const
{
    QJsonArray cityZones;
    for (int id : cityZoneFareStopGroupIds())
        cityZones.append(id);
    // Positions follow the column list of dbInsertStatement, where mainId comes before carrierId;
    // the schema keeps them the other way round.
    query.bindValue(0, id());
    query.bindValue(1, mainId());
    query.bindValue(2, carrierId());
    query.bindValue(3, sqlText(code()));
    query.bindValue(4, isAxisFare());
    query.bindValue(5, isZoneFare());
    query.bindValue(6, isKmFare());
    query.bindValue(7, isCityZoneFare());
    query.bindValue(8, fareAmount());
    query.bindValue(9, sameStateFareAmount());
    query.bindValue(10, acrossStateFareAmount());
    query.bindValue(11, acrossCarriersFareAmount());
    query.bindValue(12, minKmFareAmount());
    // Milliseconds are dropped: 1700000000999 ms is stored as 1700000000.
    query.bindValue(13, static_cast<qint64>(activationDate().toMSecsSinceEpoch() / 1000));
    query.bindValue(14, stopGroupFromId());
    query.bindValue(15, stopGroupToId());
    query.bindValue(16, compactJson(cityZones));
    query.bindValue(17, compactJson(multiLang()));
}

BaseFare::Ptr BaseFare::fromSql(const QSqlQuery &query)
{
    Ptr fare(new BaseFare());
    // Columns are read in the schema's order, as SELECT * returns them, so carrierId is at 1 and
    // mainId at 2, unlike the bind positions.
    fare->setId(static_cast<int>(query.value(0).toLongLong()));
    fare->setCarrierId(query.value(1).toInt());
    fare->put("mainId", query.value(2).toInt());
    fare->put("code", query.value(3).toString());
    // Any non-zero value in the INT column reads as true.
    fare->put("isAxisFare", query.value(4).toDouble() != 0.0);
    fare->put("isZoneFare", query.value(5).toDouble() != 0.0);
    fare->put("isKmFare", query.value(6).toDouble() != 0.0);
    fare->put("isCityZoneFare", query.value(7).toDouble() != 0.0);
    fare->put("fareAmount", query.value(8).toDouble());
    // Uses the key spelling that sameStateFareAmount() reads.
    fare->put("sameSateFareAmount", query.value(9).toDouble());
    fare->put("acrossStateFareAmount", query.value(10).toDouble());
    fare->put("acrossCarriersFareAmount", query.value(11).toDouble());
    fare->put("minKmFareAmount", query.value(12).toDouble());
    // The stored seconds become local-time text again, so activationDate() gives back the saved
    // instant to the second.
    fare->put("activationDate",
              QDateTime::fromSecsSinceEpoch(query.value(13).toLongLong()).toLocalTime().toString(kDateFormat));
    fare->setStopGroupFromId(query.value(14).toInt());
    fare->setStopGroupToId(query.value(15).toInt());
    // Text that does not parse as a JSON array gives an empty list.
    fare->setCityZoneFareStopGroupIds(
        getList2<int>(QJsonDocument::fromJson(query.value(16).toString().toUtf8()).array()));
    fare->setMultiLang(jsonObjectFromSql(query.value(17)));
    return fare;
}

}  // namespace ferovo
