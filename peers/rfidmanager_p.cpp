/*
 * Bridges the card reader's service and the rest of the program over a shared MQTT connection.
 * Public slots publish requests on configured topics, and onReceived parses every incoming message
 * and routes it by topic to a handler that logs it and re-emits it as a signal. Requests that
 * expect an answer carry a running request number as the last topic level, and the answers arrive
 * on wildcard filters matched by prefix. The SwitchGuard tracks enable and disable: it is told
 * when each is sent, answered, overtaken by a status report or lost to a disconnect, and it
 * signals when a paused switch may go again.
 */
#include "peers/rfidmanager_p.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonValue>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

// Opens every log line written here and is handed to readPayload with each message.
const char* const kTag = "[rfid] ";

void logInfo(const QString& text)
{
    qInfo().noquote().nospace() << kTag << text;
}

}  // namespace

RfidManagerPrivate::RfidManagerPrivate(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , mClient(client)
{
    // Every message on the shared connection arrives here, including ones meant for other clients;
    // onReceived keeps only the reader's topics.
    connect(mClient, &manager::MqttClient::received, this, &RfidManagerPrivate::onReceived);
    // A dropped link clears the guard's pending request and pause (see onDisconnected).
    connect(mClient, &manager::MqttClient::disconnected, this, &RfidManagerPrivate::onDisconnected);
    // The guard's signal carries the direction; the forwarded switchDue takes no argument, so Qt
    // drops it.
    connect(&mSwitch, &peers::SwitchGuard::switchDue, this, &RfidManagerPrivate::switchDue);

    // Subscribes once, at construction, with the QoS under rfid/sub_qos; the last five keys are
    // the answer filters that isResponseTopic matches by prefix.
    peers::subscribeAll(mClient, mConfig, QStringLiteral("rfid/sub_qos"),
                        {"rfid/sub_info", "rfid/sub_status", "rfid/sub_config", "rfid/sub_error",
                         "rfid/sub_card_found", "rfid/sub_card_removed", "rfid/sub_card_autoread", "rfid/sub_enable",
                         "rfid/sub_disable", "rfid/sub_card_create", "rfid/sub_card_read", "rfid/sub_card_write"});
}

QByteArray RfidManagerPrivate::topicOf(const QString& key) const
{
    // Resolved again on every call, including once per candidate topic for each received message.
    return peers::topicOf(mConfig, key);
}

// ---- requests ----

void RfidManagerPrivate::publishGet(const QString& topicKey, const char* what)
{
    // Get requests carry no request number: the topic is the configured one as is, the payload is
    // an empty object and the message is not retained.
    logInfo(QString::fromLatin1(what));
    mClient->publish(QByteArrayLiteral("{}"), topicOf(topicKey), peers::qosOf(mConfig, QStringLiteral("rfid/pub_qos")),
                     false);
}

qint32 RfidManagerPrivate::publishRequest(const QString& topicKey, const char* what, const QByteArray& payload,
                                          bool* sent)
{
    // The number is read before the counter moves on, so the first request is 0. With the counter
    // at 5, "5" is appended to the topic, 5 is returned and the counter becomes 6.
    const qint32 number = mRequestCounter;
    const QByteArray id = QByteArray::number(number);
    logInfo(QStringLiteral("%1 request (%2)").arg(QString::fromLatin1(what), QString::fromLatin1(id)));
    // The counter advances even when publish fails, so a failed request's number is not reused.
    ++mRequestCounter;
    const bool published = mClient->publish(payload, topicOf(topicKey) + id,
                                            peers::qosOf(mConfig, QStringLiteral("rfid/pub_qos")), false);
    // sent is optional; only enable and disable pass it, so the guard knows whether an answer can
    // come.
    if (sent)
        *sent = published;
    return number;
}

void RfidManagerPrivate::getInfo()
{
    publishGet(QStringLiteral("rfid/pub_info_get"), "Get info");
}

void RfidManagerPrivate::getStatus()
{
    publishGet(QStringLiteral("rfid/pub_status_get"), "Get status");
}

void RfidManagerPrivate::getConfig()
{
    publishGet(QStringLiteral("rfid/pub_config_get"), "Get config");
}

void RfidManagerPrivate::setConfig()
{
    // The reader takes no configuration from us yet.
    logInfo(QStringLiteral("Set config (TBD)"));
}

void RfidManagerPrivate::enable(const QVariantMap& data)
{
    // Skipped when the reader already counts as enabled, unless a disable still waits for its
    // answer: that disable may yet switch the reader off, so the enable must still go out.
    if (mEnabled && !mSwitch.waitingFor(false))
        return;
    bool sent = false;
    publishRequest(QStringLiteral("rfid/pub_enable"), "Enable", peers::compactJson(QJsonObject::fromVariantMap(data)),
                   &sent);
    // Tells the guard the direction, whether the connection took the message and whether the
    // service was last reported down; if the message was not taken or the service is down, no
    // answer is awaited and no answer timer runs.
    mSwitch.sent(true, sent, mServiceDown);
}

void RfidManagerPrivate::disable()
{
    // Mirrors enable: skipped when the reader is already disabled, unless an enable waits for its
    // answer.
    if (!mEnabled && !mSwitch.waitingFor(true))
        return;
    bool sent = false;
    publishRequest(QStringLiteral("rfid/pub_disable"), "Disable", QByteArrayLiteral("{}"), &sent);
    mSwitch.sent(false, sent, mServiceDown);
}

void RfidManagerPrivate::createCard(const QVariantMap& card)
{
    // Card requests bypass the guard, and the request number is dropped; onCardCreated emits the
    // answer whatever it says.
    publishRequest(QStringLiteral("rfid/pub_card_create"), "Create card",
                   peers::compactJson(QJsonObject::fromVariantMap(card)));
}

void RfidManagerPrivate::readCard(const QVariantMap& card)
{
    // Like createCard; the answer reaches onCardRead.
    publishRequest(QStringLiteral("rfid/pub_card_read"), "Read card",
                   peers::compactJson(QJsonObject::fromVariantMap(card)));
}

void RfidManagerPrivate::writeCard(const QVariantMap& card)
{
    const qint32 number = publishRequest(QStringLiteral("rfid/pub_card_write"), "Write card",
                                         peers::compactJson(QJsonObject::fromVariantMap(card)));
    // The request number goes out with the card so a listener can pair it with cardWriteReply,
    // which recovers the same number from the answer's topic.
    emit cardWriteRequested(number, card);
}

void RfidManagerPrivate::ledSet(const QJsonObject& ledState)
{
    // The object is sent as compact JSON directly, without a round trip through a variant map.
    publishRequest(QStringLiteral("rfid/pub_led_set"), "Set leds", peers::compactJson(ledState));
}

// ---- what the reader says ----

void RfidManagerPrivate::onReceived(const QByteArray& data, const QByteArray& topic)
{
    // The connection is shared: whatever it carries is parsed before the topic is looked at.
    QJsonObject doc;
    // Messages that readPayload rejects are dropped before any topic check.
    if (!peers::readPayload(kTag, data, topic, doc))
        return;

    // Exact topics are compared first, then the answer filters by prefix; each comparison resolves
    // its topic from the configuration again.
    if (topic == topicOf(QStringLiteral("rfid/sub_info")))
        onInfo(doc);
    else if (topic == topicOf(QStringLiteral("rfid/sub_status")))
        onStatus(doc);
    else if (topic == topicOf(QStringLiteral("rfid/sub_config")))
        onConfig(doc);
    else if (topic == topicOf(QStringLiteral("rfid/sub_error")))
        onError(doc);
    else if (topic == topicOf(QStringLiteral("rfid/sub_card_found")))
        onCardFound(doc);
    else if (topic == topicOf(QStringLiteral("rfid/sub_card_removed")))
        onCardRemoved(doc);
    else if (topic == topicOf(QStringLiteral("rfid/sub_card_autoread")))
        onCardAutoread(doc);
    else if (isResponseTopic(topic, QStringLiteral("rfid/sub_enable")))
        onEnabled(doc);
    else if (isResponseTopic(topic, QStringLiteral("rfid/sub_disable")))
        onDisabled(doc);
    else if (isResponseTopic(topic, QStringLiteral("rfid/sub_card_create")))
        onCardCreated(doc);
    else if (isResponseTopic(topic, QStringLiteral("rfid/sub_card_read")))
        onCardRead(doc);
    else if (isResponseTopic(topic, QStringLiteral("rfid/sub_card_write")))
        onCardWritten(doc, topic);
    // Anything else belongs to another client of the connection.
}

bool RfidManagerPrivate::isResponseTopic(const QByteArray& topic, const QString& key) const
{
    // The filter ends in "+": whatever follows its prefix is the request number.
    QByteArray prefix = topicOf(key);
    // chop(1) strips the trailing wildcard: a filter "r/enable/+" leaves "r/enable/", which
    // "r/enable/7" starts with. A bare "r/enable/" with no number also passes.
    prefix.chop(1);
    return topic.startsWith(prefix);
}

bool RfidManagerPrivate::logResponse(const QJsonObject& doc, const char* what) const
{
    const QString name = QString::fromLatin1(what);
    logInfo(name + QStringLiteral(" response received"));
    // Through QVariant, a JSON true or a non-zero number counts as completed; a missing key or
    // false counts as failed.
    const bool completed = doc.value(QStringLiteral("completed")).toVariant().toBool();
    logInfo(name + (completed ? QStringLiteral(" request succeeded") : QStringLiteral(" request failed")));
    return completed;
}

void RfidManagerPrivate::onInfo(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Info received"));
    emit info(doc.toVariantMap());
}

void RfidManagerPrivate::onStatus(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Status received"));
    const QJsonObject device = doc.value(QStringLiteral("device")).toObject();
    // A device "state" above 1 counts as enabled: 2 gives true, while 1 or a missing state (read
    // as 0) gives false.
    mEnabled = device.value(QStringLiteral("state")).toInt() > 1;
    // A missing "service" key reads as false, so the service then counts as down.
    const bool service = doc.value(QStringLiteral("service")).toBool();
    // A switch still unanswered stays on record while the reader shows the other state: this
    // document may be older than the request (the retained one, handed out again after a
    // reconnect). A reader that went away has forgotten it.
    mServiceDown = !service;
    // With the service down, the guard forgets its pending request and pause; otherwise, a pending
    // request and a pause for the state now shown are cleared.
    mSwitch.reported(mEnabled, mServiceDown);

    // Without its secure access modules the reader cannot check a single card.
    const bool samsPresent = service && !device.value(QStringLiteral("sams")).toArray().isEmpty();
    const bool active = device.value(QStringLiteral("active")).toBool();
    // Both conditions fold into the first argument, so an empty sams array rates like a missing
    // service.
    calculateServiceStatus(service && samsPresent, active);
    emit status(doc.toVariantMap());
}

void RfidManagerPrivate::calculateServiceStatus(bool service, bool active)
{
    // Kept for serviceStatus(); only onStatus refreshes it.
    mServiceStatus = peers::serviceStatusRating(service, active);
}

void RfidManagerPrivate::onConfig(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Config received"));
    emit config(doc.toVariantMap());
}

void RfidManagerPrivate::onError(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Error received"));
    emit error(doc.toVariantMap());
}

void RfidManagerPrivate::onCardFound(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Card found received"));
    emit cardFound(doc.toVariantMap());
}

void RfidManagerPrivate::onCardRemoved(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Card removed received"));
    emit cardRemoved(doc.toVariantMap());
}

void RfidManagerPrivate::onCardAutoread(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Card autoread received"));
    emit cardAutoread(doc.toVariantMap());
}

void RfidManagerPrivate::onEnabled(const QJsonObject& doc)
{
    // Failed or not, the request has its answer; a refusal pauses the next one.
    const bool completed = logResponse(doc, "Enable");
    // The guard ignores an answer when no request of this kind waits, yet mEnabled below is still
    // set from a completed one.
    mSwitch.answered(true, completed);
    if (!completed)
        return;
    mEnabled = true;
    emit enabled();
}

void RfidManagerPrivate::onDisabled(const QJsonObject& doc)
{
    const bool completed = logResponse(doc, "Disable");
    // As in onEnabled, a completed answer sets mEnabled even when the guard was not waiting for
    // it.
    mSwitch.answered(false, completed);
    if (!completed)
        return;
    mEnabled = false;
    emit disabled();
}

// mEnabled and mServiceDown keep their values; the next status report sets them.
void RfidManagerPrivate::onDisconnected()
{
    // What was on its way when the link dropped may never have reached the reader.
    mSwitch.forget();
}

void RfidManagerPrivate::onCardCreated(const QJsonObject& doc)
{
    // The outcome reaches only the log; the document is emitted whether completed or not.
    logResponse(doc, "Card create");
    emit cardCreated(doc.toVariantMap());
}

void RfidManagerPrivate::onCardRead(const QJsonObject& doc)
{
    logResponse(doc, "Card read");
    emit cardRead(doc.toVariantMap());
}

void RfidManagerPrivate::onCardWritten(const QJsonObject& doc, const QByteArray& topic)
{
    logResponse(doc, "Card write");
    const QVariantMap card = doc.toVariantMap();
    bool ok = false;
    // The number is the text after the last "/": ".../card_write/12" gives 12, while a non-numeric
    // tail makes ok false and the reply carries -1.
    const int number = topic.mid(topic.lastIndexOf('/') + 1).toInt(&ok);
    // cardWritten goes out first, then cardWriteReply with the same map.
    emit cardWritten(card);
    emit cardWriteReply(ok ? number : -1, card);
}
