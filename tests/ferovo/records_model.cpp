/*
 * Checks the record behaviour that StopGroup2 shows: how JSON members become typed accessor
 * values, how setters and toJson keep the underlying JSON object, how the multi-language map is
 * looked up, and how a record is written to and read from its table. groupWith leaves the key out
 * when the value is Undefined, so absent, null and mistyped members can be compared case by case.
 */
#include <gtest/gtest.h>

#include "database_support.h"
#include "ferovo/StopGroup.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace ferovo;
using testsupport::TempStore;

namespace {

StopGroup2 groupWith(const char *key, const QJsonValue &value)
{
    // Leaving the key out for an Undefined value lets the cases tell a missing member from a JSON
    // null.
    QJsonObject json;
    if (!value.isUndefined())
        json.insert(key, value);
    return StopGroup2(json);
}

QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

}  // namespace

TEST(RecordModel, IntegersComeOnlyFromWholeJsonNumbersWithin32Bits)
{
    struct Case { QJsonValue value; int expected; };
    // Only whole JSON numbers within the 32-bit range count; fractions, text, booleans, null and
    // missing keys read 0. A value just outside the range also reads 0, neither clamped nor
    // wrapped: 2147483648.0 gives 0, while -2147483648.0 is kept.
    const Case cases[] = {
        {12, 12},
        {-7, -7},
        {12.5, 0},
        {QStringLiteral("12"), 0},
        {true, 0},
        {QJsonValue(), 0},
        {QJsonValue(QJsonValue::Undefined), 0},
        {2147483647.0, 2147483647},
        {2147483648.0, 0},
        {-2147483648.0, -2147483647 - 1},
        {-2147483649.0, 0},
    };
    for (const Case &c : cases) {
        // A QJsonDocument holds only an array or an object, so the value is wrapped in an array to
        // print it on failure.
        EXPECT_EQ(groupWith("id", c.value).id(), c.expected) << QJsonDocument(QJsonArray{c.value}).toJson().constData();
        EXPECT_EQ(groupWith("ordinal", c.value).ordinal(), c.expected);
    }
}

TEST(RecordModel, TextsComeOnlyFromJsonStrings)
{
    // Only a JSON string gives text; a number reads as empty text.
    EXPECT_EQ(groupWith("name", "Kentro").name(), "Kentro");
    EXPECT_EQ(groupWith("name", 12).name(), "");
    // A null member gives a null QString, while an empty JSON string gives an empty but non-null
    // one.
    EXPECT_TRUE(groupWith("name", QJsonValue()).name().isNull());
    EXPECT_FALSE(groupWith("name", "").name().isNull()) << "an empty text is still a text";
}

TEST(RecordModel, CarrierIsReadUnderTheBackOfficeKeyOnly)
{
    // Only the key "carriersId" is read; "carrierId" is ignored.
    EXPECT_EQ(groupWith("carrierId", 4).carrierId(), 0);
    EXPECT_EQ(groupWith("carriersId", 4).carrierId(), 4);
}

TEST(RecordModel, SettersReplaceMembersOfAnyTypeWithTheirOwnType)
{
    // The id starts as the string "12"; setId replaces it with the number 7, and setCarrierId
    // writes the "carriersId" key.
    StopGroup2 group = groupWith("id", "12");
    group.setId(7);
    group.setCarrierId(9);
    EXPECT_EQ(group.id(), 7);
    EXPECT_EQ(group.toJson().value("id"), QJsonValue(7));
    EXPECT_EQ(group.toJson().value("carriersId"), QJsonValue(9));
}

TEST(RecordModel, ToJsonKeepsMembersNoAccessorKnows)
{
    const QJsonObject json = parse(R"({"id":1,"futureField":{"a":[1,2]},"name":"x"})");
    // toJson gives back exactly the object it was built from, including members such as
    // "futureField" that no accessor reads.
    EXPECT_EQ(StopGroup2(json).toJson(), json);
}

