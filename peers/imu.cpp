/*
 * Turns GPS samples and high-g alarms into driver-behaviour and speeding event documents published
 * on one fixed topic. An alarm only raises a peak acceleration under the mutex. Each GPS sample
 * that is finite and a vehicle speed is pushed into a newest-first window; while a peak is armed
 * and the window is full, the sample is classified by comparing the window's averages with its
 * oldest sample. A behaviour episode is timed from its start and published when a later sample's
 * behaviour differs. A speeding episode runs from the first sample over the limit until speed
 * falls 5 km/h below it, and a pause longer than the gap limit resets everything.
 */
#include "peers/imu.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

const char* const kTag = "[imu] ";
// Fixed topic, not read from the configuration like the other settings.
const QByteArray kEventTopic = QByteArrayLiteral("vaxo/zol/behaviour/event");

constexpr double kPi = 3.14159265358979323846;

// The turn from `from` to `to` the short way round, in (-180, 180].
double headingDifference(double to, double from)
{
    // fmod keeps the sign of to minus from: to 10, from 350 gives -340, and adding 360 gives 20, a
    // right turn of 20 degrees.
    double difference = std::fmod(to - from, 360.0);
    if (difference > 180.0)
        difference -= 360.0;
    else if (difference <= -180.0)
        difference += 360.0;
    return difference;
}

}  // namespace

const QVariantMap Imu::Defaults = {
    {QStringLiteral("imu/gpsdata_window"), 3},
    {QStringLiteral("imu/speed_limit"), 100},
    {QStringLiteral("imu/corner_limit"), 30},
    {QStringLiteral("imu/harsh_break_limit"), 10},
    {QStringLiteral("imu/harsh_acceleration_limit"), 10},
    {QStringLiteral("imu/base"), QStringLiteral("vaxo/imu")},
};

