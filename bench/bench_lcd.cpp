// One validation-result screen as the passenger LCD gets it: rendered, PNG-encoded and
// turned into the hex text of the store request.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "peers/boardman_lcd.h"
#include "peers/boardman_lcd_p.h"

namespace {

// The tests' 20 x 10 marker picture, found from this file's place in the tree.
QString picture()
{
    return QStringLiteral(ZOL_SOURCE_DIR "/tests/fixtures/lcd/mark20x10.png");
}

BoardmanLcd::Screen resultScreen()
{
    BoardmanLcd::Screen screen;
    screen.size = QSize(128, 64);
    screen.symbols.append({picture(), QRect(0, 0, 128, 40)});
    screen.texts.append({QStringLiteral("Valid ticket"), QRect(0, 40, 128, 12), BoardmanLcd::screenFont(11, QFont::Bold),
                         int(Qt::AlignCenter)});
    screen.texts.append({QStringLiteral("Έγκυρο εισιτήριο"), QRect(0, 52, 128, 12), BoardmanLcd::screenFont(10),
                         int(Qt::AlignCenter)});
    return screen;
}

void BM_ResultScreenToPngHex(benchmark::State& state)
{
    const BoardmanLcd::Screen screen = resultScreen();
    for (auto _ : state) {
        QByteArray hex = BoardmanLcdPrivate::pngHex(BoardmanLcdPrivate::renderScreen(screen));
        benchmark::DoNotOptimize(hex);
    }
}
BENCHMARK(BM_ResultScreenToPngHex)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_RenderOnly(benchmark::State& state)
{
    const BoardmanLcd::Screen screen = resultScreen();
    for (auto _ : state) {
        QImage image = BoardmanLcdPrivate::renderScreen(screen);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
