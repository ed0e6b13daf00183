#include "ferovo/TicketMaterial.h"

namespace ferovo {

TicketMaterial::~TicketMaterial() = default;

QString TicketMaterial::dbTableName()
{
    return QStringLiteral("TicketMaterials");
}

}  // namespace ferovo
