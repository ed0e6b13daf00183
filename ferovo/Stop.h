#pragma once

#include "ferovo/Object.h"

#include <QWeakPointer>

namespace ferovo {

class StopGroup2;

// A stop of the back office's master data ("Stops" in "routes.db").
class Stop2 : public MultiLangObject<Stop2>
{
public:
    Stop2() = default;
    explicit Stop2(const QJsonObject &json) : MultiLangObject<Stop2>(json) {}
    ~Stop2() override;

    double latitude() const;
    double longitude() const;
    QString userIdentifier() const { return textAt("userIdentifier"); }
    QString name() const { return textAt("name"); }
    QString address() const { return textAt("address"); }
    QString phone() const { return textAt("phone"); }

    void setLatitude(double latitude) { put("latitude", latitude); }
    void setLongitude(double longitude) { put("longitude", longitude); }
    void setUserIdentifier(const QString &text) { put("userIdentifier", text); }
    void setName(const QString &text) { put("name", text); }
    void setAddress(const QString &text) { put("address", text); }
    void setPhone(const QString &text) { put("phone", text); }

    // The stop group links back to its stops, so the stop holds its group
    // weakly: replaced records free each other without help. Empty when the
    // group is gone or the stop was never associated.
    QSharedPointer<StopGroup2> stopGroup() const;
    void setStopGroup(const QSharedPointer<StopGroup2> &group);

    // "[id] name (stop group's user identifier or <none>)"
    QString toString() const;

    static QString dbTableName();
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;

private:
    QWeakPointer<StopGroup2> mStopGroup;
};

}  // namespace ferovo
