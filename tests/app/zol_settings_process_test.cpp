#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <memory>

#include "manager/jsonsettings.h"
#include "support/unitworld.h"
#include "support/wait.h"

using testsupport::UnitWorld;
using testsupport::waitUntil;

namespace {

// The built program with every peer emulated, the back office included, on a settings file of
// its own: what an operator's typo or a damaged file does to a unit in service.
class ZolSettingsProcess : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (world) {
            world->stopZol();
            if (HasFailure())
                std::cerr << "---- zol's log\n" << world->log().toStdString() << "----\n";
        }
    }

    bool startWorld(const QMap<QString, QVariant>& settings = {})
    {
        UnitWorld::Options options;
        options.zol = QStringLiteral(ZOL_BINARY);
        options.pictureTool = QStringLiteral(ZOL_LCD_PICTURES);
        options.settings = settings;
        options.settings.insert(QStringLiteral("zol/valid_timeout"), 300);
        options.settings.insert(QStringLiteral("zol/invalid_timeout"), 300);
        world = std::make_unique<UnitWorld>(options);
        return world->start();
    }

    std::unique_ptr<UnitWorld> world;
};

}  // namespace

// A passback time that is no number must not switch the card passback check off.
TEST_F(ZolSettingsProcess, PassbackTimeThatIsNoNumberKeepsTheDefaultWindow)
{
    ASSERT_TRUE(startWorld({{QStringLiteral("validator/passbackTime"), QStringLiteral("x")}}));
    ASSERT_TRUE(world->startRoute());
    const UnitWorld::Verdict verdict = world->tap(QStringLiteral("VaxoDESv3"));
    EXPECT_TRUE(verdict.answered) << verdict.line.toStdString();
    EXPECT_TRUE(waitUntil([&] { return world->log().contains("PassbackTime is set to: "); }));
    EXPECT_TRUE(world->log().contains("PassbackTime is set to: 60 sec(s)."));
    EXPECT_FALSE(world->log().contains("PassbackTime is set to: 0 sec(s)."));
    EXPECT_EQ(world->log().count("[configuration] Setting validator/passbackTime is 'x', not a whole number from 0 "
                                 "up: taking its default 60"),
              1);
}

// A power cut left zeros at the end of the settings file. The file is left as it is, but the
// back-office address that the database service announces still sets the back-office link up.
TEST_F(ZolSettingsProcess, BackOfficeIsReachedAlthoughTheSettingsFileCannotBeRead)
{
    ASSERT_TRUE(startWorld());
    world->stopZol();
    {
        // The address the first run saved goes: only the announcement can give it now.
        QSettings file(world->settingsPath(), QSettings::IniFormat);
        file.remove(QStringLiteral("ferovo/url"));
        file.sync();
        ASSERT_EQ(file.status(), QSettings::NoError);
    }
    {
        QFile file(world->settingsPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray(200, '\0'));
    }
    QFile file(world->settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray damaged = file.readAll();
    file.close();

    const int before = world->peers->backOffice.requests().size();
    ASSERT_TRUE(world->startZol());
    // The brokers' ports and the data folder come from the readable part of the file.
    ASSERT_TRUE(world->waitInService());
    EXPECT_TRUE(waitUntil([&] { return world->peers->backOffice.requests().size() > before; }, 15000));
    EXPECT_TRUE(world->log().contains("[settings] Could not read settings file " + world->settingsPath().toUtf8()
                                      + ": FormatError. The "));
    EXPECT_TRUE(world->log().contains("[configuration] Settings file zol.conf could not be read: ferovo/url is in "
                                      "force until the process ends but could not be saved"));
    world->stopZol();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

// The unit publishes its settings as JSON, and such a copy put in place of the file reads as a
// file without a single setting: whoever starts the unit learns that, and the file stays as it is.
TEST_F(ZolSettingsProcess, SettingsFileHoldingJsonIsNamedAndLeftAsItIs)
{
    ASSERT_TRUE(startWorld());
    world->stopZol();
    QByteArray json;
    {
        const QSettings settings(world->settingsPath(), QSettings::IniFormat);
        json = manager::JsonSettings().settingsToJson(settings).toJson(QJsonDocument::Indented);
    }
    ASSERT_TRUE(json.startsWith('{'));
    QFile file(world->settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
    file.close();

    const QByteArray connecting = "[MqttClient] Connecting...";
    const int before = world->log().count(connecting);
    ASSERT_TRUE(world->startZol());
    // Past the start-up check that fills an empty file with the defaults.
    EXPECT_TRUE(waitUntil([&] { return world->log().count(connecting) > before; }, 15000));
    EXPECT_TRUE(world->log().contains("[settings] Could not read settings file " + world->settingsPath().toUtf8()
                                      + ": FormatError, it holds JSON text, not key=value lines under [group] "
                                        "headers. Every setting takes its default value."))
        << world->log().toStdString();
    world->stopZol();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), json);
}
