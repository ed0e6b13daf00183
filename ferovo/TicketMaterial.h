#pragma once

#include "ferovo/CodeRecord.h"

namespace ferovo {

// A ticket material a ticket can be issued on ("TM_PAPER_TICKET" marks paper)
// ("TicketMaterials" in "fares.db"; the main id comes before the carrier there).
class TicketMaterial : public CodeRecord<TicketMaterial, CodeColumns::MainIdThenCarrier>
{
public:
    TicketMaterial() = default;
    explicit TicketMaterial(const QJsonObject &json) : CodeRecord(json) {}
    ~TicketMaterial() override;

    static QString dbTableName();
};

}  // namespace ferovo
