/*
 * Tests the card transaction path of the validator with a StubValidator registered for VaxoDESv3,
 * VaxoDOR and EMV, so each test scripts the validation outcome and checks what follows. Covered
 * are which formats the rfid/card_type setting enables, the signals each chip type starts, how
 * reader error codes end a transaction, employee cards, write outcomes and the matching of write
 * replies, a card handled while another waits, and the DOR restore cache and its bound. Two tests
 * at the end need no stub: standardiseTime's rounding and the validator factory's exact template
 * match.
 */
#include "validator_fixture.h"

#include <QJsonDocument>

#include <atomic>

#include "cards/rfidcard.h"
#include "cards/vaxodor/vaxodor.h"
#include "validator/vaxoemvvalidator.h"

using namespace vtest;
using testsupport::CardReader;
using testsupport::loadCardImage;
using testsupport::withChange;

namespace {

// The uid that the DOR tests expect in results and log lines; the same value is the uid checked
// for the VaxoDESv3 writes below.
const QString kDorUid = "04A1B2C3D4E5F6";

// The validator asks for the card to be written back, after changing what a DOR tap changes.
bool validWithWrite(StubValidator& self, RfidCard* card, std::shared_ptr<ferovo::Route>)
{
    // Only a DOR card gets a new usage entry (vehicle 4321, journeys 5 to 4); every card, of any
    // format, ends valid, asks for a write-back and is reported as a stored-journeys validation.
    if (auto dor = dynamic_cast<VaxoDOR::Card*>(card)) {
        VaxoDOR::UsageLogEntry entry;
        entry.setVehicleId("4321");
        entry.setJourneysBefore(5);
        entry.setJourneysAfter(4);
        dor->addUsageLogEntry(entry);
    }
    self.result.setResult(true);
    self.result.setShouldWriteBack(true);
    self.result.setTransactionType(ValidatorResult::StoredJourneysValidation);
    return true;
}

// An image carrying an error object, as the reader sends for a failed read; each test picks the
// code.
QJsonObject readError(const QJsonObject& image, int code)
{
    return withChange(image, "error", QJsonObject{{"code", code}, {"what", "authentication failed"}});
}

}  // namespace

class CardTransactionTest : public ValidatorTest
{
protected:
    void SetUp() override
    {
        ValidatorTest::SetUp();
        // The handle returned by registerFor is kept in a member for the whole test.
        stub = StubValidator::registerFor({"VaxoDESv3", "VaxoDOR", "EMV"});
        validator->routeStarted(startedRoute());
    }

    std::shared_ptr<void> stub;
};

TEST_F(CardTransactionTest, EnabledFormatsFollowTheCardTypeSetting)
{
    const struct
    {
        const char* setting;
        bool enabled;
    } cases[] = {{"VaxoDESv3,VaxoDOR", true}, {"VaxoDESv3, VaxoDOR", false}, {"VaxoDESv3,vaxodor", true},
                 {"VAXODOR,", true},          {"", false},                  {"VaxoDO", false}};
    int valid = 0;
    int errors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        config.set("rfid/card_type", c.setting);
        tap(4, loadCardImage("VaxoDOR"));
        if (c.enabled) {
            ASSERT_TRUE(recorder->waitFor("validatedCard", ++valid));
        } else {
            ASSERT_TRUE(recorder->waitFor("cardTransactionError", ++errors));
        }
    }
    // After settling, the counts must equal the waits exactly, so no tap raised a second signal,
    // and each disabled tap logged the no-suitable-validator line once.
    settle(100);
    EXPECT_EQ(valid, recorder->count("validatedCard"));
    EXPECT_EQ(errors, recorder->count("cardTransactionError"));
    EXPECT_EQ(errors, log.count("[validator] No suitable card validator for card type 'VaxoDOR'"));
}

