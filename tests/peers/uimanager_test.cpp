/*
 * Drives a UIManager in two modes chosen by the settings text the fixture is built with. In the
 * default emulated mode the manager answers getStatus, getInfo and setScreen itself, from fixed
 * documents and timers, and publishes nothing. With emulated=false it sends numbered requests
 * under vaxo/ui and turns the sales UI's status, info, event and response topics into signals. A
 * Recorder timestamps each status report from a clock restarted at the end of SetUp, so the timing
 * bounds count from the test's first call.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "manager/mqttclient.h"
#include "peers/uimanager.h"
#include "support/logcapture.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"
#include "support/wait.h"

using testsupport::LogCapture;
using testsupport::waitUntil;

namespace {

// Status reports of the client with the time they came, and the other two signals.
struct Recorder {
    // screen holds currentScreen's id, which is 0 when any level is missing, because toInt on an
    // invalid variant gives 0. atMs counts milliseconds on the recorder's clock.
    struct Report {
        int screen;
        qint64 atMs;
        QVariantMap doc;
    };
    QElapsedTimer clock;
    QList<Report> statuses;
    QList<QVariantMap> infos, responses;

    void attach(UIManager* ui)
    {
        clock.start();
        QObject::connect(ui, &UIManager::status, [this](const QVariantMap& m) {
            const int screen = m.value("status").toMap().value("currentScreen").toMap().value("id").toInt();
            statuses.append({screen, clock.elapsed(), m});
        });
        QObject::connect(ui, &UIManager::info, [this](const QVariantMap& m) { infos.append(m); });
        QObject::connect(ui, &UIManager::response, [this](const QVariantMap& m) { responses.append(m); });
    }
    // Polls until at least n status reports have arrived, or until timeoutMs has passed.
    bool waitForStatuses(int n, int timeoutMs = 3000)
    {
        return waitUntil([this, n] { return statuses.size() >= n; }, timeoutMs);
    }
    QList<int> screens() const
    {
        QList<int> ids;
        for (const Report& r : statuses)
            ids.append(r.screen);
        return ids;
    }
    int total() const { return statuses.size() + infos.size() + responses.size(); }
};

// The unit's device-broker client with the sales-UI client on it, and the sales UI
// application emulated as an MQTT client that hears every request.
class UIManagerTest : public testsupport::PeerServiceTest
{
protected:
    // The settings text is written before SetUp builds the manager, which is how the two
    // subclasses pick the mode.
    explicit UIManagerTest(const QByteArray& settingsText)
        : settings(settingsText)
    {
    }

    void SetUp() override
    {
        startService(QStringLiteral("sales-ui"), "vaxo/ui/#");
        startUnit([this](manager::MqttClient& client) {
            ui = std::make_unique<UIManager>(&client);
            seen.attach(ui.get());
        });
        // Times count from the test's first request, not from the connection's set-up.
        seen.clock.restart();
    }

    testsupport::TempSettings settings;
    LogCapture log;
    std::unique_ptr<UIManager> ui;
    Recorder seen;
};

// The default: the client plays the sales UI.
class UIManagerEmulatedTest : public UIManagerTest
{
protected:
    // Empty settings leave the manager in emulated mode.
    UIManagerEmulatedTest()
        : UIManagerTest({})
    {
    }
};

class UIManagerLiveTest : public UIManagerTest
{
protected:
    UIManagerLiveTest()
        : UIManagerTest("[ui]\nemulated=false\n")
    {
    }
};

// Generous: timers of a loaded build machine run late, never early.
constexpr qint64 kLateMs = 250;

// The report of screen 3 comes about 10 ms after the call, with 9 as the lower bound. The 400 ms
// timeout then reports idle, which is id 1.
TEST_F(UIManagerEmulatedTest, ScreenIsShownAfterTenMsAndIdleReturnsAtItsTimeout)
{
    ui->setScreen({{"screenId", 3}, {"timeout", 400}, {"data", QVariantMap{{"x", 1}}}});
    ASSERT_TRUE(seen.waitForStatuses(1));
    EXPECT_EQ(seen.statuses.at(0).screen, 3);
    // The lower bound of 9 rather than 10 allows for timer rounding.
    EXPECT_GE(seen.statuses.at(0).atMs, 9);
    EXPECT_LT(seen.statuses.at(0).atMs, 10 + kLateMs);
    EXPECT_TRUE(log.contains("[ui] Emulator Setting screen to: 3 with timeout 400"));

    // getStatus reports the screen the emulator holds at that moment.
    ui->getStatus();
    ASSERT_TRUE(seen.waitForStatuses(2));
    EXPECT_EQ(seen.statuses.at(1).screen, 3);

    ASSERT_TRUE(seen.waitForStatuses(3));
    EXPECT_EQ(seen.statuses.at(2).screen, 1);
    EXPECT_GE(seen.statuses.at(2).atMs, 399);
    EXPECT_LT(seen.statuses.at(2).atMs, 400 + kLateMs);
    EXPECT_TRUE(log.contains("[ui] Emulator RE-Setting screen to idle"));

    ui->getStatus();
    ASSERT_TRUE(seen.waitForStatuses(4));
    EXPECT_EQ(seen.statuses.at(3).screen, 1);

    // The reported document is the fixed one with only the screen changed.
    const QVariantMap state = seen.statuses.at(0).doc.value("status").toMap();
    EXPECT_TRUE(seen.statuses.at(0).doc.value("service").toBool());
    EXPECT_EQ(state.value("currentLocale").toString(), QStringLiteral("el"));
    EXPECT_EQ(state.value("currentScreen").toMap().value("name").toString(), QStringLiteral("Idle"));
}

TEST_F(UIManagerEmulatedTest, EachTimeoutReturnsToIdleOnItsOwn)
{
    // Each screen's timeout runs on its own timer. The idle for the 300 ms request arrives while
    // the 500 ms screen is still up, and the second idle arrives at secondAt plus 500.
    ui->setScreen({{"screenId", 3}, {"timeout", 300}});
    ASSERT_TRUE(seen.waitForStatuses(1));
    const qint64 secondAt = seen.clock.elapsed();
    ui->setScreen({{"screenId", 5}, {"timeout", 500}});

    ASSERT_TRUE(seen.waitForStatuses(4));
    EXPECT_EQ(seen.screens(), QList<int>({3, 5, 1, 1}));
    // The first request's idle comes while the second screen's time is still running.
    EXPECT_GE(seen.statuses.at(2).atMs, 299);
    EXPECT_LT(seen.statuses.at(2).atMs, secondAt + 500);
    EXPECT_GE(seen.statuses.at(3).atMs, secondAt + 499);
    EXPECT_LT(seen.statuses.at(3).atMs, secondAt + 500 + kLateMs);
}

TEST_F(UIManagerEmulatedTest, TimeoutShorterThanTheReplyReportsIdleFirst)
{
    // A 2 ms timeout fires before the roughly 10 ms report, so idle (1) is reported first and
    // screen 4 second.
    ui->setScreen({{"screenId", 4}, {"timeout", 2}});
    ASSERT_TRUE(seen.waitForStatuses(2));
    EXPECT_EQ(seen.screens(), QList<int>({1, 4}));
    ui->getStatus();  // the screen the emulator holds is idle again
    ASSERT_TRUE(seen.waitForStatuses(3));
    EXPECT_EQ(seen.statuses.at(2).screen, 1);
}

TEST_F(UIManagerEmulatedTest, AnswersFromFixedDocumentsAndStaysOffTheBroker)
{
    ui->getStatus();
    ASSERT_TRUE(seen.waitForStatuses(1));
    // Before any setScreen the emulator reports screen 0.
    EXPECT_EQ(seen.statuses.at(0).screen, 0);
    EXPECT_GE(seen.statuses.at(0).atMs, 9);

    ui->getInfo();
    ASSERT_TRUE(waitUntil([this] { return !seen.infos.isEmpty(); }));
    const QVariantMap info = seen.infos.at(0);
    EXPECT_EQ(info.value("version").toString(), QStringLiteral("1.0.8"));
    EXPECT_EQ(info.value("locales").toStringList(), QStringList({"en_US", "el_GR"}));
    QList<int> ids;
    for (const QVariant& s : info.value("screens").toList())
        ids.append(s.toMap().value("id").toInt());
    // Screen 10 sits third in the list and is named MaintenanceUi, so ids are listed in document
    // order, not sorted.
    EXPECT_EQ(ids, QList<int>({0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(info.value("screens").toList().at(2).toMap().value("name").toString(), QStringLiteral("MaintenanceUi"));

    ui->setScreen({{"screenId", 2}});
    ASSERT_TRUE(seen.waitForStatuses(2));
    flush();
    // Emulated answers publish nothing.
    EXPECT_TRUE(service->messages().isEmpty());
    // Nothing of the sales UI reaches a client that subscribed to nothing.
    ASSERT_TRUE(service->publish("vaxo/ui/status", R"({"status":{"currentScreen":{"id":7}}})"));
    ASSERT_TRUE(service->sync());
    testsupport::spin(50);
    EXPECT_EQ(seen.statuses.size(), 2);
}

TEST_F(UIManagerLiveTest, RequestsShareOneCounterAcrossKinds)
{
    ui->getInfo();
    ui->getStatus();
    const QVariantMap screen{{"screenId", 3}, {"timeout", 5000}, {"data", QVariantMap{{"price", 150}}}};
    ui->setScreen(screen);
    ui->getStatus();
    flush();

    QList<QByteArray> topics;
    for (const auto& m : service->messages())
        topics.append(m.topic);
    // Info, status and screen requests take 0, 1, 2 and 3 from one counter in call order.
    EXPECT_EQ(topics, QList<QByteArray>({"vaxo/ui/info/request/0", "vaxo/ui/status/request/1",
                                         "vaxo/ui/screen/request/2", "vaxo/ui/status/request/3"}));
    EXPECT_EQ(service->lastPayload("vaxo/ui/info/request/0"), QByteArray("{}"));
    EXPECT_EQ(service->lastPayload("vaxo/ui/status/request/3"), QByteArray("{}"));
    const QByteArray sent = service->lastPayload("vaxo/ui/screen/request/2");
    EXPECT_EQ(QJsonDocument::fromJson(sent).object(), QJsonObject::fromVariantMap(screen));
    // The screen payload is the given map written as indented JSON, which the newline and four
    // spaces before screenId show.
    EXPECT_TRUE(sent.contains("\n    \"screenId\": 3")) << sent.constData();
    EXPECT_TRUE(log.contains("[ui] Setting screen to: 3"));

    // The sales UI answers for itself: no emulated report, no return to idle.
    testsupport::spin(50);
    EXPECT_TRUE(seen.statuses.isEmpty());
}

TEST_F(UIManagerLiveTest, AnswersAreKnownByTheShapeOfTheirTopic)
{
    // Another client of the connection hears everything under the sales UI's root.
    ASSERT_TRUE(unit->subscribeAndWait("vaxo/ui/#"));

    // Only root/word/response/integer counts as an answer. The integer is added to the document as
    // id.
    serviceSays("vaxo/ui/screen/response/12", R"({"id":99,"shown":true})");
    serviceSays("vaxo/ui/anything/response/0", "");
    ASSERT_EQ(seen.responses.size(), 2);
    EXPECT_EQ(seen.responses.at(0).value("id").toInt(), 12);
    EXPECT_TRUE(seen.responses.at(0).value("shown").toBool());
    // An empty payload yields a map holding only the id.
    EXPECT_EQ(seen.responses.at(1), QVariantMap({{"id", 0}}));

    // A non-numeric last level, an extra level, a word other than response, a missing word, the
    // bare root and the root with a slash are all ignored.
    for (const QByteArray topic : {"vaxo/ui/screen/response/x", "vaxo/ui/screen/response/12/extra",
                                   "vaxo/ui/screen/answer/12", "vaxo/ui/response/12", "vaxo/ui", "vaxo/ui/"})
        serviceSays(topic, R"({"shown":true})");
    EXPECT_EQ(seen.responses.size(), 2);
}

TEST_F(UIManagerLiveTest, StatusInfoAndEventsOfTheSalesUi)
{
    serviceSays("vaxo/ui/status", R"({"service":true,"status":{"currentScreen":{"id":7,"name":"CardTryAgain"}}})");
    ASSERT_EQ(seen.statuses.size(), 1);
    EXPECT_EQ(seen.statuses.at(0).screen, 7);
    EXPECT_TRUE(log.contains("[ui] UI status received: 7"));

    // An empty status emits an empty document and logs screen 0.
    serviceSays("vaxo/ui/status", "");
    ASSERT_EQ(seen.statuses.size(), 2);
    EXPECT_TRUE(seen.statuses.at(1).doc.isEmpty());
    EXPECT_TRUE(log.contains("[ui] UI status received: 0"));

    serviceSays("vaxo/ui/info", R"({"version":"2.0.1"})");
    ASSERT_EQ(seen.infos.size(), 1);
    EXPECT_EQ(seen.infos.at(0).value("version").toString(), QStringLiteral("2.0.1"));
    EXPECT_TRUE(log.contains("[ui] UI info received"));

    // Events are only logged and raise no signal, so the total is two statuses plus one info.
    serviceSays("vaxo/ui/event", R"(["ticketPrinted",3])");
    EXPECT_TRUE(log.contains("[ui] Received event: ["));
    EXPECT_EQ(seen.total(), 3);
}

TEST_F(UIManagerLiveTest, MalformedPayloadsAreDroppedOnEveryTopic)
{
    for (const QByteArray topic : {"vaxo/ui/info", "vaxo/ui/status", "vaxo/ui/event", "vaxo/ui/screen/response/4"}) {
        // Each malformed payload logs a warning with its topic and raises no signal. An event that
        // does not parse is not logged as received.
        serviceSays(topic, "not json");
        EXPECT_TRUE(log.contains("[warning] [ui] Received malformed data on topic: " + QString::fromUtf8(topic)))
            << topic.constData();
    }
    EXPECT_EQ(seen.total(), 0);
    EXPECT_FALSE(log.contains("[ui] Received event"));
}

TEST_F(UIManagerLiveTest, ResponseFilterOfFewLevelsRecognisesNoAnswer)
{
    // The manager built after this second settings file subscribes through its short response
    // filter.
    testsupport::TempSettings shortFilter("[ui]\nemulated=false\nsub_response=vaxo/r/+\n");
    UIManager other(&unit->client());
    Recorder otherSeen;
    otherSeen.attach(&other);
    ASSERT_TRUE(unit->subscribeAndWait("vaxo/r/#"));

    // Topics of three, two and six levels, including vaxo/r/5, which matches the filter, raise
    // nothing, since none has the word/response/number shape.
    for (const QByteArray topic : {"vaxo/r/5", "vaxo/r", "vaxo/r/5/6/7/8"})
        serviceSays(topic, "{}");
    EXPECT_EQ(otherSeen.total(), 0);
}

}  // namespace
