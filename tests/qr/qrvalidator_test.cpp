/*
 * Drives the validator the factory picks for 19-field text tickets through the fixture's data hub.
 * Each test changes numbered fields of the valid ticket, validates it on the fixture route at the
 * pinned clock, and reads back the deny reason, the result JSON, the passback look-ups counted by
 * the emulated database service and the lines logged under the "[Morvanev1] " prefix. A table of
 * rows fixes which checks fail before the look-up and which after it. Other tests cover partial
 * results on early exits, short tickets, repeated fare products, passback answers, local-date
 * expiry, the factory's choice and a binary ticket.
 */
#include "qrvalidator_fixture.h"

#include "payload.h"
#include "qr/dynamicvalidator.h"
#include "qr/morvane_v1.h"
#include "qr/morvanevalidator_v1.h"
#include "qr/qrcrypto_v1.h"
#include "support/localzone.h"
#include "support/qrpayload.h"

using namespace qrvalidatortest;

namespace {

// One field overwrite for withChanges; field counts from 1 as in validFields, so field 17 is the
// validity start and 19 the carrier.
struct Change {
    int field;  // numbered from 1
    QString value;
};

// Takes the list by value, so the caller's copy is untouched; changes apply in order, so a later
// change to the same field wins, and every field number must lie within 1..fields.size().
QString withChanges(QStringList fields, const QList<Change>& changes)
{
    for (const Change& c : changes)
        fields[c.field - 1] = c.value;
    return text(fields);
}

// The same instant SetUp pins the clock to, in epoch seconds, so at() offsets line up with what
// the validator reads; a test that moves pinnedNow() no longer matches it.
const qint64 kNow = secs(QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC));

// Epoch-second text at an offset from kNow, e.g. at(-86400) is one day before the pinned time and
// at(1) one second after it.
QString at(qint64 offset)
{
    return QString::number(kNow + offset);
}

}  // namespace

// The fully valid ticket: every part of the result, the single passback request and the exact
// sequence of info lines, which fixes the order the checks run in.
TEST_F(QrValidatorTest, ValidTicketCarriesEverythingTheResultShows)
{
    testsupport::MessageLog log("[Morvanev1] ");
    const ValidatorResult result = validate(text(validFields()));

    EXPECT_TRUE(result.getResult());
    EXPECT_EQ(result.getDenyReason(), ValidatorResult::Valid);
    // The uid joins carrier, user, issuing device and issued ticket id (fields 19, 2, 3 and 8)
    // with dashes.
    EXPECT_EQ(result.getTicketUID(), "3-77-dev-513-4242");
    EXPECT_EQ(result.getTimeStamp(), pinnedNow());
    const QJsonObject json = result.toJson();
    // The route part comes from the route fixture and its progress at stop 5001, not from the
    // ticket's fields.
    EXPECT_EQ(json.value("route").toObject(),
              (QJsonObject{{"axisId", 101}, {"stopId", 5001}, {"routeId", 4410}, {"stopGroupId", 11},
                           {"routeExecutionId", 88231}}));
    EXPECT_EQ(json.value("ticket").toObject().value("template"), "mor_vane_v1");
    const QJsonObject tx = transaction(result);
    EXPECT_EQ(tx.value("type"), 0);
    EXPECT_EQ(tx.value("fareProductId"), 301);
    EXPECT_EQ(tx.value("passengerTypeId"), 2);
    EXPECT_EQ(tx.value("passengerTypeName"), "Student");
    // Field 7 is kNow - 900, so the issue time reads fifteen minutes before the pinned time.
    EXPECT_EQ(tx.value("issueTimestamp"), "2026-12-14T07:45:00Z");
    // No back-office link: no stop-group names.
    EXPECT_EQ(tx.value("barcode").toObject().value("fromStopGroupName"), "");

    // The passback look-up asks for the ticket uid.
    const QList<QJsonObject> requests = service->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().value("params").toArray(),
              (QJsonArray{QJsonObject{{"name", "ticketId"}, {"value", "3-77-dev-513-4242"}}}));

    // The lifespan line is validity start plus life span: (kNow - 600) + 3600 = kNow + 3000.
    EXPECT_EQ(log.lines(QtInfoMsg),
              (QStringList{
                  "[Morvanev1] Barcode ticket scanned: " + QrTicketFactory().create(text(validFields()))->toString(),
                  "[Morvanev1] FareProduct(301)  was found in the available list",
                  "[Morvanev1] PassengerType(2) was found in the FareProduct(301)",
                  "[Morvanev1] DBManager did not return a ticket with id=3-77-dev-513-4242",
                  "[Morvanev1] Ticket validity start date " + QDateTime::fromSecsSinceEpoch(kNow - 600).toString(Qt::ISODate),
                  "[Morvanev1] Ticket lifespan until " + QDateTime::fromSecsSinceEpoch(kNow + 3000).toString(Qt::ISODate),
                  "[Morvanev1] Ticket is valid for Route(101)",
                  "[Morvanev1] FareProduct(301) is enabled.",
                  "[Morvanev1] Storing ticket with id '3-77-dev-513-4242'",
              }));
    EXPECT_TRUE(log.lines(QtWarningMsg).isEmpty());
}

