/*
 * Public face of the LPC-board client: power switching and the status and info accessors forward
 * to the private object, and every one of its seven signals is relayed unchanged under the same
 * name. The component's default topic root is given under "boardman-lpc/base".
 */
#include "peers/boardman_lpc.h"

#include "peers/boardman_lpc_p.h"

const QVariantMap BoardmanLpc::Defaults = {
    {QStringLiteral("boardman-lpc/base"), QStringLiteral("vaxo/boardman-lpc")},
};

BoardmanLpc::BoardmanLpc(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , d(new BoardmanLpcPrivate(client))
{
    connect(d, &BoardmanLpcPrivate::status, this, &BoardmanLpc::status);
    connect(d, &BoardmanLpcPrivate::info, this, &BoardmanLpc::info);
    connect(d, &BoardmanLpcPrivate::gpioInputChanged, this, &BoardmanLpc::gpioInputChanged);
    connect(d, &BoardmanLpcPrivate::ignitionChanged, this, &BoardmanLpc::ignitionChanged);
    connect(d, &BoardmanLpcPrivate::highGAlarm, this, &BoardmanLpc::highGAlarm);
    connect(d, &BoardmanLpcPrivate::rawData, this, &BoardmanLpc::rawData);
    connect(d, &BoardmanLpcPrivate::totalAcc, this, &BoardmanLpc::totalAcc);
}

BoardmanLpc::~BoardmanLpc()
{
    delete d;
}

void BoardmanLpc::setPower(const QString& component, bool value)
{
    // The component name is passed on unchanged.
    d->setPower(component, value);
}

BoardmanLpc::Status BoardmanLpc::statusStruct() const
{
    return d->statusStruct();
}

BoardmanLpc::Info BoardmanLpc::infoStruct() const
{
    return d->infoStruct();
}
