/*
 * Checks how the fare records are built from back-office JSON, written into a fresh table and read
 * back. The records covered are the four vocabulary types, the five fare-product link types, base
 * fares and fare products. Typed suites run one body per record type, and small overloads supply
 * the type-specific second id and key of each link. Each test opens its own TempStore, creates the
 * table before inserting, and reads every row back with findAll. Beyond round trips, the tests fix
 * which columns form each primary key and how mistyped JSON reads. They also check that the
 * activation date parses as local time, and how a fare product derives its price, validity
 * minutes, daily-ticket status, expiry and client document.
 */
#include <gtest/gtest.h>

#include "database_support.h"
#include "ferovo/BaseFare.h"
#include "ferovo/FareProduct.h"
#include "ferovo/FareProductLinks.h"
#include "ferovo/PassengerType.h"
#include "ferovo/PaymentChannel.h"
#include "ferovo/PaymentMethod.h"
#include "ferovo/TicketMaterial.h"
#include "support/localzone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using namespace ferovo;
using testsupport::TempStore;

namespace {

// Invalid JSON or a top level that is not an object yields an empty QJsonObject, so a broken
// literal shows up as neutral fields rather than as a parse error.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

template <class T>
typename T::List storeAndLoad(TempStore &store, const typename T::List &records)
{
    // The table must exist before insert; the insert result is only an EXPECT, so the test still
    // goes on to inspect what was read back when the insert fails.
    store.db->createTable<T>();
    EXPECT_TRUE(store.db->insert<T>(records));
    // Returns every row of the table, so the caller's size check also catches rows that a save
    // should have replaced.
    return store.db->findAll<T>();
}

template <class T>
typename T::Ptr make(const char *json)
{
    // Builds the record through its QJsonObject constructor and hands it to the type's shared
    // pointer; make and storeAndLoad together need only a type with Ptr, List and that
    // constructor.
    return typename T::Ptr(new T(parse(json)));
}

using testsupport::LocalZone;

}  // namespace

// ---- Ticket materials, passenger types, payment channels and methods -------

template <class T>
class Vocabulary : public ::testing::Test
{
};
using VocabularyTypes = ::testing::Types<TicketMaterial, PassengerType, PaymentChannel, PaymentMethod>;
// Every TYPED_TEST of this suite runs once for each of the four vocabulary types, so all four must
// offer the same accessors, constructor and table conventions.
TYPED_TEST_SUITE(Vocabulary, VocabularyTypes);

TYPED_TEST(Vocabulary, EveryFieldSurvivesTheTripThroughItsTable)
{
    TempStore store(QStringLiteral("fares.db"));
    const auto loaded = storeAndLoad<TypeParam>(store, {make<TypeParam>(R"({
        "id": 7, "carriersId": 3, "mainId": 900, "code": "TM_PAPER_TICKET", "name": "Paper",
        "extra": 1, "multiLanguageFieldsMap": {"name": {"el": "Chartino", "en": "Paper"}}})")});
    ASSERT_EQ(loaded.size(), 1);
    const auto &record = loaded[0];
    EXPECT_EQ(record->id(), 7);
    EXPECT_EQ(record->carrierId(), 3);
    EXPECT_EQ(record->mainId(), 900);
    EXPECT_EQ(record->code(), "TM_PAPER_TICKET");
    EXPECT_EQ(record->name(), "Paper");
    EXPECT_EQ(record->multiLang("el"), "Chartino");
    // The input had seven keys; "extra" has no column, so the record read back from the table
    // drops it and keeps six.
    EXPECT_EQ(record->toJson().size(), 6) << "a loaded record holds exactly its six keys";

    // The carrier is the second column of "PassengerTypes" and the third of the others.
    const bool passengerTypes = TypeParam::dbTableName() == QLatin1String("PassengerTypes");
    // The expected 7 is the id, which shows that id is the first column of every one of these
    // tables.
    EXPECT_EQ(store.scalar("SELECT * FROM " + TypeParam::dbTableName()).toInt(), 7);
    QSqlQuery row(store.db->database());
    ASSERT_TRUE(row.exec("SELECT * FROM " + TypeParam::dbTableName()) && row.next());
    EXPECT_EQ(row.value(1).toInt(), passengerTypes ? 3 : 900);
    EXPECT_EQ(row.value(2).toInt(), passengerTypes ? 900 : 3);
}

TYPED_TEST(Vocabulary, KeyIsIdAndCodeTogether)
{
    TempStore store(QStringLiteral("fares.db"));
    const auto loaded = storeAndLoad<TypeParam>(
        store, {make<TypeParam>(R"({"id": 1, "code": "A", "name": "first"})"),
                make<TypeParam>(R"({"id": 1, "code": "A", "name": "again"})"),
                make<TypeParam>(R"({"id": 1, "code": "B"})")});
    // (1, "A") is saved twice and (1, "B") once, so two rows remain, and the later save of (1,
    // "A") has replaced the earlier one.
    ASSERT_EQ(loaded.size(), 2);
    // Index 0 assumes findAll returns the (1, "A") row before the (1, "B") row.
    EXPECT_EQ(loaded[0]->name(), "again");
}

// The code is half of the key: a record without one must still be replaced by
// the next save instead of piling up a row per synchronisation.
TYPED_TEST(Vocabulary, RecordWithoutCodeIsReplacedBySavingItAgain)
{
    TempStore store(QStringLiteral("fares.db"));
    store.db->createTable<TypeParam>();
    for (const char *name : {"first", "again"}) {
        // Built without a "code" key, so both saves carry the same id and the same empty code.
        const typename TypeParam::Ptr record(new TypeParam(QJsonObject{{"id", 4}, {"name", name}}));
        EXPECT_TRUE(store.db->insert<TypeParam>({record}));
    }
    const auto loaded = store.db->findAll<TypeParam>();
    // One row means the two saves collided on the key (4, empty code) instead of both being kept.
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->name(), "again");
    EXPECT_EQ(loaded[0]->code(), "");
}

