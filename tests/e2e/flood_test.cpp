#include "e2e_fixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using testsupport::waitUntil;

namespace {

class FloodScenario : public e2e::UnitScenario
{
protected:
    // Publishes `count` messages on `topic` in bursts over about `ms` milliseconds, as a peer
    // stuck in a loop does.
    void flood(const QByteArray& topic, const QList<QByteArray>& payloads, int count, int ms)
    {
        const int bursts = 10;
        QElapsedTimer clock;
        clock.start();
        for (int burst = 0; burst < bursts; ++burst) {
            for (int i = burst * count / bursts; i < (burst + 1) * count / bursts; ++i)
                ASSERT_TRUE(peers().deviceSide->publish(topic, payloads.at(i % payloads.size())));
            waitUntil([&] { return clock.elapsed() >= (burst + 1) * ms / bursts; }, ms);
        }
        ASSERT_TRUE(peers().deviceSide->sync(20000));
    }

    struct Warnings {
        QList<double> at;  // seconds since zol's start, one per line written
        int represented = 0;  // lines written plus the repeats they counted
    };

    // The lines of zol's log that are `warning`, alone or with the count of repeats held back.
    Warnings warnings(const QString& warning) const
    {
        const QRegularExpression line("^\\[\\s*(\\d+\\.\\d+)\\] " + QRegularExpression::escape(warning)
                                      + "(?: \\((\\d+) identical warnings suppressed\\))?$");
        Warnings w;
        for (const QByteArray& raw : world->log().split('\n')) {
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
            if (!m.hasMatch())
                continue;
            w.at << m.captured(1).toDouble();
            w.represented += m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
        }
        return w;
    }
};

}  // namespace

// A peer floods the unit's broker with garbage for a few seconds: every client that reads the
// shared connection warns about it, each at most once a second with the count of the rest,
// and the unit goes on validating as before.
TEST_F(FloodScenario, GarbageIsWarnedAboutOnceASecondAndTapsGoOn)
{
    ASSERT_TRUE(world->startRoute());
    ASSERT_TRUE(world->tap("VaxoDOR").valid);

    // Few enough that the broker, which drops messages at QoS 0 for a client more than a
    // thousand behind, hands every one over even on a slow machine.
    const int count = 2000;
    QElapsedTimer clock;
    clock.start();
    flood("vaxo/rfid/status", {"not json", "{\"service\": tru", QByteArray(300, '\xff')}, count, 2500);
    // The QR scanner's client reads the card reader's topics too, and is the only one that
    // warns with its tag: every message is either its line or counted in one.
    const QString warning = "[qr] Received malformed data on topic: vaxo/rfid/status";
    ASSERT_TRUE(waitUntil([&] { return warnings(warning).represented == count; }, 20000))
        << warnings(warning).represented << " of " << count;
    const Warnings w = warnings(warning);
    EXPECT_LE(w.at.size(), clock.elapsed() / 1000 + 2);
    double closest = 1e9;
    for (int i = 1; i < w.at.size(); ++i)
        closest = qMin(closest, w.at.at(i) - w.at.at(i - 1));
    EXPECT_GE(closest, 0.95);

    // The reader speaks again, and a passenger taps.
    world->republish();
    ASSERT_TRUE(world->waitInService());
    const auto verdict = world->tap("VaxoDESv3");
    EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
}

// Commands that flip the readers arrive by the thousand: each changes the unit's state and has
// its status document published while the broker's acknowledgements queue behind the flood.
// The unit lives through it, follows the last command and validates after.
TEST_F(FloodScenario, CommandFloodLeavesTheUnitWorking)
{
    ASSERT_TRUE(world->startRoute());
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(peers().deviceSide->publish(i % 2 ? "vaxo/zol/enable/rfid" : "vaxo/zol/disable/rfid",
                                                QByteArray("{\"x\":[") + QByteArray::number(i) + "]}"));
    ASSERT_TRUE(peers().deviceSide->sync(30000));
    // The broker may have dropped some of them for a unit far behind: one more says the last word.
    ASSERT_TRUE(peers().deviceSide->publish("vaxo/zol/enable/rfid", ""));
    const int infos = peers().deviceSide->count("vaxo/zol/info");
    ASSERT_TRUE(peers().deviceSide->publish("vaxo/zol/info/get", ""));
    ASSERT_TRUE(peers().deviceSide->waitForMessage("vaxo/zol/info", infos + 1, 30000));
    ASSERT_TRUE(world->zolRunning());
    EXPECT_TRUE(world->waitState("hasRfid", true, 15000));

    const auto verdict = world->tap("VaxoDOR");
    EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
}