// One row of the check table: the fields to change, the expected deny reason, whether the passback
// look-up ran before the verdict, and the one warning expected.
struct Check {
    const char* name;
    QList<Change> changes;
    ValidatorResult::DenyReason deny;
    bool lookedUp;        // the passback look-up was made
    QString warning;      // the line of the failed check; empty for a valid ticket
    QString expiry = {};  // the result's expiry text
};

// Lets gtest print a row by its name in failure messages instead of dumping its bytes.
void PrintTo(const Check& c, std::ostream* os)
{
    *os << c.name;
}

// Fixture plus parameter: each row gets its own broker, database service and data hub.
class QrChecks : public QrValidatorTest, public ::testing::WithParamInterface<Check> {};

TEST_P(QrChecks, EndWithTheirDenyReason)
{
    const Check& c = GetParam();
    testsupport::MessageLog log("[Morvanev1] ");
    const ValidatorResult result = validate(withChanges(validFields(), c.changes));

    EXPECT_EQ(result.getDenyReason(), c.deny);
    EXPECT_EQ(result.getResult(), c.deny == ValidatorResult::Valid);
    // Rows with lookedUp false fail before the look-up and rows with true fail after it, so the
    // table fixes where the look-up sits among the checks.
    EXPECT_EQ(lookups(), c.lookedUp ? 1 : 0);
    // The expiry text stays empty except on rows denied as expired.
    EXPECT_EQ(result.getExpiry(), c.expiry);
    const QStringList warnings = log.lines(QtWarningMsg);
    // At most one warning: the failing check logs its line and validation stops there.
    EXPECT_EQ(warnings, c.warning.isEmpty() ? QStringList() : QStringList{"[Morvanev1] " + c.warning});
}

