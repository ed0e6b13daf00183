#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>

#include "peers/peerclient.h"

namespace manager {
class MqttClient;
}

class BoardmanLpcPrivate;

// Client of the LPC control-board service: power, digital inputs, ignition and the
// inertial sensor. Everything under the board's base topic is heard; inputs, ignition
// changes and high-g alarms come out as signals, status and info are kept.
class BoardmanLpc : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    struct Status {
        bool active = false;
        QString lastBootReason;
        QString hardwareStatus;
        QString heater;
        bool ignition = false;
        QString poleId;
        double temperature = 0;
        qint32 uptime = 0;
        double voltage = 0;
        QString serviceStatus;
        bool service = false;
    };

    // The board's last info document.
    using Info = peers::BoardInfo;

    // One sample of the inertial sensor.
    struct MuiRawData {
        qint32 accx = 0;
        qint32 accy = 0;
        qint32 accz = 0;
        qint32 gyrox = 0;
        qint32 gyroy = 0;
        qint32 gyroz = 0;
    };

    explicit BoardmanLpc(manager::MqttClient* client, QObject* parent = nullptr);
    ~BoardmanLpc() override;

signals:
    void status(QVariantMap status);
    void info(QVariantMap info);
    void gpioInputChanged(uint8_t pinId, uint8_t value);
    void ignitionChanged(bool ignition);
    void highGAlarm(double TotalAcc);
    void rawData(BoardmanLpc::MuiRawData data);
    void totalAcc(double totalAcc);

public slots:
    void setPower(const QString& component, bool value);
    BoardmanLpc::Status statusStruct() const;
    BoardmanLpc::Info infoStruct() const;

private:
    BoardmanLpcPrivate* d;
};

Q_DECLARE_METATYPE(BoardmanLpc::MuiRawData)
Q_DECLARE_METATYPE(BoardmanLpc::Status)
