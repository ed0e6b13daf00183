#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "manager/configuration.h"
#include "support/broker.h"
#include "support/fixtures.h"
#include "support/mqttpeer.h"
#include "support/tempsettings.h"
#include "support/wait.h"

namespace {

struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A copy of the program in a folder of its own, so that its default settings file
// (zol.conf beside the executable) is the test's alone.
class ZolProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        ASSERT_TRUE(QFile::copy(ZOL_BINARY, program()));
    }

    QString program() const { return mDir.path() + "/zol"; }
    QString defaultFile() const { return mDir.path() + "/zol.conf"; }
    QString file(const QString& name) const { return mDir.path() + "/" + name; }

    void start(QProcess& process, const QStringList& args, const QMap<QString, QString>& env = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No display and no platform named: zol must pick a headless one itself.
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        for (auto it = env.begin(); it != env.end(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(mDir.path());
        process.start(program(), args);
    }

    RunResult run(const QStringList& args, const QMap<QString, QString>& env = {})
    {
        QProcess process;
        start(process, args, env);
        RunResult result;
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "zol did not end: " << args.join(' ').toStdString();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // Starts zol and waits until its stderr holds `text`; then stops it. The stderr seen.
    QByteArray stderrUntil(const QStringList& args, const QByteArray& text, const QMap<QString, QString>& env = {})
    {
        QProcess process;
        start(process, args, env);
        QByteArray err;
        testsupport::waitUntil(
            [&] {
                err += process.readAllStandardError();
                return err.contains(text) || process.state() == QProcess::NotRunning;
            },
            10000);
        process.kill();
        process.waitForFinished();
        return err + process.readAllStandardError();
    }

    bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static int keyCount(const QString& path) { return QSettings(path, QSettings::IniFormat).allKeys().size(); }
    // Every component's defaults, as the settings file holds them once completed.
    static int defaultCount() { return Configuration().defaults().size(); }

    // Both brokers of the unit with an observer of the unit's topics on each, and the settings
    // file `conf` pointing the unit at them.
    void startBrokers(const QString& conf)
    {
        ASSERT_TRUE(mDevice.start());
        ASSERT_TRUE(mObu.start());
        mDeviceSide = std::make_unique<testsupport::MqttPeer>(mDevice.port(), "device-observer");
        mDeviceSide->subscribe("vaxo/zol/#");
        ASSERT_TRUE(mDeviceSide->connectAndWait());
        mObuSide = std::make_unique<testsupport::MqttPeer>(mObu.port(), "obu-observer");
        mObuSide->subscribe("vaxo/validator/#");
        ASSERT_TRUE(mObuSide->connectAndWait());
        QSettings settings(file(conf), QSettings::IniFormat);
        settings.setValue("zol/device_port", mDevice.port());
        settings.setValue("zol/obu_port", mObu.port());
    }

    QTemporaryDir mDir;
    testsupport::Broker mDevice;
    testsupport::Broker mObu;
    std::unique_ptr<testsupport::MqttPeer> mDeviceSide;
    std::unique_ptr<testsupport::MqttPeer> mObuSide;
};

}  // namespace

TEST_F(ZolProcess, VersionAndHelpEndBeforeAnySettingsFileIsMade)
{
    const RunResult version = run({"-V"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "zol v1.1.33\n");

    for (const QStringList& args : {QStringList{"-h"}, QStringList{"-h", "-V"}, QStringList{"--help"}}) {
        const RunResult help = run(args);
        EXPECT_EQ(help.exitCode, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(help.out.contains("-f, --config <filename>")) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains("Specifies configuration file (default is ./zol.conf\n"));
        EXPECT_TRUE(help.out.contains("-v, --verbose <level>"));
        EXPECT_FALSE(help.out.contains("zol v1.1.33"));
    }
    EXPECT_FALSE(QFile::exists(defaultFile()));
}

TEST_F(ZolProcess, OptionErrorsPrintHelpAndExitWithOne)
{
    const QStringList cases[] = {
        {"-h", "extra"}, {"positional"}, {"--saveConf=out.conf"}, {"-v", "x"}, {"--bogus"}, {"-f"},
    };
    for (const QStringList& args : cases) {
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.contains("Usage:")) << args.join(' ').toStdString();
    }
    // With a settings file beside it, the controller's parse reports the same errors.
    QFile(defaultFile()).open(QIODevice::WriteOnly);
    EXPECT_EQ(run({"-v", "x"}).exitCode, 1);
    EXPECT_EQ(run({"-V"}).exitCode, 0);
}

TEST_F(ZolProcess, SaveConfWritesEveryDefaultIntoTheNamedEmptyFile)
{
    QFile(file("unit.conf")).open(QIODevice::WriteOnly);
    const RunResult r = run({"-f", file("unit.conf"), "-s"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(defaultFile()));

    testsupport::TempSettings empty;
    const Configuration defaults;
    QSettings written(file("unit.conf"), QSettings::IniFormat);
    ASSERT_EQ(written.allKeys().size(), defaults.defaults().size());
    for (auto it = defaults.defaults().begin(); it != defaults.defaults().end(); ++it)
        EXPECT_EQ(written.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
}

// A settings file that holds no key yet, as an editor or an operator leaves it (a byte-order
// mark first, a comment after the group header, old Mac line ends), is a settings file: saving
// the configuration fills it with every default, as it does an empty one. Text whose every line
// starts with a bracketed tag is none, though the settings library takes each line for a group
// and skips what follows its "]": zol's own saved log, another program's log, a key written on
// its header's line. Saving names such a file and leaves it byte for byte.
TEST_F(ZolProcess, SaveConfFillsAKeylessSettingsFileAndLeavesOtherTextAsItIs)
{
    // The lines of zol's log of a run, as a log file keeps them.
    const RunResult logged = run({"-e", "-s"});
    QByteArray savedLog;
    for (const QByteArray& line : logged.err.split('\n')) {
        if (line.startsWith('['))
            savedLog += line + '\n';
    }
    ASSERT_GE(savedLog.count('\n'), 20) << logged.err.toStdString();
    const struct {
        const char* what;
        QByteArray bytes;
        bool sound;
    } cases[] = {
        {"byte-order mark, comment, header", "\xEF\xBB\xBF; controller of bus 12\n[zol]\n", true},
        {"byte-order mark, header, comment", "\xEF\xBB\xBF[zol]\n# nothing set yet\n", true},
        {"comment after the header", "[zol] ; controller\n", true},
        {"CR line ends", "[zol]\r; nothing set yet\r", true},
        {"zol's own log", savedLog, false},
        {"another program's log", "[2026-12-15 08:00:00] INFO started\n[2026-12-15 08:00:01] WARN disk low\n", false},
        {"a key on its header's line", "[zol] device_port=1884", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = file("unit.conf");
        ASSERT_TRUE(writeFile(path, c.bytes));
        const RunResult r = run({"-e", "-f", path, "-s"});
        EXPECT_EQ(r.exitCode, 0);
        if (c.sound) {
            EXPECT_FALSE(r.err.contains("Could not read")) << r.err.toStdString();
            EXPECT_EQ(keyCount(path), defaultCount());
            continue;
        }
        EXPECT_TRUE(r.err.contains("[settings] Could not read settings file " + path.toUtf8()
                                   + ": FormatError, no key=value line under any group, only other text. Every "
                                     "setting takes its default value."))
            << r.err.toStdString();
        EXPECT_EQ(readFile(path), c.bytes);
    }
}

TEST_F(ZolProcess, FirstStartCreatesAndCompletesTheDefaultFile)
{
    QProcess process;
    start(process, {});
    EXPECT_TRUE(testsupport::waitUntil([&] { return keyCount(defaultFile()) == defaultCount(); }, 10000));
    EXPECT_EQ(process.state(), QProcess::Running);
    process.kill();
    process.waitForFinished();
}

TEST_F(ZolProcess, MissingNamedFileWarnsAndKeepsTheDefault)
{
    const RunResult r = run({"-e", "-c", "-f", "missing.conf", "-s"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("] \033[33m[zol] Configuration file " + file("missing.conf").toUtf8()
                               + " does not exist. Using default zol.conf\033[39m"))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(file("missing.conf")));
    EXPECT_EQ(keyCount(defaultFile()), defaultCount());
}

TEST_F(ZolProcess, DirectoriesAsSettingsFilesNeitherHangNorCrash)
{
    QDir(mDir.path()).mkdir("conf.d");
    const RunResult named = run({"-e", "-f", file("conf.d"), "-s"});
    EXPECT_EQ(named.exitCode, 0);
    EXPECT_TRUE(named.err.contains("Configuration file " + file("conf.d").toUtf8() + " does not exist."));

    QDir(mDir.path()).mkdir("zol.conf");
    EXPECT_EQ(run({"-s"}).exitCode, 0);
}

TEST_F(ZolProcess, StderrLogShowsEffectiveSettingsWithSerialNumberAndMaskedSecrets)
{
    QFile serial(file("serialnumber"));
    ASSERT_TRUE(serial.open(QIODevice::WriteOnly));
    serial.write("  SN4711 spare\n");
    serial.close();
    QFile conf(file("unit.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[zol]\ndevice_password=s3cret\n");
    conf.close();

    const RunResult r = run({"-e", "-f", file("unit.conf"), "-s"}, {{"ZOL_SERIALNUMBER_FILE", file("serialnumber")}});
    ASSERT_EQ(r.exitCode, 0);
    const QList<QByteArray> lines = r.err.split('\n');
    auto has = [&](const QByteArray& text) {
        for (const QByteArray& line : lines)
            if (QRegularExpression(R"(^\[ *\d+\.\d{3}\] )").match(QString::fromUtf8(line)).hasMatch()
                && line.endsWith(text))
                return true;
        return false;
    };
    EXPECT_TRUE(has("] [configuration] unit.conf"));
    EXPECT_TRUE(has("] [configuration] zol/id: zol-SN4711"));
    EXPECT_TRUE(has("] [configuration] obu/pub_info: vaxo/validator/SN4711/info"));
    EXPECT_TRUE(has("] [configuration] zol/device_password: ********"));
    EXPECT_TRUE(has("] [configuration] ferovo/apiKey: ********"));
    EXPECT_FALSE(r.err.contains("s3cret"));
    EXPECT_EQ(keyCount(file("unit.conf")), defaultCount());
}

TEST_F(ZolProcess, RunsAgainstBothBrokersAndLeavesItsWillWhenKilled)
{
    ASSERT_NO_FATAL_FAILURE(startBrokers("unit.conf"));
    testsupport::MqttPeer& deviceSide = *mDeviceSide;
    testsupport::MqttPeer& obuSide = *mObuSide;
    ASSERT_TRUE(writeFile(file("serialnumber"), "SN9\n"));

    QProcess process;
    start(process, {"-f", file("unit.conf")}, {{"ZOL_SERIALNUMBER_FILE", file("serialnumber")}});
    // The sales UI is played by the program itself by default, so the unit comes into service.
    auto inService = [&] {
        const QJsonObject state =
            QJsonDocument::fromJson(deviceSide.lastPayload("vaxo/zol/status")).object()["state"].toObject();
        return state["hasLocal"].toBool() && state["hasObu"].toBool() && state["hasUi"].toBool();
    };
    EXPECT_TRUE(testsupport::waitUntil(inService, 10000));
    EXPECT_TRUE(deviceSide.waitForMessage("vaxo/zol/info"));
    EXPECT_TRUE(deviceSide.waitForMessage("vaxo/zol/config"));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return obuSide.lastPayload("vaxo/validator/SN9/status") == R"({"service": true})"; }));
    EXPECT_TRUE(obuSide.waitForMessage("vaxo/validator/SN9/info"));

    const int infos = deviceSide.count("vaxo/zol/info");
    deviceSide.publish("vaxo/zol/info/get", "");
    EXPECT_TRUE(deviceSide.waitForMessage("vaxo/zol/info", infos + 1));

    process.kill();
    process.waitForFinished();
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return deviceSide.lastPayload("vaxo/zol/status") == R"({"service": false})"; }, 10000));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return obuSide.lastPayload("vaxo/validator/SN9/status") == R"({"service": false})"; }, 10000));
}

