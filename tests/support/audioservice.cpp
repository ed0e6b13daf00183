/*
 * Emulates the audio playback service on the test broker. The constructor subscribes to the whole
 * inspector topic tree and records each play request, taking the id from the topic's tail and the
 * device and file path from the JSON body, then answers it as the current Answer setting says. The
 * test sends end and status events itself.
 */
#include "support/audioservice.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "support/wait.h"

namespace testsupport {

namespace {
const QByteArray kRequest = "vaxo/inspector/audio/play/request/";
}

AudioService::AudioService(quint16 port, const QString& clientId)
    : mPeer(port, clientId)
{
    mPeer.subscribe("vaxo/inspector/#");
    QObject::connect(&mPeer.client(), &manager::MqttClient::received, this,
                     [this](const QByteArray& data, const QByteArray& topic) {
                         // The wildcard subscription also delivers responses and status messages;
                         // only play requests are recorded.
                         if (!topic.startsWith(kRequest))
                             return;
                         const QJsonObject body = QJsonDocument::fromJson(data).object();
                         Play play;
                         // The id is the text after the request prefix; a tail that is not a
                         // number gives 0.
                         play.id = topic.mid(kRequest.size()).toULongLong();
                         play.device = body.value(QStringLiteral("device")).toString();
                         play.filepath = body.value(QStringLiteral("filepath")).toString();
                         mPlays.append(play);
                         // Silent records the request but sends no response.
                         if (mAnswer == Answer::Completed)
                             respond(play.id, R"({"completed": true})");
                         else if (mAnswer == Answer::Refused)
                             respond(play.id, R"({"completed": false})");
                     });
}

bool AudioService::start()
{
    return mPeer.connectAndWait();
}

QStringList AudioService::playedFiles() const
{
    QStringList files;
    for (const Play& play : mPlays)
        files << play.filepath;
    return files;
}

bool AudioService::waitForPlays(int n, int timeoutMs)
{
    // Counts every request heard since construction, so n includes earlier plays.
    return waitUntil([this, n] { return mPlays.size() >= n; }, timeoutMs);
}

void AudioService::respond(quint64 id, const QByteArray& payload)
{
    mPeer.publish("vaxo/inspector/audio/play/response/" + QByteArray::number(id), payload);
}

void AudioService::end(quint64 id)
{
    mPeer.publish("vaxo/inspector/audio/play/ended/" + QByteArray::number(id), "{}");
}

void AudioService::audioStatus(const QByteArray& payload)
{
    mPeer.publish("vaxo/inspector/audio", payload);
}

}  // namespace testsupport
