/*
 * Checks how the hub, with "db/mock_dbman" set, answers the sales UI's master-data requests on the
 * broker and leaves other requests alone. One QueryWorld per suite holds the broker, a local HTTP
 * back office that serves the route and fare fixtures, the unit and UI peers and the DBManager.
 * Each test then publishes requests as the "ui" peer and reads answers under
 * "vaxo/db/response/<src>/<id>". `ask` waits for one fresh answer, and `unanswered` uses a marker
 * request to show that nothing else came back. DbQueryWithoutLinkTest repeats the three queries
 * through the link fixture with no back office configured.
 */
#include "dbmanager_link_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "data/FareManager.h"
#include "data/RouteManager.h"
#include "support/fixtures.h"
#include "support/httpserver.h"

using dblink::json;
using dblink::parse;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::waitUntil;

namespace {

// Every request goes out on this topic, whichever peer sends it; the answers come back per
// requester.
const QByteArray kRequestTopic = "vaxo/db/request";

// The unit standing in for the database service, with the route and fare master data of
// the fixtures loaded from a local back office, and the sales UI on the broker. Built once
// for the suite: the managers load one and two seconds after the hub is built.
struct QueryWorld
{
    // Its directory is the storage path, and it also holds the serial-number file that start()
    // writes.
    testsupport::TempSettings settings;
    Configuration config{nullptr};
    testsupport::Broker broker;
    testsupport::HttpServer server;
    // Held by pointer so that start() can build the peers and the hub once the broker is running
    // and the configuration is set.
    std::unique_ptr<testsupport::MqttPeer> unit;
    std::unique_ptr<testsupport::MqttPeer> ui;
    std::unique_ptr<DBManager> db;
    // Counted from the hub's issuing signals; tests read them before and after their requests
    // rather than expecting absolute values.
    int paperStarted = 0;
    int multipleStarted = 0;

    // Any failed step returns false rather than asserting, because it runs in SetUpTestSuite; the
    // result lands in `ready`, and each test's SetUp reports it.
    bool start()
    {
        if (!broker.start())
            return false;
        QFile serial(QDir(settings.dir()).filePath("serialnumber"));
        if (!serial.open(QIODevice::WriteOnly))
            return false;
        serial.write("SN-QUERY-1\n");
        serial.close();
        qputenv("ZOL_SERIALNUMBER_FILE", serial.fileName().toUtf8());

        const QJsonObject routes = testsupport::loadJsonFixture("backoffice", "query_routes.json");
        const QJsonObject fares = testsupport::loadJsonFixture("backoffice", "query_fares.json");
        // The route fixture goes to any sync request listing table 1, and the fare fixture to one
        // listing table 7 but not 1. Every other sync call gets a bare {"resp":"OK"}.
        server.route("/api/web/api/sync_bo", [routes, fares](const HttpRequest& request) {
            const QJsonArray tables = request.json().value("syncTables").toArray();
            if (tables.contains(1))
                return HttpResponse::json(routes);
            if (tables.contains(7))
                return HttpResponse::json(fares);
            return HttpResponse::json({{"resp", "OK"}});
        });
        config.set("ferovo/storagePath", settings.dir());
        config.set("ferovo/url", server.url("/api").toString());
        config.set("db/mock_dbman", true);

        unit = std::make_unique<testsupport::MqttPeer>(broker.port(), QStringLiteral("zol"));
        db = std::make_unique<DBManager>(&unit->client(), nullptr);
        QObject::connect(db.get(), &DBManager::onPaperTicketIssuingStarted, [this] { ++paperStarted; });
        QObject::connect(db.get(), &DBManager::onMultipleTicketsIssuingStarted, [this] { ++multipleStarted; });
        ui = std::make_unique<testsupport::MqttPeer>(broker.port(), QStringLiteral("ui"));
        // The wildcard records answers for every src and id, so a single peer sees both the
        // expected answers and any stray ones.
        ui->subscribe("vaxo/db/response/#");
        if (!unit->connectAndWait() || !ui->connectAndWait())
            return false;
        // The hub is ready once the fare data exists and findFareProducts(100) returns entries.
        // The 8000 ms limit leaves room for the managers' one- and two-second load delays.
        return waitUntil([this] { return db->fareData() && !db->fareData()->findFareProducts(100).isEmpty(); }, 8000);
    }