// Chip type 3 is unknown and only logs; the EMV chip (512) and the Mifare chip (4) each start a
// transaction, and emvValidationProgress is recorded before both starts.
TEST_F(CardTransactionTest, ChipTypesAnnounceTheTransaction)
{
    reader->found(3, "0011");
    reader->found(512, "EMV-1");
    reader->found(4, "0022");
    ASSERT_TRUE(recorder->waitFor("cardTransactionStarted", 2));
    settle(100);
    EXPECT_EQ((QStringList{"emvValidationProgress", "cardTransactionStarted", "cardTransactionStarted"}),
              recorder->names());
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Unknown card type '3'found with uid 0011"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Transaction >>>>>>>> 'EMV' (uid=EMV-1)"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Transaction >>>>>>>> 'Mifare Classic 1K' (uid=0022)"));
}

// 303 (card removed) records nothing; 301 (read failed) ends as an invalid stored-journeys result
// with InternalError; 201 on a write and an image carrying 302 each give cardTransactionError; the
// stub never runs.
TEST_F(CardTransactionTest, ReaderErrorsEndTheTransactionAsTheirCodeSays)
{
    std::atomic<int> validations{0};
    StubValidator::setScript([&](StubValidator&, RfidCard*, std::shared_ptr<ferovo::Route>) {
        ++validations;
        return true;
    });
    reader->error(303, "read", "card removed");
    reader->error(301, "read", "read failed");
    ASSERT_TRUE(recorder->waitFor("validatedCard"));
    const ValidatorResult result = recorder->named("validatedCard").first().result;
    EXPECT_EQ(ValidatorResult::StoredJourneysValidation, result.getTransactionType());
    EXPECT_EQ(ValidatorResult::InternalError, result.getDenyReason());
    EXPECT_FALSE(result.getResult());
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Rfid error (301): read: read failed"));

    reader->error(201, "write", "timeout");
    ASSERT_TRUE(recorder->waitFor("cardTransactionError"));
    // An image that reports a read error never reaches a validator.
    reader->autoread(readError(loadCardImage("VaxoDESv3"), 302));
    ASSERT_TRUE(recorder->waitFor("cardTransactionError", 2));
    settle(100);
    EXPECT_EQ((QStringList{"validatedCard", "cardTransactionError", "cardTransactionError"}), recorder->names());
    EXPECT_EQ(0, validations.load());
    EXPECT_TRUE(log.has(QtCriticalMsg, "[validator] ERROR: Card read failed : authentication failed"));
}

TEST_F(CardTransactionTest, EmployeeCardIsRelayedWithoutResultOrWrite)
{
    // The stub reports an employee card and also asks for a write-back, yet only
    // foundEmployeeCard, with the uid and 77, follows the start and nothing is written.
    StubValidator::setScript([](StubValidator& self, RfidCard* card, std::shared_ptr<ferovo::Route>) {
        self.employeeFound(card->getUid(), 77);
        self.result.setDenyReason(ValidatorResult::EmployeeCard);
        self.result.setShouldWriteBack(true);
        return false;
    });
    tap(8, loadCardImage("VaxoDESv3"));
    ASSERT_TRUE(recorder->waitFor("foundEmployeeCard"));
    settle();
    EXPECT_EQ((QStringList{"cardTransactionStarted", "foundEmployeeCard"}), recorder->names());
    EXPECT_EQ((QVariantList{"04A1B2C3D4E5F6", 77u}), recorder->named("foundEmployeeCard").first().value.toList());
    EXPECT_TRUE(reader->writes().isEmpty());
}

