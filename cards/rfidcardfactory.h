#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

class RfidCard;

// Builds the card object of the format named by an image's "template".
class RfidCardFactory
{
public:
    RfidCardFactory() = default;
    virtual ~RfidCardFactory() = default;

    // A new card owned by the caller, or null for a template no format has
    // (compared exactly, letter case included). A format's parse error
    // (std::runtime_error) passes through to the caller.
    RfidCard* create(const QMap<QString, QVariant>& image);
};
