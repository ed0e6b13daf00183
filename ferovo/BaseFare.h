#pragma once

#include "ferovo/Object.h"
#include "ferovo/StopGroup.h"

#include <QDateTime>

namespace ferovo {

// The back office's price building block ("BaseFares" in "fares.db"): a fare
// product without a fixed fare costs the sum of its base fares' fare amounts.
// Amounts are doubles in the back office's currency unit, never scaled.
class BaseFare : public MultiLangObject<BaseFare>
{
public:
    BaseFare() = default;
    explicit BaseFare(const QJsonObject &json) : MultiLangObject<BaseFare>(json) {}
    ~BaseFare() override;

    int mainId() const { return intAt("mainId"); }
    QString code() const { return textAt("code"); }
    bool isAxisFare() const { return flagAt("isAxisFare"); }
    bool isZoneFare() const { return flagAt("isZoneFare"); }
    bool isKmFare() const { return flagAt("isKmFare"); }
    bool isCityZoneFare() const { return flagAt("isCityZoneFare"); }
    double fareAmount() const { return numberAt("fareAmount"); }
    // The back office spells this key without the t of "State".
    double sameStateFareAmount() const { return numberAt("sameSateFareAmount"); }
    double acrossStateFareAmount() const { return numberAt("acrossStateFareAmount"); }
    double acrossCarriersFareAmount() const { return numberAt("acrossCarriersFareAmount"); }
    double minKmFareAmount() const { return numberAt("minKmFareAmount"); }
    // "dd/MM/yyyy hh:mm:ss" in the unit's local time, returned in UTC; invalid in any other form.
    QDateTime activationDate() const;
    int stopGroupFromId() const { return intAt("zoneFrom"); }
    int stopGroupToId() const { return intAt("zoneTo"); }
    QList<int> cityZoneFareStopGroupIds() const;

    void setStopGroupFromId(int id) { put("zoneFrom", id); }
    void setStopGroupToId(int id) { put("zoneTo", id); }
    void setCityZoneFareStopGroupIds(const QList<int> &ids);

    // Set by the fare manager's association only; never stored.
    StopGroup2::Ptr stopGroupFrom() const { return mStopGroupFrom; }
    StopGroup2::Ptr stopGroupTo() const { return mStopGroupTo; }
    StopGroup2::List cityZoneFareStopGroups() const { return mCityZoneFareStopGroups; }
    void setStopGroupFrom(const StopGroup2::Ptr &group) { mStopGroupFrom = group; }
    void setStopGroupTo(const StopGroup2::Ptr &group) { mStopGroupTo = group; }
    void setCityZoneFareStopGroups(const StopGroup2::List &groups) { mCityZoneFareStopGroups = groups; }

    static QString dbTableName();
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;

private:
    StopGroup2::List mCityZoneFareStopGroups;
    StopGroup2::Ptr mStopGroupFrom;
    StopGroup2::Ptr mStopGroupTo;
};

}  // namespace ferovo
