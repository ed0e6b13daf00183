#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

#include "data/dbmanager.h"
#include "data/dbmanager_link_fixture.h"
#include "ferovo/trip/route.h"
#include "manager/configuration.h"
#include "support/broker.h"
#include "support/cardimage.h"
#include "support/cardreader.h"
#include "support/messagelog.h"
#include "support/mqttpeer.h"
#include "support/tempsettings.h"
#include "support/wait.h"
#include "validator/rfidvalidator.h"
#include "validator/validator.h"
#include "validator/validator_p.h"

class ValidatorTestAccess
{
public:
    static ValidatorPrivate* of(Validator& validator) { return validator.d; }
    static void cacheForRestore(ValidatorPrivate* d, const QString& uid)
    {
        d->cacheForRestore(uid, QVariantMap{{"uid", uid}}, ValidatorResult());
    }
};

namespace vtest {

// A route of the trip fixtures: axis 101, execution 88231.
ferovo::Route startedRoute();
ferovo::RouteProgress progress(const char* fixture);

// A card validator for the transaction's own tests. What it does with each card is the
// test's script, run on the validation worker; without one it accepts the card and asks for
// no write-back.
class StubValidator : public RfidValidator
{
public:
    using Script = std::function<bool(StubValidator& self, RfidCard* card, std::shared_ptr<ferovo::Route> route)>;

    StubValidator(DBManager& db, std::shared_ptr<Basket> basket);

    bool validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb& db) override;
    ValidatorResult getResult() override { return result; }

    void employeeFound(const QString& uid, uint id) { emit foundEmployeeCard(uid, id); }
    DBManager& db() { return dbManager; }

    // Set while no transaction runs; read on the worker.
    static void setScript(Script script);
    // Registers the stub for these templates, until the returned guard goes.
    static std::shared_ptr<void> registerFor(const QStringList& templates);

    ValidatorResult result;
    std::shared_ptr<Basket> basket;
};

// Every signal of the facade, in the order they arrived on the main thread.
class Recorder : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QString name;
        QVariant value;
        ValidatorResult result;
    };

    explicit Recorder(Validator& validator);

    QList<Event> events() const { return mEvents; }
    QStringList names() const;
    QList<Event> named(const QString& name) const;
    int count(const QString& name) const { return named(name).size(); }
    bool waitFor(const QString& name, int n = 1, int timeoutMs = 5000) const;
    void clear() { mEvents.clear(); }

private:
    void add(const QString& name, const QVariant& value = {}, const ValidatorResult& result = {});
    QList<Event> mEvents;
};

// The validation core on a real broker, with the card reader, the scanner and the database
// service emulated, and "tickets.sqlite" in the test's own folder.
class ValidatorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override;
    void TearDown() override;

    // Settings of a test, before anything is built.
    virtual void configure() {}
    void buildValidator();
    void destroyValidator();

    // A found event and then the image, as a reader reports a tap.
    void tap(int chip, const QJsonObject& image);
    // Waits until the reader's and scanner's messages so far reached the unit, then lets the
    // worker's answers come back.
    void settle(int ms = 200);
    QString dbPath() const;

    static testsupport::Broker* broker;
    testsupport::TempSettings settings;
    Configuration config{nullptr};
    testsupport::MessageLog log;
    std::unique_ptr<testsupport::CardReader> reader;
    std::unique_ptr<testsupport::MqttPeer> scanner;
    std::unique_ptr<dblink::DbService> dbService;
    std::unique_ptr<testsupport::MqttPeer> unit;
    std::unique_ptr<DBManager> db;
    Basket::Ptr basket = std::make_shared<Basket>();
    std::unique_ptr<Validator> validator;
    std::unique_ptr<Recorder> recorder;
};

}  // namespace vtest
