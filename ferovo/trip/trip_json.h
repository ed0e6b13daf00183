#pragma once

#include <QJsonValue>
#include <QString>

#include <cmath>
#include <cstdint>

// Readers shared by the trip-model classes. The OBU's documents are taken as they
// come: a member that is missing or of the wrong type reads as the default, never
// as an error, so a sloppy document can't take the route down.
namespace ferovo::tripjson {

// A JSON number that is whole and fits 32 bits, else the default (a fraction,
// a string or an out-of-range number never gets near a narrowing cast).
inline int toInt(const QJsonValue& value, int defaultValue = 0)
{
    if (!value.isDouble())
        return defaultValue;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number) || number < INT32_MIN || number > INT32_MAX)
        return defaultValue;
    return static_cast<int>(number);
}

// The OBU sends its public ids as text; a number or anything not decimal reads as 0.
inline int textToInt(const QJsonValue& value)
{
    bool ok = false;
    const int number = value.toString().toInt(&ok, 10);
    return ok ? number : 0;
}

}  // namespace ferovo::tripjson
