// A flooding peer against the real zol process: one client publishes bad payloads on every
// topic zol subscribes to (but the card reader's), on both brokers, at a fixed rate for a while; meanwhile and after,
// a card is tapped every few seconds. Reports zol's resident memory (at the start, at its peak,
// when the flood stops and a minute later), how long each tap took from the card being found
// to the unit's result, and how many bytes zol logged during the flood. The first tap after the
// flood goes behind whatever of it the unit has still to read.
// Holds when memory a minute after the flood is within 10% of its start and every tap after
// the flood is answered within a second; both are figures of this machine, not promises.
//
//   bench_flood [junk|shape, default both one after the other] [messages per second, default
//                10000] [seconds of flood, default 30]
//
// "junk" is text that is not JSON at all; "shape" is JSON of the wrong shape (members of the
// wrong type, arrays for objects), as a peer with a bug sends.
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "rig/tickets.h"
#include "rig/unitrig.h"
#include "support/mqttpeer.h"

using namespace benchrig;

namespace {

// One libmosquitto client per broker on its own network thread, and one thread that
// publishes at the asked rate, round robin over the topics and the payloads.
class Flooder
{
public:
    Flooder(quint16 port, const char* id) : mPort(port), mId(id) { mosquitto_lib_init(); }
    ~Flooder()
    {
        stop();
        if (mClient) {
            mosquitto_disconnect(mClient);
            mosquitto_loop_stop(mClient, true);
            mosquitto_destroy(mClient);
        }
    }

    bool connect()
    {
        mClient = mosquitto_new(mId, true, nullptr);
        if (!mClient || mosquitto_connect(mClient, "127.0.0.1", mPort, 60) != MOSQ_ERR_SUCCESS)
            return false;
        return mosquitto_loop_start(mClient) == MOSQ_ERR_SUCCESS;
    }

