#include "announcer/announcer.h"

const QVariantMap Announcer::Defaults = {
    {QStringLiteral("announcer/doors_gpio"), 2},
    {QStringLiteral("announcer/messages_dir"), QStringLiteral("/opt/vaxo/velmira/audioMessages")},
    {QStringLiteral("announcer/messages_interval_sec"), 30},
};

void Announcer::setEnabled(bool enabled)
{
    mEnabled = enabled;
}

bool Announcer::isEnabled() const
{
    return mEnabled;
}
