#include "e2e_fixture.h"

using testsupport::waitUntil;

namespace {

const QByteArray kObuStatus = "vaxo/validator/E2E0001/status";
const QByteArray kOutOfService = R"({"service": false})";
const QByteArray kInService = R"({"service": true})";

// Links come back within one reconnect period of every client (3 s) and a little more.
constexpr int kRecoveryMs = 15000;

class LinkLossScenario : public e2e::UnitScenario
{
protected:
    void SetUp() override
    {
        UnitScenario::SetUp();
        ASSERT_TRUE(world->startRoute());
        ASSERT_TRUE(waitUntil([&] { return obuHears() == kInService; }));
    }

    QByteArray obuHears() const { return world->peers->obuSide->lastPayload(kObuStatus); }

    // The unit is back in service and a passenger's card is validated again.
    void expectRecovered()
    {
        EXPECT_TRUE(world->waitInService(kRecoveryMs));
        EXPECT_TRUE(waitUntil([&] { return obuHears() == kInService; }, kRecoveryMs));
        // The card reader service lost the broker too: its card reaches the unit once it is back.
        EXPECT_TRUE(waitUntil([&] { return peers().ui->screen == 1 && peers().reader->ready(); }, kRecoveryMs));
        const auto verdict = world->tap("VaxoLUCv2");
        EXPECT_TRUE(verdict.valid) << verdict.line.toStdString();
    }
};

}  // namespace

// (g) The device broker goes down: the OBU hears that the unit is out of service (its will, or
// its status); when the broker is back the unit serves again.
TEST_F(LinkLossScenario, DeviceBrokerLostAndBack)
{
    world->deviceBroker.kill();
    EXPECT_TRUE(waitUntil([&] { return obuHears() == kOutOfService; }, 8000));
    ASSERT_TRUE(world->deviceBroker.start());
    expectRecovered();
}

// (g) The OBU's broker goes down: readers off and the sales UI out of order until it is back.
TEST_F(LinkLossScenario, ObuBrokerLostAndBack)
{
    world->obuBroker.kill();
    EXPECT_TRUE(world->waitState("hasObu", false));
    EXPECT_TRUE(waitUntil([&] { return peers().ui->screen == 0 && !peers().reader->enabled && !peers().scanner->enabled; }));
    ASSERT_TRUE(world->obuBroker.start());
    expectRecovered();
}

// (g) The sales UI goes out of service: readers off, the OBU told; back when the sales UI is.
TEST_F(LinkLossScenario, SalesUiLostAndBack)
{
    peers().ui->setService(false);
    EXPECT_TRUE(world->waitState("hasUi", false));
    EXPECT_TRUE(waitUntil([&] { return obuHears() == kOutOfService; }));
    EXPECT_TRUE(waitUntil([&] { return !peers().reader->enabled && !peers().scanner->enabled; }));

    peers().ui->setService(true);
    expectRecovered();
}
