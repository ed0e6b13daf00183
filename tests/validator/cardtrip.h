#pragma once

#include "ferovo/trip/fare_products.h"
#include "ferovo/trip/route.h"
#include "ferovo/trip/route_progress.h"
#include "support/fixtures.h"

#include <QJsonObject>

// The trip the card validation tests run on: axis 101 "Kentro - Limani" of
// route_start.json with the fares of fares_cards.json. At the first stop (5001,
// zone 11 "Kentro") the zone products 301, 303 and 309 are on sale, 304 only
// from zone 12 on; 306 is an axis fare of axis 101, 308 one of axis 202; 301
// is listed twice (validity 30 and 45 minutes, passenger types 1, 2 and 2, 4);
// 309 has no validity period; 310 is sold to passenger type 2 only.
namespace cardtrip {

constexpr int kAxis = 101;
constexpr int kZoneProduct = 301;
constexpr int kKentroZone = 303;
constexpr int kFromZone12 = 304;
constexpr int kAxisPass = 306;
constexpr int kOtherAxisPass = 308;
constexpr int kNoTransfer = 309;
constexpr int kStudentOnly = 310;
constexpr int kNotCarried = 999;

inline ferovo::Route route()
{
    ferovo::Route r(testsupport::loadJsonFixture("trip", "route_start.json"));
    r.setFareProducts(ferovo::FareProducts(testsupport::loadJsonFixture("trip", "fares_cards.json")));
    r.setDeviceId(4711);
    r.setVehicleId("317");
    r.setCarrierId(3);
    // The fares only become active with a progress event, as on the vehicle.
    r.acceptRouteProgress(r.getFirstRouteProgress());
    return r;
}

// The route after the vehicle arrived at `stopId`.
inline ferovo::Route routeAt(int stopId)
{
    ferovo::Route r = route();
    QJsonObject event = testsupport::loadJsonFixture("trip", "progress_arrived_5004.json");
    event["stopId"] = stopId;
    r.acceptRouteProgress(ferovo::RouteProgress(event));
    return r;
}

}  // namespace cardtrip
