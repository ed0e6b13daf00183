/*
 * Defines the five link types' destructors, each defaulted, once in this file.
 */
#include "ferovo/FareProductLinks.h"

namespace ferovo {

FareProductBaseFare::~FareProductBaseFare() = default;
FareProductPassengerType::~FareProductPassengerType() = default;
FareProductTicketMaterial::~FareProductTicketMaterial() = default;
FareProductPaymentChannel::~FareProductPaymentChannel() = default;
FareProductPaymentMethod::~FareProductPaymentMethod() = default;

}  // namespace ferovo
