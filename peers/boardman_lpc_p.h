/*
 * Private half of the LPC board client, held by the public class through its d pointer. It owns
 * the broker subscription, parses every board document and keeps the last status and info; its
 * signals have the same signatures as the public class's.
 */
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "manager/configuration.h"
#include "peers/boardman_lpc.h"

namespace manager {
class MqttClient;
}

class BoardmanLpcPrivate : public QObject
{
    Q_OBJECT
public:
    explicit BoardmanLpcPrivate(manager::MqttClient* client);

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
    /* Returns a copy of the last valid status document's fields, or the defaults before the first
       one arrives. */
    BoardmanLpc::Status statusStruct() const { return mStatus; }
    BoardmanLpc::Info infoStruct() const { return mInfo; }

private slots:
    void onReceived(const QByteArray& data, const QByteArray& topic);
    void onStatus(const QByteArray& statusStr);
    void onInfo(const QByteArray& infoStr);
    void onRawData(const QByteArray& data);
    void onTotalAcc(const QByteArray& data);
    void onLpcEvent(const QByteArray& data);

private:
    void calculateServiceStatus(bool service, bool active);
    QString topicOf(const QString& suffix) const;

    BoardmanLpc::Info mInfo;
    BoardmanLpc::Status mStatus;
    /* Built with a null parent; topicOf reads the base key from it at every call. */
    Configuration mConfig{nullptr};
    /* Not owned; the constructor connects and subscribes through it at once, so it must be
       non-null at construction. */
    manager::MqttClient* mClient = nullptr;
};