    ~QueryWorld()
    {
        // The hub goes before the environment variable is cleared and before the peers and the
        // broker it uses are destroyed.
        db.reset();
        qunsetenv("ZOL_SERIALNUMBER_FILE");
    }
};

// Owned by SetUpTestSuite and TearDownTestSuite; every test in DbQueryTest shares it, including
// its config and counters.
QueryWorld* world = nullptr;

}  // namespace

class DbQueryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        world = new QueryWorld;
        ready = world->start();
    }
    static void TearDownTestSuite()
    {
        delete world;
        world = nullptr;
    }
    // Gives one clear failure per test, instead of timeouts, when start() failed.
    void SetUp() override { ASSERT_TRUE(ready) << "the master data did not load"; }

    static QJsonObject request(const QJsonValue& id, const QString& src, const QString& method,
                               const QJsonArray& params = {})
    {
        // The timestamp and userId are fixed; the answers checked here do not echo them.
        return QJsonObject{{"id", id}, {"src", src}, {"method", method}, {"params", params},
                           {"timestamp", "2026-02-02T10:00:00Z"}, {"userId", 5}};
    }

    static QJsonArray axisParam(const QJsonValue& value)
    {
        return QJsonArray{QJsonObject{{"name", "axis_id"}, {"value", value}}};
    }

    // Publishes as the sales UI and returns the answer that comes on `answerTopic`.
    QJsonObject ask(const QJsonObject& body, const QByteArray& answerTopic = "vaxo/db/response/ui/1")
    {
        const int seen = world->ui->count(answerTopic);
        world->ui->publish(kRequestTopic, json(body));
        if (!world->ui->waitForMessage(answerTopic, seen + 1)) {
            ADD_FAILURE() << "no answer on " << answerTopic.constData();
            return {};
        }
        // The raw bytes are kept for checks on formatting that a parsed object no longer shows.
        lastPayload = world->ui->messages(answerTopic).last().payload;
        return parse(lastPayload);
    }

    // Publishes `body`, then a marker request; true when nothing but the marker's answer came.
    bool unanswered(const QJsonObject& body)
    {
        // Counts messages on every topic. An answer to `body` would arrive before the marker's,
        // since both go out in order from one peer, so exactly one new message means `body` got
        // none.
        const int before = world->ui->messages().size();
        world->ui->publish(kRequestTopic, json(body));
        ask(request(424242, "ui", "getRoutes"), "vaxo/db/response/ui/424242");
        return world->ui->messages().size() == before + 1;
    }

    static QJsonArray names(std::initializer_list<std::pair<const char*, QJsonValue>> entries)
    {
        QJsonArray out;
        for (const auto& e : entries)
            out.append(QJsonObject{{"lang", e.first}, {"value", e.second}});
        return out;
    }

    static bool ready;
    // A fixture member, so each test starts with a fresh capture and only sees its own log lines.
    testsupport::LogCapture log;
    QByteArray lastPayload;
};

bool DbQueryTest::ready = false;

TEST_F(DbQueryTest, GetRoutesAnswersEveryAxisInIdOrder)
{
    const QJsonObject answer = ask(request(1, "ui", "getRoutes"));

    // Requires indented JSON: "error" must begin a line indented by four spaces.
    EXPECT_TRUE(lastPayload.contains("\n    \"error\"")) << "not indented: " << lastPayload.constData();
    // Success is reported as an error object with an empty text and id 0.
    EXPECT_EQ(answer.value("error").toObject(), (QJsonObject{{"error", ""}, {"id", 0}}));
    EXPECT_EQ(answer.value("method"), "getRoutes");
    // Local time to the second, with no fraction or zone suffix.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                    .match(answer.value("timestamp").toString())
                    .hasMatch())
        << answer.value("timestamp").toString().toStdString();
    // getRoutes carries no "numberOfColumns"; only getFareProducts does.
    EXPECT_FALSE(answer.contains("numberOfColumns"));
    EXPECT_TRUE(log.contains("[DBManager] Handling 'getRoutes' DB request"));

    const QJsonArray expected = {
        QJsonObject{{"id", 100}, {"allowReserveSeats", QJsonValue::Null}, {"publicAxisId", "L1"},
                    // an axis's text that is no text reads as ""
                    {"name", names({{"el", "Kentro - Akti"}, {"en", ""}})}},
        // the alphabetically first field ("alias") names the axis
        QJsonObject{{"id", 200}, {"allowReserveSeats", QJsonValue::Null}, {"publicAxisId", "L2"},
                    {"name", names({{"de", "Kurzlinie"}, {"fr", "Ligne courte"}})}},
        QJsonObject{{"id", 300}, {"allowReserveSeats", QJsonValue::Null}, {"publicAxisId", "L3"},
                    {"name", QJsonArray()}},
    };
    EXPECT_EQ(answer.value("resp").toArray(), expected);
}

