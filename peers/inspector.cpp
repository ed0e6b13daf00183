/*
 * Public face of the inspector client. It holds the defaults and the optional-setting keys, and
 * passes every call and signal straight to the private part that does the work. The facade creates
 * that part with the broker client, forwards its seven signals under the same names and deletes it
 * in its destructor.
 */
#include "peers/inspector.h"

#include "peers/inspector_p.h"

// Values written as ${key} refer to other keys; the two publish topics refer to db/base, a key
// outside this component.
const QVariantMap Inspector::Defaults = {
    {QStringLiteral("inspector/base"), QStringLiteral("vaxo/inspector")},
    {QStringLiteral("inspector/sub_info"), QStringLiteral("${inspector/base}/info")},
    {QStringLiteral("inspector/sub_status"), QStringLiteral("${inspector/base}/status")},
    {QStringLiteral("inspector/memory_stats"), QStringLiteral("${inspector/base}/stats/memory")},
    {QStringLiteral("inspector/cpu_stats"), QStringLiteral("${inspector/base}/stats/cpu")},
    {QStringLiteral("inspector/disk_stats"), QStringLiteral("${inspector/base}/stats/disk")},
    {QStringLiteral("inspector/pub_info"), QStringLiteral("${db/base}/info/get")},
    {QStringLiteral("inspector/pub_status"), QStringLiteral("${db/base}/status/get")},
    {QStringLiteral("inspector/sub_qos"), 0},
    {QStringLiteral("inspector/pub_qos"), 0},
    {QStringLiteral("inspector/timeout_ms"), 200},
};

const QString Inspector::FfmpegKey = QStringLiteral("inspector/ffmpeg");
const QString Inspector::PlayEndFallbackKey = QStringLiteral("inspector/play_end_fallback_ms");
// These keys have no entry in Defaults.
const QStringList Inspector::OptionalKeys = {FfmpegKey, PlayEndFallbackKey};

// The private part has no QObject parent: the facade alone owns and deletes it.
Inspector::Inspector(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , d(new InspectorPrivate(client))
{
    // Signal-to-signal connections, so each signal the private part emits reaches the facade's
    // listeners unchanged.
    connect(d, &InspectorPrivate::info, this, &Inspector::info);
    connect(d, &InspectorPrivate::status, this, &Inspector::status);
    connect(d, &InspectorPrivate::playVehicleStarted, this, &Inspector::playVehicleStarted);
    connect(d, &InspectorPrivate::playVehicleAnswered, this, &Inspector::playVehicleAnswered);
    connect(d, &InspectorPrivate::playVehicleEnded, this, &Inspector::playVehicleEnded);
    connect(d, &InspectorPrivate::playVehicleFailed, this, &Inspector::playVehicleFailed);
    connect(d, &InspectorPrivate::microphoneDisabled, this, &Inspector::microphoneDisabled);
}

Inspector::~Inspector()
{
    // Needed because the private part has no parent to delete it.
    delete d;
}

quint64 Inspector::playVehicle(const QString& filepath)
{
    // Returns whatever identifier the private part assigns to the playback.
    return d->playVehicle(filepath);
}

void Inspector::playInternal(const QString& filepath)
{
    d->playInternal(filepath);
}

bool Inspector::getVehicleBusy() const
{
    return d->getVehicleBusy();
}

Inspector::Stats Inspector::stats() const
{
    return d->stats();
}

Inspector::Info Inspector::infoStruct() const
{
    return d->infoStruct();
}

QString Inspector::serviceStatus() const
{
    return d->serviceStatus();
}

void Inspector::requestMemoryStats()
{
    d->requestMemoryStats();
}

void Inspector::requestCpuStats()
{
    d->requestCpuStats();
}

void Inspector::requestDiskStats()
{
    d->requestDiskStats();
}
