/*
 * Checks that getSerialNumber returns the first blank-separated word of a file, or an empty string
 * for a blank, empty or missing file, and that ZOL_SERIALNUMBER_FILE replaces the default path
 * that serialNumberFile reports.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "manager/serialnumber.h"

TEST(SerialNumber, IsTheFirstWordOfTheFile)
{
    QTemporaryDir dir;
    const struct {
        const char* contents;
        const char* expected;
    } cases[] = {
        {"VX0012345\n", "VX0012345"},
        {"  \t\n SN-77 second word\n", "SN-77"},
        {"NoLineEnd", "NoLineEnd"},
        {"", ""},
        {" \n\t \n", ""},
    };
    for (const auto& c : cases) {
        // Each case reuses one path, so Truncate drops the previous case's longer contents.
        const QString path = dir.path() + "/serialnumber";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        file.close();
        EXPECT_EQ(getSerialNumber(path.toStdString()), c.expected) << c.contents;
    }
    EXPECT_EQ(getSerialNumber((dir.path() + "/missing").toStdString()), "");
}

TEST(SerialNumber, EnvironmentNamesAnotherFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/sn";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BENCH01\n");
    file.close();
    // Checked before the variable is set, when the default path is in force.
    EXPECT_EQ(serialNumberFile(), "/etc/serialnumber");
    qputenv("ZOL_SERIALNUMBER_FILE", path.toUtf8());
    EXPECT_EQ(getSerialNumber(), "BENCH01");
    EXPECT_EQ(serialNumberFile(), path.toStdString());
    // Unset again so later tests see the default path.
    qunsetenv("ZOL_SERIALNUMBER_FILE");
}
