#pragma once

#include "ferovo/CodeRecord.h"

namespace ferovo {

// A passenger type a fare is meant for ("PassengerTypes" in "fares.db"; unlike
// the other vocabularies, the carrier comes before the main id there).
class PassengerType : public CodeRecord<PassengerType, CodeColumns::CarrierThenMainId>
{
public:
    PassengerType() = default;
    explicit PassengerType(const QJsonObject &json) : CodeRecord(json) {}
    ~PassengerType() override;

    // Only passenger types are written field by field from outside.
    using CodeRecord::setCode;
    using CodeRecord::setMainId;
    using CodeRecord::setName;

    static QString dbTableName();
};

}  // namespace ferovo
