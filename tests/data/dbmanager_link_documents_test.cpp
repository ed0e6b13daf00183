#include "dbmanager_link_fixture.h"

using namespace dblink;
using testsupport::waitUntil;

namespace {

// What the data hub told the rest of the unit.
struct Heard {
    QList<DBManagerPrivate::State> states;
    QList<Device::Ptr> devices;
    QList<DBManagerPrivate::Info> infos;
    QStringList languages;
    int paperStarted = 0;
    QList<int> paperEnded;
    int multipleStarted = 0;
    QList<int> multipleEnded;
    int answers = 0;

    int total() const
    {
        return states.size() + devices.size() + infos.size() + languages.size() + paperStarted + paperEnded.size()
               + multipleStarted + multipleEnded.size() + answers;
    }
};

}  // namespace

class DbLinkDocumentsTest : public DbLinkTest
{
protected:
    void SetUp() override
    {
        DbLinkTest::SetUp();
        if (HasFatalFailure())
            return;
        DBManager* hub = db.get();
        QObject::connect(hub, &DBManager::onStateChanged, [this](DBManagerPrivate::State s) { heard.states.append(s); });
        QObject::connect(hub, &DBManager::onDeviceChanged, [this](Device::Ptr d) { heard.devices.append(d); });
        QObject::connect(hub, &DBManager::onInfoChanged, [this](const DBManagerPrivate::Info& i) { heard.infos.append(i); });
        QObject::connect(hub, &DBManager::onLanguageChanged, [this](const QString& l) { heard.languages.append(l); });
        QObject::connect(hub, &DBManager::onPaperTicketIssuingStarted, [this] { ++heard.paperStarted; });
        QObject::connect(hub, &DBManager::onPaperTicketIssuingEnded, [this](const int& e) { heard.paperEnded.append(e); });
        QObject::connect(hub, &DBManager::onMultipleTicketsIssuingStarted, [this] { ++heard.multipleStarted; });
        QObject::connect(hub, &DBManager::onMultipleTicketsIssuingEnded,
                         [this](const int& e) { heard.multipleEnded.append(e); });
        QObject::connect(hub, &DBManager::onFindSCTicketResponse, [this](SCBlacklistEntry::Ptr) { ++heard.answers; });
        QObject::connect(hub, &DBManager::onLoginResponse, [this](Employee::Ptr) { ++heard.answers; });
    }

    // The sales UI's exchange with the service, as the unit overhears it.
    void uiAnswer(const QByteArray& id, const QJsonObject& reply) { deliver(answerTopic("ui", id), json(reply)); }
    void uiRequest(const QString& method)
    {
        deliver(kRequestTopic, json({{"src", "ui"}, {"method", method}, {"id", "9"}, {"params", QJsonArray()}}));
    }

    Heard heard;
};

TEST_F(DbLinkDocumentsTest, StatusMapsStateAndRating)
{
    EXPECT_EQ(db->serviceStatus(), "CRITICAL");
    EXPECT_FALSE(db->device()) << "a device record before the service said anything";

    struct Case {
        QJsonObject status;
        DBManagerPrivate::State state;
        const char* rating;
    };
    const QList<Case> cases = {
        {{{"service", true}, {"state", 0}}, DBManagerPrivate::UpState0, "GOOD"},
        {{{"service", true}, {"state", 1}}, DBManagerPrivate::UpState1, "GOOD"},
        {{{"service", true}, {"state", 1}}, DBManagerPrivate::UpState1, "GOOD"},
        {{{"service", true}, {"state", 9}}, DBManagerPrivate::UpOther, "GOOD"},
        {{{"service", false}, {"state", 1}}, DBManagerPrivate::Down, "CRITICAL"},
        {{{"service", true}}, DBManagerPrivate::UpState0, "GOOD"},
    };
    for (const Case& c : cases) {
        status(c.status);
        EXPECT_EQ(heard.states.last(), c.state);
        EXPECT_EQ(db->serviceStatus(), c.rating);
    }
    // The repeated state is not announced again.
    EXPECT_EQ(heard.states.size(), cases.size() - 1);
    EXPECT_TRUE(log.contains("[DBManager] Status : service=true state=9"));
}

TEST_F(DbLinkDocumentsTest, DeviceRecordChangesOnlyWithItsContent)
{
    const QJsonObject device{{"id", 12}, {"carrierId", 3}, {"userId", 5}};
    status({{"service", true}, {"device", device}});
    status({{"service", true}, {"state", 1}, {"device", device}});
    ASSERT_EQ(heard.devices.size(), 1);
    EXPECT_EQ(heard.devices.first()->toJson(), device);
    EXPECT_EQ(db->device()->carrierId(), 3);

    // A status without a device still leaves a record, over nothing.
    status({{"service", true}});
    ASSERT_EQ(heard.devices.size(), 2);
    EXPECT_EQ(heard.devices.last()->toJson(), QJsonObject());
    ASSERT_TRUE(db->device());
    EXPECT_EQ(db->device()->userId(), 0);
}

