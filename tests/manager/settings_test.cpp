#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <utility>
#include <vector>

#include "data/dbmanager.h"
#include "manager/configuration.h"
#include "manager/settings.h"
#include "support/fixtures.h"
#include "support/logcapture.h"
#include "support/tempsettings.h"
#include "support/wait.h"

using manager::Settings;
using testsupport::LogCapture;
using testsupport::TempSettings;

TEST(Settings, FileExistsOnlyForRegularFiles)
{
    TempSettings file;
    Settings* settings = Settings::instance();
    EXPECT_TRUE(settings->fileExists(QFileInfo(file.path())));
    EXPECT_FALSE(settings->fileExists(QFileInfo(file.dir())));
    EXPECT_FALSE(settings->fileExists(QFileInfo(file.dir() + "/missing.conf")));
}

TEST(Settings, RefusesDirectoriesAndMissingFilesKeepingTheLocation)
{
    TempSettings file;
    Settings* settings = Settings::instance();
    QSignalSpy moved(settings, &Settings::locationChanged);
    LogCapture log;
    for (const QString& other : {file.dir(), file.dir() + "/missing.conf"}) {
        settings->setDefaultLocation(QFileInfo(other));
        EXPECT_TRUE(log.contains("[settings] Setting location to " + other));
        EXPECT_TRUE(log.contains("[warning] [settings] Location not found, keeping current " + file.path()));
    }
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(settings->path() + "/" + settings->name(), file.path());
}

TEST(Settings, SameFileWrittenDifferentlyIsNoMove)
{
    TempSettings file;
    Settings* settings = Settings::instance();
    QSignalSpy moved(settings, &Settings::locationChanged);
    LogCapture log;
    const QString before = QDir::currentPath();
    QDir::setCurrent(file.dir());
    settings->setDefaultLocation(QFileInfo("./zol.conf"));
    QDir::setCurrent(before);
    EXPECT_TRUE(log.contains("[settings] Location found and same as current, no action taken"));
    EXPECT_EQ(moved.count(), 0);
}

TEST(Settings, MovesToAnotherFileAndTellsEveryone)
{
    TempSettings first;
    QTemporaryDir dir;
    const QString other = dir.path() + "/other.conf";
    QFile(other).open(QIODevice::WriteOnly);
    Settings* settings = Settings::instance();
    QSignalSpy moved(settings, &Settings::locationChanged);
    LogCapture log;
    settings->setDefaultLocation(QFileInfo(other));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_TRUE(log.contains("[settings] Location found, changing"));
    EXPECT_EQ(settings->name(), "other.conf");
    EXPECT_EQ(settings->path(), dir.path());
    std::unique_ptr<QSettings> opened(settings->create());
    EXPECT_EQ(opened->fileName(), other);
}

TEST(Settings, ReportsEditsOfTheFileOnDisk)
{
    TempSettings file;
    QSignalSpy changed(Settings::instance(), &Settings::fileChanged);
    for (int edit = 0; edit < 2; ++edit) {
        // Replaced as an editor or a settings save does: the second edit must still be seen.
        const QString temp = file.path() + ".new";
        QFile out(temp);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[zol]\nlcd_language=en\n");
        out.close();
        QFile::remove(file.path());
        ASSERT_TRUE(QFile::rename(temp, file.path()));
        EXPECT_TRUE(changed.count() > 0 || changed.wait(3000)) << "edit " << edit;
        testsupport::spin(100);
        changed.clear();
    }
}

// A settings file that is not in the settings format may leave components on their defaults,
// brokers and topics included: the file is named, with the reason and what is in force, and
// left as it is.
TEST(Settings, NamesAFileThatCannotBeRead)
{
    const QByteArray noise = testsupport::randomBytes(4096, 3);
    const QByteArray cut = "[zol]\ndevice_port=1884\n[ui";
    // What a power cut leaves of a file being written: its length, zeros in place of the rest.
    const QByteArray zeros = QByteArray("[zol]\ndevice_port=1884\n") + QByteArray(64, '\0');
    for (const QByteArray& contents : {noise, cut, zeros}) {
        LogCapture log;
        TempSettings file(contents);
        EXPECT_TRUE(log.contains("] [error] [settings] Could not read settings file " + file.path()
                                 + ": FormatError. "))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(file.contents(), contents);
        if (contents == noise)
            continue;
        // What was read before the fault stays in force, and the line says so.
        EXPECT_EQ(Configuration().get("zol/device_port").toString(), "1884");
        EXPECT_TRUE(log.contains("value(s) read from its readable part stay in force, every other setting takes its "
                                 "default value. It is left as it is: values set while running are not saved."))
            << log.lines().join('\n').toStdString();
        EXPECT_FALSE(log.contains("Every setting takes its default value"));
    }
    LogCapture log;
    TempSettings sound("[zol]\ndevice_port=1884\n");
    EXPECT_FALSE(log.contains("Could not read"));
}

