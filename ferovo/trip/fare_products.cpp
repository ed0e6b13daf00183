#include "ferovo/trip/fare_products.h"

#include "ferovo/trip/trip_json.h"

#include <QJsonArray>

namespace ferovo {

FareProducts::FareProducts(const QJsonObject& json)
    : mAxisId(tripjson::toInt(json.value("axisId")))
{
    // A multimap places an equal id after those already held, so document order stays.
    for (const QJsonValue& element : json.value("products").toArray()) {
        const FareProduct product(element.toObject());
        mProducts.emplace(product.getId(), product);
    }
}

}  // namespace ferovo
