/*
 * Names the database table that holds payment-channel code records.
 */
#include "ferovo/PaymentChannel.h"

namespace ferovo {

PaymentChannel::~PaymentChannel() = default;

QString PaymentChannel::dbTableName()
{
    return QStringLiteral("PaymentChannels");
}

}  // namespace ferovo
