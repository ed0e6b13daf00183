#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "manager/configuration.h"

namespace manager {
class MqttClient;
}

// Client of the software-update service: whether it runs, the installed bundle's version
// and the service's own version. It only listens and rates the service.
class UpdateManager : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    UpdateManager(manager::MqttClient* client, QObject* parent = nullptr);

    // The installed software bundle, from the last status document.
    QString bundleVersion() const { return mBundleVersion; }
    // The update service's own version, from the last info document.
    QString version() const { return mVersion; }

    QString serviceStatus() const;
    QString calculateServiceStatus(bool service, bool active) const;

signals:
    void status(QVariantMap status);
    void info(QVariantMap info);

public slots:
    void onReceived(const QByteArray& data, const QByteArray& topic);

private:
    // Not running until the service says it is.
    bool mService = false;
    QString mBundleVersion;
    QString mVersion;
    Configuration mConfig{nullptr};
};
