// DBManager::findDeviceParam("PASSBACK_TIME"), which every presented card goes through:
// a cache hit with the unit's usual information logging and with warnings only, from the
// main thread and from a second thread, against a key that is not stored (one SELECT each).
// The syslog lines are formatted as on the unit and then dropped.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "data/DeviceParamsDB.h"
#include "data/dbmanager.h"
#include "manager/configuration.h"
#include "manager/logger.h"
#include "manager/mqttclient.h"
#include "manager/settings.h"

namespace {

DBManager* hub = nullptr;

void dropLine(int, const char*) {}

struct LogLevel
{
    explicit LogLevel(manager::Logger::Level level) { manager::Logger::instance()->setLevel(level); }
    ~LogLevel() { manager::Logger::instance()->setLevel(manager::Logger::Info); }
};

void BM_FindDeviceParam_CacheHit(benchmark::State& state)
{
    LogLevel level(state.range(0) ? manager::Logger::Info : manager::Logger::Warning);
    for (auto _ : state) {
        const ferovo::KeyValue::Ptr param = hub->findDeviceParam(QStringLiteral("PASSBACK_TIME"));
        benchmark::DoNotOptimize(param.data());
        if (!param)
            state.SkipWithError("PASSBACK_TIME not found");
    }
}

void BM_FindDeviceParam_CacheHitOnWorker(benchmark::State& state)
{
    LogLevel level(manager::Logger::Info);
    // The validation worker has its own store connection; the cache is shared under its lock.
    // One iteration is a thread making 1000 look-ups.
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<QThread> worker(QThread::create([] {
            for (int i = 0; i < 1000; ++i)
                benchmark::DoNotOptimize(hub->findDeviceParam(QStringLiteral("PASSBACK_TIME")).data());
        }));
        state.ResumeTiming();
        worker->start();
        worker->wait();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_FindDeviceParam_Missing(benchmark::State& state)
{
    LogLevel level(manager::Logger::Info);
    for (auto _ : state)
        benchmark::DoNotOptimize(hub->findDeviceParam(QStringLiteral("NOT_A_PARAMETER")).data());
}

BENCHMARK(BM_FindDeviceParam_CacheHit)->Arg(1)->ArgName("infoLog");
BENCHMARK(BM_FindDeviceParam_CacheHit)->Arg(0)->ArgName("infoLog");
BENCHMARK(BM_FindDeviceParam_CacheHitOnWorker)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FindDeviceParam_Missing)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    manager::Logger::instance()->setSyslogWriter(dropLine);
    manager::Logger::instance()->setStderr(false);

    // Settings, serial number and data folder of their own, gone with the bench.
    QTemporaryDir dir;
    manager::Settings::instance()->setDefaultLocation(QFileInfo(dir.filePath("zol.conf")));
    QFile serial(dir.filePath("serialnumber"));
    if (!serial.open(QIODevice::WriteOnly))
        return 1;
    serial.write("BENCH01\n");
    serial.close();
    qputenv("ZOL_SERIALNUMBER_FILE", serial.fileName().toUtf8());

    // Nothing listens on the back office's port: the start-up synchronisation just fails.
    Configuration config(nullptr);
    config.set("ferovo/storagePath", dir.path());
    config.set("ferovo/url", "http://127.0.0.1:9/api");
    const QString folder = dir.path() + "/127_0_0_1/api";
    QDir().mkpath(folder);
    {
        DeviceParamsDB store(folder + "/deviceParams.sqlite");
        store.insert(ferovo::KeyValue::Ptr::create(QJsonObject{
            {"id", 11}, {"carriersId", 3}, {"key", "PASSBACK_TIME"}, {"value", "5"}, {"keyDescription", "minutes"}}));
    }

    manager::MqttClient client;
    DBManager dbManager(&client, nullptr);
    hub = &dbManager;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hub = nullptr;
    return 0;
}
