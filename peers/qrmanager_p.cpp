#include "peers/qrmanager_p.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVector>

#include <algorithm>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"
#include "qr/qrcrypto.h"

namespace {

const char* const kTag = "[qr] ";

// Plaintext sizes of the binary ticket layouts.
constexpr int kV2Size = 48;
constexpr int kV21Size = 54;

void logInfo(const QString& text)
{
    qInfo().noquote().nospace() << kTag << text;
}

void logWarning(const QString& text)
{
    qWarning().noquote().nospace() << kTag << text;
}

}  // namespace

QRManagerPrivate::QRManagerPrivate(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , mClient(client)
    , mCrypto(mCryptoFactory.create(mConfig.get(QStringLiteral("qr/crypto")).toString()))
{
    connect(mClient, &manager::MqttClient::received, this, &QRManagerPrivate::onReceived);
    connect(mClient, &manager::MqttClient::disconnected, this, &QRManagerPrivate::onDisconnected);
    connect(&mSwitch, &peers::SwitchGuard::switchDue, this, &QRManagerPrivate::switchDue);

    peers::subscribeAll(mClient, mConfig, QStringLiteral("qr/sub_qos"),
                        {"qr/sub_info", "qr/sub_status", "qr/sub_data", "qr/sub_config", "qr/sub_error"});
}

QRManagerPrivate::~QRManagerPrivate()
{
    delete mCrypto;
}

QByteArray QRManagerPrivate::topicOf(const QString& key) const
{
    return peers::topicOf(mConfig, key);
}

// ---- commands ----

bool QRManagerPrivate::publishCommand(const QString& topicKey, const QByteArray& payload)
{
    return mClient->publish(payload, topicOf(topicKey), peers::qosOf(mConfig, QStringLiteral("qr/pub_qos")), false);
}

void QRManagerPrivate::enable()
{
    if (mEnabled && !mSwitch.waitingFor(false))
        return;
    logInfo(QStringLiteral("Enable request"));
    mSwitch.sent(true, publishCommand(QStringLiteral("qr/pub_enable"), QByteArrayLiteral("{}")), mServiceDown);
}

void QRManagerPrivate::disable()
{
    if (!mEnabled && !mSwitch.waitingFor(true))
        return;
    logInfo(QStringLiteral("Disable request"));
    mSwitch.sent(false, publishCommand(QStringLiteral("qr/pub_disable"), QByteArrayLiteral("{}")), mServiceDown);
}

void QRManagerPrivate::reset()
{
    logInfo(QStringLiteral("Reset request"));
    publishCommand(QStringLiteral("qr/pub_reset"), QByteArrayLiteral("{}"));
}

void QRManagerPrivate::getConfig()
{
    logInfo(QStringLiteral("Get configuration request"));
    publishCommand(QStringLiteral("qr/pub_getconfig"), QByteArrayLiteral("{}"));
}

void QRManagerPrivate::setConfig(const QVariantMap& config)
{
    const QByteArray payload = QJsonDocument(QJsonObject::fromVariantMap(config)).toJson(QJsonDocument::Indented);
    logInfo(QStringLiteral("Set configuration request:\n") + QString::fromUtf8(payload));
    publishCommand(QStringLiteral("qr/pub_setconfig"), payload);
}

// ---- what the scanner says ----

void QRManagerPrivate::onReceived(const QByteArray& data, const QByteArray& topic)
{
    // The connection is shared: whatever it carries is parsed before the topic is looked at.
    QJsonObject doc;
    if (!peers::readPayload(kTag, data, topic, doc))
        return;

    if (topic == topicOf(QStringLiteral("qr/sub_status")))
        onStatus(doc);
    else if (topic == topicOf(QStringLiteral("qr/sub_info")))
        onInfo(doc);
    else if (topic == topicOf(QStringLiteral("qr/sub_data")))
        onScan(doc);
    else if (topic == topicOf(QStringLiteral("qr/sub_config")))
        onConfig(doc);
    else if (topic == topicOf(QStringLiteral("qr/sub_error")))
        onError(doc);
}

void QRManagerPrivate::onStatus(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Received status response"));
    const bool service = doc.value(QStringLiteral("service")).toBool();
    const QJsonObject device = doc.value(QStringLiteral("device")).toObject();
    const bool active = device.value(QStringLiteral("active")).toBool();
    mEnabled = service && active && device.value(QStringLiteral("enabled")).toBool();
    mServiceDown = !service;
    mSwitch.reported(mEnabled, mServiceDown);
    calculateServiceStatus(service, active);
    emit status(doc.toVariantMap());
}

void QRManagerPrivate::holdScans(const QString& why)
{
    if (why == mHoldReason)
        return;
    // One line for a whole burst: a faulty scanner must not flood the log either.
    if (mHeldScans > 1)
        logWarning(QString::number(mHeldScans - 1) + QStringLiteral(" more scan(s) dropped: ") + mHoldReason);
    mHoldReason = why;
    mHeldScans = 0;
}

void QRManagerPrivate::onDisconnected()
{
    // What was on its way when the link dropped may never have reached the scanner.
    mSwitch.forget();
}

void QRManagerPrivate::calculateServiceStatus(bool service, bool active)
{
    mServiceStatus = peers::serviceStatusRating(service, active);
}

void QRManagerPrivate::onInfo(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Received info response"));
    emit info(doc.toVariantMap());
}

void QRManagerPrivate::onConfig(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Received config response"));
    emit config(doc.toVariantMap());
}

void QRManagerPrivate::onError(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Received operation error"));
    emit error(QStringLiteral("Command ") + doc.value(QStringLiteral("command")).toString()
               + QStringLiteral(" failed: ") + doc.value(QStringLiteral("error")).toString());
}

QString QRManagerPrivate::ticketFromPlaintext(QrCrypto& crypto, QVector<unsigned char>& plain, bool* corrupted)
{
    *corrupted = false;
    const bool text = std::all_of(plain.cbegin(), plain.cend(), [](unsigned char c) { return c < 0x80; });
    if (text) {
        const auto end = std::find(plain.cbegin(), plain.cend(), static_cast<unsigned char>(0));
        return QString::fromLocal8Bit(reinterpret_cast<const char*>(plain.constData()),
                                      static_cast<int>(end - plain.cbegin()));
    }
    if (plain.size() == kV2Size)
        return crypto.v2BinaryToAsciiQr(plain);
    if (plain.size() >= kV21Size)
        return crypto.v21BinaryToAsciiQr(plain);
    *corrupted = true;
    return QString();
}

void QRManagerPrivate::onScan(const QJsonObject& doc)
{
    logInfo(QStringLiteral("Received scanned data"));
    if (!mCrypto) {
        logWarning(QStringLiteral("No ticket decryptor available!"));
        return;
    }

    // Nothing was scanned: no ticket, and no transaction for the passenger to wait on. A
    // faulty scanner that sends such documents by the thousand must not keep the unit busy.
    const QJsonValue data = doc.value(QStringLiteral("data"));
    if (!data.isString() || data.toString().isEmpty()) {
        logWarning(QStringLiteral("Malformed Payload"));
        return;
    }

    // Held: dropped before the decryption, the costly part of a scan.
    if (!mHoldReason.isEmpty()) {
        if (mHeldScans++ == 0)
            logWarning(QStringLiteral("Scan dropped: ") + mHoldReason);
        return;
    }

    QVector<unsigned char> plain = mCrypto->decrypt(data.toString());
    if (plain.isEmpty()) {
        logWarning(QStringLiteral("Malformed Payload"));
        // The passenger still gets a verdict: an empty text is denied as no ticket.
        emit ticketScanned(QString());
        return;
    }

    bool corrupted = false;
    const QString ticket = ticketFromPlaintext(*mCrypto, plain, &corrupted);
    if (corrupted) {
        // No binary layout has this size: the empty text makes the validation deny the
        // ticket, and no layout is read past the plaintext's end.
        logWarning(QStringLiteral("Corrupted payload"));
    }

    logInfo(QStringLiteral("Decrypted ticket: ") + ticket);
    emit ticketScanned(ticket);
}