TEST_F(DbQueryTest, RequestIdAndSrcNameTheAnswerTopic)
{
    struct Case {
        QJsonValue id;
        const char* src;
        QByteArray topic;
    };
    // Only a JSON integer becomes the topic's id. A string, null or 2.5 all fall back to 0.
    const QList<Case> cases = {
        {7, "ui", "vaxo/db/response/ui/7"},
        {"7", "ui", "vaxo/db/response/ui/0"},      // a text, even of digits, is no number
        {QJsonValue(), "ui", "vaxo/db/response/ui/0"},
        {2.5, "ui", "vaxo/db/response/ui/0"},
        {12, "pos-2", "vaxo/db/response/pos-2/12"},
    };
    for (const Case& c : cases) {
        const QJsonObject answer = ask(request(c.id, c.src, "getRoutes"), c.topic);
        EXPECT_EQ(answer.value("method"), "getRoutes") << c.topic.constData();
    }

    // The requester's name must be one plain topic level.
    for (const char* src : {"", "ui/x", "u+i", "ui#"}) {
        log.clear();
        EXPECT_TRUE(unanswered(request(3, src, "getRoutes"))) << src;
        EXPECT_TRUE(log.contains(QStringLiteral("Not answering 'getRoutes' request with unusable src : '%1'").arg(src)))
            << src;
    }
    // A missing "src" is treated like an unusable one, even for a request with valid params.
    QJsonObject noSrc = request(3, "ui", "getStopGroups", axisParam(100));
    noSrc.remove("src");
    EXPECT_TRUE(unanswered(noSrc));
}

TEST_F(DbQueryTest, GetStopGroupsNumbersStopsThroughTheWholeAnswer)
{
    const QJsonObject answer = ask(request(1, "ui", "getStopGroups", axisParam(200)));
    EXPECT_EQ(answer.value("error").toObject().value("id"), 0);
    EXPECT_FALSE(answer.contains("numberOfColumns"));

    const QJsonArray groupA = names({{"el", "Kentro"}, {"en", "Centre"}});   // from "description", first by name
    const QJsonObject ownGroupA{{"id", 4}, {"name", groupA}, {"publicStopGroupId", "ZA"}};
    // A stop whose name is not text gets an empty array. The nested "stopGroup" has id, name and
    // public id only, with no ordinal or stops.
    const QJsonObject stop3{{"id", 3}, {"ordinal", 3}, {"name", QJsonArray()}, {"latitude", 38}, {"longitude", 24},
                            {"publicStopId", "P3"}, {"salesEnabled", true},
                            {"stopGroup", QJsonObject{{"id", 5}, {"name", names({{"el", "Mesi"}})},
                                                      {"publicStopGroupId", "ZB"}}}};
    // Ordinals count through the whole answer: group 4 takes 1, its stops take 1 and 2, then group
    // 5 takes 3 and its stop takes 3. Each group's ordinal equals the ordinal of its first stop.
    const QJsonArray expected = {
        QJsonObject{{"id", 4}, {"ordinal", 1}, {"publicStopGroupId", "ZA"}, {"name", groupA},
                    {"stops", QJsonArray{
                         QJsonObject{{"id", 1}, {"ordinal", 1}, {"name", names({{"el", "Plateia"}, {"en", 7}})},
                                     {"latitude", 37.5}, {"longitude", 23.25}, {"publicStopId", "P1"},
                                     {"salesEnabled", true}, {"stopGroup", ownGroupA}},
                         QJsonObject{{"id", 2}, {"ordinal", 2}, {"name", names({{"el", "Agora"}, {"en", "Market"}})},
                                     {"latitude", 37.75}, {"longitude", 23.5}, {"publicStopId", "P2"},
                                     {"salesEnabled", true}, {"stopGroup", ownGroupA}}}}},
        QJsonObject{{"id", 5}, {"ordinal", 3}, {"publicStopGroupId", "ZB"}, {"name", names({{"el", "Mesi"}})},
                    {"stops", QJsonArray{stop3}}},
    };
    EXPECT_EQ(answer.value("resp").toArray(), expected);

    // A, B, A along the axis: A appears twice, each time with all of the axis's A stops.
    const QJsonArray groups = ask(request(1, "ui", "getStopGroups", axisParam(100))).value("resp").toArray();
    QStringList shape;
    for (const QJsonValue& g : groups) {
        QStringList stops;
        for (const QJsonValue& s : g.toObject().value("stops").toArray())
            stops << QStringLiteral("%1#%2").arg(s.toObject().value("id").toInt()).arg(s.toObject().value("ordinal").toInt());
        shape << QStringLiteral("%1#%2[%3]")
                     .arg(g.toObject().value("id").toInt())
                     .arg(g.toObject().value("ordinal").toInt())
                     .arg(stops.join(' '));
    }
    // Trace for axis 100: group 4 is 1 with stops 1, 2 and 4 numbered 1 to 3, group 5 is 4 with
    // stop 3 numbered 4, and group 4 again is 5 with its three stops numbered 5 to 7.
    EXPECT_EQ(shape, (QStringList{"4#1[1#1 2#2 4#3]", "5#4[3#4]", "4#5[1#5 2#6 4#7]"}));
}

