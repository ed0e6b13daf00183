#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include "manager/mqttclient.h"
#include "peers/inspector.h"
#include "support/audioservice.h"
#include "support/messagelog.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"
#include "support/tone.h"
#include "support/wait.h"

using testsupport::AudioService;
using testsupport::waitUntil;

namespace {

// A stand-in for ffmpeg that records its arguments and prints a given report on its
// error output, as ffmpeg does for an input it is given without an output.
class FfmpegStub
{
public:
    FfmpegStub()
    {
        QFile script(path());
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + file("args").toUtf8() + "\"\n"
                     "[ -f \"" + file("delay").toUtf8() + "\" ] && sleep \"$(cat \"" + file("delay").toUtf8() + "\")\"\n"
                     "cat \"" + file("report").toUtf8() + "\" >&2\nexit 1\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        report("");
    }

    QString path() const { return file("ffmpeg"); }
    void report(const QByteArray& text) { write("report", text); }
    // What the installed ffmpeg prints for `input`, given it as the unit gives it, becomes
    // the report: false when ffmpeg could not be run or printed nothing.
    bool replayRealReport(const QString& input)
    {
        QProcess ffmpeg;
        ffmpeg.setStandardInputFile(QProcess::nullDevice());
        ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), {QStringLiteral("-i"), QStringLiteral("file:") + input});
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit)
            return false;
        const QByteArray text = ffmpeg.readAllStandardError();
        report(text);
        return !text.isEmpty();
    }
    void delaySeconds(int seconds) { write("delay", QByteArray::number(seconds)); }
    QByteArray args() const
    {
        QFile f(file("args"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString file(const char* name) const { return mDir.filePath(QLatin1String(name)); }
    void write(const char* name, const QByteArray& text)
    {
        QFile f(file(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    QTemporaryDir mDir;
};

QString endTimerLine(qint64 ms)
{
    return QStringLiteral("[inspector] Starting internal vehicle ended timeout timer for %1ms").arg(ms);
}

// The unit's audio client on the device broker; the statistics side of the service is the
// fixture's `service`, the playback side the emulated audio service.
class InspectorTest : public testsupport::PeerServiceTest
{
protected:
    void SetUp() override
    {
        // The service's answer crosses the broker twice, which on a busy machine may take
        // longer than a short wait; a test of a silent service shortens it again.
        settings.set("inspector/timeout_ms", kAnswerMs);
        settings.set("inspector/ffmpeg", stub.path());
        // Distinct from every measured value, so that the log tells which timer runs.
        settings.set("inspector/play_end_fallback_ms", kFallbackMs);
        startService(QStringLiteral("stats-service"), "vaxo/inspector/#");
        audio = std::make_unique<AudioService>(broker->port());
        ASSERT_TRUE(audio->start());
        startUnit([this](manager::MqttClient& client) {
            inspector = std::make_unique<Inspector>(&client);
            QObject::connect(inspector.get(), &Inspector::playVehicleStarted, [this] { events << "started"; });
            QObject::connect(inspector.get(), &Inspector::playVehicleEnded, [this] { events << "ended"; });
            QObject::connect(inspector.get(), &Inspector::playVehicleFailed, [this] { events << "failed"; });
            QObject::connect(inspector.get(), &Inspector::playVehicleAnswered, [this](quint64 id, bool completed) {
                answers << QStringLiteral("%1 %2").arg(id).arg(completed ? "completed" : "refused");
            });
            QObject::connect(inspector.get(), &Inspector::microphoneDisabled, [this] { events << "mic free"; });
            QObject::connect(inspector.get(), &Inspector::info, [this](const QVariantMap&) { events << "info"; });
            QObject::connect(inspector.get(), &Inspector::status, [this](const QVariantMap&) { events << "status"; });
        });
    }

    void say(const QByteArray& suffix, const QByteArray& payload) { serviceSays("vaxo/inspector/" + suffix, payload); }

    // Plays a file and waits until the service's answer has been handled.
    void playAndStart(const QString& file)
    {
        const int before = audio->plays().size();
        inspector->playVehicle(file);
        ASSERT_TRUE(audio->waitForPlays(before + 1));
        ASSERT_TRUE(waitUntil([this] { return events.contains("started") || events.contains("failed"); }));
    }

    int audioStatusRequests() { return heard("vaxo/inspector/audio/get").size(); }

    static constexpr int kAnswerMs = 2000;
    static constexpr int kFallbackMs = 4321;
    testsupport::TempSettings settings;
    testsupport::MessageLog log{QStringLiteral("[inspector] ")};
    FfmpegStub stub;
    std::unique_ptr<AudioService> audio;
    std::unique_ptr<Inspector> inspector;
    QStringList events;
    QStringList answers;  // "<id> completed" or "<id> refused", as the service answered
};

TEST_F(InspectorTest, VehiclePlaysCarryIncreasingIdsAndTheFileAsIndentedJson)
{
    audio->setAnswer(AudioService::Answer::Silent);
    EXPECT_EQ(inspector->playVehicle(QStringLiteral("/a/one.mp3")), 0u);
    EXPECT_EQ(inspector->playVehicle(QStringLiteral("/a/two.mp3")), 1u);
    ASSERT_TRUE(audio->waitForPlays(2));
    EXPECT_EQ(audio->plays().at(0).id, 0u);
    EXPECT_EQ(audio->plays().at(1).id, 1u);
    EXPECT_EQ(audio->playedFiles(), (QStringList{"/a/one.mp3", "/a/two.mp3"}));
    EXPECT_EQ(audio->plays().at(0).device, "vehicle");
    const QByteArray body = audio->peer().lastPayload("vaxo/inspector/audio/play/request/0");
    EXPECT_EQ(body, QJsonDocument(QJsonObject{{"device", "vehicle"}, {"filepath", "/a/one.mp3"}}).toJson());
    EXPECT_TRUE(body.contains('\n'));
}

TEST_F(InspectorTest, InternalPlayAndStatisticsRequestsGoToTheirTopics)
{
    inspector->playInternal(QStringLiteral("/snd/Valid.wav"));
    inspector->requestMemoryStats();
    inspector->requestCpuStats();
    inspector->requestDiskStats();
    const auto internal = heard("vaxo/inspector/audio/play");
    ASSERT_EQ(internal.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(internal.at(0).payload).object(),
              (QJsonObject{{"device", "internal"}, {"filepath", "/snd/Valid.wav"}}));
    for (const char* topic : {"vaxo/inspector/stats/memory/get", "vaxo/inspector/stats/cpu/get",
                              "vaxo/inspector/stats/disk/get"}) {
        const auto requests = heard(topic);
        ASSERT_EQ(requests.size(), 1) << topic;
        EXPECT_TRUE(requests.at(0).payload.isEmpty());
    }
    EXPECT_TRUE(audio->plays().isEmpty());  // no tracked play, no id used
}

TEST_F(InspectorTest, ResponseInTimeStartsAndTheLateTimerOnlyLogs)
{
    stub.report("  Duration: 00:01:05.00, start: 0.000000, bitrate: 128 kb/s\n");
    playAndStart(QStringLiteral("/a/one.mp3"));
    EXPECT_EQ(events, QStringList{"started"});
    ASSERT_TRUE(waitUntil([this] { return log.has(QtInfoMsg, "[inspector] Vehicle play timeout: already got response, skipping"); }));
    EXPECT_TRUE(waitUntil([this] { return log.has(QtInfoMsg, endTimerLine(66000)); }));
    EXPECT_EQ(events, QStringList{"started"});
    // ffmpeg is handed the file as a local file only, with no shell in between.
    EXPECT_EQ(stub.args(), "-i\nfile:/a/one.mp3\n");
}

TEST_F(InspectorTest, NoResponseInTimeFailsOnceAndALateResponseIsOnlyReported)
{
    settings.set("inspector/timeout_ms", 300);  // nothing answers in time to race it
    audio->setAnswer(AudioService::Answer::Silent);
    inspector->playVehicle(QStringLiteral("/a/one.mp3"));
    ASSERT_TRUE(waitUntil([this] { return events.contains("failed"); }));
    EXPECT_EQ(audioStatusRequests(), 1);
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector] Vehicle play timeout: emitting"));

    audio->respond(0, R"({"completed": true})");
    ASSERT_TRUE(waitUntil([this] { return log.has(QtInfoMsg, "[inspector] Playback response event 0 already timed out, skipping"); }));
    EXPECT_EQ(events, QStringList{"failed"});
    // The file was heard all the same; the caller is told so.
    EXPECT_EQ(answers, QStringList{"0 completed"});

    // Late answers to an earlier request are told with that request's id; ids this client
    // never used are someone else's.
    inspector->playVehicle(QStringLiteral("/a/two.mp3"));
    ASSERT_TRUE(waitUntil([this] { return events.count("failed") == 2; }));
    audio->respond(0, R"({"completed": false})");
    audio->respond(1, R"({"completed": false})");
    audio->respond(7, R"({"completed": true})");
    ASSERT_TRUE(waitUntil([this] { return log.anyContains("Playback response event 7 "); }));
    EXPECT_EQ(answers, QStringList({"0 completed", "0 refused", "1 refused"}));
    EXPECT_EQ(events, QStringList({"failed", "failed"}));
}

TEST_F(InspectorTest, ATimeOutBelowOneWaitsTheDefault)
{
    audio->setAnswer(AudioService::Answer::Silent);
    for (const int timeout : {-5, 0}) {
        SCOPED_TRACE(timeout);
        settings.set("inspector/timeout_ms", timeout);
        events.clear();
        log.clear();
        QElapsedTimer clock;
        clock.start();
        inspector->playVehicle(QStringLiteral("/a/one.mp3"));
        // The settings layer takes the default, with its warning (tests/manager).
        EXPECT_TRUE(log.has(QtInfoMsg, "[inspector] Starting internal vehicle started timeout timer for 200ms"));
        // An unanswered play still ends, so the announcer's cycle goes on.
        ASSERT_TRUE(waitUntil([this] { return events.contains("failed"); }));
        EXPECT_GE(clock.elapsed(), 150);
        EXPECT_EQ(events, QStringList{"failed"});
    }
}

TEST_F(InspectorTest, RefusedOrEmptyResponseFails)
{
    for (const QByteArray& answer : {QByteArray(R"({"completed": false})"), QByteArray("{}"), QByteArray()}) {
        SCOPED_TRACE(answer.toStdString());
        events.clear();
        audio->setAnswer(AudioService::Answer::Silent);
        const int before = audio->plays().size();
        inspector->playVehicle(QStringLiteral("/a/one.mp3"));
        ASSERT_TRUE(audio->waitForPlays(before + 1));
        audio->respond(audio->plays().last().id, answer);
        ASSERT_TRUE(waitUntil([this] { return !events.isEmpty(); }));
        EXPECT_EQ(events, QStringList{"failed"});
        // The response decided the play; its timer finds nothing left to do.
        ASSERT_TRUE(waitUntil([this] { return log.count("[inspector] Vehicle play timeout: already got response, skipping") > 0; }));
        log.clear();
    }
}

TEST_F(InspectorTest, AnswersAboutAnEarlierRequestAreIgnored)
{
    stub.report("Duration: 00:00:10.00, start: 0.0, bitrate: 1 kb/s\n");
    audio->setAnswer(AudioService::Answer::Silent);
    inspector->playVehicle(QStringLiteral("/a/zero.mp3"));
    inspector->playVehicle(QStringLiteral("/a/one.mp3"));
    ASSERT_TRUE(audio->waitForPlays(2));

    // A late answer to request 0 is no answer to request 1.
    audio->respond(0, R"({"completed": true})");
    ASSERT_TRUE(waitUntil([this] { return log.anyContains("Playback response event 0 is not for the current request"); }));
    EXPECT_TRUE(events.isEmpty());

    audio->respond(1, R"({"completed": true})");
    ASSERT_TRUE(waitUntil([this] { return events == QStringList{"started"}; }));
    EXPECT_TRUE(waitUntil([this] { return log.has(QtInfoMsg, endTimerLine(11000)); }));
    EXPECT_EQ(stub.args(), "-i\nfile:/a/one.mp3\n");

    audio->end(0);
    ASSERT_TRUE(waitUntil([this] { return log.anyContains("Playback finished event 0 is not for the current playback"); }));
    EXPECT_EQ(events, QStringList{"started"});
    audio->end(1);
    ASSERT_TRUE(waitUntil([this] { return events == QStringList({"started", "ended"}); }));
    audio->end(1);
    ASSERT_TRUE(waitUntil([this] { return log.has(QtInfoMsg, "[inspector] Playback finished event 1 already timed out, skipping"); }));
    EXPECT_EQ(events, QStringList({"started", "ended"}));
}

TEST_F(InspectorTest, EndTimerFromTheDurationEndsThePlayAndAsksForTheAudioStatus)
{
    stub.report("Duration: 00:00:00.40, start: 0.0, bitrate: 1 kb/s\n");
    QElapsedTimer clock;
    clock.start();
    playAndStart(QStringLiteral("/a/short.mp3"));
    ASSERT_TRUE(waitUntil([this] { return events.contains("ended"); }, 10000));
    EXPECT_GE(clock.elapsed(), 1300);
    EXPECT_TRUE(log.has(QtInfoMsg, endTimerLine(1400)));
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector] Vehicle play end timeout: emitting"));
    EXPECT_EQ(audioStatusRequests(), 1);

    // The service's end event after the timer: logged, nothing more.
    audio->end(0);
    ASSERT_TRUE(waitUntil([this] { return log.has(QtInfoMsg, "[inspector] Playback finished event 0 already timed out, skipping"); }));
    EXPECT_EQ(events, QStringList({"started", "ended"}));
}

TEST_F(InspectorTest, EndEventBeforeTheResponseIsDroppedAndTheTimerEnds)
{
    stub.report("Duration: 00:00:00.10, start: 0.0, bitrate: 1 kb/s\n");
    audio->setAnswer(AudioService::Answer::Silent);
    inspector->playVehicle(QStringLiteral("/a/one.mp3"));
    ASSERT_TRUE(audio->waitForPlays(1));
    audio->end(0);
    ASSERT_TRUE(waitUntil([this] { return log.has(QtInfoMsg, "[inspector] Playback finished event 0 already timed out, skipping"); }));
    audio->respond(0, R"({"completed": true})");
    ASSERT_TRUE(waitUntil([this] { return events == QStringList({"started", "ended"}); }, 10000));
    EXPECT_TRUE(log.has(QtInfoMsg, endTimerLine(1100)));
}

TEST_F(InspectorTest, DurationReadFromWhatFfmpegPrints)
{
    struct Case {
        const char* report;
        qint64 endTimerMs;  // 0: unreadable
    };
    const Case cases[] = {
        {"Input #0, mp3, from 'x':\n  Duration: 00:01:05.00, start: 0.025057, bitrate: 128 kb/s\n", 66000},
        // A WAV file has no start time on the line.
        {"  Duration: 00:00:01.50, bitrate: 706 kb/s\n", 2500},
        {"  Duration: 00:00:00.34, start: 0.0, bitrate: 69 kb/s\n", 1340},
        {"  Duration: 24:00:00.00, start: 0.0, bitrate: 1 kb/s\n", 86401000},
        {"  Duration: 100:30:00.5, start: 0.0, bitrate: 1 kb/s\n", 361801500},
        // A tag that holds the word is not the input's line.
        {"    title           : Duration of the trip\n  Duration: 00:00:02.00, start: 0.0, bitrate: 1 kb/s\n", 3000},
        {"  Duration: N/A, start: 0.0, bitrate: N/A\n", 0},
        {"  Duration: 00:00:00.00, start: 0.0, bitrate: 1 kb/s\n", 0},
        {"  Duration: 00:61:00.00, start: 0.0, bitrate: 1 kb/s\n", 0},
        {"/a/x.mp3: No such file or directory\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        events.clear();
        log.clear();
        stub.report(c.report);
        playAndStart(QStringLiteral("/a/x.mp3"));
        ASSERT_EQ(events, QStringList{"started"});
        if (c.endTimerMs > 0) {
            EXPECT_TRUE(waitUntil([&] { return log.has(QtInfoMsg, endTimerLine(c.endTimerMs)); }));
        } else {
            EXPECT_TRUE(waitUntil([this] {
                return log.has(QtCriticalMsg, "[inspector] Could not read duration of audio file '/a/x.mp3'");
            }));
            EXPECT_TRUE(log.has(QtWarningMsg, "[inspector] Could not parse duration of '/a/x.mp3'"));
            EXPECT_EQ(log.countStartingWith("[inspector] Starting internal vehicle ended timeout timer for "), 1);
        }
        // Each case ends its play, so that the next starts from idle.
        audio->end(audio->plays().last().id);
        ASSERT_TRUE(waitUntil([this] { return events.contains("ended"); }));
    }
}

TEST_F(InspectorTest, UnreadableDurationEndsByTheBoundedFallbackTimer)
{
    settings.set("inspector/play_end_fallback_ms", 400);
    // ffmpeg hangs past its time limit, then a missing program: both end in the fallback.
    stub.delaySeconds(5);
    for (const QString& program : {stub.path(), QStringLiteral("/nonexistent/ffmpeg")}) {
        SCOPED_TRACE(program.toStdString());
        settings.set("inspector/ffmpeg", program);
        events.clear();
        log.clear();
        playAndStart(QStringLiteral("/a/x.mp3"));
        EXPECT_TRUE(log.has(QtInfoMsg, endTimerLine(400)));
        ASSERT_TRUE(waitUntil([this] { return events.contains("ended"); }, 10000));
        EXPECT_EQ(events, QStringList({"started", "ended"}));
        EXPECT_EQ(log.countStartingWith("[inspector] Starting internal vehicle ended timeout timer for "), 1);
    }
}

TEST_F(InspectorTest, EndTimerFromARealAudioFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("half second.wav");
    ASSERT_TRUE(testsupport::makeTone(file, 0.5));
    // The installed ffmpeg reports on the tone once, waited for as long as it takes; the
    // stand-in replays that report to the unit. The parser reads what ffmpeg really prints,
    // and no start of ffmpeg on a busy machine races the unit's one second for the report.
    ASSERT_TRUE(stub.replayRealReport(file));
    playAndStart(file);
    ASSERT_EQ(events, QStringList{"started"});
    EXPECT_TRUE(waitUntil([this] { return log.has(QtInfoMsg, endTimerLine(1500)); }));
    EXPECT_EQ(stub.args(), "-i\nfile:" + file.toUtf8() + "\n");
    EXPECT_FALSE(log.anyContains("Could not parse duration"));
    ASSERT_TRUE(waitUntil([this] { return events.contains("ended"); }, 10000));
    EXPECT_TRUE(log.has(QtInfoMsg, "[inspector] Vehicle play end timeout: emitting"));
}

TEST_F(InspectorTest, MicrophoneReleaseIsToldOnceAndOtherOutputsAreKept)
{
    say("audio", R"({"mic": {"busy": true}})");
    say("audio", R"({"vehicle": {"busy": true}})");
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(inspector->getVehicleBusy());
    say("audio", R"({"mic": {"busy": false}})");
    EXPECT_EQ(events, QStringList{"mic free"});
    EXPECT_TRUE(inspector->getVehicleBusy());
    say("audio", R"({"mic": {"busy": false}})");
    say("audio", R"({"headset": {"busy": true}})");
    EXPECT_EQ(events, QStringList{"mic free"});
    say("audio", R"({"vehicle": {"busy": "yes"}})");
    EXPECT_FALSE(inspector->getVehicleBusy());
}

TEST_F(InspectorTest, UsageFiguresFromTheReplies)
{
    say("stats/disk", R"({"disks": [{"name": "/dev/sda1", "usage": 10}, {"name": "/dev/root", "usage": 42.5}]})");
    say("stats/memory", R"({"usage": 61.25})");
    say("stats/cpu", R"({"usage": 7})");
    EXPECT_DOUBLE_EQ(inspector->stats().diskUsage, 42.5);
    EXPECT_DOUBLE_EQ(inspector->stats().memoryUsage, 61.25);
    EXPECT_DOUBLE_EQ(inspector->stats().cpuUsage, 7);

    say("stats/disk", R"({"disks": [{"name": "/dev/sda1", "usage": 10}]})");
    say("stats/memory", "{}");
    EXPECT_DOUBLE_EQ(inspector->stats().diskUsage, 42.5);
    EXPECT_DOUBLE_EQ(inspector->stats().memoryUsage, 0);
}

TEST_F(InspectorTest, StatusRatingInfoAndMalformedPayloads)
{
    EXPECT_EQ(inspector->serviceStatus(), QString());
    say("status", R"({"service": true})");
    EXPECT_EQ(inspector->serviceStatus(), "GOOD");
    say("status", "{}");
    EXPECT_EQ(inspector->serviceStatus(), "CRITICAL");

    say("info", R"({"service": {"type": "inspector", "version": "2.4.1"}})");
    EXPECT_EQ(inspector->infoStruct().type, "inspector");
    EXPECT_EQ(inspector->infoStruct().version, "2.4.1");
    say("info", "");
    EXPECT_EQ(inspector->infoStruct().version, QString());
    EXPECT_EQ(events, QStringList({"status", "status", "info", "info"}));

    say("stats/cpu", "not json");
    EXPECT_TRUE(log.has(QtWarningMsg, "[inspector] Received malformed data on topic: vaxo/inspector/stats/cpu"));
    EXPECT_EQ(events.size(), 4);
}

}  // namespace
