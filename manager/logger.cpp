#include "manager/logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QStringList>
#include <QTimer>

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// "[%9.03f] " of the seconds, without the cost of printf's floating-point formatting, which
// every line pays. Returns the length written into `out` (at least 32 bytes).
int formatSeconds(double seconds, char* out)
{
    // Rounded as printf rounds the exact value of the double, ties to even: the product fits
    // a long double's mantissa wherever that is wider than a double's.
    const long double exact = (long double)seconds * 1000.0L;
    const long double whole = std::floor(exact);
    const long double rest = exact - whole;
    long long ms = (long long)whole;
    if (rest > 0.5 || (rest == 0.5 && (ms & 1) != 0))
        ++ms;
    const bool negative = ms < 0;
    unsigned long long left = negative ? 0ULL - (unsigned long long)ms : (unsigned long long)ms;
    char digits[32];
    int n = 0;
    // At least "0.000": three decimals and one whole digit.
    do {
        digits[n++] = char('0' + left % 10);
        left /= 10;
        if (n == 3)
            digits[n++] = '.';
    } while (left != 0 || n < 5);
    if (negative)
        digits[n++] = '-';
    int length = 0;
    out[length++] = '[';
    for (int pad = n; pad < 9; ++pad)
        out[length++] = ' ';
    while (n > 0)
        out[length++] = digits[--n];
    out[length++] = ']';
    out[length++] = ' ';
    return length;
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= size_t(written);
    }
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
    // A pattern in the environment takes the place of the one set here.
    mPlainPattern = !enabled && qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN");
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

    const QByteArray text = (logger->mPlainPattern && type != QtFatalMsg ? message
                                                                         : qFormatLogMessage(type, context, message))
                                .toUtf8();
    const double seconds = (wallClockMs() - logger->getStartTime()) / 1000.0;
    char stamp[32];
    const int stampLength = formatSeconds(seconds, stamp);

    if (logger->getSyslog()) {
        int priority = LOG_INFO;
        const char* level = "";
        switch (type) {
        case QtDebugMsg:
            priority = LOG_DEBUG;
            level = "[debug] ";
            break;
        case QtWarningMsg:
            priority = LOG_WARNING;
            level = "[warning] ";
            break;
        case QtCriticalMsg:
            priority = LOG_CRIT;
            level = "[error] ";
            break;
        case QtFatalMsg:
            priority = LOG_ERR;
            level = "[fatal] ";
            break;
        case QtInfoMsg:
            break;
        }
        QByteArray line;
        line.reserve(stampLength + int(std::strlen(level)) + text.size());
        line.append(stamp, stampLength).append(level).append(text);
        (logger->mSyslogWriter ? logger->mSyslogWriter : writeToSyslog)(priority, line.constData());
    }
    // Until the stderr setting is applied, the settings and the command line are not read yet:
    // a warning or worse (a fatal start-up error above all) must still reach whoever started
    // the process, not syslog alone.
    if (logger->getStderr() || (!logger->mStderrDecided && type != QtDebugMsg && type != QtInfoMsg)) {
        // One write for the whole line: lines of other processes on the same stderr stay whole.
        QByteArray line;
        line.reserve(stampLength + text.size() + 1);
        line.append(stamp, stampLength).append(text).append('\n');
        std::fflush(stderr);
        writeAll(STDERR_FILENO, line.constData(), size_t(line.size()));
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

// The line that closes a window in which `text` came `count` more times.
QString withSuppressedCount(const QString& text, int count, const char* what)
{
    return text + QStringLiteral(" (") + QString::number(count) + QStringLiteral(" identical ")
           + QLatin1String(what) + QStringLiteral(" suppressed)");
}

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
    qWarning().noquote() << withSuppressedCount(text, count, "warnings");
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

namespace {

// The texts logged within the open scope of this thread, in the order they first came, and
// how often each came again since. Only ever touched by its own thread: no lock.
struct ScopedRepeats {
    QStringList order;
    QHash<QString, int> suppressed;
};

thread_local ScopedRepeats* scopedRepeats = nullptr;

}  // namespace

RepeatLimitScope::RepeatLimitScope()
    : mOutermost(scopedRepeats == nullptr)
{
    if (mOutermost)
        scopedRepeats = new ScopedRepeats;
}

RepeatLimitScope::~RepeatLimitScope()
{
    if (!mOutermost)
        return;
    ScopedRepeats* repeats = scopedRepeats;
    // Closed before the counts go out: nothing logged from here on is held back.
    scopedRepeats = nullptr;
    for (const QString& text : qAsConst(repeats->order)) {
        const int count = repeats->suppressed.value(text);
        if (count > 0)
            qCritical().noquote() << withSuppressedCount(text, count, "errors");
    }
    delete repeats;
}

void criticalRepeatLimited(const QString& text)
{
    if (scopedRepeats) {
        const auto it = scopedRepeats->suppressed.find(text);
        if (it != scopedRepeats->suppressed.end()) {
            ++it.value();
            return;
        }
        scopedRepeats->suppressed.insert(text, 0);
        scopedRepeats->order.append(text);
    }
    qCritical().noquote() << text;
}

}  // namespace manager
