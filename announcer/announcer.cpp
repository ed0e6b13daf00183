/*
 * Forwards the public Announcer API to an AnnouncerPrivate that it creates from the given clients
 * and owns. Defaults holds the settings keys the private side reads, including the fallback
 * interval it uses when the configured one is not above 0.
 */
#include "announcer/announcer.h"

#include "announcer/announcer_p.h"

const QVariantMap Announcer::Defaults = {
    {QStringLiteral("announcer/doors_gpio"), 2},
    {QStringLiteral("announcer/messages_dir"), QStringLiteral("/opt/vaxo/velmira/audioMessages")},
    {QStringLiteral("announcer/messages_interval_sec"), 30},
};

Announcer::Announcer(manager::MqttClient* client, BoardmanLpc* lpc, ObuManager* obuManager, Inspector* inspector,
                     QObject* parent)
    : QObject(parent)
    , d(new AnnouncerPrivate(client, lpc, obuManager, inspector))
{
}

Announcer::~Announcer()
{
    delete d;
}

void Announcer::setEnabled(bool enabled)
{
    d->setEnabled(enabled);
}
