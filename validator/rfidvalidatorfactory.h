#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "validator/Basket.h"

class DBManager;
class RfidValidator;

// Picks the card validator for a card image's template name (compared exactly, letter case
// included). Only the bank-card validator takes the basket.
class RfidValidatorFactory
{
public:
    using Maker = std::function<std::shared_ptr<RfidValidator>(DBManager&, std::shared_ptr<Basket>)>;

    RfidValidatorFactory() = default;
    virtual ~RfidValidatorFactory();

    // A new validator, or empty for a template that has none.
    std::shared_ptr<RfidValidator> create(const QString& templateName, DBManager& db,
                                          std::shared_ptr<Basket> basket) const;

    // Adds (or replaces) a row for a template that the built-in table lacks; an added row is
    // looked at before the built-in ones. For card formats brought in at run time (tests).
    static void addRow(const QString& templateName, Maker maker);
    static void removeRow(const QString& templateName);

    // Makers for the rows: one allocation for the validator and its count.
    template <class V>
    static std::shared_ptr<RfidValidator> make(DBManager& db, std::shared_ptr<Basket>)
    {
        return std::make_shared<V>(db);
    }
    template <class V>
    static std::shared_ptr<RfidValidator> makeWithBasket(DBManager& db, std::shared_ptr<Basket> basket)
    {
        return std::make_shared<V>(db, std::move(basket));
    }
};