TEST_F(DbQueryTest, AxisIdIsTheLastParameterNamingItAndMustBeAUsableNumber)
{
    struct Case {
        const char* name;
        QJsonValue params;
        int groups;            // >= 0: success with that many stop groups
        const char* error;     // else this error text
    };
    const QJsonObject axis100{{"name", "axis_id"}, {"value", 100}};
    const QJsonObject axis300{{"name", "axis_id"}, {"value", 300}};
    // The cases show a name match on a substring, case-sensitive, with the last match winning.
    // Non-object entries and a non-array params count as no axis_id, and a negative value counts
    // as missing. A text value reads as 0, which is then an unknown axis rather than a missing
    // one.
    const QList<Case> cases = {
        {"no parameters", QJsonArray(), -1, "Parameter Missing: 'axis_id'"},
        {"params not an array", QJsonObject{{"name", "axis_id"}, {"value", 300}}, -1, "Parameter Missing: 'axis_id'"},
        {"negative", axisParam(-1), -1, "Parameter Missing: 'axis_id'"},
        {"text value reads as 0", axisParam("300"), -1, "Could not find axis id : 0"},
        {"unknown axis", axisParam(999), -1, "Could not find axis id : 999"},
        {"name containing axis_id", QJsonArray{QJsonObject{{"name", "route_axis_id_x"}, {"value", 300}}}, 1, nullptr},
        {"later one wins", QJsonArray{axis300, axis100}, 3, nullptr},
        {"non-object elements count as empty", QJsonArray{"axis_id", 5, axis300}, 1, nullptr},
        {"case matters", QJsonArray{QJsonObject{{"name", "AXIS_ID"}, {"value", 300}}}, -1,
         "Parameter Missing: 'axis_id'"},
    };
    for (const Case& c : cases) {
        QJsonObject body = request(1, "ui", "getStopGroups");
        // insert replaces the params array that request() set, so params can also be an object.
        body.insert("params", c.params);
        const QJsonObject answer = ask(body);
        if (c.error) {
            // Every error here has id 301, a null resp and the method echoed.
            EXPECT_EQ(answer.value("error").toObject(), (QJsonObject{{"error", c.error}, {"id", 301}})) << c.name;
            EXPECT_TRUE(answer.value("resp").isNull()) << c.name;
            EXPECT_EQ(answer.value("method"), "getStopGroups") << c.name;
        } else {
            EXPECT_EQ(answer.value("error").toObject().value("id"), 0) << c.name;
            EXPECT_EQ(answer.value("resp").toArray().size(), c.groups) << c.name;
        }
    }
    EXPECT_TRUE(log.contains("[DBManager] ERROR: Could not find axis_id in 'getStopGroups' request params"));
    EXPECT_TRUE(log.contains("[DBManager] ERROR: Could not find axis : 999"));

    // getFareProducts applies the same axis_id rule, and its error answer also lacks
    // "numberOfColumns".
    const QJsonObject missing = ask(request(1, "ui", "getFareProducts", axisParam(-3)));
    EXPECT_EQ(missing.value("error").toObject(), (QJsonObject{{"error", "Parameter Missing: 'axis_id'"}, {"id", 301}}));
    EXPECT_TRUE(missing.value("resp").isNull());
    EXPECT_FALSE(missing.contains("numberOfColumns"));
    EXPECT_TRUE(log.contains("[DBManager] ERROR: Could not find axis_id in 'getFareProducts' request params"));
}

