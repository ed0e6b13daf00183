#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "support/mqttpeer.h"

namespace testsupport {

// The unit's audio playback service emulated as an MQTT client of the test broker. It
// hears every play request under "vaxo/inspector/audio/play/request/" and, as told, answers
// each one at once ({"completed": true} or false) or not at all; the playback's end event
// is sent by the test.
//
//   testsupport::AudioService audio(broker.port());
//   ASSERT_TRUE(audio.start());
//   inspector.playVehicle("/x.mp3");
//   ASSERT_TRUE(audio.waitForPlays(1));       // answered "completed": true
//   audio.end(audio.plays().at(0).id);
class AudioService : public QObject
{
public:
    enum class Answer { Completed, Refused, Silent };

    struct Play {
        quint64 id = 0;
        QString device;
        QString filepath;
    };

    explicit AudioService(quint16 port, const QString& clientId = QStringLiteral("audio-service"));

    bool start();
    void setAnswer(Answer answer) { mAnswer = answer; }

    // The vehicle play requests heard so far, oldest first.
    QList<Play> plays() const { return mPlays; }
    QStringList playedFiles() const;
    bool waitForPlays(int n, int timeoutMs = 5000);

    void respond(quint64 id, const QByteArray& payload);
    void end(quint64 id);
    // The busy document of the four outputs, on "vaxo/inspector/audio".
    void audioStatus(const QByteArray& payload);

    MqttPeer& peer() { return mPeer; }

private:
    MqttPeer mPeer;
    Answer mAnswer = Answer::Completed;
    QList<Play> mPlays;
};

}  // namespace testsupport
