#pragma once

#include <QDebug>

// The log lines of one component: its tag, then the pieces with nothing put between them
// (no blanks, no quotes), so that 12 followed by "ms" reads "12ms".
class TaggedLog
{
public:
    explicit constexpr TaggedLog(const char* tag)
        : mTag(tag)
    {
    }

    QDebug debug() const { return qDebug().noquote().nospace() << mTag; }
    QDebug info() const { return qInfo().noquote().nospace() << mTag; }
    QDebug warning() const { return qWarning().noquote().nospace() << mTag; }
    QDebug critical() const { return qCritical().noquote().nospace() << mTag; }

    // For the shared checks that write their lines under their caller's tag.
    QString tag() const { return QString::fromUtf8(mTag); }

private:
    const char* mTag;
};