TEST(RecordModel, MultiLangTextComesFromTheFieldWhoseNameSortsFirst)
{
    // Sent with "name" before "description": the order of arrival does not count.
    const StopGroup2 group(parse(
        R"({"multiLanguageFieldsMap":{"name":{"en":"Centre","el":"Kentro"},"description":{"en":"Desc"}}})"));
    // QJsonObject iterates its keys in sorted order, so "description" comes before "name" however
    // the text was sent, and only that first field is looked up.
    EXPECT_EQ(group.multiLang("en"), "Desc");
    EXPECT_EQ(group.multiLang("el"), "") << "the first field lacks el; the second is not consulted";
}

TEST(RecordModel, MissingEmptyOrMistypedMultiLangMapReadsEmpty)
{
    // A missing map, an empty map, a map given as text and a field that is not an object all read
    // as empty.
    for (const char *text : {R"({})", R"({"multiLanguageFieldsMap":{}})", R"({"multiLanguageFieldsMap":"x"})",
                             R"({"multiLanguageFieldsMap":{"name":"notAnObject"}})"}) {
        const StopGroup2 group(parse(text));
        EXPECT_EQ(group.multiLang("en"), "") << text;
    }
    // With a map given as an array, multiLang without a language reads as empty too.
    EXPECT_TRUE(StopGroup2(parse(R"({"multiLanguageFieldsMap":[1]})")).multiLang().isEmpty());
}

TEST(RecordModel, RecordWithoutMapIsStoredAsEmptyObjectAndLoadsWithEmptyMap)
{
    TempStore store;
    store.db->createTable<StopGroup2>();
    ASSERT_TRUE(store.db->insert<StopGroup2>({StopGroup2::Ptr(new StopGroup2(parse(R"({"id":1})")))}));
    // A record without a map is stored with the text "{}" rather than NULL.
    EXPECT_EQ(store.scalar("SELECT multiLanguageFieldsMap FROM StopGroups").toString(), "{}");
    const StopGroup2::List loaded = store.db->findAll<StopGroup2>();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded[0]->multiLang().isEmpty());
}

TEST(RecordModel, ToSqlGivesAPreparedUnexecutedQueryWithOneValuePerColumn)
{
    TempStore store;
    store.db->createTable<StopGroup2>();
    const StopGroup2 group(parse(R"({"id":5,"name":"N","multiLanguageFieldsMap":{"name":{"en":"E"}}})"));
    // toSql only prepares the insert and binds one value per column; executing it is left to the
    // caller.
    QSqlQuery query = group.toSql(store.db->database());
    EXPECT_EQ(query.lastQuery(), StopGroup2::dbInsertStatement());
    EXPECT_EQ(query.boundValues().size(), 8);
    // Nothing has been written yet, since the query was only prepared.
    EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM StopGroups").toInt(), 0);
    EXPECT_TRUE(store.db->execute(query));
    EXPECT_TRUE(store.db->execute(query));
    // Running the same query twice still leaves one row, because the second run replaces the row
    // with the same key.
    EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM StopGroups").toInt(), 1);
    // The map is stored as compact JSON text.
    EXPECT_EQ(store.scalar("SELECT multiLanguageFieldsMap FROM StopGroups").toString(), R"({"name":{"en":"E"}})");
}

TEST(RecordModel, StoredMultiLangTextThatIsNoJsonObjectLoadsAsEmptyMap)
{
    TempStore store;
    store.db->createTable<StopGroup2>();
    // The three rows hold text that isn't JSON, a NULL and a JSON array; each must load with an
    // empty map.
    ASSERT_TRUE(store.exec("INSERT INTO StopGroups (id, multiLanguageFieldsMap) VALUES (1, 'not json'), "
                           "(2, NULL), (3, '[1,2]')"));
    const StopGroup2::List loaded = store.db->findAll<StopGroup2>();
    ASSERT_EQ(loaded.size(), 3);
    for (const StopGroup2::Ptr &group : loaded)
        EXPECT_TRUE(group->multiLang().isEmpty()) << group->id();
}
