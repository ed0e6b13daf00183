/*
 * Implements the audio and statistics client behind Inspector over MQTT. Every broker message
 * enters onReceived, which routes it by topic to a handler. The handler either updates the cached
 * busy flags, usage figures and service info, or drives the vehicle playback state machine. A
 * vehicle play publishes a request numbered by nextRequestId and waits on playResponseTimer for
 * its response. A positive response starts playEndTimer with a bounded fallback and runs ffmpeg
 * without blocking; the measured duration then replaces that timer. Each wait is closed by
 * whichever of its message or its timer first clears its atomic flag. pendingPlays drops every
 * entry up to a request once that request is settled.
 */
#include "peers/inspector_p.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRegularExpression>

#include <iterator>
#include <limits>

#include "manager/mqttclient.h"
#include "peers/inspector.h"
#include "peers/peerclient.h"

namespace {

const char* const kTag = "[inspector] ";

// The vehicle-loudspeaker topics and the audio status are the service's fixed names;
// they do not follow "inspector/base".
const QString kPlayRequest = QStringLiteral("vaxo/inspector/audio/play/request/");
const QString kPlayResponse = QStringLiteral("vaxo/inspector/audio/play/response/");
const QString kPlayEnded = QStringLiteral("vaxo/inspector/audio/play/ended/");
// Compared byte for byte in onReceived, so only this exact topic matches. The play topics instead
// carry the request id as a final segment and are subscribed with the + wildcard.
const QByteArray kAudioStatus = "vaxo/inspector/audio";

// ffmpeg must be done with a file's header in this time, or the duration is unknown.
constexpr int kProbeStartMs = 30000;
constexpr int kProbeFinishMs = 1000;
// Added to a file's duration so that the service's own end event comes first.
constexpr qint64 kEndMarginMs = 1000;

// What the two optional settings (Inspector::OptionalKeys) stand for while the file lacks them.
const QString kFfmpegDefault = QStringLiteral("/usr/bin/ffmpeg");
// Two minutes. This is the end time a playback gets until its real duration is known, used when
// PlayEndFallbackKey is unset, non-numeric or not above 0.
constexpr qint64 kFallbackEndDefaultMs = 120000;

// The id in the last segment of a play response or end topic.
bool requestIdOf(const QByteArray& topic, quint64& id)
{
    bool ok = false;
    // Example: "vaxo/inspector/audio/play/response/42" gives 42. An empty or non-numeric last
    // segment, as after a trailing slash, fails the conversion and the message is skipped.
    id = topic.mid(topic.lastIndexOf('/') + 1).toULongLong(&ok);
    return ok;
}

// "H:MM:SS.f," as ffmpeg writes a duration; hours may run past 23.
qint64 parseFfmpegTime(const QByteArray& text)
{
    // The time is matched together with the comma that splitting on spaces leaves attached. "N/A,"
    // or a time without the comma matches nothing and gives 0, which callers treat as unknown.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,6}):([0-5]\\d):([0-5]\\d)(?:\\.(\\d+))?,$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return 0;
    const qint64 hours = match.captured(1).toLongLong();
    const qint64 minutes = match.captured(2).toLongLong();
    const qint64 seconds = match.captured(3).toLongLong();
    // A decimal fraction of a second: ".5" is 500 ms, ".05" is 50 ms.
    const QString fraction = (match.captured(4) + QStringLiteral("000")).left(3);
    // Worked: "1:02:05.25," is 3600000 + 120000 + 5000 + 250 = 3725250 ms. Digits past the third
    // of the fraction are dropped.
    return hours * 3600000 + minutes * 60000 + seconds * 1000 + fraction.toLongLong();
}

}  // namespace

