// Reports of validated QR tickets against kills of the real zol process: another validator of
// the vehicle publishes a report on the OBU broker 20 times a second, at QoS 1, and zol is
// killed (SIGKILL) at random moments and started again, some 30 times. At the end every report
// the broker acknowledged is looked for in zol's ticket table; holds when none is missing that
// zol had logged as received 100 ms or more before the kill. One received just before it may
// still be on its way to the disk. Reports acknowledged but still on their way to zol at a kill
// are counted apart: no store of zol's can keep what never reached it.
//
//   bench_report_kill [kills, default 30] [seed, default the time]
//
// ZOL_BENCH_ZOL runs another zol executable (an older build) on the same run.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <mosquitto.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "rig/unitrig.h"
#include "support/unitworld.h"
#include "support/wait.h"

using namespace benchrig;

namespace {

constexpr int kReportsPerSecond = 20;
constexpr int kMinRunMs = 300;
constexpr int kMaxRunMs = 2500;

// Another validator's client, with libmosquitto's own network thread: a report counts as
// taken by the broker once its PUBACK has come.
class ReportingValidator
{
public:
    explicit ReportingValidator(quint16 port)
        : mPort(port)
    {
        mosquitto_lib_init();
        mClient = mosquitto_new("validator-T2", true, this);
        mosquitto_publish_callback_set(mClient, &ReportingValidator::onPublish);
    }
    ~ReportingValidator()
    {
        mosquitto_disconnect(mClient);
        mosquitto_loop_stop(mClient, true);
        mosquitto_destroy(mClient);
    }

    bool start()
    {
        return mosquitto_connect(mClient, "127.0.0.1", mPort, 30) == MOSQ_ERR_SUCCESS
               && mosquitto_loop_start(mClient) == MOSQ_ERR_SUCCESS;
    }

    void publish(const QString& ticketId)
    {
        const QByteArray payload = testsupport::UnitWorld::otherValidatorReport(ticketId);
        // Held across the call, so that the acknowledgement cannot be handled before the id is known.
        std::lock_guard<std::mutex> lock(mMutex);
        int mid = 0;
        if (mosquitto_publish(mClient, &mid, testsupport::UnitWorld::otherValidatorTopic.constData(), payload.size(),
                              payload.constData(), 1, false)
            == MOSQ_ERR_SUCCESS)
            mInFlight[mid] = ticketId;
    }

    QStringList acknowledged()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mAcknowledged;
    }

private:
    static void onPublish(mosquitto*, void* self, int mid)
    {
        auto* me = static_cast<ReportingValidator*>(self);
        std::lock_guard<std::mutex> lock(me->mMutex);
        const auto it = me->mInFlight.find(mid);
        if (it == me->mInFlight.end())
            return;
        me->mAcknowledged.append(it->second);
        me->mInFlight.erase(it);
    }

    quint16 mPort;
    mosquitto* mClient = nullptr;
    std::mutex mMutex;
    std::map<int, QString> mInFlight;
    QStringList mAcknowledged;
};