TEST_F(DbLinkDocumentsTest, EmptyRetainedStatusReadsAsServiceDown)
{
    status({{"service", true}, {"state", 1}});
    deliver(kStatusTopic, QByteArray());
    EXPECT_EQ(heard.states.last(), DBManagerPrivate::Down);
    EXPECT_EQ(db->serviceStatus(), "CRITICAL");
}

TEST_F(DbLinkDocumentsTest, InfoDocumentIsKeptAndAnnounced)
{
    deliver(kInfoTopic, json({{"service", QJsonObject{{"version", "2.4.1"}}},
                              {"database", QJsonObject{{"schema", "afc"}, {"version", "57"}}}}));
    deliver(kInfoTopic, json({{"service", QJsonObject{{"version", "2.4.1"}}}}));
    ASSERT_EQ(heard.infos.size(), 2);
    EXPECT_EQ(heard.infos.first().databaseSchema, "afc");
    const DBManagerPrivate::Info info = db->info();
    EXPECT_EQ(info.serviceVersion, "2.4.1");
    EXPECT_EQ(info.databaseSchema, "");
    EXPECT_EQ(info.databaseVersion, "");
    EXPECT_TRUE(log.contains("[DBManager] Info : version=2.4.1 database=57"));
}

TEST_F(DbLinkDocumentsTest, ConfigurationWritesOnlyAWebAddress)
{
    struct Case {
        const char* what;
        QJsonObject document;
        QString urlAfter;
        const char* logged;
    };
    const QList<Case> cases = {
        {"first address", {{"bo_url", "https://bo.example.net/afc"}}, "https://bo.example.net/afc",
         "WARN : Configured Ferovo URL is empty. Extracting from DBManager : https://bo.example.net/afc"},
        {"same address", {{"bo_url", "https://bo.example.net/afc"}}, "https://bo.example.net/afc", nullptr},
        {"new address", {{"bo_url", "http://10.1.2.3:8080"}}, "http://10.1.2.3:8080",
         "WARN : Mismatched configured Ferovo URL. Updating from DBManager : http://10.1.2.3:8080"},
        {"no address", {}, "http://10.1.2.3:8080", "Ignoring Ferovo URL"},
        {"file path", {{"bo_url", "file:///etc/passwd"}}, "http://10.1.2.3:8080", "Ignoring Ferovo URL"},
        {"no scheme", {{"bo_url", "bo.example.net"}}, "http://10.1.2.3:8080", "Ignoring Ferovo URL"},
        {"not text", {{"bo_url", 42}}, "http://10.1.2.3:8080", "Ignoring Ferovo URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        deliver(kConfigTopic, json(c.document));
        EXPECT_EQ(config.get("ferovo/url").toString(), c.urlAfter);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << log.lines().join('\n').toStdString();
        else
            EXPECT_FALSE(log.contains("[DBManager]")) << log.lines().join('\n').toStdString();
    }
    // Written into the file, where the back-office link reads it after a restart too.
    EXPECT_TRUE(settings.contents().contains("http://10.1.2.3:8080"));
}

TEST_F(DbLinkDocumentsTest, ConfigurationIsIgnoredWithTheBackOfficeLinkOff)
{
    config.set("ferovo/enabled", false);
    deliver(kConfigTopic, json({{"bo_url", "https://bo.example.net"}}));
    EXPECT_EQ(config.get("ferovo/url").toString(), "");
}

TEST_F(DbLinkDocumentsTest, PasswordInTheAddressStaysOutOfTheLog)
{
    deliver(kConfigTopic, json({{"bo_url", "https://afc:s3cret@bo.example.net"}}));
    EXPECT_EQ(config.get("ferovo/url").toString(), "https://afc:s3cret@bo.example.net");
    EXPECT_TRUE(log.contains("Extracting from DBManager : https://afc@bo.example.net"));
    EXPECT_FALSE(log.contains("s3cret"));
}

TEST_F(DbLinkDocumentsTest, OverheardLanguageChangesAreAnnouncedOnce)
{
    const auto language = [](const QString& value, int error = 0) {
        return answer("setCurrentLanguage", error, QJsonArray{QJsonObject{{"name", "language"}, {"value", value}}});
    };
    uiAnswer("1", language("el"));
    uiAnswer("2", language("el"));
    uiAnswer("3", language("en", 4));
    uiAnswer("4", answer("setCurrentLanguage", 0, QJsonArray()));
    uiAnswer("5", answer("setCurrentLanguage", 0, QJsonArray{QJsonObject()}));
    uiAnswer("6", language("en"));
    EXPECT_EQ(heard.languages, (QStringList{"el", "en"}));
    EXPECT_TRUE(log.contains("[DBManager] Selected language changed : el"));
}

TEST_F(DbLinkDocumentsTest, PaperTicketIssuingIsFollowedFromRequestToAnswer)
{
    uiRequest("issueSingleTicket");
    uiAnswer("9", answer("issueSingleTicket", 0, QJsonArray()));
    uiRequest("issueMultipleTickets");
    uiAnswer("10", answer("issueMultipleTickets", 12, QJsonArray()));
    // Requests of other methods, the unit's own among them, start nothing.
    uiRequest("getRoutes");
    db->loginAsync("CARD-1");
    ASSERT_TRUE(unit->waitForMessage(kRequestTopic, unit->count(kRequestTopic) + 1));

    EXPECT_EQ(heard.paperStarted, 1);
    EXPECT_EQ(heard.paperEnded, QList<int>{0});
    EXPECT_EQ(heard.multipleStarted, 1);
    EXPECT_EQ(heard.multipleEnded, QList<int>{12});
}

TEST_F(DbLinkDocumentsTest, IssuingRequestsAreFollowedWhileStandingInForTheService)
{
    config.set("db/mock_dbman", true);
    uiRequest("issueSingleTicket");
    uiRequest("issueMultipleTickets");
    EXPECT_EQ(heard.paperStarted, 1);
    EXPECT_EQ(heard.multipleStarted, 1);
}

TEST_F(DbLinkDocumentsTest, StrayAnswersAreIgnored)
{
    const QJsonObject blacklisted = answer("getBlacklistedSmartCard", 0, QJsonArray{QJsonObject{{"reason", 1}}});
    const QList<QByteArray> topics = {
        "vaxo/db/response/zol",            // a segment short
        "vaxo/db/response/zol/3/extra",    // a segment too many
        "vaxo/db/answers/zol/3",           // not the response topic
        "vaxo/db/response/printer/3",      // another requester
    };
    for (const QByteArray& topic : topics) {
        unit->client().subscribe(topic);
    }
    ASSERT_TRUE(unit->sync());
    for (const QByteArray& topic : topics)
        deliver(topic, json(blacklisted));
    deliver(answerTopic("zol", "3"), json(answer("getRoutes", 0, QJsonArray())));
    deliver(answerTopic("ui", "3"), json(answer("loginCard", 0, QJsonArray{QJsonObject{{"id", 1}}})));
    EXPECT_EQ(heard.total(), 0);

    // The same answer on a proper topic is taken.
    deliver(answerTopic("zol", "3"), json(blacklisted));
    EXPECT_EQ(heard.answers, 1);
}

TEST_F(DbLinkDocumentsTest, MalformedPayloadsAreLoggedAndDropped)
{
    const QList<QByteArray> topics = {kStatusTopic, kInfoTopic, kConfigTopic, kRequestTopic, answerTopic("zol", "0"),
                                      answerTopic("ui", "1")};
    for (const QByteArray& topic : topics) {
        SCOPED_TRACE(topic.toStdString());
        deliver(topic, "{\"service\": tru");
        EXPECT_TRUE(log.contains("[warning] [DBManager] Received malformed data on topic: " + QString(topic)));
    }
    // Empty payloads on answer topics read as empty answers: error id 0, nothing found.
    deliver(answerTopic("zol", "0"), QByteArray());
    deliver(answerTopic("ui", "1"), QByteArray());
    EXPECT_EQ(heard.total(), 0);
    EXPECT_EQ(config.get("ferovo/url").toString(), "");
    EXPECT_FALSE(db->device());

    // A topic outside the service's base is someone else's, even when it is not JSON.
    unit->client().subscribe("vaxo/obu/services/route");
    ASSERT_TRUE(unit->sync());
    log.clear();
    deliver("vaxo/obu/services/route", "garbage");
    EXPECT_FALSE(log.contains("[DBManager]"));
}

TEST_F(DbLinkDocumentsTest, BlockCardMessageGoesToItsConfiguredTopic)
{
    db->blockCard("04AABBCC", SCBlacklistEntry::BlockReason(3));
    ASSERT_TRUE(unit->sync());
    ASSERT_TRUE(service->peer.sync());
    EXPECT_TRUE(service->peer.messages("vaxo/db/sc/block").isEmpty());
    EXPECT_TRUE(log.contains("[DBManager] No topic in db/pub_sc_block, card not reported as blocked : 04AABBCC"));

    config.set("db/pub_sc_block", "${db/base}/sc/block");
    db->blockCard("04AABBCC", SCBlacklistEntry::BlockReason(3));
    ASSERT_TRUE(service->peer.waitForMessage("vaxo/db/sc/block"));
    EXPECT_EQ(parse(service->peer.lastPayload("vaxo/db/sc/block")),
              (QJsonObject{{"status", 5}, {"reason", 3}, {"uid", "04AABBCC"}}));
    // Not a request: the counter is left alone.
    db->loginAsync("CARD-1");
    ASSERT_TRUE(service->peer.waitForMessage(kRequestTopic));
    EXPECT_EQ(service->requests().first().value("id"), QJsonValue("0"));
}

TEST_F(DbLinkDocumentsTest, RouteCopyIsKeptAndCleared)
{
    EXPECT_FALSE(db->route());
    auto route = QSharedPointer<ferovo::Route>::create(QJsonObject());
    db->setRoute(route);
    EXPECT_EQ(db->route(), route);
    db->setRoute({});
    EXPECT_FALSE(db->route());
}
