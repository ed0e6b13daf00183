#pragma once

#include <QJsonObject>
#include <QSharedPointer>
#include <QSqlQuery>
#include <QString>

namespace ferovo {

// One device parameter from the back office ("PASSBACK_TIME", "PIS_MEDIA_CONFIG", ...).
// Values travel as text; readers convert them.
class KeyValue
{
public:
    using Ptr = QSharedPointer<KeyValue>;

    KeyValue() = default;
    explicit KeyValue(const QJsonObject &json) : mJson(json) {}

    int id() const;
    int carrierId() const;
    QString key() const;
    QString value() const;
    QString description() const;

    // "(id) key = value"
    QString toString() const;

    // Appends id, carrier id, key, value and description to a prepared query;
    // an empty text binds as NULL.
    void toSql(QSqlQuery &query) const;
    // From a row of id, carrier id, key, value, description; NULL texts become JSON null.
    static Ptr fromSql(QSqlQuery &query);

    // Equal field by field as JSON values, type included: "" is not null and
    // "12" is not 12. The store skips writing a parameter that matches its copy.
    bool matches(Ptr other) const;

    QJsonObject toJson() const { return mJson; }

private:
    QJsonObject mJson;
};

}  // namespace ferovo