// A setting read while the components are built ("ui/emulated") comes from the file named
// with -f: with the emulation off the unit asks the real sales UI for its status.
TEST_F(ZolProcess, SettingsReadWhileBuildingComeFromTheNamedFile)
{
    testsupport::Broker device;
    testsupport::Broker obu;
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(obu.start());
    testsupport::MqttPeer salesUi(device.port(), "sales-ui");
    salesUi.subscribe("vaxo/ui/#");
    ASSERT_TRUE(salesUi.connectAndWait());
    {
        QSettings conf(file("unit.conf"), QSettings::IniFormat);
        conf.setValue("zol/device_port", device.port());
        conf.setValue("zol/obu_port", obu.port());
        conf.setValue("ui/emulated", false);
    }
    // The file beside the program says otherwise; it is not the one named.
    ASSERT_TRUE(writeFile(defaultFile(), "[ui]\nemulated=true\n"));

    QProcess process;
    start(process, {"-f", file("unit.conf")});
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            for (const testsupport::MqttPeer::Message& m : salesUi.messages())
                if (m.topic.startsWith("vaxo/ui/status/request/"))
                    return true;
            return false;
        },
        10000));
    process.kill();
    process.waitForFinished();
}

// A settings file that cannot be read leaves the unit on its defaults, which may keep it out
// of service for good: whoever started it is told which file, on stderr without asking, and
// the file is left as it is, also when saving the configuration is asked for.
TEST_F(ZolProcess, UnreadableSettingsFileIsNamedOnStderrAndLeftAsItIs)
{
    const QByteArray noise = testsupport::randomBytes(8192, 5);
    const struct {
        const char* what;
        QByteArray bytes;
        bool named;  // with -f, else the file beside the program
    } cases[] = {
        {"random bytes named", noise, true},
        {"random bytes beside", noise, false},
        {"cut in a section name", "[zol]\ndevice_port=1884\n[u", true},
        {"zeros after a power cut", QByteArray("[zol]\ndevice_port=1884\n") + QByteArray(100, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = c.named ? file("unit.conf") : defaultFile();
        QFile::remove(file("unit.conf"));
        QFile::remove(defaultFile());
        if (c.named)
            ASSERT_TRUE(writeFile(defaultFile(), ""));
        ASSERT_TRUE(writeFile(path, c.bytes));
        const QByteArray line = "[settings] Could not read settings file " + path.toUtf8() + ": FormatError.";
        const QStringList named = c.named ? QStringList{"-f", path} : QStringList{};

        const QByteArray running = stderrUntil(named, line);
        EXPECT_TRUE(running.contains(line)) << running.toStdString();
        EXPECT_EQ(readFile(path), c.bytes);

        const RunResult saved = run(named + QStringList{"-s"});
        EXPECT_EQ(saved.exitCode, 0);
        EXPECT_TRUE(saved.err.contains(line)) << saved.err.toStdString();
        EXPECT_EQ(readFile(path), c.bytes);
    }
}

// Only a file that was written is said to be updated: a settings path that is a folder is not.
TEST_F(ZolProcess, UpdatingTheFileIsLoggedOnlyWhenItWasWritten)
{
    const QByteArray updating = "[zol] Updating Configuration File.";
    const QByteArray connecting = "[MqttClient] Connecting...";
    const QByteArray first = stderrUntil({"-e"}, connecting);
    EXPECT_TRUE(first.contains(updating)) << first.toStdString();
    EXPECT_EQ(keyCount(defaultFile()), defaultCount());

    const QByteArray again = stderrUntil({"-e"}, connecting);
    EXPECT_TRUE(again.contains(connecting));
    EXPECT_FALSE(again.contains(updating));

    ASSERT_TRUE(QFile::remove(defaultFile()));
    ASSERT_TRUE(QDir(mDir.path()).mkdir("zol.conf"));
    const QByteArray folder = stderrUntil({"-e"}, connecting);
    EXPECT_TRUE(folder.contains(connecting)) << folder.toStdString();
    EXPECT_FALSE(folder.contains(updating));
}

// QoS settings out of range: the unit still publishes its own documents and answers requests.
TEST_F(ZolProcess, QosOutOfRangeIsTakenAsTheDefault)
{
    ASSERT_NO_FATAL_FAILURE(startBrokers("unit.conf"));
    testsupport::MqttPeer& deviceSide = *mDeviceSide;
    testsupport::MqttPeer& obuSide = *mObuSide;
    ASSERT_TRUE(writeFile(file("serialnumber"), "SN7\n"));
    {
        QSettings conf(file("unit.conf"), QSettings::IniFormat);
        conf.setValue("zol/pub_qos", 7);
        conf.setValue("zol/sub_qos", 3);
        conf.setValue("obu/pub_qos", -1);
        conf.setValue("obu/sub_qos", "two");
    }
    QProcess process;
    start(process, {"-e", "-f", file("unit.conf")}, {{"ZOL_SERIALNUMBER_FILE", file("serialnumber")}});
    EXPECT_TRUE(deviceSide.waitForMessage("vaxo/zol/info", 1, 10000));
    EXPECT_TRUE(deviceSide.waitForMessage("vaxo/zol/status", 1, 10000));
    EXPECT_TRUE(obuSide.waitForMessage("vaxo/validator/SN7/info", 1, 10000));
    // Subscriptions made with such a setting are in force: the requests are answered.
    const int infos = deviceSide.count("vaxo/zol/info");
    deviceSide.publish("vaxo/zol/info/get", "");
    EXPECT_TRUE(deviceSide.waitForMessage("vaxo/zol/info", infos + 1));
    const int obuInfos = obuSide.count("vaxo/validator/SN7/info");
    obuSide.publish("vaxo/validator/SN7/info/get", "");
    EXPECT_TRUE(obuSide.waitForMessage("vaxo/validator/SN7/info", obuInfos + 1));
    process.kill();
    process.waitForFinished();
    const QByteArray err = process.readAllStandardError();
    EXPECT_TRUE(err.contains("[configuration] QoS in zol/pub_qos is '7', not 0, 1 or 2: taking its default 2"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("[configuration] QoS in obu/pub_qos is '-1', not 0, 1 or 2: taking its default 2"));
    EXPECT_FALSE(err.contains("Publish to"));
}

// A fatal error while the components are built (here the local ticket table cannot be
// opened) ends the process before the log is set up: the line still reaches stderr.
TEST_F(ZolProcess, FatalStartErrorReachesStderrWithoutAsking)
{
    ASSERT_TRUE(QDir(mDir.path()).mkdir("tickets.sqlite"));
    {
        QSettings conf(defaultFile(), QSettings::IniFormat);
        conf.setValue("validator/db_name", file("tickets.sqlite"));
    }
    QProcess process;
    start(process, {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    const QByteArray err = process.readAllStandardError();
    EXPECT_TRUE(err.contains("[ticketdb] ")) << err.toStdString();
    EXPECT_TRUE(err.contains(file("tickets.sqlite").toUtf8())) << err.toStdString();
}

// Without a serial number two units on one broker connect with the same client ids and take
// each other's connection over: the operator is told at start.
TEST_F(ZolProcess, MissingOrEmptySerialNumberIsReported)
{
    // The runs below are killed as soon as their line is out. A settings file completed
    // beforehand is never written by them: a run killed while it writes one can leave the
    // file's lock behind, empty, and the next run waits for it to be stale (30 s).
    ASSERT_EQ(run({"-s"}).exitCode, 0);
    ASSERT_EQ(keyCount(defaultFile()), defaultCount());
    ASSERT_TRUE(writeFile(file("empty"), ""));
    ASSERT_TRUE(writeFile(file("blank"), " \n\t\n"));
    for (const QString& name : {QString("missing"), QString("empty"), QString("blank")}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray line = "[zol] No serial number in " + file(name).toUtf8() + ": ";
        // On stderr without asking, like every other fault found at start.
        for (const QStringList& args : {QStringList{"-e"}, QStringList{}}) {
            const QByteArray err = stderrUntil(args, line, {{"ZOL_SERIALNUMBER_FILE", file(name)}});
            EXPECT_TRUE(err.contains(line)) << args.join(' ').toStdString() << err.toStdString();
        }
    }
    ASSERT_TRUE(writeFile(file("serialnumber"), "SN1\n"));
    const QByteArray fine =
        stderrUntil({"-e"}, "[MqttClient] Connecting...", {{"ZOL_SERIALNUMBER_FILE", file("serialnumber")}});
    EXPECT_TRUE(fine.contains("[MqttClient] Connecting...")) << fine.toStdString();
    EXPECT_FALSE(fine.contains("No serial number"));
}