TYPED_TEST(Vocabulary, MistypedMembersReadAsNeutralValuesAndEmptyMapStoresAsObject)
{
    TempStore store(QStringLiteral("fares.db"));
    // The id is given as text, mainId as a fraction and code as a number; each is the wrong JSON
    // type for its accessor and reads as 0 or as empty text.
    const auto record = make<TypeParam>(R"({"id": "7", "mainId": 1.5, "code": 5})");
    EXPECT_EQ(record->id(), 0);
    EXPECT_EQ(record->mainId(), 0);
    EXPECT_EQ(record->code(), "");
    EXPECT_EQ(record->name(), "");
    const auto loaded = storeAndLoad<TypeParam>(store, {record});
    // No multiLanguageFieldsMap was given, yet the column holds the text "{}" rather than NULL.
    EXPECT_EQ(store.scalar("SELECT multiLanguageFieldsMap FROM " + TypeParam::dbTableName()).toString(), "{}");
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->multiLang("en"), "");
}

// ---- Fare-product links ----------------------------------------------------

template <class T>
class Link : public ::testing::Test
{
};
using LinkTypes = ::testing::Types<FareProductBaseFare, FareProductPassengerType, FareProductTicketMaterial,
                                   FareProductPaymentChannel, FareProductPaymentMethod>;
// Each TYPED_TEST of this suite runs for all five link types; the links differ only in the name of
// their second id.
TYPED_TEST_SUITE(Link, LinkTypes);

namespace {
// The overloads are chosen at compile time from TypeParam, so one test body can read the
// type-specific second id of any link type.
int secondId(const FareProductBaseFare &l) { return l.baseFareId(); }
int secondId(const FareProductPassengerType &l) { return l.passengerTypeId(); }
int secondId(const FareProductTicketMaterial &l) { return l.ticketMaterialId(); }
int secondId(const FareProductPaymentChannel &l) { return l.paymentChannelId(); }
int secondId(const FareProductPaymentMethod &l) { return l.paymentMethodId(); }
// The same string serves as the JSON key when building a link and as the column name in raw SQL
// checks.
const char *secondKey(const FareProductBaseFare &) { return "baseFareId"; }
const char *secondKey(const FareProductPassengerType &) { return "passengerTypeId"; }
const char *secondKey(const FareProductTicketMaterial &) { return "ticketMaterialId"; }
const char *secondKey(const FareProductPaymentChannel &) { return "paymentChannelId"; }
const char *secondKey(const FareProductPaymentMethod &) { return "paymentMethodId"; }
}  // namespace

