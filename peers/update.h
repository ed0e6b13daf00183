#pragma once

#include <QVariantMap>

class UpdateManager
{
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;
};
