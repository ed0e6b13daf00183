/*
 * Checks how fare products are parsed from the OBU fare document and how a Route holds them,
 * switches them on by zone and logs them. Each case loads trip fixtures, changes products from
 * fares.json with small JSON edits through productWith, and hands them to FareProduct,
 * FareProducts or a Route built from route_start.json. Zone activation is driven by RouteProgress
 * events made from an arrival fixture with its stopId swapped. The effect is read back as a list
 * of active product ids. Log output is captured through TripLog and compared line by line.
 */
#include "ferovo/trip/fare_products.h"
#include "ferovo/trip/route.h"
#include "support/fixtures.h"
#include "trip_log.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <functional>

using ferovo::FareProduct;
using ferovo::FareProducts;
using ferovo::Route;
using ferovo::RouteProgress;

namespace {

// Reads a JSON fixture by file name from the "trip" fixture set; the route, product and progress
// helpers below all start from it.
QJsonObject tripFixture(const char* name)
{
    return testsupport::loadJsonFixture("trip", name);
}

// Returns the product at this position in the "products" array of fares.json; an index past the
// end reads as an undefined value, which toObject turns into an empty object.
QJsonObject productFixture(int index)
{
    return tripFixture("fares.json").value("products").toArray().at(index).toObject();
}

// Copies a fixture product, lets the caller edit the copy in place and returns it, so each case
// starts from the unchanged product.
QJsonObject productWith(int index, const std::function<void(QJsonObject&)>& change)
{
    QJsonObject product = productFixture(index);
    change(product);
    return product;
}

// The route of the fixtures with its fares, as the OBU link hands it on.
Route routeWithFares(const char* fares = "fares.json")
{
    // Fares are attached after the route is parsed; the tests below expect every product to stay
    // inactive until the first accepted progress event.
    Route route(tripFixture("route_start.json"));
    route.setFareProducts(FareProducts(tripFixture(fares)));
    return route;
}

// Reuses the arrival fixture and overwrites only its stopId, so the event kind and every other
// field stay as in progress_arrived_5004.json.
RouteProgress arrivedAt(int stopId)
{
    QJsonObject json = tripFixture("progress_arrived_5004.json");
    json["stopId"] = stopId;
    return RouteProgress(json);
}

// Collects active ids in the container's key order; the expected lists below are written as
// ascending ids to match that order.
std::vector<int> activeIds(const Route& route)
{
    std::vector<int> ids;
    for (const auto& [id, product] : route.getFareProducts()) {
        if (product.getActive())
            ids.push_back(id);
    }
    return ids;
}

}  // namespace

// Product 0 must read as a zone fare from group 11 to 13 that starts inactive; each coded list
// (passenger types, payment methods, channels, ticket materials) becomes an id-to-name map.
TEST(FareProductParse, ReadsTheObuProduct)
{
    const FareProduct product(productFixture(0));

    EXPECT_EQ(product.getId(), 301);
    EXPECT_EQ(product.getName(), "Kentro - Limani");
    EXPECT_EQ(product.toString(), "(301) Kentro - Limani");
    EXPECT_EQ(product.getAxisId(), 101);
    EXPECT_EQ(product.getFromStopGroupId(), 11);
    EXPECT_EQ(product.getToStopGroupId(), 13);
    EXPECT_FALSE(product.getFromAnywhere());
    EXPECT_FALSE(product.getToAnywhere());
    EXPECT_EQ(product.getValidityPeriodMin(), 90);
    EXPECT_DOUBLE_EQ(product.getPrice(), 1.6);
    EXPECT_EQ(product.getValidFrom(), "FROM_VALIDATION");
    EXPECT_TRUE(product.isZoneFare());
    EXPECT_FALSE(product.isAxisFare());
    EXPECT_FALSE(product.getActive());
    EXPECT_EQ(product.getPassengerTypes(), (std::map<int, QString>{{1, "Adult"}, {2, "Student"}}));
    EXPECT_EQ(product.getPaymentMethods(), (std::map<int, QString>{{1, "PM_CASH"}, {2, "PM_EMV"}}));
    EXPECT_EQ(product.getPaymentChannels(), (std::map<int, QString>{{1, "PC_DRIVER"}, {2, "PC_VALIDATOR"}}));
    EXPECT_EQ(product.getTicketMaterials(), (std::map<int, QString>{{1, "TM_PAPER_TICKET"}, {2, "TM_SMART_CARD"}}));
}

