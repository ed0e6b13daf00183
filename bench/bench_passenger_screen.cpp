// One validation result on the passenger LCD, as the controller shows it: the screen
// described, rendered, PNG- and hex-encoded and published with the clear, show and LED
// requests, through a local mosquitto broker. The floor, measured in the same run, is the
// board client's rendering alone of the same description. Also timed: the dump of every
// screen in both languages that the passenger screen writes before zol connects anywhere.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/PassengerScreen.h"
#include "manager/configuration.h"
#include "manager/mqttclient.h"
#include "manager/settings.h"
#include "peers/boardman_lcd.h"
#include "peers/boardman_lcd_p.h"
// The broker fixture of the tests, compiled in here: benchmarks do not link the test library.
#include "support/broker.cpp"

class PassengerScreenProbe
{
public:
    static BoardmanLcd::Screen result(PassengerScreen& s, const ValidatorResult& r)
    {
        return s.renderValidationResult(r);
    }
    static void dump(PassengerScreen& s, const QString& path) { s.dumpScreens(path); }
};

namespace {

struct Rig {
    testsupport::Broker broker;
    QTemporaryDir dir;
    std::unique_ptr<manager::MqttClient> client;
    std::unique_ptr<Configuration> config;
    std::unique_ptr<BoardmanLcd> lcd;
    std::unique_ptr<PassengerScreen> screen;
    qint64 constructionMs = 0;
};

Rig* gRig = nullptr;

// A refused result in Greek: a picture and three texts, the busiest layout there is.
ValidatorResult sampleResult()
{
    ValidatorResult r;
    r.setDenyReason(ValidatorResult::CardInsufficientBalance);
    r.setTransactionType(ValidatorResult::StoredJourneysValidation);
    r.setBalanceAfter(250);
    return r;
}

void BM_RenderOnlyFloor(benchmark::State& state)
{
    const BoardmanLcd::Screen screen = PassengerScreenProbe::result(*gRig->screen, sampleResult());
    for (auto _ : state) {
        QImage image = BoardmanLcdPrivate::renderScreen(screen);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_RenderOnlyFloor)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The board client's own share: rendered, PNG-encoded, hex text.
void BM_RenderPngHex(benchmark::State& state)
{
    const BoardmanLcd::Screen screen = PassengerScreenProbe::result(*gRig->screen, sampleResult());
    for (auto _ : state) {
        QByteArray hex = BoardmanLcdPrivate::pngHex(BoardmanLcdPrivate::renderScreen(screen));
        benchmark::DoNotOptimize(hex);
    }
}
BENCHMARK(BM_RenderPngHex)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DescribeResult(benchmark::State& state)
{
    const ValidatorResult result = sampleResult();
    for (auto _ : state) {
        BoardmanLcd::Screen screen = PassengerScreenProbe::result(*gRig->screen, result);
        benchmark::DoNotOptimize(screen);
    }
}
BENCHMARK(BM_DescribeResult)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ShowValidationResult(benchmark::State& state)
{
    const ValidatorResult result = sampleResult();
    for (auto _ : state) {
        gRig->screen->showValidationResult(result, 3000);
        // Lets the client hand the four requests to the socket.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ShowValidationResult)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Both languages' files, as at start, into a folder of the run's own.
void BM_StartUpDump(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        PassengerScreenProbe::dump(*gRig->screen, gRig->dir.filePath(QStringLiteral("dump%1").arg(n++)));
    }
}
BENCHMARK(BM_StartUpDump)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zol"));
    benchmark::Initialize(&argc, argv);

    // The settings locator reads the command line when no zol.conf lies beside the
    // executable; the benchmark's options must not reach it.
    QFile beside(QCoreApplication::applicationDirPath() + QStringLiteral("/zol.conf"));
    if (!beside.exists() && beside.open(QIODevice::WriteOnly))
        beside.close();

    Rig rig;
    gRig = &rig;
    const QString pictures = rig.dir.filePath(QStringLiteral("pictures"));
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/lcd_pictures");
    if (QProcess::execute(tool, {pictures}) != 0)
        fprintf(stderr, "no pictures drawn (%s): their boxes stay blank\n", qPrintable(tool));
    const QString settings = rig.dir.filePath(QStringLiteral("zol.conf"));
    QFile file(settings);
    if (file.open(QIODevice::WriteOnly))
        file.write("[zol]\nlcd_language=el\nlcd_resource_path=" + pictures.toUtf8() + "\n");
    file.close();
    manager::Settings::instance()->setDefaultLocation(QFileInfo(settings));

    if (!rig.broker.start()) {
        fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    rig.client = std::make_unique<manager::MqttClient>();
    rig.client->setHostname(rig.broker.host());
    rig.client->setPort(rig.broker.port());
    rig.config = std::make_unique<Configuration>();
    rig.lcd = std::make_unique<BoardmanLcd>(rig.client.get());

    // What start-up pays before the controller connects: the constructor's dump into /tmp/lcd.
    QElapsedTimer construction;
    construction.start();
    rig.screen = std::make_unique<PassengerScreen>(*rig.lcd, *rig.config);
    rig.constructionMs = construction.elapsed();

    bool connected = false;
    QObject::connect(rig.client.get(), &manager::MqttClient::connected, [&] { connected = true; });
    rig.client->connect();
    if (!waitFor([&] { return connected; }, 5000)) {
        fprintf(stderr, "not connected to the broker\n");
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    printf("PassengerScreen construction with the dump of every screen into /tmp/lcd: %lld ms\n",
           static_cast<long long>(rig.constructionMs));
    rig.screen.reset();
    rig.lcd.reset();
    rig.client.reset();
    return 0;
}