TYPED_TEST(Link, IdsSurviveTheTripAndTheCarrierIsNotStored)
{
    TempStore store(QStringLiteral("fares.db"));
    // The default-constructed temporary only selects the overload; its contents are never read.
    const char *key = secondKey(TypeParam());
    const QJsonObject json{{"id", 5}, {"fareProductId", 70}, {key, 33}, {"carriersId", 2}};
    const typename TypeParam::Ptr link(new TypeParam(json));
    EXPECT_EQ(link->carrierId(), 2);
    const auto loaded = storeAndLoad<TypeParam>(store, {link});
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->id(), 5);
    EXPECT_EQ(loaded[0]->fareProductId(), 70);
    EXPECT_EQ(secondId(*loaded[0]), 33);
    // The carrier read from "carriersId" before saving comes back as 0 because the link table has
    // no carrier column, as the schema below shows.
    EXPECT_EQ(loaded[0]->carrierId(), 0);
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT %1 FROM %2").arg(key, TypeParam::dbTableName())).toInt(), 33);
    // Each column name is left-justified to 23 characters before its type, e.g. "fareProductId"
    // (13 characters) plus 10 spaces; the key is (id, fareProductId), not id alone.
    EXPECT_EQ(TypeParam::dbTableSchema(),
              QStringLiteral("id                     BIG INT,fareProductId          BIG INT,")
                  + QString(key).leftJustified(23) + "BIG INT,PRIMARY KEY (id, fareProductId)");
}

TYPED_TEST(Link, KeyIsLinkIdAndFareProductTogether)
{
    TempStore store(QStringLiteral("fares.db"));
    const char *key = secondKey(TypeParam());
    const auto link = [&](int product, int second) {
        return typename TypeParam::Ptr(new TypeParam(QJsonObject{{"id", 1}, {"fareProductId", product}, {key, second}}));
    };
    // Every link has id 1. (70, 1) and (70, 2) share the whole key, so the second replaces the
    // first; (71, 3) differs in product and stays. The index checks expect the product-70 row
    // first.
    const auto loaded = storeAndLoad<TypeParam>(store, {link(70, 1), link(70, 2), link(71, 3)});
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(secondId(*loaded[0]), 2);
    EXPECT_EQ(secondId(*loaded[1]), 3);
}

TEST(Link, SecondIdGivenAsTextReadsZero)
{
    // A numeric string is not converted; only JSON numbers give an id.
    EXPECT_EQ(FareProductBaseFare(parse(R"({"baseFareId": "12"})")).baseFareId(), 0);
}

// ---- Base fares ------------------------------------------------------------

