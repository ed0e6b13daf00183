#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTemporaryFile>

#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "manager/logger.h"
#include "support/logcapture.h"
#include "support/wait.h"

using manager::Logger;
using testsupport::LogCapture;

namespace {

// Puts the logger back into the state in which main() leaves it.
class LoggerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Logger* logger = Logger::instance();
        logger->setLevel(2);
        logger->setSyslog(true);
        logger->setStderr(false);
        logger->setColor(false);
    }
};

QList<int> priorities;

void recordPriority(int priority, const char*)
{
    priorities.append(priority);
}

// What this process writes to stderr while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        mFile.open();
        std::fflush(stderr);
        mSaved = dup(2);
        dup2(mFile.handle(), 2);
    }
    QByteArray text()
    {
        std::fflush(stderr);
        dup2(mSaved, 2);
        close(mSaved);
        mFile.seek(0);
        return mFile.readAll();
    }

private:
    QTemporaryFile mFile;
    int mSaved = -1;
};

}  // namespace

TEST_F(LoggerTest, SyslogLinesCarrySecondsAndLevelTag)
{
    Logger::instance()->setLevel(3);
    LogCapture log;
    qDebug("d-line");
    qInfo("i-line");
    qWarning("w-line");
    qCritical("c-line");
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 4);
    const QRegularExpression seconds(R"(^\[ {0,4}\d{1,5}\.\d{3}\] )");
    for (const QString& line : lines)
        EXPECT_TRUE(seconds.match(line).hasMatch() && line.indexOf(']') == 10) << line.toStdString();
    EXPECT_TRUE(lines[0].endsWith("] [debug] d-line"));
    EXPECT_EQ(lines[1].mid(12), "i-line");
    EXPECT_TRUE(lines[2].endsWith("] [warning] w-line"));
    EXPECT_TRUE(lines[3].endsWith("] [error] c-line"));
}

TEST_F(LoggerTest, SyslogPrioritiesFollowTheMessageType)
{
    Logger* logger = Logger::instance();
    logger->setLevel(3);
    priorities.clear();
    logger->setSyslogWriter(recordPriority);
    qDebug("d");
    qInfo("i");
    qWarning("w");
    qCritical("c");
    LogCapture restore;
    EXPECT_EQ(priorities, (QList<int>{LOG_DEBUG, LOG_INFO, LOG_WARNING, LOG_CRIT}));
}

TEST_F(LoggerTest, LevelsFilterMessages)
{
    Logger* logger = Logger::instance();
    LogCapture log;
    const struct {
        int level;
        bool debug, info, warning;
    } cases[] = {
        {0, false, false, false}, {1, false, false, true}, {2, false, true, true}, {3, true, true, true},
        {7, false, true, true},   {-1, false, true, true},
    };
    for (const auto& c : cases) {
        logger->setLevel(c.level);
        log.clear();
        qDebug("debug-text");
        qInfo("info-text");
        qWarning("warning-text");
        qCritical("critical-text");
        EXPECT_EQ(log.contains("debug-text"), c.debug) << c.level;
        EXPECT_EQ(log.contains("info-text"), c.info) << c.level;
        EXPECT_EQ(log.contains("warning-text"), c.warning) << c.level;
        EXPECT_TRUE(log.contains("] [error] critical-text")) << c.level;
    }
    // Only level 4 lets Qt's own categories through.
    QLoggingCategory qtCategory("qt.zol.test");
    logger->setLevel(3);
    log.clear();
    qCInfo(qtCategory, "qt-text");
    EXPECT_FALSE(log.contains("qt-text"));
    logger->setLevel(4);
    qCInfo(qtCategory, "qt-text");
    EXPECT_TRUE(log.contains("qt-text"));
}

TEST_F(LoggerTest, StderrLinesHaveSecondsButNoLevelTag)
{
    Logger* logger = Logger::instance();
    LogCapture log;
    logger->setSyslog(false);
    logger->setStderr(true);
    StderrCapture err;
    qWarning("only-on-stderr");
    const QString text = QString::fromUtf8(err.text());
    EXPECT_TRUE(QRegularExpression(R"(^\[ {0,4}\d{1,5}\.\d{3}\] only-on-stderr\n$)").match(text).hasMatch())
        << text.toStdString();
    EXPECT_FALSE(log.contains("only-on-stderr"));
}

TEST_F(LoggerTest, ColourWrapsWarningsButNotInformation)
{
    Logger* logger = Logger::instance();
    LogCapture log;
    logger->setSyslog(false);
    logger->setStderr(true);
    logger->setColor(true);
    StderrCapture err;
    qWarning("careful");
    qInfo("plain");
    qCritical("bad");
    const QByteArray text = err.text();
    EXPECT_TRUE(text.contains("] \033[33mcareful\033[39m\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("] plain\n"));
    EXPECT_TRUE(text.contains("] \033[31mbad\033[39m\n"));
}

namespace {

void fatalToStderr(int priority, const char* line)
{
    std::fprintf(stderr, "syslog<%d>: %s\n", priority, line);
}

}  // namespace

TEST_F(LoggerTest, FatalMessageIsWrittenThenAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Logger* logger = Logger::instance();
            logger->setSyslogWriter(fatalToStderr);
            logger->setStderr(true);
            qFatal("it-is-over");
        },
        R"(syslog<3>: \[ *[0-9]+\.[0-9]{3}\] \[fatal\] .* - it-is-over(.|\n)*\] .* - it-is-over)");
}

// A peer that sends the same garbage thousands of times a second: its warning is written once
// a second, each time with the number of repeats that were not.
TEST_F(LoggerTest, RepeatedWarningIsWrittenOnceASecondWithTheCountOfTheOthers)
{
    LogCapture log;
    // Started before the first warning opens its second and never restarted: each second the
    // logger holds repeats back lies within what this clock measures.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 500; ++i)
        manager::warnRepeatLimited("[t] same");
    manager::warnRepeatLimited("[t] other");
    EXPECT_EQ(log.count("] [warning] [t] same"), 1);
    EXPECT_TRUE(log.lines().first().endsWith("] [warning] [t] same"));
    EXPECT_EQ(log.count("] [warning] [t] other"), 1);

    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.contains("] [warning] [t] same (499 identical warnings suppressed)"); }));
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_EQ(log.count("[t] same"), 2);
    // The second that the count opened holds repeats back in the same way.
    for (int i = 0; i < 3; ++i)
        manager::warnRepeatLimited("[t] same");
    EXPECT_EQ(log.count("[t] same"), 2);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.contains("] [warning] [t] same (3 identical warnings suppressed)"); }));
    // That second opened as the first count was written, a second or more after the start.
    EXPECT_GE(clock.elapsed(), 2000);
    // A warning that came once has nothing to count.
    EXPECT_EQ(log.count("[t] other"), 1);

    // Forgotten, the next one is written at once.
    manager::forgetRepeatedWarnings();
    manager::warnRepeatLimited("[t] same");
    EXPECT_EQ(log.count("[t] same"), 4);
}
