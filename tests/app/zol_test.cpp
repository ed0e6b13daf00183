/*
 * Checks how ZOLPrivate starts up against a temporary settings file: an empty file gets every
 * default and a logged update, a file with content stays byte for byte as it was, and timer
 * minutes out of range fall back to fixed intervals. TempSettings is built first in each case, so
 * the object is constructed over that file.
 */
#include <gtest/gtest.h>

#include <QSettings>

#include "app/zol_p.h"
#include "support/logcapture.h"
#include "support/tempsettings.h"

using testsupport::LogCapture;
using testsupport::TempSettings;

TEST(ZolStartUp, FillsAnEmptySettingsFileWithEveryDefault)
{
    TempSettings file;
    ZOLPrivate zol;
    LogCapture log;
    zol.updateConfig();
    EXPECT_TRUE(log.contains("] [zol] Updating Configuration File."));
    EXPECT_EQ(QSettings(file.path(), QSettings::IniFormat).allKeys().size(), zol.config.defaults().size());
}

TEST(ZolStartUp, LeavesASettingsFileWithContentAsItIs)
{
    const QByteArray contents = "[zol]\nlcd_language=en\n";
    TempSettings file(contents);
    ZOLPrivate zol;
    LogCapture log;
    zol.updateConfig();
    EXPECT_FALSE(log.contains("Updating Configuration File."));
    EXPECT_EQ(file.contents(), contents);
}

// Minutes become milliseconds, so 5 gives 300000. Zero or a negative value gives 60000 for the
// management timer and 180000 for the screen-off timer. 40000 clamps to 35791 minutes, which is
// 2147460000 ms, because one more minute would pass the int maximum of 2147483647.
TEST(ZolStartUp, TimerMinutesOutOfRangeFallBackToASafeValue)
{
    const struct {
        const char* value;
        int mgmtMs;
        int screenOffMs;
    } cases[] = {{"5", 300000, 300000},
                 {"1", 60000, 60000},
                 {"0", 60000, 180000},
                 {"-3", 60000, 180000},
                 // Beyond what a timer holds: the longest whole minutes it does (about 24 days).
                 {"40000", 35791 * 60000, 35791 * 60000}};
    for (const auto& c : cases) {
        TempSettings file(QByteArray("[zol]\nsend_device_mgmt_timeout_min=") + c.value + "\nscreen_off_timeout_min="
                          + c.value + "\n");
        ZOLPrivate zol;
        EXPECT_EQ(zol.deviceMgmtTimer.interval(), c.mgmtMs) << c.value;
        EXPECT_TRUE(zol.deviceMgmtTimer.isActive());
        EXPECT_EQ(zol.screenOffTimer.interval(), c.screenOffMs) << c.value;
        EXPECT_FALSE(zol.screenOffTimer.isActive());
    }
}