TEST(BaseFare, EveryFieldSurvivesTheTripThroughItsTable)
{
    // The activation date is read as local time; while zone lives, the POSIX zone "EET-2", two
    // hours east of UTC, gives it a known offset.
    LocalZone zone("EET-2");
    TempStore store(QStringLiteral("fares.db"));
    // The amounts use the back-office spelling "sameSateFareAmount". "zoneFrom" and "zoneTo" feed
    // the stop-group ids, and the city-zone list mixes in the numeric string "8".
    const auto loaded = storeAndLoad<BaseFare>(store, {make<BaseFare>(R"({
        "id": 12, "carriersId": 3, "mainId": 44, "code": "BF12", "isAxisFare": false, "isZoneFare": true,
        "isKmFare": false, "isCityZoneFare": true, "fareAmount": 1.25, "sameSateFareAmount": 2.5,
        "acrossStateFareAmount": 3.75, "acrossCarriersFareAmount": 4.125, "minKmFareAmount": 0.5,
        "activationDate": "31/12/2023 23:30:00", "zoneFrom": 101, "zoneTo": 102,
        "cityZoneFareStopGroups": [7, "8", 9], "multiLanguageFieldsMap": {"name": {"el": "Vasiko"}}})")});
    ASSERT_EQ(loaded.size(), 1);
    const BaseFare::Ptr fare = loaded[0];
    EXPECT_EQ(fare->id(), 12);
    EXPECT_EQ(fare->carrierId(), 3);
    EXPECT_EQ(fare->mainId(), 44);
    EXPECT_EQ(fare->code(), "BF12");
    EXPECT_FALSE(fare->isAxisFare());
    EXPECT_TRUE(fare->isZoneFare());
    EXPECT_FALSE(fare->isKmFare());
    EXPECT_TRUE(fare->isCityZoneFare());
    EXPECT_DOUBLE_EQ(fare->fareAmount(), 1.25);
    EXPECT_DOUBLE_EQ(fare->sameStateFareAmount(), 2.5);
    EXPECT_DOUBLE_EQ(fare->acrossStateFareAmount(), 3.75);
    EXPECT_DOUBLE_EQ(fare->acrossCarriersFareAmount(), 4.125);
    EXPECT_DOUBLE_EQ(fare->minKmFareAmount(), 0.5);
    // "31/12/2023 23:30:00" is read as local time in a zone two hours ahead of UTC, so the stored
    // instant is 21:30 UTC on the same day.
    EXPECT_EQ(fare->activationDate(), QDateTime(QDate(2023, 12, 31), QTime(21, 30), Qt::UTC));
    EXPECT_EQ(fare->stopGroupFromId(), 101);
    EXPECT_EQ(fare->stopGroupToId(), 102);
    // Unlike the scalar ids, a list element given as numeric text is converted, so "8" reads as 8.
    EXPECT_EQ(fare->cityZoneFareStopGroupIds(), (QList<int>{7, 8, 9}));
    EXPECT_EQ(fare->multiLang("el"), "Vasiko");
    // Only ids are read from JSON and the table; the linked stop-group objects stay unset until
    // assigned.
    EXPECT_FALSE(fare->stopGroupFrom());
    EXPECT_TRUE(fare->cityZoneFareStopGroups().isEmpty());

    QSqlQuery row(store.db->database());
    ASSERT_TRUE(row.exec("SELECT carrierId, mainId, activationDate, cityZoneFareStopGroupIds FROM BaseFares"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toInt(), 3);
    EXPECT_EQ(row.value(1).toInt(), 44);
    // The activation date is stored as whole seconds since the epoch of its UTC instant.
    EXPECT_EQ(row.value(2).toLongLong(), QDateTime(QDate(2023, 12, 31), QTime(21, 30), Qt::UTC).toSecsSinceEpoch());
    // The id list is stored as compact JSON array text.
    EXPECT_EQ(row.value(3).toString(), "[7,8,9]");
}

TEST(BaseFare, FieldsOfTheWrongTypeOrSpellingReadNeutral)
{
    const BaseFare fare(parse(R"({"sameStateFareAmount": 2.5, "isZoneFare": 1, "isAxisFare": "true",
        "fareAmount": "1.5", "activationDate": "2023-12-31T23:30:00",
        "cityZoneFareStopGroups": [1, "x", 2.5, null, " 4 "]})"));
    // The correctly spelled key is not the one read, so the amount stays 0.
    EXPECT_DOUBLE_EQ(fare.sameStateFareAmount(), 0.0);
    // Only the JSON value true sets a flag; the number 1 and the text "true" both read false.
    EXPECT_FALSE(fare.isZoneFare());
    EXPECT_FALSE(fare.isAxisFare());
    EXPECT_DOUBLE_EQ(fare.fareAmount(), 0.0);
    // Only the "dd/MM/yyyy hh:mm:ss" form is read; an ISO text gives an invalid date.
    EXPECT_FALSE(fare.activationDate().isValid());
    // Each element keeps its slot. 1 stays 1, "x", 2.5 and null become 0, and the padded text " 4
    // " is trimmed to 4.
    EXPECT_EQ(fare.cityZoneFareStopGroupIds(), (QList<int>{1, 0, 0, 0, 4}));
    // A comma-separated string is not an array and gives an empty list.
    EXPECT_TRUE(BaseFare(parse(R"({"cityZoneFareStopGroups": "1,2"})")).cityZoneFareStopGroupIds().isEmpty());
}

// The activation date is read by hand in its plain form; whatever the text, the
// result must be the one of the general parser, in a zone with summer time.
TEST(BaseFare, ActivationDateReadsAsTheGeneralParserReadsIt)
{
    // In POSIX form, two hours ahead of UTC and three in summer, switching on the last Sunday of
    // March at 03:00 and of October at 04:00. In 2023 that puts a skipped hour on 26 March and a
    // repeated hour on 29 October.
    LocalZone zone("EET-2EEST,M3.5.0/3,M10.5.0/4");
    const QString format = QStringLiteral("dd/MM/yyyy hh:mm:ss");
    // The list holds valid dates at the edges of the range, the two transition hours, impossible
    // days and times, and fields that are unpadded, signed or space-led. It also holds wrong
    // separators, trailing text, another format, non-ASCII characters and the empty string.
    // Nothing is marked valid or invalid; each result is compared with the general parser's.
    const char *texts[] = {
        "31/12/2023 23:30:00", "01/01/1970 00:00:00", "29/02/2024 12:00:00", "01/01/0001 00:00:00",
        "31/12/9999 23:59:59", "29/10/2023 03:30:00",  // the hour that comes twice in autumn
        "26/03/2023 03:30:00",                         // the hour that spring skips
        "29/02/2023 12:00:00", "31/04/2023 10:00:00", "00/01/2023 10:00:00", "01/13/2023 10:00:00",
        "01/01/0000 00:00:00", "01/01/2023 24:00:00", "01/01/2023 23:60:00", "01/01/2023 23:59:60",
        "1/12/2023 23:30:00", "01/12/2023 3:30:00", "+1/01/2023 10:00:00", " 1/01/2023 10:00:00",
        "01-01-2023 01:00:00", "01/01/2023T01:00:00", "01/01/2023 01:00:00 ", "01/01/2023 01:00:00.5",
        "2023-12-31T23:30:00", "0a/01/2023 10:00:00", "", "\u0661\u0661/01/2023 10:00:00"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QString date = QString::fromUtf8(text);
        const QDateTime expected = QDateTime::fromString(date, format);
        const QDateTime read = localDateTimeFromText(date);
        // The hand-written reader and QDateTime::fromString must agree on validity as well as on
        // value.
        EXPECT_EQ(read.isValid(), expected.isValid());
        EXPECT_EQ(read, expected);
        EXPECT_EQ(read.timeSpec(), expected.timeSpec());
        // QDateTime equality compares instants, so the rendered text is compared too, which
        // catches results that are equal as instants but print differently.
        EXPECT_EQ(read.toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs));

        const BaseFare fare(QJsonObject{{"activationDate", date}});
        // The record keeps the date in UTC; an invalid text gives an invalid date on both sides.
        EXPECT_EQ(fare.activationDate(), expected.toUTC());
        EXPECT_EQ(fare.activationDate().toMSecsSinceEpoch(), expected.toUTC().toMSecsSinceEpoch());
    }
    // A number is not read as a date; only a string is parsed.
    EXPECT_FALSE(BaseFare(parse(R"({"activationDate": 20231231})")).activationDate().isValid());
}

TEST(BaseFare, EmptyCityZoneListIsStoredAsEmptyArrayAndSameIdReplacesTheRow)
{
    TempStore store(QStringLiteral("fares.db"));
    const auto loaded = storeAndLoad<BaseFare>(
        store, {make<BaseFare>(R"({"id": 1, "fareAmount": 1})"), make<BaseFare>(R"({"id": 1, "fareAmount": 2})")});
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_DOUBLE_EQ(loaded[0]->fareAmount(), 2.0);
    // With no list given, the column holds "[]" rather than NULL.
    EXPECT_EQ(store.scalar("SELECT cityZoneFareStopGroupIds FROM BaseFares").toString(), "[]");
    EXPECT_TRUE(loaded[0]->cityZoneFareStopGroupIds().isEmpty());
    // After loading, toJson gives the list back as a JSON array, even when it is empty.
    EXPECT_TRUE(loaded[0]->toJson().value("cityZoneFareStopGroups").isArray());
}

// ---- Fare products ---------------------------------------------------------

namespace {

TicketMaterial::Ptr material(const char *code)
{
    // Records carrying only the field the fare-product tests vary.
    return TicketMaterial::Ptr(new TicketMaterial(QJsonObject{{"code", code}}));
}

PaymentChannel::Ptr channel(const char *code)
{
    return PaymentChannel::Ptr(new PaymentChannel(QJsonObject{{"code", code}}));
}

BaseFare::Ptr baseFare(double amount)
{
    return BaseFare::Ptr(new BaseFare(QJsonObject{{"fareAmount", amount}}));
}

}  // namespace

TEST(FareProduct, PriceIsTheFixedFareOrTheSumOfBaseFares)
{
    struct Case { QJsonValue fixed; QList<double> baseFares; double price; };
    // A fixed fare of 0 or none falls back to the sum of the base fares, e.g. 1.25 + 0.5 = 1.75.
    // Any other fixed fare wins, even a negative one. A fixed fare given as text "2.5" reads as 0,
    // so the sum 1.0 is used.
    const Case cases[] = {
        {0, {}, 0.0},
        {QJsonValue(QJsonValue::Undefined), {1.25, 0.5}, 1.75},
        {0, {1.25, 0.5}, 1.75},
        {2.5, {1.25, 0.5}, 2.5},
        {-1.5, {}, -1.5},
        {QStringLiteral("2.5"), {1.0}, 1.0},
    };
    for (const Case &c : cases) {
        // An Undefined case value stands for a product JSON with no "fareFixed" key at all.
        FareProduct2 product(c.fixed.isUndefined() ? QJsonObject() : QJsonObject{{"fareFixed", c.fixed}});
        BaseFare::List fares;
        for (double amount : c.baseFares)
            fares << baseFare(amount);
        product.setBaseFares(fares);
        EXPECT_DOUBLE_EQ(product.price(), c.price) << c.fixed.toVariant().toString().toStdString();
    }
}

TEST(FareProduct, ValidityInMinutesFollowsTheUnit)
{
    struct Case { const char *unit; int duration; int minutes; };
    // Only the exact unit "DAYS" is converted, at 1440 minutes per day. "days", "HOURS" and an
    // empty unit leave the duration as is. 2000000 days would be 2880000000 minutes, more than an
    // int holds, so the result is capped at 2147483647.
    const Case cases[] = {
        {"MINUTES", 90, 90}, {"DAYS", 1, 1440}, {"DAYS", 2, 2880}, {"days", 1, 1},
        {"HOURS", 3, 3}, {"", 45, 45}, {"DAYS", 2000000, 2147483647},
    };
    for (const Case &c : cases) {
        const FareProduct2 product(QJsonObject{{"validityUnit", c.unit}, {"validityDuration", c.duration}});
        EXPECT_EQ(product.validityPeriodMin(), c.minutes) << c.unit << " " << c.duration;
    }
}

TEST(FareProduct, DailyTicketNeedsEveryRule)
{
    // The base product meets every JSON rule, and each case changes one thing. Of the changed
    // starts, only FROM_VALIDATION keeps the product daily.
    const QJsonObject daily = parse(R"({"validFrom": "FROM_DATE_OF_ISSUANCE", "validityUnit": "DAYS",
                                        "validityDuration": 1, "numberOfTrips": -1})");
    struct Case { const char *name; const char *key; QJsonValue value; bool paper; bool driver; bool daily; };
    const Case cases[] = {
        {"all rules", nullptr, {}, true, true, true},
        {"from validation", "validFrom", "FROM_VALIDATION", true, true, true},
        {"other start", "validFrom", "FROM_PURCHASE", true, true, false},
        {"two days", "validityDuration", 2, true, true, false},
        {"1440 minutes", "validityUnit", "MINUTES", true, true, false},
        {"limited trips", "numberOfTrips", 0, true, true, false},
        {"no paper material", nullptr, {}, false, true, false},
        {"no driver channel", nullptr, {}, true, false, false},
    };
    for (const Case &c : cases) {
        QJsonObject json = daily;
        if (c.key)
            json.insert(c.key, c.value);
        FareProduct2 product(json);
        // Codes match case-sensitively: "tm_paper_ticket" and "Pc_Driver" don't count, while one
        // paper material among others is enough.
        product.setTicketMaterials(c.paper ? TicketMaterial::List{material("TM_CARD"), material("TM_PAPER_TICKET")}
                                           : TicketMaterial::List{material("tm_paper_ticket")});
        product.setPaymentChannels(c.driver ? PaymentChannel::List{channel("PC_DRIVER")}
                                            : PaymentChannel::List{channel("Pc_Driver")});
        EXPECT_EQ(product.isPaperTicket(), c.paper) << c.name;
        EXPECT_EQ(product.isDriver(), c.driver) << c.name;
        EXPECT_EQ(product.isDailyTicket(), c.daily) << c.name;
    }
    // With no materials assigned, the product is not paper and so not daily, whatever its JSON
    // says.
    EXPECT_FALSE(FareProduct2(daily).isPaperTicket());
    EXPECT_FALSE(FareProduct2(daily).isDailyTicket());
}

