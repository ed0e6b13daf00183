#include "peers/switchguard.h"

#include <QDebug>

#include <algorithm>

namespace peers {

SwitchGuard::SwitchGuard(const char* tag, const QString& device, QObject* parent)
    : QObject(parent)
    , mTag(tag)
    , mDevice(device)
{
    mAnswerTimer.setSingleShot(true);
    mPauseTimer.setSingleShot(true);
    connect(&mAnswerTimer, &QTimer::timeout, this, [this] {
        if (waiting())
            refused(mPending == Pending::Enable,
                    QStringLiteral("not answered within %1 s").arg(kAnswerMs / 1000));
    });
    connect(&mPauseTimer, &QTimer::timeout, this, [this] { emit switchDue(mPausedOn); });
}

QString SwitchGuard::requestName(bool on) const
{
    return on ? QStringLiteral("Enable request") : QStringLiteral("Disable request");
}

bool SwitchGuard::maySend(bool on) const
{
    return !waitingFor(on) && !(mPauseTimer.isActive() && mPausedOn == on);
}

void SwitchGuard::sent(bool on, bool delivered, bool serviceAway)
{
    // A request of the other kind is a new want: the refusals of the old one no longer count.
    if (mPausedOn != on)
        clearPause();
    mPauseTimer.stop();
    if (!delivered || serviceAway) {
        mPending = Pending::Nothing;
        mAnswerTimer.stop();
        return;
    }
    mPending = on ? Pending::Enable : Pending::Disable;
    mAnswerTimer.start(kAnswerMs);
}

void SwitchGuard::answered(bool on, bool completed)
{
    // Another client of the same service (or an answer that came too late) is not ours to judge.
    if (!waitingFor(on))
        return;
    mPending = Pending::Nothing;
    mAnswerTimer.stop();
    if (!completed)
        refused(on, QStringLiteral("refused"));
}

void SwitchGuard::reported(bool on, bool serviceAway)
{
    // A service that went away has forgotten what it was asked; once back it is asked anew.
    if (serviceAway) {
        forget();
        return;
    }
    if (waitingFor(on)) {
        mPending = Pending::Nothing;
        mAnswerTimer.stop();
    }
    if (mRefusals > 0 && mPausedOn == on) {
        qInfo().noquote().nospace() << mTag << mDevice << " switched " << (on ? "on" : "off") << " after "
                                    << mRefusals << " refused request(s)";
        clearPause();
    }
}

void SwitchGuard::forget()
{
    mPending = Pending::Nothing;
    mAnswerTimer.stop();
    clearPause();
}

void SwitchGuard::refused(bool on, const QString& how)
{
    mPending = Pending::Nothing;
    mAnswerTimer.stop();
    if (mPausedOn != on)
        clearPause();
    mPausedOn = on;
    mPauseMs = mPauseMs == 0 ? kFirstPauseMs : std::min(2 * mPauseMs, kLongestPauseMs);
    // Once per series: a device that refuses for hours must not fill the log.
    if (++mRefusals == 1) {
        qWarning().noquote().nospace() << mTag << requestName(on) << " " << how << ": " << mDevice
                                       << " asked again after a pause of " << kFirstPauseMs / 1000
                                       << " s, doubled at each further refusal up to " << kLongestPauseMs / 1000
                                       << " s";
    }
    mPauseTimer.start(mPauseMs);
}

void SwitchGuard::clearPause()
{
    mPauseTimer.stop();
    mPauseMs = 0;
    mRefusals = 0;
}

}  // namespace peers
