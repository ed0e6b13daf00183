#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <map>

#include "manager/configuration.h"
#include "peers/inspector.h"

class QProcess;

namespace manager {
class MqttClient;
}

// The audio client's state and handlers. One vehicle playback is tracked at a time: the
// request awaiting its response, then the playback awaiting its end; each of the two
// waits is decided once, by the service's message or by its timer, whichever comes first.
// Main thread only: the broker client, both timers and the duration probe deliver here.
class InspectorPrivate : public QObject
{
    Q_OBJECT
public:
    explicit InspectorPrivate(manager::MqttClient* client, QObject* parent = nullptr);
    ~InspectorPrivate() override;

    quint64 playVehicle(const QString& filepath);
    void playInternal(const QString& filepath);
    bool getVehicleBusy() const { return vehicleBusy; }
    Inspector::Stats stats() const;
    Inspector::Info infoStruct() const;
    QString serviceStatus() const { return serviceStatusText; }
    void requestMemoryStats();
    void requestCpuStats();
    void requestDiskStats();

    // The duration in milliseconds that ffmpeg's report on an input gives, 0 when it
    // holds no readable "Duration:" line.
    static qint64 durationFromFfmpegReport(const QByteArray& report);

signals:
    void info(QVariantMap info);
    void status(QVariantMap status);
    void playVehicleStarted();
    void playVehicleAnswered(quint64 id, bool completed);
    void playVehicleEnded();
    void playVehicleFailed();
    void microphoneDisabled();

private slots:
    void onReceived(const QByteArray& data, const QByteArray& topic);
    void onPlayVehicleTimeout();
    void onPlayVehicleEndedTimeout();

private:
    void onInfo(const QJsonDocument& doc);
    void onStatus(const QJsonDocument& doc);
    void onAudioStatus(const QJsonDocument& doc);
    void onMemoryStats(const QJsonDocument& doc);
    void onCpuStats(const QJsonDocument& doc);
    void onDiskStats(const QJsonDocument& doc);
    void onPlayResponse(const QJsonDocument& doc, quint64 id);
    void onPlayEnded(const QJsonDocument& doc, quint64 id);

    // Tells whether the service played request `id`, whether or not the answer came in time.
    void reportAnswer(quint64 id, bool completed);
    void launchPlaybackEndedTimer(quint64 id);
    // Runs ffmpeg on the file without waiting for it; onSoundFileDuration follows.
    void calculateSoundFileDuration(quint64 id, const QString& path);
    void onSoundFileDuration(qint64 duration);
    void stopDurationProbe();
    void startEndTimer(qint64 ms);
    // The requests up to `id` are over: their entries go.
    void forgetPlaysUpTo(quint64 id);

    void requestInspectorAudioStatus();
    void publishPlay(const QString& device, const QString& filepath, const QByteArray& topic);
    void publishRequest(const QByteArray& topic);
    static QString calculateServiceStatus(bool service, bool active);

    bool headsetBusy = false;
    bool internalBusy = false;
    bool micBusy = false;
    bool vehicleBusy = false;
    bool serviceOnline = false;
    Configuration config{nullptr};
    QString type;
    QString version;
    double memoryUsage = 0;
    double cpuUsage = 0;
    double diskUsage = 0;
    QTimer playResponseTimer;
    QTimer playEndTimer;
    // Taken by compare-and-exchange from true to false: of a message and its timer,
    // exactly one acts.
    std::atomic<bool> awaitingPlayResponse{false};
    std::atomic<bool> awaitingPlayEnd{false};
    manager::MqttClient* client = nullptr;
    quint64 nextRequestId = 0;
    // Request id to file path, for the requests whose outcome is still open.
    std::map<quint64, QString> pendingPlays;
    QString serviceStatusText;

    // The request whose response is awaited, and the playback whose end is awaited:
    // messages about any other request are stale and change nothing.
    quint64 currentRequestId = 0;
    quint64 playingRequestId = 0;

    // The running duration measurement, for the playback `probeRequestId`.
    QProcess* durationProbe = nullptr;
    QTimer durationProbeTimer;
    quint64 probeRequestId = 0;
    QString probePath;
};
