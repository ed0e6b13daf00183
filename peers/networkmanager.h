#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "manager/configuration.h"

namespace manager {
class MqttClient;
}

// Client of the network service: connection state and address, the service's identity and
// the modem's access point name. It only listens and rates the service.
class NetworkManager : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    struct Status {
        int state = 0;
        bool service = false;
        QString ipv4Address;
    };

    struct Info {
        QString type;
        QString version;
    };

    NetworkManager(manager::MqttClient* client, QObject* parent = nullptr);

    Status statusStruct() const { return mStatus; }
    Info infoStruct() const { return mInfo; }
    QString apn() const { return mApn; }

    QString serviceStatus() const;
    QString calculateServiceStatus(bool service, bool active) const;

signals:
    void status(QVariantMap status);
    void info(QVariantMap info);
    void modemConfig(QVariantMap config);

public slots:
    void onReceived(const QByteArray& data, const QByteArray& topic);

private:
    Status mStatus;
    Info mInfo;
    QString mApn;
    Configuration mConfig{nullptr};
};
