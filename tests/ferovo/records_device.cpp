/*
 * Tests how KeyValue device parameters and Customer records read back-office JSON, how a KeyValue
 * comes back after a round trip through a SQLite table by toSql and fromSql, how matches compares
 * two parameters, and how Customer writes empty fields and dates. The date tests run under a fixed
 * local zone set by LocalZone, so local text and UTC differ by a known offset.
 */
#include <gtest/gtest.h>

#include "database_support.h"
#include "ferovo/Customer.h"
#include "ferovo/KeyValue.h"
#include "support/localzone.h"

#include <QJsonDocument>

#include <cstdlib>
#include <ctime>

using namespace ferovo;
using testsupport::TempStore;

namespace {

// Text that does not parse, or is not an object, gives an empty object.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Wraps the parsed parameter in a KeyValue::Ptr, the form matches takes.
KeyValue::Ptr param(const char *json)
{
    return KeyValue::Ptr(new KeyValue(parse(json)));
}

// The device-parameter store's table and statement, as that store uses them.
KeyValue::Ptr throughTable(TempStore &store, const KeyValue &parameter)
{
    // The table is created if missing and emptied on every call, so the single SELECT below reads
    // back just this parameter.
    store.exec("CREATE TABLE IF NOT EXISTS DeviceParams (id BIG INT, carrierId INT, key VARCHAR(64), "
               "value VARCHAR(1024), description VARCHAR(256), PRIMARY KEY (id))");
    store.exec("DELETE FROM DeviceParams");
    QSqlQuery insert(store.db->database());
    insert.prepare("INSERT OR REPLACE INTO DeviceParams (id, carrierId, key, value, description) "
                   "VALUES (?, ?, ?, ?, ?)");
    // toSql binds the parameter's values to the five placeholders of this statement.
    parameter.toSql(insert);
    EXPECT_TRUE(insert.exec());
    QSqlQuery select(store.db->database());
    EXPECT_TRUE(select.exec("SELECT * FROM DeviceParams") && select.next());
    // fromSql builds a new parameter from the row the SELECT is on.
    return KeyValue::fromSql(select);
}

}  // namespace

// The carrier is read from "carriersId" and the description from "keyDescription"; toString prints
// "(id) key = value".
TEST(KeyValue, ReadsItsFieldsAsTextAndWholeNumbers)
{
    const KeyValue passback(parse(R"({"id": 4, "carriersId": 2, "key": "PASSBACK_TIME", "value": "5",
                                      "keyDescription": "Seconds"})"));
    EXPECT_EQ(passback.toString(), "(4) PASSBACK_TIME = 5");
    EXPECT_EQ(passback.carrierId(), 2);
    EXPECT_EQ(passback.description(), "Seconds");

    // A fractional id reads as 0, a numeric value as empty text, and a carrier under "carrierId"
    // instead of "carriersId" as 0.
    const KeyValue odd(parse(R"({"id": 12.5, "carrierId": 2, "value": 5})"));
    EXPECT_EQ(odd.id(), 0);
    EXPECT_EQ(odd.carrierId(), 0);
    EXPECT_EQ(odd.value(), "");
    EXPECT_EQ(odd.key(), "");
}

TEST(KeyValue, RowBuiltFromTheTableMatchesTheParameterUnlessATextWasEmpty)
{
    TempStore store(QStringLiteral("deviceParams.sqlite"));
    struct Case { const char *json; bool matchesAfterLoad; };
    const Case cases[] = {
        {R"({"id": 12, "carriersId": 2, "key": "PASSBACK_TIME", "value": "5", "keyDescription": "s"})", true},
        // No description: NULL in the table, null in the row, missing reads as null.
        {R"({"id": 12, "carriersId": 2, "key": "PASSBACK_TIME", "value": "5"})", true},
        // An empty value is bound as NULL and comes back null: written again on every sync.
        {R"({"id": 12, "carriersId": 2, "key": "PASSBACK_TIME", "value": ""})", false},
    };
    for (const Case &c : cases) {
        const KeyValue::Ptr received = param(c.json);
        const KeyValue::Ptr stored = throughTable(store, *received);
        ASSERT_TRUE(stored);
        // The first two cases come back equal; the empty value comes back null and so no longer
        // matches what was received.
        EXPECT_EQ(stored->matches(received), c.matchesAfterLoad) << c.json;
        EXPECT_EQ(stored->description(), received->description());
    }
    // An empty value read back from the table shows as a JSON null in toJson.
    EXPECT_TRUE(throughTable(store, *param(R"({"id": 1, "key": "K", "value": ""})"))->toJson().value("value").isNull());
}

