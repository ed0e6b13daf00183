/*
 * Supplies the shared pieces of the validator tests: route fixtures, a StubValidator that the RFID
 * validator factory can hand out, and a Recorder that logs every Validator signal in emission
 * order. The ValidatorTest base wires a card reader, scanner and database service peer to a
 * Validator on one broker started per suite. registerFor puts the stub under template names and
 * returns a handle; releasing that handle removes those names and clears the script, so the handle
 * must be kept while the stub is in use. The stub's behaviour comes from one script shared by all
 * stubs and guarded by a mutex.
 */
#include "validator_fixture.h"

#include <QDir>

#include "cards/rfidcard.h"
#include "support/fixtures.h"
#include "validator/rfidvalidatorfactory.h"

namespace vtest {

ferovo::Route startedRoute()
{
    ferovo::Route route(testsupport::loadJsonFixture("trip", "route_start.json"));
    // The vehicle id is set on top of what the fixture file holds.
    route.setVehicleId(QStringLiteral("BUS-7"));
    return route;
}

ferovo::RouteProgress progress(const char* fixture)
{
    return ferovo::RouteProgress(testsupport::loadJsonFixture("trip", fixture));
}

// ---- StubValidator

namespace {
QMutex scriptMutex;
StubValidator::Script& currentScript()
{
    // A function-local static, built on first use and shared by every StubValidator.
    static StubValidator::Script script;
    return script;
}
}  // namespace

StubValidator::StubValidator(DBManager& db, std::shared_ptr<Basket> basket)
    : RfidValidator(db)
    , basket(std::move(basket))
{
}

bool StubValidator::validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb&)
{
    // The script is copied under the lock and run outside it. A script may then call setScript
    // without locking the non-recursive mutex twice.
    Script script;
    {
        QMutexLocker lock(&scriptMutex);
        script = currentScript();
    }
    // The result is reset on each call, so nothing carries over; a null card leaves the UID empty.
    result = ValidatorResult();
    result.setTicketUID(card ? card->getUid() : QString());
    // A set script decides both the return value and the rest of result. Without one, the card is
    // accepted.
    if (script)
        return script(*this, card, route);
    result.setResult(true);
    return true;
}

void StubValidator::setScript(Script script)
{
    QMutexLocker lock(&scriptMutex);
    currentScript() = std::move(script);
}

std::shared_ptr<void> StubValidator::registerFor(const QStringList& templates)
{
    for (const QString& name : templates) {
        RfidValidatorFactory::addRow(name, [](DBManager& db, std::shared_ptr<Basket> basket) {
            return std::make_shared<StubValidator>(db, std::move(basket));
        });
    }
    // A shared_ptr with a null pointer still runs its deleter once the last copy goes. That is
    // what unregisters the names and clears the script.
    return std::shared_ptr<void>(nullptr, [templates](void*) {
        for (const QString& name : templates)
            RfidValidatorFactory::removeRow(name);
        setScript(nullptr);
    });
}

// ---- Recorder

Recorder::Recorder(Validator& v)
{
    // The recorder is the context of each connection, so the connections drop when it is
    // destroyed.
    connect(&v, &Validator::status, this, [this](const QVariantMap& m) { add("status", m); });
    connect(&v, &Validator::scannedTicket, this, [this](const ValidatorResult& r) { add("scannedTicket", {}, r); });
    connect(&v, &Validator::cardTransactionStarted, this, [this] { add("cardTransactionStarted"); });
    connect(&v, &Validator::cardTransactionError, this, [this] { add("cardTransactionError"); });
    connect(&v, &Validator::emvValidationProgress, this, [this] { add("emvValidationProgress"); });
    connect(&v, &Validator::validatedCard, this, [this](const ValidatorResult& r) { add("validatedCard", {}, r); });
    connect(&v, &Validator::validatedEMVcard, this,
            [this](const ValidatorResult& r) { add("validatedEMVcard", {}, r); });
    connect(&v, &Validator::receivedRfidInfo, this, [this](const QVariantMap& m) { add("receivedRfidInfo", m); });
    connect(&v, &Validator::receivedQrInfo, this, [this](const QVariantMap& m) { add("receivedQrInfo", m); });
    connect(&v, &Validator::receivedRfidStatus, this,
            [this](const QVariantMap& m) { add("receivedRfidStatus", m); });
    connect(&v, &Validator::receivedQrStatus, this, [this](const QVariantMap& m) { add("receivedQrStatus", m); });
    // The uid and id are stored together as a two-item list in the event's value.
    connect(&v, &Validator::foundEmployeeCard, this, [this](const QString& uid, uint id) {
        add("foundEmployeeCard", QVariantList{uid, id});
    });
}

