/*
 * Builds a card object from a reader's card image, which arrives as a variant map. create reads
 * the image's "template" string, looks it up in a fixed table of format names, and calls the
 * matching builder. The builder converts the map to a JSON object and passes it to that card
 * type's constructor.
 */
#include "cards/rfidcardfactory.h"

#include "cards/rfidcard.h"
#include "cards/vaxodes_v2/vaxodes_v2.h"
#include "cards/vaxodes_v3/vaxodes_v3.h"
#include "cards/vaxodor/vaxodor.h"
#include "cards/vaxoemv/vaxoemv.h"
#include "cards/vaxolucv2/vaxolucv2.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

template <typename CardT>
RfidCard* build(const QMap<QString, QVariant>& image)
{
    return new CardT(QJsonDocument::fromVariant(image).object());
}

using Builder = RfidCard* (*)(const QMap<QString, QVariant>&);

struct Format
{
    // Binds to the format's static MyTemplate rather than copying it. The table itself is built on
    // the first call to create.
    const QString& name;
    Builder build;
};

}  // namespace

RfidCard* RfidCardFactory::create(const QMap<QString, QVariant>& image)
{
    // Compared in this order; the first equal template wins.
    static const Format formats[] = {
        {VaxoDes_v3::Card::MyTemplate, &build<VaxoDes_v3::Card>},
        {VaxoDes_v2::Card::MyTemplate, &build<VaxoDes_v2::Card>},
        {VaxoDOR::Card::MyTemplate, &build<VaxoDOR::Card>},
        {VaxoLUCv2::Card::MyTemplate, &build<VaxoLUCv2::Card>},
        {VaxoEMV::Card::MyTemplate, &build<VaxoEMV::Card>},
    };

    const QString name = image.value(QStringLiteral("template")).toString();
    for (const Format& format : formats) {
        if (name == format.name)
            return format.build(image);
    }
    return nullptr;
}
