#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>

#include "manager/mqttmessage.h"

namespace manager {
class MqttClient;
}

// Client of the passenger-information display: follows its status, identity and media
// configuration, asks for the configuration whenever the display comes online, and sends a
// new one on request. Each topic reaches its own handler through a subscription made anew
// on every connect.
class PISManager : public QObject
{
    Q_OBJECT
public:
    struct Info {
        QString version;
        QString model;

        static Info fromJson(const QJsonObject& object);
    };

    // Where the display fetches its media from, how often and with which time-out.
    // The default value is the cleared configuration.
    struct Config {
        QString ftpServer;
        int pollIntervalMin = -1;
        int timeoutMsec = -1;

        // A member that is missing or mistyped reads as empty or 0, not as the default.
        static Config fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
        bool operator==(const Config& other) const;
        bool operator!=(const Config& other) const { return !(*this == other); }
        // A block of lines for the log.
        QString toString() const;
    };

    PISManager(manager::MqttClient* client, const QString& base, QObject* parent = nullptr);

    // The root and `name` joined with exactly one '/'.
    QString fullTopic(const QString& name) const;

    void onConnected();
    void onInfoReceived(manager::MqttMessage message);
    void onStatusReceived(manager::MqttMessage message);
    void onConfigReceived(manager::MqttMessage message);

    Info info() const { return mInfo; }
    QString serviceStatus() const;
    QString calculateServiceStatus(bool online, bool active) const;

public slots:
    void setConfig(const PISManager::Config& config);

signals:
    void onlineChanged(bool online);
    void configChanged(const PISManager::Config& config);

private:
    manager::MqttClient* mClient = nullptr;
    QString mBase;
    bool mOnline = false;
    bool mActive = false;
    Info mInfo;
    Config mConfig;
};

Q_DECLARE_METATYPE(PISManager::Config)