TEST(FareProduct, ExpiryComparesInstants)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With no expiration date, a product counts as expired.
    EXPECT_TRUE(FareProduct2(QJsonObject()).isExpired());
    EXPECT_FALSE(FareProduct2(QJsonObject{{"expirationDate", double(now + 60000)}}).isExpired());
    // The date is read as epoch milliseconds, whether given as a JSON number or as numeric text.
    EXPECT_FALSE(FareProduct2(QJsonObject{{"expirationDate", QString::number(now + 60000)}}).isExpired());
    EXPECT_TRUE(FareProduct2(QJsonObject{{"expirationDate", double(now - 60000)}}).isExpired());
    // Non-numeric text gives no date, so the product counts as expired.
    EXPECT_TRUE(FareProduct2(QJsonObject{{"expirationDate", "tomorrow"}}).isExpired());
    {
        // In a local zone ten hours west of UTC the result is unchanged, since instants are
        // compared, not local clock times.
        LocalZone zone("XYZ+10");
        EXPECT_FALSE(FareProduct2(QJsonObject{{"expirationDate", double(now + 60000)}}).isExpired());
    }
}

TEST(FareProduct, ClientDocumentHasTheSalesUiKeys)
{
    FareProduct2 product(parse(R"({"id": 31, "carriersId": 4, "fareDiscount": 10, "position": 2,
        "validFrom": "FROM_VALIDATION", "fareFixed": 1.5, "isReturnFare": 1,
        "multiLanguageFieldsMap": {"name": {"el": "Imerisio", "en": "Daily"}}})"));
    const QJsonObject json = product.toJson();
    // There are 26 keys in all: the ten checked one by one below and the sixteen that hold empty
    // text.
    EXPECT_EQ(json.size(), 26);
    EXPECT_TRUE(json.value("axisId").isNull());
    // The client document uses "carrierId", while the back-office JSON sends "carriersId".
    EXPECT_EQ(json.value("carrierId"), QJsonValue(4));
    EXPECT_TRUE(json.value("color").isNull());
    EXPECT_EQ(json.value("fareDiscount"), QJsonValue(10));
    EXPECT_EQ(json.value("fareProductId"), QJsonValue(31));
    // The name shown is the "el" text of the multi-language map, not the "en" one.
    EXPECT_EQ(json.value("fareProductName"), QJsonValue("Imerisio"));
    // No expiration date was given, so the product counts as expired.
    EXPECT_EQ(json.value("hasExpired"), QJsonValue(true));
    EXPECT_EQ(json.value("position"), QJsonValue(2));
    EXPECT_EQ(json.value("price"), QJsonValue(1.5));
    EXPECT_EQ(json.value("validFrom"), QJsonValue("FROM_VALIDATION"));
    for (const char *key : {"fromStopGroupId", "image", "isAxisFare", "isCityZoneFare", "isDaily", "isPaperTicket",
                            "isReturnFee", "isZoneFare", "passengerTypes", "paymentChannel", "paymentMethod",
                            "ticketMaterial", "toStopGroupId", "validPerRoute", "validStopGroups",
                            "validityPeriodMin"})
        EXPECT_EQ(json.value(key), QJsonValue(QString(""))) << key;
    // The JSON number 1 doesn't set the flag; only true does.
    EXPECT_FALSE(product.isReturnFare());

    product.setColor("#ff0000");
    EXPECT_EQ(product.toJson().value("color"), QJsonValue("#ff0000"));
}

