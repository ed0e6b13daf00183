#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <memory>

#include "data/dbmanager.h"
#include "data/dbmanager_link_fixture.h"
#include "ferovo/trip/fare_products.h"
#include "ferovo/trip/route.h"
#include "manager/configuration.h"
#include "qr/qrticket.h"
#include "qr/qrticketfactory.h"
#include "qr/qrvalidator.h"
#include "qr/qrvalidator_p.h"
#include "qr/qrvalidatorfactory.h"
#include "support/broker.h"
#include "support/fixtures.h"
#include "support/messagelog.h"
#include "support/mqttpeer.h"
#include "support/tempsettings.h"
#include "validator/validatorresult.h"

namespace qrvalidatortest {

// The clock every validation of a test reads: 2026-12-14 08:00:00.000 UTC unless a test moves it.
inline QDateTime& pinnedNow()
{
    static QDateTime now;
    return now;
}

inline QDateTime readPinned()
{
    return pinnedNow();
}

inline qint64 secs(const QDateTime& time)
{
    return time.toSecsSinceEpoch();
}

// The fields of a 19-field ticket text (21 with the two tick fields), numbered from 1,
// for a ticket that passes every check on the route of the fixtures at 08:00 UTC.
inline QStringList validFields()
{
    const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
    return {"101",                                  // 1 axis
            "77",                                   // 2 user
            "dev-513",                              // 3 issuing device
            "RSV7",                                 // 4 reservation code
            "11",                                   // 5 from stop group
            "13",                                   // 6 to stop group
            QString::number(secs(now) - 900),       // 7 issue time
            "4242",                                 // 8 issued ticket id
            "123456",                               // 9 route execution
            "12",                                   // 10 seat
            "false",                                // 11 open ticket
            "PASSENGER",                            // 12 ticket type
            "0",                                    // 13 parcel
            "301",                                  // 14 fare product
            "2",                                    // 15 passenger type
            "0",                                    // 16 expiry date
            QString::number(secs(now) - 600),       // 17 validity start
            "3600",                                 // 18 life span
            "3"};                                   // 19 carrier
}

inline QString text(const QStringList& fields)
{
    return fields.join('|');
}

// The route of the trip fixtures, carrier 3, at stop 5001 of zone 11: fare products
// 301 and 303 are active there, 302 is not.
inline std::shared_ptr<ferovo::Route> fixtureRoute(const QJsonObject& fares = {})
{
    auto route = std::make_shared<ferovo::Route>(testsupport::loadJsonFixture("trip", "route_start.json"));
    route->setFareProducts(ferovo::FareProducts(
        fares.isEmpty() ? testsupport::loadJsonFixture("trip", "fares.json") : fares));
    route->setCarrierId(3);
    route->acceptRouteProgress(ferovo::RouteProgress(101, 5001));
    return route;
}

// The data hub on a real broker with the database service emulated; the service answers
// "not found" unless a test scripts it otherwise. The back-office link is off.
class QrValidatorTest : public ::testing::Test
{
protected:
    // An answer that is due must not miss the wait on a loaded machine; only the
    // silent-service cases wait it out.
    static constexpr int kTimeoutMs = 1500;

    void SetUp() override
    {
        pinnedNow() = QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
        qrvalidation::setClock(&readPinned);
        config.set("db/timeout_ms", kTimeoutMs);
        config.set("ferovo/enabled", false);
        config.set("ferovo/storagePath", settings.dir());
        configure();
        ASSERT_TRUE(broker.start());
        service = std::make_unique<dblink::DbService>(broker.port());
        ASSERT_TRUE(service->peer.connectAndWait());
        answerNotFound();
        unit = std::make_unique<testsupport::MqttPeer>(broker.port(), QStringLiteral("zol"));
        db = std::make_unique<DBManager>(&unit->client(), nullptr);
        ASSERT_TRUE(unit->connectAndWait());
    }

    void TearDown() override { qrvalidation::setClock(nullptr); }

    // Settings of a test, before the data hub is built.
    virtual void configure() {}

    void answerNotFound()
    {
        service->answerAlways(dblink::answer("getValidatedTicket", 0, QJsonArray()));
    }

    // Validates the text's ticket with the validator the factory picks; the validator
    // must signal exactly once.
    ValidatorResult validate(const QString& ticketText, std::shared_ptr<ferovo::Route> route = fixtureRoute())
    {
        std::shared_ptr<QrTicket> ticket(QrTicketFactory().create(ticketText));
        EXPECT_TRUE(ticket) << ticketText.toStdString();
        if (!ticket)
            return ValidatorResult();
        QObject parent;
        QrValidator* validator = QrValidatorFactory().create(ticket, &parent, *db);
        EXPECT_TRUE(validator);
        if (!validator)
            return ValidatorResult();
        int signals_ = 0;
        QObject::connect(validator, &QrValidator::validated, [&signals_] { ++signals_; });
        validator->validate(route, ticket);
        EXPECT_EQ(signals_, 1);
        return validator->getResult();
    }

    int lookups() const { return service->requests().size(); }

    testsupport::TempSettings settings;
    Configuration config{nullptr};
    testsupport::Broker broker;
    std::unique_ptr<dblink::DbService> service;
    std::unique_ptr<testsupport::MqttPeer> unit;
    std::unique_ptr<DBManager> db;
};

inline QJsonObject transaction(const ValidatorResult& result)
{
    return result.toJson().value("transaction").toObject();
}

}  // namespace qrvalidatortest
