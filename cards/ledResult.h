#pragma once

#include <QJsonObject>

// The four LEDs of the card reader, as card inspection lights them.
class LedResult
{
public:
    LedResult() = default;
    LedResult(bool red, bool green, bool blue, bool yellow);

    QJsonObject toJson() const;

    bool red = false;
    bool green = false;
    bool blue = false;
    bool yellow = false;
};