TEST_F(CardTransactionTest, WriteOutcomesEndTheTransaction)
{
    StubValidator::setScript(validWithWrite);
    const struct
    {
        const char* name;
        CardReader::WriteAnswer answer;
        int code;
        const char* signal;
    } cases[] = {{"completed", CardReader::Complete, 0, "validatedCard"},
                 {"450 on a travel card", CardReader::Fail, 450, "cardTransactionError"},
                 {"other code", CardReader::Fail, 302, "cardTransactionError"},
                 {"no answer", CardReader::Silent, 0, nullptr}};
    // Writes accumulate across cases while the recorder is cleared each time; a reader that never
    // answers leaves only cardTransactionStarted within the settle window.
    int writes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        reader->setWriteAnswer(c.answer, c.code);
        const QJsonObject image = loadCardImage("VaxoDESv3");
        tap(8, image);
        ASSERT_TRUE(reader->waitForWrites(++writes));
        if (c.signal) {
            ASSERT_TRUE(recorder->waitFor(c.signal));
        }
        settle(150);
        const QStringList expected =
            c.signal ? QStringList{"cardTransactionStarted", c.signal} : QStringList{"cardTransactionStarted"};
        EXPECT_EQ(expected, recorder->names());
        EXPECT_EQ("04A1B2C3D4E5F6", reader->writes().last().image.value("uid").toString());
        if (c.answer == CardReader::Complete) {
            const ValidatorResult result = recorder->named("validatedCard").first().result;
            EXPECT_TRUE(result.getResult());
            EXPECT_EQ(ValidatorResult::StoredJourneysValidation, result.getTransactionType());
        }
    }
    EXPECT_TRUE(log.has(QtCriticalMsg, "[validator] ERROR: Card write failed : write failed"));
    // The bank-card lines belong to bank cards only.
    EXPECT_FALSE(log.anyContains("EMV card errorCode"));
}

// A reply must match both the pending request id and the card's uid: a wrong id, a wrong uid and a
// repeat after completion are each ignored and logged, three lines in all, and only the matching
// reply gives validatedCard.
TEST_F(CardTransactionTest, RepliesToOtherRequestsOrCardsAreIgnored)
{
    StubValidator::setScript(validWithWrite);
    reader->setWriteAnswer(CardReader::Silent);
    tap(8, loadCardImage("VaxoDESv3"));
    ASSERT_TRUE(reader->waitForWrites(1));
    const int id = reader->writes().first().requestId;

    reader->replyToWrite(id + 7, {{"completed", true}, {"data", QJsonObject{{"uid", "04A1B2C3D4E5F6"}, {"template", "VaxoDESv3"}}}});
    reader->replyToWrite(id, {{"completed", true}, {"data", QJsonObject{{"uid", "0BADCAFE"}, {"template", "VaxoDESv3"}}}});
    settle();
    EXPECT_EQ(0, recorder->count("validatedCard"));
    EXPECT_EQ(2, log.countStartingWith("[validator] Ignoring card write reply to request "));

    reader->replyToWrite(id, {{"completed", true}, {"data", QJsonObject{{"uid", "04A1B2C3D4E5F6"}, {"template", "VaxoDESv3"}}}});
    ASSERT_TRUE(recorder->waitFor("validatedCard"));
    // A second reply to the same request finds nothing waiting.
    reader->replyToWrite(id, {{"completed", true}, {"data", QJsonObject{{"uid", "04A1B2C3D4E5F6"}, {"template", "VaxoDESv3"}}}});
    settle();
    EXPECT_EQ(1, recorder->count("validatedCard"));
    EXPECT_EQ(3, log.countStartingWith("[validator] Ignoring card write reply to request "));
}

