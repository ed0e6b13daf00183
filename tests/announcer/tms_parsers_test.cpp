/*
 * Checks TmsParsers against asset folders written by AssetTree, through both the returned values
 * and the tagged log lines that MessageLog captures. routeIndex reads route-index.json and gives
 * the numbers whose destination files may be read. paJson turns pa.json into a map from
 * announcement key to file name. assetData ties them together: among the indexed destination files
 * for the requested route, the definition with the highest id that yields announcements is picked,
 * and each of its stops becomes a pair of file names looked up by the stop's two keys.
 */
#include "announcer/tms_parsers.h"

#include <gtest/gtest.h>

#include "announcer/assettree.h"
#include "support/messagelog.h"

using announcertest::AssetTree;
using announcertest::StopKeys;
using Files = std::map<int, std::pair<QString, QString>>;

namespace {

// Every parser message starts with this tag; line() prepends it so that expected lines match the
// captured ones exactly.
const char* const kTag = "[announcer::tms_parser] ";

QString line(const QString& text)
{
    return QLatin1String(kTag) + text;
}

// Each test gets its own AssetTree folder and a log built with the parser's tag; Files maps a stop
// code to the pair of file names resolved for it.
class TmsParsersTest : public ::testing::Test
{
protected:
    // Route 305 with two definitions numbered 12: the one with the higher id wins.
    void writeTwoDefinitions()
    {
        // Only files whose names start with 12 or 7 are scanned; this tree has none for 7.
        tree.routeIndex({"12", "7"});
        tree.paJson({{"1", "a.mp3"}, {"2", "b.mp3"}, {"3", "c.mp3"}});
        // Each stop is given as {code, first key, second key}. With the table above, the id 5
        // definition resolves stop 40's keys 2 and 3 to b.mp3 and c.mp3, while id 3 would give
        // a.mp3 and b.mp3.
        tree.write("12.json", AssetTree::destination("305", 3, {{"40", 1, 2}, {"41", 3, 1}}));
        tree.write("12.1.json", AssetTree::destination("305", 5, {{"40", 2, 3}}));
    }

