/*
 * Runs CardInspector against a card reader emulated as an MQTT client. A test publishes a card
 * image on the autoread topic, and the inspector answers with LED requests and, for a bank card, a
 * card write request. It reports each outcome through its inspectedCard or cardInspectionError
 * signal, which the fixture collects and counts. start() must come after any configuration change,
 * because the controller takes the card formats set at that moment. present() waits until the
 * unit's connection has handled a card before the test looks at what the reader heard.
 */
#include "inspection/card_inspector.h"

#include "cards/rfidcard.h"
#include "inspector_fixture.h"
#include "support/mqttpeer.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <memory>

using namespace insptest;
using testsupport::loadCardImage;

namespace {

// The reader publishes card images here. The two request prefixes carry further topic levels, so
// replies are matched with startsWith.
const QByteArray kAutoread = "vaxo/rfid/card/autoread";
const QByteArray kLedSet = "vaxo/rfid/led/set/request/";
const QByteArray kCardWrite = "vaxo/rfid/card/write/request/";

// LED patterns for an accepted and for a refused card; they differ only in the red and green
// entries.
const QJsonObject kGreen{{"red", false}, {"green", true}, {"blue", true}, {"yellow", true}};
const QJsonObject kRed{{"red", true}, {"green", false}, {"blue", true}, {"yellow", true}};

// A payload that is not a JSON object gives an empty object, so a missing or broken reply fails
// the comparison instead of stopping the test.
QJsonObject parse(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// A DES v3 card whose pass stands.
QJsonObject validCard()
{
    // The activation lies ten days before the fixed inspection instant; the first test shows this
    // card is accepted.
    return withChanges(loadCardImage("VaxoDESv3"), {{"data/product0/activationTimestamp", daysAgo(10)}});
}

}  // namespace

// The inspection controller on the unit's connection, the card reader emulated as an
// MQTT client that hears every request, and the database service as in the other tests.
class CardInspectorTest : public InspectorTest
{
protected:
    void SetUp() override
    {
        InspectorTest::SetUp();
        // If the base fixture failed fatally, there is no broker to connect the reader to.
        if (HasFatalFailure())
            return;
        reader = std::make_unique<testsupport::MqttPeer>(broker.port(), QStringLiteral("rfid-reader"));
        // The wildcard lets the reader hear LED and write requests next to its own autoread
        // messages, so heard() filters by prefix.
        reader->subscribe("vaxo/rfid/#");
        ASSERT_TRUE(reader->connectAndWait());
    }

    void TearDown() override
    {
        // The controller was built on the unit's client and on db, so it is released before the
        // base teardown resets them.
        inspection.reset();
        reader.reset();
        InspectorTest::TearDown();
    }

    // Builds the controller with the card formats set now; its subscriptions are in
    // force on return.
    void start()
    {
        inspection = std::make_unique<CardInspector>(&unit->client(), *db, nullptr);
        QObject::connect(inspection.get(), &CardInspector::inspectedCard,
                         [this](const InspectorResult& r) { inspected.append(r); });
        QObject::connect(inspection.get(), &CardInspector::cardInspectionError, [this] { ++errors; });
        // Waiting for the unit's connection to settle puts the controller's subscriptions in force
        // before any card is presented.
        ASSERT_TRUE(unit->sync());
    }

