#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QElapsedTimer>
#include <QJsonDocument>

#include "app/zol_p.h"
#include "support/logcapture.h"
#include "support/wait.h"
#include "unitharness.h"

using apptest::parse;
using testsupport::LogCapture;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

class ZolLinks : public apptest::UnitTest
{
protected:
    enum Link { NoLink, ObuLink, DeviceBroker, SalesUiLink };

    // The link goes (its broker stops, or the sales UI reports its service down) and the unit
    // has seen it go.
    void loseLink(Link link)
    {
        if (link == ObuLink) {
            obuBroker.stop();
            ASSERT_TRUE(waitUntil([&] { return !zol->state.hasObu; }));
        } else if (link == DeviceBroker) {
            deviceBroker.stop();
            ASSERT_TRUE(waitUntil([&] { return !zol->state.hasLocal; }));
        } else if (link == SalesUiLink) {
            ui->setService(false);
            ASSERT_TRUE(waitUntil([&] { return !zol->state.hasUi; }));
        }
    }

    // The link comes back; the sales UI reports the screen it shows.
    void restoreLink(Link link)
    {
        if (link == ObuLink) {
            ASSERT_TRUE(obuBroker.start());
        } else if (link == DeviceBroker) {
            ASSERT_TRUE(deviceBroker.start());
            ASSERT_TRUE(waitUntil([&] { return ui->peer.isConnected() && deviceSide->isConnected(); }, 8000));
            // The readers' retained statuses went with the broker.
            readersPresent();
        } else if (link == SalesUiLink) {
            ui->setService(true);
        }
    }

    // A verdict, an invalid one or a try-again (an employee logged in); the wait for a staff card
    // with nobody logged in and the sales UI on maintenance; or the busy screen that a card put up
    // with the ignition on, under its bound, with the verdict that came once the ignition was off.
    enum Wait { Verdict, LogInWait, InvalidVerdict, TryAgain, VerdictAfterIgnitionOff };
    enum Aside { NoAside, LogOut, InspectionClosed };
    struct WaitRow {
        const char* what;
        Wait wait;
        bool ignition;
        Link link;
        // What the sales UI shows as the link comes back: -1 for what it showed when it went.
        int backOn;
        // Asked of the sales UI from the wait's start until the link is back, and from then until
        // the unit has settled with the ignition as it was; and the screen it is left on.
        QList<int> whileGone;
        QList<int> onceBack;
        int then;
        // The ignition comes back once the wait's time is over, before the link does.
        bool ignitionBack = false;
        // What the ignition does once the link has gone: within the wait's time or, as its news
        // travels over the device broker, once that broker is back and before the sales UI answers.
        QList<bool> ignitionWhileGone = {};
        // A second link that goes after the first and comes back once the unit has settled with
        // the first back; and what is asked from its return until the unit has settled.
        Link alsoGoes = NoLink;
        QList<int> onceAllBack = {};
        // The link comes back within the wait's time.
        bool backWithinWait = false;
        // A screen the driver picks once the wait runs, before the link goes (-1: none).
        int picked = -1;
        // What moves the unit's own record of the screen to idle once the ignition is off, while
        // the sales UI still shows the verdict: the employee logs out, or the inspection view that
        // opened under the verdict closes.
        Aside aside = NoAside;
    };
    void playWaitRows(const std::vector<WaitRow>& rows, int waitMs);

    // Told again until the unit has heard it: just after the device broker is back, the unit's
    // subscriptions may not be in force yet.
    void turnIgnitionUntilHeard(bool on)
    {
        QElapsedTimer told;
        ASSERT_TRUE(waitUntil([&] {
            if (zol->state.ignition == on)
                return true;
            if (!told.isValid() || told.elapsed() > 1000) {
                ignition(on);
                told.start();
            }
            return false;
        }, 10000));
    }
};

const QByteArray kOutOfService = R"({"service": false})";
const QByteArray kInService = R"({"service": true})";

