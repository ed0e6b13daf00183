/*
 * Drives one validator unit end to end: it starts two brokers and the emulated peers, writes the
 * unit's settings, serial number and announcement files into a working folder, launches zol as a
 * child process and then acts as passenger, driver and OBU while reading the unit's answers back.
 * Every scenario step publishes through a peer, then waits on what the unit publishes (its status,
 * scanned topics) or on its collected stderr log, and narrates the outcome through say(). start()
 * must come first. It fills peers, the quiet watchers and mZol, which every later step reads.
 * waitSettled() uses the quiet watchers to tell when both brokers have gone silent long enough for
 * zol to have finished reacting.
 */
#include "support/unitworld.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <cstdio>

#include "support/cardimage.h"
#include "support/fixtures.h"
#include "support/qrpayload.h"
#include "support/wait.h"

namespace testsupport {

namespace {

// The device record of the database service: vehicle, carrier and device of the route
// fixtures, and a logged-in driver.
QJsonObject deviceRecord()
{
    return QJsonObject{{"id", 42},      {"vehicleUuid", "veh-7"}, {"carrierId", 3},
                       {"userId", 7},   {"deviceType", 6},        {"uuid", "e2e-validator"}};
}

// Only an answered verdict shows its result. An invalid one also shows the deny id and
// description, e.g. "INVALID (5 expired)".
QString verdictText(const UnitWorld::Verdict& v)
{
    if (!v.answered)
        return QStringLiteral("no verdict");
    return v.valid ? QStringLiteral("VALID") : QStringLiteral("INVALID (%1 %2)").arg(v.denyReason).arg(v.reason);
}

}  // namespace

// Without a folder option the unit runs in a fresh temporary directory, which QTemporaryDir
// removes when mTemp is destroyed. A given folder is made absolute, because zol runs with it as
// its working directory, and it is created if missing.
UnitWorld::UnitWorld(const Options& options)
    : mOptions(options)
{
    if (mOptions.folder.isEmpty()) {
        mTemp = std::make_unique<QTemporaryDir>();
        mFolder = mTemp->path();
    } else {
        mFolder = QDir(mOptions.folder).absolutePath();
        QDir().mkpath(mFolder);
    }
}

UnitWorld::~UnitWorld()
{
    // Stops a zol still running when the world goes away, so no unit process outlives its test.
    stopZol();
}

QString UnitWorld::folder() const
{
    return mFolder;
}

QString UnitWorld::settingsPath() const
{
    return QDir(mFolder).filePath(QStringLiteral("zol.conf"));
}

void UnitWorld::say(const QString& line)
{
    if (narrate)
        narrate(line);
}

// The serial number file is written first, because startZol() points ZOL_SERIALNUMBER_FILE at it.
// An open failure stops the whole setup.
bool UnitWorld::writeSettings()
{
    QDir dir(mFolder);
    QFile serial(dir.filePath(QStringLiteral("serialnumber")));
    if (!serial.open(QIODevice::WriteOnly))
        return false;
    serial.write(mSerial.toUtf8() + "\n");
    serial.close();

    // The old file is removed so that keys left by an earlier run in the same folder cannot reach
    // this unit.
    QFile::remove(settingsPath());
    QSettings file(settingsPath(), QSettings::IniFormat);
    // The unit is told the ports the brokers actually got, so the ports do not have to be fixed.
    file.setValue("zol/device_port", deviceBroker.port());
    file.setValue("zol/obu_port", obuBroker.port());
    file.setValue("zol/valid_timeout", 600);
    file.setValue("zol/invalid_timeout", 600);
    file.setValue("zol/lcd_resource_path", dir.filePath(QStringLiteral("lcd")));
    file.setValue("ui/emulated", false);
    file.setValue("ferovo/storagePath", dir.filePath(QStringLiteral("data")) + "/");
    file.setValue("validator/db_name", dir.filePath(QStringLiteral("tickets.sqlite")));
    file.setValue("announcer/messages_dir", dir.filePath(QStringLiteral("messages")));
    file.setValue("qr/static_key", QString::fromLatin1(qrTestStaticKey.toHex().toUpper()));
    // The unit's waits for an emulated peer's answer (the database service's, the audio
    // service's) are no subject of a scenario: room, so that a busy machine does not turn a
    // late answer into another verdict. A scenario that wants the unit's own wait sets it.
    file.setValue("db/timeout_ms", 6000);
    file.setValue("inspector/timeout_ms", 2000);
    // Scenario settings are written after the defaults, so an option with the same key replaces
    // the default value.
    for (auto it = mOptions.settings.cbegin(); it != mOptions.settings.cend(); ++it)
        file.setValue(it.key(), it.value());
    file.sync();
    dir.mkpath(QStringLiteral("data"));
    dir.mkpath(QStringLiteral("messages"));
    // Only the settings file's status decides the result. The two mkpath calls before it do not.
    return file.status() == QSettings::NoError;
}

QStringList UnitWorld::unitSubscriptions(const Broker& broker) const
{
    // The unit may appear on a broker under either client id; the filters of both are gathered.
    const QStringList ids{QStringLiteral("zol-") + mSerial, QStringLiteral("validator-") + mSerial};
    QStringList filters;
    for (const Broker::Subscription& s : broker.subscriptions()) {
        // Each filter is listed once, in the order the broker reports it first.
        if (ids.contains(s.client) && !filters.contains(s.filter))
            filters << s.filter;
    }
    return filters;
}

// Plays a broker restart toward the unit. Each service's retained documents are published again,
// and both readers start switched off.
bool UnitWorld::republish()
{
    const QList<ServicePeer*> services{peers->obu.get(),    peers->ui.get(),      peers->scanner.get(),
                                       peers->lcd.get(),    peers->lpc.get(),     peers->audio.get(),
                                       peers->gps.get(),    peers->network.get(), peers->update.get(),
                                       peers->pis.get(),    peers->printer.get()};
    const auto syncAll = [&] {
        // sync() is called before the && on every peer, so every peer is synced even after one has
        // failed. passed still remembers that failure.
        bool passed = peers->reader->reader.sync();
        for (ServicePeer* p : services)
            passed = p->peer.sync() && passed;
        return passed;
    };
    // A switch the unit sent before is taken first, so that it cannot undo the restart.
    bool passed = syncAll();
    // Restarted readers are off: a reader that is on afterwards was switched on by the unit.
    peers->scanner->restart();
    peers->reader->restart();
    for (ServicePeer* p : services)
        p->republish();
    // Whatever is published from now on reaches the unit after these documents.
    return syncAll() && passed;
}

QString UnitWorld::announcementFolder() const
{
    return QDir(mFolder).filePath(QStringLiteral("announcements"));
}

bool UnitWorld::writeAnnouncements()
{
    const QDir dir(announcementFolder());
    if (!dir.mkpath(QStringLiteral("pa/audio")))
        return false;
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // A tenth of a second of silence, 8 kHz mono 8 bit.
    QByteArray wav("RIFF");
    const quint32 samples = 800;
    const auto le32 = [](quint32 v) {
        const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    wav += le32(36 + samples) + "WAVEfmt " + le32(16) + QByteArray("\x01\x00\x01\x00", 4) + le32(8000) + le32(8000)
           + QByteArray("\x01\x00\x08\x00", 4) + "data" + le32(samples) + QByteArray(int(samples), char(0x80));

    QJsonObject absas;
    QJsonArray stops;
    // Stops 1001 to 1009 each get two announcements, so 18 wav files are written. The key is kind
    // * 10000 + stop; for kind 2 and stop 1003 that gives 21003 and the file "tsa_1003.wav".
    for (int stop = 1001; stop <= 1009; ++stop) {
        for (const int kind : {2, 3}) {
            const int key = kind * 10000 + stop;
            const QString file = QStringLiteral("%1_%2.wav").arg(kind == 2 ? "tsa" : "nsa").arg(stop);
            absas.insert(QString::number(key),
                         QJsonObject{{"announcements", QJsonArray{QJsonObject{
                                                            {"code", QString::number(key)},
                                                            {"files", QJsonObject{{"7", QJsonObject{{"systemName", file}}}}}}}}});
            if (!write(dir.filePath(QStringLiteral("pa/audio/") + file), wav))
                return false;
        }
        // Each stop refers to its two announcements by the same keys used in absas, so the stop
        // index and pa.json agree.
        stops.append(QJsonObject{{"stopCode", QString::number(stop)},
                                 {"stopAnnouncements", QJsonObject{{"2", 20000 + stop}, {"3", 30000 + stop}}}});
    }
    // Route "17" is the one entry of the route index, at position 0 of the destination array
    // written to 17.json.
    const QJsonArray destination{QJsonObject{{"routeCode", "17"}, {"id", 1}, {"stops", stops}}};
    return write(dir.filePath(QStringLiteral("route-index.json")), compact({{"indexes", QJsonObject{{"17", 0}}}}))
           && write(dir.filePath(QStringLiteral("pa.json")), compact({{"absas", absas}}))
           && write(dir.filePath(QStringLiteral("17.json")), QJsonDocument(destination).toJson());
}

// Each step depends on the ones before it. The brokers need ports before the peers exist, and the
// peers must be running before zol can see them. The settings name the broker ports and must be
// written before zol starts.
bool UnitWorld::start(int timeoutMs)
{
    if (!deviceBroker.start() || !obuBroker.start())
        return false;
    peers = std::make_unique<UnitPeers>(deviceBroker.port(), obuBroker.port(), mSerial);
    if (!mOptions.screens.isEmpty())
        peers->lcd->setFolder(mOptions.screens);
    peers->obu->setDevice(deviceRecord());
    peers->obu->setBackOffice(peers->backOffice.apiUrl());
    if (!writeAnnouncements())
        return false;
    // The master-data document names the announcement folder just written, so it is retained only
    // after writeAnnouncements() has succeeded.
    peers->obu->retain("vaxo/obu/services/masterdata", QJsonObject{{"path", announcementFolder()}, {"version", "1"}});
    if (!peers->start())
        return false;
    // The quiet watchers subscribe to everything on each broker. Their quietMs() is what
    // waitSettled() measures, so they must be connected before zol starts publishing.
    mDeviceQuiet = std::make_unique<MqttPeer>(deviceBroker.port(), QStringLiteral("quiet-device"));
    mObuQuiet = std::make_unique<MqttPeer>(obuBroker.port(), QStringLiteral("quiet-obu"));
    for (MqttPeer* watch : {mDeviceQuiet.get(), mObuQuiet.get()}) {
        // Subscribed before connecting, so the watcher hears traffic from the moment it connects.
        watch->subscribe("#");
        if (!watch->connectAndWait())
            return false;
    }
    // The optional picture tool fills the lcd folder that the settings name as zol's LCD resource
    // path. A non-zero exit aborts the start.
    if (!mOptions.pictureTool.isEmpty()
        && QProcess::execute(mOptions.pictureTool, {QDir(mFolder).filePath(QStringLiteral("lcd"))}) != 0)
        return false;
    if (!writeSettings())
        return false;
    if (!startZol())
        return false;
    say(QStringLiteral("zol started (pid %1), settings %2").arg(mZol->processId()).arg(settingsPath()));
    if (!waitInService(timeoutMs))
        return false;
    say(QStringLiteral("unit in service: device broker, OBU broker and sales UI connected; sales UI shows screen %1")
            .arg(peers->ui->screen));
    return true;
}

// zol's stderr is gathered into mLog as it arrives. fillBasket() searches that log for zol's own
// lines, so the handler must be connected before the process starts.
bool UnitWorld::startZol()
{
    mZol = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZOL_SERIALNUMBER_FILE"), QDir(mFolder).filePath(QStringLiteral("serialnumber")));
    // With DISPLAY removed, zol runs with no display variable in its environment.
    env.remove(QStringLiteral("DISPLAY"));
    mZol->setProcessEnvironment(env);
    mZol->setWorkingDirectory(mFolder);
    connect(mZol.get(), &QProcess::readyReadStandardError, this, [this] {
        const QByteArray chunk = mZol->readAllStandardError();
        mLog += chunk;
        if (mOptions.echoLog)
            fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
    });
    // As an operator starts it: the program where it was built, the unit's settings file named.
    mZol->start(mOptions.zol, {QStringLiteral("-e"), QStringLiteral("-f"), settingsPath()});
    // Only launching is awaited here. Whether the unit came into service is checked later by
    // waitInService().
    return mZol->waitForStarted(5000);
}

// The unit is asked to terminate first and given five seconds. Only then is it killed, with two
// more seconds to finish.
void UnitWorld::stopZol()
{
    if (!mZol)
        return;
    if (mZol->state() != QProcess::NotRunning) {
        mZol->terminate();
        if (!mZol->waitForFinished(5000)) {
            mZol->kill();
            mZol->waitForFinished(2000);
        }
    }
    // stderr still buffered at exit is appended, so mLog holds zol's last lines.
    mLog += mZol->readAllStandardError();
    mZol.reset();
}

// Unlike stopZol(), the process is killed at once, with no terminate first.
void UnitWorld::killZol()
{
    if (!mZol)
        return;
    mZol->kill();
    mZol->waitForFinished(5000);
    mLog += mZol->readAllStandardError();
    say(QStringLiteral("zol killed"));
    mZol.reset();
}

bool UnitWorld::zolRunning() const
{
    return mZol && mZol->state() == QProcess::Running;
}

// Reads the "state" member of the last status zol published on the device broker. If the status
// has no such member, every field of the result reads as false or 0.
QJsonObject UnitWorld::unitState() const
{
    return parseObject(peers->deviceSide->lastPayload("vaxo/zol/status")).value("state").toObject();
}

bool UnitWorld::waitState(const QString& member, bool value, int timeoutMs)
{
    return waitUntil([&] { return unitState().value(member).toBool() == value; }, timeoutMs);
}

// In service means the unit reports all three links: local broker, OBU and sales UI.
bool UnitWorld::waitInService(int timeoutMs)
{
    return waitUntil(
        [this] {
            const QJsonObject s = unitState();
            return s.value("hasLocal").toBool() && s.value("hasObu").toBool() && s.value("hasUi").toBool();
        },
        timeoutMs);
}

// Settled means the unit's screen no longer changes by itself and both brokers have been quiet
// long enough.
bool UnitWorld::waitSettled(int timeoutMs)
{
    // Longer than zol, a separate process on a loaded machine, takes to answer a message.
    const qint64 quietMs = 500;
    int resultMs = 0;
    // The longer of the two result timeouts applies, with 600 as the default used in
    // writeSettings(). With valid_timeout set to 1500, screens 3 to 8 and 12 need 2000 ms of
    // quiet; any other screen needs 500 ms.
    for (const char* key : {"zol/valid_timeout", "zol/invalid_timeout"})
        resultMs = qMax(resultMs, mOptions.settings.value(QLatin1String(key), 600).toInt());
    const auto settled = [&] {
        const int screen = unitState().value("screenId").toInt();
        // Results, "please wait" and printing end on a timer of zol's or a peer's answer.
        const bool leftByItself = (screen >= 3 && screen <= 8) || screen == 12;
        const qint64 needed = leftByItself ? resultMs + quietMs : quietMs;
        // The sales UI shows what zol last heard it show, inspection being zol's own.
        const bool uiInStep = screen == peers->ui->screen || screen == 11 || screen == 12;
        return uiInStep && mDeviceQuiet->quietMs() >= needed && mObuQuiet->quietMs() >= needed;
    };
    // A busy broker may still hold what zol sent: a round trip through each brings it out.
    if (testsupport::waitSettled({mDeviceQuiet.get(), mObuQuiet.get()}, settled, timeoutMs))
        return true;
    say(QStringLiteral("unit NOT settled"));
    return false;
}

bool UnitWorld::startRoute()
{
    peers->obu->startRoute(loadFixture(QStringLiteral("trip"), QStringLiteral("route_start.json")),
                           loadFixture(QStringLiteral("trip"), QStringLiteral("fares.json")));
    // The route counts as taken only when the unit reports it and has switched on both the card
    // reader and the QR scanner.
    const bool ok = waitUntil([this] { return unitState().value("hasRoute").toBool() && peers->reader->enabled
                                              && peers->scanner->enabled; },
                              8000);
    say(QStringLiteral("OBU: route 101 \"Kentro - Limani\" started -> %1")
            .arg(ok ? QStringLiteral("unit on route, sales UI screen %1, card reader and QR scanner on").arg(peers->ui->screen)
                    : QStringLiteral("NOT taken (hasRoute=%1 reader=%2 scanner=%3)")
                          .arg(unitState().value("hasRoute").toBool())
                          .arg(peers->reader->enabled)
                          .arg(peers->scanner->enabled)));
    return ok;
}

bool UnitWorld::progress(const QString& fixture)
{
    const QJsonObject doc = loadJsonFixture(QStringLiteral("trip"), fixture);
    // The status count before publishing is kept, so only a status published after this progress
    // counts.
    const int before = peers->deviceSide->count("vaxo/zol/status");
    peers->obu->progress(compact(doc));
    // The controller publishes its status with every progress it takes.
    const bool ok = peers->deviceSide->waitForMessage("vaxo/zol/status", before + 1, 5000);
    say(QStringLiteral("OBU: progress %1 stop %2 -> %3")
            .arg(doc.value("event").toString())
            .arg(doc.value("stopId").toInt())
            .arg(ok ? QStringLiteral("taken") : QStringLiteral("no reaction")));
    return ok;
}

bool UnitWorld::endRoute()
{
    peers->obu->endRoute(loadFixture(QStringLiteral("trip"), QStringLiteral("route_end.json")));
    // Only the card reader is required to be off here; the scanner's state is not checked.
    const bool ok = waitUntil([this] { return !unitState().value("hasRoute").toBool() && !peers->reader->enabled; }, 8000);
    say(QStringLiteral("OBU: route ended -> %1").arg(ok ? QStringLiteral("unit off route, readers off")
                                                       : QStringLiteral("NOT taken")));
    return ok;
}

UnitWorld::Verdict UnitWorld::waitVerdict(const QByteArray& topic, int before, const QString& what)
{
    Verdict v;
    // Waits for one message more than before. The verdict is the first new message, at index
    // before, even if more have arrived since.
    v.answered = peers->deviceSide->waitForMessage(topic, before + 1, 8000);
    if (v.answered) {
        v.result = parseObject(peers->deviceSide->messages(topic).at(before).payload);
        const QJsonObject transaction = v.result.value("transaction").toObject();
        v.valid = transaction.value("result").toBool();
        // A valid transaction normally has no denyReason. The id then reads 0 and the description
        // reads empty.
        v.denyReason = transaction.value("denyReason").toObject().value("id").toInt();
        v.reason = transaction.value("denyReason").toObject().value("description").toString();
    }
    v.line = what + " -> " + verdictText(v);
    say(v.line);
    return v;
}

QJsonObject UnitWorld::tripCard(const QString& format)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Timestamps are in UTC, formatted as ISO date and time with a trailing Z.
    const auto daysBefore = [&now](int days) {
        return now.addDays(-days).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) + QLatin1Char('Z');
    };
    const QJsonObject image = loadCardImage(format);
    // Each known card format keeps its product, activation and last use under different paths.
    // Activation is set five days back and the last use two days back, with the same product 301
    // for every format.
    const int product = 301;
    if (format == QLatin1String("VaxoDESv3"))
        return withChanges(image, {{"data/product0/productId", product},
                                   {"data/product0/activationTimestamp", daysBefore(5)},
                                   {"data/state/flags/hasProduct1", false},
                                   {"data/usageLog/0/transTimestamp", daysBefore(2)}});
    if (format == QLatin1String("VaxoDESv2"))
        return withChanges(image, {{"data/periodPass/0/productId", product},
                                   {"data/periodPass/0/activationTimestamp", daysBefore(5)},
                                   {"data/state/cardType/hasStoredJourneys", false},
                                   {"data/usageLog/0/timestamp", daysBefore(2)}});
    if (format == QLatin1String("VaxoDOR"))
        return withChanges(image, {{"data/periodPass/productId", product},
                                   {"data/periodPass/activationTimestamp", daysBefore(5)},
                                   {"data/usageLog/timestamp", daysBefore(2)}});
    if (format == QLatin1String("VaxoLUCv2"))
        return withChanges(image, {{"data/product0/productId", product},
                                   {"data/product0/activationTimestamp", daysBefore(5)},
                                   {"data/usageLog/transactionTimestamp", daysBefore(2)}});
    // A format not listed above is returned exactly as loaded.
    return image;
}

