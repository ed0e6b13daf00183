#pragma once

#include "announcer/message_passenger.h"
#include "ferovo/trip/fare_products.h"
#include "ferovo/trip/route.h"
#include "ferovo/trip/route_progress.h"
#include "manager/configuration.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace manager {
class MqttClient;
}
class ValidatorResult;

// The OBU link's state and handlers. It collects the four documents that make up the
// trip (route, progress and fares from the OBU, vehicle/carrier/device from the
// database service's status), checks that they agree and announces the route; it also
// answers the OBU's requests for the unit's own documents and reports validations.
// Main thread only: the broker client delivers here and every receiver lives here too.
class ObuManagerPrivate : public QObject
{
    Q_OBJECT
public:
    explicit ObuManagerPrivate(manager::MqttClient* client, QObject* parent = nullptr);

    void getInfo();
    void getStatus();
    void getConfig();
    void lostValidator();
    void scannedTicket(const ValidatorResult& result);
    void validatedCard(const ValidatorResult& result);

signals:
    void routeStarted(const ferovo::Route& route);
    void routeEnded();
    void routeProgress(const ferovo::RouteProgress& progress);
    void remotelyValidatedTicket(const QVariantMap& ticket);
    void assetdata(const QString& assedDir, const QString& version);
    void messagePassenger(const Message::Passenger& message);

private slots:
    void onReceived(const QByteArray& data, const QByteArray& topic);
    void onRoute(const QJsonDocument& doc);
    void onProgress(const QJsonDocument& doc);
    void onFare(const QJsonDocument& doc);
    void onDbStatus(const QJsonDocument& doc);
    void onAssetdata(const QJsonDocument& doc);
    void onRemotelyValidatedTicket(const QJsonDocument& doc);
    void onAnnouncements(const QJsonDocument& doc);

private:
    // Runs the consistency check over what is stored and starts or ends the route.
    void trigger();
    void endRoute();
    void publish(const QByteArray& payload, const QString& topicKey, bool retain);
    // Publishes the status document that says what the controller last told: in service
    // (getStatus) or not (lostValidator).
    void answerStatus();
    QByteArray outOfService() const;
    bool isTopic(const QByteArray& topic, const char* key) const;
    bool topicMatches(const QString& filter, const QByteArray& topic);

    Configuration mConfig{nullptr};
    // Compiled subscription filters, by filter text (main thread only).
    QHash<QString, QRegularExpression> mFilterPatterns;
    manager::MqttClient* mClient = nullptr;
    bool mRouteActive = false;
    bool mInService = true;
    std::shared_ptr<ferovo::FareProducts> mFareProducts;
    std::shared_ptr<ferovo::Route> mRoute;
    std::shared_ptr<ferovo::RouteProgress> mRouteProgress;
    std::shared_ptr<QString> mVehicleId;
    std::shared_ptr<int> mCarrierId;
    int mDeviceId = 0;
};
