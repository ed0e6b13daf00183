#pragma once

#include "announcer/message_passenger.h"
#include "ferovo/trip/route.h"
#include "ferovo/trip/route_progress.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace manager {
class MqttClient;
}
class ObuManagerPrivate;
class ValidatorResult;

// The unit's link to the vehicle's on-board unit, on the OBU broker's client. It
// follows the OBU's route, progress and fare documents and the database service's
// device record and tells the rest of the unit when a route starts, progresses and
// ends; it answers the OBU's requests for the unit's info, status and configuration,
// reports validated tickets and cards, and passes on the master-data pointer,
// passenger messages and the tickets validated by the vehicle's validators.
class ObuManager : public QObject
{
    Q_OBJECT
public:
    static const QVariantMap Defaults;

    explicit ObuManager(manager::MqttClient* client, QObject* parent = nullptr);
    ~ObuManager() override;

signals:
    void routeStarted(const ferovo::Route& route);
    void routeEnded();
    void routeProgress(const ferovo::RouteProgress& progress);
    void remotelyValidatedTicket(const QVariantMap& ticket);
    void assetdata(const QString& assedDir, const QString& version);
    void messagePassenger(const Message::Passenger& message);

public slots:
    void getInfo();
    void getStatus();
    void getConfig();
    // The unit is out of service: the status topic gets the will document.
    void lostValidator();
    void scannedTicket(const ValidatorResult& result);
    void validatedCard(const ValidatorResult& result);

private:
    ObuManagerPrivate* d;
};