// Plays each row of the table of waits: the sales UI put on the screen whose wait runs, the
// link gone, and back on the screen the row names, with the ignition as the row turns it.
void ZolLinks::playWaitRows(const std::vector<WaitRow>& rows, int waitMs)
{
    LogCapture log;
    // Every screen the unit asked of the sales UI since the log was cleared, heard or not.
    const QString askedLine = QStringLiteral("[ui] Setting screen to: ");
    const auto asked = [&] {
        QList<int> ids;
        for (const QString& line : log.lines()) {
            const int at = line.indexOf(askedLine);
            if (at >= 0)
                ids << line.mid(at + askedLine.size()).toInt();
        }
        return ids;
    };

    // A sales UI that reports the screen it was asked for may be asked for it again with the
    // ignition on (out of order when the OBU link goes; idle, with nobody logged in, as each
    // change of screen starts the wait for a staff card again): repeats are left out there.
    const auto withoutRepeats = [](QList<int> ids) {
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    };

    const int verdict = ZOLPrivate::CardValidUi;
    const int maintenance = ZOLPrivate::MaintenanceUi;
    const int idle = ZOLPrivate::IdleUi;
    for (const WaitRow& c : rows) {
        SCOPED_TRACE(c.what);
        const bool loggedIn = c.wait != LogInWait;
        if (zol->state.hasUser != loggedIn) {
            publishDevice(loggedIn ? QJsonValue(7) : QJsonValue());
            ASSERT_TRUE(waitUntil([&] { return zol->state.hasUser == loggedIn; }));
        }
        ASSERT_TRUE(waitSettled(3 * waitMs));
        ASSERT_EQ(ui->screen, idle);
        ASSERT_TRUE(zol->state.ignition);

        const auto cardVerdict = [&](bool valid) {
            ValidatorResult result;
            result.setResult(valid);
            result.setDenyReason(valid ? ValidatorResult::Valid : ValidatorResult::CardExpired);
            result.setTicketUID(QStringLiteral("UID-VALID"));
            emit zol->validator.validatedCard(result);
            return valid ? verdict : ZOLPrivate::CardInvalidUi;
        };
        int shown = maintenance;
        if (c.wait == Verdict || c.wait == InvalidVerdict) {
            shown = cardVerdict(c.wait == Verdict);
        } else if (c.wait == TryAgain) {
            emit zol->validator.cardTransactionError();
            shown = ZOLPrivate::CardTryAgainUi;
        } else if (c.wait == VerdictAfterIgnitionOff) {
            emit zol->validator.cardTransactionStarted();
            shown = ZOLPrivate::PleaseWaitUi;
        } else {
            ui->screen = maintenance;
            ui->report();
        }
        ASSERT_TRUE(waitUntil([&] {
            return ui->screen == shown && zol->state.screenId == shown && zol->resultTimer->isActive();
        }));
        // The wait runs from the sales UI's report, before this clock starts.
        QElapsedTimer sinceWait;
        sinceWait.start();
        if (c.wait == VerdictAfterIgnitionOff) {
            // With the ignition off no wait starts for the verdict: the busy screen's bound ends it.
            ignition(false);
            ASSERT_TRUE(waitUntil([&] { return !zol->state.ignition; }));
            shown = cardVerdict(true);
            ASSERT_TRUE(waitUntil([&] { return ui->screen == shown && zol->state.screenId == shown; }));
        }
        log.clear();

        const auto inspection = [&](bool inView) {
            deviceSide->publish("vaxo/zol/card/inspection/state",
                                QJsonDocument(QJsonObject{{"inView", inView}}).toJson(QJsonDocument::Compact));
            ASSERT_TRUE(waitUntil([&] {
                return zol->state.screenId == (inView ? ZOLPrivate::CardInspection : idle);
            }));
        };
        if (c.aside == InspectionClosed) {
            ASSERT_NO_FATAL_FAILURE(inspection(true));
        }
        if (!c.ignition && zol->state.ignition) {
            ignition(false);
            ASSERT_TRUE(waitUntil([&] { return !zol->state.ignition; }));
        }
        if (c.aside == LogOut) {
            publishDevice(QJsonValue());
            ASSERT_TRUE(waitUntil([&] { return !zol->state.hasUser && zol->state.screenId == idle; }));
        } else if (c.aside == InspectionClosed) {
            ASSERT_NO_FATAL_FAILURE(inspection(false));
        }
        if (c.aside != NoAside) {
            ASSERT_EQ(ui->screen, shown);
        }
        if (c.picked >= 0) {
            ui->screen = c.picked;
            ui->report();
            ASSERT_TRUE(waitUntil([&] { return zol->uiStatus.value("seq").toInt() == ui->reports; }));
            ASSERT_EQ(zol->state.screenId, c.picked);
        }
        ASSERT_NO_FATAL_FAILURE(loseLink(c.link));
        ASSERT_NO_FATAL_FAILURE(loseLink(c.alsoGoes));
        ASSERT_FALSE(log.contains("[zol] Reached timeout")) << "the wait ended before the link went";
        const auto turnIgnition = [&] {
            for (const bool on : c.ignitionWhileGone)
                ASSERT_NO_FATAL_FAILURE(turnIgnitionUntilHeard(on));
        };
        if (c.link != DeviceBroker) {
            ASSERT_NO_FATAL_FAILURE(turnIgnition());
        }
        bool onAtReturn = c.ignitionWhileGone.isEmpty() ? c.ignition : c.ignitionWhileGone.last();

        // The wait's time is over, and whatever it asked for has been asked.
        if (c.backWithinWait) {
            ASSERT_FALSE(log.contains("[zol] Reached timeout")) << "the wait ended before the link came back";
        } else {
            ASSERT_TRUE(waitUntil([&] { return !zol->resultTimer->isActive() && sinceWait.elapsed() > waitMs; },
                                  4 * waitMs));
        }
        // What the device broker carried has reached the sales UI before it comes back.
        if (c.link != DeviceBroker) {
            ASSERT_TRUE(deviceSide->sync());
            ASSERT_TRUE(waitUntil([&] {
                int sent = 0;
                for (const auto& m : deviceSide->messages())
                    sent += m.topic.startsWith("vaxo/ui/screen/request/") ? 1 : 0;
                return ui->screenRequests.size() >= sent;
            }));
        }
        EXPECT_EQ(c.ignition ? withoutRepeats(asked()) : asked(), c.whileGone);
        EXPECT_EQ(log.contains("[zol] Reached timeout, returning to idle"), c.whileGone.contains(idle));
        if (c.ignitionBack) {
            ignition(true);
            ASSERT_TRUE(waitUntil([&] { return zol->state.ignition; }));
            onAtReturn = true;
        }

        // The link comes back, the sales UI on the screen it shows now.
        const int before = asked().size();
        if (c.backOn >= 0)
            ui->screen = c.backOn;
        if (c.link == DeviceBroker && !c.ignitionWhileGone.isEmpty()) {
            ui->answersStatus = false;
            ASSERT_NO_FATAL_FAILURE(restoreLink(c.link));
            ASSERT_TRUE(waitUntil([&] { return zol->state.hasLocal; }, 10000));
            ASSERT_NO_FATAL_FAILURE(turnIgnition());
            ASSERT_FALSE(zol->state.hasUi);
            ui->answersStatus = true;
            ui->report();
        } else {
            ASSERT_NO_FATAL_FAILURE(restoreLink(c.link));
        }
        if (c.alsoGoes == NoLink) {
            ASSERT_TRUE(waitInService(10000));
        } else {
            ASSERT_TRUE(waitUntil([&] { return zol->state.hasUi && zol->state.hasLocal; }, 10000));
        }
        ASSERT_TRUE(waitSettled(3 * waitMs));
        const QList<int> back = asked().mid(before);
        EXPECT_EQ(onAtReturn ? withoutRepeats(back) : back, c.onceBack);
        // Idle at the wait's time only for a sales UI back on what it showed when it went.
        if (c.backWithinWait) {
            EXPECT_EQ(log.contains("[zol] Reached timeout, returning to idle"),
                      c.backOn < 0 && c.onceBack.contains(idle));
        }
        if (c.alsoGoes != NoLink) {
            const int beforeAll = asked().size();
            ASSERT_NO_FATAL_FAILURE(restoreLink(c.alsoGoes));
            ASSERT_TRUE(waitInService(10000));
            ASSERT_TRUE(waitSettled(3 * waitMs));
            const QList<int> allBack = asked().mid(beforeAll);
            EXPECT_EQ(onAtReturn ? withoutRepeats(allBack) : allBack, c.onceAllBack);
        }
        EXPECT_EQ(ui->screen, c.then);
        EXPECT_EQ(zol->state.screenId, c.then);

        // The ignition back on, and the sales UI on idle for the next row, the readers on.
        if (!zol->state.ignition)
            ignition(true);
        ASSERT_TRUE(waitUntil([&] { return zol->state.ignition; }));
        if (ui->screen != idle) {
            ui->screen = idle;
            ui->report();
        }
        ASSERT_TRUE(waitUntil([&] {
            return ui->screen == idle && zol->state.screenId == idle && zol->state.hasRfid && zol->state.hasQr;
        }, 3 * waitMs));
    }
}

}  // namespace

