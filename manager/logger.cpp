#include "manager/logger.h"

#include <QLoggingCategory>

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace manager {

namespace {

const char* const LevelRules[] = {
    "*=true\n*.warning=false\n*.info=false\n*.debug=false\nqt.*=false",
    "*=true\n*.info=false\n*.debug=false\nqt.*=false",
    "*=true\n*.debug=false\nqt.*=false",
    "*=true\nqt.*=false",
    "*=true",
};

const char* const PlainPattern =
    "%{if-fatal}%{function} at %{file}:%{line} (%{pid}:%{threadid}:%{qthreadptr}) - %{endif}%{message}";

const char* const ColorPattern =
    "%{if-category}[%{category}] %{endif}"
    "%{if-info}%{message}%{endif}"
    "%{if-warning}\033[33m%{message}\033[39m%{endif}"
    "%{if-debug}\033[35m%{message}\033[39m%{endif}"
    "%{if-critical}\033[31m%{message}\033[39m%{endif}"
    "%{if-fatal}%{function} at %{file}:%{line} (%{pid}:%{threadid}:%{qthreadptr}) - \033[31m%{message}\033[39m%{endif}";

double wallClockMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (double(now.tv_sec) * 1e9 + double(now.tv_nsec)) / 1e6;
}

void writeToSyslog(int priority, const char* line)
{
    syslog(priority, "%s", line);
}

}  // namespace

Logger* Logger::instance()
{
    static Logger* logger = new Logger;
    return logger;
}

Logger::Logger()
    : mStartTime(wallClockMs())
{
    setColor(false);
    setLevel(Info);
    qInstallMessageHandler(&Logger::handleMessage);
}

QMutex* Logger::getMutex()
{
    return &mMutex;
}

bool Logger::getSyslog() const
{
    return mSyslog;
}

bool Logger::getStderr() const
{
    return mStderr;
}

double Logger::getStartTime() const
{
    return mStartTime;
}

void Logger::setSyslog(bool enabled)
{
    QMutexLocker lock(&mMutex);
    mSyslog = enabled;
}

void Logger::setStderr(bool enabled)
{
    QMutexLocker lock(&mMutex);
    mStderr = enabled;
}

void Logger::setColor(bool enabled)
{
    QMutexLocker lock(&mMutex);
    qSetMessagePattern(enabled ? ColorPattern : PlainPattern);
}

void Logger::setLevel(Level level)
{
    if (level < Error || level > All)
        return;
    QMutexLocker lock(&mMutex);
    QLoggingCategory::setFilterRules(LevelRules[level]);
}

void Logger::setLevel(int level)
{
    switch (level) {
    case Error:
    case Warning:
    case Debug:
    case All:
        setLevel(Level(level));
        break;
    default:
        setLevel(Info);
        break;
    }
}

void Logger::setSyslogWriter(SyslogWriter writer)
{
    QMutexLocker lock(&mMutex);
    mSyslogWriter = writer;
}

// Runs on whichever thread logged; the mutex keeps lines of different threads whole.
void Logger::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Logger* logger = instance();
    logger->mMutex.lock();

    const QByteArray text = qFormatLogMessage(type, context, message).toUtf8();
    const double seconds = (wallClockMs() - logger->getStartTime()) / 1000.0;

    if (logger->getSyslog()) {
        int priority = LOG_INFO;
        const char* format = "[%9.03f] ";
        switch (type) {
        case QtDebugMsg:
            priority = LOG_DEBUG;
            format = "[%9.03f] [debug] ";
            break;
        case QtWarningMsg:
            priority = LOG_WARNING;
            format = "[%9.03f] [warning] ";
            break;
        case QtCriticalMsg:
            priority = LOG_CRIT;
            format = "[%9.03f] [error] ";
            break;
        case QtFatalMsg:
            priority = LOG_ERR;
            format = "[%9.03f] [fatal] ";
            break;
        case QtInfoMsg:
            break;
        }
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, format, seconds);
        const QByteArray line = QByteArray(prefix) + text;
        (logger->mSyslogWriter ? logger->mSyslogWriter : writeToSyslog)(priority, line.constData());
    }
    if (logger->getStderr()) {
        std::fprintf(stderr, "[%9.03f] %s\n", seconds, text.constData());
        std::fflush(stderr);
    }
    if (type == QtFatalMsg)
        std::abort();

    logger->mMutex.unlock();
}

}  // namespace manager
