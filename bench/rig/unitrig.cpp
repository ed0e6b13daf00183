/*
 * Runs the real zol program between two local brokers with scripted peers around it, and times
 * what it does. Unit::start brings up both brokers; connects the card reader, barcode scanner,
 * sales UI, result observer, database service and OBU peers; leaves retained state on the brokers;
 * writes zol's settings into a private directory; and launches a copy of the binary. From then on
 * the peers' received signals stamp nowNs times into members that tap, scan, waitReady and the
 * link getters read. BareRoundTrip measures the broker's own round trip as a floor, and the free
 * functions wait on the event loop, reduce samples to figures and print them.
 */
#include "rig/unitrig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "data/dbmanager_link_fixture.h"
#include "support/broker.h"
#include "support/cardreader.h"
#include "support/fixtures.h"
#include "support/mqttpeer.h"
#include "support/qrpayload.h"

namespace benchrig {

namespace {

// Topics the observer listens on for zol's answers and status; kWriteRequest is matched as a
// prefix on the reader's side.
const QByteArray kDetected = "vaxo/zol/rfid/detected";
const QByteArray kCardResult = "vaxo/zol/rfid/scanned";
const QByteArray kCardRetry = "vaxo/zol/rfid/retry";
const QByteArray kQrResult = "vaxo/zol/barcode/scanned";
const QByteArray kWriteRequest = "vaxo/rfid/card/write/request/";
const QByteArray kScanTopic = "vaxo/barcodeman/barcode";
const QByteArray kZolStatus = "vaxo/zol/status";

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A single monotonic timer started on first use; every nowNs value shares its origin, so only
// differences between values mean anything.
const QElapsedTimer& clock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

}  // namespace

qint64 nowNs()
{
    return clock().nsecsElapsed();
}

// The handler replaces Qt's for the whole bench process, so the rig's own debug and warning output
// is dropped too.
void quiet()
{
    // The peers' clients log every message; here that would only slow the peers down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// Returns at once, without touching the event loop, when the condition already holds. Otherwise it
// processes events until the condition holds or the single-shot deadline fires; the deadline's
// timer event is what wakes WaitForMoreEvents when nothing else arrives. The result is a last
// check of the condition, so a condition met just as the deadline fires still counts as success.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool late = false;
    QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
    deadline.start(timeoutMs);
    while (!done() && !late)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Takes the samples by value, so sorting leaves the caller's vector alone. An empty vector sets
// only n to 0 and leaves the other figures at the Figures defaults.
Figures figuresOf(QVector<double> samples)
{
    Figures f;
    f.n = samples.size();
    if (samples.isEmpty())
        return f;
    std::sort(samples.begin(), samples.end());
    // Nearest rank: index ceil(q·n)−1, clamped to the vector. With 10 samples the median is the
    // 5th smallest (ceil(5)−1 = 4) and p99 is the largest (ceil(9.9)−1 = 9); with one sample, both
    // are that sample.
    const auto at = [&samples](double q) {
        const int i = std::min(int(samples.size()) - 1, int(std::ceil(q * samples.size())) - 1);
        return samples.at(std::max(0, i));
    };
    f.median = at(0.5);
    f.p99 = at(0.99);
    f.max = samples.last();
    double sum = 0;
    for (double s : samples)
        sum += s;
    f.mean = sum / samples.size();
    return f;
}

QString machineLine()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    QString averages;
    if (load.open(QIODevice::ReadOnly))
        averages = QString::fromLatin1(load.readAll()).section(QLatin1Char(' '), 0, 2);
    return QStringLiteral("cores %1, load averages (1/5/15 min) %2")
        .arg(QThread::idealThreadCount())
        .arg(averages);
}

// Prints the line whether or not the target was met. A value of 4.25 ms prints as 4.250 ms and
// 123.4 as 123.4 ms; a floor or ratio of zero or below prints as a dash. The flush lets a pipe
// reader see the line straight away.
void summary(const QString& name, double value, const QString& unit, double floor, double ratio,
             const QString& target, bool met)
{
    // One machine-readable line: SUMMARY|name|value|floor|ratio|target|verdict
    // Small figures (CPU milliseconds) keep three decimals.
    printf("SUMMARY|%s|%.*f %s|%s|%s|%s|%s\n", qPrintable(name), qAbs(value) < 10 ? 3 : 1, value, qPrintable(unit),
           floor > 0 ? qPrintable(QStringLiteral("%1 %2").arg(floor, 0, 'f', 1).arg(unit)) : "-",
           ratio > 0 ? qPrintable(QStringLiteral("%1").arg(ratio, 0, 'f', 2)) : "-", qPrintable(target),
           met ? "met" : "MISSED");
    fflush(stdout);
}

// ---- BareRoundTrip

BareRoundTrip::BareRoundTrip(quint16 port)
    : mPort(port)
{
    // Called for every instance, so the library's global setup is done before start() creates any
    // client.
    mosquitto_lib_init();
}

BareRoundTrip::~BareRoundTrip()
{
    // Either pointer is null when start() was never called or stopped part-way. Each existing
    // client is disconnected, its network thread is stopped by force, and then the client is
    // freed.
    for (mosquitto* m : {mPinger, mPonger}) {
        if (!m)
            continue;
        mosquitto_disconnect(m);
        mosquitto_loop_stop(m, true);
        mosquitto_destroy(m);
    }
}

// Runs on the ponger's network thread: every message on bench/ping is echoed unchanged to
// bench/pong at QoS 0.
void BareRoundTrip::onPing(mosquitto* m, void*, const mosquitto_message* message)
{
    mosquitto_publish(m, nullptr, "bench/pong", message->payloadlen, message->payload, 0, false);
}

// Registered on the pinger, so each pong adds one to mSeen. A counter rather than a flag lets a
// waiter compare against the value it read before publishing.
void BareRoundTrip::onPong(mosquitto*, void* self, const mosquitto_message*)
{
    auto* me = static_cast<BareRoundTrip*>(self);
    // The library's network thread meets the measuring thread here.
    {
        std::lock_guard<std::mutex> lock(me->mMutex);
        ++me->mSeen;
    }
    me->mArrived.notify_one();
}

// Both clients pass `this` as callback data, which onPong casts back, so this object must outlive
// the clients' network threads; the destructor stops those threads.
bool BareRoundTrip::start()
{
    mPinger = mosquitto_new("bench-pinger", true, this);
    mPonger = mosquitto_new("bench-ponger", true, this);
    if (!mPinger || !mPonger)
        return false;
    mosquitto_message_callback_set(mPinger, &BareRoundTrip::onPong);
    mosquitto_message_callback_set(mPonger, &BareRoundTrip::onPing);
    for (mosquitto* m : {mPinger, mPonger}) {
        if (mosquitto_connect(m, "127.0.0.1", mPort, 30) != MOSQ_ERR_SUCCESS)
            return false;
    }
    mosquitto_subscribe(mPinger, nullptr, "bench/pong", 0);
    mosquitto_subscribe(mPonger, nullptr, "bench/ping", 0);
    for (mosquitto* m : {mPinger, mPonger}) {
        if (mosquitto_loop_start(m) != MOSQ_ERR_SUCCESS)
            return false;
    }
    // The subscriptions are in force once a ping comes back.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Up to 50 pings, each waited on for 100 ms, so a broker that never echoes makes start
        // fail after about 5 s. mSeen is read under the lock but the publish is done without it,
        // so the callback thread can take the lock while the pong is on its way.
        std::unique_lock<std::mutex> lock(mMutex);
        const int seen = mSeen;
        lock.unlock();
        mosquitto_publish(mPinger, nullptr, "bench/ping", 4, "warm", 0, false);
        lock.lock();
        if (mArrived.wait_for(lock, std::chrono::milliseconds(100), [&] { return mSeen > seen; }))
            return true;
    }
    return false;
}

