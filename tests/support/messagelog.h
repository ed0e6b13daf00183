#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

// Collects the messages that any thread logs while it lives, with their levels, as the
// program writes them (one message a line, tag first; no syslog prefix). With a prefix,
// only the messages that start with it. Replaces the message handler meanwhile, so the
// collected lines reach neither syslog nor stderr. Starts, and clear() starts again, with no
// warning held back as a repeat (manager::warnRepeatLimited).
class MessageLog
{
public:
    explicit MessageLog(const QString& prefix = QString());
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    QStringList lines() const;
    QStringList lines(QtMsgType type) const;
    // Whether this exact line was logged at this level.
    bool has(QtMsgType type, const QString& line) const;
    // Whether some line contains `text`.
    bool anyContains(const QString& text) const;
    // Number of lines equal to `line`.
    int count(const QString& line) const;
    int countStartingWith(const QString& prefix) const;
    void clear();
};

}  // namespace testsupport
