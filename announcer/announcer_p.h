#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "announcer/message_passenger.h"
#include "ferovo/trip/route.h"
#include "ferovo/trip/route_progress.h"
#include "manager/configuration.h"

class BoardmanLpc;
class Inspector;
class ObuManager;
class QTimer;
namespace manager {
class MqttClient;
}

// The announcer's state and handlers: the route, its progress and the doors decide which
// stop is announced; one file plays at a time through the audio client, a stop
// announcement before the queued passenger messages. Main thread only.
class AnnouncerPrivate : public QObject
{
    Q_OBJECT
public:
    AnnouncerPrivate(manager::MqttClient* client, BoardmanLpc* lpc, ObuManager* obuManager, Inspector* inspector);

    // The local time that loading and the message timer go by; tests set their own.
    void setClock(std::function<QDateTime()> clock) { this->clock = std::move(clock); }

public slots:
    void setEnabled(bool enabled);
    void onBoardmanLpcGpioInputChanged(uint8_t pinId, bool value);
    void onRouteStarted(ferovo::Route route);
    void onRouteEnded();
    void onRouteProgress(ferovo::RouteProgress progress);
    void onAssetdata(QString assetDir, QString version);
    void onMessagePassenger(Message::Passenger message);
    void onVehicleTimeout();
    void onMicrophoneDisabled();

private slots:
    void launchNext();
    void onPlayAnswered(quint64 request, bool completed);

private:
    // A file waiting in the queue; a passenger message's file names its message and the
    // tick that queued it.
    struct QueuedPlay {
        QString path;
        std::optional<unsigned int> messageId;
        QDateTime queuedAt;
    };

    void triggerAssetdata();
    void triggerAnnouncement();
    void announceThisStop();
    void announceNextStop();
    // Hands the stop's file to the cycle, or says why there is none.
    void announceFile(const QString& file);
    void launchNextTry();

    void loadFromPath(const QString& path);
    void removeExpiredMessages(const QDateTime& now);
    // Whether the message's audio file lies directly in the messages folder; logged when not.
    bool isInMessagesFolder(const Message::Passenger& message, const QString& dir) const;
    // Deletes the audio file unless a message other than `owner` still plays it.
    void removeAudioUnlessShared(const QString& audio, std::optional<unsigned int> owner);
    // The message no longer waits to be played, and no answer about its earlier plays counts.
    void dropQueuedMessage(unsigned int id);

    BoardmanLpc* lpc = nullptr;
    ObuManager* obuManager = nullptr;
    Inspector* inspector = nullptr;
    QTimer* vehicleTimer = nullptr;
    Configuration config{nullptr};
    manager::MqttClient* client = nullptr;
    bool doorOpen = false;
    bool thisStopAnnounced = false;
    bool nextStopAnnounced = false;
    bool enabled = false;
    std::map<int, std::pair<QString, QString>> stopFiles;
    std::shared_ptr<ferovo::Route> route;
    std::shared_ptr<ferovo::RouteProgress> progress;
    std::shared_ptr<QString> assetDir;
    std::map<unsigned int, Message::Passenger> messages;
    std::deque<QueuedPlay> queue;
    QString pendingStopFile;
    bool playing = false;

    // The record file on disk of each message in memory (a record loaded from disk keeps
    // the name it was found under).
    std::map<unsigned int, QString> recordFiles;
    // Messages waiting in `queue`, so that a due message is queued once.
    std::set<unsigned int> queuedMessages;
    // The message whose file the running cycle requested last.
    std::optional<unsigned int> requestedMessage;
    // Message plays by request id whose answer has not come yet: a message counts as played
    // when the audio service says it plays it, even after the request timed out.
    std::map<quint64, QueuedPlay> unansweredPlays;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};
