/*
 * Speaks to the sales UI over the shared MQTT connection or, with ui/emulated set, stands in for
 * it. Each request takes the next request number; when live, the number becomes the last topic
 * level, and answers come back on a two-wildcard filter from which matchResponse recovers it. When
 * emulated, nothing is subscribed or published: getInfo and getStatus answer after a short timer
 * from fixed documents, and setScreen keeps mCurrentScreen and reports it through reportScreen,
 * which feeds onStatus as if the UI had sent it. onReceived routes what arrives by topic and
 * re-emits it as signals.
 */
#include "peers/uimanager_p.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

const char* const kTag = "[ui] ";

// What the emulator answers in the sales UI's place.
const char* const fakePayloadInfo =
    "\n{\"locales\":[\"en_US\",\"el_GR\"],\"screens\":["
    "{\"id\":0,\"name\":\"OutOfOrderUi\"},{\"id\":1,\"name\":\"IdleUi\"},{\"id\":10,\"name\":\"MaintenanceUi\"},"
    "{\"id\":2,\"name\":\"BarcodeScanUi\"},{\"id\":3,\"name\":\"BarcodeValidUi\"},"
    "{\"id\":4,\"name\":\"BarcodeInvalidUi\"},{\"id\":5,\"name\":\"CardValidUi\"},"
    "{\"id\":6,\"name\":\"CardInvalidUi\"},{\"id\":7,\"name\":\"CardTryAgainUi\"},"
    "{\"id\":8,\"name\":\"PleaseWaitUi\"},{\"id\":9,\"name\":\"AdsUi\"}],\"version\":\"1.0.8\"}\n";
// reportScreen uses this as a template and replaces only the current screen's id.
const char* const fakePayloadStatus =
    "\n{\"service\":true,\"status\":{\"currentLocale\":\"el\",\"currentScreen\":{\"id\":1,\"name\":\"Idle\"}}}\n";

// The emulator's answers come this long after the request.
constexpr int kEmulatorDelayMs = 10;
constexpr int kIdleScreen = 1;

// Positions in the levels of the response filter ("vaxo/ui/+/response/+"): the root, the
// marker and the request number; the kind of request is not compared.
constexpr int kRootLevels[] = {0, 1, 3};
constexpr int kNumberLevel = 4;

void logInfo(const QString& text)
{
    qInfo().noquote().nospace() << kTag << text;
}

// Text that does not parse to an object yields an empty QJsonObject; the newlines around the fixed
// texts are whitespace the parser accepts.
QJsonObject fixedDocument(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

}  // namespace

