#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "support/cardreader.h"
#include "support/httpserver.h"
#include "support/mqttpeer.h"

// Every service of a validator unit and of its vehicle emulated as MQTT clients of two
// real brokers, with the back office as a local HTTP server. Each emulator speaks the
// topics of the service it stands for and republishes its retained documents whenever
// it (re)connects, so that a broker restart looks to the unit as it does on a vehicle.
// Everything runs on the thread that creates it; that thread's event loop drives it.
namespace testsupport {

QJsonObject parseObject(const QByteArray& payload);
QByteArray compact(const QJsonObject& object);

// A service on one broker: its MQTT client, with a retained status whose last will says
// "service" false, and the documents it publishes again on every connect.
class ServicePeer : public QObject
{
    Q_OBJECT
public:
    ServicePeer(quint16 port, const QString& clientId, const QByteArray& statusTopic = {});

    virtual bool start() { return peer.connectAndWait(); }
    // Kept and published now and after every reconnect (retained).
    void retain(const QByteArray& topic, const QJsonObject& document);
    // The service's own up/down, on its status topic.
    void setService(bool up);
    // Publishes the kept documents again, in the order of their topics.
    void republish();

    MqttPeer peer;

protected:
    QByteArray mStatusTopic;
    QMap<QByteArray, QByteArray> mRetained;
};

// The OBU with the fare database service on the OBU's broker.
class ObuEmulator : public ServicePeer
{
    Q_OBJECT
public:
    ObuEmulator(quint16 port, const QString& serial);

    // Retained route and fare documents of the trip; the device record of the database
    // service names vehicle, carrier, device and the logged-in user.
    void startRoute(const QByteArray& route, const QByteArray& fares);
    void endRoute(const QByteArray& routeEnd);
    void progress(const QByteArray& progress);
    void setDevice(const QJsonObject& device);
    void setBackOffice(const QString& url);

    // Staff cards the database service knows, by card uid.
    QMap<QString, QJsonObject> employees;
    // Card uids on the blacklist, with their entry.
    QMap<QString, QJsonObject> blacklist;
    // Refuse to issue EMV tickets (error id), 0 to issue them.
    int emvError = 0;
    // Answer a basket's issue request this much later, as a busy service on a loaded OBU
    // does; the unit's own wait for it is bounded by its "db/timeout_ms".
    int issueDelayMs = 0;
    // Paper tickets the sales UI orders: printed this long after the order, with this error.
    int printMs = 300;
    int printError = 0;
    int printed = 0;

    // What the unit reported to the OBU, parsed: validated QR tickets and cards.
    QList<QJsonObject> reportedTickets() const;
    QList<QJsonObject> reportedCards() const;
    // Requests the database service heard, by method.
    QList<QJsonObject> requests(const QString& method) const;

    QByteArray unitBase;  // "vaxo/validator/<serial>"

private:
    void onMessage(const QByteArray& data, const QByteArray& topic);
    void answer(const QJsonObject& request, const QJsonArray& resp, int error = 0, const QString& text = {});

    QList<QJsonObject> mRequests;
    int mTicketNumber = 1000;
};

// The driver's sales UI: shows every requested screen and reports it, answers status
// and info requests, and sends the basket and the inspection-view state.
class SalesUiEmulator : public ServicePeer
{
    Q_OBJECT
public:
    SalesUiEmulator(quint16 port, quint16 obuPort);

    bool start() override { return ServicePeer::start() && dbLink.connectAndWait(); }
    // Orders the basket's paper tickets from the database service, all at once or one.
    void orderPaperTickets(bool multiple);
    // The sales UI's own link to the database service, on the OBU's broker.
    MqttPeer dbLink;

    void report();
    void setService(bool up);
    void setBasket(const QJsonObject& basket);
    void setInspectionView(bool open);
    void sendEvent(const QJsonArray& event);

    QList<QJsonObject> screenRequests;
    int screen = 0;
    bool service = true;

private:
    int mRequest = 0;
};

// The QR scanner: follows the unit's enable and disable commands and scans only when on.
class ScannerEmulator : public ServicePeer
{
    Q_OBJECT
public:
    explicit ScannerEmulator(quint16 port);