// matches compares the JSON values, so 1.0 equals 1, since JSON numbers are all doubles, but the
// number 12 does not equal the text "12" and the text "1" does not equal 1.
TEST(KeyValue, MatchesComparesJsonValuesTypeIncluded)
{
    const char *base = R"({"id": 1, "carriersId": 2, "key": "K", "value": "12", "keyDescription": "d"})";
    struct Case { const char *other; bool matches; };
    const Case cases[] = {
        {base, true},
        {R"({"id": 1.0, "carriersId": 2, "key": "K", "value": "12", "keyDescription": "d"})", true},
        {R"({"id": 1, "carriersId": 2, "key": "K", "value": 12, "keyDescription": "d"})", false},
        {R"({"id": "1", "carriersId": 2, "key": "K", "value": "12", "keyDescription": "d"})", false},
        {R"({"id": 1, "carriersId": 2, "key": "K", "value": "12", "keyDescription": "other"})", false},
        {R"({"id": 1, "carriersId": 2, "key": "K", "value": "12"})", false},
        {R"({"id": 1, "carriersId": 3, "key": "K", "value": "12", "keyDescription": "d"})", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(param(base)->matches(param(c.other)), c.matches) << c.other;
    // An explicit null description matches a missing one.
    EXPECT_TRUE(param(R"({"id": 1, "keyDescription": null})")->matches(param(R"({"id": 1})")));
    // A null pointer never matches.
    EXPECT_FALSE(param(base)->matches(KeyValue::Ptr()));
}

// name and surname are read as firstname and lastname, and the type comes from passengerType.code;
// keys without accessors, such as extra, stay in toJson.
TEST(Customer, AccessorsReadTheBackOfficeKeys)
{
    const Customer customer(parse(R"({"id": 9, "uuid": "u-9", "smartCardUuid": "c-9", "name": "Eleni",
        "surname": "Pappa", "email": "e@p.gr", "mobile": "69", "image": "/cache/9.jpg",
        "passengerType": {"code": "STUDENT", "id": 3}, "extra": true})"));
    EXPECT_EQ(customer.id(), 9);
    EXPECT_EQ(customer.uuid(), "u-9");
    EXPECT_EQ(customer.smartCardUuid(), "c-9");
    EXPECT_EQ(customer.type(), "STUDENT");
    EXPECT_EQ(customer.firstname(), "Eleni");
    EXPECT_EQ(customer.lastname(), "Pappa");
    EXPECT_EQ(customer.email(), "e@p.gr");
    EXPECT_EQ(customer.mobile(), "69");
    EXPECT_EQ(customer.image(), "/cache/9.jpg");
    EXPECT_TRUE(customer.toJson().value("extra").toBool());
    // A passengerType given as text, or missing, gives an empty type.
    EXPECT_EQ(Customer(parse(R"({"passengerType": "STUDENT"})")).type(), "");
    EXPECT_EQ(Customer(parse(R"({})")).type(), "");
}

// Empty image and card uuid are written as JSON null, while an empty uuid stays an empty string;
// setType replaces passengerType with an object holding only the code, so the id 1 is dropped.
TEST(Customer, EmptyCardUuidAndImageAreWrittenAsNull)
{
    Customer customer(parse(R"({"passengerType": {"code": "ADULT", "id": 1}})"));
    customer.setImage("");
    customer.setSmartCardUuid("");
    customer.setUuid("");
    customer.setType("STUDENT");
    const QJsonObject json = customer.toJson();
    EXPECT_TRUE(json.value("image").isNull());
    EXPECT_TRUE(json.value("smartCardUuid").isNull());
    EXPECT_EQ(json.value("uuid"), QJsonValue(QString("")));
    EXPECT_EQ(json.value("passengerType").toObject(), (QJsonObject{{"code", "STUDENT"}}));
    EXPECT_EQ(customer.image(), "");
    EXPECT_EQ(customer.smartCardUuid(), "");
}

// EET-2 is two hours ahead of UTC, so the local text 23:30 on 31/12/2023 reads as 21:30 UTC.
TEST(Customer, CreationDateIsLocalTextAndTheLogBlockShowsItInUtc)
{
    const testsupport::LocalZone zone("EET-2");

    Customer customer(parse(R"({"id": 9, "uuid": "u-9", "smartCardUuid": "c-9", "image": "/cache/9.jpg",
        "accountCreationDate": "31/12/2023 23:30:00", "passengerType": {"code": "STUDENT"}, "name": "Eleni"})"));
    EXPECT_EQ(customer.accountCreationDate(), QDateTime(QDate(2023, 12, 31), QTime(21, 30), Qt::UTC));
    customer.setLastAccessTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(customer.toString(), QStringLiteral("--- CUSTOMER INFO ------------------------------------\n"
                                                  "ID / UUID   : 9 / u-9\n"
                                                  "Card UUID   : c-9\n"
                                                  "Type        : STUDENT\n"
                                                  "Image       : /cache/9.jpg\n"
                                                  "Created     : 2023-12-31T21:30:00Z\n"
                                                  "Last Access : 2024-01-02T03:04:05Z\n"
                                                  "------------------------------------------------------"));

    // 10:00:00.789 UTC is written as local text 12:00:00 with no milliseconds, so reading it back
    // gives 10:00:00 exactly.
    customer.setAccountCreationDate(QDateTime(QDate(2024, 6, 1), QTime(10, 0, 0, 789), Qt::UTC));
    EXPECT_EQ(customer.toJson().value("accountCreationDate").toString(), "01/06/2024 12:00:00");
    EXPECT_EQ(customer.accountCreationDate(), QDateTime(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC));

}

// A date without the day/month/year and time layout of the other tests reads as invalid, and an
// invalid date prints as an empty field.
TEST(Customer, UnreadableDatesPrintEmpty)
{
    const Customer customer(parse(R"({"accountCreationDate": "2023-12-31"})"));
    EXPECT_FALSE(customer.accountCreationDate().isValid());
    EXPECT_FALSE(customer.lastAccessTime().isValid());
    EXPECT_TRUE(customer.toString().contains("\nCreated     : \nLast Access : \n"));
}
