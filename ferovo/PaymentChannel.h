#pragma once

#include "ferovo/CodeRecord.h"

namespace ferovo {

// A payment channel through which a fare product is sold ("PC_DRIVER" marks the driver)
// ("PaymentChannels" in "fares.db"; the main id comes before the carrier there).
class PaymentChannel : public CodeRecord<PaymentChannel, CodeColumns::MainIdThenCarrier>
{
public:
    PaymentChannel() = default;
    explicit PaymentChannel(const QJsonObject &json) : CodeRecord(json) {}
    ~PaymentChannel() override;

    static QString dbTableName();
};

}  // namespace ferovo
