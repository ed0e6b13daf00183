/*
 * Tests Configuration, which merges the Defaults maps of sixteen components into 186 keys and
 * reads overrides from the file set up by TempSettings. It expands ${group/key} and ${#static}
 * placeholders and holds number and QoS settings to their ranges, warning once per bad value. It
 * masks secrets when printing and writes missing defaults on save. Instances share state: a set is
 * seen at once by every other instance, a file changed on disk is read by instances made
 * afterwards and announced once, and a moved location is followed. One test moves the
 * manager::Settings location from the main thread while another thread reads.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

#include <atomic>
#include <memory>
#include <vector>
#include <thread>

#include "announcer/announcer.h"
#include "app/zol.h"
#include "data/dbmanager.h"
#include "manager/configuration.h"
#include "manager/settings.h"
#include "peers/boardman_lcd.h"
#include "peers/boardman_lpc.h"
#include "peers/gpsmanager.h"
#include "peers/imu.h"
#include "peers/inspector.h"
#include "peers/networkmanager.h"
#include "peers/obumanager.h"
#include "peers/printman.h"
#include "peers/qrmanager.h"
#include "peers/rfidmanager.h"
#include "peers/uimanager.h"
#include "peers/update.h"
#include "support/logcapture.h"
#include "support/tempsettings.h"
#include "support/wait.h"
#include "validator/validator.h"

using testsupport::LogCapture;
using testsupport::TempSettings;

namespace {

QString serial()
{
    // The unit's serial number, which is what ${#serialNumber} expands to in the cases below.
    return Configuration::staticValues.value("serialNumber").toString();
}

}  // namespace

TEST(Configuration, MergesSixteenDisjointTablesInto186Keys)
{
    // Each table with its size and the prefix all its keys must start with; nullptr means its keys
    // may sit in any group.
    const struct {
        const QVariantMap& table;
        int size;
        const char* group;
    } tables[] = {
        {ZOL::Defaults, 48, nullptr},        {ObuManager::Defaults, 22, "obu/"},
        {UIManager::Defaults, 11, "ui/"},    {DBManager::Defaults, 22, nullptr},
        {Inspector::Defaults, 11, "inspector/"}, {Announcer::Defaults, 3, "announcer/"},
        {BoardmanLcd::Defaults, 1, "boardman-lcd/"}, {BoardmanLpc::Defaults, 1, "boardman-lpc/"},
        {QRManager::Defaults, 16, "qr/"},    {RfidManager::Defaults, 26, "rfid/"},
        {Validator::Defaults, 7, "validator/"}, {PrinterManager::Defaults, 8, "printman/"},
        {GpsManager::Defaults, 2, nullptr},  {Imu::Defaults, 6, "imu/"},
        {NetworkManager::Defaults, 1, "network/"}, {UpdateManager::Defaults, 1, "update/"},
    };
    TempSettings file;
    Configuration config;
    QSet<QString> seen;
    for (const auto& t : tables) {
        // A size mismatch is reported under the table's first key.
        EXPECT_EQ(t.table.size(), t.size) << t.table.firstKey().toStdString();
        for (auto it = t.table.begin(); it != t.table.end(); ++it) {
            // Tables must be disjoint; a key in two tables would leave only one of the two values
            // in the merged defaults.
            EXPECT_FALSE(seen.contains(it.key())) << "in two tables: " << it.key().toStdString();
            seen.insert(it.key());
            if (t.group) {
                EXPECT_TRUE(it.key().startsWith(t.group)) << it.key().toStdString();
            }
            // Each merged default must equal the value in its own table, so no table overwrote
            // another.
            EXPECT_EQ(config.defaults().value(it.key()), it.value()) << it.key().toStdString();
        }
    }
    // 48+22+11+22+11+3+1+1+16+26+7+8+2+6+1+1 is 186, so the merged map holds nothing beyond these
    // tables.
    EXPECT_EQ(config.defaults().size(), 186);
    // Defaults keep their own types, whereas values read back from the file are text.
    EXPECT_EQ(ZOL::Defaults.value("log/level").userType(), QMetaType::Int);
    EXPECT_EQ(ZOL::Defaults.value("log/syslog").userType(), QMetaType::Bool);
}

TEST(Configuration, ExpandsPlaceholdersInTextValues)
{
    TempSettings file("[t]\n"
                      "a=x\n"
                      "twice=${t/a}-${t/a}\n"
                      "two=${t/a}/${t/b}\n"
                      "b=y\n"
                      "unknownStatic=${#nope}/${obu/base}\n"
                      "emptyName=<${}>\n"
                      "unknownKey=${t/zzz}/y\n"
                      "number=${db/timeout_ms}ms\n"
                      "serialAndKey=${#serialNumber}:${t/a}\n"
                      "nested=${t/twice}+\n");
    Configuration config;
    const struct {
        const char* key;
        QString expected;
    } cases[] = {
        {"t/twice", "x-x"},
        {"t/two", "x/${t/b}"},
        {"t/unknownStatic", "${#nope}/${obu/base}"},
        {"t/emptyName", "<>"},
        {"t/unknownKey", "/y"},
        {"t/number", "500ms"},
        {"t/serialAndKey", serial() + ":x"},
        {"t/nested", "x-x+"},
        {"zol/id", "zol-" + serial()},
        {"obu/sub_info", "vaxo/validator/" + serial() + "/info/get"},
        {"db/sub_info", "vaxo/db/info"},
        {"printman/sub_print_page", "vaxo/printman/print/page/response"},
    };
    // The cases pin these outcomes: a repeated or nested placeholder expands in full, and an empty
    // name or a key set nowhere expands to nothing. A key written later in the group (t/b) stays
    // as written, and an unknown ${#...} name leaves the whole value as written. A number default
    // is inserted as text.
    for (const auto& c : cases)
        EXPECT_EQ(config.get(c.key).toString(), c.expected) << c.key;
    // A key in neither the file nor the defaults gives an invalid QVariant, not empty text.
    EXPECT_FALSE(config.get("t/nothing").isValid());
}

TEST(Configuration, StopsPlaceholderCyclesAndLogsThem)
{
    TempSettings file("[t]\nself=<${t/self}>\nping=${t/pong}\npong=${t/ping}\n");
    Configuration config;
    LogCapture log;
    const QString self = config.get("t/self").toString();
    // A self-reference expands a bounded number of times, adding one '<' and '>' per level, then
    // leaves ${t/self} in place and logs once.
    EXPECT_TRUE(self.startsWith("<<<")) << self.toStdString();
    EXPECT_TRUE(self.contains("${t/self}"));
    // ping and pong name each other, so the expanded text still holds one of them unexpanded.
    EXPECT_TRUE(config.get("t/ping").toString().contains("${t/p"));
    EXPECT_TRUE(log.contains("[configuration] Placeholder ${t/self} nested too deep in t/self"));
}

TEST(Configuration, FileValueOverridesDefaultEvenWhenEmpty)
{
    TempSettings file("[ui]\nbase=\n[qr]\ncrypto=other\n");
    Configuration config;
    // An empty file value beats the default, and ui/sub_info, built on ui/base, expands with the
    // empty text.
    EXPECT_EQ(config.get("ui/base").toString(), "");
    EXPECT_EQ(config.get("ui/sub_info").toString(), "/info");
    EXPECT_EQ(config.get("qr/crypto").toString(), "other");
    // A key absent from the file keeps its default list of five card types as one comma text.
    EXPECT_EQ(config.get("rfid/card_type").toString(), "VaxoDESv3,VaxoDESv2,VaxoDOR,VaxoLUCv2,EMV");
}

TEST(Configuration, HandTypedCommaListsReadAsOneText)
{
    TempSettings file("[rfid]\ncard_type=VaxoDESv3, EMV\n[t]\ntopics=${ui/base}/a,${ui/base}/b\n");
    Configuration config;
    // QSettings reads an unquoted comma value as a list; get gives it back as one comma-joined
    // text without the space. Placeholders in each part are expanded.
    EXPECT_EQ(config.get("rfid/card_type"), QVariant(QString("VaxoDESv3,EMV")));
    EXPECT_EQ(config.get("t/topics").toString(), "vaxo/ui/a,vaxo/ui/b");
}

TEST(Configuration, SaveWritesMissingDefaultsUnexpandedAndKeepsTheRest)
{
    TempSettings file("[zol]\nobu_port=1999\n[extra]\nmine=1\n");
    Configuration config;
    // Until save, keys missing from the file are answered from the typed defaults.
    EXPECT_EQ(config.get("zol/device_port").userType(), QMetaType::Int);
    EXPECT_EQ(config.get("log/syslog").userType(), QMetaType::Bool);

    config.save();

    QSettings onDisk(file.path(), QSettings::IniFormat);
    // 186 defaults plus extra/mine. zol/obu_port, already in the file, is kept with its value
    // rather than added twice.
    EXPECT_EQ(onDisk.allKeys().size(), 187);
    EXPECT_EQ(onDisk.value("zol/obu_port").toString(), "1999");
    EXPECT_EQ(onDisk.value("extra/mine").toString(), "1");
    // Defaults are written as declared, placeholders unexpanded.
    EXPECT_EQ(onDisk.value("zol/id").toString(), "zol-${#serialNumber}");
    EXPECT_EQ(onDisk.value("obu/will_message").toString(), "{\"service\": false}");
    EXPECT_EQ(onDisk.value("rfid/card_type").toString(), "VaxoDESv3,VaxoDESv2,VaxoDOR,VaxoLUCv2,EMV");
    // After the save the same keys come from the file, so they read back as text.
    EXPECT_EQ(config.get("zol/device_port"), QVariant(QString("1883")));
    EXPECT_EQ(config.get("log/syslog"), QVariant(QString("true")));

    const QByteArray once = file.contents();
    config.save();
    // A second save leaves the file byte for byte as the first one wrote it.
    EXPECT_EQ(file.contents(), once);
}

TEST(Configuration, SetIsSeenAtOnceByEveryConfiguration)
{
    TempSettings file;
    Configuration writer;
    Configuration reader;
    // set writes through to the file, so a separate instance and a plain QSettings both see it at
    // once.
    writer.set("zol/lcd_language", "en");
    EXPECT_EQ(reader.get("zol/lcd_language").toString(), "en");
    QSettings onDisk(file.path(), QSettings::IniFormat);
    EXPECT_EQ(onDisk.value("zol/lcd_language").toString(), "en");
}

TEST(Configuration, AnInstanceMadeAfterTheFileChangedOnDiskReadsItAgain)
{
    TempSettings file("[zol]\nlcd_language=de\n");
    Configuration before;
    EXPECT_EQ(before.get("zol/lcd_language").toString(), "de");
    QFile edit(file.path());
    ASSERT_TRUE(edit.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edit.write("[zol]\nlcd_language=fr\nvalid_timeout=10\n");
    edit.close();
    // An instance made after the edit rereads the file, including a key the first version lacked.
    Configuration after;
    EXPECT_EQ(after.get("zol/lcd_language").toString(), "fr");
    EXPECT_EQ(after.get("zol/valid_timeout").toString(), "10");
}

TEST(Configuration, FollowsTheLocationWhenItMoves)
{
    TempSettings first("[zol]\nlcd_language=de\n");
    Configuration config;
    EXPECT_EQ(config.get("zol/lcd_language").toString(), "de");
    // Making a second TempSettings moves the location, and the older instance reads the new file
    // without being rebuilt.
    TempSettings second("[zol]\nlcd_language=fr\n");
    EXPECT_EQ(config.get("zol/lcd_language").toString(), "fr");
}

// Every component holds instances of its own, two dozen in the unit: one change is one line.
TEST(Configuration, WarnsOnceThatARestartIsNeededWhenTheFileChanges)
{
    TempSettings file("[zol]\nlcd_language=de\n");
    std::vector<std::unique_ptr<Configuration>> instances;
    for (int i = 0; i < 24; ++i)
        instances.push_back(std::make_unique<Configuration>());
    LogCapture log;
    const QString line = "[configuration] Configuration file changed. Restart application to apply";
    // As the unit changes it: the back-office address written by one of them.
    instances.front()->set("ferovo/url", "http://bo.example/api");
    // waitUntil polls until the first warning; the 300 ms spin then gives the other 23 instances
    // time to log a duplicate before counting.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count(line) >= 1; }));
    testsupport::spin(300);
    EXPECT_EQ(log.count(line), 1);

    QFile edit(file.path());
    ASSERT_TRUE(edit.open(QIODevice::Append));
    // An edit from outside the process is a second change and must give exactly one more line.
    edit.write("valid_timeout=10\n");
    edit.close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count(line) >= 2; }));
    testsupport::spin(300);
    EXPECT_EQ(log.count(line), 2);
}

// A typo in a number setting must not switch a check off or stop a timer without a word.
TEST(Configuration, NumberThatDoesNotReadOrLiesOutsideItsRangeIsTheDefaultWithOneWarning)
{
    TempSettings file("[validator]\npassbackTime=x\ndb_clean_minutes=abc\ndb_keep_minutes=-3\n"
                      "[zol]\nobu_port=eighteen83\ndevice_port=70000\nvalid_timeout=fast\ninvalid_timeout=-5\n"
                      "screen_off_timeout_min=abc\nsend_device_mgmt_timeout_min=0\nmax_emv_tickets=0\n"
                      "[log]\nlevel=loud\n"
                      "[db]\ntimeout_ms=0\n"
                      "[ferovo]\ndeviceParamSyncMin=0.5\ndbCleanupMins=0\nrouteDataSyncMin=1.5\ndbKeepDays=7\n"
                      "[inspector]\ntimeout_ms=-1\n"
                      "[announcer]\nmessages_interval_sec=0\ndoors_gpio=4\n");
    LogCapture log;
    const struct {
        const char* key;
        const char* value;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"validator/passbackTime", "60", "Setting validator/passbackTime is 'x', not a whole number from 0 up: "
                                         "taking its default 60"},
        {"validator/db_clean_minutes", "2", "Setting validator/db_clean_minutes is 'abc', not a whole number from "
                                            "1 up: taking its default 2"},
        {"validator/db_keep_minutes", "1", "Setting validator/db_keep_minutes is '-3', not a whole number from 0 "
                                           "up: taking its default 1"},
        {"zol/obu_port", "1883", "Setting zol/obu_port is 'eighteen83', not a whole number from 1 to 65535: "
                                 "taking its default 1883"},
        {"zol/device_port", "1883", "Setting zol/device_port is '70000', not a whole number from 1 to 65535: "
                                    "taking its default 1883"},
        {"zol/valid_timeout", "2000", "Setting zol/valid_timeout is 'fast', not a whole number from 1 up: taking "
                                      "its default 2000"},
        {"zol/invalid_timeout", "2000", "Setting zol/invalid_timeout is '-5', not a whole number from 1 up: "
                                        "taking its default 2000"},
        {"zol/screen_off_timeout_min", "3", "Setting zol/screen_off_timeout_min is 'abc', not a whole number "
                                            "from 1 up: taking its default 3"},
        {"zol/send_device_mgmt_timeout_min", "1", "Setting zol/send_device_mgmt_timeout_min is '0', not a whole "
                                                  "number from 1 up: taking its default 1"},
        {"zol/max_emv_tickets", "0", nullptr},
        {"log/level", "2", "Setting log/level is 'loud', not a whole number from 0 to 4: taking its default 2"},
        {"db/timeout_ms", "500", "Setting db/timeout_ms is '0', not a whole number from 1 up: taking its "
                                 "default 500"},
        {"ferovo/deviceParamSyncMin", "0.5", nullptr},
        {"ferovo/dbCleanupMins", "60", "Setting ferovo/dbCleanupMins is '0', not a number above 0: taking its "
                                       "default 60"},
        {"ferovo/routeDataSyncMin", "30", "Setting ferovo/routeDataSyncMin is '1.5', not a whole number from 1 "
                                          "up: taking its default 30"},
        {"ferovo/dbKeepDays", "7", nullptr},
        {"inspector/timeout_ms", "200", "Setting inspector/timeout_ms is '-1', not a whole number from 1 up: "
                                        "taking its default 200"},
        {"announcer/messages_interval_sec", "30", "Setting announcer/messages_interval_sec is '0', not a whole "
                                                  "number from 1 up: taking its default 30"},
        {"announcer/doors_gpio", "4", nullptr},
        // Missing from the file: the default, silently.
        {"ferovo/fareDataSyncMin", "2", nullptr},
    };
    Configuration config;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        log.clear();
        // Compared as text, since values from the file and defaults do not share one type.
        EXPECT_EQ(config.get(c.key).toString(), c.value);
        // Read again, and by another instance, as every tap does: said once.
        EXPECT_EQ(Configuration().get(c.key).toString(), c.value);
        if (c.warning)
            EXPECT_EQ(log.count(QString("] [warning] [configuration] ") + c.warning), 1) << log.lines().join('\n').toStdString();
        else
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
    // A value set while running is held to the same range.
    log.clear();
    config.set("validator/passbackTime", -1);
    EXPECT_EQ(config.get("validator/passbackTime").toInt(), 60);
    EXPECT_EQ(log.count("Setting validator/passbackTime is '-1'"), 1);
    // 0 is inside the from-0-up range of passbackTime, so it is kept.
    config.set("validator/passbackTime", 0);
    EXPECT_EQ(config.get("validator/passbackTime").toInt(), 0);
}

// A number may name another key: it is checked as it reads once the placeholder is expanded.
TEST(Configuration, NumberWrittenAsAPlaceholderIsCheckedOnceExpanded)
{
    // Numbers are checked after expansion. valid_timeout reads invalid_timeout's 500, and
    // db_keep_minutes appends '0' to ten's '10' to give 100. speed_limit takes 12.5 as it reads.
    TempSettings file("[zol]\nvalid_timeout=${zol/invalid_timeout}\ninvalid_timeout=500\n"
                      "obu_port=${zol/device_port}\ndevice_port=1884\n"
                      "screen_off_timeout_min=${zol/send_device_mgmt_timeout_min}\n"
                      "[db]\ntimeout_ms=${t/zero}\n"
                      "[validator]\npassbackTime=${t/none}\ndb_clean_minutes=${t/word}\ndb_keep_minutes=${t/ten}0\n"
                      "[imu]\nspeed_limit=${t/speed}\n"
                      "[t]\nzero=0\nword=abc\nten=10\nspeed=12.5\n");
    LogCapture log;
    const struct {
        const char* key;
        QString value;
        QString warning;  // empty: none
    } cases[] = {
        {"zol/valid_timeout", "500", {}},
        {"zol/obu_port", "1884", {}},
        // The named key missing from the file: its default.
        {"zol/screen_off_timeout_min", "1", {}},
        {"validator/db_keep_minutes", "100", {}},
        {"imu/speed_limit", "12.5", {}},
        {"db/timeout_ms", "500", "Setting db/timeout_ms is '${t/zero}', which expands to '0', not a whole number "
                                 "from 1 up: taking its default 500"},
        {"validator/passbackTime", "60", "Setting validator/passbackTime is '${t/none}', which expands to '', not "
                                         "a whole number from 0 up: taking its default 60"},
        {"validator/db_clean_minutes", "2", "Setting validator/db_clean_minutes is '${t/word}', which expands to "
                                            "'abc', not a whole number from 1 up: taking its default 2"},
    };
    Configuration config;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        log.clear();
        EXPECT_EQ(config.get(c.key).toString(), c.value);
        EXPECT_EQ(Configuration().get(c.key).toString(), c.value);
        if (!c.warning.isEmpty())
            EXPECT_EQ(log.count("] [warning] [configuration] " + c.warning), 1) << log.lines().join('\n').toStdString();
        else
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
}

TEST(Configuration, PrintShowsEffectiveValuesWithSecretsMasked)
{
    TempSettings file("[zol]\nobu_password=hunter2\nbase=bus/zol\n");
    Configuration config;
    LogCapture log;
    config.print();
    const QStringList lines = log.lines();
    // The file name line plus one line per default key in key order, which puts
    // announcer/doors_gpio first.
    ASSERT_EQ(lines.size(), 187);
    EXPECT_TRUE(lines.first().endsWith("] [configuration] zol.conf"));
    EXPECT_TRUE(lines[1].endsWith("] [configuration] announcer/doors_gpio: 2"));
    EXPECT_TRUE(log.contains("[configuration] zol/obu_password: ********"));
    // An empty secret prints empty rather than masked, as displayValue shows below.
    EXPECT_TRUE(log.contains("[configuration] zol/device_password: "));
    EXPECT_TRUE(log.contains("[configuration] ferovo/apiKey: ********"));
    // Printed values are the effective ones, expanded from the base set in the file.
    EXPECT_TRUE(log.contains("[configuration] zol/pub_info: bus/zol/info"));
    EXPECT_FALSE(log.contains("hunter2"));
    EXPECT_FALSE(log.contains("6f1c04e2a9d75b38c0e6f42a1b97d5c3"));
    EXPECT_TRUE(log.contains("[configuration] qr/static_key: ********"));
    // The default static key must not appear in any line.
    EXPECT_FALSE(log.contains(QRManager::Defaults.value("qr/static_key").toString()));
}

TEST(Configuration, SecretsAreThePasswordAndKeySettings)
{
    for (const char* key : {"ferovo/apiKey", "zol/obu_password", "zol/device_password", "x/newPassword", "qr/static_key"})
        EXPECT_TRUE(Configuration::isSecret(key)) << key;
    for (const char* key : {"zol/obu_username", "zol/id", "rfid/card_type", "obu/base"})
        EXPECT_FALSE(Configuration::isSecret(key)) << key;
    // displayValue masks only non-empty secrets and passes other keys through unchanged.
    EXPECT_EQ(Configuration::displayValue("zol/obu_password", "pw"), Configuration::SecretMask);
    EXPECT_EQ(Configuration::displayValue("zol/obu_password", ""), "");
    EXPECT_EQ(Configuration::displayValue("zol/obu_username", "me"), "me");
}

// A QoS outside 0 to 2 would make every publication or subscription made with it fail.
TEST(Configuration, QosOutsideZeroToTwoIsTheDefaultWithAWarning)
{
    TempSettings file("[zol]\npub_qos=7\nsub_qos=1\n[obu]\npub_qos=-1\n[ui]\npub_qos=x\n[db]\npub_qos=1.5\n"
                      "[rfid]\npub_qos=2\n");
    Configuration config;
    LogCapture log;
    const struct {
        const char* key;
        int qos;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"zol/pub_qos", 2, "QoS in zol/pub_qos is '7', not 0, 1 or 2: taking its default 2"},
        {"zol/sub_qos", 1, nullptr},
        {"obu/pub_qos", 2, "QoS in obu/pub_qos is '-1', not 0, 1 or 2: taking its default 2"},
        {"ui/pub_qos", 0, "QoS in ui/pub_qos is 'x', not 0, 1 or 2: taking its default 0"},
        {"db/pub_qos", 0, "QoS in db/pub_qos is '1.5', not 0, 1 or 2: taking its default 0"},
        {"rfid/pub_qos", 2, nullptr},
        {"db/sub_qos", 0, nullptr},
    };
    // Defaults differ by key: 2 for the zol and obu pub_qos, 0 for ui and db. Values 0, 1 and 2
    // from the file pass without a word.
    for (const auto& c : cases) {
        log.clear();
        // Read for every publication: the warning comes once.
        EXPECT_EQ(config.qos(c.key), c.qos) << c.key;
        EXPECT_EQ(config.qos(c.key), c.qos) << c.key;
        if (c.warning)
            EXPECT_EQ(log.count(QString("] [warning] [configuration] ") + c.warning), 1) << c.key;
        else
            EXPECT_TRUE(log.lines().isEmpty()) << c.key;
    }
}

TEST(Configuration, WritesNothingIntoAFileItCouldNotRead)
{
    // Bytes that QSettings cannot read as an INI file.
    const QByteArray noise = QByteArray("\x01\x02[zol\n\xff\xfe=") + QByteArray(300, '\x07') + "\n[";
    TempSettings file(noise);
    Configuration config;
    LogCapture log;
    // save refuses: the file stays exactly as it was and one error names its path.
    EXPECT_FALSE(config.save());
    EXPECT_EQ(file.contents(), noise);
    EXPECT_TRUE(log.contains("] [error] [configuration] Settings file " + file.path()
                             + " could not be read: no default written into it"));
    // set also leaves the file untouched but keeps the value in memory for the rest of the
    // process.
    config.set("zol/lcd_language", "en");
    EXPECT_EQ(file.contents(), noise);
    EXPECT_TRUE(log.contains("] [error] [configuration] Settings file zol.conf could not be read: "
                             "zol/lcd_language is in force until the process ends but could not be saved"));
    // In force for the run, for every instance.
    EXPECT_EQ(config.get("zol/lcd_language").toString(), "en");
    EXPECT_EQ(Configuration().get("zol/lcd_language").toString(), "en");

    TempSettings empty;
    // After the location moves to an empty file, the value set for the unreadable one no longer
    // applies.
    EXPECT_EQ(config.get("zol/lcd_language").toString(), "el");
    // True because the empty file lacked every default and save wrote them.
    EXPECT_TRUE(config.save());
    EXPECT_FALSE(config.save());  // nothing was missing the second time
}

// The validation worker reads its settings while the main thread may move the location.
TEST(Configuration, ReadFromAnotherThreadWhileTheLocationMoves)
{
    TempSettings first("[zol]\nlcd_language=de\n");
    TempSettings second("[zol]\nlcd_language=fr\n");
    Configuration config;
    // Atomics, since both threads read and write these.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::thread worker([&] {
        while (!stop) {
            // A key not read before each time, so the settings object itself is asked.
            const QString value = config.get("zol/lcd_language").toString();
            // Any value other than one of the two files' values, an empty one included, counts as
            // wrong.
            if (value != "de" && value != "fr")
                ++wrong;
            config.get(QStringLiteral("t/k%1").arg(reads.load()));
            ++reads;
        }
    });
    // 400 moves alternate between the two files: even moves to first, odd moves to second, ending
    // on second.
    for (int move = 0; move < 400; ++move)
        manager::Settings::instance()->setDefaultLocation(QFileInfo(move % 2 ? second.path() : first.path()));
    // The moves may end before the worker has read much, so it keeps reading until more than 1000
    // reads are done.
    ASSERT_TRUE(testsupport::waitUntil([&] { return reads > 1000; }));
    stop = true;
    worker.join();
    EXPECT_EQ(wrong, 0);
}
