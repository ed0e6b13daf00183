#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "manager/configuration.h"

namespace manager {
class MqttClient;
}

// Client of the GPS service (status, data, info) and of the location service (data). It
// only listens: the last values are kept, changes go out as signals, and the GPS service
// is rated for the device-management record.
class GpsManager : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    // One GPS sample. The status part (fix, state, service, error) changes only with a
    // status document, the rest only with a data document.
    struct Telemetry {
        int fix = 0;
        int state = 0;
        double direction = 0;
        bool gps = false;
        double groundSpeed = 0;  // km/h; the service sends metres per second
        bool service = false;
        QString error;
        QString altitude;
        QString horizontalAccuracy;
        QString latitude;
        QString longitude;
        QString magneticVariation;
        QString timestamp;
        QString verticalAccuracy;
        QString verticalSpeed;
    };

    // The GPS receiver's and the service's identity.
    struct Info {
        bool assisted = false;
        QString dataPort;
        QString firmware;
        QString imei;
        QString manufacturer;
        QString model;
        QString pid;
        QString vid;
        QString type;
        QString version;
    };

    // The location service's state: driving status, route status, route position.
    struct LocationData {
        QString ast;
        QString rst;
        QString rpo;
    };

    GpsManager(manager::MqttClient* client, QObject* parent = nullptr);

    // Whether `kmh` is a ground speed that a vehicle can have, from 0 up to 1000 km/h; any
    // other reading is a fault of the receiver, not a measurement.
    static bool isVehicleSpeed(double kmh);

    // The record behind the reference changes with the next status or data document.
    const Telemetry& telemetry() const { return mTelemetry; }
    Info infoStruct() const { return mInfo; }
    LocationData locationData() const { return mLocationData; }

    QString serviceStatus() const;
    QString calculateServiceStatus(bool service, bool active) const;

signals:
    void statusChanged(GpsManager::Telemetry telemetry);
    // Only for samples whose speed and heading were read as real numbers, the speed one a
    // vehicle can have: this feeds the driving-behaviour analyser, which must never average
    // a made-up 0 or a receiver's fault.
    void dataChanged(GpsManager::Telemetry telemetry);
    void info(QVariantMap info);

public slots:
    void onReceived(const QByteArray& data, const QByteArray& topic);

private:
    void onUpdateStatusT(QJsonDocument& doc);
    void onUpdateDataT(QJsonDocument& doc);
    void onUpdateInfo(QJsonDocument& doc);
    void onUpdateLocationData(QJsonDocument& doc);

    LocationData mLocationData;
    Info mInfo;
    Configuration mConfig{nullptr};
    Telemetry mTelemetry;
};

Q_DECLARE_METATYPE(GpsManager::Telemetry)
