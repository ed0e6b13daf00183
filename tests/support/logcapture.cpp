#include "support/logcapture.h"

#include <QMutexLocker>

#include "manager/logger.h"

namespace testsupport {

namespace {

// Guarded by the logger's mutex: the writer runs inside the logger's handler.
QStringList capturedLines;

void captureLine(int, const char* line)
{
    capturedLines.append(QString::fromUtf8(line));
}

void discardLine(int, const char*) {}

}  // namespace

LogCapture::LogCapture()
{
    manager::Logger* logger = manager::Logger::instance();
    {
        QMutexLocker lock(logger->getMutex());
        capturedLines.clear();
    }
    // A warning that an earlier test caused a moment ago must not hide this test's own.
    manager::forgetRepeatedWarnings();
    logger->setSyslogWriter(captureLine);
}

LogCapture::~LogCapture()
{
    manager::Logger::instance()->setSyslogWriter(discardLine);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(manager::Logger::instance()->getMutex());
    return capturedLines;
}

bool LogCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

int LogCapture::count(const QString& text) const
{
    int found = 0;
    for (const QString& line : lines())
        found += line.contains(text) ? 1 : 0;
    return found;
}

void LogCapture::clear()
{
    manager::forgetRepeatedWarnings();
    QMutexLocker lock(manager::Logger::instance()->getMutex());
    capturedLines.clear();
}

}  // namespace testsupport
