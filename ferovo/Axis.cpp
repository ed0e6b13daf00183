/*
 * Wraps an axis JSON record and maps it to the "Axis" table. The constructor reduces
 * "axisStopList" to plain stop ids. The stop and group look-ups read only the AxisStop records
 * given to setAxisStops, never that JSON list. bindSql fills dbInsertStatement's placeholders, and
 * fromSql rebuilds a record from a row read by position in dbTableSchema's column order.
 */
#include "ferovo/Axis.h"

#include <QStringList>

#include <cmath>

namespace ferovo {

namespace {
// True, or a non-zero whole number within 32 bits: older back-office versions sent 0/1.
bool axisFlag(const QJsonValue &value)
{
    // A JSON boolean is taken as it is. Any other value goes through jsonInt and counts as set
    // when non-zero, so 1 and true both give true.
    if (value.isBool())
        return value.toBool();
    return jsonInt(value) != 0;
}

QString yesNo(bool flag)
{
    return flag ? QStringLiteral("yes") : QStringLiteral("no");
}
}  // namespace

Axis::Axis(const QJsonObject &json) : MultiLangObject<Axis>(json)
{
    QJsonArray stopIds;
    // Each entry is an axis-stop object, and only its stopId is kept, in the same order:
    // [{"stopId":5,...},{"stopId":9,...}] becomes [5, 9].
    const QJsonArray axisStops = jsonArray(mJson.value(QLatin1String("axisStopList")));
    for (const QJsonValue &axisStop : axisStops)
        stopIds.append(jsonInt(jsonObject(axisStop).value(QLatin1String("stopId"))));
    mJson.remove(QLatin1String("axisStopList"));
    mJson.insert(QLatin1String("axisStopList"), stopIds);
}

Axis::~Axis() = default;

bool Axis::syncTriangle() const
{
    return axisFlag(mJson.value(QLatin1String("syncTriangle")));
}

bool Axis::circularRoute() const
{
    return axisFlag(mJson.value(QLatin1String("circularRoute")));
}

Stop2::List Axis::stops() const
{
    Stop2::List result;
    // There is one entry per axis stop, empty pointers included, so positions in the result match
    // those of the axis stops.
    result.reserve(mAxisStops.size());
    for (const AxisStop::Ptr &axisStop : mAxisStops)
        result.append(axisStop ? axisStop->stop() : Stop2::Ptr());
    return result;
}

Stop2::List Axis::stopsInStopGroup(int stopGroupId) const
{
    Stop2::List result;
    for (const AxisStop::Ptr &axisStop : mAxisStops) {
        const Stop2::Ptr stop = axisStop ? axisStop->stop() : Stop2::Ptr();
        if (!stop)
            continue;
        const StopGroup2::Ptr group = stop->stopGroup();
        if (group && group->id() == stopGroupId)
            result.append(stop);
    }
    return result;
}

StopGroup2::List Axis::stopGroups() const
{
    StopGroup2::List result;
    for (const AxisStop::Ptr &axisStop : mAxisStops) {
        const Stop2::Ptr stop = axisStop ? axisStop->stop() : Stop2::Ptr();
        if (!stop)
            continue;
        const StopGroup2::Ptr group = stop->stopGroup();
        if (!group)
            continue;
        // Only a change of group from the previous kept stop opens a new entry: groups 3, 3, 7, 3
        // along the axis give entries 3, 7, 3.
        if (result.isEmpty() || result.last()->id() != group->id())
            result.append(StopGroup2::Ptr(new StopGroup2(group->toJson())));
    }
    for (const StopGroup2::Ptr &group : result)
        group->setStops(stopsInStopGroup(group->id()));
    return result;
}

QString Axis::toString() const
{
    QStringList lines;
    lines << QStringLiteral("--- Axis ----------------------------------------");
    lines << QStringLiteral("ID               : [%1] %2/%3").arg(QString::number(id()), userIdentifier(), name());
    const Ptr opposite = oppositeAxis();
    // With no linked opposite axis, or one already freed, the id is still printed and the other
    // two fields show the placeholder.
    lines << QStringLiteral("Opposite Axis    : [%1] %2/%3")
                 .arg(QString::number(oppositeAxisId()),
                      opposite ? opposite->userIdentifier() : QStringLiteral("<none>;"),
                      opposite ? opposite->name() : QStringLiteral("<none>;"));
    lines << QStringLiteral("Carrier ID       : %1").arg(carrierId());
    lines << QStringLiteral("Consortium ID    : %1").arg(consortiumId());
    lines << QStringLiteral("Circular Route   : %1").arg(yesNo(circularRoute()));
    lines << QStringLiteral("Sync Triangle    : %1").arg(yesNo(syncTriangle()));
    lines << QStringLiteral("Joint Op Code    : %1").arg(jointOperationCode());
    const StopGroup2::List groups = stopGroups();
    lines << QStringLiteral("Stop Groups      : %1").arg(groups.size());
    for (const StopGroup2::Ptr &group : groups)
        lines << QStringLiteral("  %1").arg(group->toString());
    const Stop2::List axisStops = stops();
    // The count includes axis stops without a linked stop, which the loop below does not print.
    lines << QStringLiteral("Stops            : %1").arg(axisStops.size());
    for (const Stop2::Ptr &stop : axisStops) {
        if (stop)
            lines << QStringLiteral("  %1").arg(stop->toString());
    }
    lines << QStringLiteral("-------------------------------------------------");
    return lines.join(QLatin1Char('\n'));
}

QString Axis::dbTableName()
{
    return QStringLiteral("Axis");
}

QString Axis::dbTableSchema()
{
    return QStringLiteral(
        "id                     BIG INT,"
        "carrierId              INT,"
        "name                   VARCHAR(64),"
        "userIdentifier         VARCHAR(64),"
        "oppositeAxisId         INT,"
        "oppositeAxisUuid       VARCHAR(64),"
        "consortiumId           INT,"
        "syncTriangle           INT,"
        "jointOperationCode     VARCHAR(64),"
        "circularRoute          INT,"
        "axisStopIds            VARCHAR(1024),"
        "multiLanguageFieldsMap VARCHAR(1024),"
        "PRIMARY KEY (id)");
}

QString Axis::dbInsertStatement()
{
    // The column list leaves axisStopIds out. Its eleven placeholders are filled by bindSql at
    // positions 0 to 10, in this order.
    return QStringLiteral(
        "INSERT OR REPLACE INTO Axis (id, carrierId, name, userIdentifier, oppositeAxisId, oppositeAxisUuid, "
        "consortiumId, syncTriangle, jointOperationCode, circularRoute, multiLanguageFieldsMap) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
}

void Axis::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, carrierId());
    query.bindValue(2, sqlText(name()));
    query.bindValue(3, sqlText(userIdentifier()));
    query.bindValue(4, oppositeAxisId());
    query.bindValue(5, sqlText(oppositeAxisUuid()));
    query.bindValue(6, consortiumId());
    query.bindValue(7, syncTriangle());
    query.bindValue(8, sqlText(jointOperationCode()));
    query.bindValue(9, circularRoute());
    query.bindValue(10, compactJson(multiLang()));
}

Axis::Ptr Axis::fromSql(const QSqlQuery &query)
{
    // Columns are read by position in dbTableSchema's order, so the query must select them in that
    // order. Index 10 (axisStopIds) is not read, and the multi-language map comes from index 11.
    Ptr axis(new Axis());
    axis->setId(static_cast<int>(query.value(0).toLongLong()));
    axis->setCarrierId(query.value(1).toInt());
    axis->setName(query.value(2).toString());
    axis->setUserIdentifier(query.value(3).toString());
    axis->setOppositeAxisId(query.value(4).toInt());
    axis->setOppositeAxisUuid(query.value(5).toString());
    axis->setConsortiumId(query.value(6).toInt());
    // The column is read as a number, so 0/1 integers and real values alike become a flag, with
    // anything non-zero giving true.
    axis->setSyncTriangle(query.value(7).toDouble() != 0.0);
    axis->setJointOperationCode(query.value(8).toString());
    axis->setCircularRoute(query.value(9).toDouble() != 0.0);
    axis->setMultiLang(jsonObjectFromSql(query.value(11)));
    return axis;
}

}  // namespace ferovo
