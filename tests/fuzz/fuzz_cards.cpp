// Card images from the reader: whatever the bytes, building a card either
// succeeds or throws std::runtime_error, the image a card writes back can
// always be read again by its own format, and a DOR v2 card read from its own
// written image reports no change (else it would be written on every tap).
#include "cards/rfidcard.h"
#include "cards/rfidcardfactory.h"
#include "cards/vaxoemv/vaxoemv.h"
#include "cards/vaxolucv2/vaxolucv2.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

// The DOR format logs every uid it reads; keep the fuzzer's output readable.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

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

    if (auto* luc = dynamic_cast<VaxoLUCv2::Card*>(card.get())) {
        const QDateTime now(QDate(2024, 3, 12), QTime(8, 0), Qt::UTC);
        (void)luc->hasChanged();
        for (VaxoLUCv2::Card::Product* p : luc->products()) {
            (void)p->expiryTimestamp(true);
            (void)p->expired(now, false);
            (void)p->remainingDays(now, true);
            (void)p->remainingDays(now, false);
            (void)p->eligibleForActivation(now);
            luc->decrementJourneys(p, 1);
        }
    }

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
        if (auto* luc = dynamic_cast<VaxoLUCv2::Card*>(again.get()); luc && luc->hasChanged())
            std::abort();
    } catch (const std::runtime_error&) {
        std::abort();
    }
    return 0;
}
