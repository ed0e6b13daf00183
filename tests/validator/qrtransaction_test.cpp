/*
 * Exercises the QR ticket path end to end: a scanner peer publishes JSON scan messages on the
 * barcode topic, and the Validator on the device connection turns each scan into a ValidatorResult
 * sent through scannedTicket. The fixture's emulated database service answers the look-ups. Each
 * test starts a route or leaves it out, scans encrypted or malformed payloads, waits until enough
 * results have arrived, then checks the verdicts, the logged lines and the look-up count. The
 * second fixture drives ValidatorPrivate directly with queued onTicketScanned calls, so that the
 * QrValidator children it keeps can be counted between scans.
 */
#include <QJsonDocument>
#include <QMetaObject>

#include "qr/qrvalidator_fixture.h"
#include "support/qrpayload.h"
#include "support/wait.h"
#include "validator/Basket.h"
#include "validator/validator.h"
#include "validator/validator_p.h"

using namespace qrvalidatortest;

namespace {

const QByteArray kScanTopic = "vaxo/barcodeman/barcode";
const QByteArray kErrorTopic = "vaxo/barcodeman/error";

// Wraps the payload as a compact JSON object under "data", the form published on the scan topic.
// For example, "abc" becomes {"data":"abc"}.
QByteArray scanMessage(const QString& data)
{
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

QString encrypted(const QString& ticketText)
{
    // The ticket text is turned into Latin-1 bytes before it is encrypted into the scanned string.
    return testsupport::encryptQrPayload(ticketText.toLatin1());
}

QString withField(int field, const QString& value)
{
    // The field number is one-based, so withField(8, "4343") replaces fields[7]. The tests then
    // expect a ticket UID ending in 4343.
    QStringList fields = validFields();
    fields[field - 1] = value;
    return text(fields);
}

// The validation core on the device broker with the QR scanner emulated, and the data hub
// on its own connection with the database service emulated.
class QrTransactionTest : public QrValidatorTest
{
protected:
    void configure() override
    {
        // The key is passed as hex text. Payloads built with encryptQrPayload decrypt under it, as
        // the valid-ticket tests show.
        config.set("qr/static_key", QString::fromLatin1(testsupport::qrTestStaticKey.toHex()));
        config.set("validator/db_name", settings.dir() + "/tickets.sqlite");
    }

    void SetUp() override
    {
        QrValidatorTest::SetUp();
        // If the base setup failed fatally, the members stay null and TearDown's reset does
        // nothing.
        if (HasFatalFailure())
            return;
        scanner = std::make_unique<testsupport::MqttPeer>(broker.port(), QStringLiteral("barcodeman"));
        ASSERT_TRUE(scanner->connectAndWait());
        device = std::make_unique<testsupport::MqttPeer>(broker.port(), QStringLiteral("zol-device"));
        // The validator gets the device client before that client connects. The scannedTicket
        // hook-up comes next, so every verdict lands in results.
        validator = std::make_unique<Validator>(&device->client(), *db, std::make_shared<Basket>());
        QObject::connect(validator.get(), &Validator::scannedTicket,
                         [this](const ValidatorResult& result) { results.append(result); });
        ASSERT_TRUE(device->connectAndWait());
    }

    void TearDown() override
    {
        // The validator holds the base fixture's db and the device client, so it is destroyed
        // before the base teardown runs.
        validator.reset();
        QrValidatorTest::TearDown();
    }

    // Without this call every scan is refused with QrInvalid and no look-up happens, as
    // NoRouteNoValidation checks.
    void startRoute() { validator->routeStarted(*fixtureRoute()); }

    // An ASSERT inside a void helper only returns from the helper, and the test goes on to its own
    // wait.
    void scan(const QString& data) { ASSERT_TRUE(scanner->publish(kScanTopic, scanMessage(data))); }

    // Scans until `n` results in all arrived.
    bool waitForResults(int n) { return testsupport::waitUntil([&] { return results.size() >= n; }, 10000); }

    std::unique_ptr<testsupport::MqttPeer> scanner;
    std::unique_ptr<testsupport::MqttPeer> device;
    std::unique_ptr<Validator> validator;
    // Results are filled in arrival order by the signal lambda, and the tests index them in scan
    // order.
    QList<ValidatorResult> results;
};

// The common verdict for every rejected scan: negative, QrInvalid, barcode type and an empty UID.
void expectInvalidScan(const ValidatorResult& result)
{
    EXPECT_FALSE(result.getResult());
    EXPECT_EQ(result.getDenyReason(), ValidatorResult::QrInvalid);
    EXPECT_EQ(result.getTransactionType(), ValidatorResult::Barcode);
    EXPECT_EQ(result.getTicketUID(), "");
}

}  // namespace

TEST_F(QrTransactionTest, ScannedTicketIsValidatedAgainstTheRoute)
{
    testsupport::MessageLog log("[validator] ");
    startRoute();
    scan(encrypted(text(validFields())));
    ASSERT_TRUE(waitForResults(1));
    EXPECT_TRUE(results.first().getResult());
    EXPECT_EQ(results.first().getDenyReason(), ValidatorResult::Valid);
    EXPECT_EQ(results.first().getTicketUID(), "3-77-dev-513-4242");
    // Only a scan that parses and passes the route check reaches the database service.
    EXPECT_EQ(lookups(), 1);

    // A transaction is bracketed by one opening and one closing line, with one parsing-time line
    // in between.
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Transaction >>>>>>>> "));
    EXPECT_EQ(log.countStartingWith("[validator] Parsing done in "), 1);
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Ticket is valid"));
    EXPECT_EQ(log.countStartingWith("[validator] Transaction <<<<<<<< "), 1);

    // A ticket the database service has seen: the validator's verdict goes out unchanged.
    service->answerAlways(dblink::answer("getValidatedTicket", 0, QJsonArray{QJsonObject{{"ticketId", 4242}}}));
    // The service now reports ticket 4242 as seen, so the same ticket comes back as
    // QrAlreadyValidated with its UID still set.
    scan(encrypted(text(validFields())));
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(results.at(1).getDenyReason(), ValidatorResult::QrAlreadyValidated);
    EXPECT_EQ(results.at(1).getTicketUID(), "3-77-dev-513-4242");
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Ticket is not valid"));
}

TEST_F(QrTransactionTest, BadScansGiveOneInvalidVerdictEach)
{
    testsupport::MessageLog log("[validator] ");
    startRoute();
    // The first 50 bytes of the binary fixture make a payload whose length matches no layout.
    QByteArray binary50 = QByteArray::fromHex(testsupport::loadFixture("qr", "v21_ticket.hex").trimmed()).left(50);
    QStringList seventeen = validFields().mid(0, 17);
    const QStringList bad = {
        "%%%not base64%%%",                      // does not decrypt
        testsupport::encryptQrPayload(binary50),  // binary of no layout's length
        encrypted(text(seventeen)),               // fields missing
        encrypted(withField(17, "-1")),           // a ticket that holds nothing
    };
    // One at a time, as a passenger scans: a scan that comes while one is validated is dropped.
    for (const QString& payload : bad) {
        // The count is taken before each scan, so each wait covers exactly the next verdict.
        const int before = results.size();
        scan(payload);
        ASSERT_TRUE(waitForResults(before + 1)) << payload.toStdString();
    }
    scan(encrypted(text(validFields())));
    ASSERT_TRUE(waitForResults(bad.size() + 1));
    // The device connection is synced and the loop spun, so a late extra verdict would show in the
    // size check below.
    ASSERT_TRUE(device->sync());
    testsupport::spin(50);

    ASSERT_EQ(results.size(), bad.size() + 1);
    for (int i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        expectInvalidScan(results.at(i));
    }
    EXPECT_TRUE(results.last().getResult());
    // Each bad scan logs exactly one "Invalid ticket" line: four here.
    EXPECT_EQ(log.count("[validator] Invalid ticket"), bad.size());
    EXPECT_EQ(lookups(), 1);  // only the good ticket was looked up
}

TEST_F(QrTransactionTest, NoRouteNoValidation)
{
    testsupport::MessageLog log("[validator] ");
    // With no route, even a valid ticket gets the QrInvalid verdict.
    scan(encrypted(text(validFields())));
    ASSERT_TRUE(waitForResults(1));
    scan(encrypted("not|a|ticket"));
    ASSERT_TRUE(waitForResults(2));
    expectInvalidScan(results.at(0));
    expectInvalidScan(results.at(1));
    EXPECT_TRUE(log.has(QtWarningMsg, "[validator] Ticket scanned while not on route"));
    // A text that is no ticket reads as such even without a route.
    EXPECT_TRUE(log.has(QtWarningMsg, "[validator] Invalid ticket"));
    // No scan without a route reaches the database service.
    EXPECT_EQ(lookups(), 0);

    // Starting and then ending a route leaves the validator with no route again.
    startRoute();
    validator->routeEnded();
    scan(encrypted(text(validFields())));
    ASSERT_TRUE(waitForResults(3));
    expectInvalidScan(results.at(2));
}

TEST_F(QrTransactionTest, ScannerErrorIsOnlyLogged)
{
    testsupport::MessageLog log("[validator] ");
    startRoute();
    // A message on the error topic is logged and produces no verdict.
    ASSERT_TRUE(scanner->publish(kErrorTopic, R"({"command":"reset","error":"busy"})"));
    scan(encrypted(text(validFields())));
    ASSERT_TRUE(waitForResults(1));
    // The spin gives any stray result from the error message time to arrive before the count is
    // checked.
    testsupport::spin(50);
    EXPECT_EQ(results.size(), 1);
    EXPECT_TRUE(log.has(QtInfoMsg, "[validator] Qr error: Command reset failed: busy"));
}

// The private part on the test's thread: its validators can be counted.
class QrValidatorLifetimeTest : public QrValidatorTest
{
protected:
    void SetUp() override
    {
        QrValidatorTest::SetUp();
        if (HasFatalFailure())
            return;
        device = std::make_unique<testsupport::MqttPeer>(broker.port(), QStringLiteral("zol-device"));
        core = std::make_unique<ValidatorPrivate>(&device->client(), *db, std::make_shared<Basket>());
        QObject::connect(core.get(), &ValidatorPrivate::scannedTicket,
                         [this](const ValidatorResult& result) { results.append(result); });
        // The route is set directly on the private part, so routeStarted is not needed here.
        core->activeRoute = fixtureRoute();
    }