// Each case edits one field of product 0. A missing fromStopGroupId gives 2147483647, the largest
// 32-bit int, with fromAnywhere set, while null or text gives 0 with fromAnywhere clear. A missing
// or fractional validityPeriodMin gives 0. The untouched toStopGroupId must stay 13 in every case,
// so an edit to one end never leaks into the other.
TEST(FareProductParse, ZoneRangeEndsAndValidity)
{
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        int fromId;
        bool fromAnywhere;
        int validity;
    };
    const Case cases[] = {
        {"no from", [](QJsonObject& p) { p.remove("fromStopGroupId"); }, 2147483647, true, 90},
        {"from null", [](QJsonObject& p) { p["fromStopGroupId"] = QJsonValue::Null; }, 0, false, 90},
        {"from as text", [](QJsonObject& p) { p["fromStopGroupId"] = "11"; }, 0, false, 90},
        {"no validity", [](QJsonObject& p) { p.remove("validityPeriodMin"); }, 11, false, 0},
        {"fractional validity", [](QJsonObject& p) { p["validityPeriodMin"] = 90.5; }, 11, false, 0},
    };
    for (const Case& c : cases) {
        const FareProduct product(productWith(0, c.change));
        // Streaming the case name into each expectation shows which case failed.
        EXPECT_EQ(product.getFromStopGroupId(), c.fromId) << c.name;
        EXPECT_EQ(product.getFromAnywhere(), c.fromAnywhere) << c.name;
        EXPECT_EQ(product.getValidityPeriodMin(), c.validity) << c.name;
        EXPECT_EQ(product.getToStopGroupId(), 13) << c.name;
    }
}

// Appends a second entry for an id that product 0 already lists; each map must keep the name from
// the first entry, PM_CASH for method 1 and Student for type 2.
TEST(FareProductParse, RepeatedCodeIdsKeepTheFirst)
{
    const FareProduct product(productWith(0, [](QJsonObject& p) {
        QJsonArray methods = p.value("paymentMethod").toArray();
        // The two lists differ in shape: a payment method entry wraps id and code in a nested
        // paymentMethod object, while a passenger type entry holds id and description directly.
        methods.append(QJsonObject{{"paymentMethod", QJsonObject{{"id", 1}, {"code", "PM_OTHER"}}}});
        p["paymentMethod"] = methods;
        QJsonArray types = p.value("passengerTypes").toArray();
        types.append(QJsonObject{{"id", 2}, {"description", "Pupil"}});
        p["passengerTypes"] = types;
    }));
    EXPECT_EQ(product.getPaymentMethods().at(1), "PM_CASH");
    EXPECT_EQ(product.getPassengerTypes().at(2), "Student");
}

// Appends a renamed copy of product 301 to the document. FareProducts must keep both under the
// same key in document order, eight products in all, and Route::findFareProduct must return the
// first of them.
TEST(FareProductsParse, KeepsRepeatedIdsInDocumentOrder)
{
    QJsonObject doc = tripFixture("fares.json");
    QJsonArray products = doc.value("products").toArray();
    QJsonObject again = products.at(0).toObject();
    again["fareProductName"] = "Kentro - Limani (again)";
    products.append(again);
    doc["products"] = products;

    const FareProducts fares(doc);
    EXPECT_EQ(fares.getAxisId(), 101);
    EXPECT_FALSE(fares.isCorrupted());
    const auto all = fares.getFareProducts();
    EXPECT_EQ(all.size(), 8u);
    // equal_range gives the span of entries keyed 301; exactly two are expected, with the original
    // name first.
    const auto [first, last] = all.equal_range(301);
    ASSERT_EQ(std::distance(first, last), 2);
    EXPECT_EQ(first->second.getName(), "Kentro - Limani");
    EXPECT_EQ(std::next(first)->second.getName(), "Kentro - Limani (again)");

    Route route(tripFixture("route_start.json"));
    route.setFareProducts(fares);
    EXPECT_EQ(route.findFareProduct(301).getName(), "Kentro - Limani");
}

