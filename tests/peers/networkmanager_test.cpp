/*
 * Drives the network and update clients through one emulated service peer, checking what each
 * keeps from a payload, how it rates its service and which signal each topic raises. SetUp starts
 * the service peer before the unit and creates both clients inside the unit's startup callback, so
 * they exist only once the unit's broker client does. Every signal is wired into its own list; the
 * tests publish with serviceSays, then read both the clients' accessors and those lists.
 * signalCount adds the lists up so a test can check that bad input raised no signal at all.
 */
#include <gtest/gtest.h>

#include <memory>

#include "manager/mqttclient.h"
#include "peers/networkmanager.h"
#include "peers/update.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"


namespace {

// The network and update clients on the unit's device-broker client; both services are
// one emulated MQTT client.
class NetworkUpdateTest : public testsupport::PeerServiceTest
{
protected:
    void SetUp() override
    {
        // The peer's subscription matches none of the topics used here, so it only publishes.
        startService(QStringLiteral("network-and-update"), "vaxo/none");
        startUnit([this](manager::MqttClient& client) {
            network = std::make_unique<NetworkManager>(&client);
            update = std::make_unique<UpdateManager>(&client);
            // Builds a slot that appends each emitted map to the list it was given; the list is
            // captured by reference, so it must be a fixture member.
            const auto into = [](QList<QVariantMap>& list) {
                return [&list](const QVariantMap& m) { list.append(m); };
            };
            QObject::connect(network.get(), &NetworkManager::status, into(networkStatuses));
            QObject::connect(network.get(), &NetworkManager::info, into(networkInfos));
            QObject::connect(network.get(), &NetworkManager::modemConfig, into(modemConfigs));
            QObject::connect(update.get(), &UpdateManager::status, into(updateStatuses));
            QObject::connect(update.get(), &UpdateManager::info, into(updateInfos));
        });
    }

    // Counts emissions across both clients, so one comparison shows that nothing was emitted.
    int signalCount() const
    {
        return networkStatuses.size() + networkInfos.size() + modemConfigs.size() + updateStatuses.size()
               + updateInfos.size();
    }