// Each sample is the time in microseconds from just before the publish to the wake-up after the
// pong count rises. A ping not answered within 5 s gives no sample, so the vector may hold fewer
// than n values.
QVector<double> BareRoundTrip::measure(int n)
{
    QVector<double> samples;
    samples.reserve(n);
    for (int i = 0; i < n; ++i) {
        std::unique_lock<std::mutex> lock(mMutex);
        const int seen = mSeen;
        lock.unlock();
        const qint64 t0 = nowNs();
        mosquitto_publish(mPinger, nullptr, "bench/ping", 8, "pingpong", 0, false);
        lock.lock();
        if (!mArrived.wait_for(lock, std::chrono::seconds(5), [&] { return mSeen > seen; }))
            continue;
        samples.append((nowNs() - t0) / 1000.0);
    }
    return samples;
}

// ---- Unit

Unit::Unit() = default;

// Stops zol if it is still running; the brokers and peers are then released by their owning
// pointers after this body.
Unit::~Unit()
{
    stopZol();
}

QString Unit::qrStaticKeyHex()
{
    return QString::fromLatin1(testsupport::qrTestStaticKey.toHex());
}

quint16 Unit::devicePort() const
{
    // Valid only after start() has created the brokers; before that the pointer is null.
    return mDevice->port();
}