// An empty, missing or non-array products member, or a document with no members at all, marks the
// fare document corrupted, while axisId is still read where present and is 0 otherwise.
TEST(FareProductsParse, DocumentWithoutProductsIsCorrupted)
{
    struct Case {
        const char* name;
        QJsonObject doc;
        int axisId;
    };
    const Case cases[] = {
        {"empty products", tripFixture("fares_empty.json"), 101},
        {"no products", QJsonObject{{"axisId", 101}}, 101},
        {"products not an array", QJsonObject{{"axisId", 101}, {"products", QJsonObject()}}, 101},
        {"empty document", QJsonObject(), 0},
    };
    for (const Case& c : cases) {
        const FareProducts fares(c.doc);
        EXPECT_TRUE(fares.isCorrupted()) << c.name;
        EXPECT_EQ(fares.getAxisId(), c.axisId) << c.name;
    }

    // A products array holding a non-object entry is not corrupted; the entry is kept as a product
    // with id 0.
    const FareProducts junk(QJsonObject{{"axisId", 101}, {"products", QJsonArray{"junk"}}});
    EXPECT_FALSE(junk.isCorrupted());
    EXPECT_EQ(junk.getFareProducts().begin()->first, 0);
}

// Looking up an id the route does not hold returns a default product: id 0, null name, inactive,
// zero validity and empty code maps. A route given a corrupted fare document holds no products and
// answers a lookup for 301 the same way.
TEST(RouteFares, UnknownProductIsAnEmptyInactiveOne)
{
    const Route route = routeWithFares();
    const FareProduct none = route.findFareProduct(999);
    EXPECT_EQ(none.getId(), 0);
    EXPECT_TRUE(none.getName().isNull());
    EXPECT_FALSE(none.getActive());
    EXPECT_EQ(none.getValidityPeriodMin(), 0);
    EXPECT_TRUE(none.getPassengerTypes().empty());
    EXPECT_TRUE(none.getPaymentMethods().empty());

    const Route corrupted = routeWithFares("fares_empty.json");
    EXPECT_TRUE(corrupted.getFareProducts().empty());
    EXPECT_FALSE(corrupted.findFareProduct(301).getActive());
}

// Products are judged only on an accepted progress event; setting a new fare document afterwards
// leaves all the new products inactive until the next event.
TEST(RouteFares, ProductsWaitInactiveForTheFirstProgress)
{
    Route route = routeWithFares();
    EXPECT_TRUE(activeIds(route).empty());

    ASSERT_TRUE(route.acceptRouteProgress(arrivedAt(5001)));
    EXPECT_FALSE(activeIds(route).empty());

    // A new fare document replaces the products, which wait again.
    route.setFareProducts(FareProducts(tripFixture("fares.json")));
    EXPECT_TRUE(activeIds(route).empty());
}

// Zones of route_start.json: Kentro 11 (stops 1-3), Ippodromos 12 (4-6), Limani 13 (7-9).
// Products of fares.json: 301 Kentro-Limani, 302 Ippodromos-Limani, 303 Kentro only,
// 304 from Ippodromos on, 305 up to Ippodromos, 306 no range, 307 unknown zone 99 to Limani.
TEST(RouteFares, ProgressActivatesTheProductsWhoseZoneRangeCoversTheCurrentZone)
{
    struct Case {
        const char* zone;
        int stopId;
        std::vector<int> active;
    };
    const Case cases[] = {
        {"Kentro", 5001, {301, 303, 305, 307}},
        {"Kentro, last stop", 5003, {301, 303, 305, 307}},
        {"Ippodromos", 5005, {301, 302, 304, 305, 307}},
        {"Limani", 5008, {301, 302, 304, 307}},
    };
    // One route receives all events in turn, so each case also checks that products from the
    // previous zone are switched off. For example, arriving at 5005 in Ippodromos drops 303
    // (Kentro only) and adds 302 and 304. Product 307, whose range starts in the unknown zone 99,
    // stays active in every zone shown, and 306, with no range, is never active.
    Route route = routeWithFares();
    for (const Case& c : cases) {
        ASSERT_TRUE(route.acceptRouteProgress(arrivedAt(c.stopId))) << c.zone;
        EXPECT_EQ(activeIds(route), c.active) << c.zone;
    }

    // A leaving event elsewhere leaves the vehicle, and its products, in Limani.
    ASSERT_TRUE(route.acceptRouteProgress(RouteProgress(tripFixture("progress_leaving_5004.json"))));
    EXPECT_EQ(activeIds(route), (std::vector<int>{301, 302, 304, 307}));
}