// The first card's look-up gets no answer and runs into db/timeout_ms, while the second card is
// validated and written in between; each result and each write must still carry its own card's
// uid, the second card's first.
TEST_F(CardTransactionTest, ACardHandledDuringAWaitKeepsItsOwnResultAndWrite)
{
    const QJsonObject first = loadCardImage("VaxoDESv3");
    const QJsonObject second = withChange(first, "uid", "04SECOND");
    std::atomic<bool> waiting{false};
    StubValidator::setScript([&](StubValidator& self, RfidCard* card, std::shared_ptr<ferovo::Route> route) {
        if (card->getUid() == "04A1B2C3D4E5F6") {
            waiting = true;
            // The database service stays silent for the first card's look-up.
            self.db().findSCTicket(card->getUid());
        }
        self.result.setPassengerType({1, card->getUid()});
        return validWithWrite(self, card, route);
    });
    // The second card crosses the broker while the first one's look-up waits: a wait long
    // enough for that on a busy machine.
    config.set("db/timeout_ms", 2000);
    tap(8, first);
    ASSERT_TRUE(testsupport::waitUntil([&] { return waiting.load(); }));
    tap(8, second);
    // 10000 ms covers the 2000 ms database timeout of the first card plus its write.
    ASSERT_TRUE(recorder->waitFor("validatedCard", 2, 10000));
    settle();

    const QList<Recorder::Event> results = recorder->named("validatedCard");
    ASSERT_EQ(2, results.size());
    EXPECT_EQ("04SECOND", results[0].result.getTicketUID());
    EXPECT_EQ("04A1B2C3D4E5F6", results[1].result.getTicketUID());
    ASSERT_EQ(2, reader->writes().size());
    EXPECT_EQ("04SECOND", reader->writes()[0].image.value("uid").toString());
    EXPECT_EQ("04A1B2C3D4E5F6", reader->writes()[1].image.value("uid").toString());
    EXPECT_EQ(0, recorder->count("cardTransactionError"));
}

// Without data/state the image cannot be turned into a card: one reading-failed line, an error and
// no write.
TEST_F(CardTransactionTest, ImageThatCannotBeBuiltEndsWithAnError)
{
    tap(8, withChange(loadCardImage("VaxoDESv3"), "data/state", testsupport::removed()));
    ASSERT_TRUE(recorder->waitFor("cardTransactionError"));
    settle();
    EXPECT_EQ((QStringList{"cardTransactionStarted", "cardTransactionError"}), recorder->names());
    EXPECT_EQ(1, log.countStartingWith("[validator] Reading card failed: "));
    EXPECT_TRUE(reader->writes().isEmpty());
}

// A failed write (302) on a DOR card caches the image that was sent; the next tap of that uid that
// fails to read writes the cached image back, and once that write completes the tap is reported
// valid for that uid and the cache entry is erased.
TEST_F(CardTransactionTest, DamagedDorCardIsRestoredFromItsLastWrittenImage)
{
    StubValidator::setScript(validWithWrite);
    reader->setWriteAnswer(CardReader::Fail, 302);
    tap(4, loadCardImage("VaxoDOR"));
    ASSERT_TRUE(recorder->waitFor("cardTransactionError"));
    ASSERT_EQ(1, reader->writes().size());
    const QJsonObject written = reader->writes().first().image;
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Caching data of VaxoDOR card : " + kDorUid));

    // The next tap cannot be read: the image of the failed write goes back on the card, and
    // its reply reports that tap's own result.
    recorder->clear();
    reader->setWriteAnswer(CardReader::Complete);
    reader->found(4, kDorUid);
    reader->autoread(readError(loadCardImage("VaxoDOR"), 302));
    ASSERT_TRUE(recorder->waitFor("validatedCard"));
    ASSERT_EQ(2, reader->writes().size());
    EXPECT_EQ(written, reader->writes()[1].image);
    EXPECT_EQ("4321", written.value("data").toObject().value("usageLog").toObject().value("vehicleId").toString());
    const ValidatorResult restored = recorder->named("validatedCard").first().result;
    EXPECT_TRUE(restored.getResult());
    EXPECT_EQ(kDorUid, restored.getTicketUID());
    EXPECT_TRUE(log.has(QtWarningMsg,
                        "[validator] Possibly corrupted card. Attempting to restore card data for : " + kDorUid));
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Erasing cached data for Vaxo DOR card : " + kDorUid));

    // Restored once, the image is gone: a further read error is only a reader error.
    recorder->clear();
    reader->autoread(readError(loadCardImage("VaxoDOR"), 302));
    ASSERT_TRUE(recorder->waitFor("cardTransactionError"));
    settle();
    EXPECT_EQ(2, reader->writes().size());
}

