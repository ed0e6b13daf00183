/*
 * Decides which stop announcement to play, and runs the passenger messages, for AnnouncerPrivate.
 * The route, its progress and the asset folder come from the OBU manager. triggerAssetdata maps
 * each stop's public id to a this-stop and a next-stop file, and triggerAnnouncement picks one
 * from the progress event and the door GPIO. Announcements and due messages share one playback
 * cycle: launchNext hands the Inspector one file at a time, a pending stop file before the queue,
 * and runs again when the Inspector reports that the play ended or failed. Messages are kept in
 * memory by id and mirrored as JSON records beside their audio; the interval timer queues them and
 * prunes them, with their files, once they expire.
 */
#include "announcer/announcer_p.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

#include <iterator>
#include <limits>

#include "announcer/announcer.h"
#include "announcer/tms_parsers.h"
#include "manager/Utils.h"
#include "manager/taggedlog.h"
#include "peers/boardman_lpc.h"
#include "peers/inspector.h"
#include "peers/obumanager.h"

namespace {

constexpr TaggedLog logLine("[announcer] ");
const char* const kClosingLine = "-------------------------------------------------------------";

// Example: label "Current Stop :", id 7, publicId 120, name "Central" gives "Current Stop : (id=7,
// publicId=120) Central".
QString stopLine(const char* label, const ferovo::Stop& stop)
{
    return QLatin1String(label) + QStringLiteral(" (id=") + QString::number(stop.getId()) + QLatin1Char(',')
           + QStringLiteral(" publicId=") + QString::number(stop.getPublicId()) + QLatin1Char(')') + QLatin1Char(' ')
           + stop.getName();
}

// Splits only on '/', so "a/../b" counts and "a..b" does not; backslashes are not separators here.
bool hasParentSegment(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.contains(QStringLiteral(".."));
}

// The audio file `file` of the asset tree at `dir`, or empty when the two do not name a
// local file inside the tree: the asset folder and the names in its definition files come
// from outside, and the result goes to the audio service and to ffmpeg.
QString assetAudioPath(const QString& dir, const QString& file)
{
    // The raw strings are checked before joining: the folder must be absolute, the file relative,
    // and neither may hold a ".." segment.
    if (!QDir::isAbsolutePath(dir) || hasParentSegment(dir) || file.isEmpty() || file.startsWith(QLatin1Char('/'))
        || hasParentSegment(file))
        return {};
    // The joined path is what gets returned; the cleaned form below is used only for the
    // containment test.
    const QString path = QString::fromUtf8(
        Utils::combinePath(dir.toUtf8().toStdString(), (QStringLiteral("pa/audio/") + file).toUtf8().toStdString())
            .c_str());
    const QString root = QDir::cleanPath(dir);
    const QString clean = QDir::cleanPath(path);
    // The root plus a slash is the required prefix, so for root "/opt/a" a path under "/opt/ab" is
    // rejected; a root of "/" already ends in the slash.
    if (!clean.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')))
        return {};
    return path;
}

// An empty path or a missing file is skipped quietly, so callers may pass paths that were never
// written.
bool removeFile(const QString& path)
{
    return !path.isEmpty() && QFile::exists(path) && QFile::remove(path);
}

}  // namespace

// Each client is connected only when it is non-null. The timer is parented to this object and
// stays stopped until setEnabled(true).
AnnouncerPrivate::AnnouncerPrivate(manager::MqttClient* client, BoardmanLpc* lpc, ObuManager* obuManager,
                                   Inspector* inspector)
    : lpc(lpc)
    , obuManager(obuManager)
    , inspector(inspector)
    , vehicleTimer(new QTimer(this))
    , client(client)
{
    connect(vehicleTimer, &QTimer::timeout, this, &AnnouncerPrivate::onVehicleTimeout);
    if (obuManager) {
        connect(obuManager, &ObuManager::assetdata, this, &AnnouncerPrivate::onAssetdata);
        connect(obuManager, &ObuManager::routeStarted, this, &AnnouncerPrivate::onRouteStarted);
        connect(obuManager, &ObuManager::routeEnded, this, &AnnouncerPrivate::onRouteEnded);
        connect(obuManager, &ObuManager::routeProgress, this, &AnnouncerPrivate::onRouteProgress);
        connect(obuManager, &ObuManager::messagePassenger, this, &AnnouncerPrivate::onMessagePassenger);
    }
    if (inspector) {
        // Queued: the next file is requested only after the audio client has finished
        // handling the outcome of the last one.
        connect(inspector, &Inspector::playVehicleEnded, this, &AnnouncerPrivate::launchNext, Qt::QueuedConnection);
        connect(inspector, &Inspector::playVehicleFailed, this, &AnnouncerPrivate::launchNext, Qt::QueuedConnection);
        // Direct connection: the answer about a message play is recorded before the queued
        // launchNext runs.
        connect(inspector, &Inspector::playVehicleAnswered, this, &AnnouncerPrivate::onPlayAnswered);
        connect(inspector, &Inspector::microphoneDisabled, this, &AnnouncerPrivate::onMicrophoneDisabled);
    }
    if (lpc)
        connect(lpc, &BoardmanLpc::gpioInputChanged, this, &AnnouncerPrivate::onBoardmanLpcGpioInputChanged);
}

// Asset tree and route -------------------------------------------------------------------

void AnnouncerPrivate::onAssetdata(QString assetDir, QString)
{
    // A new asset folder re-parses the file map for the route already held, if there is one.
    this->assetDir = std::make_shared<QString>(assetDir);
    triggerAssetdata();
}

void AnnouncerPrivate::onRouteStarted(ferovo::Route route)
{
    // A copy of the route is kept; onRouteProgress feeds later progress into this copy.
    this->route = std::make_shared<ferovo::Route>(route);
    triggerAssetdata();
}

void AnnouncerPrivate::onRouteEnded()
{
    route.reset();
    // The old route's files must not be announced on the next route, which rebuilds the map
    // through triggerAssetdata.
    stopFiles.clear();
}

void AnnouncerPrivate::triggerAssetdata()
{
    // Both the route and the asset folder are needed, so whichever arrives second does the parse.
    if (!route) {
        logLine.info() << "No announcements due to: not on route";
        return;
    }
    if (!assetDir) {
        logLine.info() << "No announcements due to: no assetdata";
        return;
    }
    // Keyed by stop public id. The pair's first file is the this-stop announcement (tsa, used on
    // arrival) and the second is the next-stop one (nsa, used when leaving).
    std::map<int, std::pair<QString, QString>> files = TmsParsers::assetData(*assetDir, route->getPublicId());
    if (files.empty()) {
        // An empty parse clears the map, so stale files from an earlier folder or route are never
        // played.
        stopFiles.clear();
        return;
    }
    logLine.info() << "Announcements parsed: " << files.size();
    // Only logging: each stop of the route is listed with its files, or flagged critical when it
    // has none.
    for (const ferovo::Stop& stop : route->getStops()) {
        const int publicId = stop.getPublicId();
        const auto entry = files.find(publicId);
        if (entry != files.end())
            logLine.info() << " - " << stop.getName() << " [" << publicId << "]: " << " (" << "tsa="
                           << entry->second.first << ", " << "nsa=" << entry->second.second << ")";
        else
            logLine.critical() << " - " << stop.getName() << " [" << publicId << "]: " << "No announcements provided";
    }
    stopFiles = std::move(files);
}

void AnnouncerPrivate::onRouteProgress(ferovo::RouteProgress progress)
{
    if (!route) {
        logLine.warning() << "Not on route";
        return;
    }
    // Arrived re-arms the this-stop announcement and Leaving re-arms the next-stop one. Other
    // event types re-arm neither, and these flags are cleared only here, so each announcement
    // plays at most once per such event.
    route->acceptRouteProgress(progress);
    this->progress = std::make_shared<ferovo::RouteProgress>(progress);
    if (progress.getEventType() == ferovo::RouteProgress::Arrived)
        thisStopAnnounced = false;
    else if (progress.getEventType() == ferovo::RouteProgress::Leaving)
        nextStopAnnounced = false;
    triggerAnnouncement();
}

void AnnouncerPrivate::onBoardmanLpcGpioInputChanged(uint8_t pinId, bool value)
{
    // Read on every GPIO event, with a default of pin 2. Events on other pins are logged and
    // ignored.
    const int doors = config.get(QStringLiteral("announcer/doors_gpio")).toInt();
    if (pinId != doors) {
        logLine.warning() << "LPC Event GPIO(" << pinId << ") " << "does not refer to door GPIO(" << doors << ")";
        return;
    }
    logLine.info() << "Door is now " << (value ? "open" : "closed");
    // The door state is kept even while disabled or off route, so an announcement can fire as soon
    // as the last missing condition is met.
    doorOpen = value;
    triggerAnnouncement();
}

// Stop announcements ---------------------------------------------------------------------

void AnnouncerPrivate::triggerAnnouncement()
{
    logLine.debug() << "triggerAnnouncemented";
    if (!enabled) {
        logLine.info() << "Not announcing due to: disabled";
        return;
    }
    if (!route) {
        logLine.info() << "Not announcing due to: not on route";
        return;
    }
    if (!progress) {
        logLine.info() << "Not announcing due to: no route progress";
        return;
    }
    // Example: Arrived with the doors closed plays nothing. When the doors open later, the GPIO
    // handler calls back here and the stop plays. Closing and reopening the doors does not repeat
    // it, because thisStopAnnounced stays true until the next Arrived.
    if (doorOpen && progress->getEventType() == ferovo::RouteProgress::Arrived && !thisStopAnnounced)
        announceThisStop();
    // The next-stop announcement does not wait for the doors.
    if (progress->getEventType() == ferovo::RouteProgress::Leaving && !nextStopAnnounced)
        announceNextStop();
}

void AnnouncerPrivate::announceThisStop()
{
    // Set before any early exit, so a stop with no usable file is not retried on every door or
    // progress event.
    thisStopAnnounced = true;
    logLine.info() << "--- ARRIVED VA ----------------------------------------------";
    // The stop comes from the route's current stop here, whereas announceNextStop uses the
    // progress event's stop id.
    const ferovo::Stop stop = route->getCurrentStop();
    logLine.info() << stopLine("Current Stop :", stop);
    // A next-stop id of -1 marks the last stop; it only changes what is logged here.
    const int next = route->getNextStopId(stop.getId());
    if (next == -1) {
        logLine.info() << "isLastStop   : true";
    } else {
        logLine.info() << stopLine("Next Stop    :", route->getStop(next));
        logLine.info() << "isLastStop   : false";
    }
    const auto entry = stopFiles.find(stop.getPublicId());
    // A stop missing from the map passes an empty name, which announceFile logs as no
    // announcement.
    announceFile(entry != stopFiles.end() ? entry->second.first : QString());
}

void AnnouncerPrivate::announceNextStop()
{
    nextStopAnnounced = true;
    logLine.info() << "--- LEAVING VA ----------------------------------------------";
    // Leaving the last stop announces nothing, because there is no next stop to name.
    const ferovo::Stop stop = route->getStop(progress->getStopId());
    logLine.info() << stopLine("Current Stop :", stop);
    const int nextId = route->getNextStopId(stop.getId());
    if (nextId == -1) {
        logLine.info() << "isLastStop   : true";
        logLine.info() << kClosingLine;
        return;
    }
    const ferovo::Stop next = route->getStop(nextId);
    logLine.info() << stopLine("Next Stop    :", next);
    // isLastStop here tells whether the upcoming stop ends the route.
    logLine.info() << "isLastStop   : " << (route->getNextStopId(next.getId()) == -1 ? "true" : "false");
    const auto entry = stopFiles.find(next.getPublicId());
    announceFile(entry != stopFiles.end() ? entry->second.second : QString());
}

void AnnouncerPrivate::announceFile(const QString& file)
{
    if (file.isEmpty()) {
        logLine.warning() << "No available announcement";
        logLine.info() << kClosingLine;
        return;
    }
    // Without an asset folder the empty folder fails the absolute-path check, so nothing is
    // played.
    const QString path = assetAudioPath(assetDir ? *assetDir : QString(), file);
    if (path.isEmpty()) {
        logLine.warning() << "Skipping announcement: '" << file << "' is not a file inside the asset folder "
                          << (assetDir ? *assetDir : QString());
        logLine.info() << kClosingLine;
        return;
    }
    logLine.info() << "Playing file : " << path;
    logLine.info() << "Playback dev : inspector";
    logLine.info() << kClosingLine;
    // Only one stop file waits at a time: a newer announcement replaces one that has not been
    // launched yet.
    pendingStopFile = path;
    // If a cycle is running, the file waits and is taken ahead of the queue on the next
    // launchNext.
    launchNextTry();
}

// Playback cycle -------------------------------------------------------------------------

void AnnouncerPrivate::launchNextTry()
{
    // While playing is set, an ended or failed play calls launchNext, so starting here as well
    // would put two files on the speakers at once.
    if (playing) {
        logLine.info() << "Already in playback cycle";
        return;
    }
    launchNext();
}

void AnnouncerPrivate::launchNext()
{
    // Whatever was requested before has an outcome now: played or not, it is no longer
    // in flight.
    requestedMessage.reset();
    // Each early exit clears playing, so the next launchNextTry can start a new cycle.
    if (!enabled) {
        playing = false;
        logLine.info() << "Is disabled";
        return;
    }
    if (pendingStopFile.isEmpty() && queue.empty()) {
        playing = false;
        logLine.info() << "No pending messages";
        return;
    }
    if (!inspector) {
        playing = false;
        logLine.warning() << "No audio client to play on";
        return;
    }
    // Busy speakers end the cycle but keep the pending file and the queue. The next try comes from
    // a timer tick, a new announcement or re-enabling.
    if (inspector->getVehicleBusy()) {
        playing = false;
        logLine.info() << "Vehicle speakers are busy";
        return;
    }
    playing = true;
    QueuedPlay next;
    if (!pendingStopFile.isEmpty()) {
        next.path = pendingStopFile;
        pendingStopFile.clear();
    } else {
        next = queue.front();
        queue.pop_front();
    }
    logLine.info() << "Launching " << next.path;
    // The returned request id is what playVehicleAnswered later names.
    const quint64 request = inspector->playVehicle(next.path);
    // Stop announcements are not tracked for answers; only message plays affect lastPlayed.
    if (!next.messageId)
        return;
    // Only the latest request of a message waits for its answer: the map stays as small as
    // the messages are many, whatever the service leaves unanswered.
    dropQueuedMessage(*next.messageId);
    requestedMessage = next.messageId;
    unansweredPlays.emplace(request, next);
}

void AnnouncerPrivate::onPlayAnswered(quint64 request, bool completed)
{
    const auto play = unansweredPlays.find(request);
    // Answers for stop files, or for plays dropped by dropQueuedMessage, are not in the map and
    // are ignored.
    if (play == unansweredPlays.end())
        return;
    const QueuedPlay answered = play->second;
    unansweredPlays.erase(play);
    // A refused play leaves the message due: the next tick queues it again.
    if (!completed)
        return;
    // messageId is always set here, because only message plays are stored. The message may have
    // been replaced or removed meanwhile.
    const auto entry = messages.find(*answered.messageId);
    // lastPlayed becomes the tick that queued the play and never moves backward. Example: repeat 5
    // min, queued at 10:00:00 and answered at 10:00:20, so it is next due at 10:05:00.
    if (entry != messages.end() && entry->second.getLastPlayed() < answered.queuedAt)
        entry->second.setLastPlayed(answered.queuedAt);
}

void AnnouncerPrivate::onMicrophoneDisabled()
{
    // Drops everything still waiting, but not the file already requested. The messages stay in
    // memory, and clearing queuedMessages lets the next tick queue the due ones again.
    queue.clear();
    queuedMessages.clear();
    pendingStopFile.clear();
}

void AnnouncerPrivate::setEnabled(bool enabled)
{
    // A repeated call does nothing, so the messages folder is not reloaded.
    if (enabled == this->enabled)
        return;
    logLine.info() << (enabled ? "Enabling" : "Disabling") << " automatic announcements";
    this->enabled = enabled;
    if (enabled) {
        // Loading uses emplace, so messages already in memory keep their lastPlayed.
        loadFromPath(config.get(QStringLiteral("announcer/messages_dir")).toString());
        // Not above 0 would fire on every pass of the event loop, or never.
        const QString key = QStringLiteral("announcer/messages_interval_sec");
        // Example: 0, a negative value or a non-number (read as 0) falls back to the default of 30
        // s, so the timer runs every 30000 ms. Large values are capped at the int range of
        // milliseconds.
        qint64 seconds = config.get(key).toLongLong();
        if (seconds <= 0)
            seconds = Announcer::Defaults.value(key).toLongLong();
        vehicleTimer->start(static_cast<int>(qMin<qint64>(seconds * 1000, std::numeric_limits<int>::max())));
        // The first tick comes only after one interval; this plays whatever is already pending.
        launchNextTry();
    } else {
        // The play in progress continues. When it ends, launchNext sees the flag and stops,
        // keeping the pending file and the queue.
        vehicleTimer->stop();
    }
    // Enabling can announce at once if the route, progress and doors already call for it.
    triggerAnnouncement();
}

// Passenger messages ---------------------------------------------------------------------

bool AnnouncerPrivate::isInMessagesFolder(const Message::Passenger& message, const QString& dir) const
{
    const QString audio = message.getPassengerAudioFilepath();
    const QString name = QFileInfo(audio).fileName();
    // Requires an absolute audio path without backslashes or ".." segments, naming a file whose
    // folder, once cleaned, equals the messages folder. Example: for dir "/msgs", "/msgs/a.mp3"
    // passes and "/msgs/sub/a.mp3" fails. An empty dir rejects everything.
    const bool inside = !dir.isEmpty() && QDir::isAbsolutePath(audio) && !audio.contains(QLatin1Char('\\'))
                        && !hasParentSegment(audio) && !name.isEmpty() && name != QLatin1String(".")
                        && QDir::cleanPath(message.getPath()) == QDir::cleanPath(dir);
    if (!inside)
        logLine.warning() << "Ignoring message " << message.getId() << ": its audio file '" << audio
                          << "' is not a file in " << dir;
    return inside;
}

void AnnouncerPrivate::onMessagePassenger(Message::Passenger message)
{
    logLine.info() << "Storing message: " << message.toJson();
    if (message.getPassengerAudioFilepath().isEmpty()) {
        logLine.warning() << "Ignoring message " << message.getId() << ": it names no audio file";
        return;
    }
    if (!isInMessagesFolder(message, config.get(QStringLiteral("announcer/messages_dir")).toString()))
        return;

    // Negative ids wrap, e.g. -1 becomes 4294967295. Loading uses the same cast, so records and
    // live messages meet under one key.
    const unsigned int key = static_cast<unsigned int>(message.getId());
    // A replaced message starts afresh: its old file no longer waits to be played, and
    // its old record must not come back at the next start.
    dropQueuedMessage(key);
    const auto old = recordFiles.find(key);
    // A record at the same path is simply overwritten by store() below; only a record under
    // another name is deleted.
    if (old != recordFiles.end() && old->second != message.recordPath())
        removeFile(old->second);
    const auto replaced = messages.find(key);
    const QString oldAudio = replaced != messages.end() ? replaced->second.getPassengerAudioFilepath() : QString();
    // The incoming message carries an epoch lastPlayed, so a replaced message is due again.
    messages[key] = message;
    recordFiles[key] = message.recordPath();
    message.store();
    // Nothing plays the old audio any more unless another message shares it.
    if (!oldAudio.isEmpty() && QDir::cleanPath(oldAudio) != QDir::cleanPath(message.getPassengerAudioFilepath()))
        removeAudioUnlessShared(oldAudio, std::nullopt);
}

void AnnouncerPrivate::loadFromPath(const QString& path)
{
    // One time for every record, so all of them are judged by the same expiry instant.
    const QDateTime now = clock();
    logLine.info() << "Loading messages at " << now.toString(Qt::ISODate) << "from " << path;
    // Directories named *.json are listed too, then rejected below by isFile with a critical log.
    const QFileInfoList entries = QDir(path).entryInfoList({QStringLiteral("*.json")},
                                                           QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString file = entry.filePath();
        QFile record(file);
        if (!entry.isFile() || !record.open(QIODevice::ReadOnly)) {
            logLine.critical() << "Could not open " << file;
            continue;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(record.readAll(), &error);
        record.close();
        if (error.error != QJsonParseError::NoError) {
            logLine.critical() << "Malformed json: " << file;
            continue;
        }
        logLine.info() << "Loaded message: " << file;
        // The stored form carries no last-played time, so a loaded message counts as never played.
        const Message::Passenger message(doc.object());
        // A record is trusted no more than the OBU's message it came from.
        if (message.getPassengerAudioFilepath().isEmpty() || !isInMessagesFolder(message, path))
            continue;
        const unsigned int key = static_cast<unsigned int>(message.getId());
        // Kept only while expiry is strictly later than now. emplace never replaces a message
        // already in memory, and the record file is registered only when the message is inserted.
        if (now < message.getExpiry()) {
            if (messages.emplace(key, message).second)
                recordFiles[key] = file;
        } else {
            // A message in memory still owns its record and its audio; its own expiry
            // removes them.
            const auto owned = recordFiles.find(key);
            if (owned == recordFiles.end() || owned->second != file)
                removeFile(file);
            // With no owner, every message in memory counts, including one with the same id that
            // still uses this audio.
            removeAudioUnlessShared(message.getPassengerAudioFilepath(), std::nullopt);
        }
    }
}

void AnnouncerPrivate::removeExpiredMessages(const QDateTime& now)
{
    for (auto it = messages.begin(); it != messages.end();) {
        // An expiry equal to now counts as expired, matching the strict test in loadFromPath.
        if (it->second.getExpiry() > now) {
            ++it;
            continue;
        }
        const unsigned int key = it->first;
        const QString audio = it->second.getPassengerAudioFilepath();
        logLine.info() << "Removing expired message: " << key;
        const auto record = recordFiles.find(key);
        // Falls back to the message's own record path when no record file is registered for it.
        removeFile(record != recordFiles.end() ? record->second : it->second.recordPath());
        if (record != recordFiles.end())
            recordFiles.erase(record);
        dropQueuedMessage(key);
        it = messages.erase(it);
        // The message is erased first, so only the remaining messages can keep its audio file
        // alive.
        removeAudioUnlessShared(audio, key);
    }
}

void AnnouncerPrivate::removeAudioUnlessShared(const QString& audio, std::optional<unsigned int> owner)
{
    // Cleaned paths are compared, so "/m/./a.mp3" and "/m/a.mp3" count as one file.
    const QString clean = QDir::cleanPath(audio);
    for (const auto& [key, message] : messages) {
        // Comparing a key with an empty optional is always unequal, so with no owner every message
        // is counted.
        if (key != owner && QDir::cleanPath(message.getPassengerAudioFilepath()) == clean)
            return;
    }
    removeFile(audio);
}

void AnnouncerPrivate::dropQueuedMessage(unsigned int id)
{
    // Unanswered plays are dropped even when the message is not queued, so an answer about an
    // earlier play of a replaced or expired message no longer counts.
    for (auto it = unansweredPlays.begin(); it != unansweredPlays.end();)
        it = it->second.messageId == id ? unansweredPlays.erase(it) : std::next(it);
    // The queue holds a message only while its id is in queuedMessages: ticks add to both, while
    // launchNext and onMicrophoneDisabled remove from both. So a miss here means there is nothing
    // to scan.
    if (queuedMessages.erase(id) == 0)
        return;
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->messageId && *it->messageId == id)
            it = queue.erase(it);
        else
            ++it;
    }
}