void Recorder::add(const QString& name, const QVariant& value, const ValidatorResult& result)
{
    // Events are kept in emission order, which is the order names() reports.
    mEvents.append({name, value, result});
}

QStringList Recorder::names() const
{
    QStringList list;
    for (const Event& e : mEvents)
        list.append(e.name);
    return list;
}

QList<Recorder::Event> Recorder::named(const QString& name) const
{
    QList<Event> list;
    for (const Event& e : mEvents) {
        if (e.name == name)
            list.append(e);
    }
    return list;
}

bool Recorder::waitFor(const QString& name, int n, int timeoutMs) const
{
    // Polls until at least n events under that name have been recorded, or the time-out passes.
    return testsupport::waitUntil([this, name, n] { return count(name) >= n; }, timeoutMs);
}

// ---- ValidatorTest

testsupport::Broker* ValidatorTest::broker = nullptr;

void ValidatorTest::SetUpTestSuite()
{
    // A single broker serves every test of the suite through the static pointer.
    broker = new testsupport::Broker;
    ASSERT_TRUE(broker->start());
}

void ValidatorTest::TearDownTestSuite()
{
    delete broker;
    broker = nullptr;
}

QString ValidatorTest::dbPath() const
{
    return QDir(settings.dir()).filePath(QStringLiteral("tickets.sqlite"));
}

void ValidatorTest::SetUp()
{
    config.set("validator/db_name", dbPath());
    // All settings are written before configure(), so a subclass's configure can override any of
    // them.
    config.set("db/timeout_ms", 300);
    // Nothing of the back-office link may reach outside the test.
    config.set("ferovo/enabled", false);
    config.set("ferovo/storagePath", settings.dir());
    configure();

    reader = std::make_unique<testsupport::CardReader>(broker->port());
    ASSERT_TRUE(reader->connectAndWait());
    scanner = std::make_unique<testsupport::MqttPeer>(broker->port(), QStringLiteral("barcode-scanner"));
    // The scanner peer subscribes to every barcode topic before it connects.
    scanner->subscribe("vaxo/barcodeman/#");
    ASSERT_TRUE(scanner->connectAndWait());
    dbService = std::make_unique<dblink::DbService>(broker->port());
    ASSERT_TRUE(dbService->peer.connectAndWait());
    buildValidator();
}

void ValidatorTest::buildValidator()
{
    unit = std::make_unique<testsupport::MqttPeer>(broker->port(), QStringLiteral("zol"));
    // The order matters: db and validator use the unit's client, and the recorder needs the
    // validator.
    db = std::make_unique<DBManager>(&unit->client(), nullptr);
    validator = std::make_unique<Validator>(&unit->client(), *db, basket);
    recorder = std::make_unique<Recorder>(*validator);
    ASSERT_TRUE(unit->connectAndWait());
}

void ValidatorTest::destroyValidator()
{
    // Teardown runs in reverse order: the recorder before the validator it listens to, the
    // validator before the db it references, and the client last.
    recorder.reset();
    validator.reset();
    db.reset();
    unit.reset();
}

void ValidatorTest::TearDown()
{
    destroyValidator();
    dbService.reset();
    scanner.reset();
    reader.reset();
}

void ValidatorTest::tap(int chip, const QJsonObject& image)
{
    // The reader first reports the chip with the image's uid, then delivers the whole image.
    reader->found(chip, image.value("uid").toString());
    reader->autoread(image);
}

void ValidatorTest::settle(int ms)
{
    // Each peer is synced before spinning, so queued messages are processed within the spin.
    reader->sync();
    scanner->sync();
    unit->sync();
    testsupport::spin(ms);
}

}  // namespace vtest