// The settings library reads JSON text, or any text without "=", as a file without a single
// setting: every component would run on its defaults without a word. A file the library reads as
// one without a key but sound (a byte-order mark, CR or CRLF line ends, comments after ";" or "#",
// a comment after a group header) is filled with the defaults when asked, as any empty file. A
// line that starts with a bracketed tag is no header when other text follows the "]" (a log, a
// key on its header's line): such a file is named and left as it is.
TEST(Settings, NamesAFileThatHoldsNoSettingsButOtherText)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray json = "{\n    \"zol\": {\n        \"device_port\": \"1884\"\n    }\n}\n";
    const char* const isJson = "FormatError, it holds JSON text, not key=value lines under [group] headers. Every "
                               "setting takes its default value. It is left as it is";
    const char* const isText = "FormatError, no key=value line under any group, only other text. Every setting takes "
                               "its default value. It is left as it is";
    const struct {
        QByteArray contents;
        const char* found;  // nullptr: a sound file
    } cases[] = {
        {json, isJson},
        {"{\"ferovo\":{\"url\":\"http://bo.example/api?unit=7\"},\"zol\":{\"device_port\":\"1884\"}}", isJson},
        {bom + json, isJson},
        // A JSON copy with real settings after it: the library reads those, the copy is still no settings.
        {json + "[zol]\ndevice_port=1885\n",
         "FormatError, it holds JSON text, not key=value lines under [group] headers. The 1 value(s) read from its "
         "readable part stay in force"},
        {"# from the workshop\n[zol]\ndevice_port 1884\n", isText},
        {bom + "[zol]\ndevice_port 1884\n", isText},
        {"[zol] ; controller\ndevice_port 1884\n", isText},
        {"[zol]\rdevice_port 1884\r", isText},
        // A lone CR ends a line: the "#" line is one line of its own, and the text after it is text.
        {"# from the workshop\r[zol]\rdevice_port 1884\r", isText},
        {"[zol]\ndevice_port 1884 ; port=1885\n", isText},
        // Lines that start with a bracketed tag but are no group headers: the library skips what
        // follows the "]", a key included.
        {"[    0.069] [info] [zol] Starting zol\n[    0.071] \033[33m[zol] Lost UI\033[39m\n", isText},
        {"[2026-12-15 08:00:00] INFO started\n[2026-12-15 08:00:01] WARN disk low\n", isText},
        {"[zol] device_port=1884", isText},
        // A "#" that follows other text after the "]" starts no remark.
        {"[zol] device_port=1884 # bench\n", isText},
        {"[zol]\n[ui] base=bus/ui\n", isText},
        {bom + "[zol] controller\r\n", isText},
        {"[zol\n", "FormatError. Every setting takes its default value. It is left as it is"},
        // Something after the "]" that the library skips, a bracket included: a slip to be told of.
        {"[zol]]\n", isText},
        {"[zol][ui]\n", isText},
        {"", nullptr},
        {"\n  \n", nullptr},
        {bom, nullptr},
        {"; nothing set yet\n# nor here\n", nullptr},
        {"[zol]\n\n[ui]\n", nullptr},
        {"  [zol]  \n\t[ui]\n", nullptr},
        {"# {\n[zol]\ndevice_port=1884\n", nullptr},
        {bom + "; controller of bus 12\n[zol]\n", nullptr},
        {bom + "# controller of bus 12\n[zol]\n", nullptr},
        {bom + "[zol]\ndevice_port=1884\n", nullptr},
        {"[zol] ; controller\n", nullptr},
        {"[zol]; controller\n[ui] # sales\n", nullptr},
        {"[zol]\r\n; nothing set yet\r\n# nor here\r\n", nullptr},
        {"\r[zol]\r; nothing set yet\r# nor here\r", nullptr},
        {"[zol] ; controller\r\ndevice_port=1884 ; test bench\r\n", nullptr},
        {"[zol]\n  ; nothing set yet\n\t; nor here\n", nullptr},
        {"  [zol] ; controller\n\t[ui]  # sales\n", nullptr},
        {bom + "[zol] # controller of bus 12\n", nullptr},
        {"[zol] ; controller\r[ui] # sales\r", nullptr},
        {"[zol]\r[ui]\r", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromLatin1(c.contents.toPercentEncoding(" {}[]\":;#=/?,")).toStdString());
        LogCapture log;
        TempSettings file(c.contents);
        EXPECT_EQ(Settings::instance()->readable(), c.found == nullptr);
        if (c.found) {
            EXPECT_TRUE(log.contains("] [error] [settings] Could not read settings file " + file.path() + ": "
                                     + c.found))
                << log.lines().join('\n').toStdString();
        } else {
            EXPECT_FALSE(log.contains("Could not read")) << log.lines().join('\n').toStdString();
        }
        EXPECT_EQ(file.contents(), c.contents);
        // What saving the configuration (zol -s) makes of it.
        Configuration().save();
        if (c.found) {
            EXPECT_EQ(file.contents(), c.contents);
            continue;
        }
        const QSettings written(file.path(), QSettings::IniFormat);
        const QVariantMap& defaults = Configuration::mergedDefaults();
        QStringList missing;
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            if (!written.contains(it.key()))
                missing << it.key();
        }
        EXPECT_TRUE(missing.isEmpty()) << missing.size() << " default(s) not written: "
                                       << missing.mid(0, 3).join(", ").toStdString() << "...";
        if (c.contents.contains("device_port=")) {
            EXPECT_EQ(written.value("zol/device_port").toString(), "1884");
        }
    }
}

