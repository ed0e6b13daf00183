#pragma once

#include "ferovo/Object.h"

namespace ferovo {

// One membership of a stop in a stop group ("StopGroupStops" in "routes.db").
// The table keeps no carrier: a loaded membership reports carrierId() 0.
class StopGroupStops : public Object<StopGroupStops>
{
public:
    StopGroupStops() = default;
    explicit StopGroupStops(const QJsonObject &json) : Object<StopGroupStops>(json) {}
    ~StopGroupStops() override;

    int stopGroupId() const { return intAt("stopGroupId"); }
    int stopId() const { return intAt("stopId"); }
    int ordinal() const { return intAt("ordinal"); }
    QString stopIdentifier() const { return textAt("stopIdentifier"); }
    QString stopName() const { return textAt("stopName"); }
    bool enabled() const { return flagAt("enabled"); }
    double latitude() const;
    double longitude() const;
    int mainId() const { return intAt("mainId"); }

    static QString dbTableName();
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;
};

}  // namespace ferovo
