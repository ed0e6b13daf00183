/*
 * Holds the four reader LED states and writes them as a JSON object with one boolean per colour.
 */
#include "cards/ledResult.h"

LedResult::LedResult(bool red, bool green, bool blue, bool yellow)
    : red(red), green(green), blue(blue), yellow(yellow)
{
}

QJsonObject LedResult::toJson() const
{
    return QJsonObject{
        {QStringLiteral("red"), red},
        {QStringLiteral("green"), green},
        {QStringLiteral("blue"), blue},
        {QStringLiteral("yellow"), yellow},
    };
}
