#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "manager/configuration.h"
#include "peers/switchguard.h"

namespace manager {
class MqttClient;
}

class RfidManagerPrivate : public QObject
{
    Q_OBJECT
public:
    explicit RfidManagerPrivate(manager::MqttClient* client, QObject* parent = nullptr);

    QString serviceStatus() const { return mServiceStatus; }
    bool needsSwitching(bool on) const { return !mSwitch.waiting() && mEnabled != on && mSwitch.maySend(on); }
    // Whether a switch to `on` may be asked for now: none waits for its answer and no pause
    // after a refused one runs. enable and disable themselves do not ask.
    bool maySwitch(bool on) const { return mSwitch.maySend(on); }
    // Something new is wanted of the reader: maySwitch says yes at once.
    void renewSwitching() { mSwitch.renew(); }

signals:
    void info(const QVariantMap& info);
    void status(const QVariantMap& status);
    void config(const QVariantMap& config);
    void error(const QVariantMap& error);
    void cardFound(const QVariantMap& found);
    void cardRemoved(const QVariantMap& removed);
    void cardAutoread(const QVariantMap& autoread);
    void enabled();
    void disabled();
    void cardCreated(const QVariantMap& card);
    void cardRead(const QVariantMap& card);
    void cardWritten(const QVariantMap& card);
    void cardWriteRequested(int requestId, const QVariantMap& card);
    void cardWriteReply(int requestId, const QVariantMap& card);
    // A refused switch may be asked for again.
    void switchDue();

public slots:
    void getInfo();
    void getStatus();
    void getConfig();
    void setConfig();
    void enable(const QVariantMap& data);
    void disable();
    void createCard(const QVariantMap& card);
    void readCard(const QVariantMap& card);
    void writeCard(const QVariantMap& card);
    void ledSet(const QJsonObject& ledState);

private slots:
    void onReceived(const QByteArray& data, const QByteArray& topic);
    void onInfo(const QJsonObject& doc);
    void onStatus(const QJsonObject& doc);
    void onConfig(const QJsonObject& doc);
    void onError(const QJsonObject& doc);
    void onCardFound(const QJsonObject& doc);
    void onCardRemoved(const QJsonObject& doc);
    void onCardAutoread(const QJsonObject& doc);
    void onEnabled(const QJsonObject& doc);
    void onDisabled(const QJsonObject& doc);
    void onCardCreated(const QJsonObject& doc);
    void onCardRead(const QJsonObject& doc);
    void onCardWritten(const QJsonObject& doc, const QByteArray& topic);
    void onDisconnected();

private:
    bool isResponseTopic(const QByteArray& topic, const QString& key) const;
    void calculateServiceStatus(bool service, bool active);
    // Publishes `payload` on the prefix in `topicKey` followed by the next request number;
    // `what` names the request in the log line. Returns the request number used; `sent`
    // tells whether the connection took the message.
    qint32 publishRequest(const QString& topicKey, const char* what, const QByteArray& payload,
                          bool* sent = nullptr);
    void publishGet(const QString& topicKey, const char* what);
    // Logs the response's outcome; true when "completed" is true.
    bool logResponse(const QJsonObject& doc, const char* what) const;
    QByteArray topicOf(const QString& key) const;

    Configuration mConfig{nullptr};
    manager::MqttClient* mClient = nullptr;
    qint32 mRequestCounter = 0;
    bool mEnabled = false;
    // The enable or disable that waits for its answer, and the pause after a refused one: a
    // flag that an unanswered request of the other kind is about to change does not hold
    // back the next request, and while one waits no second is sent on the reader's word
    // alone (needsSwitching). A reader that was away never answers what it did not hear.
    peers::SwitchGuard mSwitch{"[rfid] ", QStringLiteral("the card reader")};
    // The reader's last status said its service is down.
    bool mServiceDown = false;
    QString mServiceStatus;
};
