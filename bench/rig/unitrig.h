#pragma once

// The whole unit around the real `zol` executable, for the road benchmarks: a device broker
// and an OBU broker (real mosquitto), and every peer a card tap or a QR scan meets emulated
// in this process, each answering at once: the card reader, the QR scanner and the sales UI on
// the device broker; the database service and the OBU, which starts a route, on the OBU
// broker. Also the floor the road is compared with: the bare round trip of two libmosquitto
// clients through the same broker.

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

namespace testsupport {
class Broker;
class CardReader;
class MqttPeer;
}  // namespace testsupport
namespace dblink {
class DbService;
}

namespace benchrig {

// Nanoseconds on one steady clock shared by every timestamp of a run.
qint64 nowNs();

// Drops this process's own Qt log output.
void quiet();

// Runs the event loop, sleeping in it until an event comes, until `done` holds or the time
// is up. The emulated peers answer from inside this loop, so it must not poll with sleeps.
bool runUntil(const std::function<bool()>& done, int timeoutMs);

struct Figures
{
    int n = 0;
    double median = 0;
    double p99 = 0;
    double mean = 0;
    double max = 0;
};
// Of samples in microseconds.
Figures figuresOf(QVector<double> samples);

// The cores this machine has and its load averages, as one line.
QString machineLine();

// One line of the summary that scripts/bench.sh gathers from every benchmark's output.
void summary(const QString& name, double value, const QString& unit, double floor, double ratio,
             const QString& target, bool met);

// Two libmosquitto clients on the broker: one publishes, the other sends each message back.
// No Qt on this path; each client runs the library's own network thread.
class BareRoundTrip
{
public:
    explicit BareRoundTrip(quint16 port);
    ~BareRoundTrip();
    BareRoundTrip(const BareRoundTrip&) = delete;
    BareRoundTrip& operator=(const BareRoundTrip&) = delete;

    bool start();
    // `n` round trips one after the other, each in microseconds.
    QVector<double> measure(int n);

private:
    static void onPing(mosquitto*, void* self, const mosquitto_message* message);
    static void onPong(mosquitto*, void* self, const mosquitto_message* message);

    quint16 mPort;
    mosquitto* mPinger = nullptr;
    mosquitto* mPonger = nullptr;
    std::mutex mMutex;
    std::condition_variable mArrived;
    int mSeen = 0;
};

// How one card tap or one QR scan went, times in microseconds from the publication that
// starts the road (-1: never seen).
struct RoadTimes
{
    double toWrite = -1;
    double toResult = -1;
    bool answered = false;
    bool valid = false;
    int dbRequests = 0;
    QString denyReason;
};

class Unit
{
public:
    struct Options
    {
        // Info, as on the vehicle; stderr goes to `logFile` (empty: discarded).
        int logLevel = 2;
        QString logFile;
        // Reads zol's log as it comes instead, for the moments both links came up.
        bool watchLinks = false;
        // The brokers log every subscription, so that subscriptions() can tell what zol hears.
        bool logSubscriptions = false;
    };

    Unit();
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // Brokers and peers up, the route published; then zol started.
    bool start(const Options& options);
    // Returns once zol says it has both links, the sales UI and a route, and the sales UI idles.
    bool waitReady(int timeoutMs = 20000);
    // SIGTERM and wait.
    void stopZol();
    // With watchLinks: microseconds from the process's start to its log line saying that the
    // device (local) broker, the OBU broker is connected (-1: not yet).
    double deviceLinkUs() const;
    double obuLinkUs() const;

    // A tap of `image`: the reader reports the card found, and once zol said it detected a card
    // (the reader needs longer to read a card than that), publishes the image; the clock runs
    // from that publication to the write request and to the result.
    RoadTimes tap(const QJsonObject& image, int timeoutMs = 10000);
    // A scan of `data` by the QR scanner; the clock runs from its publication to the result.
    RoadTimes scan(const QString& data, int timeoutMs = 10000);

    // Of the zol process.
    qint64 pid() const;
    // Its own CPU time so far, user and system, in milliseconds, as its /proc stat counts it
    // (in clock ticks: read it over many taps, never over one).
    double cpuMs() const;
    long rssKb() const;
    int openFiles() const;
    QString ticketsDbPath() const;
    // The local ticket table's file (with its journal files) in bytes, and its row counts.
    qint64 ticketsDbBytes() const;
    QString ticketsDbRows() const;
    // The rows of the table of remotely validated tickets (-1: cannot be read).
    qint64 remoteTicketRows() const;

    quint16 devicePort() const;
    quint16 obuPort() const;
    // With logSubscriptions: the topic filters zol subscribed to on the device broker (false)
    // or the OBU broker (true) so far, each once.
    QStringList subscriptions(bool obu) const;
    QString dir() const { return mDir.path(); }
    // The settings zol runs with, as the file holds them.
    QString settingsPath() const;
    // Drops what the peers recorded (they keep every message).
    void forget();
    // What a flood may have overwritten comes again: the OBU's route, fares and device record,
    // the sales UI's status and the command that switches both readers on.
    void restore();

    // A report of a QR ticket that another validator of the vehicle validated, as that unit
    // publishes it on the OBU broker: `ticketId` validated a moment ago.
    void publishRemoteReport(const QString& ticketId);
    // The zol executable the unit runs: ZOL_BENCH_ZOL when set (an older build, to measure
    // it against this one in the same run), else the one built with the benchmarks.
    static QString zolProgram();

    // The QR static key the unit is given (hex) and what the scans are encrypted with.
    static QString qrStaticKeyHex();

private:
    bool writeSettings();
    void publishRoute();

    QTemporaryDir mDir;
    std::unique_ptr<testsupport::Broker> mDevice;
    std::unique_ptr<testsupport::Broker> mObu;
    std::unique_ptr<testsupport::CardReader> mReader;
    std::unique_ptr<testsupport::MqttPeer> mScanner;
    std::unique_ptr<testsupport::MqttPeer> mUi;
    std::unique_ptr<testsupport::MqttPeer> mObserver;
    std::unique_ptr<dblink::DbService> mDb;
    std::unique_ptr<testsupport::MqttPeer> mObuPeer;
    QProcess mZol;
    Options mOptions;

    // Filled by the peers' handlers as messages arrive.
    int mUiScreen = 1;
    bool mInService = false;
    int mDbRequests = 0;
    qint64 mWriteNs = 0;
    qint64 mStartNs = 0;
    qint64 mDeviceLinkNs = 0;
    qint64 mObuLinkNs = 0;
    QByteArray mLogTail;
    qint64 mResultNs = 0;
    qint64 mDetectedNs = 0;
    QByteArray mResultTopic;
    QByteArray mResultPayload;
};

}  // namespace benchrig