TEST_F(ZolLinks, StartUpPublishesOnEachBrokerAndComesIntoService)
{
    startController();
    ASSERT_TRUE(waitInService());
    ASSERT_TRUE(waitUntil([&] { return obuStatuses().size() >= 2 && obuStatuses().last() == kInService; }));

    // Device broker: the documents are retained, the first two statuses still show the
    // state from before the connect, the third the connected one.
    ASSERT_TRUE(waitUntil([&] { return statuses().size() >= 3; }));
    const QList<QJsonObject> status = statuses();
    EXPECT_FALSE(status[0]["state"].toObject()["hasLocal"].toBool());
    EXPECT_FALSE(status[1]["state"].toObject()["hasLocal"].toBool());
    EXPECT_TRUE(status[2]["state"].toObject()["hasLocal"].toBool());
    EXPECT_EQ(status[2]["service"].toBool(), true);
    EXPECT_EQ(status[2]["device"].toObject()["announcements"].toObject().keys(), QStringList{"enabled"});
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/info"));
    const QJsonObject info = parse(deviceSide->lastPayload("vaxo/zol/info"));
    EXPECT_EQ(info["service"].toObject()["type"].toString(), "zol");
    EXPECT_EQ(info["device"].toObject()["rfid"].toObject(), QJsonObject());
    EXPECT_TRUE(deviceSide->waitForMessage("vaxo/zol/config"));
    EXPECT_GE(ui->statusRequests, 1);

    // The OBU hears "out of service" until the device broker and the sales UI are both
    // there, then "in service"; it also gets the unit's info and configuration.
    const QList<QByteArray> obu = obuStatuses();
    EXPECT_EQ(obu.first(), kOutOfService);
    for (int i = 0; i + 1 < obu.size(); ++i)
        EXPECT_EQ(obu[i], kOutOfService) << i;
    EXPECT_TRUE(obuSide->waitForMessage("vaxo/validator/T1/info"));
    EXPECT_TRUE(obuSide->waitForMessage("vaxo/validator/T1/config"));

    // Retained: a late subscriber sees the unit in service, once the unit has said so.
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject s = parse(deviceSide->lastPayload("vaxo/zol/status"))["state"].toObject();
        return s["hasLocal"].toBool() && s["hasObu"].toBool() && s["hasUi"].toBool();
    }));
    ASSERT_TRUE(waitSettled());
    testsupport::MqttPeer late(deviceBroker.port(), "late");
    late.subscribe("vaxo/zol/status");
    ASSERT_TRUE(late.connectAndWait());
    ASSERT_TRUE(late.waitForMessage("vaxo/zol/status"));
    const QJsonObject lastState = parse(late.lastPayload("vaxo/zol/status"))["state"].toObject();
    EXPECT_TRUE(lastState["hasLocal"].toBool());
    EXPECT_TRUE(lastState["hasObu"].toBool());
    EXPECT_TRUE(lastState["hasUi"].toBool());
}

TEST_F(ZolLinks, CommandsStayUnderVaxoZolWhileRequestsAndDocumentsFollowTheBase)
{
    startController({{"zol/base", "unit/ctl"}});
    ASSERT_TRUE(waitInService());
    ASSERT_TRUE(deviceSide->waitForMessage("unit/ctl/info"));
    EXPECT_EQ(deviceSide->count("vaxo/zol/info"), 0);

    struct Case {
        QByteArray topic;
        QByteArray payload;
        bool qr;
        bool rfid;
    };
    const Case cases[] = {
        {"vaxo/zol/disable", "", false, false},
        {"vaxo/zol/enable", "", true, true},
        {"vaxo/zol/disable/both", "not json", false, false},
        {"vaxo/zol/enable/rfid", "{}", false, true},
        {"vaxo/zol/enable/both", "[1,2]", true, true},
        {"vaxo/zol/disable/barcode", "", false, true},
        {"vaxo/zol/disable/rfid", "", false, false},
        {"vaxo/zol/enable/barcode", "\xff", true, false},
    };
    for (const Case& c : cases) {
        deviceSide->publish(c.topic, c.payload);
        EXPECT_TRUE(waitUntil([&] { return zol->state.qrRequested == c.qr && zol->state.rfidRequested == c.rfid; }))
            << c.topic.constData();
    }

    // Requests follow the base, with any payload; the old topics are not heard.
    ASSERT_TRUE(waitSettled());
    const int before = deviceSide->count("unit/ctl/info");
    deviceSide->publish("vaxo/zol/info/get", "");
    deviceSide->publish("unit/ctl/info/get", "garbage");
    ASSERT_TRUE(deviceSide->waitForMessage("unit/ctl/info", before + 1));
    deviceSide->publish("unit/ctl/config/get", "");
    ASSERT_TRUE(deviceSide->waitForMessage("unit/ctl/config", 2));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(deviceSide->count("unit/ctl/info"), before + 1);
    EXPECT_EQ(deviceSide->count("vaxo/zol/info"), 0);

    // Announcements: a command that changes nothing publishes nothing.
    const int statusCount = deviceSide->count("unit/ctl/status");
    deviceSide->publish("vaxo/zol/announcements/disable", "");
    ASSERT_TRUE(deviceSide->sync());
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(deviceSide->count("unit/ctl/status"), statusCount);
    deviceSide->publish("vaxo/zol/announcements/enable", "");
    ASSERT_TRUE(waitUntil([&] { return zol->state.announcements; }));
    ASSERT_TRUE(deviceSide->waitForMessage("unit/ctl/status", statusCount + 1));
    EXPECT_TRUE(parse(deviceSide->lastPayload("unit/ctl/status"))["device"]
                    .toObject()["announcements"]
                    .toObject()["enabled"]
                    .toBool());
}

TEST_F(ZolLinks, SecretsStayOutOfTheLogAndTheDocumentsAndAnUnsetIssueTopicIsNotSubscribed)
{
    LogCapture log;
    startController({{"zol/device_password", "s3cret-dev"}, {"zol/obu_password", "s3cret-obu"}});
    ASSERT_TRUE(deviceSide->waitForMessage("vaxo/zol/config"));
    ASSERT_TRUE(obuSide->waitForMessage("vaxo/validator/T1/config"));
    EXPECT_FALSE(deviceSide->lastPayload("vaxo/zol/config").contains("s3cret"));
    EXPECT_FALSE(obuSide->lastPayload("vaxo/validator/T1/config").contains("s3cret"));
    EXPECT_TRUE(log.contains("[zol] No topic in zol/sub_issue_tickets, not subscribed"));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
}

