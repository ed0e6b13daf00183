#pragma once

#include "ferovo/Object.h"

namespace ferovo {

// A payment channel through which a fare product is sold ("PC_DRIVER" marks the driver)
// ("PaymentChannels" in "fares.db"; the main id comes before the carrier there).
class PaymentChannel : public MultiLangObject<PaymentChannel>
{
public:
    PaymentChannel() = default;
    explicit PaymentChannel(const QJsonObject &json) : MultiLangObject<PaymentChannel>(json) {}
    ~PaymentChannel() override;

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