// Wires the single-shot timers and subscribes once to the service's topics. A probe time-out
// reports a duration of 0, so it ends the same way as an unreadable report.
InspectorPrivate::InspectorPrivate(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , client(client)
{
    connect(client, &manager::MqttClient::received, this, &InspectorPrivate::onReceived);

    playResponseTimer.setSingleShot(true);
    connect(&playResponseTimer, &QTimer::timeout, this, &InspectorPrivate::onPlayVehicleTimeout);
    playEndTimer.setSingleShot(true);
    connect(&playEndTimer, &QTimer::timeout, this, &InspectorPrivate::onPlayVehicleEndedTimeout);
    durationProbeTimer.setSingleShot(true);
    connect(&durationProbeTimer, &QTimer::timeout, this, [this] { onSoundFileDuration(0); });

    // The fixed audio topics share the qos of the configured subscriptions. The + wildcard in the
    // two play subscriptions matches any request id.
    const quint8 qos = peers::qosOf(config, QStringLiteral("inspector/sub_qos"));
    peers::subscribeAll(client, config, QStringLiteral("inspector/sub_qos"),
                        {"inspector/sub_info", "inspector/sub_status"});
    client->subscribe(kAudioStatus, qos);
    client->subscribe((kPlayResponse + QLatin1Char('+')).toUtf8(), qos);
    client->subscribe((kPlayEnded + QLatin1Char('+')).toUtf8(), qos);
    peers::subscribeAll(client, config, QStringLiteral("inspector/sub_qos"),
                        {"inspector/memory_stats", "inspector/cpu_stats", "inspector/disk_stats"});
}

InspectorPrivate::~InspectorPrivate()
{
    // Kills an ffmpeg still running, so no measurement outlives the object or calls back into it.
    stopDurationProbe();
}

Inspector::Stats InspectorPrivate::stats() const
{
    Inspector::Stats s;
    s.memoryUsage = memoryUsage;
    s.cpuUsage = cpuUsage;
    s.diskUsage = diskUsage;
    return s;
}

Inspector::Info InspectorPrivate::infoStruct() const
{
    return Inspector::Info{type, version};
}

// Playback ---------------------------------------------------------------------------

quint64 InspectorPrivate::playVehicle(const QString& filepath)
{
    // Ids start at 0 and only grow, so every id below nextRequestId was issued by this client;
    // reportAnswer relies on that.
    const quint64 id = nextRequestId++;
    qInfo().noquote().nospace() << kTag << "Requesting vehicle play (id=" << id << "): " << filepath;
    // Keeps the path so that, once the service confirms playback, launchPlaybackEndedTimer can
    // hand it to ffmpeg.
    pendingPlays[id] = filepath;
    // A newer request replaces the awaited one. A response to the older id then only reaches
    // playVehicleAnswered.
    currentRequestId = id;
    // Claimed before publishing: the response may come back before publish returns.
    awaitingPlayResponse = true;
    publishPlay(QStringLiteral("vehicle"), filepath, (kPlayRequest + QString::number(id)).toUtf8());

    int timeout = config.get(QStringLiteral("inspector/timeout_ms")).toInt();
    // A timer refuses an interval below 0, so the play would never end; 0 would fail every
    // play before the service could answer.
    if (timeout < 1) {
        const int fallback = Inspector::Defaults.value(QStringLiteral("inspector/timeout_ms")).toInt();
        qWarning().noquote().nospace() << kTag << "inspector/timeout_ms " << timeout << " is below 1, waiting "
                                       << fallback << " ms instead";
        timeout = fallback;
    }
    qInfo().noquote().nospace() << kTag << "Starting internal vehicle started timeout timer for " << timeout << "ms";
    // Restarting the single-shot timer drops any time-out still pending for an earlier request, so
    // only the newest request can fail by time-out.
    playResponseTimer.start(timeout);
    return id;
}

void InspectorPrivate::onPlayResponse(const QJsonDocument& doc, quint64 id)
{
    // A missing or non-boolean completed field reads as false, so the request counts as refused.
    const bool completed = doc.object().value(QStringLiteral("completed")).toBool();
    // A late answer to an earlier request must not be taken for the one now awaited.
    if (id != currentRequestId) {
        qInfo().noquote().nospace() << kTag << "Playback response event " << id
                                    << " is not for the current request, skipping";
        reportAnswer(id, completed);
        return;
    }
    bool expected = true;
    // Clears the flag only if the time-out has not already done so. playResponseTimer keeps
    // running; when it fires it finds the flag cleared and only logs.
    if (!awaitingPlayResponse.compare_exchange_strong(expected, false)) {
        qInfo().noquote().nospace() << kTag << "Playback response event " << id << " already timed out, skipping";
        reportAnswer(id, completed);
        return;
    }

    reportAnswer(id, completed);
    if (completed) {
        qInfo().noquote().nospace() << kTag << "Started vehicle (id=" << id << ")";
        // Set before the timer starts, so that an end event or a duration result for this id is
        // recognised.
        playingRequestId = id;
        awaitingPlayEnd = true;
        launchPlaybackEndedTimer(id);
        emit playVehicleStarted();
    } else {
        qInfo().noquote().nospace() << kTag << "Failed vehicle (id=" << id << ")";
        // A refused request settles this id and every older one still listed.
        forgetPlaysUpTo(id);
        emit playVehicleFailed();
    }
}

// Example: after three plays nextRequestId is 3, so answers for ids 0 to 2 are reported and
// answers for 3 or more are not.
void InspectorPrivate::reportAnswer(quint64 id, bool completed)
{
    // Ids this client never used belong to someone else's requests.
    if (id < nextRequestId)
        emit playVehicleAnswered(id, completed);
}

void InspectorPrivate::launchPlaybackEndedTimer(quint64 id)
{
    // Until the file's duration is known, a bounded end timer guarantees that the
    // playback ends even when the service's end event is lost.
    bool set = false;
    // toLongLong leaves set false for an absent or non-numeric value; that case, or a value of 0
    // or less, selects the two-minute default.
    const qint64 fallback = config.get(Inspector::PlayEndFallbackKey).toLongLong(&set);
    startEndTimer(set && fallback > 0 ? fallback : kFallbackEndDefaultMs);

    const auto entry = pendingPlays.find(id);
    // No entry means the path is already gone, so no duration can be measured and the fallback
    // timer alone ends the playback.
    if (entry == pendingPlays.end()) {
        qCritical().noquote().nospace() << kTag << "Could not find playback request";
        forgetPlaysUpTo(id);
        stopDurationProbe();
        return;
    }
    const QString path = entry->second;
    // The entry is removed before ffmpeg starts; from here on the path travels in probePath.
    forgetPlaysUpTo(id);
    calculateSoundFileDuration(id, path);
}

void InspectorPrivate::calculateSoundFileDuration(quint64 id, const QString& path)
{
    // Only one measurement runs at a time, so a probe for an earlier playback is killed first.
    stopDurationProbe();
    probeRequestId = id;
    probePath = path;

    // Run on the main thread but never waited on: the process reports back through its
    // signals, so MQTT traffic and timers go on meanwhile.
    durationProbe = new QProcess(this);
    durationProbe->setStandardInputFile(QProcess::nullDevice());
    // Once the process runs, the long start allowance is replaced by the short finish allowance.
    connect(durationProbe, &QProcess::started, this, [this] { durationProbeTimer.start(kProbeFinishMs); });
    connect(durationProbe, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this] { onSoundFileDuration(durationFromFfmpegReport(durationProbe->readAllStandardError())); });
    connect(durationProbe, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash or a time-out also ends in `finished`, which then reads what was written.
        if (error == QProcess::FailedToStart)
            onSoundFileDuration(0);
    });
    // Started before the process, so that a start that hangs still ends in onSoundFileDuration(0).
    durationProbeTimer.start(kProbeStartMs);
    // "file:" keeps ffmpeg to local files whatever the name looks like: no network
    // protocol is ever opened on a path's say-so.
    const QString program = config.get(Inspector::FfmpegKey).toString();
    // An empty or absent FfmpegKey setting falls back to the standard install path.
    durationProbe->start(program.isEmpty() ? kFfmpegDefault : program,
                         {QStringLiteral("-i"), QStringLiteral("file:") + path});
}