    testsupport::TempSettings settings;
    std::unique_ptr<NetworkManager> network;
    std::unique_ptr<UpdateManager> update;
    QList<QVariantMap> networkStatuses, networkInfos, modemConfigs, updateStatuses, updateInfos;
};

TEST_F(NetworkUpdateTest, NetworkStatusIsKeptAndRated)
{
    // Before any status arrives the network service is rated critical.
    EXPECT_EQ(network->serviceStatus(), QStringLiteral("CRITICAL"));
    struct Case {
        QByteArray payload;
        int state;
        const char* address;
        const char* rating;
    };
    // Service true with state 4 or 5 rates GOOD and state 3 WARNING; service false is CRITICAL
    // even with a state and address. A non-integer state reads as 0 and a numeric address as
    // empty, yet the case still rates WARNING; a text "service" or a top-level array rates
    // CRITICAL.
    const Case cases[] = {
        {R"({"service":true,"state":4})", 4, "", "GOOD"},
        {R"({"service":true,"state":3,"primaryConnection":{"ipv4":{"address":"10.0.0.7"}}})", 3, "10.0.0.7", "WARNING"},
        {R"({"service":true,"state":5})", 5, "", "GOOD"},
        {R"({"service":false,"state":7,"primaryConnection":{"ipv4":{"address":"10.0.0.8"}}})", 7, "10.0.0.8",
         "CRITICAL"},
        {R"({"service":true,"state":4.5,"primaryConnection":{"ipv4":{"address":17}}})", 0, "", "WARNING"},
        {R"({"service":"yes","state":"6"})", 0, "", "CRITICAL"},
        {R"([{"service":true,"state":4}])", 0, "", "CRITICAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.constData());
        const int before = networkStatuses.size();
        serviceSays("vaxo/network/status", c.payload);
        // Every payload, the odd ones included, raises exactly one status signal.
        ASSERT_EQ(networkStatuses.size(), before + 1);
        EXPECT_EQ(network->statusStruct().state, c.state);
        EXPECT_EQ(network->statusStruct().ipv4Address, QString::fromLatin1(c.address));
        EXPECT_EQ(network->serviceStatus(), QString::fromLatin1(c.rating));
    }
    // The array payload is passed on as an empty map.
    EXPECT_TRUE(networkStatuses.last().isEmpty());
    EXPECT_EQ(networkInfos.size() + modemConfigs.size(), 0);
}

TEST_F(NetworkUpdateTest, NetworkInfoAndModemConfigurationAreKeptApart)
{
    serviceSays("vaxo/network/status", R"({"service":true,"state":4})");
    serviceSays("vaxo/network/info", R"({"service":{"type":"network","version":"3.2.1"}})");
    EXPECT_EQ(network->infoStruct().type, QStringLiteral("network"));
    EXPECT_EQ(network->infoStruct().version, QStringLiteral("3.2.1"));
    ASSERT_EQ(networkInfos.size(), 1);

    // The modem configuration changes the APN and is emitted whole, including fields such as the
    // PIN, while status and info stay as they were.
    serviceSays("vaxo/network/modem/config", R"({"apn":"internet.vaxo","pin":"0000"})");
    EXPECT_EQ(network->apn(), QStringLiteral("internet.vaxo"));
    ASSERT_EQ(modemConfigs.size(), 1);
    EXPECT_EQ(modemConfigs.last().value("pin").toString(), QStringLiteral("0000"));
    EXPECT_EQ(network->statusStruct().state, 4);
    EXPECT_EQ(network->infoStruct().version, QStringLiteral("3.2.1"));

    // An info document with no type and a numeric version clears both fields; the APN is
    // unaffected.
    serviceSays("vaxo/network/info", R"({"service":{"version":3}})");
    EXPECT_EQ(network->infoStruct().type, QString());
    EXPECT_EQ(network->infoStruct().version, QString());
    EXPECT_EQ(network->apn(), QStringLiteral("internet.vaxo"));
}

TEST_F(NetworkUpdateTest, UpdateFlagRatesTheServiceAndTheTwoVersionsStayApart)
{
    EXPECT_EQ(update->serviceStatus(), QStringLiteral("CRITICAL"));

    // The status payload's version is the bundle version; only the info topic sets version(), so
    // each keeps its own value.
    serviceSays("vaxo/update/status", R"({"updateman":true,"version":"2026.1"})");
    EXPECT_EQ(update->serviceStatus(), QStringLiteral("GOOD"));
    EXPECT_EQ(update->bundleVersion(), QStringLiteral("2026.1"));
    EXPECT_EQ(update->version(), QString());

    serviceSays("vaxo/update/info", R"({"version":"1.9"})");
    EXPECT_EQ(update->version(), QStringLiteral("1.9"));
    EXPECT_EQ(update->bundleVersion(), QStringLiteral("2026.1"));

    serviceSays("vaxo/update/status", R"({"updateman":false,"version":"2026.2"})");
    EXPECT_EQ(update->serviceStatus(), QStringLiteral("CRITICAL"));
    EXPECT_EQ(update->bundleVersion(), QStringLiteral("2026.2"));
    EXPECT_EQ(update->version(), QStringLiteral("1.9"));
    EXPECT_EQ(updateStatuses.size(), 2);
    EXPECT_EQ(updateInfos.size(), 1);
    EXPECT_EQ(networkStatuses.size(), 0);
}

TEST_F(NetworkUpdateTest, MalformedAndEmptyPayloadsAreLoggedAndChangeNothing)
{
    serviceSays("vaxo/network/status",
                R"({"service":true,"state":4,"primaryConnection":{"ipv4":{"address":"10.1.1.1"}}})");
    serviceSays("vaxo/network/modem/config", R"({"apn":"internet"})");
    serviceSays("vaxo/update/status", R"({"updateman":true,"version":"7"})");
    // Taken after valid state is in place, so the checks below show that bad payloads neither emit
    // nor overwrite it.
    const int before = signalCount();

    // Each empty or cut-off payload logs the client's own warning line for that topic.
    EXPECT_TRUE(serviceSaysAndWarns("vaxo/network/status", "", "[Network] Received malformed data on network Status"));
    EXPECT_TRUE(serviceSaysAndWarns("vaxo/network/info",
                                    "{\"service\"", "[Network] Received malformed data on network Info"));
    EXPECT_TRUE(serviceSaysAndWarns("vaxo/network/modem/config", "",
                                    "[Network] Received malformed data on network Modem Config"));
    EXPECT_TRUE(serviceSaysAndWarns("vaxo/update/status", "", "[Update] Received malformed data on update Status"));
    EXPECT_TRUE(serviceSaysAndWarns("vaxo/update/info",
                                    "version=2", "[Update] Received malformed data on update Info"));
    EXPECT_EQ(signalCount(), before);
    EXPECT_EQ(network->statusStruct().ipv4Address, QStringLiteral("10.1.1.1"));
    EXPECT_EQ(network->apn(), QStringLiteral("internet"));
    EXPECT_EQ(update->serviceStatus(), QStringLiteral("GOOD"));
    EXPECT_EQ(update->bundleVersion(), QStringLiteral("7"));
}

}  // namespace
