/*
 * Emulates the reader on one MQTT peer. It subscribes to everything under the base topic, turns
 * each message on card/write/request/<id> into a recorded WriteRequest, and answers it according
 * to mAnswer. The publish helpers send compact JSON to topics under the base. The enable and
 * disable lists are filtered from the peer's kept messages.
 */
#include "support/cardreader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "support/wait.h"

namespace testsupport {

CardReader::CardReader(quint16 port, const QByteArray& base, const QString& clientId)
    : mPeer(port, clientId)
    , mBase(base + "/")
{
    // The wildcard covers every topic under the base, so the handler below must pick out write
    // requests by topic prefix itself.
    mPeer.subscribe(mBase + "#");
    connect(&mPeer.client(), &manager::MqttClient::received, this,
            [this](const QByteArray& data, const QByteArray& from) {
                const QByteArray writePrefix = topic("card/write/request/");
                if (!from.startsWith(writePrefix))
                    return;
                WriteRequest request;
                bool ok = false;
                // The request id is the topic suffix; for example ".../card/write/request/17"
                // gives 17. A non-numeric suffix drops the message without recording it.
                request.requestId = from.mid(writePrefix.size()).toInt(&ok);
                if (!ok)
                    return;
                // A payload that is not a JSON object still counts as a write, with an empty
                // image.
                request.image = QJsonDocument::fromJson(data).object();
                mWrites.append(request);

                // Each reply echoes the request's template and uid. With Silent the request is
                // recorded but never answered, so the client's timeout path can be tested.
                const QJsonObject data0{{"template", request.image.value("template")},
                                        {"uid", request.image.value("uid")}};
                if (mAnswer == Complete)
                    replyToWrite(request.requestId, QJsonObject{{"completed", true}, {"data", data0}});
                else if (mAnswer == Fail)
                    replyToWrite(request.requestId,
                                 QJsonObject{{"completed", false},
                                             {"data", data0},
                                             {"error", QJsonObject{{"code", mFailCode}, {"what", mFailWhat}}}});
            });
}

void CardReader::setWriteAnswer(WriteAnswer answer, int code, const QString& what)
{
    mAnswer = answer;
    mFailCode = code;
    mFailWhat = what;
}

void CardReader::publish(const QByteArray& topic, const QJsonObject& document)
{
    mPeer.publish(topic, QJsonDocument(document).toJson(QJsonDocument::Compact));
}

void CardReader::status(const QJsonObject& document)
{
    publish(topic("status"), document);
}

void CardReader::info(const QJsonObject& document)
{
    publish(topic("info"), document);
}

void CardReader::error(int code, const QString& command, const QString& what)
{
    publish(topic("error"), QJsonObject{{"code", code}, {"command", command}, {"what", what}});
}

void CardReader::found(int chipType, const QString& uid)
{
    publish(topic("card/found"), QJsonObject{{"type", chipType}, {"uid", uid}});
}

void CardReader::autoread(const QJsonObject& image)
{
    publish(topic("card/autoread"), image);
}

void CardReader::replyToWrite(int requestId, const QJsonObject& reply)
{
    publish(topic("card/write/response/") + QByteArray::number(requestId), reply);
}

QJsonObject CardReader::statusDocument(bool service, int state)
{
    // "active" is true for states 1 to 3. The single secure access module sits in slot 1.
    return QJsonObject{{"service", service},
                       {"device", QJsonObject{{"state", state},
                                              {"active", state > 0},
                                              {"sams", QJsonArray{QJsonObject{{"slot", 1}}}}}}};
}

bool CardReader::waitForWrites(int n, int timeoutMs)
{
    // Counts every write heard since the last clearWrites, not just new ones, hence the >=
    // comparison.
    return waitUntil([this, n] { return mWrites.size() >= n; }, timeoutMs);
}

QList<QByteArray> CardReader::requests(const QByteArray& prefix) const
{
    QList<QByteArray> payloads;
    // Matches by plain prefix, so it catches every request id under, for example, enable/request/.
    for (const MqttPeer::Message& m : mPeer.messages()) {
        if (m.topic.startsWith(prefix))
            payloads.append(m.payload);
    }
    return payloads;
}

QList<QByteArray> CardReader::enableRequests() const
{
    return requests(topic("enable/request/"));
}

QList<QByteArray> CardReader::disableRequests() const
{
    return requests(topic("disable/request/"));
}

}  // namespace testsupport
