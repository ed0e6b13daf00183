#include "peers/obumanager_p.h"

#include "ferovo/trip/trip_json.h"
#include "manager/mqttclient.h"
#include "peers/peerclient.h"
#include "validator/validatorresult.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <exception>

namespace {

const char kTag[] = "[obu] ";
const QString kClearing = QStringLiteral(". Clearing stored route/fare.");

// The payload of the status document while the unit is in service.
const QByteArray kStatusInService = QByteArrayLiteral("{\"service\": true}");

QString eventName(int eventType)
{
    switch (eventType) {
    case ferovo::RouteProgress::Approaching:
        return QStringLiteral("Approaching");
    case ferovo::RouteProgress::Arrived:
        return QStringLiteral("Arrived");
    case ferovo::RouteProgress::Leaving:
        return QStringLiteral("Leaving");
    default:
        return QStringLiteral("Undefined");
    }
}

QString axisMismatch(int routeAxisId, const QString& other, int otherAxisId)
{
    return QStringLiteral("Route.axisId(") + QString::number(routeAxisId) + QStringLiteral(") ")
           + QStringLiteral("does not match ") + other + QStringLiteral(".axisId(")
           + QString::number(otherAxisId) + QStringLiteral(")");
}

// The pattern of a subscription filter in which every "+" stands for one topic level of
// one or more characters. Every other character, "#" included, is taken literally, so no
// configured topic can make a bad pattern.
QRegularExpression filterPattern(const QString& filter)
{
    QStringList pieces = filter.split(QLatin1Char('+'));
    for (QString& piece : pieces)
        piece = QRegularExpression::escape(piece);
    return QRegularExpression(QRegularExpression::anchoredPattern(pieces.join(QStringLiteral("[^/]+"))));
}

}  // namespace

