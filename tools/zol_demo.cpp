// Runs zol on a laptop as it runs on a bus: a local device broker and OBU broker, every
// peer of the unit emulated, the back office as a local HTTP server, and zol itself started
// with -f on a settings file in a local folder. Plays a short trip, prints one line per
// event with the unit's verdict, writes every passenger screen the LCD board is asked to
// show as a PNG file, and keeps the unit running until Ctrl-C (or ends after the trip with
// --once).

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "support/unitworld.h"
#include "support/wait.h"

namespace {

// Set by the signal handler, read by a timer on the main thread: the only place where
// two contexts meet in this tool, hence atomic.
std::atomic<bool> interrupted{false};

void onSignal(int)
{
    interrupted = true;
}

QElapsedTimer clock_;

// The emulated peers' own MQTT clients talk a lot: only their errors are worth a line here.
void quietPeers(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void print(const QString& line)
{
    std::printf("[%8.3f] %s\n", clock_.elapsed() / 1000.0, line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QJsonObject basketTicket(int product, const char* name, int price, int passengerType)
{
    return QJsonObject{{"price", price},           {"fareProductId", product},   {"passengerType", passengerType},
                       {"fareProductName", name},  {"axisId", 101},              {"currentStopId", 5001},
                       {"fromStopGroupId", 11},    {"fromStopId", 5001},         {"materialId", 1},
                       {"paymentChannel", 2},      {"paymentMethodId", 2},       {"routeExecutionId", 88231},
                       {"routeExecutionUuid", 4410}, {"routeId", 101},           {"seatNumber", 0},
                       {"toStopGroupId", 13},      {"toStopId", 5009},           {"departureDate", "2026-12-14T06:30:00Z"}};
}

// How long the unit waits for the database service's answer to a blocking request, the
// basket's issue request among them. Its default is tight for a laptop that runs both
// brokers, a dozen emulated peers and the unit at once, with a build beside them: room,
// so that what the demo shows is the unit's behaviour and not the laptop's load.
const int kDatabaseWaitMs = 6000;

// The trip; returns the number of events whose outcome was not the expected one.
int playTrip(testsupport::UnitWorld& world, int pauseMs)
{
    using testsupport::UnitWorld;
    int unexpected = 0;
    const auto expect = [&unexpected](bool ok) {
        if (!ok) {
            ++unexpected;
            print(QStringLiteral("   ^ not what the unit should have done"));
        }
    };
    testsupport::UnitPeers& peers = *world.peers;
    // The next passenger steps up once the unit is idle again and the screen was seen.
    const auto settle = [&peers, pauseMs] {
        testsupport::waitUntil([&peers] { return peers.ui->screen == 1 && peers.reader->enabled && peers.scanner->enabled; });
        testsupport::spin(pauseMs);
    };

    expect(world.startRoute());
    for (const char* format : {"VaxoDESv3", "VaxoDESv2", "VaxoDOR", "VaxoLUCv2"}) {
        settle();
        expect(world.tap(QString::fromLatin1(format)).valid);
    }

    const QByteArray ticket = UnitWorld::tripQrTicket(int(QDateTime::currentSecsSinceEpoch() % 100000));
    settle();
    expect(world.scan(ticket).valid);
    settle();
    const UnitWorld::Verdict again = world.scan(ticket);
    expect(again.answered && !again.valid);
    settle();

    // The passenger pays once the unit holds the issued basket and shows it: a bank card
    // tapped while the unit still waits for the database service would pay for nothing.
    const UnitWorld::Basket basket = world.fillBasket(
        QJsonArray{basketTicket(301, "Kentro - Limani", 160, 2), basketTicket(302, "Ippodromos - Limani", 120, 1)},
        kDatabaseWaitMs + 5000);
    if (basket == UnitWorld::Basket::Cleared) {
        // The service, not the unit, was at fault: a verdict on the card would say otherwise.
        ++unexpected;
        print(QStringLiteral("   ^ the database service answered later than the unit waits (db/timeout_ms %1): "
                             "no bank card tapped")
                  .arg(kDatabaseWaitMs));
    } else {
        expect(basket == UnitWorld::Basket::Shown);
        testsupport::spin(2 * pauseMs);
        if (basket == UnitWorld::Basket::Shown)
            expect(world.tap(QStringLiteral("EMV")).valid);
    }
    settle();
    const int printed = peers.obu->printed;
    peers.ui->orderPaperTickets(true);
    const bool off = testsupport::waitUntil([&] { return !peers.reader->enabled; }, 3000);
    const bool done = testsupport::waitUntil([&] { return peers.obu->printed > printed && peers.reader->enabled; });
    print(QStringLiteral("sales UI: paper tickets ordered -> %1")
              .arg(off && done ? "printed; card reader off while printing, on again" : "NOT as expected"));
    expect(off && done);

    expect(world.progress(QStringLiteral("progress_arrived_5004.json")));
    const int plays = peers.audio->plays.size();
    expect(world.doors(true));
    const bool announced = testsupport::waitUntil([&] { return peers.audio->plays.size() > plays; }, 3000);
    print(QStringLiteral("audio: %1").arg(announced ? QStringLiteral("stop announcement played: ") + peers.audio->plays.last()
                                                    : QStringLiteral("no announcement played")));
    expect(announced);
    expect(world.doors(false));
    settle();
    return unexpected;
}

}  // namespace

int main(int argc, char* argv[])
{
    // No window: the passenger screens are pictures.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(quietPeers);
    QCoreApplication::setApplicationName(QStringLiteral("zol_demo"));
    clock_.start();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("zol on a laptop with every peer of the unit emulated"));
    parser.addHelpOption();
    const QCommandLineOption folder({QStringLiteral("d"), QStringLiteral("dir")},
                                    QStringLiteral("Folder for settings, data and screens (default: run)."),
                                    QStringLiteral("folder"), QStringLiteral("run"));
    const QCommandLineOption once({QStringLiteral("o"), QStringLiteral("once")},
                                  QStringLiteral("End after the trip; exit status 0 when every verdict was the expected one."));
    const QCommandLineOption log({QStringLiteral("l"), QStringLiteral("log")}, QStringLiteral("Copy zol's log to stderr."));
    const QCommandLineOption zol(QStringLiteral("zol"), QStringLiteral("The zol program (default: beside this tool's folder)."),
                                 QStringLiteral("path"));
    const QCommandLineOption fast(QStringLiteral("fast"), QStringLiteral("Short result screens and no pauses."));
    const QCommandLineOption issueLate(QStringLiteral("issue-late"),
                                       QStringLiteral("The database service answers the basket's issue request this "
                                                      "many milliseconds late, as on a busy OBU (default 0)."),
                                       QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOptions({folder, once, log, zol, fast, issueLate});
    parser.process(app);
    bool lateIsNumber = false;
    const int lateMs = parser.value(issueLate).toInt(&lateIsNumber);
    if (!lateIsNumber || lateMs < 0) {
        std::fprintf(stderr, "zol_demo: --issue-late takes a whole number of milliseconds from 0 up, not '%s'\n",
                     qPrintable(parser.value(issueLate)));
        return 2;
    }

    const QString here = QCoreApplication::applicationDirPath();
    testsupport::UnitWorld::Options options;
    options.zol = parser.isSet(zol) ? parser.value(zol) : QDir(here).filePath(QStringLiteral("../zol"));
    options.pictureTool = QDir(here).filePath(QStringLiteral("lcd_pictures"));
    options.folder = parser.value(folder);
    options.screens = QDir(options.folder).filePath(QStringLiteral("screens"));
    options.echoLog = parser.isSet(log);
    // Result screens long enough to be watched, unless in a hurry.
    const int resultMs = parser.isSet(fast) ? 300 : 1000;
    options.settings.insert(QStringLiteral("zol/valid_timeout"), resultMs);
    options.settings.insert(QStringLiteral("zol/invalid_timeout"), resultMs);
    options.settings.insert(QStringLiteral("db/timeout_ms"), kDatabaseWaitMs);
    QDir(options.screens).removeRecursively();

    testsupport::UnitWorld world(options);
    world.narrate = print;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    if (!world.start()) {
        print(QStringLiteral("the unit did not come into service; its log:"));
        std::fwrite(world.log().constData(), 1, size_t(world.log().size()), stderr);
        return 2;
    }
    world.peers->obu->issueDelayMs = lateMs;
    print(QStringLiteral("device broker on 127.0.0.1:%1, OBU broker on 127.0.0.1:%2, back office on %3")
              .arg(world.deviceBroker.port())
              .arg(world.obuBroker.port())
              .arg(world.peers->backOffice.apiUrl()));
    QObject::connect(world.peers->lcd.get(), &testsupport::LcdEmulator::shown, [](const QString& file) {
        print(QStringLiteral("LCD: passenger screen -> %1").arg(file));
    });

    const int unexpected = playTrip(world, parser.isSet(fast) ? 0 : 400);
    print(unexpected == 0 ? QStringLiteral("trip done: every verdict as expected")
                          : QStringLiteral("trip done: %1 event(s) not as expected").arg(unexpected));
    print(QStringLiteral("passenger screens are in %1").arg(QDir(options.screens).absolutePath()));

    if (!parser.isSet(once)) {
        print(QStringLiteral("the unit keeps running; Ctrl-C ends it"));
        QTimer poll;
        int records = world.peers->backOffice.count("/api/web/api/deviceManager/save");
        QObject::connect(&poll, &QTimer::timeout, &app, [&app, &world, &records] {
            if (interrupted)
                app.quit();
            // The unit reports its health to the back office every minute.
            const int now = world.peers->backOffice.count("/api/web/api/deviceManager/save");
            if (now > records) {
                records = now;
                print(QStringLiteral("back office: device-management record received (%1 so far)").arg(now));
            }
        });
        poll.start(100);
        app.exec();
    }
    world.stopZol();
    print(QStringLiteral("zol stopped"));
    return unexpected == 0 ? 0 : 1;
}
