/*
 * RfidManager is a facade over RfidManagerPrivate. It holds the component's default settings and
 * the chip-code names, relays the private object's signals, and forwards every request method to
 * it. Most reader documents pass only while mHeld is false; write numbers, write replies, written
 * cards and switchDue always pass.
 */
#include "peers/rfidmanager.h"

#include "peers/rfidmanager_p.h"

// Response topics end in the MQTT single-level wildcard "+", so one subscription hears the answer
// to every request number; request topics end in a slash.
const QVariantMap RfidManager::Defaults = {
    {QStringLiteral("rfid/base"), QStringLiteral("vaxo/rfid")},
    {QStringLiteral("rfid/pub_qos"), 0},
    {QStringLiteral("rfid/sub_qos"), 0},
    {QStringLiteral("rfid/card_type"), QStringLiteral("VaxoDESv3,VaxoDESv2,VaxoDOR,VaxoLUCv2,EMV")},
    {QStringLiteral("rfid/sub_info"), QStringLiteral("${rfid/base}/info")},
    {QStringLiteral("rfid/sub_status"), QStringLiteral("${rfid/base}/status")},
    {QStringLiteral("rfid/sub_config"), QStringLiteral("${rfid/base}/config")},
    {QStringLiteral("rfid/sub_error"), QStringLiteral("${rfid/base}/error")},
    {QStringLiteral("rfid/sub_card_found"), QStringLiteral("${rfid/base}/card/found")},
    {QStringLiteral("rfid/sub_card_removed"), QStringLiteral("${rfid/base}/card/removed")},
    {QStringLiteral("rfid/sub_card_autoread"), QStringLiteral("${rfid/base}/card/autoread")},
    {QStringLiteral("rfid/sub_enable"), QStringLiteral("${rfid/base}/enable/response/+")},
    {QStringLiteral("rfid/sub_disable"), QStringLiteral("${rfid/base}/disable/response/+")},
    {QStringLiteral("rfid/sub_card_create"), QStringLiteral("${rfid/base}/card/create/response/+")},
    {QStringLiteral("rfid/sub_card_read"), QStringLiteral("${rfid/base}/card/read/response/+")},
    {QStringLiteral("rfid/sub_card_write"), QStringLiteral("${rfid/base}/card/write/response/+")},
    {QStringLiteral("rfid/pub_info_get"), QStringLiteral("${rfid/base}/info/get")},
    {QStringLiteral("rfid/pub_status_get"), QStringLiteral("${rfid/base}/status/get")},
    {QStringLiteral("rfid/pub_config_get"), QStringLiteral("${rfid/base}/config/get")},
    {QStringLiteral("rfid/pub_config_set"), QStringLiteral("${rfid/base}/config/set")},
    {QStringLiteral("rfid/pub_enable"), QStringLiteral("${rfid/base}/enable/request/")},
    {QStringLiteral("rfid/pub_disable"), QStringLiteral("${rfid/base}/disable/request/")},
    {QStringLiteral("rfid/pub_card_create"), QStringLiteral("${rfid/base}/card/create/request/")},
    {QStringLiteral("rfid/pub_card_read"), QStringLiteral("${rfid/base}/card/read/request/")},
    {QStringLiteral("rfid/pub_card_write"), QStringLiteral("${rfid/base}/card/write/request/")},
    {QStringLiteral("rfid/pub_led_set"), QStringLiteral("${rfid/base}/led/set/request/")},
};

// Each key is one bit. A code with several bits set matches no entry, and QMap::value then returns
// an empty name.
const QMap<int, QString> RfidManager::CardType = {
    {1, QStringLiteral("ISO14443 Part4 Type A compatible transponder")},
    {2, QStringLiteral("ISO14443 Part4 Type B compatible transponder")},
    {4, QStringLiteral("Mifare Classic 1K")},
    {8, QStringLiteral("Mifare Classic 4K")},
    {16, QStringLiteral("Mifare Plus 2K")},
    {32, QStringLiteral("Mifare Plus 4K")},
    {64, QStringLiteral("Mifare Ultralight C or EV")},
    {128, QStringLiteral("Mifare Mini")},
    {256, QStringLiteral("Mifare DESFire EV1 or EV2")},
    {512, QStringLiteral("EMV")},
};

