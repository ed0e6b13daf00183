/*
 * Exercises passenger messages end to end through the announcer fixture. Messages arrive as JSON
 * over the OBU link, and each one is stored as a record named after its audio base name and id in
 * the messages folder. Each onVehicleTimeout() call checks the records against the fixture's clock
 * and queues those that are due. Tests move the clock with tickAt(), finish plays with playAll()
 * and count the announcer's "Checking <id>, ..." lines to see each decision. They cover repeat
 * intervals, failed and late plays, replacement and expiry with cleanup of audio files, reloading
 * after a restart, and paths outside the messages folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include "announcer/announcer_fixture.h"
#include "support/tone.h"

namespace {

// Passenger messages from the OBU, stored in the messages folder and played at the ticks
// the test drives, at the times it sets.
class PassengerMessageTest : public announcertest::AnnouncerTest
{
protected:
    void SetUp() override
    {
        AnnouncerTest::SetUp();
        // All message times are offsets from this fixed local time; `now` is the clock the
        // announcer's checks go by, as tickAt() shows.
        t0 = QDateTime(QDate(2026, 12, 14), QTime(12, 0, 0));
        now = t0;
    }

    // A short real audio file in `dir` (the messages folder unless said otherwise).
    QString audioFile(const QString& name, const QString& dir = QString())
    {
        // The tone is made once under the hidden name ".tone" and then copied; it does not match
        // "*.json", so records() never lists it.
        const QString master = QDir(messagesDir.path()).filePath(QStringLiteral(".tone"));
        if (!QFile::exists(master)) {
            EXPECT_TRUE(testsupport::makeTone(master, 0.2));
        }
        const QString path = QDir(dir.isEmpty() ? messagesDir.path() : dir).filePath(name);
        // QFile::copy does not overwrite, so an existing file of that name is kept as it is.
        QFile::copy(master, path);
        return path;
    }

    // A message as the OBU sends it; times in seconds from t0.
    QJsonObject message(int id, const QString& audio, qint64 activateIn = -60, qint64 expireIn = 86400,
                        int repeat = 0) const
    {
        // Times are sent as double milliseconds since the epoch. By default a message became
        // active a minute before t0, expires a day after it, and has repeat 0, which plays it
        // once.
        return QJsonObject{{"id", id},
                           {"activateat", double(t0.addSecs(activateIn).toMSecsSinceEpoch())},
                           {"expiretime", double(t0.addSecs(expireIn).toMSecsSinceEpoch())},
                           {"passengeraudiolink", audio},
                           {"sender", "depot"},
                           {"repeat", repeat},
                           {"passengertext", QJsonArray{"Hello"}}};
    }

    // The record is written as soon as the message is received, before any tick, as the tests
    // check right after sending.
    void send(const QJsonObject& doc) { say(*obuLink, announcertest::kAnnouncements, QJsonDocument(doc).toJson()); }

    // The message timer fires at t0 + `seconds`.
    void tickAt(qint64 seconds)
    {
        now = t0.addSecs(seconds);
        announcer->onVehicleTimeout();
        settle();
    }

    // Plays every requested file to its end.
    void playAll()
    {
        // Each round waits until every requested play has an outcome (started, failed or timed
        // out). It returns once every started play has ended and otherwise ends the running one;
        // ten rounds bound the loop.
        const auto started = [this] { return log.countStartingWith("[inspector] Started vehicle"); };
        const auto outcomes = [this, started] {
            return started() + log.countStartingWith("[inspector] Failed vehicle")
                   + log.count("[inspector] Vehicle play timeout: emitting");
        };
        for (int guard = 0; guard < 10; ++guard) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return outcomes() >= audio->plays().size(); }));
            if (started() <= log.countStartingWith("[inspector] Ended vehicle"))
                return;
            endPlay();
        }
    }

    QStringList records() const
    {
        // Only the JSON records, sorted by name, so tests can compare exact lists.
        return QDir(messagesDir.path()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    }

    // Counts log lines with the announcer prefix added to the given text.
    int count(const QString& line) const { return log.count(QStringLiteral("[announcer] ") + line); }

    QDateTime t0;
};

TEST_F(PassengerMessageTest, PlayOnceAgainstRepeatEveryFiveMinutes)
{
    const QString once = audioFile("once.wav");
    const QString every5 = audioFile("every5.wav");
    announcer->setEnabled(true);
    send(message(1, once));
    send(message(2, every5, -60, 86400, 5));
    // Record names are the audio base name followed by the id, listed alphabetically.
    EXPECT_EQ(records(), (QStringList{"every5.2.json", "once.1.json"}));
    EXPECT_TRUE(played().isEmpty());  // a new message waits for the next tick

    tickAt(0);
    EXPECT_EQ(count("Checking 1, queued up!"), 1);
    EXPECT_EQ(count("Checking 2, queued up!"), 1);
    playAll();
    EXPECT_EQ(played(), (QStringList{once, every5}));

    tickAt(30);
    EXPECT_EQ(count("Checking 1, already played, skipping"), 1);
    // Repeat 5 means every five minutes: after the play at 0 s, the check at 30 s reports 300 - 30
    // = 270 s left, the one at 299 s reports 1 s, and the one at 300 s queues it again.
    EXPECT_EQ(count("Checking 2, next playback in 270s"), 1);
    tickAt(299);
    EXPECT_EQ(count("Checking 2, next playback in 1s"), 1);
    tickAt(300);
    EXPECT_EQ(count("Checking 2, queued up!"), 2);
    playAll();
    EXPECT_EQ(played(), (QStringList{once, every5, every5}));
}

TEST_F(PassengerMessageTest, FutureActivationWaitsAndANegativeRepeatPlaysOnce)
{
    const QString later = audioFile("later.wav");
    announcer->setEnabled(true);
    // Activation comes 120 s after t0 and repeat is -5; the negative repeat acts like 0, so after
    // the play at 120 s the message is skipped at 600 s.
    send(message(3, later, 120, 86400, -5));
    tickAt(0);
    EXPECT_EQ(count("Checking 3, not yet activated, active at " + t0.addSecs(120).toString(Qt::ISODate)), 1);
    EXPECT_TRUE(played().isEmpty());
    tickAt(120);
    playAll();
    EXPECT_EQ(played(), QStringList{later});
    tickAt(600);
    EXPECT_EQ(count("Checking 3, already played, skipping"), 1);
    EXPECT_EQ(played().size(), 1);
}

TEST_F(PassengerMessageTest, APlayCountsOnlyOnceItStarts)
{
    const QString file = audioFile("once.wav");
    announcer->setEnabled(true);
    send(message(1, file));

    // The first play is refused, so it does not count as played and the tick at 30 s queues it
    // again.
    audio->setAnswer(testsupport::AudioService::Answer::Refused);
    tickAt(0);
    ASSERT_TRUE(testsupport::waitUntil([this] { return log.anyContains("[inspector] Failed vehicle"); }));
    settle();
    audio->setAnswer(testsupport::AudioService::Answer::Completed);
    tickAt(30);
    EXPECT_EQ(count("Checking 1, queued up!"), 2);
    playAll();
    tickAt(60);
    EXPECT_EQ(count("Checking 1, already played, skipping"), 1);
    EXPECT_EQ(played(), (QStringList{file, file}));
}

TEST_F(PassengerMessageTest, AnAnswerAfterTheTimeOutStillDecidesWhetherAMessageWasPlayed)
{
    const QString heard = audioFile("heard.wav");
    const QString refused = audioFile("refused.wav");
    announcer->setEnabled(true);
    send(message(1, heard));
    send(message(2, refused));

    // The service answers each play only after the client has given up waiting.
    audio->setAnswer(testsupport::AudioService::Answer::Silent);
    tickAt(0);
    // Both plays time out on the client side, which can take up to the 10 s wait given here.
    ASSERT_TRUE(testsupport::waitUntil(
        [this] { return log.count("[inspector] Vehicle play timeout: emitting") == 2; }, 10000));
    ASSERT_EQ(played(), (QStringList{heard, refused}));
    // These late answers, one completed and one not, decide which message counts as played from
    // here on.
    audio->respond(audio->plays().at(0).id, R"({"completed": true})");
    audio->respond(audio->plays().at(1).id, R"({"completed": false})");
    ASSERT_TRUE(testsupport::waitUntil(
        [this] { return log.countStartingWith("[inspector] Playback response event ") == 2; }));
    settle();

    audio->setAnswer(testsupport::AudioService::Answer::Completed);
    // Across three ticks, message 1 is skipped each time; message 2 is queued at 30 s, played,
    // then skipped at 60 s and 90 s, which gives the counts below.
    for (const qint64 at : {30, 60, 90}) {
        tickAt(at);
        playAll();
    }
    EXPECT_EQ(count("Checking 1, queued up!"), 1);
    EXPECT_EQ(count("Checking 1, already played, skipping"), 3);
    // The refused one was not heard: it is tried again, once.
    EXPECT_EQ(count("Checking 2, queued up!"), 2);
    EXPECT_EQ(count("Checking 2, already played, skipping"), 2);
    EXPECT_EQ(played(), (QStringList{heard, refused, refused}));
}

TEST_F(PassengerMessageTest, AReplacedMessageTakesItsOldAudioAlongUnlessAnotherPlaysIt)
{
    const QString own = audioFile("own.wav");
    const QString shared = audioFile("shared.wav");
    announcer->setEnabled(true);
    send(message(1, own));
    send(message(2, shared));
    // Messages 2 and 3 share one audio file, while message 1 has its own.
    send(message(3, shared));

    const QString fresh = audioFile("fresh.wav");
    // Replacing message 1 deletes own.wav because nothing else uses it; replacing message 2 keeps
    // shared.wav. Each replacement also renames the record after the new audio.
    send(message(1, fresh));
    send(message(2, fresh));
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_TRUE(QFile::exists(shared));  // message 3 still plays it
    EXPECT_EQ(records(), (QStringList{"fresh.1.json", "fresh.2.json", "shared.3.json"}));

    // The same file again: nothing to take along.
    send(message(3, shared, -60, 86400, 5));
    EXPECT_TRUE(QFile::exists(shared));
    // Only once message 3 moves off shared.wav is that file, now unused, deleted.
    send(message(3, fresh));
    EXPECT_FALSE(QFile::exists(shared));
    EXPECT_TRUE(QFile::exists(fresh));

    tickAt(0);
    playAll();
    // All three messages now play fresh.wav, each as a separate play.
    EXPECT_EQ(played(), (QStringList{fresh, fresh, fresh}));
}

TEST_F(PassengerMessageTest, ADueMessageIsQueuedOnceWhileTheSpeakersAreBusy)
{
    const QString file = audioFile("once.wav");
    announcer->setEnabled(true);
    send(message(1, file));
    audio->audioStatus(R"({"vehicle": {"busy": true}})");
    settle();
    // The tick at 0 s queues the message while the speakers are busy; the tick at 30 s finds it
    // still waiting and does not queue it a second time.
    tickAt(0);
    tickAt(30);
    EXPECT_EQ(count("Checking 1, queued up!"), 1);
    EXPECT_EQ(count("Checking 1, waiting to be played"), 1);

    // The microphone's release drops the queue; the message is still due and comes back.
    audio->audioStatus(R"({"mic": {"busy": true}})");
    audio->audioStatus(R"({"mic": {"busy": false}, "vehicle": {"busy": false}})");
    settle();
    tickAt(60);
    EXPECT_EQ(count("Checking 1, queued up!"), 2);
    playAll();
    EXPECT_EQ(played(), QStringList{file});
}

TEST_F(PassengerMessageTest, ExpiredMessageIsRemovedWithItsFiles)
{
    const QString file = audioFile("old.wav");
    announcer->setEnabled(true);
    // Activation is ten minutes before t0 and expiry one second before it, so the first tick
    // removes the record and audio without playing.
    send(message(4, file, -600, -1));
    EXPECT_EQ(records(), QStringList{"old.4.json"});
    tickAt(0);
    EXPECT_EQ(count("Removing expired message: 4"), 1);
    EXPECT_TRUE(records().isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(played().isEmpty());
}

TEST_F(PassengerMessageTest, ARestartReloadsTheStoredMessages)
{
    const QString first = audioFile("first.wav");
    const QString second = audioFile("second.wav");
    const QString gone = audioFile("gone.wav");
    // The announcer is not enabled yet, but messages are still stored.
    send(message(1, first));
    send(message(2, second, -60, 86400, 5));
    send(message(9, gone, -600, 30));
    // Two records of one id: the first in the listing is taken, the other stays.
    const QString dup = audioFile("dup.wav");
    // zz.json is not named after its audio, and dup.wav is never played.
    QFile extra(QDir(messagesDir.path()).filePath("zz.json"));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.write(QJsonDocument(message(1, dup)).toJson());
    extra.close();
    QFile broken(QDir(messagesDir.path()).filePath("broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A cut-off document: it is reported as malformed at load and left on disk.
    broken.write("{\"id\": ");
    broken.close();

    // A new announcer reads the records again; message 9 expired 30 s after t0, so with the clock
    // at t0 + 60 s its audio is gone by the time the announcer is switched on.
    makeAnnouncer();
    now = t0.addSecs(60);  // message 9 has expired meanwhile
    announcer->setEnabled(true);
    EXPECT_EQ(records(), (QStringList{"broken.json", "first.1.json", "second.2.json", "zz.json"}));
    EXPECT_FALSE(QFile::exists(gone));
    EXPECT_TRUE(log.has(QtCriticalMsg, "[announcer] Malformed json: " + broken.fileName()));

    tickAt(90);
    playAll();
    EXPECT_EQ(played(), (QStringList{first, second}));
}

TEST_F(PassengerMessageTest, SharedNamesAndReplacedMessagesKeepTheirOwnFiles)
{
    const QString wav = audioFile("m.wav");
    const QString mp3 = audioFile("m.mp3");
    announcer->setEnabled(true);
    // Messages 1 and 3 share m.wav and message 2 has m.mp3; the records differ only by id because
    // the name drops the extension.
    send(message(1, wav, -60, 10));
    send(message(2, mp3));
    send(message(3, wav));
    EXPECT_EQ(records(), (QStringList{"m.1.json", "m.2.json", "m.3.json"}));

    // Message 1 expires: its record goes, the audio message 3 still plays stays.
    tickAt(10);
    EXPECT_EQ(records(), (QStringList{"m.2.json", "m.3.json"}));
    EXPECT_TRUE(QFile::exists(wav));

    // Message 2 comes again with another file: no old record is left to come back.
    const QString other = audioFile("n.wav");
    send(message(2, other));
    EXPECT_EQ(records(), (QStringList{"m.3.json", "n.2.json"}));
    playAll();

    makeAnnouncer();
    announcer->setEnabled(true);
    tickAt(20);
    playAll();
    // After the restart only the last two plays are compared: message 2's new file and message 3's
    // shared file.
    EXPECT_EQ(played().mid(played().size() - 2), (QStringList{other, wav}));
}

TEST_F(PassengerMessageTest, PathsOutsideTheMessagesFolderAreNeitherStoredNorDeleted)
{
    QTemporaryDir outsideDir;
    const QString victim = audioFile("victim.wav", outsideDir.path());
    // Reaches the outside file through ".." from the messages folder.
    const QString escape = messagesDir.path() + "/../" + QFileInfo(outsideDir.path()).fileName() + "/victim.wav";
    const QString sub = QDir(messagesDir.path()).filePath("sub");
    QDir().mkpath(sub);
    const QString nested = audioFile("nested.wav", sub);
    announcer->setEnabled(true);
    // Every message here is already expired, so a stored one would have its audio removed at the
    // next tick. The checks at the end show that no file outside the folder or in its subfolder
    // was touched.
    for (const QString& audio : {victim, escape, QStringLiteral("victim.wav"), nested,
                                 messagesDir.path() + "/a\\..\\victim.wav"}) {
        SCOPED_TRACE(audio.toStdString());
        send(message(5, audio, -600, -1));
        EXPECT_TRUE(log.anyContains("[announcer] Ignoring message 5: its audio file '" + audio + "'"));
    }
    // A message with no audio link is refused with a warning of its own.
    QJsonObject silent = message(6, QString());
    silent.remove("passengeraudiolink");
    send(silent);
    EXPECT_TRUE(log.has(QtWarningMsg, "[announcer] Ignoring message 6: it names no audio file"));

    // A record that names a file outside, found in the folder after a restart.
    QFile planted(QDir(messagesDir.path()).filePath("planted.json"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write(QJsonDocument(message(7, victim, -600, -1)).toJson());
    planted.close();
    // After the restart, a tick past its expiry leaves both the planted record and the outside
    // file it names in place.
    makeAnnouncer();
    announcer->setEnabled(true);

    tickAt(0);
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_TRUE(QFile::exists(nested));
    EXPECT_EQ(records(), QStringList{"planted.json"});
    EXPECT_EQ(QDir(outsideDir.path()).entryList(QDir::Files), QStringList{"victim.wav"});
    EXPECT_EQ(QDir(sub).entryList(QDir::Files), QStringList{"nested.wav"});
    EXPECT_TRUE(played().isEmpty());
}

TEST_F(PassengerMessageTest, AnIntervalNotAboveZeroTakesTheDefault)
{
    // With 0 the default interval applies, and it is longer than the 300 ms spun, so no check is
    // logged. Switching off and on again picks up the 1 s interval, and a check follows within 5
    // s.
    settings.set("announcer/messages_interval_sec", 0);
    announcer->setEnabled(true);
    testsupport::spin(300);
    EXPECT_EQ(log.countStartingWith("[announcer] Checking for vehicle announcements at "), 0);

    settings.set("announcer/messages_interval_sec", 1);
    announcer->setEnabled(false);
    announcer->setEnabled(true);
    EXPECT_TRUE(testsupport::waitUntil(
        [this] { return log.countStartingWith("[announcer] Checking for vehicle announcements at ") > 0; }, 5000));
}

}  // namespace