    AssetTree tree;
    testsupport::MessageLog log{QLatin1String(kTag)};
};

TEST_F(TmsParsersTest, WithoutRouteIndexNothingElseIsRead)
{
    tree.paJson({{"1", "a.mp3"}});
    // Without route-index.json the call stops at once: pa.json is never opened and no folder scan
    // is logged.
    EXPECT_TRUE(TmsParsers::assetData(tree.dir(), 305).empty());
    EXPECT_TRUE(log.has(QtCriticalMsg, line("Could not open " + tree.dir() + "/route-index.json")));
    EXPECT_FALSE(log.anyContains("pa.json"));
    EXPECT_FALSE(log.anyContains("Scanning"));
}

TEST_F(TmsParsersTest, RouteIndexListsNumbersInTextOrder)
{
    // "x" is not a number and is dropped; the order stays 12 before 7, as written, without
    // sorting.
    tree.routeIndex({"12", "7", "x"});
    EXPECT_EQ(TmsParsers::routeIndex(tree.dir()), (std::vector<int>{12, 7}));
    EXPECT_TRUE(log.has(QtInfoMsg, line("route-index.json contained 2 indexes")));

    // Text that does not parse and an object without the indexes entry are reported with different
    // critical messages, and both give an empty list.
    tree.write("route-index.json", QByteArray("{not json"));
    EXPECT_TRUE(TmsParsers::routeIndex(tree.dir()).empty());
    EXPECT_TRUE(log.has(QtCriticalMsg, line("Could not parse " + tree.dir() + "/route-index.json")));
    tree.write("route-index.json", QJsonObject{{"other", 1}});
    EXPECT_TRUE(TmsParsers::routeIndex(tree.dir()).empty());
    EXPECT_TRUE(log.has(QtCriticalMsg, line(tree.dir() + "/route-index.json does not contain indexes")));
}

TEST_F(TmsParsersTest, HighestIdWinsAndANegativeIdNeverDoes)
{
    writeTwoDefinitions();
    // A third definition with id -1 offers stop 40 with other keys and an extra stop 42.
    tree.write("12.2.json", AssetTree::destination("305", -1, {{"40", 3, 3}, {"42", 1, 1}}));
    const Files files = TmsParsers::assetData(tree.dir(), 305);
    // Only the stops of id 5: stop 41 of id 3 and stop 42 of id -1 are not taken.
    EXPECT_EQ(files, (Files{{40, {"b.mp3", "c.mp3"}}}));
    EXPECT_TRUE(log.has(QtInfoMsg, line("Found the following 3 indexes:")));
    // The found ids are logged one per line as "  - <id>". The filter keeps only those lines,
    // which show -1, 3 and 5 in ascending order.
    EXPECT_EQ(log.lines().filter(QRegularExpression("  - -?\\d+$")),
              (QStringList{line("  - -1"), line("  - 3"), line("  - 5")}));
    // The announcement count is the number of stops taken from the chosen definition: id 5 has one
    // stop.
    EXPECT_TRUE(log.has(QtInfoMsg, line("Selecting index 5 with 1 announcements")));
}

TEST_F(TmsParsersTest, ADefinitionWithoutAnnouncementsTakesNoPart)
{
    tree.routeIndex({"12"});
    tree.paJson({{"1", "a.mp3"}, {"2", "b.mp3"}});
    tree.write("12.json", AssetTree::destination("305", 3, {{"40", 1, 2}}));
    // Newer, but none of its stops sets a key: one has no keys, one has none to give.
    QJsonArray empty = AssetTree::destination("305", 5, {{"40", std::nullopt, std::nullopt}});
    // Qt JSON values are copies, so the edited stops array must be inserted back into the
    // definition and the definition written out again.
    QJsonObject definition = empty.at(0).toObject();
    QJsonArray stops = definition.value("stops").toArray();
    stops.append(QJsonObject{{"stopCode", "41"}});
    definition.insert("stops", stops);
    tree.write("12.1.json", QJsonArray{definition});

    EXPECT_EQ(TmsParsers::assetData(tree.dir(), 305), (Files{{40, {"a.mp3", "b.mp3"}}}));
    // A definition that resolves no stop is reported as critical and is left out of the found ids,
    // so only id 3 is counted.
    EXPECT_TRUE(log.has(QtCriticalMsg, line("Destination file '" + tree.dir() + "/12.1.json' did not contain any announcements")));
    EXPECT_TRUE(log.has(QtInfoMsg, line("Found the following 1 indexes:")));
    EXPECT_TRUE(log.has(QtInfoMsg, line("Selecting index 3 with 1 announcements")));

    // With no definition that announces anything, the route has no announcements at all.
    QFile::remove(tree.dir() + "/12.json");
    // The log is cleared so that the absent "Selecting index" line refers to this second call
    // only.
    log.clear();
    EXPECT_TRUE(TmsParsers::assetData(tree.dir(), 305).empty());
    EXPECT_TRUE(log.has(QtCriticalMsg, line("No announcements found for PublicRouteId=305")));
    EXPECT_FALSE(log.anyContains("Selecting index"));
}

// A string "9", a fraction 9.5 or a missing id is each logged as id=0, so the id 3 definition
// wins. Read as a number, 9 or 9.5 would have beaten it.
TEST_F(TmsParsersTest, AnIdThatIsNoJsonNumberReadsAsZero)
{
    tree.routeIndex({"12"});
    tree.paJson({{"1", "a.mp3"}, {"2", "b.mp3"}});
    tree.write("12.json", AssetTree::destination("305", 3, {{"40", 1, 1}}));
    struct Case {
        const char* name;
        QJsonValue id;
    };
    const Case cases[] = {
        {"text", QJsonValue("9")},
        {"fraction", QJsonValue(9.5)},
        {"missing", QJsonValue(QJsonValue::Undefined)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Each case overwrites 12.1.json. Its keys 2 and 2 would give b.mp3 twice, so the expected
        // a.mp3 pair proves that 12.json won.
        tree.write("12.1.json", AssetTree::destination("305", c.id, {{"40", 2, 2}}));
        EXPECT_EQ(TmsParsers::assetData(tree.dir(), 305), (Files{{40, {"a.mp3", "a.mp3"}}}));
        EXPECT_TRUE(log.has(QtInfoMsg, line("Found destination file with PublicRouteId=305 (id=0): " + tree.dir() + "/12.1.json")));
        EXPECT_TRUE(log.has(QtInfoMsg, line("Selecting index 3 with 1 announcements")));
    }
}

// Every file here would win with id 9 if it were accepted. Instead each one is skipped with its
// own reason and level, and the result stays the b.mp3/c.mp3 pair of writeTwoDefinitions.
TEST_F(TmsParsersTest, DestinationFilesThatDoNotFitAreSkipped)
{
    writeTwoDefinitions();
    struct Case {
        const char* name;
        QByteArray content;
        const char* reason;
        QtMsgType level;
    };
    // A well-formed one-definition array with id 9. Each case either reuses it under a name that
    // must be rejected or damages its shape.
    const QByteArray overrides = QJsonDocument(AssetTree::destination("305", 9, {{"40", 1, 1}})).toJson();
    // 8.json is not in the index list and is logged only at debug level. 12.6.json joins two
    // copies of the definition: mid drops the opening bracket and the closing bracket with its
    // trailing newline.
    const Case cases[] = {
        {"8.json", overrides, "Not in known index list", QtDebugMsg},
        {"12.5.json", QJsonDocument(AssetTree::destination("305", 9, {{"40", 1, 1}}).at(0).toObject()).toJson(),
         "is not an array", QtInfoMsg},
        {"12.6.json", "[" + overrides.mid(1, overrides.size() - 3) + "," + overrides.mid(1, overrides.size() - 3) + "]",
         "size of array is not 1", QtInfoMsg},
        {"12.7.json", "[1]", "item 1 is not object", QtInfoMsg},
        {"12.8.json", "[{\"id\": 9}]", "does not contain 'routeCode'", QtInfoMsg},
        {"12.9.json", "[{\"id\": 9", "Could not parse json", QtInfoMsg},
        {"a12.json", overrides, "Filename does not start with integer", QtInfoMsg},
    };
    for (const Case& c : cases)
        tree.write(c.name, c.content);
    const Files files = TmsParsers::assetData(tree.dir(), 305);
    EXPECT_EQ(files, (Files{{40, {"b.mp3", "c.mp3"}}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(log.has(c.level, line(QStringLiteral("Skipping '%1/%2': %3").arg(tree.dir(), c.name, c.reason))));
    }
}

// A route code must be a text holding the requested number: "R7" and the JSON number 0 both fail
// to match route 0.
TEST_F(TmsParsersTest, CodesThatAreNotNumbersMatchNothing)
{
    tree.routeIndex({"0", "1", "2"});
    tree.paJson({{"1", "a.mp3"}, {"2", "b.mp3"}});
    // Route 0 is asked for: neither a text that is no number nor a JSON number may pass for it.
    tree.write("0.json", AssetTree::destination("R7", 1, {{"0", 1, 2}}));
    tree.write("1.json", AssetTree::destination(0, 2, {{"0", 1, 2}}));
    EXPECT_TRUE(TmsParsers::assetData(tree.dir(), 0).empty());
    EXPECT_TRUE(log.has(QtCriticalMsg, line("No announcements found for PublicRouteId=0")));

    // A stop code that is no number is left out rather than read as stop 0.
    tree.write("2.json", AssetTree::destination("0", 3, {{"ab", 1, 2}, {QJsonValue(5), 1, 2}, {"6", 2, 1}}));
    EXPECT_EQ(TmsParsers::assetData(tree.dir(), 0), (Files{{6, {"b.mp3", "a.mp3"}}}));
}

// Stop 10 lacks its first key and stop 11's second key 99 is not in the table. Each unresolved key
// becomes an empty string and logs its own warning, for TSA and NSA respectively.
TEST_F(TmsParsersTest, MissingKeysAndAnnouncementTable)
{
    tree.routeIndex({"3"});
    tree.write("3.json", AssetTree::destination("17", 1, {{"10", std::nullopt, 2}, {"11", 1, 99}}));
    tree.paJson({{"1", "a.mp3"}, {"2", "b.mp3"}});
    // A stop without its this-stop key has key 0: unresolved unless the table holds a 0.
    EXPECT_EQ(TmsParsers::assetData(tree.dir(), 17), (Files{{10, {"", "b.mp3"}}, {11, {"a.mp3", ""}}}));
    EXPECT_TRUE(log.has(QtWarningMsg, line("pa.json did not contain an audio TSA for (PublicRouteId=17)")));
    EXPECT_TRUE(log.has(QtWarningMsg, line("pa.json did not contain an audio NSA for (PublicRouteId=17)")));

    // With a 0 in the table, stop 10's missing key resolves to zero.mp3.
    tree.paJson({{"0", "zero.mp3"}, {"1", "a.mp3"}, {"2", "b.mp3"}});
    EXPECT_EQ(TmsParsers::assetData(tree.dir(), 17).at(10).first, "zero.mp3");
}

// The table lives in pa.json under "absas": each key holds announcements with a code and files
// keyed by a type, and the file name is each file's systemName. Only type 7 files are taken.
TEST_F(TmsParsersTest, AnnouncementTableKeysAndTypes)
{
    QJsonObject absas;
    const auto entry = [](const char* code, const QJsonObject& files) {
        return QJsonObject{{"announcements", QJsonArray{QJsonObject{{"code", code}, {"files", files}}}}};
    };
    absas.insert("07", entry("1", {{"7", QJsonObject{{"systemName", "early.mp3"}}}}));
    absas.insert("7", entry("2", {{"7", QJsonObject{{"systemName", "late.mp3"}}}}));
    absas.insert("8", entry("31", {{"3", QJsonObject{{"systemName", "video.mp4"}}}}));
    absas.insert("9", QJsonObject{{"announcements", QJsonArray()}});
    // "x" is no integer key, so nokey.mp3 never reaches the map; the logged count of 1 confirms
    // it.
    absas.insert("x", entry("4", {{"7", QJsonObject{{"systemName", "nokey.mp3"}}}}));
    tree.write("pa.json", QJsonObject{{"absas", absas}});

    // "07" and "7" are one key: the later in text order stays.
    EXPECT_EQ(TmsParsers::paJson(tree.dir()), (std::map<int, QString>{{7, "late.mp3"}}));
    EXPECT_TRUE(log.has(QtWarningMsg, line("Announcement '31' is not of type 'audio(7): ignoring'")));
    EXPECT_TRUE(log.has(QtWarningMsg, line("Key 9 does not contain any announcements")));
    EXPECT_TRUE(log.has(QtInfoMsg, line("pa.json contained 1 announcements for all routes")));
}

}  // namespace