    // Publishes an encrypted payload as scanned; false while the scanner is switched off
    // or away from the broker.
    bool scan(const QByteArray& plain);
    // Switched on and connected: a ticket scanned now reaches the unit.
    bool ready() const { return enabled && peer.isConnected(); }
    // Publishes raw text as scanned data, whatever it is.
    void scanRaw(const QString& data);
    // The service starts again: switched off until the unit asks for it, which its status says.
    void restart();
    bool enabled = false;

private:
    void publishStatus();
};

// The card reader: CardReader plus the reader's status, info and enabling, and the answers
// to enable and disable requests. A card is presented only while the unit has it on.
class ReaderEmulator : public QObject
{
    Q_OBJECT
public:
    explicit ReaderEmulator(quint16 port);

    bool start();
    // Card found and card image; false while the reader is off or away from the broker.
    bool present(const QJsonObject& image);
    // Switched on and connected: a card presented now reaches the unit.
    bool ready() { return enabled && reader.peer().isConnected(); }
    // The reader's info and status, retained.
    void publishDocuments();
    // The service starts again: switched off until the unit asks for it, which its status says.
    void restart();
    bool enabled = false;
    CardReader reader;
};

// The LCD board: keeps the stored image banks, composes what is drawn into the 128 x 64
// picture the passenger sees and keeps every picture shown; with a folder, writes each
// as a PNG file numbered in order.
class LcdEmulator : public ServicePeer
{
    Q_OBJECT
public:
    explicit LcdEmulator(quint16 port);

    void setFolder(const QString& folder) { mFolder = folder; }
    struct Frame {
        QImage image;
        QString file;  // empty when no folder is set
    };
    QList<Frame> frames;
    // The bank whose screen the passenger sees now: the last drawn over the whole display,
    // -1 once cleared. Up to date as the request comes; a picture in `frames` follows only
    // once the screen is complete.
    int showing() const { return mShowing; }
    // LED patterns played, true for green.
    QList<bool> leds;

signals:
    void shown(const QString& file);

private:
    void onMessage(const QByteArray& data, const QByteArray& topic);
    void snapshot();

    QMap<int, QImage> mBanks;
    int mShowing = -1;
    QImage mScreen;
    QString mFolder;
    bool mPending = false;
};

// The LPC board: ignition, inputs (the doors) and power.
class LpcEmulator : public ServicePeer
{
    Q_OBJECT
public:
    explicit LpcEmulator(quint16 port);
    void ignition(bool on);
    void input(int pin, int level);
};

// The audio and statistics service: answers play requests and ends each play a little later.
class AudioEmulator : public ServicePeer
{
    Q_OBJECT
public:
    explicit AudioEmulator(quint16 port);
    // Files played, "vehicle:<path>" or "internal:<path>".
    QStringList plays;
};

// The back office: master data and device-management records.
class BackOfficeEmulator : public HttpServer
{
    Q_OBJECT
public:
    BackOfficeEmulator();
    QString apiUrl() const { return url(QStringLiteral("/api")).toString(); }
};

// Every peer of the unit on its broker, the services that only report their state
// (GPS, location, network, update, passenger-information display, printer) included.
class UnitPeers : public QObject
{
    Q_OBJECT
public:
    UnitPeers(quint16 devicePort, quint16 obuPort, const QString& serial);
    ~UnitPeers() override;

    bool start();

    std::unique_ptr<ObuEmulator> obu;
    std::unique_ptr<SalesUiEmulator> ui;
    std::unique_ptr<ReaderEmulator> reader;
    std::unique_ptr<ScannerEmulator> scanner;
    std::unique_ptr<LcdEmulator> lcd;
    std::unique_ptr<LpcEmulator> lpc;
    std::unique_ptr<AudioEmulator> audio;
    std::unique_ptr<ServicePeer> gps;
    std::unique_ptr<ServicePeer> network;
    std::unique_ptr<ServicePeer> update;
    std::unique_ptr<ServicePeer> pis;
    std::unique_ptr<ServicePeer> printer;
    // Hears everything the unit publishes on each broker.
    std::unique_ptr<MqttPeer> deviceSide;
    std::unique_ptr<MqttPeer> obuSide;
    BackOfficeEmulator backOffice;
};

}  // namespace testsupport
