#include "qrvalidator_fixture.h"

using namespace qrvalidatortest;

namespace {

// A dynamic ticket whose validity started `elapsed` seconds before 08:00 UTC.
QString dynamicTicket(qint64 elapsed, const QString& count, const QString& interval, const QString& lifeSpan = "3600")
{
    QStringList fields = validFields();
    fields[16] = QString::number(secs(pinnedNow()) - elapsed);
    fields[17] = lifeSpan;
    return text(fields << count << interval);
}

}  // namespace

TEST_F(QrValidatorTest, DynamicTicketIsGoodOnlyInItsTick)
{
    struct Case {
        qint64 elapsed;
        const char* count;
        const char* interval;
        bool valid;
    };
    const QList<Case> cases = {
        {0, "0", "30", true},
        {29, "0", "30", true},
        {30, "0", "30", false},  // the first tick is over
        {30, "1", "30", true},
        {89, "2", "30", true},
        {90, "2", "30", false},
        {90, "3", "30", true},
        {59, "3", "0", false},   // without an interval only tick 0 exists
        {59, "0", "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsed) + "s, tick " + c.count + " of " + c.interval + "s");
        const ValidatorResult result = validate(dynamicTicket(c.elapsed, c.count, c.interval));
        EXPECT_EQ(result.getResult(), c.valid);
        EXPECT_EQ(result.getDenyReason(), c.valid ? ValidatorResult::Valid : ValidatorResult::QrExpired);
    }
}

TEST_F(QrValidatorTest, DynamicTickCheckSitsBetweenStartAndLifeSpan)
{
    testsupport::MessageLog log("[DynamicQr] ");
    // Started in the future: 104 before any tick count is computed.
    EXPECT_EQ(validate(dynamicTicket(-5, "7", "30")).getDenyReason(), ValidatorResult::QrNotActive);
    EXPECT_FALSE(log.anyContains("Tick Count"));

    // Right tick but the life span is over: 101 from the life span, with its expiry text.
    const ValidatorResult lapsed = validate(dynamicTicket(120, "4", "30", "100"));
    EXPECT_EQ(lapsed.getDenyReason(), ValidatorResult::QrExpired);
    EXPECT_FALSE(lapsed.getExpiry().isEmpty());

    // Wrong tick: 101 before the life span is looked at, so no expiry text.
    log.clear();
    const ValidatorResult wrongTick = validate(dynamicTicket(120, "2", "30", "100"));
    EXPECT_EQ(wrongTick.getDenyReason(), ValidatorResult::QrExpired);
    EXPECT_TRUE(wrongTick.getExpiry().isEmpty());
    EXPECT_EQ(log.lines(QtWarningMsg),
              QStringList{"[DynamicQr] Tick Count calculated : 4 , does not match Qr tick count : 2"});
    EXPECT_FALSE(log.anyContains("lifespan"));
}

TEST_F(QrValidatorTest, DynamicTickCountsAboveSixteenBits)
{
    // The ticket keeps 16 bits of its count: 70000 reads as 4464, and a computed 70000
    // never matches it.
    EXPECT_FALSE(validate(dynamicTicket(70000, "70000", "1", "-1")).getResult());
    EXPECT_TRUE(validate(dynamicTicket(4464, "70000", "1", "-1")).getResult());
}

TEST_F(QrValidatorTest, DynamicResultNamesItsFormat)
{
    testsupport::MessageLog log("[DynamicQr] ");
    const ValidatorResult result = validate(dynamicTicket(45, "1", "30"));
    ASSERT_TRUE(result.getResult());
    const QJsonObject ticket = result.toJson().value("ticket").toObject();
    EXPECT_EQ(ticket.value("template"), "dynamicqr");
    EXPECT_EQ(ticket.value("tickCount"), 1);
    EXPECT_EQ(result.getTicketUID(), "3-77-dev-513-4242");
    EXPECT_EQ(log.countStartingWith("[DynamicQr] Dynamic Qr ticket scanned: \n"), 1);
}
