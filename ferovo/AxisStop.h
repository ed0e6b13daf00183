#pragma once

#include "ferovo/Object.h"
#include "ferovo/Stop.h"

namespace ferovo {

// One stop of an axis, in its place along the axis ("AxisStop" in "routes.db").
// The table keeps no carrier.
class AxisStop : public Object<AxisStop>
{
public:
    AxisStop() = default;
    explicit AxisStop(const QJsonObject &json) : Object<AxisStop>(json) {}
    ~AxisStop() override;

    int axisId() const { return intAt("axisId"); }
    int stopId() const { return intAt("stopId"); }
    int ordinal() const { return intAt("ordinal"); }
    int parentStopId() const { return intAt("parentStopsId"); }
    bool enabled() const { return flagAt("enabled"); }
    QString stopName() const { return textAt("stopName"); }
    QString stopIdentifier() const { return textAt("stopIdentifier"); }
    // The back office spells these two keys without the t of "State".
    double sameStateKm() const { return numberAt("sameSateKm"); }
    double acrossStateKm() const { return numberAt("acrossSateKm"); }
    double acrossCarriersKm() const { return numberAt("acrossCarriersKm"); }
    double duration() const { return numberAt("duration"); }
    bool acceptPassengers() const { return flagAt("acceptPassengers"); }
    bool acceptParcels() const { return flagAt("acceptParcels"); }
    bool disembarking() const { return flagAt("disembarking"); }
    int mainId() const { return intAt("mainId"); }

    Stop2::Ptr stop() const { return mStop; }
    void setStop(Stop2::Ptr stop) { mStop = stop; }

    static QString dbTableName();
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;

private:
    Stop2::Ptr mStop;
};

}  // namespace ferovo
