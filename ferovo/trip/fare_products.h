#pragma once

#include "ferovo/trip/fare_product.h"

#include <QJsonObject>

#include <map>

namespace ferovo {

// The OBU's fare document: every fare product of one axis, by product id. The
// OBU may send one id more than once; all are kept, in document order.
class FareProducts
{
public:
    FareProducts() = default;
    // Never throws; a document without products is reported by isCorrupted().
    explicit FareProducts(const QJsonObject& json);
    virtual ~FareProducts() = default;

    int getAxisId() const { return mAxisId; }
    std::multimap<int, FareProduct> getFareProducts() const { return mProducts; }
    bool isCorrupted() const { return mProducts.empty(); }

private:
    std::multimap<int, FareProduct> mProducts;
    int mAxisId = 0;
};

}  // namespace ferovo
