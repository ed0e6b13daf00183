/*
 * Names the database table that holds payment-method code records.
 */
#include "ferovo/PaymentMethod.h"

namespace ferovo {

PaymentMethod::~PaymentMethod() = default;

QString PaymentMethod::dbTableName()
{
    return QStringLiteral("PaymentMethods");
}

}  // namespace ferovo