TEST(FareProduct, EveryFieldSurvivesTheTripThroughItsTable)
{
    TempStore store(QStringLiteral("fares.db"));
    const qint64 activation = 1700000000123;
    const qint64 expiration = 1900000000456;
    // The object is turned into text only because make takes JSON text. The activation date is a
    // number, while the expiration date is numeric text.
    const auto loaded = storeAndLoad<FareProduct2>(store, {make<FareProduct2>(QJsonDocument(QJsonObject{
        {"id", 31}, {"carriersId", 4}, {"code", "FP31"}, {"validFrom", "FROM_VALIDATION"},
        {"validityUnit", "MINUTES"}, {"validityDuration", 90}, {"activationDate", double(activation)},
        {"expirationDate", QString::number(expiration)}, {"fareFixed", 1.2}, {"fareDiscount", 12.5},
        {"numberOfTrips", -1}, {"perBaseFare", true}, {"fareRoundingCeiling", false}, {"isReturnFare", true},
        {"isPersonalized", 2}, {"position", 6}, {"color", "#00ff00"},
        {"multiLanguageFieldsMap", QJsonObject{{"name", QJsonObject{{"el", "Isitirio"}}}}}}).toJson().constData())});
    ASSERT_EQ(loaded.size(), 1);
    const FareProduct2::Ptr p = loaded[0];
    EXPECT_EQ(p->id(), 31);
    EXPECT_EQ(p->carrierId(), 4);
    EXPECT_EQ(p->code(), "FP31");
    EXPECT_EQ(p->validFrom(), "FROM_VALIDATION");
    EXPECT_EQ(p->validityUnit(), "MINUTES");
    EXPECT_EQ(p->validityDuration(), 90);
    // Both dates come back to the millisecond, so the table keeps more than whole seconds here.
    EXPECT_EQ(p->activationDate().toMSecsSinceEpoch(), activation);
    EXPECT_EQ(p->expirationDate().toMSecsSinceEpoch(), expiration);
    EXPECT_DOUBLE_EQ(p->fareFixed(), 1.2);
    EXPECT_DOUBLE_EQ(p->fareDiscount(), 12.5);
    EXPECT_EQ(p->numberOfTrips(), -1);
    EXPECT_TRUE(p->perBaseFare());
    EXPECT_FALSE(p->fareRoundingCeiling());
    EXPECT_TRUE(p->isReturnFare());
    EXPECT_EQ(p->isPersonalized(), 2);
    EXPECT_EQ(p->position(), 6);
    EXPECT_EQ(p->color(), "#00ff00");
    EXPECT_EQ(p->multiLang("el"), "Isitirio");
    // The perBaseFare flag lives in a column spelled "perFaBaseFare" and is stored as 1.
    EXPECT_EQ(store.scalar("SELECT perFaBaseFare FROM FareProducts").toInt(), 1);
    EXPECT_EQ(store.scalar("SELECT carrierId FROM FareProducts").toInt(), 4);
}