// Receives the measured duration in ms. It is 0 after a failed start, a time-out or an unreadable
// report.
void InspectorPrivate::onSoundFileDuration(qint64 duration)
{
    const quint64 id = probeRequestId;
    const QString path = probePath;
    stopDurationProbe();

    if (duration <= 0) {
        qWarning().noquote().nospace() << kTag << "Could not parse duration of '" << path << "'";
        qCritical().noquote().nospace() << kTag << "Could not read duration of audio file '" << path << "'";
        return;  // the bounded end timer started with the playback stays
    }
    // The playback may have ended, or another one started, while ffmpeg ran.
    if (!awaitingPlayEnd || id != playingRequestId)
        return;
    // Example: a 65 s file gives a 66000 ms end timer, which replaces the fallback started with
    // the playback.
    startEndTimer(duration + kEndMarginMs);
}

// The member is cleared and the probe disconnected before the kill, so the finished signal the
// kill produces cannot reach onSoundFileDuration again. deleteLater is used because this can run
// inside a handler of the probe's own finished signal.
void InspectorPrivate::stopDurationProbe()
{
    durationProbeTimer.stop();
    QProcess* probe = durationProbe;
    durationProbe = nullptr;
    if (!probe)
        return;
    probe->disconnect(this);
    if (probe->state() != QProcess::NotRunning) {
        probe->kill();
        probe->waitForFinished(1000);
    }
    probe->deleteLater();
}