quint16 Unit::obuPort() const
{
    return mObu->port();
}

// Returns each distinct filter that zol's clients subscribed to on the device or OBU broker, in
// first-seen order, read from that broker's log; an unreadable log gives an empty list. start()
// adds `log_type subscribe` to the broker configuration only for Options::logSubscriptions.
QStringList Unit::subscriptions(bool obu) const
{
    QFile log((obu ? mObu : mDevice)->logPath());
    QStringList filters;
    if (!log.open(QIODevice::ReadOnly))
        return filters;
    // "<time>: <client id> <qos> <filter>" for every filter of a SUBSCRIBE; zol's two clients
    // are "zol-bench" and "validator-T1".
    for (const QByteArray& raw : log.readAll().split('\n')) {
        const QStringList parts = QString::fromUtf8(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Needs exactly four blank-separated words and one of zol's client ids; a line `<time>:
        // validator-T1 1 vaxo/obu/services/route` yields vaxo/obu/services/route.
        if (parts.size() == 4 && (parts.at(1) == QLatin1String("zol-bench") || parts.at(1) == QLatin1String("validator-T1"))
            && !filters.contains(parts.at(3)))
            filters << parts.at(3);
    }
    return filters;
}

QString Unit::settingsPath() const
{
    return mDir.filePath(QStringLiteral("zol.conf"));
}

QString Unit::ticketsDbPath() const
{
    return mDir.filePath(QStringLiteral("tickets.sqlite"));
}

// Writes the INI file zol is launched with, pointing it at both broker ports, the tickets database
// and the directory. sync() forces the write, so that status() reports a failed write as false.
bool Unit::writeSettings()
{
    QSettings file(settingsPath(), QSettings::IniFormat);
    file.setValue("zol/device_port", mDevice->port());
    file.setValue("zol/obu_port", mObu->port());
    file.setValue("zol/id", "zol-bench");
    // A driver is logged in on a bus in service; the log-in is not part of these roads.
    file.setValue("zol/card_login_enabled", false);
    file.setValue("obu/base", "vaxo/validator/T1");
    // ZOL_BENCH_LOG_LEVEL shows what the log's volume costs the road.
    file.setValue("log/level", qEnvironmentVariableIsSet("ZOL_BENCH_LOG_LEVEL")
                                   ? qEnvironmentVariableIntValue("ZOL_BENCH_LOG_LEVEL")
                                   : mOptions.logLevel);
    file.setValue("log/syslog", false);
    file.setValue("log/stderr", true);
    file.setValue("validator/db_name", ticketsDbPath());
    file.setValue("ferovo/enabled", false);
    file.setValue("ferovo/storagePath", mDir.path());
    file.setValue("qr/static_key", qrStaticKeyHex());
    file.setValue("ui/emulated", false);
    file.sync();
    return file.status() == QSettings::NoError;
}

// Retained publishes on the OBU broker (device and service status, fares and route start, the last
// two from fixtures), so zol finds them whenever it connects; restore() sends them again.
void Unit::publishRoute()
{
    const QJsonObject device{{"id", 4711}, {"deviceTypeId", 6}, {"carrierId", 3}, {"vehicleUuid", "317"}};
    mObuPeer->publish("vaxo/db/status", compact({{"service", true}, {"device", device}}), 0, true);
    mObuPeer->publish("vaxo/obu/services/fare",
                      compact(testsupport::loadJsonFixture("trip", "fares_cards.json")), 0, true);
    mObuPeer->publish("vaxo/obu/services/route",
                      compact(testsupport::loadJsonFixture("trip", "route_start.json")), 0, true);
}

// The order matters: brokers first, then every peer connected, then the retained state zol reads
// on connecting, and only then the settings, the binary and the launch. Returns false at the first
// step that fails and leaves what was already started to the destructor. Returns true once the
// process has started, not when zol is ready; waitReady covers readiness.
bool Unit::start(const Options& options)
{
    mOptions = options;
    // The brokers get set_tcp_nodelay unless ZOL_BENCH_NAGLE is set to anything, in which case the
    // list starts empty.
    QStringList brokerConfig =
        qEnvironmentVariableIsSet("ZOL_BENCH_NAGLE") ? QStringList() : QStringList{QStringLiteral("set_tcp_nodelay true")};
    if (options.logSubscriptions)
        brokerConfig << QStringLiteral("log_type subscribe");
    mDevice = std::make_unique<testsupport::Broker>(brokerConfig);
    mObu = std::make_unique<testsupport::Broker>(brokerConfig);
    if (!mDevice->start() || !mObu->start())
        return false;

    // The card reader answers every write request at once, as completed.
    mReader = std::make_unique<testsupport::CardReader>(mDevice->port());
    // Keeps only the time of the latest write request; tap() compares it with its own start time
    // to fill toWrite.
    QObject::connect(&mReader->peer().client(), &manager::MqttClient::received,
                     [this](const QByteArray&, const QByteArray& topic) {
                         if (topic.startsWith(kWriteRequest))
                             mWriteNs = nowNs();
                     });
    mScanner = std::make_unique<testsupport::MqttPeer>(mDevice->port(), QStringLiteral("barcode-scanner"));
    mScanner->subscribe("vaxo/barcodeman/enable");
    mScanner->subscribe("vaxo/barcodeman/disable");

    // The sales UI shows every screen it is asked for and says so.
    mUi = std::make_unique<testsupport::MqttPeer>(mDevice->port(), QStringLiteral("sales-ui"));
    mUi->subscribe("vaxo/ui/+/request/#");
    const auto report = [this] {
        const QJsonObject current{{"id", mUiScreen}, {"name", "x"}};
        mUi->publish("vaxo/ui/status", compact({{"service", true}, {"status", QJsonObject{{"currentScreen", current}}}}));
    };
    // Every request under the UI request topics is answered with a status. A screen request first
    // takes its screenId as the current screen, so waitReady sees the screen zol last asked for.
    QObject::connect(&mUi->client(), &manager::MqttClient::received,
                     [this, report](const QByteArray& data, const QByteArray& topic) {
                         if (topic.startsWith("vaxo/ui/screen/request/"))
                             mUiScreen = QJsonDocument::fromJson(data).object().value("screenId").toInt();
                         report();
                     });

    mObserver = std::make_unique<testsupport::MqttPeer>(mDevice->port(), QStringLiteral("result-observer"));
    for (const QByteArray& topic : {kDetected, kCardResult, kCardRetry, kQrResult, kZolStatus})
        mObserver->subscribe(topic);
    QObject::connect(&mObserver->client(), &manager::MqttClient::received,
                     [this](const QByteArray& data, const QByteArray& topic) {
                         // In service only when all four state flags are true; a status with any
                         // flag false or absent clears it.
                         if (topic == kZolStatus) {
                             const QJsonObject state = QJsonDocument::fromJson(data).object().value("state").toObject();
                             mInService = state.value("hasLocal").toBool() && state.value("hasObu").toBool()
                                          && state.value("hasUi").toBool() && state.value("hasRoute").toBool();
                         } else if (topic == kDetected) {
                             mDetectedNs = nowNs();
                         } else {
                             // Card result, retry and QR result all land here; only the last one's
                             // time, topic and payload are kept.
                             mResultNs = nowNs();
                             mResultTopic = topic;
                             mResultPayload = data;
                         }
                     });

    // The database service: nothing listed, no ticket seen before, every other call answered
    // empty and without error.
    mDb = std::make_unique<dblink::DbService>(mObu->port());
    // Each call is counted, so tap and scan can report how many database requests a road made.
    mDb->script = [this](const QJsonObject& request, QByteArray&, QJsonObject& reply) {
        ++mDbRequests;
        reply = dblink::answer(request.value("method").toString(), 0, QJsonArray());
        return true;
    };
    mObuPeer = std::make_unique<testsupport::MqttPeer>(mObu->port(), QStringLiteral("obu"));

    // The list fixes the order in which the peers connect; any peer failing to connect ends start
    // with false.
    for (testsupport::MqttPeer* peer : {&mReader->peer(), mScanner.get(), mUi.get(), mObserver.get(), &mDb->peer,
                                        mObuPeer.get()}) {
        if (!peer->connectAndWait())
            return false;
    }
    // What the readers last said stays on the broker for zol to find when it connects.
    mReader->peer().publish("vaxo/rfid/status", compact(testsupport::CardReader::statusDocument(true, 3)), 0, true);
    mReader->peer().publish("vaxo/rfid/info", compact({{"service", true}, {"device", QJsonObject{{"model", "Bench"}}}}),
                            0, true);
    mScanner->publish("vaxo/barcodeman/status",
                      compact({{"service", true}, {"device", QJsonObject{{"active", true}, {"enabled", true}}}}), 0,
                      true);
    report();
    publishRoute();
    for (testsupport::MqttPeer* peer : {&mReader->peer(), mScanner.get(), mUi.get(), mObuPeer.get()})
        peer->sync();

    if (!writeSettings())
        return false;
    const QString program = mDir.filePath(QStringLiteral("zol"));
    // QFile::copy does not overwrite, so a copy left by an earlier start is removed first.
    QFile::remove(program);
    if (!QFile::copy(zolProgram(), program))
        return false;
    QFile serial(mDir.filePath(QStringLiteral("serialnumber")));
    // The serial number T1 goes into a file that zol is pointed at through ZOL_SERIALNUMBER_FILE.
    if (!serial.open(QIODevice::WriteOnly) || serial.write("T1\n") < 0)
        return false;
    serial.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZOL_SERIALNUMBER_FILE"), serial.fileName());
    // Uses Qt's offscreen platform plugin, so zol needs no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    mZol.setProcessEnvironment(environment);
    mZol.setWorkingDirectory(mDir.path());
    mZol.setStandardOutputFile(QProcess::nullDevice());
    // ZOL_BENCH_LOG names a file for zol's log when a run needs looking into.
    QString logFile = options.logFile;
    if (logFile.isEmpty())
        logFile = qEnvironmentVariable("ZOL_BENCH_LOG");
    // With watchLinks, the rig reads stderr itself and logFile is not used; otherwise stderr goes
    // to logFile or is discarded.
    if (options.watchLinks) {
        QObject::connect(&mZol, &QProcess::readyReadStandardError, [this] {
            // Every line in a chunk gets the time the chunk arrived, not the time zol wrote it. A
            // partial last line waits in mLogTail for the next chunk. Each link keeps only its
            // first time, since a stamp of 0 means not yet seen.
            const qint64 at = nowNs();
            mLogTail += mZol.readAllStandardError();
            int end;
            while ((end = mLogTail.indexOf('\n')) >= 0) {
                const QByteArray line = mLogTail.left(end);
                mLogTail.remove(0, end + 1);
                if (line.contains("[zol] Connected to local broker") && mDeviceLinkNs == 0)
                    mDeviceLinkNs = at;
                else if (line.contains("[zol] Connected to OBU") && mObuLinkNs == 0)
                    mObuLinkNs = at;
            }
        });
    } else {
        mZol.setStandardErrorFile(logFile.isEmpty() ? QProcess::nullDevice() : logFile);
    }
    // Taken just before the launch, so the link times include process start-up and the start-up of
    // any wrapper tool.
    mStartNs = nowNs();
    // ZOL_BENCH_WRAPPER runs zol under a tool ("heaptrack -o /tmp/zol", "perf record -g"); the
    // figures of the process are then the tool's.
    QStringList wrapper = qEnvironmentVariable("ZOL_BENCH_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!wrapper.isEmpty()) {
        // The wrapper's first word is the tool and the rest are its arguments, followed by zol and
        // zol's arguments; words are split on blanks.
        const QString tool = wrapper.takeFirst();
        mZol.start(tool, wrapper + QStringList{program, QStringLiteral("-f"), settingsPath()});
    } else {
        mZol.start(program, {QStringLiteral("-f"), settingsPath()});
    }
    // Fails when the process has not started within 5 s.
    return mZol.waitForStarted(5000);
}

bool Unit::waitReady(int timeoutMs)
{
    return runUntil(
        [&] {
            // Ready means the process is still running, the last zol status showed all four flags,
            // and the UI's current screen is 1.
            return mZol.state() == QProcess::Running && mInService && mUiScreen == 1;
        },
        timeoutMs);
}

void Unit::stopZol()
{
    // Terminates first and allows 10 s for zol to exit, then kills it and waits up to 5 s more. A
    // later call returns at once once the process has ended.
    if (mZol.state() == QProcess::NotRunning)
        return;
    mZol.terminate();
    if (!mZol.waitForFinished(10000)) {
        mZol.kill();
        mZol.waitForFinished(5000);
    }
}

double Unit::deviceLinkUs() const
{
    // -1 until zol's log has shown the local-broker connection; otherwise the microseconds since
    // the launch, so a stamp 250,000,000 ns after mStartNs gives 250000.
    return mDeviceLinkNs ? (mDeviceLinkNs - mStartNs) / 1000.0 : -1;
}

double Unit::obuLinkUs() const
{
    return mObuLinkNs ? (mObuLinkNs - mStartNs) / 1000.0 : -1;
}

// The reader first announces the card, and timing starts only once zol reports detection; then the
// reader supplies the image. toWrite is set only when a write request arrived after that start,
// and toResult, valid and denyReason only when a result arrived. If detection does not come within
// the timeout, default times are returned without a database count.
RoadTimes Unit::tap(const QJsonObject& image, int timeoutMs)
{
    RoadTimes times;
    mDetectedNs = 0;
    mWriteNs = 0;
    mResultNs = 0;
    const int dbBefore = mDbRequests;
    mReader->found(image.value("type").toInt(), image.value("uid").toString());
    if (!runUntil([this] { return mDetectedNs != 0; }, timeoutMs))
        return times;
    const qint64 t0 = nowNs();
    mReader->autoread(image);
    times.answered = runUntil([this] { return mResultNs != 0; }, timeoutMs);
    if (mWriteNs > t0)
        times.toWrite = (mWriteNs - t0) / 1000.0;
    if (times.answered) {
        times.toResult = (mResultNs - t0) / 1000.0;
        const QJsonObject transaction =
            QJsonDocument::fromJson(mResultPayload).object().value("transaction").toObject();
        times.valid = mResultTopic == kCardResult && transaction.value("result").toBool();
        // For a retry or any non-card topic, the topic name stands in for the reason.
        times.denyReason = mResultTopic == kCardResult
                               ? transaction.value("denyReason").toObject().value("description").toString()
                               : QString::fromLatin1(mResultTopic);
    }
    times.dbRequests = mDbRequests - dbBefore;
    return times;
}

// Times one QR scan from the publish on the scanner topic to zol's next result message. Any result
// topic ends the wait, but only a QR result with a true transaction result counts as valid.
RoadTimes Unit::scan(const QString& data, int timeoutMs)
{
    RoadTimes times;
    mResultNs = 0;
    const int dbBefore = mDbRequests;
    const qint64 t0 = nowNs();
    mScanner->publish(kScanTopic, compact({{"data", data}}));
    times.answered = runUntil([this] { return mResultNs != 0; }, timeoutMs);
    if (times.answered) {
        times.toResult = (mResultNs - t0) / 1000.0;
        const QJsonObject transaction =
            QJsonDocument::fromJson(mResultPayload).object().value("transaction").toObject();
        times.valid = mResultTopic == kQrResult && transaction.value("result").toBool();
        times.denyReason = transaction.value("denyReason").toObject().value("description").toString();
    }
    times.dbRequests = mDbRequests - dbBefore;
    return times;
}

qint64 Unit::pid() const
{
    return mZol.processId();
}

double Unit::cpuMs() const
{
    // Reads the launched process, which is the wrapper tool when ZOL_BENCH_WRAPPER is set; gives
    // -1 when the file cannot be read, for instance after the process has exited.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The command name, in parentheses, may hold blanks: the fields are counted after it.
    const QByteArray text = stat.readAll();
    // Skips the ')' and the blank after it, so the first field is the state.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    if (fields.size() < 13)
        return -1;
    static const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    // Ticks to milliseconds: at 100 ticks per second, 150 user ticks plus 100 system ticks give
    // 2500 ms.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / ticksPerSecond;
}

QString Unit::zolProgram()
{
    const QString other = qEnvironmentVariable("ZOL_BENCH_ZOL");
    // ZOL_BENCH_ZOL, when set and not empty, overrides the binary path built in as ZOL_BINARY.
    return other.isEmpty() ? QStringLiteral(ZOL_BINARY) : other;
}

// Publishes on the OBU broker a barcode validation report as if from another validator, T2, for
// the given ticket id, stamped with local time; remoteTicketRows can then count barcodetickets
// rows.
void Unit::publishRemoteReport(const QString& ticketId)
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QJsonObject report{{"ticketId", ticketId},       {"validationTime", now}, {"deviceId", "zol-T2"},
                             {"routeExecutionId", 900001}, {"routeId", 101},        {"stopId", 5001}};
    mObuPeer->publish("vaxo/validator/T2/services/validated/barcode", compact(report));
}