// A second arrival in the same zone still logs one debug line per product, seven in all, in id
// order. Each line says Enabling or Disabling by the new state, even for 301, which was already
// enabled by the first event.
TEST(RouteFares, SetActiveLogsEveryProductAtEveryEvent)
{
    Route route = routeWithFares();
    ASSERT_TRUE(route.acceptRouteProgress(arrivedAt(5001)));

    // The capture is created after the first event, so the count of seven covers only the second
    // event.
    TripLog log;
    ASSERT_TRUE(route.acceptRouteProgress(arrivedAt(5002)));
    const QStringList lines = log.lines(QtDebugMsg);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.at(0), "[ferovo.fareProduct] Enabling FareProduct 'Kentro - Limani' (id=301, fromSG=11, toSG=13)");
    EXPECT_EQ(lines.at(1), "[ferovo.fareProduct] Disabling FareProduct 'Ippodromos - Limani' (id=302, fromSG=12, toSG=13)");
    // Product 306 has no zone range, so both its group ids print as 2147483647.
    EXPECT_EQ(lines.at(5),
              "[ferovo.fareProduct] Disabling FareProduct 'Whole axis day pass' (id=306, fromSG=2147483647, toSG=2147483647)");
}

// Passenger types from the first fare document are ids 1 to 3. The second document's only product
// renames type 2 and adds type 4.
TEST(RouteFares, PassengerTypesGrowAndKeepTheFirstName)
{
    Route route = routeWithFares();
    EXPECT_EQ(route.getPassengerTypes(), (std::map<int, QString>{{1, "Adult"}, {2, "Student"}, {3, "Senior"}}));

    QJsonObject second{{"axisId", 101},
                       {"products", QJsonArray{productWith(1, [](QJsonObject& p) {
                            p["passengerTypes"] = QJsonArray{QJsonObject{{"id", 2}, {"description", "University student"}},
                                                             QJsonObject{{"id", 4}, {"description", "Soldier"}}};
                        })}}};
    route.setFareProducts(FareProducts(second));

    // The new document replaces the products, leaving one. The type names are merged instead: 2
    // keeps Student, 3 survives from before, 4 is added, and an unknown id gives a null string.
    EXPECT_EQ(route.getFareProducts().size(), 1u);
    EXPECT_EQ(route.getPassengerTypeName(2), "Student");
    EXPECT_EQ(route.getPassengerTypeName(3), "Senior");
    EXPECT_EQ(route.getPassengerTypeName(4), "Soldier");
    EXPECT_TRUE(route.getPassengerTypeName(99).isNull());
}

// Route::log prints each product at info level followed by its passenger types, indented one level
// deeper. The test finds product 301 and checks its two type lines and then the next product line.
TEST(RouteFares, RouteLogListsItsProductsWithPassengerTypes)
{
    const Route route = routeWithFares();
    TripLog log;
    route.log();
    const QStringList lines = log.lines(QtInfoMsg);
    const int first = lines.indexOf("[ferovo.fareProduct]     FareProduct 'Kentro - Limani' (id=301, fromSG=11, toSG=13)");
    ASSERT_GE(first, 0);
    EXPECT_EQ(lines.at(first + 1), "[ferovo.fareProduct]         PassengerType 'Adult' (mId=1)");
    EXPECT_EQ(lines.at(first + 2), "[ferovo.fareProduct]         PassengerType 'Student' (mId=2)");
    EXPECT_EQ(lines.at(first + 3), "[ferovo.fareProduct]     FareProduct 'Ippodromos - Limani' (id=302, fromSG=12, toSG=13)");
}
