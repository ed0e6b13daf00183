#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <QJsonDocument>
#include <QJsonObject>

#include "manager/configuration.h"
#include "support/broker.h"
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

    static int keyCount(const QString& path) { return QSettings(path, QSettings::IniFormat).allKeys().size(); }
    // Every component's defaults, as the settings file holds them once completed.
    static int defaultCount() { return Configuration().defaults().size(); }

    QTemporaryDir mDir;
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
    testsupport::Broker device;
    testsupport::Broker obu;
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(obu.start());
    testsupport::MqttPeer deviceSide(device.port(), "device-observer");
    deviceSide.subscribe("vaxo/zol/#");
    ASSERT_TRUE(deviceSide.connectAndWait());
    testsupport::MqttPeer obuSide(obu.port(), "obu-observer");
    obuSide.subscribe("vaxo/validator/#");
    ASSERT_TRUE(obuSide.connectAndWait());

    QFile serial(file("serialnumber"));
    ASSERT_TRUE(serial.open(QIODevice::WriteOnly));
    serial.write("SN9\n");
    serial.close();
    {
        QSettings conf(file("unit.conf"), QSettings::IniFormat);
        conf.setValue("zol/device_port", device.port());
        conf.setValue("zol/obu_port", obu.port());
    }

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
