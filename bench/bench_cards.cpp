// A DES v3 tap as the validation core does it: parse the reader's image into a
// card, change it, write the image back; against plain QJsonDocument parsing
// and serialising of the same image in the same run.
#include "cards/rfidcard.h"
#include "cards/rfidcardfactory.h"
#include "cards/vaxodes_v3/vaxodes_v3.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

QByteArray desV3Image()
{
    // The build may hand the compiler relative paths (ccache's base_dir): __FILE__ is no anchor.
    QFile file(QStringLiteral(ZOL_SOURCE_DIR "/tests/fixtures/cards/VaxoDESv3.json"));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

void BM_DesV3ParseChangeWriteBack(benchmark::State& state)
{
    const QByteArray bytes = desV3Image();
    RfidCardFactory factory;
    const QDateTime now(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC);
    for (auto _ : state) {
        // The reader's message arrives as JSON and travels as a QVariantMap.
        const QVariantMap message = QJsonDocument::fromJson(bytes).object().toVariantMap();
        std::unique_ptr<RfidCard> card(factory.create(message));
        auto* des = static_cast<VaxoDes_v3::Card*>(card.get());
        VaxoDes_v3::Product* product = des->storedJourneysProducts().at(0);
        product->setStatus(15);
        product->setActivationTimestamp(now);
        product->setRemainingValue(static_cast<unsigned>(product->getRemainingValue() - 1));
        des->updateStateFlags(product->getProductNum(), true);
        des->setTransactionCounter(static_cast<unsigned>(des->getTransactionCounter() - 1));
        VaxoDes_v3::UsageLogEntry entry;
        entry.setTransType(22);
        entry.setTransTimeStamp(now);
        entry.setProductId(static_cast<unsigned>(product->getProductId()));
        des->addUsageLogEntry(entry);
        const QVariantMap written = card->toJson().toVariantMap();
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_DesV3ParseChangeWriteBack);

void BM_QJsonDocumentRoundTrip(benchmark::State& state)
{
    const QByteArray bytes = desV3Image();
    for (auto _ : state) {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        const QByteArray out = doc.toJson();
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_QJsonDocumentRoundTrip);

}  // namespace

BENCHMARK_MAIN();