TEST_F(DbQueryTest, GetFareProductsGivesOneEntryPerBaseFareOfEachProduct)
{
    const QJsonObject answer = ask(request(1, "ui", "getFareProducts", axisParam(100)));
    EXPECT_EQ(answer.value("error").toObject().value("id"), 0);
    // Present with the value 3 on successful fare answers, including the empty one below.
    EXPECT_EQ(answer.value("numberOfColumns"), 3);
    EXPECT_TRUE(log.contains("[DBManager] Handling 'getFareProducts' DB request"));

    const QJsonArray paperDriver = {QJsonObject{{"paymentChannel", QJsonObject{{"id", 1}, {"code", "PC_DRIVER"}}}}};
    const QJsonArray paper = {QJsonObject{{"ticketMaterial", QJsonObject{{"id", 1}, {"code", "TM_PAPER_TICKET"}}}}};
    QJsonObject zone{
        {"axisId", QJsonValue::Null},
        {"carrierId", 3},
        {"color", QJsonValue::Null},
        {"fareDiscount", 0.25},
        {"fareProductId", 10},
        {"fareProductName", "Zoni"},
        {"hasExpired", true},
        {"image", ""},
        {"isAxisFare", false},
        {"isCityZoneFare", false},
        {"isDaily", false},
        {"isPaperTicket", true},
        {"isReturnFee", true},
        {"isZoneFare", true},
        {"passengerTypes", QJsonArray{QJsonObject{{"id", 1}, {"code", "PT_FULL"}, {"description", "Kanoniko"}},
                                      QJsonObject{{"id", 2}, {"code", "PT_REDUCED"}, {"description", ""}}}},
        {"paymentChannel", paperDriver},
        {"paymentMethod", QJsonArray{QJsonObject{{"paymentMethod", QJsonObject{{"id", 1}, {"code", "PM_CASH"}}}}}},
        {"position", QJsonValue::Null},
        {"price", 2.75},
        {"ticketMaterial", paper},
        {"validFrom", "FROM_DATE_OF_ISSUANCE"},
        {"validPerRoute", false},
        {"validStopGroups", QJsonArray{4, 5}},
        {"fromStopGroupId", 4},
        {"toStopGroupId", 5},
        {"validityPeriodMin", 90},
    };
    // The product's second base fare leaves the axis, and still gets its entry.
    QJsonObject offAxis = zone;
    // Only these four fields differ from the first entry; both entries carry fareProductId 10.
    offAxis.insert("isAxisFare", true);
    offAxis.insert("validStopGroups", QJsonArray{5, 9});
    offAxis.insert("fromStopGroupId", 5);
    offAxis.insert("toStopGroupId", 9);
    const QJsonObject cityZone{
        {"axisId", QJsonValue::Null},
        {"carrierId", 4},
        {"color", "#ff0000"},
        {"fareDiscount", 0},
        {"fareProductId", 11},
        {"fareProductName", "Imerisio"},
        {"hasExpired", false},
        {"image", ""},
        {"isAxisFare", false},
        {"isCityZoneFare", true},
        {"isDaily", true},
        {"isPaperTicket", true},
        {"isReturnFee", false},
        {"isZoneFare", false},
        {"passengerTypes", QJsonArray()},
        {"paymentChannel", paperDriver},
        {"paymentMethod", QJsonArray()},
        {"position", 2},
        {"price", 1.5},
        {"ticketMaterial", paper},
        {"validFrom", "FROM_VALIDATION"},
        {"validPerRoute", false},
        {"validStopGroups", QJsonArray{4, 5, 9}},
        {"fromStopGroupId", 4},
        {"toStopGroupId", 9},
        {"validityPeriodMin", 1440},
    };
    const QJsonArray resp = answer.value("resp").toArray();
    // Order counts: the product's two base fares come first, in the order shown, and then the day
    // ticket.
    ASSERT_EQ(resp.size(), 3);
    EXPECT_EQ(resp.at(0).toObject(), zone);
    EXPECT_EQ(resp.at(1).toObject(), offAxis);
    EXPECT_EQ(resp.at(2).toObject(), cityZone);

    // The log shows the fare kind, the public stop-group ids from and to, and the valid stop-group
    // ids.
    EXPECT_TRUE(log.contains("[DBManager]  -      ZONE | FP : Zone ticket | ZA --> ZB | [4,5]"));
    EXPECT_TRUE(log.contains("[DBManager]  -      ZONE | FP : Zone ticket | ZB --> ZC | [5,9]"));
    EXPECT_TRUE(log.contains("[DBManager]  - CITY ZONE | FP : Day ticket | ZA --> ZC | [4,5,9]"));

    // An axis the route manager does not hold: no products, still a success.
    const QJsonObject unknown = ask(request(1, "ui", "getFareProducts", axisParam(999)));
    // Unlike getStopGroups, an unknown axis here is a success with an empty list.
    EXPECT_EQ(unknown.value("error").toObject().value("id"), 0);
    EXPECT_EQ(unknown.value("resp").toArray(), QJsonArray());
    EXPECT_EQ(unknown.value("numberOfColumns"), 3);
}