void InspectorPrivate::startEndTimer(qint64 ms)
{
    // QTimer takes an int interval: 0 or less becomes 1 ms, and anything above INT_MAX, about 24.8
    // days, is capped.
    const qint64 interval = qBound<qint64>(1, ms, std::numeric_limits<int>::max());
    qInfo().noquote().nospace() << kTag << "Starting internal vehicle ended timeout timer for " << interval << "ms";
    playEndTimer.start(static_cast<int>(interval));
}

void InspectorPrivate::forgetPlaysUpTo(quint64 id)
{
    // std::map is ordered by id, so this removes every key up to and including id. With entries 3,
    // 4 and 5, forgetting 4 leaves only 5; an empty map or an id below all keys changes nothing.
    pendingPlays.erase(pendingPlays.begin(), pendingPlays.upper_bound(id));
}

void InspectorPrivate::onPlayEnded(const QJsonDocument&, quint64 id)
{
    // An end event for any playback but the current one, including one superseded by a newer
    // start, is ignored.
    if (id != playingRequestId) {
        qInfo().noquote().nospace() << kTag << "Playback finished event " << id
                                    << " is not for the current playback, skipping";
        return;
    }
    bool expected = true;
    // Only one of this event and playEndTimer emits playVehicleEnded. The timer keeps running and
    // later finds the flag cleared.
    if (awaitingPlayEnd.compare_exchange_strong(expected, false)) {
        qInfo().noquote().nospace() << kTag << "Ended vehicle (id=" << id << ")";
        stopDurationProbe();
        emit playVehicleEnded();
    } else {
        qInfo().noquote().nospace() << kTag << "Playback finished event " << id << " already timed out, skipping";
    }
}

void InspectorPrivate::onPlayVehicleTimeout()
{
    bool expected = true;
    // Fails only if no response has cleared the flag. An answer arriving later still goes out
    // through playVehicleAnswered.
    if (awaitingPlayResponse.compare_exchange_strong(expected, false)) {
        qInfo().noquote().nospace() << kTag << "Vehicle play timeout: emitting";
        forgetPlaysUpTo(currentRequestId);
        emit playVehicleFailed();
        // Asks for a fresh audio status, so the busy flags are refreshed after a wait that ended
        // without word from the service.
        requestInspectorAudioStatus();
    } else {
        qInfo().noquote().nospace() << kTag << "Vehicle play timeout: already got response, skipping";
    }
}

void InspectorPrivate::onPlayVehicleEndedTimeout()
{
    bool expected = true;
    if (awaitingPlayEnd.compare_exchange_strong(expected, false)) {
        qInfo().noquote().nospace() << kTag << "Vehicle play end timeout: emitting";
        // A playback ended by the timer also stops a measurement still running for it.
        stopDurationProbe();
        emit playVehicleEnded();
        requestInspectorAudioStatus();
    } else {
        qInfo().noquote().nospace() << kTag << "Vehicle play end timeout: already got response, skipping";
    }
}