TEST_F(ZolLinks, LosingTheDeviceBrokerTellsTheObuAndTheUnitComesBackWithIt)
{
    LogCapture log;
    // A driver logged in and no route: the sales UI is put out of order and stays there.
    publishDevice(7);
    startController();
    ASSERT_TRUE(waitInService());
    ASSERT_TRUE(waitUntil([&] { return !obuStatuses().isEmpty() && obuStatuses().last() == kInService; }));
    ASSERT_TRUE(waitUntil([&] { return zol->state.hasUser; }));
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(ui->screen, 0);
    const int screensBefore = ui->screenRequests.size();

    deviceBroker.stop();
    ASSERT_TRUE(waitUntil([&] { return obuStatuses().last() == kOutOfService; }));
    EXPECT_TRUE(log.contains("[warning] [zol] Lost local communication"));
    EXPECT_FALSE(zol->state.hasLocal);
    EXPECT_FALSE(zol->state.hasUi);

    ASSERT_TRUE(deviceBroker.start());
    ASSERT_TRUE(waitUntil([&] { return ui->peer.isConnected(); }, 8000));
    ASSERT_TRUE(waitInService(10000));
    ASSERT_TRUE(waitUntil([&] { return obuStatuses().last() == kInService; }));
    EXPECT_GE(ui->statusRequests, 2);

    // No screen was asked for while the broker was gone: none from the loss up to the
    // reconnect, and none held back and delivered afterwards. Back in service with the sales
    // UI still out of order for want of a route, the unit has no screen to ask for either.
    const QStringList lines = log.lines();
    int lost = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lost < 0 && lines[i].contains("[zol] Lost local communication"))
            lost = i;
        else if (lost >= 0 && lines[i].contains("[zol] Connected to local broker"))
            break;
        else if (lost >= 0)
            EXPECT_FALSE(lines[i].contains("[ui] Setting screen to: ")) << lines[i].toStdString();
    }
    ASSERT_GE(lost, 0);
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(ui->screenRequests.mid(screensBefore), QList<int>());
}

