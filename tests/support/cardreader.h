#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include "support/mqttpeer.h"

namespace testsupport {

// The card-reader service emulated on the test broker, on the reader's default topics
// ("vaxo/rfid/..."). It publishes what a reader publishes (status, info, error, card found,
// card image) and answers each write request as told: completed, failed with a code, or not
// at all. Every request it hears is kept.
//
//   testsupport::CardReader reader(broker.port());
//   ASSERT_TRUE(reader.connectAndWait());
//   reader.setWriteAnswer(CardReader::Fail, 450);
//   reader.found(256, "04A1B2");
//   reader.autoread(loadCardImage("VaxoDOR"));
//   ASSERT_TRUE(reader.waitForWrites(1));
class CardReader : public QObject
{
    Q_OBJECT
public:
    enum WriteAnswer { Complete, Fail, Silent };

    struct WriteRequest
    {
        int requestId = -1;
        QJsonObject image;
    };

    explicit CardReader(quint16 port, const QByteArray& base = "vaxo/rfid",
                        const QString& clientId = QStringLiteral("rfid-reader"));

    bool connectAndWait(int timeoutMs = 5000) { return mPeer.connectAndWait(timeoutMs); }

    // How the write requests from now on are answered; `code` and `what` go into a failure.
    void setWriteAnswer(WriteAnswer answer, int code = 0, const QString& what = QStringLiteral("write failed"));

    void status(const QJsonObject& document);
    void info(const QJsonObject& document);
    // A reader error document ("code", "command", "what").
    void error(int code, const QString& command, const QString& what);
    void found(int chipType, const QString& uid);
    void autoread(const QJsonObject& image);
    // The reply to write request `requestId` as the reader would send it.
    void replyToWrite(int requestId, const QJsonObject& reply);

    // A status document of a reader in `state` (0 absent .. 3), with its secure access module.
    static QJsonObject statusDocument(bool service, int state);

    QList<WriteRequest> writes() const { return mWrites; }
    // Forgets the requests heard so far (a long run would keep every image).
    void clearWrites() { mWrites.clear(); }
    bool waitForWrites(int n, int timeoutMs = 5000);
    // Payloads of the enable and disable requests heard so far.
    QList<QByteArray> enableRequests() const;
    QList<QByteArray> disableRequests() const;
    // Round trip: everything published before has passed the broker.
    bool sync(int timeoutMs = 5000) { return mPeer.sync(timeoutMs); }

    MqttPeer& peer() { return mPeer; }

private:
    QByteArray topic(const char* suffix) const { return mBase + suffix; }
    void publish(const QByteArray& topic, const QJsonObject& document);
    QList<QByteArray> requests(const QByteArray& prefix) const;

    MqttPeer mPeer;
    QByteArray mBase;
    WriteAnswer mAnswer = Complete;
    int mFailCode = 0;
    QString mFailWhat;
    QList<WriteRequest> mWrites;
};

}  // namespace testsupport
