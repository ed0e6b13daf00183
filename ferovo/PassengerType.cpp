/*
 * Names the database table that holds passenger-type code records.
 */
#include "ferovo/PassengerType.h"

namespace ferovo {

PassengerType::~PassengerType() = default;

QString PassengerType::dbTableName()
{
    return QStringLiteral("PassengerTypes");
}

}  // namespace ferovo
