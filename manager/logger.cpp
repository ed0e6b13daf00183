#include "manager/logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QTimer>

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
    mStderrDecided = true;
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
    // Until the stderr setting is applied, the settings and the command line are not read yet:
    // a warning or worse (a fatal start-up error above all) must still reach whoever started
    // the process, not syslog alone.
    if (logger->getStderr() || (!logger->mStderrDecided && type != QtDebugMsg && type != QtInfoMsg)) {
        std::fprintf(stderr, "[%9.03f] %s\n", seconds, text.constData());
        std::fflush(stderr);
    }
    if (type == QtFatalMsg)
        std::abort();

    logger->mMutex.unlock();
}

namespace {

// The texts logged in the last second and how often each came again since. Warnings come
// from the main thread and the validation worker; the counts go out on the main thread.
struct RepeatedWarnings {
    QMutex mutex;
    QHash<QString, int> suppressed;
    quint64 generation = 0;
};

RepeatedWarnings& repeatedWarnings()
{
    static RepeatedWarnings* repeated = new RepeatedWarnings;
    return *repeated;
}

constexpr int RepeatWindowMs = 1000;

void closeRepeatWindow(const QString& text, quint64 generation);

void openRepeatWindow(const QString& text, quint64 generation)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app)
        QTimer::singleShot(RepeatWindowMs, app, [text, generation] { closeRepeatWindow(text, generation); });
}

void closeRepeatWindow(const QString& text, quint64 generation)
{
    RepeatedWarnings& repeated = repeatedWarnings();
    int count = 0;
    {
        QMutexLocker lock(&repeated.mutex);
        if (generation != repeated.generation)
            return;
        const auto it = repeated.suppressed.find(text);
        if (it == repeated.suppressed.end())
            return;
        count = it.value();
        if (count == 0) {
            // A quiet second: the next one is logged at once.
            repeated.suppressed.erase(it);
            return;
        }
        it.value() = 0;
    }
    qWarning().noquote().nospace() << text << " (" << count << " identical warnings suppressed)";
    openRepeatWindow(text, generation);
}

}  // namespace

void warnRepeatLimited(const QString& text)
{
    RepeatedWarnings& repeated = repeatedWarnings();
    quint64 generation = 0;
    {
        QMutexLocker lock(&repeated.mutex);
        const auto it = repeated.suppressed.find(text);
        if (it != repeated.suppressed.end()) {
            ++it.value();
            return;
        }
        // Without an event loop to close the second, nothing could be written later.
        if (QCoreApplication::instance())
            repeated.suppressed.insert(text, 0);
        generation = repeated.generation;
    }
    qWarning().noquote() << text;
    openRepeatWindow(text, generation);
}

void forgetRepeatedWarnings()
{
    RepeatedWarnings& repeated = repeatedWarnings();
    QMutexLocker lock(&repeated.mutex);
    repeated.suppressed.clear();
    ++repeated.generation;
}

}  // namespace manager
