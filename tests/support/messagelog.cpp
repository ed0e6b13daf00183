/*
 * Collects Qt log messages from every thread into one process-wide list by installing collect() as
 * the Qt message handler for the object's lifetime. All state lives in file-scope globals under
 * one mutex, so a second MessageLog resets the same prefix and list. The constructor resets the
 * globals, and the destructor reinstalls the previous handler and drops what was collected. Every
 * query goes through select(), which copies the matching texts while holding the lock.
 */
#include "support/messagelog.h"

#include <QMutex>
#include <QMutexLocker>

#include <utility>
#include <vector>

#include "manager/logger.h"

namespace testsupport {

namespace {

// Messages come from the main thread, workers and pool threads alike.
QMutex gMutex;
bool gActive = false;
QString gPrefix;
std::vector<std::pair<QtMsgType, QString>> gLines;
QtMessageHandler gPrevious = nullptr;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&gMutex);
    // Messages that do not start with the prefix are dropped, not forwarded to the previous
    // handler; an empty prefix lets every message through.
    if (gActive && text.startsWith(gPrefix))
        gLines.emplace_back(type, text);
}

template <class Keep>
QStringList select(Keep keep)
{
    QMutexLocker lock(&gMutex);
    QStringList found;
    for (const auto& [type, text] : gLines) {
        if (keep(type, text))
            found << text;
    }
    return found;
}

}  // namespace

MessageLog::MessageLog(const QString& prefix)
{
    // A warning that an earlier test caused a moment ago must not hide this test's own.
    manager::forgetRepeatedWarnings();
    {
        QMutexLocker lock(&gMutex);
        gActive = true;
        gPrefix = prefix;
        gLines.clear();
    }
    // Installed only after the globals are reset, so the first message lands in an empty list; the
    // old handler is kept for the destructor.
    gPrevious = qInstallMessageHandler(&collect);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(gPrevious);
    QMutexLocker lock(&gMutex);
    gActive = false;
    gLines.clear();
}

QStringList MessageLog::lines() const
{
    return select([](QtMsgType, const QString&) { return true; });
}

QStringList MessageLog::lines(QtMsgType type) const
{
    return select([type](QtMsgType t, const QString&) { return t == type; });
}

bool MessageLog::has(QtMsgType type, const QString& line) const
{
    return lines(type).contains(line);
}

bool MessageLog::anyContains(const QString& text) const
{
    return !select([&text](QtMsgType, const QString& line) { return line.contains(text); }).isEmpty();
}

int MessageLog::count(const QString& line) const
{
    // Counts whole-line equality, unlike anyContains(), which matches substrings.
    return lines().count(line);
}

int MessageLog::countStartingWith(const QString& prefix) const
{
    return select([&prefix](QtMsgType, const QString& line) { return line.startsWith(prefix); }).size();
}

void MessageLog::clear()
{
    manager::forgetRepeatedWarnings();
    QMutexLocker lock(&gMutex);
    gLines.clear();
}

}  // namespace testsupport