TEST_F(DbQueryTest, OtherRequestsGetNoAnswerAndIssuingIsFollowed)
{
    // The unit's own requests and unknown methods are left to the real service.
    QJsonObject own = request("4", "zol", "getBlacklistedSmartCard");
    EXPECT_TRUE(unanswered(own));
    EXPECT_TRUE(unanswered(request(4, "ui", "getSomethingElse")));
    // A request with no method at all is also left unanswered.
    EXPECT_TRUE(unanswered(QJsonObject{{"src", "ui"}, {"id", 4}}));

    const int paper = world->paperStarted;
    const int multiple = world->multipleStarted;
    // Issuing requests get no answer, but each emits its started signal once.
    EXPECT_TRUE(unanswered(request(5, "ui", "issueSingleTicket")));
    EXPECT_TRUE(unanswered(request(6, "ui", "issueMultipleTickets")));
    EXPECT_EQ(world->paperStarted, paper + 1);
    EXPECT_EQ(world->multipleStarted, multiple + 1);

    // Without the stand-in the queries are the real service's.
    world->config.set("db/mock_dbman", false);
    const int before = world->ui->messages().size();
    world->ui->publish(kRequestTopic, json(request(8, "ui", "getRoutes")));
    world->ui->publish(kRequestTopic, json(request(9, "ui", "issueSingleTicket")));
    ASSERT_TRUE(waitUntil([&] { return world->paperStarted == paper + 2; }));
    world->config.set("db/mock_dbman", true);
    EXPECT_EQ(world->ui->messages().size(), before);
}

// Without the back-office link there is no master data: empty lists, or the axis is unknown.
class DbQueryWithoutLinkTest : public dblink::DbLinkTest
{
protected:
    // No back-office URL is set, so the hub gets no route or fare data.
    void configure() override { config.set("db/mock_dbman", true); }
};

TEST_F(DbQueryWithoutLinkTest, AnswersFromNoMasterData)
{
    // The premise of every case below: the hub holds no route data.
    ASSERT_FALSE(db->routeData());
    testsupport::MqttPeer ui(broker.port(), QStringLiteral("ui"));
    ui.subscribe("vaxo/db/response/ui/#");
    ASSERT_TRUE(ui.connectAndWait());

    struct Case {
        const char* method;
        QJsonValue resp;
        int errorId;
    };
    // With no data, getRoutes and getFareProducts succeed with empty lists, while getStopGroups
    // treats axis 100 as unknown: null resp, error 301.
    const Case cases[] = {
        {"getRoutes", QJsonArray(), 0},
        {"getFareProducts", QJsonArray(), 0},
        {"getStopGroups", QJsonValue::Null, 301},
    };
    int id = 1;
    for (const Case& c : cases) {
        // Each case uses its own id, so each answer topic is fresh and the wait cannot pick up an
        // earlier answer.
        const QByteArray topic = "vaxo/db/response/ui/" + QByteArray::number(id);
        ui.publish(kRequestTopic, json({{"src", "ui"}, {"id", id}, {"method", c.method}, {"params", QJsonArray{QJsonObject{{"name", "axis_id"}, {"value", 100}}}}}));
        ASSERT_TRUE(ui.waitForMessage(topic)) << c.method;
        const QJsonObject answer = parse(ui.lastPayload(topic));
        EXPECT_EQ(answer.value("resp"), c.resp) << c.method;
        EXPECT_EQ(answer.value("error").toObject().value("id"), c.errorId) << c.method;
        ++id;
    }
}
