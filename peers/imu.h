#pragma once

#include <QVariantMap>

class Imu
{
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;
};
