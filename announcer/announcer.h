#pragma once

#include <QObject>
#include <QVariantMap>

namespace manager {
class MqttClient;
}
class AnnouncerPrivate;
class BoardmanLpc;
class Inspector;
class ObuManager;

// Plays the stop announcements through the vehicle's loudspeakers: the current stop when
// the doors open after the OBU reported the arrival, the next stop when the vehicle leaves,
// with the files of the asset tree the OBU names. The passenger messages of the OBU join
// the same playback cycle. Every input is a signal of the given clients; nothing is sent
// or subscribed on MQTT here. A client given as null is simply not listened to.
class Announcer : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    explicit Announcer(manager::MqttClient* client = nullptr, BoardmanLpc* lpc = nullptr,
                       ObuManager* obuManager = nullptr, Inspector* inspector = nullptr, QObject* parent = nullptr);
    ~Announcer() override;

    // Stop announcements and passenger messages are played only while enabled.
    void setEnabled(bool enabled);

private:
    AnnouncerPrivate* d;
};