QSet<QString> storedTicketIds(const QString& path)
{
    QSet<QString> ids;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-kill"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT ticketId FROM barcodetickets"));
            while (q.next())
                ids.insert(q.value(0).toString());
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-kill"));
    return ids;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quiet();
    const QStringList args = app.arguments();
    const int kills = args.size() > 1 ? args.at(1).toInt() : 30;
    const quint32 seed = args.size() > 2 ? args.at(2).toUInt() : quint32(QDateTime::currentMSecsSinceEpoch());
    QRandomGenerator random(seed);

    testsupport::UnitWorld::Options options;
    options.zol = Unit::zolProgram();
    // Nothing is cleaned away while the run lasts.
    options.settings.insert(QStringLiteral("validator/db_keep_minutes"), 600);
    testsupport::UnitWorld world(options);
    if (!world.start() || !world.startRoute()) {
        fprintf(stderr, "the unit did not come up:\n%s\n", world.log().constData());
        return 1;
    }
    ReportingValidator validator(world.obuBroker.port());
    if (!validator.start()) {
        fprintf(stderr, "the reporting validator could not connect\n");
        return 1;
    }
    printf("== QR reports against kills: %s, %d reports a second, %d kills, seed %u\n", qPrintable(options.zol),
           kReportsPerSecond, kills, seed);
    printf("%s\n", qPrintable(machineLine()));

    // The reports of each run of zol, to tell which kills lost some.
    QList<QStringList> sentPerRun;
    int sent = 0;
    // When zol's line saying it received a report was read here, and when each run was killed
    // (ms on this clock): how long a lost report had been in zol before the kill.
    QElapsedTimer clock;
    clock.start();
    QMap<QString, qint64> receivedAt;
    QList<qint64> killedAt;
    int logRead = 0;
    const QByteArray receivedLine = "[validator] Storing remotely validated ticket with uid: ";
    const auto readLog = [&] {
        const QByteArray log = world.log();
        int end;
        while ((end = log.indexOf('\n', logRead)) >= 0) {
            const int at = log.indexOf(receivedLine, logRead);
            if (at >= 0 && at < end)
                receivedAt.insert(QString::fromUtf8(log.mid(at + receivedLine.size(), end - at - receivedLine.size())),
                                  clock.elapsed());
            logRead = end + 1;
        }
    };
    for (int kill = 0; kill <= kills; ++kill) {
        // The last run is not killed but stopped as usual.
        const int runMs = kill < kills ? int(random.bounded(kMinRunMs, kMaxRunMs)) : 1000;
        QStringList ids;
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < runMs) {
            while (ids.size() < 1 + running.elapsed() * kReportsPerSecond / 1000) {
                ids << QStringLiteral("K%1-%2").arg(kill, 2, 10, QLatin1Char('0')).arg(++sent);
                validator.publish(ids.last());
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            readLog();
            QThread::msleep(1);
        }
        sentPerRun << ids;
        if (kill == kills) {
            testsupport::spin(500);
            world.stopZol();
            break;
        }
        killedAt << clock.elapsed();
        world.killZol();
        readLog();
        // The killed process's last status says it is in service: only the new one's counts.
        world.peers->deviceSide->clear();
        if (!world.startZol() || !world.waitInService() || !world.waitState(QStringLiteral("hasRoute"), true)) {
            fprintf(stderr, "zol did not come back after kill %d\n", kill + 1);
            return 1;
        }
    }
    testsupport::spin(500);

    const QStringList acknowledged = validator.acknowledged();
    const QSet<QString> ackedSet(acknowledged.begin(), acknowledged.end());
    const QSet<QString> stored = storedTicketIds(QDir(world.folder()).filePath(QStringLiteral("tickets.sqlite")));
    readLog();
    const auto receivedByZol = [&receivedAt](const QString& id) { return receivedAt.contains(id); };
    // Lost reports that zol had received, by how long before the kill: under 50 ms, under
    // 100 ms, 100 ms or more (time enough to store one, even on a busy disk).
    int lostByAge[3] = {0, 0, 0};
    int missing = 0;
    int missingReceived = 0;
    int received = 0;
    int killsLosing = 0;
    int killsLosingReceived = 0;
    for (int run = 0; run < sentPerRun.size(); ++run) {
        int lost = 0;
        int lostReceived = 0;
        for (const QString& id : sentPerRun.at(run)) {
            const bool wasReceived = receivedByZol(id);
            received += wasReceived ? 1 : 0;
            if (!ackedSet.contains(id) || stored.contains(id))
                continue;
            ++lost;
            if (!wasReceived)
                continue;
            ++lostReceived;
            const qint64 age = run < killedAt.size() ? killedAt.at(run) - receivedAt.value(id) : 0;
            ++lostByAge[age < 50 ? 0 : age < 100 ? 1 : 2];
        }
        missing += lost;
        missingReceived += lostReceived;
        killsLosing += lost > 0 ? 1 : 0;
        killsLosingReceived += lostReceived > 0 ? 1 : 0;
    }
    printf("reports published %d, acknowledged by the broker %d, logged by zol as received %d\n", sent,
           int(acknowledged.size()), received);
    printf("acknowledged reports missing from the ticket table after the restarts: %d (%d of %d kills); of them "
           "logged as received: %d (%d kills)\n",
           missing, killsLosing, kills, missingReceived, killsLosingReceived);
    printf("lost reports logged as received, by how long before the kill: under 50 ms %d, 50 to 100 ms %d, "
           "100 ms or more %d\n",
           lostByAge[0], lostByAge[1], lostByAge[2]);
    summary(QStringLiteral("QR reports received 100 ms or more before one of %1 kills at %2/s, then lost")
                .arg(kills)
                .arg(kReportsPerSecond),
            lostByAge[2], QStringLiteral("reports"), 0, 0, QStringLiteral("0"), lostByAge[2] == 0);
    return 0;
}
