#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace manager {
class MqttClient;
}

class RfidManagerPrivate;

// Client of the card-reader service. Every document the reader publishes leaves as one
// signal carrying it as a map; every request to the reader leaves as one MQTT message with
// the request number as its last topic level. Several instances may share one connection:
// each hears every message of it and keeps its own counter, enabled flag and rating.
class RfidManager : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    // Chip code of a card-found document ("type") to its display name.
    static const QMap<int, QString> CardType;

    // The reader's outcome codes of a bank-card transaction ("error" "code"); 400 is a
    // transaction that ended without error. 427 and 440 to 469 are not the reader's.
    enum Error : int {
        EmvNoError = 400,
        EmvError401, EmvError402, EmvError403, EmvError404, EmvError405, EmvError406,
        EmvError407, EmvError408, EmvError409, EmvError410, EmvError411, EmvError412,
        EmvError413, EmvError414, EmvError415, EmvError416, EmvError417, EmvError418,
        EmvError419, EmvError420, EmvError421, EmvError422, EmvError423, EmvError424,
        EmvError425, EmvError426,
        EmvError428 = 428, EmvError429, EmvError430, EmvError431, EmvError432, EmvError433,
        EmvError434, EmvError435, EmvError436, EmvError437, EmvError438, EmvError439,
        EmvError470 = 470, EmvError471, EmvError472, EmvError473, EmvError474, EmvError475,
    };
    Q_ENUM(Error)

    explicit RfidManager(manager::MqttClient* client, QObject* parent = nullptr);
    ~RfidManager() override;

    // While held, every reader document is dropped, not deferred, except what follows a
    // write: its number, its reply and the written card. Main thread only.
    void holdReaderEvents(bool hold);

    // "GOOD", "WARNING" or "CRITICAL" from the reader's last status; empty before one came.
    QString serviceStatus() const;
    // Whether switching the reader to `on` has work to do and starts no second request: it
    // is believed to be in the other state, no enable or disable waits for its answer, and
    // the pause after a refused (or unanswered) one is over. Main thread only.
    bool needsSwitching(bool on) const;
    // Whether switching the reader to `on` may be asked for now: no request of that kind waits
    // for its answer, and none was refused (or left unanswered) so recently that the pause
    // after it still runs. enable and disable do not ask it. Main thread only.
    bool maySwitch(bool on) const;
    // Something new is wanted of the reader: the pause after a refused enable or disable is
    // over. Main thread only.
    void renewSwitching();

signals:
    // The validation worker takes these queued: main thread to worker, maps copied.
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
    // The number of each write request as it leaves, with the image it carries, and the
    // number a write reply answers (its topic's last level; -1 when that is no number), so
    // that a caller can tell whose write a reply answers.
    void cardWriteRequested(int requestId, const QVariantMap& card);
    void cardWriteReply(int requestId, const QVariantMap& card);
    // The pause after a refused or unanswered enable or disable has ended: needsSwitching
    // may say yes again. Main thread.
    void switchDue();

public slots:
    void getInfo();
    void getStatus();
    void getConfig();
    void setConfig();
    // Sends nothing while the reader is believed to be reading.
    void enable(const QVariantMap& data = QVariantMap{{QStringLiteral("autoread"), true}});
    // Sends nothing while the reader is believed not to be reading.
    void disable();
    void createCard(const QVariantMap& card);
    void readCard(const QVariantMap& card);
    // The validation worker and card inspection invoke these two by name, queued.
    void writeCard(const QVariantMap& card);
    void ledSet(const QJsonObject& ledState);

private:
    RfidManagerPrivate* d;
    bool mHeld = false;
};
