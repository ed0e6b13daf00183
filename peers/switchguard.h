#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace peers {

// The enable and disable requests of one device service (the card reader, the QR scanner),
// kept from hammering it. At most one waits for its answer; one that is refused, or that
// gets no answer within kAnswerMs, is not sent again before a pause that starts at
// kFirstPauseMs and doubles with each refusal in a row, up to kLongestPauseMs. The pause
// ends at once when the device shows the state that was asked for, when it is renewed (the
// caller wants something new), when the service goes away and when the connection drops.
// Main thread only, as the clients that own it.
class SwitchGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAnswerMs = 3000;
    static constexpr int kFirstPauseMs = 1000;
    static constexpr int kLongestPauseMs = 60000;

    // `tag` begins every log line, `device` names the device in them.
    SwitchGuard(const char* tag, const QString& device, QObject* parent = nullptr);

    // Whether a request to switch the device `on` may leave now: none of that kind waits
    // for its answer and no pause after a refused one runs.
    bool maySend(bool on) const;
    // Whether any request waits for its answer.
    bool waiting() const { return mPending != Pending::Nothing; }
    // Whether the request that waits switches the device `on`.
    bool waitingFor(bool on) const { return mPending == (on ? Pending::Enable : Pending::Disable); }

    // A request to switch `on` has gone out: `delivered` when the connection took it. One that
    // did not leave, or that went to a service known to be away, gets no answer.
    void sent(bool on, bool delivered, bool serviceAway);
    // The service answered a request to switch `on`.
    void answered(bool on, bool completed);
    // The device reports itself switched on (`on`) or off; `serviceAway` when its service is down.
    void reported(bool on, bool serviceAway);
    // The caller wants something new: the pause is over. What waits for its answer still does.
    void renew() { clearPause(); }
    // The connection dropped: nothing that was sent will be answered, and the pause is over.
    void forget();

signals:
    // A pause has ended: a request to switch `on` may go again.
    void switchDue(bool on);

private:
    enum class Pending { Nothing, Enable, Disable };
    void refused(bool on, const QString& how);
    void clearPause();
    QString requestName(bool on) const;

    const char* mTag;
    QString mDevice;
    Pending mPending = Pending::Nothing;
    QTimer mAnswerTimer;
    QTimer mPauseTimer;
    // The kind of request the running (or last) pause holds back, the pause's length and
    // how many requests of that kind were refused in a row.
    bool mPausedOn = false;
    int mPauseMs = 0;
    int mRefusals = 0;
};

}  // namespace peers