TEST(FareProduct, SchemaPadsEveryColumnNameTo27Characters)
{
    // Splitting on commas works because no column type and no key list in this schema contains a
    // comma; 18 columns plus the key clause give 19 entries.
    const QStringList entries = FareProduct2::dbTableSchema().split(',');
    ASSERT_EQ(entries.size(), 19);
    EXPECT_EQ(entries.first(), QStringLiteral("id                         BIG INT"));
    // "perFaBaseFare" is 13 characters, so 14 spaces pad it to 27 before the type.
    EXPECT_EQ(entries[11], QStringLiteral("perFaBaseFare              INT"));
    EXPECT_EQ(entries[17], QStringLiteral("multiLanguageFieldsMap     VARCHAR(1024)"));
    EXPECT_EQ(entries.last(), QStringLiteral("PRIMARY KEY (id)"));
}

TEST(FareProduct, BareStoredRowLoadsWithEveryKeyAndUnreadableMapAsEmpty)
{
    TempStore store(QStringLiteral("fares.db"));
    store.db->createTable<FareProduct2>();
    // The raw insert bypasses the record, leaving every other column NULL and the map unreadable.
    ASSERT_TRUE(store.exec("INSERT INTO FareProducts (id, multiLanguageFieldsMap) VALUES (5, 'oops')"));
    const FareProduct2::List loaded = store.db->findAll<FareProduct2>();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->multiLang("el"), "");
    EXPECT_EQ(loaded[0]->code(), "");
    // A row without an expiration date loads as expired, and toJson still gives the derived
    // "hasExpired" key.
    EXPECT_TRUE(loaded[0]->isExpired());
    EXPECT_TRUE(loaded[0]->toJson().contains("hasExpired"));
}
