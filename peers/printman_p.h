/*
 * Declares the printer-service peer: the Status and Info records it keeps from received documents,
 * the accessors that copy them out, and its signals.
 */
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "manager/configuration.h"

namespace manager {
class MqttClient;
}

class PrinterManagerPrivate : public QObject
{
    Q_OBJECT
public:
    // The printer as the last accepted status document gave it.
    struct Status {
        QString device;
        bool autocutter = false;
        bool automaticRecovery = false;
        bool drawerHigh = false;
        bool feedBySwitch = false;
        bool head = false;
        bool markDetectionPaperJam = false;
        bool motorMoving = false;
        bool outOfPaper = false;
        bool paperNearEnd = false;
        bool paperOnMark = false;
        bool platenOpen = false;
        bool presenterFeed = false;
        bool presenterHasPaper = false;
        bool presenterPaperJam = false;
        bool service = false;
        bool active = false;

        bool operator==(const Status& other) const;
        bool operator!=(const Status& other) const { return !(*this == other); }
    };

    // The printer's and the service's identity from the last info document.
    struct Info {
        QString firmware;
        QString manufacturer;
        QString model;
        QString path;
        QString type;
        QString uid;
        QString serviceType;
        QString serviceVersion;
    };

    PrinterManagerPrivate(manager::MqttClient* client, QObject* parent = nullptr);

    // Both accessors return copies, so callers never see a later update through them.
    Status getStatus() const { return mStatus; }
    Info infoStruct() const { return mInfo; }
    QString serviceStatus() const;
    // Public, though serviceStatus is its only caller here.
    QString calculateServiceStatus(bool service, bool good) const;

    // Throws std::runtime_error naming the first member that is missing.
    Status statusFromJson(const QJsonDocument& document);

signals:
    void statusChanged();
    void printPageRequest(const QVariantMap& response);
    void printPageResponse(const QVariantMap& response);

public slots:
    // Connected in the constructor to every message of the client.
    void onReceived(const QByteArray& data, const QByteArray& topic);

private:
    void onStatus(const QJsonDocument& document);
    void onInfo(const QJsonDocument& document);
    void onPrintPageResponse(const QJsonDocument& document);

    Status mStatus;
    Info mInfo;
    // Topic keys are read from this instance on each message, not cached.
    Configuration mConfig{nullptr};
    // Not deleted by this class; it must outlive it.
    manager::MqttClient* mClient = nullptr;
};
