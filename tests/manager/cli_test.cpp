/*
 * Tests manager::CLI. The constructor logs one start line, and parse turns a command line into a
 * QVariantMap of overrides keyed level, stderr, color, save and conf. The static configFile picks
 * out only the -f or --config file name and logs nothing. Every argument list is given a program
 * path in front, as argv has.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include "manager/cli.h"
#include "support/logcapture.h"

using manager::CLI;
using testsupport::LogCapture;

TEST(CLI, LogsTheStartLineWithEveryArgument)
{
    LogCapture log;
    CLI cli(QString{});
    ASSERT_EQ(log.lines().size(), 1);
    const QString line = log.lines().first();
    // The line must contain the quoted program string ending in a month-day-year date and a time.
    EXPECT_TRUE(QRegularExpression(R"(\] \[CLI\] Starting 'zol .* [A-Z][a-z]{2} \d{1,2} \d{4} \d\d:\d\d:\d\d' )")
                    .match(line)
                    .hasMatch())
        << line.toStdString();
    // The start line ends with the process's own arguments joined by spaces.
    EXPECT_TRUE(line.endsWith(QCoreApplication::arguments().join(' ')));
}

TEST(CLI, TurnsOptionsIntoOverrides)
{
    CLI cli(QString{});
    const struct {
        QStringList args;
        QVariantMap expected;
    } cases[] = {
        {{}, {}},
        {{"-v", "7"}, {{"level", 7}}},
        {{"--verbose=0"}, {{"level", 0}}},
        {{"-ec"}, {{"stderr", true}, {"color", true}}},
        {{"-s", "-f", "other.conf"}, {{"save", true}, {"conf", "other.conf"}}},
        {{"--config", "../a b.conf", "--saveConf"}, {{"save", true}, {"conf", "../a b.conf"}}},
    };
    for (const auto& c : cases) {
        // Short options can be bundled (-ec) and values can follow a space or an '='. Option names
        // map to the keys of the result.
        const QVariantMap options = cli.parse(QStringList{"/opt/bin/zol"} + c.args);
        EXPECT_EQ(options, c.expected) << c.args.join(' ').toStdString();
    }
}

TEST(CLI, LogsEachOverride)
{
    CLI cli(QString{});
    LogCapture log;
    cli.parse({"zol", "-v", "3", "-e", "-c", "-s", "-f", "x.conf"});
    // Only level, stderr and color give a line; -s and -f become overrides without one.
    EXPECT_EQ(log.lines().size(), 3);
    EXPECT_TRUE(log.contains("] [CLI] Log level overridden from user: 3"));
    EXPECT_TRUE(log.contains("] [CLI] Log to stderr overridden from user to true"));
    EXPECT_TRUE(log.contains("] [CLI] Log with color overridden from user to true"));
}

// The settings locator looks for the file before anything else of the command line counts.
TEST(CLI, FindsTheNamedFileQuietly)
{
    LogCapture log;
    const struct {
        QStringList args;
        const char* file;
    } cases[] = {
        {{}, ""},
        {{"-e", "-v", "3"}, ""},
        {{"-f", "a.conf"}, "a.conf"},
        {{"--config=../b c.conf", "-s"}, "../b c.conf"},
        {{"-ef", "d.conf"}, "d.conf"},
        // Errors are the full parse's to report; the file named is still the file named.
        {{"--bogus", "-f", "e.conf", "extra"}, "e.conf"},
        {{"-f"}, ""},
    };
    // A bare -f gives an empty name. Unknown options and extra arguments do not stop the name from
    // being found.
    for (const auto& c : cases)
        EXPECT_EQ(CLI::configFile(QStringList{"/opt/bin/zol"} + c.args), QString(c.file)) << c.args.join(' ').toStdString();
    EXPECT_TRUE(log.lines().isEmpty());
}
