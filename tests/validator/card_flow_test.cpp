/*
 * Runs taps of four card formats through the validation core with their real validators: each tap
 * is read, validated on the worker, written back to the reader and reported as validatedCard.
 * SetUp publishes a device record from the database service and waits until the validator's
 * database link holds it, starts the fixtures' route and fixes the tap clock, so results carry a
 * known timestamp; TearDown clears the clock again. The database script answers
 * getBlacklistedSmartCard with code 0 and empty data and returns false for every other method.
 */
#include "validator_fixture.h"

#include "cardtrip.h"
#include "validator/tapclock.h"

#include <QJsonArray>

using namespace vtest;
using testsupport::loadCardImage;

namespace {

// Fixed tap instant, 10:00 UTC; every card timestamp in these tests is set relative to it.
QDateTime tapTime()
{
    return QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
}

// daysBefore(2) is the instant two days before tapTime, written to the second with a trailing Z,
// the form the card images use.
QString daysBefore(int days)
{
    return tapTime().addDays(-days).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) + QLatin1Char('Z');
}

}  // namespace

// Taps of every card format run through the validation core with their own validators:
// read, validate on the worker, write back, report.
class CardFlowTest : public ValidatorTest
{
protected:
    void SetUp() override
    {
        ValidatorTest::SetUp();
        if (HasFatalFailure())
            return;
        dbService->script = [](const QJsonObject& request, QByteArray&, QJsonObject& reply) {
            const QString method = request.value("method").toString();
            if (method != "getBlacklistedSmartCard")
                return false;
            reply = dblink::answer(method, 0, {});
            return true;
        };
        // The validators need the device record before the first tap, hence the wait for
        // db->device() after publishing it.
        const QJsonObject status{{"service", true},
                                 {"device", QJsonObject{{"id", 4711}, {"deviceTypeId", 6}, {"carrierId", 3}}}};
        ASSERT_TRUE(dbService->peer.publish(dblink::kStatusTopic, dblink::json(status)));
        ASSERT_TRUE(testsupport::waitUntil([this] { return db->device() != nullptr; }));
        validator->routeStarted(cardtrip::route());
        // Fixing the clock makes result.getTimeStamp() equal tapTime(), as checked below; TearDown
        // clears it so later tests get the real clock.
        tapclock::setFixed(tapTime());
    }

    void TearDown() override
    {
        tapclock::clearFixed();
        ValidatorTest::TearDown();
    }
};

TEST_F(CardFlowTest, EveryFormatIsValidatedWrittenAndReported)
{
    struct Case {
        const char* templ;
        int chip;
        QJsonObject image;
        const char* usagePath;
    };
    const QString old = daysBefore(2);
    // Each case gives the template, the chip type passed to tap and a fixture image changed so
    // that the zone product was activated five days ago and last used two days ago; usagePath is
    // the key each format's written usage entry must hold.
    const Case cases[] = {
        {"VaxoDESv3", 8,
         testsupport::withChanges(loadCardImage("VaxoDESv3"),
                                  {{"data/product0/productId", cardtrip::kZoneProduct},
                                   {"data/product0/activationTimestamp", daysBefore(5)},
                                   {"data/state/flags/hasProduct1", false},
                                   {"data/usageLog/0/transTimestamp", old}}),
         "transType"},
        {"VaxoDESv2", 8,
         testsupport::withChanges(loadCardImage("VaxoDESv2"),
                                  {{"data/periodPass/0/productId", cardtrip::kZoneProduct},
                                   {"data/periodPass/0/activationTimestamp", daysBefore(5)},
                                   {"data/state/cardType/hasStoredJourneys", false},
                                   {"data/usageLog/0/timestamp", old}}),
         "productType"},
        {"VaxoDOR", 4,
         testsupport::withChanges(loadCardImage("VaxoDOR"),
                                  {{"data/periodPass/productId", cardtrip::kZoneProduct},
                                   {"data/periodPass/activationTimestamp", daysBefore(5)},
                                   {"data/usageLog/timestamp", old}}),
         "productType"},
        {"VaxoLUCv2", 4,
         testsupport::withChanges(loadCardImage("VaxoLUCv2"),
                                  {{"data/product0/productId", cardtrip::kZoneProduct},
                                   {"data/product0/activationTimestamp", daysBefore(5)},
                                   {"data/usageLog/transactionTimestamp", old}}),
         "transactionType"},
    };
    // reader writes and recorded results accumulate across cases, so the expected counts grow by
    // one per case.
    int reported = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templ);
        tap(c.chip, c.image);
        ASSERT_TRUE(reader->waitForWrites(reported + 1));
        ASSERT_TRUE(recorder->waitFor("validatedCard", ++reported));
        const ValidatorResult result = recorder->named("validatedCard").last().result;
        EXPECT_TRUE(result.getResult());
        EXPECT_EQ(result.getDenyReason(), ValidatorResult::Valid);
        EXPECT_EQ(result.getTransactionType(), ValidatorResult::PeriodPassValidation);
        EXPECT_EQ(result.getTimeStamp(), tapTime());

        const QJsonObject written = reader->writes().last().image;
        EXPECT_EQ(written.value("template").toString(), c.templ);
        // Some formats keep the usage log as a list and others as a single object; for a list the
        // first entry is checked.
        QJsonValue usage = written.value("data").toObject().value("usageLog");
        if (usage.isArray())
            usage = usage.toArray().first();
        EXPECT_TRUE(usage.toObject().contains(c.usagePath)) << c.usagePath;
        EXPECT_EQ(usage.toObject().value("productId").toInt(), cardtrip::kZoneProduct);
    }
}

// With the reader not answering, the first tap's write is sent; settle lets the worker record that
// request before blockRfidSignals holds the reader. The second tap is then dropped, yet the reply
// to the first write still yields exactly one validatedCard and no second write.
TEST_F(CardFlowTest, AWriteSentBeforeTheReaderIsHeldIsStillReported)
{
    const QJsonObject image =
        testsupport::withChanges(loadCardImage("VaxoDESv3"),
                                 {{"data/product0/productId", cardtrip::kZoneProduct},
                                  {"data/product0/activationTimestamp", daysBefore(5)},
                                  {"data/state/flags/hasProduct1", false},
                                  {"data/usageLog/0/transTimestamp", daysBefore(2)}});
    reader->setWriteAnswer(testsupport::CardReader::Silent);
    tap(8, image);
    ASSERT_TRUE(reader->waitForWrites(1));
    // The write's number reached the worker before the hold: the reply names it.
    settle();
    validator->blockRfidSignals(true);

    // A new tap while held is dropped; the reply of the write already sent is not.
    tap(8, image);
    const testsupport::CardReader::WriteRequest write = reader->writes().first();
    reader->replyToWrite(write.requestId,
                         QJsonObject{{"completed", true},
                                     {"data", QJsonObject{{"template", write.image.value("template")},
                                                          {"uid", write.image.value("uid")}}}});
    ASSERT_TRUE(recorder->waitFor("validatedCard"));
    EXPECT_TRUE(recorder->named("validatedCard").last().result.getResult());
    settle();
    EXPECT_EQ(1, reader->writes().size());
    EXPECT_EQ(1, recorder->named("validatedCard").size());
    validator->blockRfidSignals(false);
}