// A successful read of the same card after the failed write drops the cached image, so the later
// read error restores nothing and the write count stays at one.
TEST_F(CardTransactionTest, ReadableCardDropsItsKeptImage)
{
    StubValidator::setScript(validWithWrite);
    reader->setWriteAnswer(CardReader::Fail, 302);
    tap(4, loadCardImage("VaxoDOR"));
    ASSERT_TRUE(recorder->waitFor("cardTransactionError"));

    // Read well elsewhere in between (topped up, say): what it holds now is newer.
    StubValidator::setScript(nullptr);
    tap(4, loadCardImage("VaxoDOR"));
    ASSERT_TRUE(recorder->waitFor("validatedCard"));
    reader->autoread(readError(loadCardImage("VaxoDOR"), 302));
    ASSERT_TRUE(recorder->waitFor("cardTransactionError", 2));
    settle();
    EXPECT_EQ(1, reader->writes().size());
    EXPECT_FALSE(log.anyContains("Possibly corrupted card"));
}

TEST_F(CardTransactionTest, RestoreCacheKeepsTheNewestThousandImages)
{
    // The cache is filled and read on the worker's thread through BlockingQueuedConnection, so the
    // test waits for each call to finish there.
    ValidatorPrivate* d = ValidatorTestAccess::of(*validator);
    // On the worker, where the cache lives.
    QMetaObject::invokeMethod(
        d,
        [d] {
            // Inserts RestoreMaxEntries + 5 uids in order, UID-00000 onwards; with the bound of
            // 1000 the test name gives, UID-00004 is the last of the five evicted, UID-00005 the
            // oldest kept and UID-01004 the newest.
            for (int i = 0; i < ValidatorPrivate::RestoreMaxEntries + 5; ++i)
                ValidatorTestAccess::cacheForRestore(d, QString("UID-%1").arg(i, 5, 10, QChar('0')));
        },
        Qt::BlockingQueuedConnection);
    int size = 0;
    bool oldestGone = false;
    bool newestKept = false;
    QMetaObject::invokeMethod(
        d,
        [&] {
            size = d->restoreCache.size();
            oldestGone = !d->restoreCache.contains("UID-00004");
            newestKept = d->restoreCache.contains("UID-01004") && d->restoreCache.contains("UID-00005");
        },
        Qt::BlockingQueuedConnection);
    EXPECT_EQ(ValidatorPrivate::RestoreMaxEntries, size);
    EXPECT_TRUE(oldestGone);
    EXPECT_TRUE(newestKept);
}

// An even second is left as it is; an odd one goes back one second with its milliseconds kept, so
// 1700000001.750 becomes 1700000000.750.
TEST(RfidValidatorBase, TransactionTimeDropsAnOddSecond)
{
    const QDateTime even = QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC);
    const QDateTime odd = QDateTime::fromMSecsSinceEpoch(1700000001750, Qt::UTC);
    EXPECT_EQ(even, RfidValidator::standardiseTime(even));
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(1700000000750, Qt::UTC), RfidValidator::standardiseTime(odd));
}

// Template names match case-sensitively: "EMV" builds a VaxoEmvValidator, while "emv" and an
// unknown name give a null pointer.
TEST_F(ValidatorTest, FactoryComparesTemplateNamesExactly)
{
    RfidValidatorFactory factory;
    auto basket = std::make_shared<Basket>();
    EXPECT_TRUE(std::dynamic_pointer_cast<VaxoEmvValidator>(factory.create("EMV", *db, basket)));
    EXPECT_FALSE(factory.create("emv", *db, basket));
    EXPECT_FALSE(factory.create("Unknown", *db, basket));
}