    // The reader reports a card; returns once the unit's connection has handled it.
    void present(const QJsonObject& message)
    {
        // Counting before publishing makes the wait need this message, not an earlier card.
        const int seen = unit->count(kAutoread);
        ASSERT_TRUE(reader->publish(kAutoread, QJsonDocument(message).toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(unit->waitForMessage(kAutoread, seen + 1));
    }

    // What the reader heard on topics that start with `prefix`, once at least `n` came.
    QList<testsupport::MqttPeer::Message> heard(const QByteArray& prefix, int n)
    {
        // The whole message list is filtered again on every poll, so the result includes replies
        // to earlier cards, and callers pass cumulative counts.
        const auto matching = [this, prefix] {
            QList<testsupport::MqttPeer::Message> found;
            for (const auto& m : reader->messages()) {
                if (m.topic.startsWith(prefix))
                    found.append(m);
            }
            return found;
        };
        // With n of 0 the wait succeeds at once and returns only what has arrived so far. A
        // timeout here is a non-fatal failure, and callers then stop on their own size checks.
        EXPECT_TRUE(testsupport::waitUntil([&] { return matching().size() >= n; })) << prefix.constData();
        return matching();
    }

    std::unique_ptr<testsupport::MqttPeer> reader;
    std::unique_ptr<CardInspector> inspection;
    QList<InspectorResult> inspected;
    int errors = 0;
};

TEST_F(CardInspectorTest, InspectsACardOfAnEnabledFormatAndLightsItsVerdict)
{
    testsupport::MessageLog log("[card_inspector] ");
    start();
    // By default five formats are listed, but only four inspectors are created. EMV has none,
    // which logs both the creating error and the missing inspector line.
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] Initializing rfid inspectors for cards: "
                                   "(VaxoDESv3, VaxoDESv2, VaxoDOR, VaxoLUCv2, EMV)"));
    for (const char* name : {"VaxoDESv3", "VaxoDESv2", "VaxoDOR", "VaxoLUCv2"})
        EXPECT_TRUE(log.has(QtInfoMsg, QString("[card_inspector] Created %1 inspector").arg(name))) << name;
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] Error while creating inspectors."));
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] No suitable card inspector for card type EMV"));
    // QMetaType::type returns 0 for an unregistered name, so this checks that the result type was
    // registered.
    EXPECT_NE(QMetaType::type("InspectorResult"), 0);

    present(validCard());
    QList<testsupport::MqttPeer::Message> leds = heard(kLedSet, 1);
    ASSERT_EQ(leds.size(), 1);
    EXPECT_EQ(parse(leds[0].payload), kGreen);
    ASSERT_EQ(inspected.size(), 1);
    EXPECT_TRUE(inspected[0].getResult());
    EXPECT_EQ(inspected[0].getFareProductId(), 101);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] Inspection result [OK]"));
    // These lines carry varying durations, so they are counted by prefix, once each for the single
    // inspection.
    EXPECT_EQ(log.countStartingWith("[card_inspector] Parsing done in "), 1);
    EXPECT_EQ(log.countStartingWith("[card_inspector] Inspection done in "), 1);
    EXPECT_EQ(log.countStartingWith("[card_inspector] ZOL overall "), 1);

    // A refused card: the result goes out all the same, with the red pattern.
    present(withChanges(validCard(), {{"data/transactionCounter", 0}}));
    // The second LED request belongs to the refused card because heard() counts from the first
    // message.
    leds = heard(kLedSet, 2);
    ASSERT_EQ(leds.size(), 2);
    EXPECT_EQ(parse(leds[1].payload), kRed);
    ASSERT_EQ(inspected.size(), 2);
    EXPECT_FALSE(inspected[1].getResult());
    // A zeroed transaction counter gives a result with a deny reason, not an inspection error.
    EXPECT_EQ(inspected[1].getDenyReason(), InspectorResult::CardInvalidTransactionCounter);
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] Inspection result [NOK]"));

    // Nothing is written to an inspected card.
    EXPECT_TRUE(heard(kCardWrite, 0).isEmpty());
}

TEST_F(CardInspectorTest, BankCardCompletesTheReaderTransactionThenErrors)
{
    testsupport::MessageLog log("[card_inspector] ");
    start();
    const QJsonObject emv = loadCardImage("EMV");
    present(emv);

    // After the LED reply arrives, both kinds of request are gathered in the order the reader
    // heard them.
    heard(kLedSet, 1);
    QList<testsupport::MqttPeer::Message> requests;
    for (const auto& m : reader->messages()) {
        if (m.topic.startsWith(kLedSet) || m.topic.startsWith(kCardWrite))
            requests.append(m);
    }
    ASSERT_EQ(requests.size(), 2);
    // The write request comes before the red LED request.
    EXPECT_TRUE(requests[0].topic.startsWith(kCardWrite));
    // The card image as the format writes it back, the form the reader accepts.
    RfidCardFactory factory;
    const std::unique_ptr<RfidCard> image(factory.create(emv.toVariantMap()));
    ASSERT_TRUE(image);
    // The expected payload is what the factory's card writes back from the same image.
    EXPECT_EQ(parse(requests[0].payload), image->toJson());
    EXPECT_TRUE(requests[1].topic.startsWith(kLedSet));
    EXPECT_EQ(parse(requests[1].payload), kRed);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(inspected.isEmpty());
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] EMV card tapped for inspection ===> Send writeCard to rfid to "
                                   "complete EMV transaction"));
    // The type is logged unquoted when the inspectors are set up and quoted when the card is
    // tapped.
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] No suitable card inspector for card type 'EMV'"));
}