void AnnouncerPrivate::onVehicleTimeout()
{
    const QDateTime now = clock();
    logLine.info() << "Checking for vehicle announcements at " << now.toString(Qt::ISODate);
    // Expired messages are pruned first, so they are never queued on the tick they expire.
    removeExpiredMessages(now);

    for (auto& [key, message] : messages) {
        const int id = message.getId();
        if (now < message.getActivation()) {
            logLine.info() << "Checking " << id << ", not yet activated, active at "
                           << message.getActivation().toString(Qt::ISODate);
            continue;
        }
        // A message is queued at most once while it waits or while its play is in flight.
        if (queuedMessages.count(key) || requestedMessage == key) {
            logLine.info() << "Checking " << id << ", waiting to be played";
            continue;
        }
        bool due = false;
        if (message.getRepeatMin() > 0) {
            // Whole seconds are compared. Example: repeat 5, lastPlayed 10:00:00; at 10:04:59 wait
            // is 1, so it is not due, and at 10:05:00 wait is 0, so it is due. A message never
            // played has an epoch lastPlayed and is due as soon as it is active.
            const QDateTime next = message.getLastPlayed().addSecs(qint64(message.getRepeatMin()) * 60);
            const qint64 wait = next.toSecsSinceEpoch() - now.toSecsSinceEpoch();
            due = wait < 1;
            if (!due)
                logLine.info() << "Checking " << id << ", next playback in " << wait << "s";
        } else {
            // A negative repeat counts as none: the message plays once.
            due = message.getLastPlayed() == QDateTime::fromMSecsSinceEpoch(0);
            if (!due)
                logLine.info() << "Checking " << id << ", already played, skipping";
        }
        if (due) {
            logLine.info() << "Checking " << id << ", queued up!";
            // queuedAt is the tick time that onPlayAnswered later writes as lastPlayed.
            queue.push_back(QueuedPlay{message.getPassengerAudioFilepath(), key, now});
            queuedMessages.insert(key);
        }
    }
    launchNextTry();
}
