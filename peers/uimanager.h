#pragma once

#include <QVariantMap>

class UIManager
{
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;
};