UIManagerPrivate::UIManagerPrivate(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , mClient(client)
{
    connect(mClient, &manager::MqttClient::received, this, &UIManagerPrivate::onReceived);
    // Read once. The received connection above is made in either mode, so onReceived runs even
    // when emulated.
    mEmulated = mConfig.get(QStringLiteral("ui/emulated")).toBool();
    if (mEmulated)
        return;
    // Only a live client subscribes.
    peers::subscribeAll(mClient, mConfig, QStringLiteral("ui/sub_qos"),
                        {"ui/sub_info", "ui/sub_status", "ui/sub_event", "ui/sub_response"});
}

// ---- requests ----

void UIManagerPrivate::publishRequest(const QString& topicKey, int id, const QByteArray& payload)
{
    // The id is appended in decimal to the configured prefix; the message is not retained.
    mClient->publish(payload, peers::topicOf(mConfig, topicKey) + QByteArray::number(id),
                     peers::qosOf(mConfig, QStringLiteral("ui/pub_qos")), false);
}

void UIManagerPrivate::getInfo()
{
    logInfo(QStringLiteral("Request UI info"));
    // The counter advances in both modes, starting from id 0; the emulated branch does not use the
    // id.
    const int id = mRequestCounter++;
    if (mEmulated) {
        // The timer is bound to this object, so it does not fire once the object is destroyed.
        QTimer::singleShot(kEmulatorDelayMs, Qt::PreciseTimer, this, [this] { onInfo(fixedDocument(fakePayloadInfo)); });
        return;
    }
    publishRequest(QStringLiteral("ui/pub_info"), id, QByteArrayLiteral("{}"));
}

void UIManagerPrivate::getStatus()
{
    logInfo(QStringLiteral("Request UI status"));
    const int id = mRequestCounter++;
    if (mEmulated) {
        // The screen shown when the answer goes out, not when it was asked for.
        QTimer::singleShot(kEmulatorDelayMs, Qt::PreciseTimer, this, [this] { reportScreen(mCurrentScreen); });
        return;
    }
    publishRequest(QStringLiteral("ui/pub_status"), id, QByteArrayLiteral("{}"));
}

void UIManagerPrivate::setScreen(const QVariantMap& screen)
{
    const int id = mRequestCounter++;
    // A missing screenId reads as 0.
    const int screenId = screen.value(QStringLiteral("screenId")).toInt();

    if (!mEmulated) {
        logInfo(QStringLiteral("Setting screen to: ") + QString::number(screenId));
        // When live, the whole map, timeout included, goes out as indented JSON.
        publishRequest(QStringLiteral("ui/pub_screen"), id,
                       QJsonDocument(QJsonObject::fromVariantMap(screen)).toJson(QJsonDocument::Indented));
        return;
    }

    // An explicit "timeout" of 0 still schedules a return to idle, while a missing key schedules
    // none; a non-numeric value reads as 0.
    const bool hasTimeout = screen.contains(QStringLiteral("timeout"));
    const int timeout = screen.value(QStringLiteral("timeout")).toInt();
    if (hasTimeout) {
        // Each request's return to idle runs on its own; later requests leave it alone.
        QTimer::singleShot(timeout, Qt::PreciseTimer, this, [this] {
            // Example: screen 5 with a timeout of 3000 ms, then screen 6 at 1 s without one; at 3
            // s this timer sets and reports the idle screen over 6.
            mCurrentScreen = kIdleScreen;
            logInfo(QStringLiteral("Emulator RE-Setting screen to idle"));
            reportScreen(kIdleScreen);
        });
    }
    // Set at once, so a getStatus timer that fires after this line reports the new screen even
    // before the delayed report below.
    mCurrentScreen = screenId;
    // Values are captured by copy, so the delayed log and report use this request's screen and
    // timeout.
    QTimer::singleShot(kEmulatorDelayMs, Qt::PreciseTimer, this, [this, screenId, hasTimeout, timeout] {
        QString line = QStringLiteral("Emulator Setting screen to: ") + QString::number(screenId);
        if (hasTimeout)
            line += QStringLiteral(" with timeout ") + QString::number(timeout);
        logInfo(line);
        reportScreen(screenId);
    });
}

void UIManagerPrivate::reportScreen(int screen)
{
    QJsonObject doc = fixedDocument(fakePayloadStatus);
    QJsonObject state = doc.value(QStringLiteral("status")).toObject();
    QJsonObject current = state.value(QStringLiteral("currentScreen")).toObject();
    // value().toObject() yields copies, so each level is written back into its parent in turn; the
    // screen name in the template stays unchanged.
    current.insert(QStringLiteral("id"), screen);
    state.insert(QStringLiteral("currentScreen"), current);
    doc.insert(QStringLiteral("status"), state);
    onStatus(doc);
}

// ---- what the sales UI says ----

void UIManagerPrivate::onReceived(const QByteArray& data, const QByteArray& topic)
{
    // The filter's levels are split once, on the first message, and cached; for example,
    // "a/b/+/response/+" gives five.
    if (!mResponseLevelsRead) {
        mResponseLevels = peers::topicOf(mConfig, QStringLiteral("ui/sub_response")).split('/');
        mResponseLevelsRead = true;
    }

    // The connection is shared: whatever it carries is parsed before the topic is looked at.
    QJsonObject doc;
    // Anything readPayload rejects is dropped before the topic is compared, events included.
    if (!peers::readPayload(kTag, data, topic, doc))
        return;

    if (topic == peers::topicOf(mConfig, QStringLiteral("ui/sub_info"))) {
        onInfo(doc);
        return;
    }
    if (topic == peers::topicOf(mConfig, QStringLiteral("ui/sub_status"))) {
        onStatus(doc);
        return;
    }
    if (topic == peers::topicOf(mConfig, QStringLiteral("ui/sub_event"))) {
        // An event may be any JSON, not only an object: log it as it came.
        const QJsonDocument event = data.isEmpty() ? QJsonDocument(doc) : QJsonDocument::fromJson(data);
        logInfo(QStringLiteral("Received event: ") + QString::fromUtf8(event.toJson(QJsonDocument::Indented)));
        return;
    }

    int id = 0;
    // Topics that match none of the above and no answer pattern are ignored.
    if (matchResponse(topic, id))
        onResponse(doc, id);
}

bool UIManagerPrivate::matchResponse(const QByteArray& topic, int& id)
{
    // A filter too short to hold every compared level recognises no answer.
    if (mResponseLevels.size() <= kNumberLevel)
        return false;
    const QList<QByteArray> levels = topic.split('/');
    // Example: "a/b/screen/response/7" has five levels like the filter; levels 0, 1 and 3 match,
    // level 2 is free, and 7 becomes the id. A topic with an extra level fails this count.
    if (levels.size() != mResponseLevels.size())
        return false;
    for (int level : kRootLevels) {
        if (levels.at(level) != mResponseLevels.at(level))
            return false;
    }
    bool ok = false;
    // A non-numeric last level such as "x" makes ok false and the answer is dropped; id then holds
    // 0.
    id = levels.at(kNumberLevel).toInt(&ok, 10);
    return ok;
}

void UIManagerPrivate::onInfo(const QJsonObject& doc)
{
    logInfo(QStringLiteral("UI info received"));
    emit info(doc.toVariantMap());
}

void UIManagerPrivate::onStatus(const QJsonObject& doc)
{
    const QVariantMap map = doc.toVariantMap();
    // A missing level anywhere along status.currentScreen.id yields 0 in the log; the emitted map
    // is the document unchanged.
    const int screen = doc.value(QStringLiteral("status"))
                           .toObject()
                           .value(QStringLiteral("currentScreen"))
                           .toObject()
                           .value(QStringLiteral("id"))
                           .toInt();
    logInfo(QStringLiteral("UI status received: ") + QString::number(screen));
    emit status(map);
}

void UIManagerPrivate::onResponse(const QJsonObject& doc, int id)
{
    QVariantMap map = doc.toVariantMap();
    // The number from the topic replaces any "id" already in the document.
    map.insert(QStringLiteral("id"), id);
    emit response(map);
}