    void TearDown() override
    {
        core.reset();
        QrValidatorTest::TearDown();
    }

    void postScan(const QString& ticketText)
    {
        // The slot is invoked by name through the meta-object and queued, so it runs from the
        // event loop as a real scan would.
        QMetaObject::invokeMethod(core.get(), "onTicketScanned", Qt::QueuedConnection, Q_ARG(QString, ticketText));
    }

    // findChildren searches recursively by default, so this counts every QrValidator under the
    // core.
    int liveValidators() const { return core->findChildren<QrValidator*>().size(); }

    std::unique_ptr<testsupport::MqttPeer> device;
    std::unique_ptr<ValidatorPrivate> core;
    QList<ValidatorResult> results;
};

TEST_F(QrValidatorLifetimeTest, ScanDuringALookUpLeavesTheWaitingValidatorAlone)
{
    // A silent service: each look-up waits out its time-out, and the second scan is
    // handled inside the first one's wait.
    service->script = nullptr;
    postScan(text(validFields()));
    // The second ticket differs only in field 8, which gives it the UID ending 4343.
    postScan(withField(8, "4343"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.size() == 2; }, 10000));
    // The inner scan ends first.
    EXPECT_EQ(results.at(0).getTicketUID(), "3-77-dev-513-4343");
    EXPECT_EQ(results.at(1).getTicketUID(), "3-77-dev-513-4242");
    EXPECT_TRUE(results.at(0).getResult());
    EXPECT_TRUE(results.at(1).getResult());
    // After both look-ups end, one validator is left and none has piled up.
    EXPECT_EQ(liveValidators(), 1);
}

TEST_F(QrValidatorLifetimeTest, OneValidatorStaysBetweenScans)
{
    // Made before the route check, released by the next scan.
    core->activeRoute.reset();
    // With no route the scan still gets a verdict, and the validator made for it stays.
    postScan(text(validFields()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(liveValidators(), 1);

    core->activeRoute = fixtureRoute();
    for (int i = 0; i < 5; ++i)
        postScan(withField(8, QString::number(5000 + i)));
    postScan("no ticket");
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.size() == 7; }));
    EXPECT_EQ(liveValidators(), 1);
}