// d has no QObject parent; the destructor deletes it.
RfidManager::RfidManager(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , d(new RfidManagerPrivate(client))
{
    // Reader events are relayed unless held; d emits on the main thread, where the hold is
    // set too, so the flag needs no lock.
    using PrivateMapSignal = void (RfidManagerPrivate::*)(const QVariantMap&);
    using MapSignal = void (RfidManager::*)(const QVariantMap&);
    // Wraps one map signal in a lambda that tests mHeld at emission time, so a hold set later
    // drops that signal's documents from then on.
    const auto relay = [this](PrivateMapSignal from, MapSignal to) {
        // Using this as the context object ties the connection's lifetime to the facade.
        connect(d, from, this, [this, to](const QVariantMap& document) {
            if (!mHeld)
                emit(this->*to)(document);
        });
    };
    relay(&RfidManagerPrivate::info, &RfidManager::info);
    relay(&RfidManagerPrivate::status, &RfidManager::status);
    relay(&RfidManagerPrivate::config, &RfidManager::config);
    relay(&RfidManagerPrivate::error, &RfidManager::error);
    relay(&RfidManagerPrivate::cardFound, &RfidManager::cardFound);
    relay(&RfidManagerPrivate::cardRemoved, &RfidManager::cardRemoved);
    relay(&RfidManagerPrivate::cardAutoread, &RfidManager::cardAutoread);
    // enabled and disabled carry no map, so relay's signature does not fit and they get their own
    // gated lambdas.
    connect(d, &RfidManagerPrivate::enabled, this, [this] {
        if (!mHeld)
            emit enabled();
    });
    connect(d, &RfidManagerPrivate::disabled, this, [this] {
        if (!mHeld)
            emit disabled();
    });
    relay(&RfidManagerPrivate::cardCreated, &RfidManager::cardCreated);
    relay(&RfidManagerPrivate::cardRead, &RfidManager::cardRead);
    // A write already sent is followed to its end while held: its number and its reply
    // carry a ride that is on the card.
    connect(d, &RfidManagerPrivate::cardWritten, this, &RfidManager::cardWritten);
    // Not gated, so request numbers and replies stay paired while events are held.
    connect(d, &RfidManagerPrivate::cardWriteRequested, this, &RfidManager::cardWriteRequested);
    connect(d, &RfidManagerPrivate::cardWriteReply, this, &RfidManager::cardWriteReply);
    // Also ungated, so the end of a switching pause is never missed during a hold.
    connect(d, &RfidManagerPrivate::switchDue, this, &RfidManager::switchDue);
}

// Only sets the flag: documents dropped while held are not replayed when the hold is lifted.
void RfidManager::holdReaderEvents(bool hold)
{
    mHeld = hold;
}

RfidManager::~RfidManager()
{
    delete d;
}

QString RfidManager::serviceStatus() const
{
    return d->serviceStatus();
}

bool RfidManager::needsSwitching(bool on) const
{
    return d->needsSwitching(on);
}

bool RfidManager::maySwitch(bool on) const
{
    return d->maySwitch(on);
}

void RfidManager::renewSwitching()
{
    d->renewSwitching();
}

void RfidManager::getInfo()
{
    d->getInfo();
}

void RfidManager::getStatus()
{
    d->getStatus();
}

void RfidManager::getConfig()
{
    d->getConfig();
}

void RfidManager::setConfig()
{
    d->setConfig();
}

// By default the header passes autoread set to true.
void RfidManager::enable(const QVariantMap& data)
{
    d->enable(data);
}

void RfidManager::disable()
{
    d->disable();
}

void RfidManager::createCard(const QVariantMap& card)
{
    d->createCard(card);
}

void RfidManager::readCard(const QVariantMap& card)
{
    d->readCard(card);
}

void RfidManager::writeCard(const QVariantMap& card)
{
    d->writeCard(card);
}

// Unlike the other requests, the LED state is taken as a JSON object, not a map.
void RfidManager::ledSet(const QJsonObject& ledState)
{
    d->ledSet(ledState);
}
