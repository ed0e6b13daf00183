#pragma once

#include "ferovo/CodeRecord.h"

namespace ferovo {

// A payment method a fare product is paid with
// ("PaymentMethods" in "fares.db"; the main id comes before the carrier there).
class PaymentMethod : public CodeRecord<PaymentMethod, CodeColumns::MainIdThenCarrier>
{
public:
    PaymentMethod() = default;
    explicit PaymentMethod(const QJsonObject &json) : CodeRecord(json) {}
    ~PaymentMethod() override;

    static QString dbTableName();
};

}  // namespace ferovo
