#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "peers/printman_p.h"

namespace manager {
class MqttClient;
}

// Client of the ticket-printer service. It only monitors: the last status and info
// documents are kept and the service is rated; printing is ordered elsewhere.
class PrinterManager : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    PrinterManager(manager::MqttClient* client, QObject* parent = nullptr);
    ~PrinterManager() override;
    PrinterManager(const PrinterManager&) = delete;
    PrinterManager& operator=(const PrinterManager&) = delete;

    PrinterManagerPrivate::Status getStatus() const;
    PrinterManagerPrivate::Info infoStruct() const;
    QString serviceStatus() const;

signals:
    void statusChanged();
    void printPageRequest(const QVariantMap& response);
    void printPageResponse(const QVariantMap& response);

private:
    PrinterManagerPrivate* d;
};
