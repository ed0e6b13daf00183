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
