#include "support/logcapture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace testsupport {

namespace {

// Log lines may come from any thread of the program.
QMutex gMutex;
QList<QPair<QtMsgType, QString>> gLines;

void handle(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&gMutex);
    gLines.append({type, msg});
}

}  // namespace

LogCapture::LogCapture()
{
    clear();
    mPrevious = qInstallMessageHandler(&handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(mPrevious);
}

bool LogCapture::has(QtMsgType type, const QString& line) const
{
    QMutexLocker lock(&gMutex);
    for (const auto& entry : gLines) {
        if (entry.first == type && entry.second == line)
            return true;
    }
    return false;
}

bool LogCapture::anyContains(const QString& text) const
{
    QMutexLocker lock(&gMutex);
    for (const auto& entry : gLines) {
        if (entry.second.contains(text))
            return true;
    }
    return false;
}

QStringList LogCapture::lines(QtMsgType type) const
{
    QMutexLocker lock(&gMutex);
    QStringList result;
    for (const auto& entry : gLines) {
        if (entry.first == type)
            result.append(entry.second);
    }
    return result;
}

int LogCapture::size() const
{
    QMutexLocker lock(&gMutex);
    return gLines.size();
}

void LogCapture::clear()
{
    QMutexLocker lock(&gMutex);
    gLines.clear();
}

}  // namespace testsupport
