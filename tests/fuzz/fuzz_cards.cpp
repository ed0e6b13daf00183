// Card images from the reader: whatever the bytes, building a card either
// succeeds or throws std::runtime_error, and the image a card writes back can
// always be read again by its own format.
#include "cards/rfidcard.h"
#include "cards/rfidcardfactory.h"
#include "cards/vaxoemv/vaxoemv.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    if (!doc.isObject())
        return 0;

    RfidCardFactory factory;
    std::unique_ptr<RfidCard> card;
    try {
        card.reset(factory.create(doc.object().toVariantMap()));
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (!card)
        return 0;

    const QJsonObject written = card->toJson();
    (void)card->getUid();
    (void)card->getType();
    // The bank card writes trip data, not an image of its own format.
    if (card->getTemplate() == VaxoEMV::Card::MyTemplate)
        return 0;
    try {
        std::unique_ptr<RfidCard> again(factory.create(written.toVariantMap()));
        if (!again)
            std::abort();
    } catch (const std::runtime_error&) {
        std::abort();
    }
    return 0;
}
