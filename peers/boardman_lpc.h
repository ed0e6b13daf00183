#pragma once

#include <QVariantMap>

class BoardmanLpc
{
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;
};
