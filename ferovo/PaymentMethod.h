#pragma once

#include "ferovo/Object.h"

namespace ferovo {

// A payment method a fare product is paid with
// ("PaymentMethods" in "fares.db"; the main id comes before the carrier there).
class PaymentMethod : public MultiLangObject<PaymentMethod>
{
public:
    PaymentMethod() = default;
    explicit PaymentMethod(const QJsonObject &json) : MultiLangObject<PaymentMethod>(json) {}
    ~PaymentMethod() override;

    int mainId() const { return intAt("mainId"); }
    QString code() const { return textAt("code"); }
    QString name() const { return textAt("name"); }

    static QString dbTableName();
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;
};

}  // namespace ferovo