// No id, timer or pendingPlays entry, so nothing reports whether this sound played. Its topic is
// built from inspector/base, unlike the fixed vehicle topics.
void InspectorPrivate::playInternal(const QString& filepath)
{
    qInfo().noquote().nospace() << kTag << "Requesting internal speaker play : " << filepath;
    publishPlay(QStringLiteral("internal"), filepath,
                peers::topicFromBase(config, QStringLiteral("inspector/base"), QStringLiteral("audio/play")).toUtf8());
}

void InspectorPrivate::publishPlay(const QString& device, const QString& filepath, const QByteArray& topic)
{
    const QJsonObject body{{QStringLiteral("device"), device}, {QStringLiteral("filepath"), filepath}};
    client->publish(QJsonDocument(body).toJson(QJsonDocument::Indented), topic,
                    peers::qosOf(config, QStringLiteral("inspector/pub_qos")), false);
}

// Requests without payload -------------------------------------------------------------

void InspectorPrivate::publishRequest(const QByteArray& topic)
{
    // Empty payload at qos 0: the topic alone is the request.
    client->publish(QByteArray(), topic, 0, false);
}

void InspectorPrivate::requestInspectorAudioStatus()
{
    publishRequest(peers::topicFromBase(config, QStringLiteral("inspector/base"), QStringLiteral("audio/get")).toUtf8());
}

// Publishes on the stats topic with "/get" appended. stats() changes only when a document arrives
// on the stats topic itself.
void InspectorPrivate::requestMemoryStats()
{
    publishRequest(peers::topicOf(config, QStringLiteral("inspector/memory_stats")) + "/get");
}

void InspectorPrivate::requestCpuStats()
{
    publishRequest(peers::topicOf(config, QStringLiteral("inspector/cpu_stats")) + "/get");
}

void InspectorPrivate::requestDiskStats()
{
    publishRequest(peers::topicOf(config, QStringLiteral("inspector/disk_stats")) + "/get");
}

// Incoming documents -------------------------------------------------------------------

void InspectorPrivate::onReceived(const QByteArray& data, const QByteArray& topic)
{
    QJsonObject object;
    // Payloads that readPayload rejects are dropped before any topic is compared, so they change
    // no state.
    if (!peers::readPayload(kTag, data, topic, object))
        return;
    const QJsonDocument doc(object);

    // Configured topics are compared exactly and first. The play topics are matched last, by
    // containment, because their final segment is a request id.
    if (topic == peers::topicOf(config, QStringLiteral("inspector/sub_info")))
        onInfo(doc);
    else if (topic == peers::topicOf(config, QStringLiteral("inspector/sub_status")))
        onStatus(doc);
    else if (topic == kAudioStatus)
        onAudioStatus(doc);
    else if (topic == peers::topicOf(config, QStringLiteral("inspector/memory_stats")))
        onMemoryStats(doc);
    else if (topic == peers::topicOf(config, QStringLiteral("inspector/cpu_stats")))
        onCpuStats(doc);
    else if (topic == peers::topicOf(config, QStringLiteral("inspector/disk_stats")))
        onDiskStats(doc);
    else if (topic.contains(kPlayResponse.toUtf8())) {
        quint64 id = 0;
        if (requestIdOf(topic, id))
            onPlayResponse(doc, id);
        else
            qInfo().noquote().nospace() << kTag << "Playback response without a request id on " << topic << ", skipping";
    } else if (topic.contains(kPlayEnded.toUtf8())) {
        quint64 id = 0;
        if (requestIdOf(topic, id))
            onPlayEnded(doc, id);
        else
            qInfo().noquote().nospace() << kTag << "Playback finished event without a request id on " << topic
                                        << ", skipping";
    }
}

