#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace manager {
class MqttClient;
}

class QRManagerPrivate;

// Client of the barcode and QR scanner service: sends the scanner its commands, follows its
// status, info, configuration and error documents, and turns every scanned payload into
// the ticket's text (decrypted, binary layouts converted) for validation.
class QRManager : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    explicit QRManager(manager::MqttClient* client, QObject* parent = nullptr);
    ~QRManager() override;

    // "GOOD", "WARNING" or "CRITICAL" from the scanner's last status; empty before one came.
    QString serviceStatus() const;
    // Whether switching the scanner to `on` has work to do and starts no second command: it
    // is believed to be in the other state, no enable or disable waits for its answer, and
    // the pause after an unanswered one is over. Main thread only.
    bool needsSwitching(bool on) const;
    // Whether switching the scanner to `on` may be asked for now: no request of that kind waits
    // for its answer, and none was refused (or left unanswered) so recently that the pause
    // after it still runs. enable and disable do not ask it. Main thread only.
    bool maySwitch(bool on) const;
    // Something new is wanted of the scanner: the pause after an unanswered enable or disable
    // is over. Main thread only.
    void renewSwitching();
    // While `why` is not empty, every scan is dropped before it is decrypted and nothing is
    // emitted: the first one with a warning that gives `why`, the rest counted in one warning
    // when the hold ends or changes. Main thread only.
    void holdScans(const QString& why);

signals:
    // The validation worker takes these queued: main thread to worker, arguments copied.
    void status(const QVariantMap& status);
    void info(const QVariantMap& info);
    void config(const QVariantMap& config);
    void error(const QString& e);
    // The ticket text of a scanned payload; empty for a payload that does not decrypt or a
    // binary plaintext of no known layout. A scan without a text emits nothing.
    void ticketScanned(const QString& serialized);
    // The pause after an unanswered enable or disable has ended: needsSwitching may say yes
    // again. Main thread.
    void switchDue();

public slots:
    // Sent only while the scanner's last status did not report it enabled.
    void enable();
    // Sent only while the scanner's last status reported it enabled.
    void disable();
    void reset();
    void getConfig();
    void setConfig(const QVariantMap& config);

private:
    QRManagerPrivate* d;
};
