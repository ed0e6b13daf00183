#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace manager {
class MqttClient;
}

class InspectorPrivate;

// Client of the unit's audio playback and system-statistics service (nothing to do with
// card inspection). Plays files on the vehicle loudspeakers with a tracked request that
// ends in playVehicleEnded or playVehicleFailed, plays untracked sounds on the internal
// speaker, follows the busy state of the four audio outputs, and keeps the last memory,
// processor and disk usage, the service's info and a rating of its status.
class Inspector : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;
    // Settings read without a default and never written into a new settings file, as only an
    // operator sets them: the program that measures a sound file's duration, and how long a
    // started playback whose duration is unknown may run before it counts as ended, should the
    // service's end event be lost.
    static const QString FfmpegKey;
    static const QString PlayEndFallbackKey;
    // Both of them: with Defaults, the keys this component reads.
    static const QStringList OptionalKeys;

    // The service's type and version from its last info document.
    struct Info {
        QString type;
        QString version;
    };

    // The last usage replies, in the unit the service sends.
    struct Stats {
        double memoryUsage = 0;
        double cpuUsage = 0;
        double diskUsage = 0;
    };

    explicit Inspector(manager::MqttClient* client, QObject* parent = nullptr);
    ~Inspector() override;

    // Whether the last audio status reported the vehicle loudspeakers busy.
    bool getVehicleBusy() const;
    Inspector::Stats stats() const;
    Inspector::Info infoStruct() const;
    // "GOOD" or "CRITICAL"; empty before the first status document.
    QString serviceStatus() const;

    // One request each; the reply updates stats() when it arrives.
    void requestMemoryStats();
    void requestCpuStats();
    void requestDiskStats();

signals:
    void info(QVariantMap info);
    void status(QVariantMap status);
    void playVehicleStarted();
    // The service's answer to request `id` (the id playVehicle returned): whether it plays
    // the file. Sent for every answer, also one that comes after the time-out has already
    // failed the request, so a caller can tell a file that was heard from one that was not.
    void playVehicleAnswered(quint64 id, bool completed);
    void playVehicleEnded();
    void playVehicleFailed();
    // The microphone was busy and is free again.
    void microphoneDisabled();

public slots:
    // Tracked play on the vehicle loudspeakers: exactly one of playVehicleFailed or
    // (after playVehicleStarted) playVehicleEnded follows. Returns the request's id.
    quint64 playVehicle(const QString& filepath);
    // Untracked play on the unit's internal speaker.
    void playInternal(const QString& filepath);

private:
    InspectorPrivate* d;
};

Q_DECLARE_METATYPE(Inspector::Info)
Q_DECLARE_METATYPE(Inspector::Stats)
