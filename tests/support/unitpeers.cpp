/*
 * Emulates, over MQTT, the services around the program under test, and its back office over HTTP.
 * Each ServicePeer keeps every retained document it published and publishes them all again
 * whenever its client connects; with a status topic it also leaves a will that marks the service
 * down. The emulators answer the requests they subscribe to and record what arrives (database
 * requests, screen requests, LCD frames, LED colours, audio plays) for tests to inspect. UnitPeers
 * puts the OBU emulator on the OBU port and the rest on the device port, seeds the passive peers'
 * documents, and start connects them in turn.
 */
#include "support/unitpeers.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTimer>

#include "support/fixtures.h"
#include "support/qrpayload.h"

namespace testsupport {

// Anything that is not a JSON object, malformed text or an array included, yields an empty object,
// so callers see missing fields rather than a failure.
QJsonObject parseObject(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

namespace {

// Will payload: if a peer's connection drops without a clean disconnect, the broker publishes this
// on the peer's status topic.
const QByteArray kDown = R"({"service":false})";

QJsonObject serviceInfo(const QString& type, const QString& version)
{
    return QJsonObject{{"service", QJsonObject{{"type", type}, {"version", version}}}};
}

// The last segment of a request topic: the request's number.
QByteArray lastSegment(const QByteArray& topic)
{
    // For "vaxo/ui/info/request/17" this gives "17"; a topic with no slash comes back whole, as
    // lastIndexOf gives -1.
    return topic.mid(topic.lastIndexOf('/') + 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ServicePeer::ServicePeer(quint16 port, const QString& clientId, const QByteArray& statusTopic)
    : peer(port, clientId)
    , mStatusTopic(statusTopic)
{
    // A will is set only for a non-empty status topic, and before the client connects, since a
    // will travels in the connect request.
    if (!statusTopic.isEmpty()) {
        peer.client().setWillTopic(QString::fromUtf8(statusTopic));
        peer.client().setWillMessage(kDown);
    }
    // Every connect, the first included, publishes again all documents retained so far, the ones
    // stored before the connection among them.
    connect(&peer.client(), &manager::MqttClient::connected, this, &ServicePeer::republish);
}

void ServicePeer::republish()
{
    for (auto it = mRetained.cbegin(); it != mRetained.cend(); ++it)
        peer.publish(it.key(), it.value(), 0, true);
}

void ServicePeer::retain(const QByteArray& topic, const QJsonObject& document)
{
    // The compact bytes are stored first, so a second retain on the same topic replaces the first
    // and a reconnect resends only the latest.
    mRetained[topic] = compact(document);
    peer.publish(topic, mRetained[topic], 0, true);
}

void ServicePeer::setService(bool up)
{
    // Only the service flag changes; the other fields of the last status survive. After setDevice,
    // setService(false) gives {"service":false,"state":1,"device":...}; with no status stored yet
    // the result is just {"service":false}.
    QJsonObject status = parseObject(mRetained.value(mStatusTopic));
    status["service"] = up;
    retain(mStatusTopic, status);
}

// ---------------------------------------------------------------------------------------------

ObuEmulator::ObuEmulator(quint16 port, const QString& serial)
    : ServicePeer(port, QStringLiteral("obu"), "vaxo/db/status")
    , unitBase("vaxo/validator/" + serial.toUtf8())
{
    // Validator reports are read later through peer.messages; requests go to onMessage, and the
    // two get topics ask for the status and info documents again.
    peer.subscribe("vaxo/validator/#");
    peer.subscribe("vaxo/db/request");
    peer.subscribe("vaxo/db/+/get");
    retain("vaxo/db/info", QJsonObject{{"service", QJsonObject{{"type", "dbman"}, {"version", "4.2.0"}}},
                                       {"database", QJsonObject{{"schema", "fares"}, {"version", "77"}}}});
    connect(&peer.client(), &manager::MqttClient::received, this, &ObuEmulator::onMessage);
}

// Replaces the whole status, so it also brings the service back up after setService(false).
void ObuEmulator::setDevice(const QJsonObject& device)
{
    retain("vaxo/db/status", QJsonObject{{"service", true}, {"state", 1}, {"device", device}});
}

void ObuEmulator::setBackOffice(const QString& url)
{
    retain("vaxo/db/config", QJsonObject{{"bo_url", url}});
}

// The raw bytes go into mRetained directly rather than through retain, so the payload is sent
// unchanged; fares are published before the route.
void ObuEmulator::startRoute(const QByteArray& route, const QByteArray& fares)
{
    mRetained["vaxo/obu/services/fare"] = fares;
    peer.publish("vaxo/obu/services/fare", fares, 0, true);
    mRetained["vaxo/obu/services/route"] = route;
    peer.publish("vaxo/obu/services/route", route, 0, true);
}

// Overwrites the stored route, so a reconnect resends the route's end instead of the route.
void ObuEmulator::endRoute(const QByteArray& routeEnd)
{
    mRetained["vaxo/obu/services/route"] = routeEnd;
    peer.publish("vaxo/obu/services/route", routeEnd, 0, true);
}

void ObuEmulator::progress(const QByteArray& progress)
{
    peer.publish("vaxo/obu/services/route/progress", progress);
}

QList<QJsonObject> ObuEmulator::reportedTickets() const
{
    QList<QJsonObject> result;
    // Reads the messages peer.messages gives for this unit's barcode topic; an unparsable one
    // becomes an empty object.
    for (const auto& m : peer.messages(unitBase + "/services/validated/barcode"))
        result.append(parseObject(m.payload));
    return result;
}

QList<QJsonObject> ObuEmulator::reportedCards() const
{
    QList<QJsonObject> result;
    for (const auto& m : peer.messages(unitBase + "/services/validated/card"))
        result.append(parseObject(m.payload));
    return result;
}

QList<QJsonObject> ObuEmulator::requests(const QString& method) const
{
    QList<QJsonObject> result;
    // Every database request received since construction, in arrival order, filtered by its method
    // field.
    for (const QJsonObject& r : mRequests) {
        if (r.value("method").toString() == method)
            result.append(r);
    }
    return result;
}

void ObuEmulator::answer(const QJsonObject& request, const QJsonArray& resp, int error, const QString& text)
{
    // The error object is always sent, and method and id are echoed unchanged from the request.
    const QJsonObject body{{"method", request.value("method")},
                           {"id", request.value("id")},
                           {"error", QJsonObject{{"id", error}, {"error", text}}},
                           {"resp", resp}};
    // The reply topic joins the request's src and id: src "ui" and id "3" give
    // "vaxo/db/response/ui/3".
    const QByteArray topic = "vaxo/db/response/" + request.value("src").toString().toUtf8() + "/"
                             + request.value("id").toString().toUtf8();
    peer.publish(topic, compact(body));
}

void ObuEmulator::onMessage(const QByteArray& data, const QByteArray& topic)
{
    // Dropping the four characters of "/get" names the document: "vaxo/db/info/get" is answered
    // with "vaxo/db/info", republished retained from the stored bytes.
    if (topic == "vaxo/db/status/get" || topic == "vaxo/db/info/get") {
        const QByteArray doc = topic.left(topic.size() - 4);
        peer.publish(doc, mRetained.value(doc), 0, true);
        return;
    }
    // Validator topics, also subscribed, end here; their messages are read later through
    // reportedTickets and reportedCards.
    if (topic != "vaxo/db/request")
        return;
    const QJsonObject request = parseObject(data);
    mRequests.append(request);
    const QString method = request.value("method").toString();
    // Params arrive as an array of {name, value} objects; a name given twice keeps its last value.
    QMap<QString, QJsonValue> params;
    for (const QJsonValue& p : request.value("params").toArray())
        params.insert(p.toObject().value("name").toString(), p.toObject().value("value"));

    if (method == "getValidatedTicket") {
        // The tickets the OBU heard as validated, by any validator of the vehicle.
        const QString id = params.value("ticketId").toVariant().toString();
        QJsonArray resp;
        for (const QJsonObject& report : reportedTickets()) {
            const QJsonObject transaction = report.value("transaction").toObject();
            // Only successful validations count, and a later matching report replaces an earlier
            // one, so resp holds at most one entry.
            if (transaction.value("result").toBool() && transaction.value("ticketId").toVariant().toString() == id) {
                // The service's record of the ticket: its number is the last part of the uid.
                resp = QJsonArray{QJsonObject{{"ticketId", id.section(QLatin1Char('-'), -1).toInt()}}};
            }
        }
        answer(request, resp);
    } else if (method == "getBlacklistedSmartCard") {
        const QString uid = params.value("uid").toString();
        // The stored record goes back as the single entry; an unknown uid gets an empty array, not
        // an error.
        answer(request, blacklist.contains(uid) ? QJsonArray{blacklist.value(uid)} : QJsonArray{});
    } else if (method == "loginCard") {
        const QString uid = params.value("card_id").toString();
        answer(request, employees.contains(uid) ? QJsonArray{employees.value(uid)} : QJsonArray{});
    } else if (method == "issueSingleTicket" || method == "issueMultipleTickets") {
        // The printer takes its time.
        QTimer::singleShot(printMs, this, [this, request] {
            // The request is captured by copy because the lambda runs after onMessage returns;
            // printError is read when the timer fires, so a test may set it while the print is
            // pending, and printed counts only error-free prints.
            if (printError == 0)
                ++printed;
            answer(request, {}, printError, printError ? QStringLiteral("printer error") : QString());
        });
    } else if (method == "issueEMVTickets" || method == "storeEMVTickets" || method == "storeEMVResult") {
        // A refusal answers all three methods alike before any ticket is numbered, so
        // mTicketNumber does not advance.
        if (emvError != 0) {
            answer(request, {}, emvError, QStringLiteral("refused"));
            return;
        }
        // Each ticket of the request comes back issued, with a number of the service.
        QJsonArray issued;
        // Here each param is a ticket object, echoed back as sent; only issueEMVTickets adds
        // numbers, one per ticket.
        for (const QJsonValue& p : request.value("params").toArray()) {
            QJsonObject ticket = p.toObject();
            if (method == "issueEMVTickets") {
                // The counter advances before use: from 5, the next ticket gets "6" and
                // reservation "R6".
                ticket["ticketId"] = QString::number(++mTicketNumber);
                ticket["reservationCode"] = QStringLiteral("R%1").arg(mTicketNumber);
                ticket["zReportId"] = 12;
                ticket["commisionPrice"] = 0;
                ticket["isOpenTicket"] = false;
            }
            issued.append(ticket);
        }
        // Only issueEMVTickets may be delayed; the store methods are always answered at once.
        if (method == "issueEMVTickets" && issueDelayMs > 0)
            QTimer::singleShot(issueDelayMs, this, [this, request, issued] { answer(request, issued); });
        else
            answer(request, issued);
    } else {
        // Any other method is refused with error 404 and an empty resp.
        answer(request, {}, 404, QStringLiteral("unknown method"));
    }
}

// ---------------------------------------------------------------------------------------------

SalesUiEmulator::SalesUiEmulator(quint16 port, quint16 obuPort)
    : ServicePeer(port, QStringLiteral("sales-ui"), "vaxo/ui/status")
    , dbLink(obuPort, QStringLiteral("sales-ui-db"))
{
    // dbLink is a second client, on the OBU port, that sends database requests as src "ui" and
    // hears their answers here.
    dbLink.subscribe("vaxo/db/response/ui/+");
    // The sale is over once its paper tickets are out: the driver starts a new basket.
    connect(&dbLink.client(), &manager::MqttClient::received, this, [this](const QByteArray&, const QByteArray& topic) {
        // Any answer to the UI, a printer error included, empties the basket.
        if (topic.startsWith("vaxo/db/response/ui/"))
            setBasket(QJsonObject{{"tickets", QJsonArray{}}});
    });
    peer.subscribe("vaxo/ui/+/request/#");
    retain("vaxo/ui/info", QJsonObject{{"version", "3.1.0"}});
    connect(&peer.client(), &manager::MqttClient::received, this,
            [this](const QByteArray& data, const QByteArray& topic) {
                // A status request is answered by republishing the retained status, not on a
                // response topic.
                if (topic.startsWith("vaxo/ui/status/request/")) {
                    report();
                } else if (topic.startsWith("vaxo/ui/info/request/")) {
                    peer.publish("vaxo/ui/info/response/" + lastSegment(topic), compact({{"version", "3.1.0"}}));
                } else if (topic.startsWith("vaxo/ui/screen/request/")) {
                    const QJsonObject body = parseObject(data);
                    screenRequests.append(body);
                    // The reply tells whether the screen was shown; the screen changes, and the
                    // status is republished, only while service is up.
                    peer.publish("vaxo/ui/screen/response/" + lastSegment(topic), compact({{"shown", service}}));
                    if (service) {
                        screen = body.value("screenId").toInt();
                        report();
                    }
                }
            });
    // Publishes the first status, built from the initial screen and service values.
    report();
}

void SalesUiEmulator::report()
{
    static const char* const names[] = {"OutOfOrderUi",     "IdleUi",           "BarcodeScanUi", "BarcodeValidUi",
                                        "BarcodeInvalidUi", "CardValidUi",      "CardInvalidUi", "CardTryAgainUi",
                                        "PleaseWaitUi",     "AdsUi",            "MaintenanceUi"};
    // The screen id indexes names: 3 gives "BarcodeValidUi"; an id outside 0 to 10 is named "?".
    const QString name = screen >= 0 && screen <= 10 ? QString::fromLatin1(names[screen]) : QStringLiteral("?");
    retain("vaxo/ui/status",
           QJsonObject{{"service", service}, {"status", QJsonObject{{"currentScreen", QJsonObject{{"id", screen}, {"name", name}}}}}});
}

void SalesUiEmulator::setService(bool up)
{
    // Unlike ServicePeer::setService, the flag is kept here, because screen requests depend on it,
    // and the status is rebuilt from it.
    service = up;
    report();
}

void SalesUiEmulator::setBasket(const QJsonObject& basket)
{
    peer.publish("vaxo/ui/basket/changed", compact(basket));
}

void SalesUiEmulator::orderPaperTickets(bool multiple)
{
    // Request ids count up from mRequest; the OBU emulator answers on vaxo/db/response/ui/<id>,
    // which the dbLink handler turns into an empty basket.
    const QJsonObject request{{"src", "ui"},
                              {"method", multiple ? "issueMultipleTickets" : "issueSingleTicket"},
                              {"id", QString::number(++mRequest)},
                              {"params", QJsonArray{}}};
    dbLink.publish("vaxo/db/request", compact(request));
}

void SalesUiEmulator::setInspectionView(bool open)
{
    peer.publish("vaxo/zol/card/inspection/state", compact({{"inView", open}}));
}

void SalesUiEmulator::sendEvent(const QJsonArray& event)
{
    // The event is an array, so it is serialised directly rather than through compact, which takes
    // an object.
    peer.publish("vaxo/ui/event", QJsonDocument(event).toJson(QJsonDocument::Compact));
}

// ---------------------------------------------------------------------------------------------

ScannerEmulator::ScannerEmulator(quint16 port)
    : ServicePeer(port, QStringLiteral("barcodeman"), "vaxo/barcodeman/status")
{
    // The wildcard also brings back the peer's own status and barcode publications; the handler
    // ignores every topic but the enable, disable and config requests.
    peer.subscribe("vaxo/barcodeman/#");
    retain("vaxo/barcodeman/info", serviceInfo("barcodeman", "2.3.0"));
    publishStatus();
    connect(&peer.client(), &manager::MqttClient::received, this, [this](const QByteArray&, const QByteArray& topic) {
        if (topic == "vaxo/barcodeman/enable" || topic == "vaxo/barcodeman/disable") {
            enabled = topic.endsWith("enable") && !topic.endsWith("disable");
            publishStatus();
        } else if (topic == "vaxo/barcodeman/config/get") {
            peer.publish("vaxo/barcodeman/config", compact({{"beep", true}}));
        }
    });
}

void ScannerEmulator::restart()
{
    // A restarted scanner comes back disabled; the new status is retained so the program sees it.
    enabled = false;
    publishStatus();
}

void ScannerEmulator::publishStatus()
{
    retain("vaxo/barcodeman/status",
           QJsonObject{{"service", true}, {"device", QJsonObject{{"active", true}, {"enabled", enabled}}}});
}

bool ScannerEmulator::scan(const QByteArray& plain)
{
    // Nothing is sent while ready() is false, and the caller gets false.
    if (!ready())
        return false;
    // The plain payload is passed through encryptQrPayload and the result sent as a scan.
    scanRaw(encryptQrPayload(plain));
    return true;
}

void ScannerEmulator::scanRaw(const QString& data)
{
    // Sends data as given, with no encryption, for payloads a test builds itself.
    peer.publish("vaxo/barcodeman/barcode", compact({{"data", data}}));
}

// ---------------------------------------------------------------------------------------------

ReaderEmulator::ReaderEmulator(quint16 port)
    : reader(port)
{
    // The reader is not a ServicePeer, so it sets its own will and republishes its documents on
    // each connect.
    reader.peer().client().setWillTopic(QStringLiteral("vaxo/rfid/status"));
    reader.peer().client().setWillMessage(kDown);
    connect(&reader.peer().client(), &manager::MqttClient::connected, this, &ReaderEmulator::publishDocuments);
    connect(&reader.peer().client(), &manager::MqttClient::received, this,
            [this](const QByteArray&, const QByteArray& topic) {
                // Requests are recognised by prefix; the trailing request number is echoed in the
                // response topic, and the retained status follows the new state.
                const bool enable = topic.startsWith("vaxo/rfid/enable/request/");
                const bool disable = topic.startsWith("vaxo/rfid/disable/request/");
                if (!enable && !disable)
                    return;
                enabled = enable;
                const QByteArray answer = enable ? "vaxo/rfid/enable/response/" : "vaxo/rfid/disable/response/";
                reader.peer().publish(answer + lastSegment(topic), compact({{"completed", true}}));
                reader.peer().publish("vaxo/rfid/status", compact(CardReader::statusDocument(true, enabled ? 3 : 1)),
                                      0, true);
            });
}

bool ReaderEmulator::start()
{
    return reader.connectAndWait();
}

// Nothing is stored: both documents are rebuilt on each connect, so a reconnect reports the
// current enable state.
void ReaderEmulator::publishDocuments()
{
    // A reader model that takes bank cards too.
    reader.peer().publish("vaxo/rfid/info",
                          compact({{"device", QJsonObject{{"model", "Lurio"}, {"firmware", "5.1"}}},
                                   {"service", QJsonObject{{"type", "rfid"}, {"version", "1.8.0"}}}}),
                          0, true);
    reader.peer().publish("vaxo/rfid/status", compact(CardReader::statusDocument(true, enabled ? 3 : 1)), 0, true);
}

void ReaderEmulator::restart()
{
    enabled = false;
    publishDocuments();
}

bool ReaderEmulator::present(const QJsonObject& image)
{
    // Nothing is sent while ready() is false. Otherwise found, with the image's type and uid,
    // precedes autoread with the whole image.
    if (!ready())
        return false;
    reader.found(image.value("type").toInt(), image.value("uid").toString());
    reader.autoread(image);
    return true;
}

// ---------------------------------------------------------------------------------------------

LcdEmulator::LcdEmulator(quint16 port)
    : ServicePeer(port, QStringLiteral("boardman-lcd"), "vaxo/boardman-lcd/status")
    , mScreen(128, 64, QImage::Format_RGB888)
{
    mScreen.fill(Qt::white);
    // Two patterns because methods have two or three segments: "lcd/clear/request/1" matches the
    // first, "lcd/draw/bitmap/request/1" the second.
    peer.subscribe("vaxo/boardman-lcd/+/+/request/#");
    peer.subscribe("vaxo/boardman-lcd/+/+/+/request/#");
    retain("vaxo/boardman-lcd/info", QJsonObject{{"device", QJsonObject{{"firmwareVersion", "1.4"}, {"hardwareId", "LCD-1"}}},
                                                 {"service", QJsonObject{{"type", "boardman-lcd"}, {"version", "1.2"}}}});
    retain("vaxo/boardman-lcd/status", QJsonObject{{"service", true}, {"device", QJsonObject{{"active", true}, {"uptime", 1}}}});
    connect(&peer.client(), &manager::MqttClient::received, this, &LcdEmulator::onMessage);
}

void LcdEmulator::onMessage(const QByteArray& data, const QByteArray& topic)
{
    const QByteArray base = "vaxo/boardman-lcd/";
    if (!topic.startsWith(base) || !topic.contains("/request/"))
        return;
    // The method lies between the base and "/request/":
    // "vaxo/boardman-lcd/lcd/draw/bitmap/request/9" gives "lcd/draw/bitmap".
    const QByteArray method = topic.mid(base.size(), topic.indexOf("/request/") - base.size());
    const QJsonObject body = parseObject(data);
    if (method == "lcd/store/buffer") {
        // The buffer is PNG bytes in hex; data that does not decode stores a null image in the
        // bank.
        mBanks[body.value("bank").toInt()] =
            QImage::fromData(QByteArray::fromHex(body.value("buffer").toString().toLatin1()), "PNG");
    } else if (method == "lcd/store/file") {
        // The path is read on this machine; a file that cannot be loaded stores a null image.
        mBanks[body.value("bank").toInt()] = QImage(body.value("path").toString());
    } else if (method == "lcd/clear") {
        // A pending drawing is captured before the wipe so it is not lost; mShowing -1 means no
        // full-screen bank is showing.
        snapshot();
        mScreen.fill(Qt::white);
        mShowing = -1;
    } else if (method == "lcd/draw/bitmap") {
        const QImage bank = mBanks.value(body.value("bank").toInt());
        const QRect box(body.value("x").toInt(), body.value("y").toInt(), body.value("width").toInt(),
                        body.value("height").toInt());
        // Only a draw whose box covers the whole screen, such as (0, 0, 128, 64), records its bank
        // as showing; a half-screen box such as (0, 0, 128, 32) does not.
        if (box.contains(mScreen.rect()))
            mShowing = body.value("bank").toInt();
        // A whole new screen: the one before was complete.
        if (mPending && box.contains(mScreen.rect()))
            snapshot();
        QPainter painter(&mScreen);
        // Copies the box-sized area from the bank's top-left corner to the box's position; parts
        // beyond the screen are clipped by QPainter.
        painter.drawImage(box.topLeft(), bank, QRect(QPoint(0, 0), box.size()));
        painter.end();
        // A screen may be drawn in parts (a frame, then details): one picture once they are all in.
        if (!mPending) {
            // The first draw starts a 60 ms window; draws inside it join the same frame, and
            // snapshot clears mPending when it is taken.
            mPending = true;
            QTimer::singleShot(60, this, &LcdEmulator::snapshot);
        }
    } else if (method == "led/play") {
        const QJsonObject first = body.value("steps").toArray().first().toObject().value("color").toObject();
        // Records whether the first step's colour has any green.
        leds.append(first.value("g").toInt() > 0);
    }
}

void LcdEmulator::snapshot()
{
    if (!mPending)
        return;  // taken already, when the next screen came
    mPending = false;
    // The frame keeps a copy at 128×64, so later drawing does not change it.
    Frame frame{mScreen.copy(), {}};
    if (!mFolder.isEmpty()) {
        QDir().mkpath(mFolder);
        // Files are numbered from the frame count, zero-padded to three digits: the third frame
        // becomes screen-003.png, saved at double size, 256×128. With no folder set no file is
        // written and shown carries an empty name.
        frame.file = QDir(mFolder).filePath(QStringLiteral("screen-%1.png").arg(frames.size() + 1, 3, 10, QLatin1Char('0')));
        frame.image.scaled(256, 128).save(frame.file, "PNG");
    }
    frames.append(frame);
    emit shown(frame.file);
}

// ---------------------------------------------------------------------------------------------

LpcEmulator::LpcEmulator(quint16 port)
    : ServicePeer(port, QStringLiteral("boardman-lpc"), "vaxo/boardman-lpc/status")
{
    peer.subscribe("vaxo/boardman-lpc/power/set");
    retain("vaxo/boardman-lpc/info", serviceInfo("boardman-lpc", "1.0.3"));
    retain("vaxo/boardman-lpc/status",
           QJsonObject{{"service", true},
                       {"device", QJsonObject{{"active", true}, {"ignition", true}, {"voltage", 24.1}, {"temperature", 31.5}}}});
}

void LpcEmulator::ignition(bool on)
{
    // Data goes as the text "1" or "0", not as a JSON boolean; events are not retained.
    peer.publish("vaxo/boardman-lpc/event", compact({{"name", "IgnitionChanged"}, {"data", on ? "1" : "0"}}));
}

void LpcEmulator::input(int pin, int level)
{
    // Pin and level are joined in one string: pin 2 at level 1 gives "2,1".
    peer.publish("vaxo/boardman-lpc/event",
                 compact({{"name", "InputChanged"}, {"data", QStringLiteral("%1,%2").arg(pin).arg(level)}}));
}

// ---------------------------------------------------------------------------------------------

AudioEmulator::AudioEmulator(quint16 port)
    : ServicePeer(port, QStringLiteral("inspector"), "vaxo/inspector/status")
{
    peer.subscribe("vaxo/inspector/audio/#");
    peer.subscribe("vaxo/inspector/stats/+/get");
    retain("vaxo/inspector/info", serviceInfo("inspector", "2.0.0"));
    retain("vaxo/inspector/status", QJsonObject{{"service", true}, {"device", QJsonObject{{"active", true}}}});
    connect(&peer.client(), &manager::MqttClient::received, this,
            [this](const QByteArray& data, const QByteArray& topic) {
                const QJsonObject body = parseObject(data);
                if (topic.startsWith("vaxo/inspector/audio/play/request/")) {
                    // The request number ties the response and the later ended message to this
                    // play.
                    const QByteArray id = lastSegment(topic);
                    // Each play is logged as device and file joined by a colon: device "d" and
                    // file "/a.wav" give "d:/a.wav".
                    plays << body.value("device").toString() + ":" + body.value("filepath").toString();
                    peer.publish("vaxo/inspector/audio/play/response/" + id, compact({{"completed", true}}));
                    // Every play is short here.
                    QTimer::singleShot(150, this, [this, id] {
                        peer.publish("vaxo/inspector/audio/play/ended/" + id, compact({{"completed", true}}));
                    });
                } else if (topic == "vaxo/inspector/audio/play") {
                    // A play without a request number is logged too but gets no response or ended
                    // message.
                    plays << body.value("device").toString() + ":" + body.value("filepath").toString();
                } else if (topic == "vaxo/inspector/audio/get") {
                    peer.publish("vaxo/inspector/audio", compact({{"vehicle", QJsonObject{{"busy", false}}}}));
                } else if (topic == "vaxo/inspector/stats/memory/get") {
                    peer.publish("vaxo/inspector/stats/memory", compact({{"usage", 41.5}}));
                } else if (topic == "vaxo/inspector/stats/cpu/get") {
                    peer.publish("vaxo/inspector/stats/cpu", compact({{"usage", 12.0}}));
                } else if (topic == "vaxo/inspector/stats/disk/get") {
                    peer.publish("vaxo/inspector/stats/disk",
                                 compact({{"disks", QJsonArray{QJsonObject{{"name", "/dev/root"}, {"usage", 63.0}}}}}));
                }
            });
}

// ---------------------------------------------------------------------------------------------

BackOfficeEmulator::BackOfficeEmulator()
{
    // Both fixtures are read once here and captured by copy, so each sync returns the same
    // documents.
    const QJsonObject routes = loadJsonFixture(QStringLiteral("backoffice"), QStringLiteral("routes_full.json"));
    const QJsonObject fares = loadJsonFixture(QStringLiteral("backoffice"), QStringLiteral("fares_full.json"));
    route("/api/web/api/sync_bo", [routes, fares](const HttpRequest& request) {
        const QJsonArray tables = request.json().value("syncTables").toArray();
        // Table ids are compared as JSON numbers, so a string "1" does not match; a list with both
        // 1 and 7 gets the routes only, and one with neither a plain OK.
        if (tables.contains(1))
            return HttpResponse::json(routes);
        if (tables.contains(7))
            return HttpResponse::json(fares);
        return HttpResponse::json({{"resp", "OK"}});
    });
    route("/api/web/api/deviceManager/save", HttpResponse::json({{"resp", "OK"}}));
    route("/api/web/api/customers/get_details", HttpResponse::json({{"resp", "OK"}, {"customers", QJsonArray{}}}));
}

// ---------------------------------------------------------------------------------------------

UnitPeers::UnitPeers(quint16 devicePort, quint16 obuPort, const QString& serial)
    : obu(std::make_unique<ObuEmulator>(obuPort, serial))
    , ui(std::make_unique<SalesUiEmulator>(devicePort, obuPort))
    , reader(std::make_unique<ReaderEmulator>(devicePort))
    , scanner(std::make_unique<ScannerEmulator>(devicePort))
    , lcd(std::make_unique<LcdEmulator>(devicePort))
    , lpc(std::make_unique<LpcEmulator>(devicePort))
    , audio(std::make_unique<AudioEmulator>(devicePort))
    , gps(std::make_unique<ServicePeer>(devicePort, QStringLiteral("gps"), "vaxo/gps/status"))
    , network(std::make_unique<ServicePeer>(devicePort, QStringLiteral("network"), "vaxo/network/status"))
    , update(std::make_unique<ServicePeer>(devicePort, QStringLiteral("updateman"), "vaxo/update/status"))
    , pis(std::make_unique<ServicePeer>(devicePort, QStringLiteral("pisman"), "vaxo/pisman/status"))
    , printer(std::make_unique<ServicePeer>(devicePort, QStringLiteral("printman"), "vaxo/printman/status"))
    , deviceSide(std::make_unique<MqttPeer>(devicePort, QStringLiteral("device-observer")))
    , obuSide(std::make_unique<MqttPeer>(obuPort, QStringLiteral("obu-observer")))
{
    // The gps peer also retains a location topic, so one peer may hold documents outside its own
    // service's prefix.
    gps->retain("vaxo/gps/status", QJsonObject{{"service", true}, {"error", ""}, {"device", QJsonObject{{"fix", 3}, {"state", 4}}}});
    // Standing at the first stop of the trip.
    gps->retain("vaxo/gps/data", QJsonObject{{"gps", true}, {"latitude", "37.98412"}, {"longitude", "23.72801"},
                                             {"groundSpeed", "0"}, {"direction", "90.0"}, {"altitude", "70"}});
    gps->retain("vaxo/gps/info", QJsonObject{{"device", QJsonObject{{"model", "G7"}, {"firmware", "2.0"}}}});
    gps->retain("vaxo/location/data", QJsonObject{{"ast", "stopped"}, {"rst", "onRoute"}});
    network->retain("vaxo/network/status", QJsonObject{{"service", true}, {"state", 4}});
    network->retain("vaxo/network/info", serviceInfo("network", "3.2.1"));
    update->retain("vaxo/update/status", QJsonObject{{"updateman", true}, {"version", "2026.1"}});
    update->retain("vaxo/update/info", QJsonObject{{"version", "1.9"}});
    pis->retain("vaxo/pisman/info", QJsonObject{{"service", QJsonObject{{"version", "1.1"}}}, {"device", QJsonObject{{"model", "PIS-3"}}}});
    pis->retain("vaxo/pisman/status", QJsonObject{{"service", true}, {"device", QJsonObject{{"active", true}}}});
    printer->retain("vaxo/printman/info", QJsonObject{{"device", QJsonObject{{"model", "TP-80"}, {"firmware", "F1"}}},
                                                      {"service", QJsonObject{{"type", "printman"}, {"version", "2.1"}}}});
    // A working printer with paper: every flag of its state, the good ones set.
    QJsonObject printerState;
    for (const char* flag : {"active", "autocutter", "automaticRecovery", "drawerHigh", "feedBySwitch", "head",
                             "markDetectionPaperJam", "motorMoving", "outOfPaper", "paperNearEnd", "paperOnMark",
                             "platenOpen", "presenterFeed", "presenterHasPaper", "presenterPaperJam"})
        printerState.insert(QLatin1String(flag), false);
    printerState["active"] = true;
    printerState["autocutter"] = true;
    printer->retain("vaxo/printman/status",
                    QJsonObject{{"service", true}, {"device", "/dev/usb/lp0"}, {"printer", printerState}});
    // The observers only listen: deviceSide to vaxo/zol topics on the device port, obuSide to
    // validator reports on the OBU port.
    deviceSide->subscribe("vaxo/zol/#");
    obuSide->subscribe("vaxo/validator/#");
}

UnitPeers::~UnitPeers() = default;

bool UnitPeers::start()
{
    // ServicePeers start in list order, and the first failure returns false at once, leaving the
    // later ones unstarted.
    for (ServicePeer* p : std::initializer_list<ServicePeer*>{obu.get(), ui.get(), scanner.get(), lcd.get(), lpc.get(),
                                                             audio.get(), gps.get(), network.get(), update.get(),
                                                             pis.get(), printer.get()}) {
        if (!p->start())
            return false;
    }
    // The reader and the two observers connect last, each only if everything before it succeeded.
    return reader->start() && deviceSide->connectAndWait() && obuSide->connectAndWait();
}

}  // namespace testsupport
