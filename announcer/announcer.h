#pragma once

#include <QVariantMap>

class Announcer
{
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    // Stop announcements and passenger messages are played only while enabled.
    void setEnabled(bool enabled);
    bool isEnabled() const;

private:
    bool mEnabled = false;
};