TEST_F(ZolLinks, LosingTheObuBrokerPutsTheSalesUiOutOfOrderButKeepsMaintenance)
{
    LogCapture log;
    // A driver logged in: without one the unit waits for a staff card and takes the sales UI
    // back to idle after each screen.
    publishDevice(7);
    startController();
    ASSERT_TRUE(waitInService());
    ASSERT_TRUE(waitSettled());
    const int screensBefore = ui->screenRequests.size();

    obuBroker.stop();
    ASSERT_TRUE(waitUntil([&] { return ui->screenRequests.size() > screensBefore && ui->screenRequests.last() == 0; }));
    EXPECT_TRUE(log.contains("[warning] [zol] Lost OBU communication"));
    ASSERT_TRUE(waitUntil([&] { return !parse(deviceSide->lastPayload("vaxo/zol/status"))["state"]
                                             .toObject()["hasObu"]
                                             .toBool(); }));

    ASSERT_TRUE(obuBroker.start());
    ASSERT_TRUE(waitUntil([&] { return obuSide->isConnected(); }, 8000));
    ASSERT_TRUE(waitInService(10000));
    ASSERT_TRUE(waitUntil([&] { return !obuStatuses().isEmpty() && obuStatuses().last() == kInService; }));
    // The broker came back empty: the database service says again who is logged in.
    publishDevice(7);
    ASSERT_TRUE(waitUntil([&] { return zol->state.hasUser; }));

    // The sales UI on its maintenance screen stays there.
    ui->screen = 10;
    ui->report();
    ASSERT_TRUE(waitUntil([&] { return zol->state.screenId == 10; }));
    ASSERT_TRUE(waitSettled());
    ui->screenRequests.clear();
    obuBroker.stop();
    ASSERT_TRUE(waitUntil([&] { return !zol->state.hasObu; }));
    ASSERT_TRUE(waitUntil([&] { return !ui->screenRequests.isEmpty(); }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(ui->screenRequests, QList<int>{10});
}

TEST_F(ZolLinks, TheLogInWaitThatRunsWhenTheObuLinkGoesAsksForNoIdleScreenOutOfService)
{
    // Nobody logged in: each change of state restarts the wait that takes the sales UI back to
    // idle. It is long enough for the link to go while it runs.
    const int waitMs = 3000;
    LogCapture log;
    startController({{"zol/invalid_timeout", waitMs}});
    readersPresent();
    ASSERT_TRUE(waitInService());
    ASSERT_TRUE(waitUntil([&] { return zol->state.hasRfid; }));
    const auto cardReaderState = [&] { return zol->rfidStatus["device"].toObject()["state"].toInt(); };

    struct Case {
        const char* what;
        int shown;
        int outOfService;
    };
    const Case cases[] = {
        {"sales UI on idle", ZOLPrivate::IdleUi, ZOLPrivate::OutOfOrderUi},
        {"sales UI on maintenance", ZOLPrivate::MaintenanceUi, ZOLPrivate::MaintenanceUi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(waitSettled());
        ASSERT_EQ(ui->screen, ZOLPrivate::IdleUi);
        const int screensBefore = ui->screenRequests.size();
        log.clear();

        ui->screen = c.shown;
        ui->report();
        ASSERT_TRUE(waitUntil([&] { return zol->uiStatus.value("seq").toInt() == ui->reports; }));
        // An operator's command runs the machine whatever the screen: the wait starts afresh.
        const int waits = log.count("[zol] No logged-in user");
        deviceSide->publish("vaxo/zol/enable/rfid", "");
        ASSERT_TRUE(waitUntil([&] { return log.count("[zol] No logged-in user") > waits; }));
        ASSERT_TRUE(zol->resultTimer->isActive());

        obuBroker.stop();
        ASSERT_TRUE(waitUntil([&] { return !zol->state.hasObu; }));
        ASSERT_FALSE(log.contains("[zol] Reached timeout")) << "the link went after the wait had ended";
        ASSERT_TRUE(waitUntil([&] {
            return ui->screen == c.outOfService && zol->state.screenId == c.outOfService && cardReaderState() == 1;
        }));
        // The wait that ran when the link went is over by now, and what it asked for has
        // reached the sales UI once the unit has settled.
        spin(waitMs);
        ASSERT_TRUE(waitSettled());
        EXPECT_EQ(ui->screen, c.outOfService);
        EXPECT_EQ(zol->state.screenId, c.outOfService);
        // In service nobody asked for a screen here: every request came with the loss.
        const QList<int> heard = ui->screenRequests.mid(screensBefore);
        EXPECT_FALSE(heard.isEmpty());
        EXPECT_EQ(heard.count(c.outOfService), heard.size()) << testing::PrintToString(heard);

        // Back in service as before: the wait takes the sales UI to idle, the card reader on
        // for staff cards.
        const int obuHeard = obuStatuses().size();
        ASSERT_TRUE(obuBroker.start());
        ASSERT_TRUE(waitInService(10000));
        ASSERT_TRUE(waitUntil([&] { return obuStatuses().size() > obuHeard && obuStatuses().last() == kInService; }));
        ASSERT_TRUE(waitUntil([&] {
            return ui->screen == ZOLPrivate::IdleUi && zol->state.screenId == ZOLPrivate::IdleUi && cardReaderState() == 2;
        }, 3 * waitMs));
        EXPECT_TRUE(log.contains("[zol] Reached timeout, returning to idle"));
    }
}

TEST_F(ZolLinks, ALogInWaitRunningAsTheUnitGoesOutOfServiceEndsThereOnlyWithTheIgnitionOff)
{
    // Nobody logged in: each change of state with the ignition on restarts the wait that takes
    // the sales UI back to idle. It is long enough for the ignition and a link to go while it
    // runs, on a busy machine too.
    const int waitMs = 3000;
    LogCapture log;
    startController({{"zol/invalid_timeout", waitMs}});
    readersPresent();
    ASSERT_TRUE(waitInService());
    ASSERT_TRUE(waitUntil([&] { return zol->state.hasRfid; }));
    const auto cardReaderState = [&] { return zol->rfidStatus["device"].toObject()["state"].toInt(); };

    struct Case {
        const char* what;
        bool ignition;
        // The link that goes once the wait runs, and comes back once the wait's time is over.
        Link link;
        int shown;
        // By the end of the wait's time, before the link comes back: whether the wait ended
        // and the screen the sales UI is on (a sales UI that is gone keeps what it showed).
        bool ended;
        int then;
        // The ignition comes back once the link has gone, within the wait's time.
        bool ignitionBack = false;
    };
    const Case cases[] = {
        {"ignition on, links stay, sales UI on idle", true, NoLink, ZOLPrivate::IdleUi, true, ZOLPrivate::IdleUi},
        {"ignition on, links stay, sales UI on maintenance", true, NoLink, ZOLPrivate::MaintenanceUi, true,
         ZOLPrivate::IdleUi},
        {"ignition on, OBU link blips, sales UI on idle", true, ObuLink, ZOLPrivate::IdleUi, false,
         ZOLPrivate::OutOfOrderUi},
        {"ignition on, OBU link blips, sales UI on maintenance", true, ObuLink, ZOLPrivate::MaintenanceUi, false,
         ZOLPrivate::MaintenanceUi},
        {"ignition on, sales UI lost and back, on idle", true, SalesUiLink, ZOLPrivate::IdleUi, false,
         ZOLPrivate::IdleUi},
        {"ignition off, links stay, sales UI on idle", false, NoLink, ZOLPrivate::IdleUi, true, ZOLPrivate::IdleUi},
        {"ignition off, links stay, sales UI on maintenance", false, NoLink, ZOLPrivate::MaintenanceUi, true,
         ZOLPrivate::IdleUi},
        {"ignition off, OBU link blips, sales UI on idle", false, ObuLink, ZOLPrivate::IdleUi, true,
         ZOLPrivate::IdleUi},
        {"ignition off, OBU link blips, sales UI on maintenance", false, ObuLink, ZOLPrivate::MaintenanceUi, true,
         ZOLPrivate::IdleUi},
        // Back out of service with the ignition on: the wait ends there, as for a link lost with
        // the ignition on, and maintenance stays.
        {"ignition off, OBU link goes, ignition back within the wait, sales UI on maintenance", false, ObuLink,
         ZOLPrivate::MaintenanceUi, false, ZOLPrivate::MaintenanceUi, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(waitSettled());
        ASSERT_EQ(ui->screen, ZOLPrivate::IdleUi);
        ASSERT_TRUE(zol->state.ignition);
        const int screensBefore = ui->screenRequests.size();
        log.clear();

        ui->screen = c.shown;
        ui->report();
        ASSERT_TRUE(waitUntil([&] { return zol->uiStatus.value("seq").toInt() == ui->reports; }));
        // An operator's command runs the machine whatever the screen: the wait starts afresh.
        const int waits = log.count("[zol] No logged-in user");
        deviceSide->publish("vaxo/zol/enable/rfid", "");
        ASSERT_TRUE(waitUntil([&] { return log.count("[zol] No logged-in user") > waits; }));
        if (!c.ignition) {
            ignition(false);
            ASSERT_TRUE(waitUntil([&] { return !zol->state.ignition; }));
        }
        ASSERT_NO_FATAL_FAILURE(loseLink(c.link));
        if (c.ignitionBack) {
            ignition(true);
            ASSERT_TRUE(waitUntil([&] { return zol->state.ignition; }));
        }
        ASSERT_FALSE(log.contains("[zol] Reached timeout")) << "the wait ended before the link went";

        // The wait that ran is over by now, and what it asked for has reached the sales UI once
        // the unit has settled.
        spin(waitMs);
        ASSERT_TRUE(waitSettled());
        EXPECT_EQ(log.contains("[zol] Reached timeout, returning to idle"), c.ended);
        EXPECT_EQ(ui->screen, c.then);
        // Nothing is asked of a sales UI that is gone; of one that is there, only the screen
        // it is left on.
        const QList<int> heard = ui->screenRequests.mid(screensBefore);
        EXPECT_EQ(heard.isEmpty(), c.link == SalesUiLink) << testing::PrintToString(heard);
        EXPECT_EQ(heard.count(c.then), heard.size()) << testing::PrintToString(heard);

        // Back in service with the ignition on: the sales UI on idle, the card reader on for
        // staff cards.
        ASSERT_NO_FATAL_FAILURE(restoreLink(c.link));
        ASSERT_TRUE(waitInService(10000));
        if (!c.ignition)
            ignition(true);
        ASSERT_TRUE(waitUntil([&] {
            return zol->state.ignition && ui->screen == ZOLPrivate::IdleUi && zol->state.screenId == ZOLPrivate::IdleUi
                   && cardReaderState() == 2;
        }, 3 * waitMs));
    }
}

// A result or log-in wait runs as a link goes, and the link comes back after the wait's time.
// With the ignition on and the sales UI there to hear it (the OBU link gone), the wait ends with
// the loss and the way back starts it again. Otherwise it runs on, whatever the ignition does
// while the link is gone: a sales UI that hears it is taken back to idle at its time. One that is
// gone, or behind a device broker that is gone, is asked nothing then; once it is back with the
// ignition off it is asked for idle once if it still shows the screen it showed when it went, and
// else nothing; back with the ignition on, the screen logic starts the wait again.
TEST_F(ZolLinks, AWaitThatRunsOutWhileTheSalesUiCannotHearItAsksForIdleOnceTheUiIsBackOnItsScreen)
{
    // Long enough for the ignition and a link to go while it runs, on a busy machine too.
    const int waitMs = 4000;
    startController({{"zol/valid_timeout", waitMs}, {"zol/invalid_timeout", waitMs}});
    readersPresent();
    publishTrip();
    ASSERT_TRUE(waitReadyWithRoute());

    const int maintenance = ZOLPrivate::MaintenanceUi;
    const int idle = ZOLPrivate::IdleUi;
    const int outOfOrder = ZOLPrivate::OutOfOrderUi;
    const QList<bool> offWhileGone{false};
    const QList<bool> offOnOffWhileGone{false, true, false};
    const std::vector<WaitRow> rows = {
        {"verdict, ignition on, OBU link", Verdict, true, ObuLink, -1, {ZOLPrivate::OutOfOrderUi}, {idle}, idle},
        {"verdict, ignition on, device broker", Verdict, true, DeviceBroker, -1, {}, {idle}, idle},
        {"verdict, ignition on, sales UI", Verdict, true, SalesUiLink, -1, {}, {idle}, idle},
        {"verdict, ignition off, OBU link", Verdict, false, ObuLink, -1, {idle}, {}, idle},
        {"verdict, ignition off, device broker", Verdict, false, DeviceBroker, -1, {}, {idle}, idle},
        {"verdict, ignition off, sales UI", Verdict, false, SalesUiLink, -1, {}, {idle}, idle},
        {"verdict, ignition off, device broker, back on idle", Verdict, false, DeviceBroker, idle, {}, {}, idle},
        {"verdict, ignition off, sales UI, back on ads", Verdict, false, SalesUiLink, ZOLPrivate::AdsUi, {}, {},
         ZOLPrivate::AdsUi},
        {"verdict, ignition off, sales UI, ignition back before it", Verdict, false, SalesUiLink, -1, {}, {idle}, idle,
         true},
        {"log-in wait, ignition on, device broker", LogInWait, true, DeviceBroker, -1, {}, {idle}, idle},
        {"log-in wait, ignition on, sales UI", LogInWait, true, SalesUiLink, -1, {}, {idle}, idle},
        {"log-in wait, ignition off, device broker", LogInWait, false, DeviceBroker, -1, {}, {idle}, idle},
        {"log-in wait, ignition off, sales UI", LogInWait, false, SalesUiLink, -1, {}, {idle}, idle},
        {"log-in wait, ignition off, sales UI, back on idle", LogInWait, false, SalesUiLink, idle, {}, {}, idle},
        // The ignition on as the sales UI, or the device broker, goes and off by its return.
        {"verdict, ignition on, off while gone, sales UI", Verdict, true, SalesUiLink, -1, {}, {idle}, idle, false,
         offWhileGone},
        {"verdict, ignition on, off while gone, device broker", Verdict, true, DeviceBroker, -1, {}, {idle}, idle,
         false, offWhileGone},
        {"verdict, ignition on, off, on and off while gone, sales UI", Verdict, true, SalesUiLink, -1, {}, {idle},
         idle, false, offOnOffWhileGone},
        {"verdict, ignition on, off, on and off while gone, device broker", Verdict, true, DeviceBroker, -1, {},
         {idle}, idle, false, offOnOffWhileGone},
        {"invalid verdict, ignition on, off while gone, sales UI", InvalidVerdict, true, SalesUiLink, -1, {}, {idle},
         idle, false, offWhileGone},
        {"invalid verdict, ignition on, off while gone, device broker", InvalidVerdict, true, DeviceBroker, -1, {},
         {idle}, idle, false, offWhileGone},
        {"invalid verdict, ignition on, off, on and off while gone, sales UI", InvalidVerdict, true, SalesUiLink, -1,
         {}, {idle}, idle, false, offOnOffWhileGone},
        {"invalid verdict, ignition on, off, on and off while gone, device broker", InvalidVerdict, true,
         DeviceBroker, -1, {}, {idle}, idle, false, offOnOffWhileGone},
        {"log-in wait, ignition on, off while gone, sales UI", LogInWait, true, SalesUiLink, -1, {}, {idle}, idle,
         false, offWhileGone},
        {"log-in wait, ignition on, off while gone, device broker", LogInWait, true, DeviceBroker, -1, {}, {idle},
         idle, false, offWhileGone},
        {"log-in wait, ignition on, off, on and off while gone, sales UI", LogInWait, true, SalesUiLink, -1, {},
         {idle}, idle, false, offOnOffWhileGone},
        {"log-in wait, ignition on, off, on and off while gone, device broker", LogInWait, true, DeviceBroker, -1,
         {}, {idle}, idle, false, offOnOffWhileGone},
        {"try-again, ignition on, off while gone, sales UI", TryAgain, true, SalesUiLink, -1, {}, {idle}, idle,
         false, offWhileGone},
        {"invalid verdict, ignition off, sales UI", InvalidVerdict, false, SalesUiLink, -1, {}, {idle}, idle},
        // Back on another screen than the wait's: nothing is asked.
        {"verdict, ignition on, off while gone, sales UI, back on idle", Verdict, true, SalesUiLink, idle, {}, {},
         idle, false, offWhileGone},
        {"verdict, ignition on, off while gone, device broker, back on ads", Verdict, true, DeviceBroker,
         ZOLPrivate::AdsUi, {}, {}, ZOLPrivate::AdsUi, false, offWhileGone},
        // The OBU link alone gone with the ignition on: the sales UI hears out-of-order, which stays.
        {"verdict, ignition on, off while gone, OBU link", Verdict, true, ObuLink, -1, {outOfOrder}, {}, outOfOrder,
         false, offWhileGone},
        // The sales UI and the OBU link gone, the sales UI back first.
        {"verdict, ignition off, sales UI and OBU link", Verdict, false, SalesUiLink, -1, {}, {idle}, idle, false, {},
         ObuLink, {}},
        {"verdict, ignition on, off while gone, sales UI and OBU link", Verdict, true, SalesUiLink, -1, {}, {idle},
         idle, false, offWhileGone, ObuLink, {}},
        {"verdict, ignition on, sales UI and OBU link", Verdict, true, SalesUiLink, -1, {}, {outOfOrder}, idle, false,
         {}, ObuLink, {idle}},
        // Back before the wait's time: the wait ends the verdict at its time, and another screen
        // stays.
        {"verdict, ignition on, off while gone, sales UI back within the wait", Verdict, true, SalesUiLink, -1, {},
         {idle}, idle, false, offWhileGone, NoLink, {}, true},
        {"verdict, ignition on, sales UI back within the wait on maintenance", Verdict, true, SalesUiLink,
         maintenance, {}, {}, maintenance, false, {}, NoLink, {}, true},
        {"verdict, ignition on, off while gone, sales UI back within the wait on ads", Verdict, true, SalesUiLink,
         ZOLPrivate::AdsUi, {}, {}, ZOLPrivate::AdsUi, false, offWhileGone, NoLink, {}, true},
        {"verdict, ignition off, sales UI back within the wait on ads", Verdict, false, SalesUiLink, ZOLPrivate::AdsUi,
         {}, {}, ZOLPrivate::AdsUi, false, {}, NoLink, {}, true},
        // Ads picked while the verdict's time runs, and the sales UI back on ads: nothing was chosen
        // while it was gone, and the verdict's wait ends ads as it would without the blip.
        {"verdict, ignition on, ads picked, sales UI back on them within the wait", Verdict, true, SalesUiLink, -1, {},
         {idle}, idle, false, {}, NoLink, {}, true, ZOLPrivate::AdsUi},
        {"verdict, ignition off, ads picked, sales UI back on them within the wait", Verdict, false, SalesUiLink, -1,
         {}, {idle}, idle, false, {}, NoLink, {}, true, ZOLPrivate::AdsUi},
        {"verdict, ignition off, ads picked, sales UI back on them past the wait", Verdict, false, SalesUiLink, -1, {},
         {idle}, idle, false, {}, NoLink, {}, false, ZOLPrivate::AdsUi},
        // The unit's own record of the screen moved to idle while the sales UI still showed the
        // verdict: what the sales UI reported is what it showed, and the verdict ends.
        {"verdict, ignition off, logged out, sales UI back within the wait", Verdict, false, SalesUiLink, -1, {},
         {idle}, idle, false, {}, NoLink, {}, true, -1, LogOut},
        {"verdict, ignition off, logged out, sales UI back past the wait", Verdict, false, SalesUiLink, -1, {}, {idle},
         idle, false, {}, NoLink, {}, false, -1, LogOut},
        {"verdict, ignition off, logged out, device broker back past the wait", Verdict, false, DeviceBroker, -1, {},
         {idle}, idle, false, {}, NoLink, {}, false, -1, LogOut},
        {"verdict, ignition off, inspection closed, sales UI back within the wait", Verdict, false, SalesUiLink, -1,
         {}, {idle}, idle, false, {}, NoLink, {}, true, -1, InspectionClosed},
        {"verdict, ignition off, inspection closed, sales UI back past the wait", Verdict, false, SalesUiLink, -1, {},
         {idle}, idle, false, {}, NoLink, {}, false, -1, InspectionClosed},
        // Out of service as the sales UI is back: the screen chosen meanwhile stays all the same.
        {"verdict, ignition off, sales UI and OBU link, sales UI back within the wait on ads", Verdict, false,
         SalesUiLink, ZOLPrivate::AdsUi, {}, {}, ZOLPrivate::AdsUi, false, {}, ObuLink, {}, true},
    };
    playWaitRows(rows, waitMs);
}

// A card put up the busy screen with the ignition on, under its bound; the ignition went off and
// the verdict came. With the ignition off no wait starts for the verdict: the bound, started for
// the busy screen, is what ends it. The sales UI's return is judged on the verdict it showed when
// it went: back on it, the bound ends it at its time, or asks for idle at once if its time ran out
// while the UI was gone. Back on another screen, that screen stays with the ignition off, and gets
// the screen logic with the ignition on.
TEST_F(ZolLinks, AVerdictThatCameWithTheIgnitionOffUnderTheBusyScreensBoundEndsThoughTheSalesUiBlips)
{
    // The bound is five times the invalid result's time: long enough for the ignition, the verdict
    // and a link to go and come back within it, on a busy machine too.
    const int invalidMs = 1600;
    const int boundMs = 5 * invalidMs;
    startController({{"zol/valid_timeout", 2000}, {"zol/invalid_timeout", invalidMs}});
    readersPresent();
    publishTrip();
    ASSERT_TRUE(waitReadyWithRoute());

    const int idle = ZOLPrivate::IdleUi;
    const int ads = ZOLPrivate::AdsUi;
    const int maintenance = ZOLPrivate::MaintenanceUi;
    const int outOfOrder = ZOLPrivate::OutOfOrderUi;
    const QList<bool> onWhileGone{true};
    const Wait busy = VerdictAfterIgnitionOff;
    const std::vector<WaitRow> rows = {
        // Back on the verdict with the ignition off: it ends, at the bound's time or at once.
        {"sales UI back within the bound", busy, false, SalesUiLink, -1, {}, {idle}, idle, false, {}, NoLink, {},
         true},
        {"device broker back within the bound", busy, false, DeviceBroker, -1, {}, {idle}, idle, false, {}, NoLink,
         {}, true},
        {"sales UI back past the bound", busy, false, SalesUiLink, -1, {}, {idle}, idle},
        {"device broker back past the bound", busy, false, DeviceBroker, -1, {}, {idle}, idle},
        // Back on the verdict with the ignition on: the screen logic starts the verdict's wait.
        {"ignition on while gone, sales UI back within the bound", busy, false, SalesUiLink, -1, {}, {idle}, idle,
         false, onWhileGone, NoLink, {}, true},
        {"ignition on while gone, device broker back past the bound", busy, false, DeviceBroker, -1, {}, {idle}, idle,
         false, onWhileGone},
        // Back on another screen with the ignition off: it stays.
        {"sales UI back within the bound on idle", busy, false, SalesUiLink, idle, {}, {}, idle, false, {}, NoLink, {},
         true},
        {"sales UI back within the bound on ads", busy, false, SalesUiLink, ads, {}, {}, ads, false, {}, NoLink, {},
         true},
        {"sales UI back within the bound on maintenance", busy, false, SalesUiLink, maintenance, {}, {}, maintenance,
         false, {}, NoLink, {}, true},
        {"sales UI back within the bound on out of order", busy, false, SalesUiLink, outOfOrder, {}, {}, outOfOrder,
         false, {}, NoLink, {}, true},
        {"sales UI back past the bound on idle", busy, false, SalesUiLink, idle, {}, {}, idle},
        {"sales UI back past the bound on ads", busy, false, SalesUiLink, ads, {}, {}, ads},
        {"sales UI back past the bound on maintenance", busy, false, SalesUiLink, maintenance, {}, {}, maintenance},
        {"sales UI back past the bound on out of order", busy, false, SalesUiLink, outOfOrder, {}, {}, outOfOrder},
        // Back on another screen with the ignition on: the screen logic, which takes out of order to
        // idle with a route running.
        {"ignition on while gone, sales UI back within the bound on idle", busy, false, SalesUiLink, idle, {}, {},
         idle, false, onWhileGone, NoLink, {}, true},
        {"ignition on while gone, sales UI back within the bound on ads", busy, false, SalesUiLink, ads, {}, {}, ads,
         false, onWhileGone, NoLink, {}, true},
        {"ignition on while gone, sales UI back within the bound on maintenance", busy, false, SalesUiLink,
         maintenance, {}, {}, maintenance, false, onWhileGone, NoLink, {}, true},
        {"ignition on while gone, sales UI back within the bound on out of order", busy, false, SalesUiLink,
         outOfOrder, {}, {idle}, idle, false, onWhileGone, NoLink, {}, true},
        {"ignition on while gone, sales UI back past the bound on idle", busy, false, SalesUiLink, idle, {}, {}, idle,
         false, onWhileGone},
        {"ignition on while gone, sales UI back past the bound on ads", busy, false, SalesUiLink, ads, {}, {}, ads,
         false, onWhileGone},
        {"ignition on while gone, sales UI back past the bound on maintenance", busy, false, SalesUiLink, maintenance,
         {}, {}, maintenance, false, onWhileGone},
        {"ignition on while gone, sales UI back past the bound on out of order", busy, false, SalesUiLink, outOfOrder,
         {}, {idle}, idle, false, onWhileGone},
    };
    playWaitRows(rows, boundMs);
}

// The sales UI is still starting up as the unit comes up, and the ignition goes off before it
// answers. No wait has run, so nothing is owed: out of order stays until the ignition is on, and
// the screen logic then takes it to idle, a route running.
TEST_F(ZolLinks, ASalesUiFirstHeardWithTheIgnitionOffIsAskedForNoScreenTillTheIgnitionIsOn)
{
    ui->answersStatus = false;
    ui->screen = ZOLPrivate::OutOfOrderUi;
    readersPresent();
    publishTrip();
    startController();
    ASSERT_TRUE(waitUntil([&] { return zol->state.hasLocal && zol->state.hasObu && ui->statusRequests > 0; }));
    ASSERT_NO_FATAL_FAILURE(turnIgnitionUntilHeard(false));
    ui->answersStatus = true;
    ui->report();
    ASSERT_TRUE(waitInService());
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(ui->screenRequests, QList<int>());
    EXPECT_EQ(ui->screen, ZOLPrivate::OutOfOrderUi);

    ignition(true);
    ASSERT_TRUE(waitUntil([&] {
        return ui->screen == ZOLPrivate::IdleUi && zol->state.screenId == ZOLPrivate::IdleUi;
    }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(ui->screenRequests, QList<int>{ZOLPrivate::IdleUi});
}

TEST_F(ZolLinks, AVerdictShownWithTheIgnitionOffEndsAtItsTimeThoughTheObuLinkBlips)
{
    // An employee logged in and a route. The verdict's time is long enough for the ignition
    // and the link to go while it runs, on a busy machine too.
    const int verdictMs = 5000;
    LogCapture log;
    startController({{"zol/valid_timeout", verdictMs}});
    readersPresent();
    publishTrip();
    ASSERT_TRUE(waitReadyWithRoute());

    // The blip comes last: the OBU broker comes back empty, without the route and the employee.
    for (const bool blip : {false, true}) {
        SCOPED_TRACE(blip ? "OBU link blips" : "links stay");
        ASSERT_TRUE(waitSettled());
        ASSERT_EQ(ui->screen, ZOLPrivate::IdleUi);
        const int screensBefore = ui->screenRequests.size();
        log.clear();

        ValidatorResult valid;
        valid.setResult(true);
        valid.setDenyReason(ValidatorResult::Valid);
        valid.setTicketUID(QStringLiteral("UID-VALID"));
        // The verdict's time runs from the sales UI's report, after this clock starts: load can
        // only lengthen what the clock shows.
        QElapsedTimer sinceVerdict;
        sinceVerdict.start();
        emit zol->validator.validatedCard(valid);
        ASSERT_TRUE(waitUntil([&] {
            return ui->screen == ZOLPrivate::CardValidUi && zol->state.screenId == ZOLPrivate::CardValidUi;
        }));
        ignition(false);
        ASSERT_TRUE(waitUntil([&] { return !zol->state.ignition; }));
        if (blip) {
            obuBroker.stop();
            ASSERT_TRUE(waitUntil([&] { return !zol->state.hasObu; }));
            ASSERT_FALSE(log.contains("[zol] Reached timeout")) << "the link went after the verdict's time";
            ASSERT_TRUE(obuBroker.start());
        }

        // With the ignition still off the verdict ends at its time, and nothing else is asked
        // of the sales UI, out of service or back.
        ASSERT_TRUE(waitUntil([&] { return ui->screenRequests.size() > screensBefore + 1; }, 5 * verdictMs));
        // Not cut short: the result timer is a coarse one, which may end a twentieth early.
        EXPECT_GE(sinceVerdict.elapsed(), verdictMs - verdictMs / 20);
        ASSERT_TRUE(waitInService(10000));
        ASSERT_TRUE(waitSettled());
        EXPECT_EQ(ui->screenRequests.mid(screensBefore), (QList<int>{ZOLPrivate::CardValidUi, ZOLPrivate::IdleUi}));
        EXPECT_EQ(ui->screen, ZOLPrivate::IdleUi);

        ignition(true);
        ASSERT_TRUE(waitUntil([&] { return zol->state.ignition; }));
    }
}

TEST_F(ZolLinks, LosingTheSalesUiTellsTheObuWithoutAScreenRequest)
{
    LogCapture log;
    startController();
    ASSERT_TRUE(waitInService());
    ASSERT_TRUE(waitUntil([&] { return !obuStatuses().isEmpty() && obuStatuses().last() == kInService; }));
    // A start-up screen request still on its way, or the result timer's return to idle,
    // would count as one caused by the loss.
    ASSERT_TRUE(waitSettled());
    ui->screenRequests.clear();

    ui->setService(false);
    ASSERT_TRUE(waitUntil([&] { return obuStatuses().last() == kOutOfService; }));
    EXPECT_TRUE(log.contains("[warning] [zol] Lost UI"));
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(ui->screenRequests.isEmpty());

    ui->setService(true);
    ASSERT_TRUE(waitUntil([&] { return obuStatuses().last() == kInService; }));
}

TEST_F(ZolLinks, AnObuThatConnectsWhileTheDeviceBrokerIsDownHearsOnlyOutOfService)
{
    deviceBroker.stop();
    startController();
    ASSERT_TRUE(waitUntil([&] { return zol->state.hasObu; }));
    ASSERT_TRUE(obuSide->waitForMessage("vaxo/validator/T1/config"));
    spin(300);
    ASSERT_FALSE(obuStatuses().isEmpty());
    // Asking again does not change the answer while the unit is out of service.
    const int before = obuStatuses().size();
    obuSide->publish("vaxo/validator/T1/status/get", "{}");
    ASSERT_TRUE(waitUntil([&] { return obuStatuses().size() > before; }));
    for (const QByteArray& s : obuStatuses())
        EXPECT_EQ(s, kOutOfService);
}

TEST_F(ZolLinks, EachRetainedTripDocumentIsHandledOncePerConnect)
{
    // The database service's status is wanted by the OBU link and the data hub on one client.
    publishTrip();
    ASSERT_TRUE(obuSide->sync());
    LogCapture log;
    startController({{"obu/requireRouteProgress", true}});
    ASSERT_TRUE(waitUntil([&] { return zol->state.hasObu && zol->dbManager.device(); }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(log.count("[obu] Does not have route progress"), 3);
}
