#include "dbmanager_link_fixture.h"

#include <functional>

#include "support/deliverywatch.h"

using namespace dblink;

namespace {

const QByteArray kBlockTopic = "vaxo/db/sc/block";

}  // namespace

// The request QoS off its default, so a level written into the code instead shows; the hub
// also answers the sales UI's master-data queries.
class DbPublishedFlagsTest : public DbLinkTest
{
protected:
    void configure() override
    {
        config.set("db/pub_qos", 1);
        config.set("db/pub_sc_block", QString::fromUtf8(kBlockTopic));
        config.set("db/mock_dbman", true);
    }
};

// What the database service and the sales UI get of everything the hub publishes: at its
// QoS on a QoS-2 subscription, and nothing kept for a subscriber that comes later (a kept
// "storeEMVTickets" would reach the service again at each of its reconnections).
TEST_F(DbPublishedFlagsTest, RequestsBlockCardAndAnswersAreNotRetainedAndKeepTheirQos)
{
    const QJsonArray tickets{QJsonObject{{"fareProductId", 8}, {"amount", 150}}};
    struct Row {
        const char* what;
        QByteArray filter;
        std::function<void()> publish;
        int qos;
    };
    const Row rows[] = {
        {"getValidatedTicket", kRequestTopic, [&] { db->findQRTicketAsync("4711"); }, 1},
        {"getBlacklistedSmartCard", kRequestTopic, [&] { db->findSCTicketAsync("04AABBCC"); }, 1},
        {"loginCard", kRequestTopic, [&] { db->loginAsync("CARD-1"); }, 1},
        {"issueEMVTickets", kRequestTopic, [&] { db->issueEMVTicketsAsync(tickets); }, 1},
        {"storeEMVTickets", kRequestTopic, [&] { db->storeEMVTicketsAsync(tickets); }, 1},
        {"storeEMVResult", kRequestTopic, [&] { db->storeEMVResultAsync(tickets); }, 1},
        {"block card", kBlockTopic, [&] { db->blockCard("04AABBCC", SCBlacklistEntry::BlockReason(3)); }, 1},
        {"master-data answer", answerTopic("ui", "9"),
         [&] {
             service->peer.publish(kRequestTopic, json({{"src", "ui"}, {"id", 9}, {"method", "getRoutes"},
                                                        {"params", QJsonArray()}}));
         },
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::DeliveryWatch watch(broker.port(), row.filter);
        ASSERT_TRUE(watch.ready());
        row.publish();
        ASSERT_TRUE(watch.waitForMessage());
        const manager::MqttMessage sent = watch.messages().first();
        if (row.filter == kRequestTopic) {
            EXPECT_EQ(parse(sent.payload()).value("method").toString(), row.what);
        }
        EXPECT_EQ(sent.qos(), row.qos);
        EXPECT_TRUE(watch.keptForLateSubscriber().isEmpty());
    }
}
