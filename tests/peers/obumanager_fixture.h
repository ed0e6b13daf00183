#pragma once

#include "manager/configuration.h"
#include "manager/mqttclient.h"
#include "peers/obumanager.h"
#include "support/broker.h"
#include "support/messagelog.h"
#include "support/fixtures.h"
#include "support/mqttpeer.h"
#include "support/tempsettings.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace obutest {

// Topics of the emulated OBU and database service, and the unit's own root.
inline const QByteArray kBase = "vaxo/validator/ZT0042";
inline const QByteArray kRoute = "vaxo/obu/services/route";
inline const QByteArray kProgress = "vaxo/obu/services/route/progress";
inline const QByteArray kFare = "vaxo/obu/services/fare";
inline const QByteArray kDbStatus = "vaxo/db/status";
inline const QByteArray kAssetdata = "vaxo/obu/services/masterdata";
inline const QByteArray kAnnouncements = "vaxo/obu/services/announcements";

inline QByteArray dbStatus(const char* vehicle, int carrier, int device)
{
    QJsonObject deviceJson{{"vehicleUuid", vehicle}, {"carrierId", carrier}, {"id", device}, {"userId", 7}};
    return QJsonDocument(QJsonObject{{"service", true}, {"state", 1}, {"device", deviceJson}}).toJson();
}

inline QByteArray trip(const char* name)
{
    return testsupport::loadFixture("trip", name);
}

// Collects the "[obu] " lines that the link logs, by level.
class ObuLog : public testsupport::MessageLog
{
public:
    ObuLog() : MessageLog(QStringLiteral("[obu] ")) {}
};

// The unit's OBU link on a real broker, with the OBU and the database service as one
// MQTT client of the test. The link's signals are recorded as short texts:
//   "started <axis> vehicle=<id> carrier=<id> device=<id> fares=<n>", "ended",
//   "progress <event> <stop>", "ticket <compact json>", "asset <path>|<version>",
//   "message <id>".
class ObuLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("v1.1.33"));
        ASSERT_TRUE(mBroker.start());
        setSetting("obu/base", QString::fromUtf8(kBase));
        mObu = std::make_unique<testsupport::MqttPeer>(mBroker.port(), QStringLiteral("obu-emulator"));
        ASSERT_TRUE(mObu->connectAndWait());
    }

    void TearDown() override
    {
        mLink.reset();
        mUnit.reset();
    }

    void setSetting(const char* key, const QVariant& value) { Configuration().set(QLatin1String(key), value); }

    // Builds the link on the unit's broker client, connects it and waits until every
    // subscription is in force and every retained document has been handled.
    void startLink(const QList<QByteArray>& extraSubscriptions = {})
    {
        mUnit = std::make_unique<manager::MqttClient>();
        mUnit->setHostname(mBroker.host());
        mUnit->setPort(mBroker.port());
        mUnit->setClientId(QStringLiteral("validator-ZT0042"));
        mLink = std::make_unique<ObuManager>(mUnit.get());
        // Other components on the same connection subscribe to their own topics.
        for (const QByteArray& filter : extraSubscriptions)
            mUnit->subscribe(filter, 0);
        record();
        mUnit->connect();
        ASSERT_TRUE(sync(true));
    }

    // Round trip through the link: everything the OBU sent before has been handled.
    // The marker is a passenger message, on the last topic the link subscribes to.
    bool sync(bool untilSubscribed = false)
    {
        const int n = ++mSyncSent;
        const QByteArray marker =
            QJsonDocument(QJsonObject{{"id", n}, {"sender", "sync"}}).toJson(QJsonDocument::Compact);
        const auto seen = [this, n] { return mSyncSeen >= n; };
        if (!untilSubscribed) {
            mObu->publish(kAnnouncements + "/sync", marker);
            return testsupport::waitUntil(seen, 5000);
        }
        // Before the subscriptions are in force the marker is lost: send it again.
        for (int attempt = 0; attempt < 100; ++attempt) {
            mObu->publish(kAnnouncements + "/sync", marker);
            if (testsupport::waitUntil(seen, 50))
                return true;
        }
        return false;
    }

    // Publishes as the OBU or the database service and waits until the link handled it.
    void send(const QByteArray& topic, const QByteArray& payload, bool retain = false)
    {
        mObu->publish(topic, payload, 0, retain);
        ASSERT_TRUE(sync());
    }

    QStringList takeEvents() { return std::exchange(mEvents, {}); }

    // Runs route, fares and database status until the route is running.
    void startRoute()
    {
        send(kRoute, trip("route_start.json"));
        send(kFare, trip("fares.json"));
        send(kDbStatus, dbStatus("veh-7", 3, 42));
        ASSERT_EQ(takeEvents(), (QStringList{"ended", "ended", "started 101 vehicle=veh-7 carrier=3 device=42 fares=7",
                                             "progress 0 5001"}));
        mLog.clear();
    }

    // Logs every subscription, so that a test can read at which QoS the link subscribed.
    testsupport::Broker mBroker{{QStringLiteral("log_type subscribe")}};
    testsupport::TempSettings mSettings;
    ObuLog mLog;
    std::unique_ptr<testsupport::MqttPeer> mObu;
    std::unique_ptr<manager::MqttClient> mUnit;
    std::unique_ptr<ObuManager> mLink;
    QStringList mEvents;
    QList<Message::Passenger> mMessages;
    QList<ferovo::Route> mRoutes;

private:
    void record()
    {
        ObuManager* link = mLink.get();
        QObject::connect(link, &ObuManager::routeStarted, link, [this](const ferovo::Route& route) {
            mRoutes << route;
            mEvents << QStringLiteral("started %1 vehicle=%2 carrier=%3 device=%4 fares=%5")
                           .arg(route.getAxisId())
                           .arg(route.getVehicleId())
                           .arg(route.getCarrierId())
                           .arg(route.getDeviceId())
                           .arg(route.getFareProducts().size());
        });
        QObject::connect(link, &ObuManager::routeEnded, link, [this] { mEvents << QStringLiteral("ended"); });
        QObject::connect(link, &ObuManager::routeProgress, link, [this](const ferovo::RouteProgress& progress) {
            mEvents << QStringLiteral("progress %1 %2").arg(progress.getEventType()).arg(progress.getStopId());
        });
        QObject::connect(link, &ObuManager::remotelyValidatedTicket, link, [this](const QVariantMap& ticket) {
            mEvents << QStringLiteral("ticket ")
                           + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(ticket)).toJson(QJsonDocument::Compact));
        });
        QObject::connect(link, &ObuManager::assetdata, link, [this](const QString& dir, const QString& version) {
            mEvents << QStringLiteral("asset ") + dir + QLatin1Char('|') + version;
        });
        QObject::connect(link, &ObuManager::messagePassenger, link, [this](const Message::Passenger& message) {
            if (message.toJson().object().value(QStringLiteral("sender")).toString() == QLatin1String("sync")) {
                mSyncSeen = qMax(mSyncSeen, message.getId());
                return;
            }
            mMessages << message;
            mEvents << QStringLiteral("message %1").arg(message.getId());
        });
    }

    int mSyncSent = 0;
    int mSyncSeen = 0;
};

}  // namespace obutest
