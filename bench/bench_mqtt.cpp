// Request/response round trip through a local mosquitto broker: manager::MqttClient as the
// echoing side against a bare libmosquitto echo, in the same run. The requester is a bare
// libmosquitto client on its own thread; each echo runs on a thread of its own (the
// MqttClient one in a Qt event loop, the bare one in libmosquitto's loop thread).
// Prints both medians and their ratio at the end.

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "manager/mqttclient.h"
// The broker fixture of the tests, compiled in here: benchmarks do not link the test library.
#include "support/broker.cpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PayloadSize = 64;
constexpr int Rounds = 5;
constexpr int IterationsPerRound = 1000;

enum Side { SideZol = 0, SideBare = 1 };
const char* const RequestTopic[] = {"bench/zol/req", "bench/bare/req"};

std::vector<double> gSamples[2];  // microseconds

// Sends one request and waits for its echo.
class Requester
{
public:
    explicit Requester(int port)
    {
        mMosq = mosquitto_new("bench-requester", true, this);
        mosquitto_message_callback_set(mMosq, &Requester::onMessage);
        mosquitto_connect(mMosq, "127.0.0.1", port, 60);
        mosquitto_subscribe(mMosq, nullptr, "bench/+/resp", 0);
        mosquitto_loop_start(mMosq);
    }
    ~Requester()
    {
        mosquitto_disconnect(mMosq);
        mosquitto_loop_stop(mMosq, false);
        mosquitto_destroy(mMosq);
    }

    // Microseconds for one round trip, or a negative value on time-out.
    double roundTrip(Side side, int timeoutMs = 2000)
    {
        const quint64 seq = ++mSent;
        char payload[PayloadSize] = {};
        std::memcpy(payload, &seq, sizeof seq);
        const auto start = Clock::now();
        mosquitto_publish(mMosq, nullptr, RequestTopic[side], PayloadSize, payload, 0, false);
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mAnswered.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mReceived == seq; }))
            return -1;
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }

private:
    static void onMessage(mosquitto*, void* obj, const mosquitto_message* msg)
    {
        auto* self = static_cast<Requester*>(obj);
        if (msg->payloadlen < int(sizeof(quint64)))
            return;
        quint64 seq = 0;
        std::memcpy(&seq, msg->payload, sizeof seq);
        {
            std::lock_guard<std::mutex> lock(self->mMutex);
            self->mReceived = seq;
        }
        self->mAnswered.notify_one();
    }

    mosquitto* mMosq = nullptr;
    quint64 mSent = 0;
    quint64 mReceived = 0;
    std::mutex mMutex;
    std::condition_variable mAnswered;
};

// The reference: what libmosquitto alone costs for the echo.
class BareEcho
{
public:
    explicit BareEcho(int port)
    {
        mMosq = mosquitto_new("bench-bare-echo", true, nullptr);
        mosquitto_message_callback_set(mMosq, [](mosquitto* m, void*, const mosquitto_message* msg) {
            mosquitto_publish(m, nullptr, "bench/bare/resp", msg->payloadlen, msg->payload, 0, false);
        });
        mosquitto_connect(mMosq, "127.0.0.1", port, 60);
        mosquitto_subscribe(mMosq, nullptr, "bench/bare/req", 0);
        mosquitto_loop_start(mMosq);
    }
    ~BareEcho()
    {
        mosquitto_disconnect(mMosq);
        mosquitto_loop_stop(mMosq, false);
        mosquitto_destroy(mMosq);
    }

private:
    mosquitto* mMosq = nullptr;
};

Requester* gRequester = nullptr;

void roundTrips(benchmark::State& state, Side side)
{
    for (auto _ : state) {
        const double us = gRequester->roundTrip(side);
        if (us < 0) {
            state.SkipWithError("no echo within 2 s");
            break;
        }
        state.SetIterationTime(us / 1e6);
        gSamples[side].push_back(us);
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// As the program's logger at its default level: debug lines are dropped, the rest kept.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    benchmark::Initialize(&argc, argv);

    testsupport::Broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    mosquitto_lib_init();

    // The echo under test, in a Qt event loop of its own thread.
    QThread echoThread;
    echoThread.start();
    auto* client = new manager::MqttClient;
    client->moveToThread(&echoThread);
    const quint16 port = broker.port();
    QMetaObject::invokeMethod(client, [client, port] {
        client->setPort(port);
        client->setClientId("bench-zol-echo");
        client->subscribe("bench/zol/req");
        QObject::connect(client, &manager::MqttClient::received, client,
                         [client](const QByteArray& data, const QByteArray&) {
                             client->publish(data, "bench/zol/resp");
                         });
        client->connect();
    }, Qt::BlockingQueuedConnection);

    BareEcho bare(port);
    Requester requester(port);
    gRequester = &requester;
    // Both echoes answer before anything is measured.
    for (Side side : {SideZol, SideBare}) {
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i)
            up = requester.roundTrip(side, 100) >= 0;
        if (!up) {
            std::fprintf(stderr, "echo %d never answered\n", int(side));
            return 1;
        }
    }

    // Interleaved rounds, so drift of the machine hits both sides alike.
    for (int round = 0; round < Rounds; ++round) {
        benchmark::RegisterBenchmark(("RoundTrip/echo:MqttClient/round:" + std::to_string(round)).c_str(),
                                     roundTrips, SideZol)
            ->UseManualTime()->Iterations(IterationsPerRound)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("RoundTrip/echo:bare_libmosquitto/round:" + std::to_string(round)).c_str(),
                                     roundTrips, SideBare)
            ->UseManualTime()->Iterations(IterationsPerRound)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();

    const double zol = median(gSamples[SideZol]);
    const double bareMedian = median(gSamples[SideBare]);
    std::printf("\nround trip median over %zu / %zu samples:\n", gSamples[SideZol].size(),
                gSamples[SideBare].size());
    std::printf("  echo manager::MqttClient : %8.1f us\n", zol);
    std::printf("  echo bare libmosquitto   : %8.1f us\n", bareMedian);
    std::printf("  ratio                    : %8.3f (target <= 1.25)\n", bareMedian > 0 ? zol / bareMedian : 0.0);

    QMetaObject::invokeMethod(client, [client] { delete client; }, Qt::BlockingQueuedConnection);
    echoThread.quit();
    echoThread.wait();
    gRequester = nullptr;
    return 0;
}