// Damage just before a group header puts that group's keys under the group before it, where no
// setting has them: only what is in force is counted, settings read without a default included,
// and the rest is named, but never in bytes that a log line should not carry.
TEST(Settings, CountsOnlyTheValuesThatSomeSettingHas)
{
    const QByteArray zeros(8, '\0');
    const struct {
        const char* what;
        QByteArray contents;
        const char* said;  // the critical line from "FormatError"
        std::vector<std::pair<const char*, QString>> inForce;
    } cases[] = {
        {"a group's keys under the group before it",
         "[zol]\ndevice_port=1884\n[ui]\nbase=bus/ui\n" + zeros
             + "[ferovo]\nurl=http://bo.example/api\nstoragePath=/data/ferovo/\n[obu]\nbase=bus/obu\n",
         "FormatError. The 3 value(s) read from its readable part stay in force, every other setting takes its "
         "default value. Read under no name that a setting has, so of no effect: ui/storagePath, ui/url. It is "
         "left as it is",
         {{"ui/base", "bus/ui"},
          {"ferovo/url", ""},
          {"ferovo/storagePath", DBManager::Defaults.value("ferovo/storagePath").toString()}}},
        {"settings read without a default",
         "[zol]\ndevice_port=1884\nsub_issue_tickets=bus/zol/issue\n[db]\npub_sc_block=bus/sc/block\n[inspector]\n"
         "ffmpeg=/opt/av/ffmpeg\nplay_end_fallback_ms=9000\n"
             + zeros,
         "FormatError. The 5 value(s) read from its readable part stay in force, every other setting takes its "
         "default value. It is left as it is",
         {{"zol/sub_issue_tickets", "bus/zol/issue"},
          {"db/pub_sc_block", "bus/sc/block"},
          {"inspector/ffmpeg", "/opt/av/ffmpeg"},
          {"inspector/play_end_fallback_ms", "9000"}}},
        {"names of control bytes, of other than ASCII and an empty one",
         QByteArray("=b\n[zol]\ndevice_port=1884\n\x01\x02=c\n\x7f=d\n\xc3\xa9=e\n") + zeros,
         "FormatError. The 1 value(s) read from its readable part stay in force, every other setting takes its "
         "default value. Read under no name that a setting has, so of no effect: 4 name(s), none of them "
         "printable. It is left as it is",
         {{"zol/device_port", "1884"}}},
        {"printable names and others",
         QByteArray("=b\n[zol]\ndevice_port=1884\n\x1b=a\nport=1885\n") + zeros,
         "FormatError. The 1 value(s) read from its readable part stay in force, every other setting takes its "
         "default value. Read under no name that a setting has, so of no effect: zol/port and 2 more. It is left "
         "as it is",
         {{"zol/device_port", "1884"}}},
        // Its four names are an empty one and three of bytes beyond ASCII or below blank.
        {"random bytes", testsupport::randomBytes(4096, 5),
         "FormatError. Every setting takes its default value. Read under no name that a setting has, so of no "
         "effect: 4 name(s), none of them printable. It is left as it is",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        TempSettings file(c.contents);
        EXPECT_TRUE(log.contains("] [error] [settings] Could not read settings file " + file.path() + ": " + c.said))
            << log.lines().join('\n').toStdString();
        for (const QString& line : log.lines()) {
            if (!line.contains("Could not read settings file"))
                continue;
            const auto unprintable = std::find_if(line.begin(), line.end(),
                                                  [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() > 0x7e; });
            EXPECT_TRUE(unprintable == line.end())
                << "character " << int(unprintable->unicode()) << " at " << unprintable - line.begin();
        }
        Configuration config;
        for (const auto& value : c.inForce)
            EXPECT_EQ(config.get(value.first).toString(), value.second) << value.first;
        EXPECT_EQ(file.contents(), c.contents);
    }
}

// Settings read without a default are optional: only an operator writes them.
TEST(Settings, SavingWritesNoSettingThatHasNoDefault)
{
    TempSettings file;
    Configuration().save();
    const QSettings written(file.path(), QSettings::IniFormat);
    EXPECT_EQ(written.allKeys().size(), Configuration::mergedDefaults().size());
    for (const char* key : {"zol/sub_issue_tickets", "db/pub_sc_block", "inspector/ffmpeg",
                            "inspector/play_end_fallback_ms"})
        EXPECT_FALSE(written.contains(key)) << key;
}