QByteArray UnitWorld::tripQrTicket(int ticket)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Nineteen fields joined by '|'. The ticket number is field 7 (zero-based), which scan() reads
    // back for its line. Two times are set relative to now: 900 and 600 seconds ago.
    return QStringList{"101",  "77", "dev-513", "RSV7",        "11",  "13", QString::number(now - 900),
                       QString::number(ticket), "123456", "12", "false", "PASSENGER", "0", "301", "2", "0",
                       QString::number(now - 600), "3600", "3"}
        .join('|')
        .toUtf8();
}

const QByteArray UnitWorld::otherValidatorTopic = "vaxo/validator/T2/services/validated/barcode";

// Builds a validation report as published under otherValidatorTopic, for the given ticket id,
// stamped with the current local time.
QByteArray UnitWorld::otherValidatorReport(const QString& ticketId)
{
    return compact({{"ticketId", ticketId},
                    {"validationTime", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
                    {"deviceId", "zol-T2"},
                    {"routeExecutionId", 88231},
                    {"routeId", 101},
                    {"stopId", 5001}});
}

UnitWorld::Verdict UnitWorld::tap(const QString& format)
{
    return tapImage(tripCard(format));
}

UnitWorld::Verdict UnitWorld::tapImage(const QJsonObject& image)
{
    const QString format = image.value("template").toString();
    // EMV cards are answered on their own topic; every other template is answered on the RFID
    // topic.
    const QByteArray topic = format == QLatin1String("EMV") ? "vaxo/zol/emv/scanned" : "vaxo/zol/rfid/scanned";
    const int before = peers->deviceSide->count(topic);
    const QString what = QStringLiteral("card %1 %2 tapped").arg(format, image.value("uid").toString());
    // A passenger waits for the idle screen, when the reader is on again.
    waitUntil([this] { return peers->reader->ready(); }, 5000);
    if (!peers->reader->present(image)) {
        Verdict v;
        // The reason given depends on enabled: on but not presented means the reader is
        // disconnected from the broker.
        v.line = what + (peers->reader->enabled ? " -> card reader away from the broker" : " -> card reader is off");
        say(v.line);
        return v;
    }
    return waitVerdict(topic, before, what);
}

UnitWorld::Verdict UnitWorld::scan(const QByteArray& plain)
{
    const QByteArray topic = "vaxo/zol/barcode/scanned";
    const int before = peers->deviceSide->count(topic);
    // The section is the ticket number, as placed at field 7 by tripQrTicket(); plain text without
    // '|' gives an empty number.
    const QString what = QStringLiteral("QR ticket no. %1 scanned").arg(QString::fromUtf8(plain).section(QLatin1Char('|'), 7, 7));
    waitUntil([this] { return peers->scanner->ready(); }, 5000);
    if (!peers->scanner->scan(plain)) {
        Verdict v;
        v.line = what + (peers->scanner->enabled ? " -> QR scanner away from the broker" : " -> QR scanner is off");
        say(v.line);
        return v;
    }
    return waitVerdict(topic, before, what);
}

UnitWorld::Basket UnitWorld::fillBasket(const QJsonArray& tickets, int timeoutMs)
{
    // The bank of the LCD board where the unit keeps its basket screen.
    const int basketBank = 4;
    // zol's lines when the issue answer has reached the basket, and when its wait ran out.
    const QByteArray issued = "Updating tickets in basket from DB response...";
    const QByteArray cleared = "DBmanager returned null on issueEMVTickets() request ===> Basket cleared!";
    // Occurrences already in the log are counted first, so only lines zol writes for this basket
    // count.
    const int issuedBefore = mLog.count(issued);
    const int clearedBefore = mLog.count(cleared);
    // The prices are in cents: tickets of 150 and 250 give 400, shown as "4.00".
    int cents = 0;
    for (const QJsonValue& t : tickets)
        cents += t.toObject().value("price").toInt();

    peers->ui->setBasket(QJsonObject{{"tickets", tickets}});
    // The basket screen alone does not tell: when the screen of the passenger before ends
    // while the unit still waits for the answer, the unit puts up the basket as the driver
    // filled it, not issued yet. Its log tells when the answer has been taken, and a tap made
    // after reading that line reaches the unit after it.
    Basket outcome = Basket::NotShown;
    waitUntil(
        [&] {
            // Shown needs both the new issue line and the LCD showing bank 4. The issue line is
            // checked first, so a cleared line seen in the same poll does not win.
            if (mLog.count(issued) > issuedBefore && peers->lcd->showing() == basketBank)
                outcome = Basket::Shown;
            else if (mLog.count(cleared) > clearedBefore)
                outcome = Basket::Cleared;
            return outcome != Basket::NotShown;
        },
        timeoutMs);
    const QString what =
        QStringLiteral("sales UI: basket of %1 tickets (%2)").arg(tickets.size()).arg(cents / 100.0, 0, 'f', 2);
    switch (outcome) {
    case Basket::Shown:
        say(what + " -> issued by the database service, shown to the passenger");
        break;
    case Basket::Cleared:
        say(what + " -> the issue answer came too late: the unit stopped waiting for it and cleared the basket");
        break;
    case Basket::NotShown:
        // After the timeout the line still tells whether zol took the issue answer without the
        // basket screen showing.
        say(what + (mLog.count(issued) > issuedBefore ? " -> issued, but NOT shown to the passenger"
                                                       : " -> NOT issued, NOT shown to the passenger"));
        break;
    }
    return outcome;
}

// Opening must turn the scanner off and closing must turn it on again. The card reader must be on
// either way.
bool UnitWorld::inspectionView(bool open)
{
    peers->ui->setInspectionView(open);
    const bool ok = waitUntil(
        // Inspection keeps the card reader alone on.
        [&] { return peers->reader->enabled && peers->scanner->enabled != open; },
        5000);
    say(QStringLiteral("sales UI: inspection view %1 -> %2")
            .arg(open ? "opened" : "closed")
            .arg(ok ? (open ? "unit inspects cards, scanner off" : "unit validates again") : "NOT followed"));
    return ok;
}

UnitWorld::Verdict UnitWorld::inspect(const QJsonObject& image)
{
    const QByteArray topic = "vaxo/zol/card/inspection/scanned";
    const int before = peers->deviceSide->count(topic);
    Verdict v;
    const QString what = QStringLiteral("card %1 %2 inspected").arg(image.value("template").toString(),
                                                                    image.value("uid").toString());
    waitUntil([this] { return peers->reader->ready(); }, 5000);
    // An inspection answer carries result and denyReason at its top level, not inside a
    // transaction as in waitVerdict().
    if (peers->reader->present(image)) {
        v.answered = peers->deviceSide->waitForMessage(topic, before + 1, 8000);
        if (v.answered) {
            v.result = parseObject(peers->deviceSide->messages(topic).at(before).payload);
            v.valid = v.result.value("result").toBool();
            v.denyReason = v.result.value("denyReason").toObject().value("id").toInt();
            v.reason = v.result.value("denyReason").toObject().value("description").toString();
        }
    }
    // A card that got no answer while the reader is off is reported as the reader being off, not
    // as "no verdict".
    v.line = what + " -> " + (v.answered || peers->reader->enabled ? verdictText(v) : QStringLiteral("card reader is off"));
    say(v.line);
    return v;
}

QJsonObject UnitWorld::writtenCard(const QString& uid) const
{
    const QList<CardReader::WriteRequest> writes = peers->reader->reader.writes();
    // The list is searched from its end, so the newest image written for the uid is returned. An
    // empty object means nothing was written for it.
    for (int i = writes.size() - 1; i >= 0; --i) {
        if (writes.at(i).image.value("uid").toString() == uid)
            return writes.at(i).image;
    }
    return {};
}

bool UnitWorld::doors(bool open)
{
    // The doors are wired to LPC input pin 2: level 1 opens them, 0 closes them. Success means the
    // unit's status shows doorsOpen matching.
    peers->lpc->input(2, open ? 1 : 0);
    const bool ok = waitState(QStringLiteral("doorsOpen"), open, 5000);
    say(QStringLiteral("LPC: doors %1 -> %2").arg(open ? "open" : "closed").arg(ok ? "seen by the unit" : "NOT seen"));
    return ok;
}

}  // namespace testsupport
