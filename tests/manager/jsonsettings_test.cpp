/*
 * Checks how JsonSettings turns flat, slash-separated settings maps into nested JSON documents and
 * back. Groups become nested objects, and a path with a "size" key and numbered items below it
 * becomes a JSON array. Every leaf is written as text, and on the way back only string leaves keep
 * their value. The helpers toJson, parse and toSettings each wrap one conversion, so the tests can
 * compare QJsonObjects directly. Later tests run the same conversion through a real INI file,
 * through the Configuration dump with masked secrets, and through the JSON format that Settings
 * registers with QSettings.
 */
#include <gtest/gtest.h>

#include "manager/configuration.h"
#include "manager/jsonsettings.h"
#include "manager/settings.h"
#include "support/tempsettings.h"

#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

using manager::JsonSettings;

// These PrintTo overloads let gtest show a failed comparison as compact JSON or as key=value pairs
// instead of raw bytes.
void PrintTo(const QJsonObject& object, std::ostream* os)
{
    *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

void PrintTo(const QVariantMap& map, std::ostream* os)
{
    // Values are printed through QVariant::toString, so a bool prints as "true" and an int as its
    // digits.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        *os << it.key().toStdString() << "=" << it.value().toString().toStdString() << "; ";
}

namespace {

QJsonObject toJson(const QVariantMap& map)
{
    // Each helper builds a fresh JsonSettings, so no state carries from one conversion to the
    // next.
    return JsonSettings().settingsToJson(map).object();
}

QJsonObject parse(const char* text)
{
    // Text that fails to parse gives an empty object, so a broken expected literal compares
    // against {} and does not throw.
    return QJsonDocument::fromJson(text).object();
}

QVariantMap toSettings(const QJsonObject& object)
{
    QVariantMap map;
    // jsonToSettings adds keys to the map it is given and returns nothing, which is why the map is
    // built here first.
    JsonSettings().jsonToSettings(QJsonDocument(object), map);
    return map;
}

// Holds a bool and an int next to strings, so the tests see non-text values turned into text;
// example/items has size 2 with items 1 and 2.
const QVariantMap workedExample{
    {"example/items/1/lines", "2"},
    {"example/items/1/name", "front"},
    {"example/items/2/name", "rear"},
    {"example/items/size", "2"},
    {"obu/base", "vaxo/validator/${#serialNumber}"},
    {"ui/emulated", true},
    {"version", "7"},
    {"zol/valid_timeout", 2000},
};

TEST(JsonSettings, NestsGroupsRebuildsArraysAndWritesEveryLeafAsText)
{
    // Worked trace: example/items/size=2 with items 1 and 2 gives a two-element array, and item 1
    // keeps both its fields; true becomes "true" and 2000 becomes "2000".
    EXPECT_EQ(toJson(workedExample), parse(R"({
        "example": {"items": [{"lines": "2", "name": "front"}, {"name": "rear"}]},
        "obu": {"base": "vaxo/validator/${#serialNumber}"},
        "ui": {"emulated": "true"},
        "version": "7",
        "zol": {"valid_timeout": "2000"}})"));
}

TEST(JsonSettings, ConvertsWorkedExampleBackToTextSettings)
{
    QVariantMap expected;
    // The round trip matches the input only after every value is turned into text, because the
    // JSON side holds nothing but strings.
    for (auto it = workedExample.cbegin(); it != workedExample.cend(); ++it)
        expected.insert(it.key(), it.value().toString());
    EXPECT_EQ(toSettings(toJson(workedExample)), expected);
}

TEST(JsonSettings, ReadsOnlyStringLeavesAsValues)
{
    // Bool, number and null leaves keep their keys but come back as empty strings; only "s" keeps
    // its value.
    const QVariantMap map = toSettings(parse(R"({"ui": {"emulated": true, "n": 3, "z": null, "s": "x"}})"));
    EXPECT_EQ(map, (QVariantMap{{"ui/emulated", ""}, {"ui/n", ""}, {"ui/z", ""}, {"ui/s", "x"}}));
    for (const QVariant& v : map)
        EXPECT_EQ(v.type(), QVariant::String);
}

// name serves both as the gtest parameter name and as the printed form, so it must be a valid
// gtest identifier.
struct FlatCase {
    const char* name;
    QVariantMap map;
    const char* json;
};

void PrintTo(const FlatCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlatToJson : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatToJson, GivesDocument)
{
    EXPECT_EQ(toJson(GetParam().map), parse(GetParam().json));
}

// For count 12 this gives g/a/size=12 and g/a/1/n through g/a/12/n. QVariantMap sorts keys as
// text, so "g/a/10/n" comes before "g/a/2/n", and the array must still follow numeric order.
QVariantMap numberedItems(int count)
{
    QVariantMap map{{"g/a/size", QString::number(count)}};
    for (int i = 1; i <= count; ++i)
        map.insert(QString("g/a/%1/n").arg(i), QString::number(i));
    return map;
}

// Worked cases: with items 2 and 7 and size 7, "GapsInIndicesClosed" yields two elements, not
// seven. Index 0, a missing field, a non-numeric index and an index too large to hold are all
// dropped. "01" and "1" both name item 1, and "g/a/01/x" sorts first, so "second" wins. A plain
// key at the array's own path beats the array.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlatToJson,
    ::testing::Values(
        FlatCase{"RootKeyReplacedByLaterGroup", {{"a", "1"}, {"a/b", "2"}}, R"({"a": {"b": "2"}})"},
        FlatCase{"ThreeSegmentsNest", {{"a/b/c", "1"}}, R"({"a": {"b": {"c": "1"}}})"},
        FlatCase{"EmptySegmentsKept", {{"a//c", "1"}}, R"({"a": {"": {"c": "1"}}})"},
        FlatCase{"PlainKeyWinsOverArrayAtSamePath",
                 {{"g/a", "plain"}, {"g/a/1/x", "1"}, {"g/a/size", "1"}},
                 R"({"g": {"a": "plain"}})"},
        FlatCase{"SizeWithoutItemsIsPlainKey", {{"g/a/size", "2"}}, R"({"g": {"a": {"size": "2"}}})"},
        FlatCase{"ItemsWithoutSizeArePlainKeys",
                 {{"g/a/1/x", "1"}, {"g/a/2/x", "2"}},
                 R"({"g": {"a": {"1": {"x": "1"}, "2": {"x": "2"}}}})"},
        FlatCase{"KeyThatOnlyStartsLikeArrayIsPlain",
                 {{"g/arr/1/x", "1"}, {"g/arr/size", "1"}, {"g/arrow", "y"}},
                 R"({"g": {"arr": [{"x": "1"}], "arrow": "y"}})"},
        FlatCase{"TwoArraysSideBySide",
                 {{"g/a/1/x", "1"}, {"g/a/size", "1"}, {"g/b/1/y", "2"}, {"g/b/2/y", "3"}, {"g/b/size", "2"}},
                 R"({"g": {"a": [{"x": "1"}], "b": [{"y": "2"}, {"y": "3"}]}})"},
        FlatCase{"ArrayAtTopLevel", {{"a/1/x", "1"}, {"a/size", "1"}}, R"({"a": [{"x": "1"}]})"},
        FlatCase{"ItemFieldCalledSizeStaysInItem",
                 {{"g/a/1/size", "10"}, {"g/a/2/size", "12"}, {"g/a/size", "2"}},
                 R"({"g": {"a": [{"size": "10"}, {"size": "12"}]}})"},
        FlatCase{"ArrayInsideItem",
                 {{"g/a/1/b/1/x", "1"}, {"g/a/1/b/2/x", "2"}, {"g/a/1/b/size", "2"}, {"g/a/1/n", "k"},
                  {"g/a/size", "1"}},
                 R"({"g": {"a": [{"b": [{"x": "1"}, {"x": "2"}], "n": "k"}]}})"},
        FlatCase{"MalformedItemKeysDropped",
                 {{"g/a/1/x", "1"}, {"g/a/0/x", "z"}, {"g/a/1", "noField"}, {"g/a/x/y", "noIndex"},
                  {"g/a/99999999999/x", "huge"}, {"g/a/size", "1"}},
                 R"({"g": {"a": [{"x": "1"}]}})"},
        FlatCase{"GapsInIndicesClosed",
                 {{"g/a/2/x", "2"}, {"g/a/7/x", "7"}, {"g/a/size", "7"}},
                 R"({"g": {"a": [{"x": "2"}, {"x": "7"}]}})"},
        FlatCase{"LaterFieldValueWins", {{"g/a/01/x", "first"}, {"g/a/1/x", "second"}, {"g/a/size", "1"}},
                 R"({"g": {"a": [{"x": "second"}]}})"},
        FlatCase{"ListValueJoined", {{"g/l", QStringList{"a", "b"}}}, R"({"g": {"l": "a, b"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonSettings, TwelveItemsKeepTheirIndexOrder)
{
    // Reads the array nested at g/a; each element's position must match its n value.
    const QJsonArray items = toJson(numberedItems(12)).value("g").toObject().value("a").toArray();
    ASSERT_EQ(items.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(items.at(i).toObject().value("n").toString(), QString::number(i + 1));
}

TEST(JsonSettings, FindsOnlyPathsWithSizeAndIndexedItems)
{
    // Only g/a and h have both a size key and a numbered item. g/b has only a size and g/c only
    // items, so neither is reported. h shows that an index such as 10 and a top-level path both
    // count.
    const QSet<QString> arrays = JsonSettings().findArrays(
        {{"g/a/1/x", "1"}, {"g/a/size", "1"}, {"g/b/size", "1"}, {"g/c/1/x", "1"}, {"h/10/y", "1"}, {"h/size", "1"}});
    EXPECT_EQ(arrays, (QSet<QString>{"g/a", "h"}));
}

TEST(JsonSettings, StringDocumentsSurviveTheRoundTrip)
{
    // The ten items test 10-versus-2 ordering again in the reverse direction, and the item field
    // named "size" must stay a field.
    const QJsonObject doc = parse(R"({
        "top": "t",
        "zol": {"id": "zol-1", "deep": {"er": "x"}},
        "g": {"list": [{"a": "1", "b": "2"}, {"a": "3"}, {"a": "4"}, {"a": "5"}, {"a": "6"},
                       {"a": "7"}, {"a": "8"}, {"a": "9"}, {"a": "10"}, {"a": "11"}],
              "nested": [{"inner": [{"x": "1"}, {"x": "2"}], "size": "big"}]}})");
    EXPECT_EQ(toJson(toSettings(doc)), doc);
}

TEST(JsonSettings, EmptyObjectVanishesAndEmptyArrayComesBackAsSizeObject)
{
    // An empty object adds no keys, so it disappears. An empty array writes only size 0, and with
    // no items that comes back as a plain object.
    const QVariantMap map = toSettings(parse(R"({"e": {}, "g": {"a": []}})"));
    EXPECT_EQ(map, (QVariantMap{{"g/a/size", "0"}}));
    EXPECT_EQ(toJson(map), parse(R"({"g": {"a": {"size": "0"}}})"));
}

TEST(JsonSettings, NonObjectArrayElementsCountAsEmptyItems)
{
    // Elements "x" and 3 still count toward size 3 but add no keys; only the object at position 2
    // writes g/a/2/k.
    const QVariantMap map = toSettings(parse(R"({"g": {"a": ["x", {"k": "v"}, 3]}})"));
    EXPECT_EQ(map, (QVariantMap{{"g/a/2/k", "v"}, {"g/a/size", "3"}}));
}

TEST(JsonSettings, MalformedOrEmptyDocumentsAddNothing)
{
    QVariantMap map{{"kept", "1"}};
    JsonSettings converter;
    // A truncated document, a null document and a top-level array all leave the existing entry
    // untouched.
    converter.jsonToSettings(QJsonDocument::fromJson("{\"a\": "), map);
    converter.jsonToSettings(QJsonDocument(), map);
    converter.jsonToSettings(QJsonDocument::fromJson("[1, 2]"), map);
    EXPECT_EQ(map, (QVariantMap{{"kept", "1"}}));
}

TEST(JsonSettings, ConvertsAnIniFileWithItsArrays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("zol.conf");
    {
        // The inner block destroys this QSettings so it writes the file before the second instance
        // reads it. beginWriteArray stores 1-based indices plus a size key, which settingsToJson
        // turns back into an array.
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue("ui/emulated", true);
        ini.setValue("zol/valid_timeout", 2000);
        ini.beginWriteArray("example/items");
        for (int i = 0; i < 2; ++i) {
            ini.setArrayIndex(i);
            ini.setValue("name", i == 0 ? "front" : "rear");
        }
        ini.endArray();
        ini.setValue("general", "g");
    }
    const QSettings ini(path, QSettings::IniFormat);
    EXPECT_EQ(JsonSettings().settingsToJson(ini).object(), parse(R"({
        "example": {"items": [{"name": "front"}, {"name": "rear"}]},
        "general": "g",
        "ui": {"emulated": "true"},
        "zol": {"valid_timeout": "2000"}})"));
}

TEST(JsonSettings, SettingsDocumentHoldsTheFileWithSecretsMasked)
{
    // The dump nests the file like the converter does and replaces non-empty secret values with
    // asterisks. An empty password stays empty, and the raw password must not appear anywhere in
    // the output text.
    testsupport::TempSettings file("[zol]\nobu_password=hunter2\nid=zol-1\ndevice_password=\n"
                                   "[qr]\nstatic_key=0f1e2d3c4b5a69788796a5b4c3d2e1f0\n"
                                   "[example]\nitems\\1\\name=front\nitems\\2\\name=rear\nitems\\size=2\n");
    const Configuration config;
    const QJsonDocument doc = config.toJsonDoc();
    EXPECT_EQ(doc.object(), parse(R"({
        "example": {"items": [{"name": "front"}, {"name": "rear"}]},
        "qr": {"static_key": "********"},
        "zol": {"device_password": "", "id": "zol-1", "obu_password": "********"}})"));
    EXPECT_FALSE(doc.toJson().contains("hunter2"));
    // Settings::instance() must produce the same masked document as a freshly built Configuration.
    EXPECT_EQ(manager::Settings::instance()->toJsonDoc(), doc);
}

TEST(JsonSettings, RegisteredJsonFormatReadsAndWritesNestedDocuments)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("unit.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"ui": {"emulated": "true"}, "example": {"items": [{"name": "front"}]}})");
    file.close();

    // The registered format exposes JSON arrays as numbered item keys plus a size key, just as the
    // INI format does. The inner block destroys the QSettings so that the new zol/id is written as
    // a nested group beside the existing data.
    const QSettings::Format format = manager::Settings::instance()->jsonFormat();
    {
        QSettings json(path, format);
        EXPECT_EQ(json.value("ui/emulated").toString(), "true");
        EXPECT_EQ(json.value("example/items/1/name").toString(), "front");
        EXPECT_EQ(json.value("example/items/size").toString(), "1");
        json.setValue("zol/id", "unit-7");
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(), parse(R"({
        "example": {"items": [{"name": "front"}]}, "ui": {"emulated": "true"}, "zol": {"id": "unit-7"}})"));
    file.close();

    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"ui\": ");
    file.close();
    // A truncated JSON file reads as empty instead of failing.
    EXPECT_TRUE(QSettings(path, format).allKeys().isEmpty());
}

}  // namespace
