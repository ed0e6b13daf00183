#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include "manager/configuration.h"
#include "peers/gpsmanager.h"

namespace manager {
class MqttClient;
}

// Rates the driver from the GPS samples and the LPC board's high-g alarms. An alarm arms a
// classification of the latest samples (braking, acceleration, cornering) that goes on
// until a sample classifies as normal; every sample is also held against the speed limit.
// A behaviour or speeding episode that ends is published as one event document.
class Imu : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    enum behavior {
        normal = 0,
        harshBraking = 1,
        harshAcceleration = 2,
        sharpCornering = 3,
    };

    Imu(manager::MqttClient* client, QObject* parent = nullptr);
    ~Imu() override;

    static QString behaviorToStr(behavior& b);

public slots:
    void onReceivedHighGAlarm(double totalAcc);
    void onReceivedGpsTelemetry(GpsManager::Telemetry gpsData);

protected:
    // The longest pause between two samples that keeps the window; longer restarts it.
    void setGapLimit(qint64 ms);

private:
    // Averages over the whole window; the heading is a circular mean.
    void calculateAverages(double& direction, double& speed);
    void examineBehavior();
    void restart();

    void publishBehaviorEvent(double speed);
    void publishSpeedingEvent();

    Configuration mConfig{nullptr};
    QVector<GpsManager::Telemetry> mWindow;  // newest first
    manager::MqttClient* mClient = nullptr;
    // Both slots take it for their whole run. The GPS and LPC board clients call them on
    // the main thread today; the lock keeps one sample or alarm whole should either move.
    QMutex mMutex;
    behavior mBehavior = normal;
    behavior mLastBehavior = normal;
    QElapsedTimer mSpeedingTimer;
    QElapsedTimer mBehaviorTimer;
    QElapsedTimer mSampleTimer;
    qint64 mBehaviorDurationMs = 0;
    qint64 mGapLimitMs = 0;
    double mPeakAcc = 0;  // 0: disarmed
    int mWindowSize = 0;
    int mSpeedingMax = 0;  // km/h; 0: no episode
    double mEventAcc = 0;
};
