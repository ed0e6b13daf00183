#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVector>
#include <QVariantMap>

#include "manager/configuration.h"
#include "peers/switchguard.h"
#include "qr/qrcryptofactory.h"

class QrCrypto;

namespace manager {
class MqttClient;
}

class QRManagerPrivate : public QObject
{
    Q_OBJECT
public:
    explicit QRManagerPrivate(manager::MqttClient* client, QObject* parent = nullptr);
    ~QRManagerPrivate() override;

    QString serviceStatus() const { return mServiceStatus; }
    bool needsSwitching(bool on) const { return !mSwitch.waiting() && mEnabled != on && mSwitch.maySend(on); }
    // Whether a switch to `on` may be asked for now: none waits for its answer and no pause
    // after a refused one runs. enable and disable themselves do not ask.
    bool maySwitch(bool on) const { return mSwitch.maySend(on); }
    // Something new is wanted of the scanner: maySwitch says yes at once.
    void renewSwitching() { mSwitch.renew(); }
    void holdScans(const QString& why);

    // The ticket text of a decrypted plaintext: text up to its first zero byte, or one of
    // the two binary layouts converted by `crypto`. A binary plaintext of no known size
    // gives an empty text and sets `corrupted`.
    static QString ticketFromPlaintext(QrCrypto& crypto, QVector<unsigned char>& plain, bool* corrupted);

signals:
    void status(const QVariantMap& status);
    void info(const QVariantMap& info);
    void config(const QVariantMap& config);
    void error(const QString& e);
    void ticketScanned(const QString& serialized);
    // A refused switch may be asked for again.
    void switchDue();

public slots:
    void enable();
    void disable();
    void reset();
    void getConfig();
    void setConfig(const QVariantMap& config);

private slots:
    void onReceived(const QByteArray& data, const QByteArray& topic);
    void onStatus(const QJsonObject& doc);
    void onInfo(const QJsonObject& doc);
    void onConfig(const QJsonObject& doc);
    void onError(const QJsonObject& doc);
    void onScan(const QJsonObject& doc);
    void onDisconnected();

private:
    void calculateServiceStatus(bool service, bool active);
    // True when the connection took the command.
    bool publishCommand(const QString& topicKey, const QByteArray& payload);
    QByteArray topicOf(const QString& key) const;

    Configuration mConfig{nullptr};
    manager::MqttClient* mClient = nullptr;
    QrCryptoFactory mCryptoFactory;
    QrCrypto* mCrypto = nullptr;
    bool mEnabled = false;
    // The switch that waits for its answer, a status that shows the state asked for, and the
    // pause after one that got none: a flag that an unanswered command of the other kind is
    // about to change does not hold back the next command, and while one waits no second is
    // sent on the scanner's word alone (needsSwitching). A status of the other state may be
    // older than the command (the retained one, handed out again after a reconnect) and does
    // not end it; the scanner service going away and the connection dropping do.
    peers::SwitchGuard mSwitch{"[qr] ", QStringLiteral("the QR scanner")};
    // The scanner's last status said its service is down.
    bool mServiceDown = false;
    // Why scans are dropped now (none when empty), and how many have been since it was said.
    QString mHoldReason;
    int mHeldScans = 0;
    QString mServiceStatus;
};
