#pragma once

#include "ferovo/Object.h"

namespace ferovo {

// A passenger type a fare is meant for ("PassengerTypes" in "fares.db"; unlike
// the other vocabularies, the carrier comes before the main id there).
class PassengerType : public MultiLangObject<PassengerType>
{
public:
    PassengerType() = default;
    explicit PassengerType(const QJsonObject &json) : MultiLangObject<PassengerType>(json) {}
    ~PassengerType() override;

    int mainId() const { return intAt("mainId"); }
    QString code() const { return textAt("code"); }
    QString name() const { return textAt("name"); }

    void setMainId(int id) { put("mainId", id); }
    void setCode(const QString &code) { put("code", code); }
    void setName(const QString &name) { put("name", name); }

    static QString dbTableName();
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;
};

}  // namespace ferovo
