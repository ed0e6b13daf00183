#pragma once

#include <QString>

#include <memory>

class Basket;
class DBManager;
class RfidInspector;

// Makes the inspector of a card template, compared exactly (letter case
// included).
class RfidInspectorFactory
{
public:
    RfidInspectorFactory() = default;
    virtual ~RfidInspectorFactory() = default;

    // A new inspector owned by the caller, or null for a template without one
    // (the bank card among them). The basket is not used by any inspector.
    RfidInspector* create(const QString& templateName, DBManager& dbManager, std::shared_ptr<Basket> basket);
};
