/*
 * Runs the controller in-process for unit tests. It starts two brokers with an observer on each,
 * puts an emulated sales UI and card reader on the device broker, and writes a temporary settings
 * file that points a freshly built controller at both brokers. SetUp must run before
 * startController, because the settings written there take the brokers' ports. TearDown destroys
 * the controller before its settings file. The wait helpers poll the controller's state against
 * the traffic the observers recorded until both sides agree, so a test knows when nothing more is
 * in flight.
 */
#include "unitharness.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTimer>

#include "app/zol_p.h"
#include "support/fixtures.h"
#include "support/wait.h"

namespace apptest {

// A payload that is not valid JSON or not an object yields an empty object, because a null
// QJsonDocument gives an empty object().
QJsonObject parse(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

SalesUi::SalesUi(quint16 port)
    : peer(port, QStringLiteral("sales-ui"))
{
    // "+" matches any request kind and "#" any suffix after it, so this hears status, screen and
    // every other request sent to the UI.
    peer.subscribe("vaxo/ui/+/request/#");
    connect(&peer.client(), &manager::MqttClient::received, this,
            [this](const QByteArray& data, const QByteArray& topic) {
                // Counts requests of every kind, not only status and screen; uiInStep compares
                // this total with the UI requests the device observer recorded.
                ++requestsSeen;
                if (topic.startsWith("vaxo/ui/status/request/")) {
                    ++statusRequests;
                    // With answersStatus false, the request is still counted but no report goes
                    // out.
                    if (answersStatus)
                        report();
                } else if (topic.startsWith("vaxo/ui/screen/request/")) {
                    // The body is recorded even while the service is down; in that case the shown
                    // screen stays as it is and no report follows. A missing screenId reads as 0.
                    const QJsonObject body = parse(data);
                    screenBodies.append(body);
                    screenRequests.append(body.value("screenId").toInt());
                    if (service) {
                        screen = body.value("screenId").toInt();
                        report();
                    }
                }
            });
}

void SalesUi::report()
{
    // Only the id follows the screen, and the name is fixed. Because reports is incremented here,
    // after each report it equals the "seq" of the last document published.
    QJsonObject current{{"id", screen}, {"name", "x"}};
    // "seq" lets a test see which report the controller has read last.
    QJsonObject doc{{"service", service}, {"status", QJsonObject{{"currentScreen", current}}}, {"seq", ++reports}};
    // An empty driver object is left out entirely, so reports carry "driver" only once a test sets
    // it.
    if (!driver.isEmpty())
        doc.insert("driver", driver);
    peer.publish("vaxo/ui/status", QJsonDocument(doc).toJson(QJsonDocument::Compact));
}

void SalesUi::setService(bool up)
{
    // The change is reported at once, so the controller learns of it without first sending a
    // status request.
    service = up;
    report();
}

void UnitTest::SetUp()
{
    // A failed ASSERT ends SetUp early; gtest then skips the test body but still runs TearDown.
    ASSERT_TRUE(deviceBroker.start());
    ASSERT_TRUE(obuBroker.start());
    deviceSide = std::make_unique<testsupport::MqttPeer>(deviceBroker.port(), "device-observer");
    // Subscribes to everything, so count() and messages() can check any topic, including the
    // controller's requests to the UI.
    deviceSide->subscribe("#");
    ASSERT_TRUE(deviceSide->connectAndWait());
    obuSide = std::make_unique<testsupport::MqttPeer>(obuBroker.port(), "obu-observer");
    obuSide->subscribe("vaxo/#");
    ASSERT_TRUE(obuSide->connectAndWait());
    ui = std::make_unique<SalesUi>(deviceBroker.port());
    ASSERT_TRUE(ui->start());
    reader = std::make_unique<testsupport::CardReader>(deviceBroker.port());
    ASSERT_TRUE(reader->connectAndWait());
    // The reader and the scanner answer each switch with their new status, as real ones do.
    QObject::connect(&deviceSide->client(), &manager::MqttClient::received, deviceSide.get(),
                     [this](const QByteArray&, const QByteArray& topic) {
                         // With readersAnswer false, switch requests are recorded by the observer
                         // but get no status back.
                         if (!readersAnswer)
                             return;
                         if (topic.startsWith("vaxo/rfid/enable/request/"))
                             reader->status(testsupport::CardReader::statusDocument(true, 2));
                         else if (topic.startsWith("vaxo/rfid/disable/request/"))
                             reader->status(testsupport::CardReader::statusDocument(true, 1));
                         else if (topic == "vaxo/barcodeman/enable")
                             scannerStatus(true);
                         else if (topic == "vaxo/barcodeman/disable")
                             scannerStatus(false);
                     });
}

void UnitTest::scannerStatus(bool enabled)
{
    // Published with QoS 1 and retained, so a controller that subscribes later still receives the
    // scanner's current state.
    const QJsonObject device{{"active", true}, {"enabled", enabled}};
    deviceSide->publish("vaxo/barcodeman/status",
                        QJsonDocument(QJsonObject{{"service", true}, {"device", device}}).toJson(), 1, true);
}

void UnitTest::publishTrip(const QJsonValue& userId, const QByteArray& route)
{
    // An empty route falls back to the route_start fixture. Route and fares are retained, so
    // publishing them before or after the controller starts gives the same result.
    obuSide->publish("vaxo/obu/services/route", route.isEmpty() ? testsupport::loadFixture("trip", "route_start.json")
                                                                : route,
                     1, true);
    obuSide->publish("vaxo/obu/services/fare", testsupport::loadFixture("trip", "fares.json"), 1, true);
    publishDevice(userId);
}

void UnitTest::publishDevice(const QJsonValue& userId)
{
    // Every field but userId is fixed, so tests vary only who is logged in.
    const QJsonObject device{{"vehicleUuid", "veh-7"}, {"carrierId", 3}, {"id", 42}, {"userId", userId}};
    obuSide->publish("vaxo/db/status",
                     QJsonDocument(QJsonObject{{"service", true}, {"state", 1}, {"device", device}}).toJson(), 1, true);
}

void UnitTest::readersPresent()
{
    // Retained, as the services keep their status documents.
    deviceSide->publish("vaxo/rfid/status",
                        QJsonDocument(testsupport::CardReader::statusDocument(true, 1)).toJson(), 1, true);
    scannerStatus(false);
}

bool UnitTest::waitReadyWithRoute(int timeoutMs)
{
    return testsupport::waitUntil(
        [this] {
            // Reads the controller's state directly. Any error flag keeps the wait going, even
            // when every has-flag is already set.
            const ZOLPrivate::State& s = zol->state;
            return !ZOLPrivate::hasError(s) && s.hasRoute && s.hasUser && s.hasRfid && s.hasQr;
        },
        timeoutMs);
}

void UnitTest::ignition(bool on)
{
    // The ignition state travels as the text "1" or "0", not as a number.
    deviceSide->publish("vaxo/boardman-lpc/event",
                        QJsonDocument(QJsonObject{{"name", "IgnitionChanged"}, {"data", on ? "1" : "0"}}).toJson());
}

int UnitTest::scannerRequests(const QByteArray& suffix) const
{
    // Counts messages on the exact topic, so suffix must match what the controller publishes.
    return deviceSide->count("vaxo/barcodeman/" + suffix);
}

void UnitTest::TearDown()
{
    // The controller goes first, while the settings file it was built from still exists.
    zol.reset();
    settings.reset();
}

void UnitTest::startController(const QMap<QString, QVariant>& extraSettings)
{
    // A new temporary file for each start. The QSettings below is scoped, so it is destroyed and
    // written out before the controller is built and reads it.
    settings = std::make_unique<testsupport::TempSettings>();
    {
        QSettings file(settings->path(), QSettings::IniFormat);
        file.setValue("zol/device_port", deviceBroker.port());
        file.setValue("zol/obu_port", obuBroker.port());
        file.setValue("zol/valid_timeout", 400);
        file.setValue("zol/invalid_timeout", 400);
        file.setValue("ui/emulated", false);
        file.setValue("obu/base", "vaxo/validator/T1");
        file.setValue("db/timeout_ms", 300);
        // Extra entries are written after the defaults, so one with the same key overrides it. For
        // example, the basket tests set "db/timeout_ms" to 1500 instead of 300.
        for (auto it = extraSettings.begin(); it != extraSettings.end(); ++it)
            file.setValue(it.key(), it.value());
    }
    zol = std::make_unique<ZOLPrivate>();
    zol->makeConnections();
    zol->connectToBroker();
}

bool UnitTest::waitInService(int timeoutMs)
{
    return testsupport::waitUntil([this] { return !ZOLPrivate::hasError(zol->state); }, timeoutMs);
}

bool UnitTest::uiInStep() const
{
    // In step means every UI request the observer saw has reached the UI (the UI's count may be
    // higher, never lower), and the controller's last read "seq" equals the UI's report count. It
    // also means the screens agree, unless the controller shows inspection or printing, and no
    // result timer is running. For example, 3 requests sent but 2 seen by the UI is not in step.
    int sent = 0;
    for (const auto& m : deviceSide->messages())
        sent += m.topic.startsWith("vaxo/ui/") && m.topic.contains("/request/") ? 1 : 0;
    // Inspection and printing are screens of the controller's own, whatever the UI shows.
    const bool ownScreen = zol->state.screenId == ZOLPrivate::CardInspection
                           || zol->state.screenId == ZOLPrivate::TicketPrinting;
    // A running result timer is a return to the idle screen still to come.
    return ui->requestsSeen >= sent && zol->uiStatus.value("seq").toInt() == ui->reports &&
           (zol->state.screenId == ui->screen || ownScreen) && !zol->resultTimer->isActive();
}

bool UnitTest::waitUiSettled(int timeoutMs)
{
    const auto settled = [this] { return uiInStep(); };
    // A failed sync of the observer also counts as not settled.
    if (!testsupport::waitUntil(settled, timeoutMs) || !deviceSide->sync())
        return false;
    // Held again after a short pause: a request may still have been on its way out of the controller.
    testsupport::spin(100);
    return testsupport::waitUntil(settled, timeoutMs);
}

bool UnitTest::waitSettled(int timeoutMs)
{
    // Longer than the controller takes to answer a message, loaded machine included, and
    // than the database link waits for an answer ("db/timeout_ms" here).
    const qint64 quietMs = 400;
    // A broker that is down carries nothing.
    const auto quiet = [quietMs](const testsupport::MqttPeer& side) {
        // A side counts as quiet once quietMs reaches 400, or at any time while it is
        // disconnected.
        return !side.isConnected() || side.quietMs() >= quietMs;
    };
    // Besides quiet on both brokers and the UI in step, no basket may be waiting in the
    // controller's queue timer.
    return testsupport::waitSettled(
        {deviceSide.get(), obuSide.get()},
        [&] { return quiet(*deviceSide) && quiet(*obuSide) && uiInStep() && !zol->queueBasketTimer->isActive(); },
        timeoutMs);
}

QList<QJsonObject> UnitTest::statuses() const
{
    QList<QJsonObject> result;
    // Only the exact status topic is read; a payload that fails to parse appears as an empty
    // object.
    for (const auto& m : deviceSide->messages("vaxo/zol/status"))
        result.append(parse(m.payload));
    return result;
}

QList<QByteArray> UnitTest::obuStatuses() const
{
    QList<QByteArray> result;
    // Raw payloads in the order the observer recorded them.
    for (const auto& m : obuSide->messages("vaxo/validator/T1/status"))
        result.append(m.payload);
    return result;
}

}  // namespace apptest