// Life span boundaries: a start at kNow - 3600 with span 3600 ends exactly now and passes, kNow -
// 3601 ends at kNow - 1 and is expired, and span -2 from a start at kNow ends at kNow - 2. Carrier
// -1 and axis 0 pass as any, and span -1 lets a start thirty days back pass.
INSTANTIATE_TEST_SUITE_P(
    Order, QrChecks,
    ::testing::Values(
        // Validity start -1 empties the ticket: denied after the scan line, nothing asked.
        Check{"EmptyTicket", {{17, "-1"}}, ValidatorResult::UnknownReason, false, "Ticket is empty"},
        Check{"OtherCarrier", {{19, "5"}}, ValidatorResult::QrInvalid, false,
              "FareProduct(301) has carrierId = 5 which does not agree with Route (axisId = 101) carrierId = 3"},
        Check{"AnyCarrier", {{19, "-1"}}, ValidatorResult::Valid, true, ""},
        Check{"ProductNotOnRoute", {{14, "999"}}, ValidatorResult::QrNotAllowed, false,
              "FareProduct(999) is not a part of Route with axisId = 101"},
        Check{"PassengerTypeNotInProduct", {{14, "303"}, {15, "2"}}, ValidatorResult::QrNotAllowed, false,
              "FareProduct(303) does not contain PassengerType(2)"},
        Check{"NegativePassengerTypePrintedUnsigned", {{15, "-1"}}, ValidatorResult::QrNotAllowed, false,
              "FareProduct(301) does not contain PassengerType(18446744073709551615)"},
        // Expiry: the ticket's local date against the UTC date of the validation.
        Check{"ExpiredYesterday", {{16, at(-86400)}}, ValidatorResult::QrExpired, true, "Ticket expired",
              "2026/12/13"},
        Check{"ExpiresToday", {{16, at(0)}}, ValidatorResult::Valid, true, ""},
        Check{"StartsNow", {{17, at(0)}}, ValidatorResult::Valid, true, ""},
        Check{"StartsInOneSecond", {{17, at(1)}}, ValidatorResult::QrNotActive, true,
              "Ticket not valid yet. Valid start date " + QDateTime::fromSecsSinceEpoch(kNow + 1).toString(Qt::ISODate)},
        Check{"LifeSpanEndsNow", {{17, at(-3600)}}, ValidatorResult::Valid, true, ""},
        Check{"LifeSpanEndedOneSecondAgo", {{17, at(-3601)}}, ValidatorResult::QrExpired, true,
              "Ticket expired. Valid since" + QDateTime::fromSecsSinceEpoch(kNow - 3601).toString(Qt::ISODate)
                  + " with life span 3600s until " + QDateTime::fromSecsSinceEpoch(kNow - 1).toString(Qt::ISODate),
              "2026/12/14"},
        Check{"NoLifeSpan", {{17, at(-86400 * 30)}, {18, "-1"}}, ValidatorResult::Valid, true, ""},
        Check{"NegativeLifeSpanEndsBeforeStart", {{17, at(0)}, {18, "-2"}}, ValidatorResult::QrExpired, true,
              "Ticket expired. Valid since" + QDateTime::fromSecsSinceEpoch(kNow).toString(Qt::ISODate)
                  + " with life span -2s until " + QDateTime::fromSecsSinceEpoch(kNow - 2).toString(Qt::ISODate),
              "2026/12/14"},
        Check{"AnyAxis", {{1, "0"}}, ValidatorResult::Valid, true, ""},
        Check{"OtherAxis", {{1, "102"}}, ValidatorResult::QrNotAllowed, true,
              "Ticket invalid on Route(101). It is issued for Route(102)"},
        Check{"ProductNotActiveHere", {{14, "302"}}, ValidatorResult::QrNotAllowed, true,
              "FareProduct(302) is not enabled."},
        Check{"LowerCaseTicketType", {{12, "passenger"}}, ValidatorResult::QrNotAllowed, true,
              "TicketType(passenger) is not allowed"},
        Check{"Parcel", {{12, "PARCEL"}}, ValidatorResult::QrNotAllowed, true, "TicketType(PARCEL) is not allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QrValidatorTest, ExitsCarryOnlyWhatTheirStepsSet)
{
    // Denied before the passenger type step: reset values.
    ValidatorResult early = validate(withChanges(validFields(), {{19, "9"}}));
    EXPECT_EQ(transaction(early).value("passengerTypeName"), "Invalid");
    EXPECT_EQ(transaction(early).value("issueTimestamp"), "");
    EXPECT_EQ(transaction(early).value("fareProductId"), 0);
    // The uid is filled in before any check, so even the earliest deny carries it.
    EXPECT_EQ(early.getTicketUID(), "3-77-dev-513-4242");

    // Denied at the ticket type: the product and transaction type are already in.
    ValidatorResult late = validate(withChanges(validFields(), {{12, "passenger"}}));
    EXPECT_EQ(transaction(late).value("fareProductId"), 301);
    EXPECT_EQ(transaction(late).value("type"), 0);
    EXPECT_EQ(transaction(late).value("passengerTypeName"), "Student");
}

// Dropping fields 17-19 skips the validity start and life span checks with an info line, and the
// ticket still passes.
TEST_F(QrValidatorTest, SixteenFieldTicketSkipsTheValidityPeriod)
{
    testsupport::MessageLog log("[Morvanev1] ");
    // mid(0, 16) keeps fields 1-16, ending with the expiry date.
    QStringList fields = validFields().mid(0, 16);
    const ValidatorResult result = validate(text(fields));
    EXPECT_TRUE(result.getResult());
    EXPECT_TRUE(log.has(QtInfoMsg, "[Morvanev1] Ticket does not have validity start date "));
    EXPECT_FALSE(log.anyContains("lifespan"));
}

// Two fare products share id 401, and every copy counts: an inactive copy listed first does not
// stop an active one from enabling the product, but any copy lacking the ticket's passenger type
// denies it.
TEST_F(QrValidatorTest, RepeatedFareProductIdsAreAllConsulted)
{
    QJsonObject fares = testsupport::loadJsonFixture("trip", "fares.json");
    const QJsonArray products = fares.value("products").toArray();
    // Copies the fixture product at index, keeping its zones and activity, and replaces only its
    // id and passenger types.
    const auto product = [&](int index, int id, const QJsonArray& types) {
        QJsonObject p = products.at(index).toObject();
        p["fareProductId"] = id;
        p["passengerTypes"] = types;
        return p;
    };
    const QJsonArray adultStudent{QJsonObject{{"id", 1}, {"description", "Adult"}},
                                  QJsonObject{{"id", 2}, {"description", "Student"}}};
    const QJsonArray adult{QJsonObject{{"id", 1}, {"description", "Adult"}}};
    // Index 1 (zones 12-13) is inactive at stop 5001, index 0 (zones 11-13) active.
    const QString ticket = withChanges(validFields(), {{14, "401"}});

    fares["products"] = QJsonArray{product(1, 401, adultStudent), product(0, 401, adultStudent)};
    EXPECT_EQ(validate(ticket, fixtureRoute(fares)).getDenyReason(), ValidatorResult::Valid);

    fares["products"] = QJsonArray{product(0, 401, adultStudent), product(1, 401, adult)};
    EXPECT_EQ(validate(ticket, fixtureRoute(fares)).getDenyReason(), ValidatorResult::QrNotAllowed);
    // The count covers both validations on the same service: only the first reached the look-up,
    // so the second was denied at the passenger type step before it.
    EXPECT_EQ(lookups(), 1);
}

TEST_F(QrValidatorTest, PassbackLookUp)
{
    const QString ticket = text(validFields());
    // Whatever ticket the service returns means the ticket was validated before.
    service->answerAlways(dblink::answer("getValidatedTicket", 0, QJsonArray{QJsonObject{{"ticketId", 4242}}}));
    {
        testsupport::MessageLog log("[Morvanev1] ");
        const ValidatorResult result = validate(ticket);
        EXPECT_EQ(result.getDenyReason(), ValidatorResult::QrAlreadyValidated);
        EXPECT_TRUE(log.has(QtWarningMsg, "[Morvanev1] Ticket(4242) already validated"));
        EXPECT_TRUE(log.has(QtCriticalMsg, "[Morvanev1] " + QrTicketFactory().create(ticket)->toString()));
    }
    // The look-up comes before the date checks: validated before and expired reads as validated.
    EXPECT_EQ(validate(withChanges(validFields(), {{16, at(-86400 * 3)}})).getDenyReason(),
              ValidatorResult::QrAlreadyValidated);

    // A failing service or a silent one lets the ticket through.
    service->answerAlways(dblink::answer("getValidatedTicket", 17, QJsonArray{QJsonObject{{"ticketId", 4242}}}));
    // A non-zero status counts as a failed look-up, so the ticket passes even though a record came
    // back with it.
    EXPECT_TRUE(validate(ticket).getResult());
    // With no script the service never answers; the validator waits out db/timeout_ms (1500 ms)
    // and then treats the ticket as not found.
    service->script = nullptr;
    {
        testsupport::MessageLog log("[Morvanev1] ");
        EXPECT_TRUE(validate(ticket).getResult());
        EXPECT_TRUE(log.has(QtInfoMsg, "[Morvanev1] DBManager did not return a ticket with id=3-77-dev-513-4242"));
    }
    // Four validations made four requests: failing and unanswered look-ups still count as
    // requests.
    EXPECT_EQ(lookups(), 4);
}

TEST_F(QrValidatorTest, PassbackOffAsksNothing)
{
    // Set after SetUp has built the data hub, yet it still turns the look-up off for this
    // validation.
    config.set("validator/qr_passback", false);
    service->answerAlways(dblink::answer("getValidatedTicket", 0, QJsonArray{QJsonObject{{"ticketId", 4242}}}));
    testsupport::MessageLog log;
    EXPECT_TRUE(validate(text(validFields())).getResult());
    // Syncs with the service first, so a request still in flight would show in the count.
    ASSERT_TRUE(service->peer.sync());
    EXPECT_EQ(lookups(), 0);
    EXPECT_FALSE(log.anyContains("DBManager did not return"));
    EXPECT_FALSE(log.anyContains("Requesting to find ticket"));
}

// The validator compares the ticket's expiry as a local date with the UTC date of its clock: at
// 23:30 UTC the EET-2 clock is past local midnight, yet an expiry on the UTC day passes, while in
// EST5 at 02:00 UTC the local evening's own date already fails.
TEST_F(QrValidatorTest, ExpiryComparesTheLocalDateWithTheUtcDate)
{
    struct Case {
        const char* zone;
        QDateTime now;     // UTC
        QDate expiry;      // local date on the ticket
        bool valid;
    };
    const QList<Case> cases = {
        // East of Greenwich just after local midnight: the UTC date is still the 14th.
        {"EET-2", QDateTime(QDate(2026, 12, 14), QTime(23, 30), Qt::UTC), QDate(2026, 12, 14), true},
        {"EET-2", QDateTime(QDate(2026, 12, 14), QTime(23, 30), Qt::UTC), QDate(2026, 12, 13), false},
        // West of Greenwich in the evening: the UTC date has moved on to the 15th.
        {"EST5", QDateTime(QDate(2026, 12, 15), QTime(2, 0), Qt::UTC), QDate(2026, 12, 14), false},
        {"EST5", QDateTime(QDate(2026, 12, 15), QTime(2, 0), Qt::UTC), QDate(2026, 12, 15), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.expiry.toString(Qt::ISODate).toStdString());
        // Switches the process time zone for this case, so both the ticket's noon and the
        // validator's local date use it.
        testsupport::LocalZone zone(c.zone);
        pinnedNow() = c.now;
        // Noon keeps the local date the same for any zone offset under twelve hours.
        const qint64 expiry = QDateTime(c.expiry, QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch();
        // A start one minute before now keeps the validity start and life span checks passing, so
        // only the expiry decides.
        const QString ticket = withChanges(validFields(), {{16, QString::number(expiry)}, {17, QString::number(secs(c.now) - 60)}});
        const ValidatorResult result = validate(ticket);
        EXPECT_EQ(result.getResult(), c.valid);
        EXPECT_EQ(result.getExpiry(), c.valid ? QString() : c.expiry.toString("yyyy/MM/dd"));
    }
}

// The format picks the validator: 19 fields give the Morvane one, 21 (two tick fields appended)
// the dynamic one; text of another format and a null ticket give null.
TEST_F(QrValidatorTest, FactoryPicksByFormat)
{
    QObject parent;
    QrValidatorFactory factory;
    const std::shared_ptr<QrTicket> morvane(QrTicketFactory().create(text(validFields())));
    const std::shared_ptr<QrTicket> dynamic(QrTicketFactory().create(text(validFields() << "0" << "30")));
    QrValidator* m = factory.create(morvane, &parent, *db);
    QrValidator* d = factory.create(dynamic, &parent, *db);
    EXPECT_TRUE(qobject_cast<MorvaneValidator_v1*>(m));
    EXPECT_TRUE(qobject_cast<DynamicValidator*>(d));
    EXPECT_EQ(m->parent(), &parent);
    EXPECT_EQ(factory.create(std::make_shared<QrTicket>("Other"), &parent, *db), nullptr);
    EXPECT_EQ(factory.create(nullptr, &parent, *db), nullptr);
}

// Called with a dynamic ticket or without a route, the validator refuses the call yet still emits
// validated once per call, ends with UnknownReason and makes no look-up.
TEST_F(QrValidatorTest, UnusableCallIsRefusedWithOneSignal)
{
    QObject parent;
    MorvaneValidator_v1 validator(&parent, *db);
    int signals_ = 0;
    QObject::connect(&validator, &QrValidator::validated, [&] { ++signals_; });
    EXPECT_EQ(validator.getResult().getDenyReason(), ValidatorResult::Valid);  // default before any
    const std::shared_ptr<QrTicket> dynamic(QrTicketFactory().create(text(validFields() << "0" << "30")));
    validator.validate(fixtureRoute(), dynamic);
    validator.validate(nullptr, std::shared_ptr<QrTicket>(QrTicketFactory().create(text(validFields()))));
    EXPECT_EQ(signals_, 2);
    EXPECT_EQ(validator.getResult().getDenyReason(), ValidatorResult::UnknownReason);
    EXPECT_FALSE(validator.getResult().getResult());
    EXPECT_EQ(lookups(), 0);
}

// Binary v21 ticket whose all-ones life span and carrier fields decode to -1, which the validator
// then treats as no life span and any carrier, so a start ten days back still passes.
TEST_F(QrValidatorTest, BinaryTicketKeepsNoLifeSpanAndAnyCarrier)
{
    // Writes value as four little-endian bytes, e.g. 301 = 0x12D gives 2D 01 00 00.
    const auto littleEndian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    QByteArray plain = qrtest::hexFixture("v21_ticket.hex");
    plain.replace(0, 2, QByteArray::fromHex("6500"));                          // axis 101
    plain.replace(34, 1, QByteArray::fromHex("00"));                           // PASSENGER
    plain.replace(39, 4, littleEndian(301));                                   // fare product
    plain.replace(43, 1, QByteArray::fromHex("02"));                           // passenger type
    plain.replace(44, 4, littleEndian(quint32(kNow - 86400 * 10)));            // started ten days ago
    plain.replace(48, 4, QByteArray::fromHex("ffffffff"));                     // no life span
    plain.replace(52, 2, QByteArray::fromHex("ffff"));                         // any carrier

    QrCrypto_v1 crypto(testsupport::qrTestStaticKey);
    // Encrypting with the test key and decrypting again makes the text come out of the same
    // decrypt path a scanned code takes.
    QVector<unsigned char> decrypted = crypto.decrypt(testsupport::encryptQrPayload(plain));
    // 54 bytes is where the last patched field ends: offset 52 plus its 2 bytes.
    ASSERT_EQ(decrypted.size(), 54);
    const QString ticketText = crypto.v21BinaryToAsciiQr(decrypted);

    const std::unique_ptr<QrTicket> ticket(QrTicketFactory().create(ticketText));
    const auto* morvane = dynamic_cast<const Morvane_v1*>(ticket.get());
    ASSERT_TRUE(morvane);
    EXPECT_EQ(morvane->lifeSpan(), -1);
    EXPECT_EQ(morvane->carrierId(), -1);

    const ValidatorResult result = validate(ticketText);
    EXPECT_TRUE(result.getResult());
    // The uid's first part is 3, the route's carrier, although the ticket's carrier is -1.
    EXPECT_TRUE(result.getTicketUID().startsWith("3-"));
}
