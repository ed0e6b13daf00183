/*
 * Tests the display client on the unit's broker connection against a display emulated by the
 * service peer of PeerServiceTest. SetUp starts the service, which listens on the config request
 * topics, and then the unit, whose client gets the PISManager with its onlineChanged and
 * configChanged signals recorded into lists. displaySays publishes as the display and then
 * delivers posted events, so the client's handler has run before the checks. The tests cover
 * status rating and online changes, config requests, change-only config reports, setConfig
 * payloads, info, a root with a trailing slash and resubscription after a broker restart.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include <memory>

#include "manager/mqttclient.h"
#include "peers/PISManager.h"
#include "peers/networkmanager.h"
#include "support/messagelog.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"
#include "support/wait.h"

using testsupport::MessageLog;
using testsupport::waitUntil;

namespace {

// The display client on the unit's device-broker client, and the display emulated as an
// MQTT client that hears the configuration requests.
class PISManagerTest : public testsupport::PeerServiceTest
{
protected:
    // Virtual so that the subclass can give a root with a trailing slash; SetUp runs on the
    // finished object, so the override is the one used.
    virtual QString root() const { return QStringLiteral("vaxo/pisman"); }

    void SetUp() override
    {
        // The service hears everything under config/, which is where heard() finds the get and set
        // requests.
        startService(QStringLiteral("pisman"), "vaxo/pisman/config/#");
        // The client and its signal connections are made inside the unit's start, so no signal
        // sent after the client exists goes unrecorded.
        startUnit([this](manager::MqttClient& client) {
            pis = std::make_unique<PISManager>(&client, root());
            QObject::connect(pis.get(), &PISManager::onlineChanged, [this](bool online) { onlines.append(online); });
            QObject::connect(pis.get(), &PISManager::configChanged,
                             [this](const PISManager::Config& c) { configs.append(c); });
        });
    }

    // The display publishes; returns once the client's handler for that topic has run.
    void displaySays(const QByteArray& topic, const QByteArray& payload)
    {
        serviceSays(topic, payload);
        // The message reached the connection; its handler call is queued behind it.
        QCoreApplication::sendPostedEvents();
    }

    // Number of config requests the display has heard so far.
    int requests() { return heard("vaxo/pisman/config/get").size(); }

    testsupport::TempSettings settings;
    std::unique_ptr<PISManager> pis;
    QList<bool> onlines;
    QList<PISManager::Config> configs;
};

// Online follows only "service"; "device.active" moves the rating from GOOD to WARNING. A config
// request is sent on each change to online, not for every status.
TEST_F(PISManagerTest, StatusDrivesOnlineRatingAndOneRequestPerComingOnline)
{
    EXPECT_EQ(pis->serviceStatus(), QStringLiteral("CRITICAL"));
    MessageLog log(QStringLiteral("[PISManager] "));

    displaySays("vaxo/pisman/status", R"({"service":true,"device":{"active":true}})");
    EXPECT_EQ(onlines, QList<bool>{true});
    EXPECT_EQ(pis->serviceStatus(), QStringLiteral("GOOD"));
    ASSERT_EQ(requests(), 1);
    // The request carries no payload; the topic alone asks for the configuration.
    EXPECT_TRUE(service->lastPayload("vaxo/pisman/config/get").isEmpty());
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("[PISManager] Requesting PIS configuration")));

    displaySays("vaxo/pisman/status", R"({"service":true,"device":{"active":false}})");
    // Still online, so there is no new signal and no new request.
    EXPECT_EQ(onlines.size(), 1);
    EXPECT_EQ(pis->serviceStatus(), QStringLiteral("WARNING"));

    displaySays("vaxo/pisman/status", R"({"service":false,"device":{"active":true}})");
    EXPECT_EQ(onlines, (QList<bool>{true, false}));
    EXPECT_EQ(pis->serviceStatus(), QStringLiteral("CRITICAL"));

    // With no device object the rating is WARNING, but the change back to online sends the second
    // request.
    displaySays("vaxo/pisman/status", R"({"service":true})");
    EXPECT_EQ(onlines, (QList<bool>{true, false, true}));
    EXPECT_EQ(pis->serviceStatus(), QStringLiteral("WARNING"));
    EXPECT_EQ(requests(), 2);

    // Anything that is no JSON object reads as {}: offline.
    displaySays("vaxo/pisman/status", "");
    EXPECT_EQ(onlines.last(), false);
    EXPECT_EQ(requests(), 2);
}

// configChanged fires only when a report differs from the stored configuration, which starts out
// cleared.
TEST_F(PISManagerTest, ConfigurationChangesAreReportedOnce)
{
    // The first report equal to the cleared configuration is no change.
    displaySays("vaxo/pisman/config", R"({"update-media":{"ftpServer":"","pollIntervalMin":-1,"timeoutMsec":-1}})");
    EXPECT_TRUE(configs.isEmpty());

    const QByteArray report = R"({"update-media":{"ftpServer":"ftp://media","pollIntervalMin":15,"timeoutMsec":3000}})";
    displaySays("vaxo/pisman/config", report);
    displaySays("vaxo/pisman/config", report);
    ASSERT_EQ(configs.size(), 1);
    EXPECT_EQ(configs.last().ftpServer, QStringLiteral("ftp://media"));
    EXPECT_EQ(configs.last().pollIntervalMin, 15);
    EXPECT_EQ(configs.last().timeoutMsec, 3000);

    // A missing field reads as 0, which differs from 3000 and so counts as a change.
    displaySays("vaxo/pisman/config", R"({"update-media":{"ftpServer":"ftp://media","pollIntervalMin":15}})");
    ASSERT_EQ(configs.size(), 2);
    EXPECT_EQ(configs.last().timeoutMsec, 0);

    // Text that is not JSON reads as an empty config, which still differs from the last one and is
    // reported.
    displaySays("vaxo/pisman/config", "not json");
    ASSERT_EQ(configs.size(), 3);
    EXPECT_EQ(configs.last(), (PISManager::Config{QString(), 0, 0}));
}

TEST_F(PISManagerTest, SetConfigSendsTheDocumentAndKeepsTheReportedOne)
{
    // A default Config is sent with -1 for interval and timeout and an empty server.
    pis->setConfig(PISManager::Config());
    pis->setConfig(PISManager::Config{QStringLiteral("ftp://x"), 5, 250});
    const auto sent = heard("vaxo/pisman/config/set");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).payload,
              QByteArray(R"({"update-media":{"ftpServer":"","pollIntervalMin":-1,"timeoutMsec":-1}})"));
    EXPECT_EQ(sent.at(1).payload,
              QByteArray(R"({"update-media":{"ftpServer":"ftp://x","pollIntervalMin":5,"timeoutMsec":250}})"));
    // Sending a configuration does not change the one reported by the display.
    EXPECT_TRUE(configs.isEmpty());
}

TEST_F(PISManagerTest, InfoIsKeptAndConfigurationPrintsAsABlock)
{
    displaySays("vaxo/pisman/info", R"({"device":{"model":"PIS-42"},"service":{"version":"5.0.1"}})");
    EXPECT_EQ(pis->info().model, QStringLiteral("PIS-42"));
    EXPECT_EQ(pis->info().version, QStringLiteral("5.0.1"));
    // An empty info payload clears both fields.
    displaySays("vaxo/pisman/info", "");
    EXPECT_EQ(pis->info().model, QString());
    EXPECT_EQ(pis->info().version, QString());

    EXPECT_EQ(PISManager::Config({QStringLiteral("ftp://m"), 10, 500}).toString(),
              QStringLiteral("--- PIS MEDIA CONFIG -------------\n"
                             "FTP Server    : ftp://m\n"
                             "Poll interval : 10 min(s)\n"
                             "Timeout       : 500 msec(s)\n"
                             "----------------------------------"));
}

// Same tests' fixture with the root ending in a slash.
class PISManagerSlashTest : public PISManagerTest
{
protected:
    QString root() const override { return QStringLiteral("vaxo/pisman/"); }
};

TEST_F(PISManagerSlashTest, RootWithTrailingSlashGetsNoSecondOne)
{
    // The slash is not doubled when a subtopic is appended, and the status still reaches the
    // client.
    EXPECT_EQ(pis->fullTopic(QStringLiteral("status")), QStringLiteral("vaxo/pisman/status"));
    displaySays("vaxo/pisman/status", R"({"service":true,"device":{"active":true}})");
    EXPECT_EQ(onlines, QList<bool>{true});
    EXPECT_EQ(requests(), 1);
}

TEST_F(PISManagerTest, BrokerRestartRenewsEverySubscriptionOnce)
{
    // A second client on the same unit connection, which must still receive its own status after
    // the restart.
    NetworkManager network(&unit->client());
    // Earlier subscription lines are handled before the log starts counting.
    flush();
    MessageLog log(QStringLiteral("[MqttClient] Subscribed to topic : vaxo/pisman/"));

    broker->stop();
    // Both clients must lose the connection first, so that the test covers a real reconnect.
    ASSERT_TRUE(waitUntil([this] { return !unit->isConnected() && !service->isConnected(); }, 10000));
    ASSERT_TRUE(broker->start());
    ASSERT_TRUE(waitUntil([this] { return unit->isConnected() && service->isConnected(); }, 20000));
    flush();

    // Each of the client's subscriptions is renewed once, not once per reconnect handler.
    EXPECT_EQ(log.count(QStringLiteral("[MqttClient] Subscribed to topic : vaxo/pisman/status")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[MqttClient] Subscribed to topic : vaxo/pisman/info")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[MqttClient] Subscribed to topic : vaxo/pisman/config")), 1);

    displaySays("vaxo/pisman/status", R"({"service":true,"device":{"active":true}})");
    EXPECT_EQ(onlines, QList<bool>{true});
    EXPECT_EQ(requests(), 1);
    displaySays("vaxo/pisman/config", R"({"update-media":{"ftpServer":"a","pollIntervalMin":1,"timeoutMsec":2}})");
    EXPECT_EQ(configs.size(), 1);

    serviceSays("vaxo/network/status", R"({"service":true,"state":4})");
    EXPECT_EQ(network.serviceStatus(), QStringLiteral("GOOD"));
}

}  // namespace