long Unit::rssKb() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line reads like `VmRSS:  12345 kB`, and the first word after the label gives 12345,
        // in kB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int Unit::openFiles() const
{
    // Counts the entries of /proc/<pid>/fd, one per open descriptor; System is included so that
    // links to sockets, pipes and devices are counted too.
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries |
                                                                    QDir::System)
        .size();
}

qint64 Unit::ticketsDbBytes() const
{
    qint64 bytes = 0;
    // The main file plus SQLite's WAL, rollback-journal and shared-memory side files; a file that
    // does not exist adds 0.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal"), QStringLiteral("-shm")})
        bytes += QFileInfo(ticketsDbPath() + suffix).size();
    return bytes;
}

// Lists each table by name with its row count, as `a 3, b 0`, with ? when a count fails, or gives
// an empty string when the database cannot be opened. The database is opened read-only with a 2 s
// busy timeout, since zol may be writing to the file.
QString Unit::ticketsDbRows() const
{
    QString text;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-rows"));
        db.setDatabaseName(ticketsDbPath());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery tables(db);
            tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
            QStringList names;
            while (tables.next())
                names.append(tables.value(0).toString());
            for (const QString& name : names) {
                QSqlQuery count(db);
                count.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(name));
                text += QStringLiteral("%1%2 %3").arg(text.isEmpty() ? QString() : QStringLiteral(", "), name,
                                                      count.next() ? count.value(0).toString() : QStringLiteral("?"));
            }
            db.close();
        }
    }
    // The inner scope destroys the connection object before its name is removed, as QSqlDatabase
    // requires.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-rows"));
    return text;
}

// The number of barcodetickets rows, or -1 when the database cannot be opened or the query fails,
// for instance before the table exists.
qint64 Unit::remoteTicketRows() const
{
    qint64 rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-remote-rows"));
        db.setDatabaseName(ticketsDbPath());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery count(db);
            if (count.exec(QStringLiteral("SELECT count(*) FROM barcodetickets")) && count.next())
                rows = count.value(0).toLongLong();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-remote-rows"));
    return rows;
}

// Publishes the route state and the UI's current screen again, then an empty message on
// vaxo/zol/enable from the observer.
void Unit::restore()
{
    publishRoute();
    mUi->publish("vaxo/ui/status", compact({{"service", true},
                                            {"status", QJsonObject{{"currentScreen", QJsonObject{{"id", mUiScreen}, {"name", "x"}}}}}}));
    mObserver->publish("vaxo/zol/enable", "");
}

// Calls clear on every peer and drops the reader's recorded writes, while the brokers and zol keep
// running.
void Unit::forget()
{
    for (testsupport::MqttPeer* peer : {&mReader->peer(), mScanner.get(), mUi.get(), mObserver.get(), &mDb->peer,
                                        mObuPeer.get()})
        peer->clear();
    mReader->clearWrites();
}

}  // namespace benchrig