    void start(const QList<QByteArray>& topics, const QList<QByteArray>& payloads, int perSecond)
    {
        mRunning = true;
        mThread = std::thread([this, topics, payloads, perSecond] {
            using clock = std::chrono::steady_clock;
            const auto begin = clock::now();
            long sent = 0;
            while (mRunning) {
                // As many as are due by now, then a millisecond's rest.
                const double due = std::chrono::duration<double>(clock::now() - begin).count() * perSecond;
                while (sent < due && mRunning) {
                    const QByteArray& topic = topics.at(int(sent % topics.size()));
                    const QByteArray& payload = payloads.at(int((sent / topics.size()) % payloads.size()));
                    mosquitto_publish(mClient, nullptr, topic.constData(), payload.size(), payload.constData(), 0,
                                      false);
                    ++sent;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            mSent = sent;
        });
    }

    void stop()
    {
        mRunning = false;
        if (mThread.joinable())
            mThread.join();
    }

    long sent() const { return mSent; }

private:
    quint16 mPort;
    const char* mId;
    mosquitto* mClient = nullptr;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<long> mSent{0};
};

// A topic that the filter matches: every wildcard level filled in.
QList<QByteArray> topicsOf(const QString& filter)
{
    return testsupport::topicsMatching(filter, {"status", "info", "event", "data"});
}

QList<QByteArray> payloadsOf(const QString& kind)
{
    if (kind == QLatin1String("junk")) {
        QList<QByteArray> junk;
        for (int i = 0; i < 8; ++i)
            junk << QByteArray("this is not json ") + QByteArray::number(i);
        return junk;
    }
    const QJsonObject wrongTypes{
        {"service", "yes"}, {"device", "x"},       {"state", QJsonArray{1}}, {"status", 7},
        {"data", QJsonObject{{"a", 1}}},           {"tickets", "many"},      {"inView", "open"},
        {"id", QJsonObject{}}, {"method", 5},      {"resp", "x"},            {"error", "x"},
        {"event", QJsonArray{}}, {"stopId", "5004"}, {"routeId", QJsonArray{}}, {"uid", 12},
        {"template", QJsonArray{}}, {"type", "x"}, {"name", 9},              {"completed", "yes"}};
    return {QJsonDocument(wrongTypes).toJson(QJsonDocument::Compact), QByteArray("[1,2,3]"), QByteArray("{}"),
            QByteArray("{\"service\":true,\"status\":[]}"), QByteArray("\"text\""), QByteArray("42")};
}

struct Tap
{
    double atS = 0;  // seconds since the flood started
    bool answered = false;
    double ms = -1;  // from the card found to the result
};

// A card tapped: the whole road, the reader's "found" included, timed on the bench's clock.
Tap tapNow(Unit& unit, int serial, qint64 floodStartNs)
{
    static const QStringList formats = cardFormats();
    Tap tap;
    const qint64 t0 = nowNs();
    tap.atS = (t0 - floodStartNs) / 1e9;
    const RoadTimes road = unit.tap(cardImage(formats.at(serial % formats.size()), serial), 10000);
    tap.answered = road.answered;
    if (road.answered)
        tap.ms = (nowNs() - t0) / 1e6;
    return tap;
}

void printTaps(const char* when, const QVector<Tap>& taps)
{
    QVector<double> ms;
    int unanswered = 0;
    QString line;
    for (const Tap& t : taps) {
        if (t.answered)
            ms << t.ms * 1000.0;
        else
            ++unanswered;
        line += t.answered ? QStringLiteral(" %1").arg(t.ms, 0, 'f', 0) : QStringLiteral(" --");
    }
    const Figures f = figuresOf(ms);
    printf("  taps %s: %d, unanswered %d; median %.0f ms, max %.0f ms; each (ms):%s\n", when, int(taps.size()),
           unanswered, f.median / 1000.0, f.max / 1000.0, qPrintable(line));
}

bool runFlood(const QString& kind, int perSecond, int seconds)
{
    printf("== flood of %s payloads, %d messages a second for %d s; %s\n", qPrintable(kind), perSecond, seconds,
           qPrintable(machineLine()));
    QTemporaryDir logDir;
    // ZOL_BENCH_LOG keeps zol's log of the run for a look.
    const QString logFile = qEnvironmentVariableIsSet("ZOL_BENCH_LOG") ? qEnvironmentVariable("ZOL_BENCH_LOG") + "." + kind
                                                                        : logDir.filePath(QStringLiteral("zol.log"));
    Unit unit;
    Unit::Options options;
    options.logFile = logFile;
    options.logSubscriptions = true;
    if (!unit.start(options) || !unit.waitReady(60000)) {
        fprintf(stderr, "the unit did not come up\n");
        return false;
    }
    int serial = 1;
    // Settled: a few taps before anything is measured.
    for (int i = 0; i < 5; ++i)
        tapNow(unit, serial++, nowNs());
    runUntil([] { return false; }, 2000);

    QList<QByteArray> deviceTopics;
    QList<QByteArray> obuTopics;
    for (const QString& filter : unit.subscriptions(false)) {
        // The emulated card reader lives in this process and hears all of "vaxo/rfid/": flooded,
        // it would be the bench that falls behind, not the unit.
        if (!filter.startsWith(QLatin1String("vaxo/rfid/")))
            deviceTopics << topicsOf(filter);
    }
    for (const QString& filter : unit.subscriptions(true))
        obuTopics << topicsOf(filter);
    printf("  topics flooded: %d on the device broker, %d on the OBU broker\n", int(deviceTopics.size()),
           int(obuTopics.size()));

    const long rssStart = unit.rssKb();
    const qint64 logStart = QFileInfo(logFile).size();
    Flooder device(unit.devicePort(), "flood-device");
    Flooder obu(unit.obuPort(), "flood-obu");
    if (!device.connect() || !obu.connect()) {
        fprintf(stderr, "the flooding peer could not connect\n");
        return false;
    }
    // Both brokers together carry the asked rate, shared by their numbers of topics.
    const int total = deviceTopics.size() + obuTopics.size();
    const int deviceRate = qMax(1, int(qint64(perSecond) * deviceTopics.size() / qMax(1, total)));
    const int obuRate = qMax(1, perSecond - deviceRate);
    const QList<QByteArray> payloads = payloadsOf(kind);

    const qint64 floodStart = nowNs();
    device.start(deviceTopics, payloads, deviceRate);
    obu.start(obuTopics, payloads, obuRate);
    long rssPeak = rssStart;
    QVector<Tap> during;
    const auto floodOver = [&] { return nowNs() - floodStart >= qint64(seconds) * 1000000000LL; };
    while (!floodOver()) {
        during << tapNow(unit, serial++, floodStart);
        rssPeak = qMax(rssPeak, unit.rssKb());
        unit.forget();
        runUntil(floodOver, 3000);
    }
    device.stop();
    obu.stop();
    const double floodS = (nowNs() - floodStart) / 1e9;
    const long rssFloodEnd = unit.rssKb();
    rssPeak = qMax(rssPeak, rssFloodEnd);
    const qint64 logFlood = QFileInfo(logFile).size() - logStart;
    const long sent = device.sent() + obu.sent();

    // After the flood: the peers say again what the garbage may have overwritten (a command
    // among it may have switched the readers off), then a tap every five seconds for a minute.
    unit.restore();
    QVector<Tap> after;
    const qint64 stopNs = nowNs();
    const auto minuteOver = [&] { return nowNs() - stopNs >= 60000000000LL; };
    while (!minuteOver()) {
        after << tapNow(unit, serial++, floodStart);
        rssPeak = qMax(rssPeak, unit.rssKb());
        unit.forget();
        runUntil(minuteOver, 5000);
    }
    const long rssAfter = unit.rssKb();
    const qint64 logAfter = QFileInfo(logFile).size() - logStart - logFlood;
    const bool alive = unit.pid() > 0 && unit.rssKb() > 0;
    unit.stopZol();

    printf("  sent %ld messages in %.1f s (%.0f a second)\n", sent, floodS, sent / floodS);
    printf("  RSS: start %ld kB, peak %ld kB, flood end %ld kB, a minute later %ld kB\n", rssStart, rssPeak,
           rssFloodEnd, rssAfter);
    printf("  log: %.1f MB during the flood (%.0f kB a second), %.1f kB in the minute after\n", logFlood / 1e6,
           logFlood / 1e3 / floodS, logAfter / 1e3);
    printTaps("during the flood", during);
    printTaps("after the flood", after);

    int lateAfter = 0;
    double worstAfter = 0;
    for (const Tap& t : after) {
        if (!t.answered || t.ms > 1000)
            ++lateAfter;
        worstAfter = qMax(worstAfter, t.answered ? t.ms : 1e9);
    }
    const double ratio = double(rssAfter) / rssStart;
    summary(QStringLiteral("flood %1: RSS a minute after / start (%2 -> peak %3 -> %4 kB)")
                .arg(kind)
                .arg(rssStart)
                .arg(rssPeak)
                .arg(rssAfter),
            rssAfter, QStringLiteral("kB"), rssStart, ratio, QStringLiteral("<= 1.10"), alive && ratio <= 1.10);
    summary(QStringLiteral("flood %1: slowest tap after the flood (%2 taps)").arg(kind).arg(after.size()),
            worstAfter, QStringLiteral("ms"), 0, 0, QStringLiteral("<= 1000 ms"), alive && lateAfter == 0);
    summary(QStringLiteral("flood %1: log written during the flood").arg(kind), logFlood / 1e6,
            QStringLiteral("MB"), 0, 0, QStringLiteral("reported"), true);
    return alive && ratio <= 1.10 && lateAfter == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quiet();
    const QStringList args = app.arguments();
    const QString kind = args.size() > 1 ? args.at(1) : QString();
    const int perSecond = args.size() > 2 ? qMax(1, args.at(2).toInt()) : 10000;
    const int seconds = args.size() > 3 ? qMax(1, args.at(3).toInt()) : 30;
    bool ok = true;
    for (const QString& k : kind.isEmpty() ? QStringList{QStringLiteral("junk"), QStringLiteral("shape")}
                                           : QStringList{kind})
        ok = runFlood(k, perSecond, seconds) && ok;
    return ok ? 0 : 1;
}
