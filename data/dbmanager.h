#pragma once

#include <QVariantMap>

class DBManager
{
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;
};