TEST_F(CardInspectorTest, ReaderErrorsAndBrokenImagesAreInspectionErrors)
{
    testsupport::MessageLog log("[card_inspector] ");
    start();

    // A failed read: no card image is made.
    present(QJsonObject{{"uid", "04A1B2C3D4E5F6"}, {"error", QJsonObject{{"what", "Authentication failed"}}}});
    EXPECT_EQ(parse(heard(kLedSet, 1).value(0).payload), kRed);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(log.has(QtCriticalMsg, "[card_inspector] ERROR: Card read failed during inspection: Authentication failed"));
    // The line joins code, command and what: with no code or command it reads "(0): :
    // Authentication failed". With code 17, command read and what Lost it reads "Rfid error (17):
    // read: Lost".
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] Rfid error (0): : Authentication failed"));

    present(withChanges(validCard(), {{"error", QJsonObject{{"what", "Lost"}, {"code", 17}, {"command", "read"}}}}));
    heard(kLedSet, 2);
    EXPECT_EQ(errors, 2);
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] Rfid error (17): read: Lost"));

    // An image the format cannot read.
    present(withChanges(validCard(), {{"data/info", testsupport::removed()}}));
    // value(2) yields an empty message if the third reply never came, and that message parses to
    // an empty object.
    EXPECT_EQ(parse(heard(kLedSet, 3).value(2).payload), kRed);
    EXPECT_EQ(errors, 3);
    // The detail after this prefix varies, so only the prefix is counted.
    EXPECT_EQ(log.countStartingWith("[card_inspector] Reading card for inspection failed: "), 1);

    // No template at all.
    present(QJsonObject{{"uid", "04A1B2C3D4E5F6"}});
    heard(kLedSet, 4);
    EXPECT_EQ(errors, 4);
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] No suitable card inspector for card type ''"));
    EXPECT_TRUE(inspected.isEmpty());
}

TEST_F(CardInspectorTest, FormatsLeftOutOfTheSettingAreNotInspected)
{
    // The empty entry between the commas stays as a blank format name and is logged that way.
    config.set("rfid/card_type", "VaxoDESv3,,VaxoLUCv2");
    testsupport::MessageLog log("[card_inspector] ");
    start();
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] Initializing rfid inspectors for cards: (VaxoDESv3, , VaxoLUCv2)"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] No suitable card inspector for card type "));

    // A DOR image with an active period pass is still refused, with red and an error, because its
    // format was left out.
    present(withChanges(loadCardImage("VaxoDOR"), {{"data/periodPass/activationTimestamp", daysAgo(10)}}));
    EXPECT_EQ(parse(heard(kLedSet, 1).value(0).payload), kRed);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(inspected.isEmpty());
    EXPECT_TRUE(log.has(QtInfoMsg, "[card_inspector] No suitable card inspector for card type 'VaxoDOR'"));

    present(validCard());
    EXPECT_EQ(parse(heard(kLedSet, 2).value(1).payload), kGreen);
    EXPECT_EQ(inspected.size(), 1);
}

TEST_F(CardInspectorTest, NothingHappensWhileBlocked)
{
    start();
    inspection->blockRfidSignals(true);
    {
        testsupport::MessageLog log("[card_inspector] ");
        present(validCard());
        present(loadCardImage("EMV"));
        // Spinning for 100 ms gives any late handling time to log before the empty log is checked.
        testsupport::spin(100);
        EXPECT_TRUE(log.lines().isEmpty());
    }

    // Once let through, the next card is the first the reader hears about.
    inspection->blockRfidSignals(false);
    present(withChanges(validCard(), {{"data/transactionCounter", 0}}));
    const auto leds = heard(kLedSet, 1);
    // After a further wait there is still exactly one LED request, so the cards presented while
    // blocked left no delayed replies.
    testsupport::spin(100);
    EXPECT_EQ(heard(kLedSet, 1).size(), 1);
    EXPECT_EQ(parse(leds.value(0).payload), kRed);
    EXPECT_TRUE(heard(kCardWrite, 0).isEmpty());
    EXPECT_EQ(inspected.size(), 1);
    // The refusal counts as a result, and no error is raised.
    EXPECT_EQ(errors, 0);
}