void InspectorPrivate::onAudioStatus(const QJsonDocument& doc)
{
    const QJsonObject object = doc.object();
    // A flag changes only when its output appears in the document, so a partial status keeps the
    // other outputs' previous values. An output present without a boolean busy reads as false.
    const auto read = [&object](const char* output, bool& flag) {
        const QString key = QLatin1String(output);
        if (object.contains(key))
            flag = object.value(key).toObject().value(QStringLiteral("busy")).toBool();
    };
    // Example: with the mic busy before, {"mic": {"busy": false}} emits microphoneDisabled. A
    // status that omits mic emits nothing.
    const bool micWasBusy = micBusy;
    read("mic", micBusy);
    read("vehicle", vehicleBusy);
    read("headset", headsetBusy);
    read("internal", internalBusy);

    const auto text = [](bool flag) { return flag ? "true" : "false"; };
    qDebug().noquote().nospace() << kTag << "internal: " << text(internalBusy) << ", " << "headset: "
                                 << text(headsetBusy) << ", " << "vehicle: " << text(vehicleBusy) << ", "
                                 << "mic: " << text(micBusy);
    if (micWasBusy && !micBusy)
        emit microphoneDisabled();
}

void InspectorPrivate::onInfo(const QJsonDocument& doc)
{
    qDebug().noquote().nospace() << kTag << "Info received";
    // Type and version come from the nested service object; the whole document still goes out with
    // info.
    const QJsonObject service = doc.object().value(QStringLiteral("service")).toObject();
    type = peers::textOf(service, "type");
    version = peers::textOf(service, "version");
    emit info(doc.object().toVariantMap());
}

void InspectorPrivate::onStatus(const QJsonDocument& doc)
{
    qDebug().noquote().nospace() << kTag << "Status received";
    // A missing or non-boolean service value counts as offline.
    serviceOnline = doc.object().value(QStringLiteral("service")).toBool();
    // Activity is passed as true here, so the rating follows only whether the service is online.
    serviceStatusText = calculateServiceStatus(serviceOnline, true);
    emit status(doc.object().toVariantMap());
}

QString InspectorPrivate::calculateServiceStatus(bool service, bool active)
{
    return peers::serviceStatusRating(service, active);
}

void InspectorPrivate::onMemoryStats(const QJsonDocument& doc)
{
    // An absent or non-numeric usage reads as 0.
    memoryUsage = doc.object().value(QStringLiteral("usage")).toDouble();
}

void InspectorPrivate::onCpuStats(const QJsonDocument& doc)
{
    cpuUsage = doc.object().value(QStringLiteral("usage")).toDouble();
}

void InspectorPrivate::onDiskStats(const QJsonDocument& doc)
{
    // Only the first entry named /dev/root counts. When none is present, diskUsage keeps its
    // previous value.
    const QJsonArray disks = doc.object().value(QStringLiteral("disks")).toArray();
    for (const QJsonValue& disk : disks) {
        const QJsonObject entry = disk.toObject();
        if (entry.value(QStringLiteral("name")).toString() == QLatin1String("/dev/root")) {
            diskUsage = entry.value(QStringLiteral("usage")).toDouble();
            return;
        }
    }
}

// ffmpeg's report -----------------------------------------------------------------------

qint64 InspectorPrivate::durationFromFfmpegReport(const QByteArray& report)
{
    // The input's own line: "Duration: 00:01:05.00, start: 0.000000, bitrate: 128 kb/s",
    // or without "start:" for some formats. A tag that merely holds the word is no match.
    const QList<QByteArray> lines = report.split('\n');
    // Only the first line starting with "Duration:" is used. If its value does not parse, the
    // result is 0 even when a later line would parse.
    for (const QByteArray& line : lines) {
        // simplified trims and collapses runs of whitespace, so the indented line splits into
        // "Duration:", "00:01:05.00," and so on, with the comma kept on the time.
        const QList<QByteArray> pieces = line.simplified().split(' ');
        if (pieces.size() >= 2 && pieces.at(0) == "Duration:")
            return parseFfmpegTime(pieces.at(1));
    }
    return 0;
}