ObuManagerPrivate::ObuManagerPrivate(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , mClient(client)
{
    connect(mClient, &manager::MqttClient::received, this, &ObuManagerPrivate::onReceived);

    // Subscriptions are made once; the client renews them on every connect.
    peers::subscribeAll(mClient, mConfig, QStringLiteral("obu/sub_qos"),
                        {"obu/sub_barcode", "obu/sub_db_status", "obu/sub_info", "obu/sub_status", "obu/sub_config",
                         "obu/sub_route", "obu/sub_progress", "obu/sub_fare", "obu/sub_assetdata",
                         "obu/sub_announcements"});
}

bool ObuManagerPrivate::topicMatches(const QString& filter, const QByteArray& topic)
{
    // Every message on the shared connection comes through here: a pattern is built once per
    // filter, not once per message.
    auto it = mFilterPatterns.constFind(filter);
    if (it == mFilterPatterns.constEnd())
        it = mFilterPatterns.insert(filter, filterPattern(filter));
    return it->match(QString::fromUtf8(topic)).hasMatch();
}

bool ObuManagerPrivate::isTopic(const QByteArray& topic, const char* key) const
{
    return topic == peers::topicOf(mConfig, QLatin1String(key));
}

void ObuManagerPrivate::onReceived(const QByteArray& data, const QByteArray& topic)
{
    // The connection is shared with the database-service link: every message is read
    // first, ours or not, and only then sorted by topic.
    QJsonObject json;
    if (!peers::readPayload(kTag, data, topic, json))
        return;
    const QJsonDocument doc(json);

    if (isTopic(topic, "obu/sub_info"))
        getInfo();
    else if (isTopic(topic, "obu/sub_status"))
        answerStatus();
    else if (isTopic(topic, "obu/sub_config"))
        getConfig();
    else if (isTopic(topic, "obu/sub_route"))
        onRoute(doc);
    else if (isTopic(topic, "obu/sub_assetdata"))
        onAssetdata(doc);
    else if (isTopic(topic, "obu/sub_progress"))
        onProgress(doc);
    else if (isTopic(topic, "obu/sub_fare"))
        onFare(doc);
    else if (isTopic(topic, "obu/sub_db_status"))
        onDbStatus(doc);
    else if (topicMatches(mConfig.get(QStringLiteral("obu/sub_barcode")).toString(), topic))
        onRemotelyValidatedTicket(doc);
    else if (topicMatches(mConfig.get(QStringLiteral("obu/sub_announcements")).toString(), topic))
        onAnnouncements(doc);
}

void ObuManagerPrivate::onRoute(const QJsonDocument& doc)
{
    qInfo().noquote() << kTag + QStringLiteral("Route received");
    const QJsonObject json = doc.object();
    if (json.isEmpty()) {
        qInfo().noquote() << kTag + QStringLiteral("Empty route received. Clearing...");
        mRoute.reset();
        endRoute();
        return;
    }

    try {
        mRoute = std::make_shared<ferovo::Route>(json);
    } catch (const std::exception& e) {
        mRoute.reset();
        qCritical().noquote() << kTag + QString::fromUtf8(e.what());
        // The route that the consumers run on is gone: end it rather than let them
        // validate against a trip the OBU has since replaced.
        if (mRouteActive)
            endRoute();
        return;
    }
    trigger();
}

void ObuManagerPrivate::onProgress(const QJsonDocument& doc)
{
    const QJsonObject json = doc.object();
    if (json.isEmpty()) {
        qInfo().noquote() << kTag + QStringLiteral("Empty route progress received. Ignoring...");
        return;
    }

    try {
        mRouteProgress = std::make_shared<ferovo::RouteProgress>(json);
    } catch (const std::exception& e) {
        mRouteProgress.reset();
        qCritical().noquote() << kTag + QStringLiteral("Route progress parsing failed: ")
                                     + QString::fromUtf8(e.what());
        return;
    }
    qInfo().noquote() << kTag + QStringLiteral("Route progress: ") + eventName(mRouteProgress->getEventType())
                             + QLatin1Char(' ') + QString::number(mRouteProgress->getStopId());

    if (!mRouteActive || !mRoute) {
        trigger();
        return;
    }
    // Hold our own references: a receiver may run a nested event loop in which the
    // next document replaces what is stored.
    const std::shared_ptr<ferovo::Route> route = mRoute;
    const std::shared_ptr<ferovo::RouteProgress> progress = mRouteProgress;
    if (route->canAcceptRouteProgress(*progress))
        emit routeProgress(*progress);
}

void ObuManagerPrivate::onFare(const QJsonDocument& doc)
{
    qInfo().noquote() << kTag + QStringLiteral("Route fares received");
    const QJsonObject json = doc.object();
    if (json.isEmpty()) {
        qInfo().noquote() << kTag + QStringLiteral("Empty fare received. Clearing...");
        mFareProducts.reset();
        endRoute();
        return;
    }

    std::shared_ptr<ferovo::FareProducts> fares;
    try {
        fares = std::make_shared<ferovo::FareProducts>(json);
    } catch (const std::exception& e) {
        mFareProducts.reset();
        qCritical().noquote() << kTag + QString::fromUtf8(e.what());
        return;
    }
    if (fares->isCorrupted())
        mFareProducts.reset();
    else
        mFareProducts = fares;
    trigger();
}

void ObuManagerPrivate::onDbStatus(const QJsonDocument& doc)
{
    qInfo().noquote() << kTag + QStringLiteral("Database status received");
    const QJsonObject device = doc.object().value(QStringLiteral("device")).toObject();

    const QString vehicleId = device.value(QStringLiteral("vehicleUuid")).toString();
    qInfo().noquote() << kTag + QStringLiteral("Setting VehicleId =") + vehicleId;
    mVehicleId = std::make_shared<QString>(vehicleId);

    const int carrierId = ferovo::tripjson::toInt(device.value(QStringLiteral("carrierId")));
    qInfo().noquote() << kTag + QStringLiteral("Setting CarrierID = ") + QString::number(carrierId);
    mCarrierId = std::make_shared<int>(carrierId);

    mDeviceId = ferovo::tripjson::toInt(device.value(QStringLiteral("id")));
    qInfo().noquote() << kTag + QStringLiteral("Setting DeviceId =") + QString::number(mDeviceId);

    // A running route keeps the ids it was started with until the next check.
    if (!mRouteActive)
        trigger();
}

void ObuManagerPrivate::trigger()
{
    const bool requireProgress = mConfig.get(QStringLiteral("obu/requireRouteProgress")).toBool();

    QString failure;
    if (requireProgress && !mRouteProgress)
        failure = QStringLiteral("Does not have route progress");
    else if (!mRoute)
        failure = QStringLiteral("Does not have route");
    else if (!mFareProducts)
        failure = QStringLiteral("Does not have fare products");
    else if (!mVehicleId)
        failure = QStringLiteral("Does not have VehicleId");
    else if (!mCarrierId)
        failure = QStringLiteral("Does not have CarrierId");
    else if (mRoute->getStatus() != ferovo::Route::Started)
        failure = QStringLiteral("Route status is not 'started'");
    else if (mFareProducts->getAxisId() != mRoute->getAxisId())
        failure = axisMismatch(mRoute->getAxisId(), QStringLiteral("FareProducts"), mFareProducts->getAxisId());
    else if (mRouteProgress && mRouteProgress->getAxisId() != mRoute->getAxisId()) {
        const QString mismatch =
            axisMismatch(mRoute->getAxisId(), QStringLiteral("RouteProgress"), mRouteProgress->getAxisId());
        if (requireProgress) {
            failure = mismatch;
        } else {
            // Without a required progress a stale one from another axis is only dropped.
            qInfo().noquote() << kTag + mismatch + QStringLiteral(". Ignoring...");
            mRouteProgress.reset();
        }
    }

    if (!failure.isEmpty()) {
        // What is stored stays: the next document may complete or correct the set.
        qWarning().noquote() << kTag + failure + kClearing;
        endRoute();
        return;
    }

    mRoute->setFareProducts(*mFareProducts);
    mRoute->setVehicleId(*mVehicleId);
    mRoute->setCarrierId(*mCarrierId);
    mRoute->setDeviceId(mDeviceId);
    mRoute->log();

    // Hold our own references: a receiver may run a nested event loop in which the
    // next document replaces what is stored.
    const std::shared_ptr<ferovo::Route> route = mRoute;
    const std::shared_ptr<ferovo::RouteProgress> progress = mRouteProgress;
    mRouteActive = true;
    emit routeStarted(*route);
    if (progress) {
        qInfo().noquote() << kTag + QStringLiteral("Starting route");
        emit routeProgress(*progress);
    } else {
        // Until the OBU reports the vehicle's position, take it at the first stop;
        // this made-up progress is not kept.
        qInfo().noquote() << kTag + QStringLiteral("Starting route with fake RouteProgress");
        emit routeProgress(route->getFirstRouteProgress());
    }
}

void ObuManagerPrivate::endRoute()
{
    mRouteActive = false;
    emit routeEnded();
}

void ObuManagerPrivate::publish(const QByteArray& payload, const QString& topicKey, bool retain)
{
    mClient->publish(payload, peers::topicOf(mConfig, topicKey), peers::qosOf(mConfig, QStringLiteral("obu/pub_qos")),
                     retain);
}

void ObuManagerPrivate::getInfo()
{
    qDebug().noquote() << kTag + QStringLiteral("Get info");
    QJsonObject info;
    // The build's date and time, as "Oct 16 2023 08:19:47".
    info.insert(QStringLiteral("timestamp"), QStringLiteral(__DATE__ " " __TIME__));
    info.insert(QStringLiteral("version"), QCoreApplication::applicationVersion());
    publish(QJsonDocument(info).toJson(QJsonDocument::Indented), QStringLiteral("obu/pub_info"), true);
}

void ObuManagerPrivate::getStatus()
{
    mInService = true;
    answerStatus();
}

void ObuManagerPrivate::answerStatus()
{
    qDebug().noquote() << kTag + QStringLiteral("Get status");
    // The OBU's own request must not put a unit that is out of service back in service.
    publish(mInService ? kStatusInService : outOfService(), QStringLiteral("obu/pub_status"), true);
}

QByteArray ObuManagerPrivate::outOfService() const
{
    return mConfig.get(QStringLiteral("obu/will_message")).toString().toUtf8();
}

void ObuManagerPrivate::getConfig()
{
    qDebug().noquote() << kTag + QStringLiteral("Get config");
    // The document leaves the unit: the configuration masks the secret settings in it.
    publish(mConfig.toJsonDoc().toJson(QJsonDocument::Indented), QStringLiteral("obu/pub_config"), true);
}

void ObuManagerPrivate::lostValidator()
{
    qInfo().noquote() << kTag + QStringLiteral("Local unit is not operational, sending status to OBU");
    mInService = false;
    publish(outOfService(), QStringLiteral("obu/pub_status"), true);
}

void ObuManagerPrivate::scannedTicket(const ValidatorResult& result)
{
    qInfo().noquote() << kTag + QStringLiteral("Publishing validated ticket data to OBU");
    publish(QJsonDocument(result.toJson()).toJson(QJsonDocument::Indented), QStringLiteral("obu/pub_barcode"),
            false);
}

void ObuManagerPrivate::validatedCard(const ValidatorResult& result)
{
    qInfo().noquote() << kTag + QStringLiteral("Publishing validated card data to OBU");
    publish(QJsonDocument(result.toJson()).toJson(QJsonDocument::Indented), QStringLiteral("obu/pub_rfid"), false);
}

void ObuManagerPrivate::onAssetdata(const QJsonDocument& doc)
{
    const QJsonObject json = doc.object();
    emit assetdata(json.value(QStringLiteral("path")).toString(), json.value(QStringLiteral("version")).toString());
}

void ObuManagerPrivate::onRemotelyValidatedTicket(const QJsonDocument& doc)
{
    qInfo().noquote() << kTag + QStringLiteral("Got remotely validated ticket");
    emit remotelyValidatedTicket(doc.object().toVariantMap());
}

void ObuManagerPrivate::onAnnouncements(const QJsonDocument& doc)
{
    qInfo().noquote() << kTag + QStringLiteral("Got new message for passengers");
    Message::Passenger message;
    try {
        message = Message::Passenger(doc.object());
    } catch (const std::exception& e) {
        qCritical().noquote() << kTag + QString::fromUtf8(e.what());
        return;
    }
    emit messagePassenger(message);
}
