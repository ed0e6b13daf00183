#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include "data/dbmanager.h"
#include "manager/configuration.h"
#include "support/broker.h"
#include "support/logcapture.h"
#include "support/mqttpeer.h"
#include "support/tempsettings.h"
#include "support/wait.h"

namespace dblink {

const QByteArray kRequestTopic = "vaxo/db/request";
const QByteArray kStatusTopic = "vaxo/db/status";
const QByteArray kInfoTopic = "vaxo/db/info";
const QByteArray kConfigTopic = "vaxo/db/config";

inline QByteArray answerTopic(const QByteArray& requester, const QByteArray& id)
{
    return "vaxo/db/response/" + requester + "/" + id;
}

inline QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QJsonObject parse(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// An answer envelope of the service.
inline QJsonObject answer(const QString& method, int errorId, const QJsonArray& resp)
{
    return QJsonObject{{"method", method},
                       {"error", QJsonObject{{"id", errorId}, {"error", errorId ? "it failed" : ""}}},
                       {"resp", resp}};
}

// The fare database service as the unit meets it on the OBU broker: it hears every request
// and, when a script is set, answers the unit's own with whatever the script returns.
class DbService
{
public:
    // Returns false to stay silent; otherwise fills the topic id and the answer to send.
    using Script = std::function<bool(const QJsonObject& request, QByteArray& id, QJsonObject& answer)>;

    explicit DbService(quint16 port)
        : peer(port, QStringLiteral("db-service"))
    {
        peer.subscribe(kRequestTopic);
        peer.subscribe("vaxo/db/sc/#");
        QObject::connect(&peer.client(), &manager::MqttClient::received, &peer,
                         [this](const QByteArray& data, const QByteArray& topic) {
                             if (topic != kRequestTopic || !script)
                                 return;
                             const QJsonObject request = parse(data);
                             if (request.value("src").toString() != "zol")
                                 return;
                             QByteArray id = request.value("id").toString().toUtf8();
                             QJsonObject reply;
                             if (script(request, id, reply))
                                 peer.publish(answerTopic("zol", id), json(reply));
                         });
    }

    // Answers every request with `reply` on its own id.
    void answerAlways(const QJsonObject& reply)
    {
        script = [reply](const QJsonObject&, QByteArray&, QJsonObject& out) {
            out = reply;
            return true;
        };
    }

    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> result;
        for (const auto& m : peer.messages(kRequestTopic)) {
            const QJsonObject r = parse(m.payload);
            if (r.value("src").toString() == "zol")
                result.append(r);
        }
        return result;
    }

    testsupport::MqttPeer peer;
    Script script;
};

// The unit's OBU-broker client with the data hub on it, and the database service emulated.
class DbLinkTest : public ::testing::Test
{
protected:
    // An answer that is due must not miss the wait on a loaded machine, nor a stray one
    // that a test sends while a call waits; only the silent-service cases wait it out.
    static constexpr int kTimeoutMs = 1500;

    void SetUp() override
    {
        ASSERT_TRUE(broker.start());
        config.set("db/timeout_ms", kTimeoutMs);
        // Nothing of the back-office link may land outside the test's folder.
        config.set("ferovo/storagePath", settings.dir());
        configure();

        service = std::make_unique<DbService>(broker.port());
        ASSERT_TRUE(service->peer.connectAndWait());
        unit = std::make_unique<testsupport::MqttPeer>(broker.port(), QStringLiteral("zol"));
        db = std::make_unique<DBManager>(&unit->client(), nullptr);
        ASSERT_TRUE(unit->connectAndWait());
    }

    // Settings of a test, before the data hub is built.
    virtual void configure() {}

    // The service (or the sales UI) publishes; returns once the unit has handled it.
    void deliver(const QByteArray& topic, const QByteArray& payload)
    {
        const int seen = unit->count(topic);
        ASSERT_TRUE(service->peer.publish(topic, payload));
        ASSERT_TRUE(unit->waitForMessage(topic, seen + 1));
    }

    void status(const QJsonObject& document) { deliver(kStatusTopic, json(document)); }

    // Runs `call` on a worker thread with its own event loop, as the validation worker does.
    template <class Result>
    Result onWorker(std::function<Result()> call)
    {
        QThread thread;
        thread.start();
        QObject context;
        context.moveToThread(&thread);
        std::atomic<bool> done{false};
        Result result;
        QMetaObject::invokeMethod(&context, [&] {
            result = call();
            done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done.load(); }, 10000));
        thread.quit();
        thread.wait();
        return result;
    }

    testsupport::TempSettings settings;
    Configuration config{nullptr};
    testsupport::LogCapture log;
    testsupport::Broker broker;
    std::unique_ptr<DbService> service;
    std::unique_ptr<testsupport::MqttPeer> unit;
    std::unique_ptr<DBManager> db;
};

}  // namespace dblink
