#pragma once

#include <QString>
#include <QStringList>

namespace testsupport {

// Collects the syslog lines of the process-wide logger while it lives, e.g.
// "[    0.012] [warning] [settings] Location not found, keeping current /x".
// Information lines carry no level tag. Creates the logger when it does not exist. Starts,
// and clear() starts again, with no warning held back as a repeat (manager::warnRepeatLimited).
class LogCapture
{
public:
    LogCapture();
    // Stops collecting; later lines are dropped rather than sent to the machine's syslog.
    ~LogCapture();

    QStringList lines() const;
    // Whether some line contains `text`.
    bool contains(const QString& text) const;
    // Number of lines that contain `text`.
    int count(const QString& text) const;
    void clear();
};

}  // namespace testsupport