Imu::Imu(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , mClient(client)
{
    qDebug().noquote().nospace() << kTag << "Starting IMU";
    // The window needs at least two samples to compare; the default of 3 gives a gap limit of 6000
    // ms below.
    mWindowSize = std::max(2, mConfig.get(QStringLiteral("imu/gpsdata_window")).toInt());
    // Allows 2 s per window slot before a pause counts as a break in the data.
    mGapLimitMs = qint64(mWindowSize) * 2000;
    // One extra slot because the window briefly holds one sample more than its size before it is
    // trimmed.
    mWindow.reserve(mWindowSize + 1);
    // Started here so the first sample's gap is measured from construction.
    mSampleTimer.start();
}

Imu::~Imu()
{
    qDebug().noquote().nospace() << kTag << "Stopping IMU";
}

void Imu::setGapLimit(qint64 ms)
{
    // Locked because the GPS slot reads the limit under the same mutex.
    QMutexLocker lock(&mMutex);
    mGapLimitMs = ms;
}

QString Imu::behaviorToStr(behavior& b)
{
    switch (b) {
    case normal:
        return QStringLiteral("normal");
    case harshBraking:
        return QStringLiteral("harshBraking");
    case harshAcceleration:
        return QStringLiteral("harshAcceleration");
    case sharpCornering:
        return QStringLiteral("sharpCornering");
    }
    // Reached only for a value outside the four enumerators.
    return QStringLiteral("Undefined");
}

void Imu::onReceivedHighGAlarm(double totalAcc)
{
    // The LPC board client's alarm meets the GPS client's samples here (both on the main thread).
    QMutexLocker lock(&mMutex);
    // The highest alarm is kept until a normal classification or a restart clears it.
    if (totalAcc > mPeakAcc)
        mPeakAcc = totalAcc;
}

void Imu::onReceivedGpsTelemetry(GpsManager::Telemetry gpsData)
{
    // The GPS client's samples meet the LPC board client's alarms here (both on the main thread).
    QMutexLocker lock(&mMutex);

    if (!std::isfinite(gpsData.direction) || !std::isfinite(gpsData.groundSpeed)) {
        qWarning().noquote().nospace() << kTag << "Skipping GPS sample without a finite speed and heading";
        return;
    }
    // The speeding maximum is a whole number of km/h: a receiver's fault must not wrap it.
    if (!GpsManager::isVehicleSpeed(gpsData.groundSpeed)) {
        qWarning().noquote().nospace() << kTag << "Skipping GPS sample with a speed no vehicle has: "
                                       << gpsData.groundSpeed << " km/h";
        return;
    }

    // Both branches restart the sample timer, since restart starts it too; after a gap the sample
    // still enters the emptied window below.
    if (mSampleTimer.elapsed() > mGapLimitMs)
        restart();
    else
        mSampleTimer.start();

    if (mPeakAcc != 0) {
        // While armed and not yet full, the sample only fills the window; speeding and event
        // publishing are skipped for it.
        if (mWindow.size() < mWindowSize) {
            mWindow.prepend(gpsData);
            return;
        }
        // Prepended for the classification only: examineBehavior removes it again, so after the
        // prepend below it is in the window once.
        mWindow.prepend(gpsData);
        examineBehavior();
    } else {
        // Unarmed, the sample counts as normal; if an episode was running, its duration ends here.
        mBehavior = normal;
        if (mLastBehavior != normal)
            mBehaviorDurationMs = mBehaviorTimer.elapsed();
    }

    mWindow.prepend(gpsData);
    if (mWindow.size() > mWindowSize)
        mWindow.removeLast();

    const double speed = gpsData.groundSpeed;
    // Read at every sample, so a changed limit takes effect at once.
    const double limit = mConfig.get(QStringLiteral("imu/speed_limit")).toDouble();
    if (speed > limit) {
        // For example, with limit 100, samples 104.7, 98 and 94 start the timer, record 104, keep
        // the episode open at 98, and publish it at 94 since 94 is at most 95.
        if (mSpeedingMax == 0)
            mSpeedingTimer.start();
        if (mSpeedingMax < speed)
            mSpeedingMax = int(speed);
    } else if (mSpeedingMax != 0 && speed <= limit - 5) {
        // Ending only 5 km/h below the limit keeps a driver hovering at it to one episode.
        publishSpeedingEvent();
        mSpeedingMax = 0;
    }

    // The ended episode is published with its own type and duration, not the new one's.
    if (mLastBehavior != normal && mLastBehavior != mBehavior)
        publishBehaviorEvent(speed);

    mLastBehavior = mBehavior;
}

void Imu::calculateAverages(double& direction, double& speed)
{
    // Headings are averaged on the circle, so 359 and 1 average to 0, not 180.
    double sinSum = 0;
    double cosSum = 0;
    double speedSum = 0;
    // Headings 350 and 10 give a sine sum near 0 and a cosine sum near 1.97, so the mean is 0
    // degrees.
    for (const GpsManager::Telemetry& sample : qAsConst(mWindow)) {
        const double radians = sample.direction * kPi / 180.0;
        sinSum += std::sin(radians);
        cosSum += std::cos(radians);
        speedSum += sample.groundSpeed;
    }
    // The speed mean is the plain arithmetic mean of the window's speeds.
    const int n = mWindow.size();
    speed = n > 0 ? speedSum / n : 0;
    // Headings that cancel out have no mean: NaN tells the caller the vehicle turned hard.
    if (n == 0 || std::hypot(sinSum, cosSum) < 1e-9 * n)
        direction = std::nan("");
    else
        direction = std::atan2(sinSum, cosSum) * 180.0 / kPi;
}

void Imu::examineBehavior()
{
    double averageDirection = 0;
    double averageSpeed = 0;
    calculateAverages(averageDirection, averageSpeed);
    // The window is newest first, so the last entry is the oldest sample.
    const GpsManager::Telemetry& oldest = mWindow.last();

    // A heading with no mean counts as a 180-degree change, above any corner limit below 180.
    const int directionChange = std::isnan(averageDirection)
                                    ? 180
                                    : int(std::fabs(headingDifference(averageDirection, oldest.direction)));

    behavior result = normal;
    // Cornering is checked first: mean 40 against oldest 5 is 35, over the default 30, so a change
    // of speed at the same time is not rated.
    if (directionChange > mConfig.get(QStringLiteral("imu/corner_limit")).toInt()) {
        result = sharpCornering;
    } else {
        // In km/h: mean 60 against oldest 72 is -12, below -10, so harshBraking; a change of +10
        // or more is harshAcceleration.
        const double speedChange = averageSpeed - oldest.groundSpeed;
        if (speedChange < -mConfig.get(QStringLiteral("imu/harsh_break_limit")).toInt())
            result = harshBraking;
        else if (speedChange < mConfig.get(QStringLiteral("imu/harsh_acceleration_limit")).toInt())
            result = normal;
        else
            result = harshAcceleration;
    }

    // A normal result disarms the peak, so classification stops until the next alarm.
    if (result == normal) {
        mBehavior = normal;
        mPeakAcc = 0;
        if (mLastBehavior != normal)
            mBehaviorDurationMs = mBehaviorTimer.elapsed();
    } else {
        mBehavior = result;
        // A new type starts its own timer; a different episode that was running gets its duration
        // first.
        if (mLastBehavior != result) {
            if (mLastBehavior != normal)
                mBehaviorDurationMs = mBehaviorTimer.elapsed();
            mBehaviorTimer.start();
        }
        // The event reports the peak alarm seen up to this classification.
        mEventAcc = mPeakAcc;
    }

    // Removes the newest sample, the one prepended just before this call.
    mWindow.removeFirst();
}

void Imu::restart()
{
    // A speeding or behaviour episode in progress is dropped here without publishing its event.
    qDebug().noquote().nospace() << kTag << "Restarting IMU";
    mBehavior = normal;
    mLastBehavior = normal;
    mSampleTimer.start();
    mPeakAcc = 0;
    mEventAcc = 0;
    mSpeedingMax = 0;
    mWindow.clear();
}

void Imu::publishBehaviorEvent(double speed)
{
    // Reported duration is at least 1 second, however short the episode.
    const double seconds = double(mBehaviorDurationMs) / 1000.0;
    // The acceleration is scaled by 1000 in the document.
    const QJsonObject event{
        {QStringLiteral("speed"), speed},
        {QStringLiteral("acc"), mEventAcc * 1000},
        {QStringLiteral("duration"), std::max(1.0, seconds)},
        {QStringLiteral("type"), behaviorToStr(mLastBehavior)},
    };
    mClient->publish(peers::compactJson(event), kEventTopic, 0, false);
    qDebug().noquote().nospace() << kTag << "Driver Behavior : " << behaviorToStr(mLastBehavior)
                                 << " with duration : " << seconds << " secs and acc : " << mEventAcc * 1000;
}

void Imu::publishSpeedingEvent()
{
    // Duration is in whole seconds: 2500 ms gives 2, and anything under 1000 ms gives 1; acc is
    // null, as speeding has no alarm.
    const qint64 ms = mSpeedingTimer.elapsed();
    const QJsonObject event{
        {QStringLiteral("speed"), mSpeedingMax},
        {QStringLiteral("acc"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("duration"), std::max<qint64>(1, ms / 1000)},
        {QStringLiteral("type"), QStringLiteral("speeding")},
    };
    mClient->publish(peers::compactJson(event), kEventTopic, 0, false);
    qDebug().noquote().nospace() << kTag << "Driver Speeding : " << mSpeedingMax
                                 << " with duration : " << double(ms) / 1000.0 << " secs";
}
