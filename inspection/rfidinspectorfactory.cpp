/*
 * Maps a card template name to a newly allocated inspector by testing the known templates one
 * after another, so the first equal name decides. The database manager is passed on by reference
 * and kept by the inspector, so it must outlive every inspector made here.
 */
#include "inspection/rfidinspectorfactory.h"

#include "cards/vaxodes_v2/vaxodes_v2.h"
#include "cards/vaxodes_v3/vaxodes_v3.h"
#include "cards/vaxodor/vaxodor.h"
#include "cards/vaxolucv2/vaxolucv2.h"
#include "inspection/vaxodesinspector_v2.h"
#include "inspection/vaxodesinspector_v3.h"
#include "inspection/vaxodorinspector.h"
#include "inspection/vaxodorinspector_v2.h"

RfidInspector* RfidInspectorFactory::create(const QString& templateName, DBManager& dbManager,
                                            std::shared_ptr<Basket> basket)
{
    Q_UNUSED(basket)
    if (templateName == VaxoDes_v3::Card::MyTemplate)
        return new VaxoDesInspector_v3(dbManager);
    if (templateName == VaxoDes_v2::Card::MyTemplate)
        return new VaxoDesInspector_v2(dbManager);
    if (templateName == VaxoDOR::Card::MyTemplate)
        return new VaxoDorInspector(dbManager);
    // The VaxoLUCv2 template is served by VaxoDORInspector_v2.
    if (templateName == VaxoLUCv2::Card::MyTemplate)
        return new VaxoDORInspector_v2(dbManager);
    return nullptr;
}
