#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "cards/rfidcardfactory.h"
#include "inspection/inspectorresult.h"
#include "inspection/rfidinspectorfactory.h"
#include "manager/configuration.h"

class DBManager;
class RfidInspector;
class RfidManager;

namespace manager {
class MqttClient;
}

// Inspection mode: while the sales UI shows its inspection view, each card the
// reader reports is read, handed to the inspector of its format, and the
// verdict is shown on the reader's LEDs and published. Nothing is written to
// an inspected card, except the write request that completes a bank card's
// reader transaction. Lives on the main thread; starts unblocked, and the
// controller blocks it at once.
class CardInspector : public QObject
{
    Q_OBJECT
public:
    CardInspector(manager::MqttClient* client, DBManager& dbManager, QObject* parent = nullptr);
    ~CardInspector() override;

    void initCardInspectors();
    // While blocked, the reader's card messages are dropped, not queued.
    void blockRfidSignals(bool block);

    void onRfidError(const QVariantMap& error);
    void sendInspectionError();

signals:
    // One per inspected card, valid or not.
    void inspectedCard(InspectorResult res);
    // One per card message that was not inspected.
    void cardInspectionError();

public slots:
    void onCardAutoread(const QVariantMap& card);

private:
    Configuration config;
    DBManager& dbManager;
    RfidManager* rfidManager = nullptr;
    QMap<QString, RfidInspector*> inspectors;
    RfidCardFactory cardFactory;
    RfidInspectorFactory inspectorFactory;
};
