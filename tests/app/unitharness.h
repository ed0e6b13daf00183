#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QVariant>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

#include "support/broker.h"
#include "support/cardreader.h"
#include "support/mqttpeer.h"
#include "support/tempsettings.h"

class ZOLPrivate;

namespace apptest {

// The driver's sales UI as a client of the device broker: answers status requests with
// the screen it shows, shows every screen it is asked for and reports it.
class SalesUi : public QObject
{
public:
    explicit SalesUi(quint16 port);

    bool start() { return peer.connectAndWait(); }
    // Publishes the status document as it stands.
    void report();
    // The service goes down (its status says "service" false) or comes back.
    void setService(bool up);

    QList<int> screenRequests;
    // Requests of every kind received, and reports published; tests never clear these.
    int requestsSeen = 0;
    int reports = 0;
    QList<QJsonObject> screenBodies;
    int statusRequests = 0;
    int screen = 1;
    bool service = true;
    // False: status requests are heard but not answered yet, as by a sales UI still starting up.
    bool answersStatus = true;
    // The driver logged in at the sales UI; every report carries it once set.
    QJsonObject driver;
    testsupport::MqttPeer peer;
};

// The unit as the controller runs it in this process: a device broker and an OBU broker,
// observers on both, the sales UI emulated on the device broker, and a settings file
// pointing the controller at both brokers with short result times.
class UnitTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the controller with `extraSettings` ("group/key" to value) and connects it.
    void startController(const QMap<QString, QVariant>& extraSettings = {});
    // Both links up and the sales UI heard: the unit is in service.
    bool waitInService(int timeoutMs = 8000);
    // Until the controller and the sales UI agree on the screen with nothing between them
    // in flight: every request reached the UI, the controller has read every report and
    // no result timer is left to return to the idle screen.
    bool waitUiSettled(int timeoutMs = 8000);
    // Until the unit has settled: the sales UI in step as for waitUiSettled(), no basket
    // waiting to be queued, and nothing published on either broker, by the controller or by
    // a peer answering it, for a short quiet time (a broker that is down counts as quiet).
    // The baseline of a "nothing more happened" check is taken after this, or what the last
    // step still sends lands after it.
    bool waitSettled(int timeoutMs = 8000);
    // The OBU's route and fares and the database service's device record, retained on the
    // OBU broker; `userId` as the record carries it (null: nobody logged in).
    void publishTrip(const QJsonValue& userId = 7, const QByteArray& route = {});
    void publishDevice(const QJsonValue& userId);
    // The card reader and the QR scanner report themselves present.
    void readersPresent();
    // The scanner's retained status.
    void scannerStatus(bool enabled);
    // In service with a route, an employee and both readers present.
    bool waitReadyWithRoute(int timeoutMs = 8000);
    // The LPC board reports an ignition change.
    void ignition(bool on);
    // Requests the scanner heard on `suffix` ("enable", "disable").
    int scannerRequests(const QByteArray& suffix) const;

    // Statuses published on the controller's status topic, parsed.
    QList<QJsonObject> statuses() const;
    // The OBU's view of the unit's status documents, oldest first.
    QList<QByteArray> obuStatuses() const;

    testsupport::Broker deviceBroker;
    testsupport::Broker obuBroker;
    std::unique_ptr<testsupport::TempSettings> settings;
    std::unique_ptr<testsupport::MqttPeer> deviceSide;
    std::unique_ptr<testsupport::MqttPeer> obuSide;
    std::unique_ptr<SalesUi> ui;
    std::unique_ptr<testsupport::CardReader> reader;
    // Whether the reader and the scanner answer each switch with a status.
    bool readersAnswer = true;
    std::unique_ptr<ZOLPrivate> zol;

private:
    bool uiInStep() const;
};

QJsonObject parse(const QByteArray& payload);

}  // namespace apptest
