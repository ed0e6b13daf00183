#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace manager {

// The process-wide log sink: every message of every thread goes to syslog and, when
// asked, to stderr, prefixed with the seconds since the logger was created. Which
// messages pass is decided by logging filter rules for a verbosity level. Until stderr is
// asked for or not, warnings and worse go to stderr too.
class Logger
{
public:
    // 0 errors only, 1 adds warnings, 2 information, 3 debug, 4 also Qt's own categories.
    enum Level { Error = 0, Warning = 1, Info = 2, Debug = 3, All = 4 };

    // Receives every syslog line with its priority; the default one calls syslog(3).
    using SyslogWriter = void (*)(int priority, const char* line);

    // Created on the first call (by main, on the main thread) and never destroyed.
    static Logger* instance();

    QMutex* getMutex();
    bool getSyslog() const;
    bool getStderr() const;
    double getStartTime() const;

    void setSyslog(bool enabled);
    void setStderr(bool enabled);
    void setColor(bool enabled);
    void setLevel(Level level);
    // 0, 1, 3 and 4 as they are; anything else is level 2.
    void setLevel(int level);

    // Lets a bench or a test see the syslog lines; nullptr restores syslog(3).
    void setSyslogWriter(SyslogWriter writer);

private:
    Logger();
    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QMutex mMutex;
    bool mSyslog = true;
    bool mStderr = false;
    // Set by setStderr; before that, warnings and worse go to stderr as well.
    bool mStderrDecided = false;
    double mStartTime = 0;
    SyslogWriter mSyslogWriter = nullptr;
    // The message pattern in force only ever adds to fatal lines: the others are the message.
    bool mPlainPattern = true;
};

// Logs `text` as a warning at most once a second. A repeat within that second is counted
// instead, and once the second is over the text is logged again with the count appended
// (" (12 identical warnings suppressed)"). For warnings that a peer can make arrive thousands
// of times a second. Any thread; the counts are written from the main thread's event loop.
void warnRepeatLimited(const QString& text);
// Forgets every text and count, so that the next warning of each is logged at once (a test
// that looks for a warning it caused).
void forgetRepeatedWarnings();

// The same limit with one piece of work as its window instead of a second, for errors that one
// task meets again and again (a save of thousands of rows onto a full disk fails on every row).
// While a scope lives on a thread, criticalRepeatLimited() on that thread logs each text the
// first time only and counts its repeats; when the outermost scope ends, every text that came
// again is logged once more with the count appended (" (179 identical errors suppressed)").
// The scope and its counts belong to the thread that opened it: other threads log as before.
class RepeatLimitScope
{
public:
    RepeatLimitScope();
    ~RepeatLimitScope();
    RepeatLimitScope(const RepeatLimitScope&) = delete;
    RepeatLimitScope& operator=(const RepeatLimitScope&) = delete;

private:
    bool mOutermost;
};

// Logs `text` as critical, a repeat within a RepeatLimitScope of this thread only counted.
void criticalRepeatLimited(const QString& text);

}  // namespace manager
