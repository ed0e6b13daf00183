/*
 * Declares a stop group whose scalar fields live in the shared JSON object behind typed accessors,
 * plus a list of the stops it holds.
 */
#pragma once

#include "ferovo/Object.h"
#include "ferovo/Stop.h"

namespace ferovo {

// A stop group (fare zone) of the back office's master data ("StopGroups" in "routes.db").
class StopGroup2 : public MultiLangObject<StopGroup2>
{
public:
    StopGroup2() = default;
    explicit StopGroup2(const QJsonObject &json) : MultiLangObject<StopGroup2>(json) {}
    ~StopGroup2() override;

    QString name() const { return textAt("name"); }
    QString userIdentifier() const { return textAt("userIdentifier"); }
    int axisId() const { return intAt("axisId"); }
    int defaultStopId() const { return intAt("defaultStopId"); }
    int ordinal() const { return intAt("ordinal"); }

    void setName(const QString &text) { put("name", text); }
    void setUserIdentifier(const QString &text) { put("userIdentifier", text); }
    void setAxisId(int id) { put("axisId", id); }
    void setDefaultStopId(int id) { put("defaultStopId", id); }
    void setOrdinal(int ordinal) { put("ordinal", ordinal); }

    Stop2::List stops() const { return mStops; }
    // Only replaces the list; it does not call setStopGroup on the stops, so callers link the back
    // reference themselves.
    void setStops(const QList<QSharedPointer<Stop2>> &stops) { mStops = stops; }

    // "[id] userIdentifier/en text/el text (n Stops)"
    QString toString() const;

    static QString dbTableName();
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;

private:
    // Strong references keep the stops alive as long as the group lives. Each stop holds the group
    // only weakly, so no ownership cycle forms.
    Stop2::List mStops;
};

}  // namespace ferovo
