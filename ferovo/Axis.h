#pragma once

#include "ferovo/AxisStop.h"
#include "ferovo/Object.h"
#include "ferovo/Stop.h"
#include "ferovo/StopGroup.h"

#include <QWeakPointer>

namespace ferovo {

// A line of the network with its opposite direction ("Axis" in "routes.db").
class Axis : public MultiLangObject<Axis>
{
public:
    Axis() = default;
    // Keeps the object, with "axisStopList" rewritten to the stop ids of its axis stops.
    explicit Axis(const QJsonObject &json);
    ~Axis() override;

    QString name() const { return textAt("name"); }
    QString userIdentifier() const { return textAt("userIdentifier"); }
    int oppositeAxisId() const { return intAt("oppositeAxisId"); }
    QString oppositeAxisUuid() const { return textAt("oppositeAxisUuid"); }
    int consortiumId() const { return intAt("consortiumId"); }
    // Unlike other flags, these two also take a non-zero whole number.
    bool syncTriangle() const;
    QString jointOperationCode() const { return textAt("jointOperationCode"); }
    bool circularRoute() const;

    void setName(const QString &text) { put("name", text); }
    void setUserIdentifier(const QString &text) { put("userIdentifier", text); }
    void setOppositeAxisId(int id) { put("oppositeAxisId", id); }
    void setOppositeAxisUuid(const QString &text) { put("oppositeAxisUuid", text); }
    void setConsortiumId(int id) { put("consortiumId", id); }
    void setSyncTriangle(bool flag) { put("syncTriangle", flag); }
    void setJointOperationCode(const QString &text) { put("jointOperationCode", text); }
    void setCircularRoute(bool flag) { put("circularRoute", flag); }

    // Two opposite axes point at each other, so the link is weak: replaced
    // axes free each other. Empty when not linked or when the other is gone.
    Ptr oppositeAxis() const { return mOppositeAxis.toStrongRef(); }
    void setOppositeAxis(Ptr axis) { mOppositeAxis = axis; }

    // In the order given (the route manager sorts them by ordinal).
    void setAxisStops(const AxisStop::List &axisStops) { mAxisStops = axisStops; }

    // The linked stop of each axis stop; an empty pointer where none is linked.
    Stop2::List stops() const;
    Stop2::List stopsInStopGroup(int stopGroupId) const;
    // The stop groups in the order of passage, as new records: a run of stops
    // in one group gives one entry, a group entered again gives another, and
    // every entry carries all the axis's stops of its group.
    StopGroup2::List stopGroups() const;

    QString toString() const;

    static QString dbTableName();
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;

private:
    AxisStop::List mAxisStops;
    QWeakPointer<Axis> mOppositeAxis;
};

}  // namespace ferovo
