#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <memory>

#include "announcer/announcer.h"
#include "app/PassengerScreen.h"
#include "data/EMVticketResp.h"
#include "inspection/card_inspector.h"
#include "inspection/inspectorresult.h"
#include "data/Employee.h"
#include "data/dbmanager.h"
#include "ferovo/trip/route.h"
#include "ferovo/trip/route_progress.h"
#include "manager/configuration.h"
#include "manager/mqttclient.h"
#include "peers/boardman_lcd.h"
#include "peers/boardman_lpc.h"
#include "peers/gpsmanager.h"
#include "peers/imu.h"
#include "peers/PISManager.h"
#include "peers/inspector.h"
#include "peers/networkmanager.h"
#include "peers/obumanager.h"
#include "peers/printman.h"
#include "peers/uimanager.h"
#include "peers/update.h"
#include "validator/Basket.h"
#include "validator/validator.h"
#include "validator/validatorresult.h"

// The application controller: owns every long-lived component, wires them, keeps the
// unit's state and serves the program's own MQTT documents and commands.
// Everything here runs on the main thread.
class ZOLPrivate : public QObject
{
    Q_OBJECT
public:
    // What the unit knows about its links, the sales UI, the route and the vehicle.
    // Changed only as a copy that goes through stateChanged to onStateChanged.
    struct State {
        int screenId = 0;
        bool hasLocal = false;
        bool hasObu = false;
        bool hasUi = false;
        bool hasQr = false;
        bool hasRfid = false;
        bool hasRoute = false;
        bool doorsOpen = false;
        bool announcements = false;
        std::shared_ptr<ferovo::Route> route;
        std::shared_ptr<ferovo::RouteProgress> progress;
        bool rfidRequested = false;
        bool qrRequested = false;
        bool hasUser = false;
        bool ignition = true;
        bool hasEmv = false;

        QJsonObject toJson() const;
        // Whether toJson() gives the same document for both: every member it writes is equal.
        bool sameDocument(const State& other) const;
        bool operator==(const State& other) const;
        bool operator!=(const State& other) const { return !(*this == other); }
    };

    // Sales-UI screens; 11 and 12 exist only inside the controller.
    enum Screen {
        OutOfOrderUi = 0,
        IdleUi = 1,
        BarcodeScanUi = 2,
        BarcodeValidUi = 3,
        BarcodeInvalidUi = 4,
        CardValidUi = 5,
        CardInvalidUi = 6,
        CardTryAgainUi = 7,
        PleaseWaitUi = 8,
        AdsUi = 9,
        MaintenanceUi = 10,
        CardInspection = 11,
        TicketPrinting = 12,
    };

    explicit ZOLPrivate(QObject* parent = nullptr);
    ~ZOLPrivate() override;

    // Command line, logger, settings location, printed configuration, announcements;
    // ends the process with 0 after saving the configuration when asked to.
    void parseCommandLine();
    // Fills a missing, irregular or empty settings file with every default.
    void updateConfig();
    // The signals between the components.
    void makeConnections();
    // Sets up both broker clients and their subscriptions, then connects the OBU's
    // broker and the device broker.
    void connectToBroker();

    static bool hasError(const State& s);

signals:
    void stateChanged(ZOLPrivate::State newState);

public slots:
    void getInfo();
    void getStatus();
    void getConfig();
    void setBarcode(bool enabled);
    void setRfid(bool enabled);
    void setAnnouncements(bool announcements);
    void setDoorsStatus(bool open);

private slots:
    // Own MQTT interface and links.
    void onReceived(const QByteArray& data, const QByteArray& topic);
    void onConnected();
    void onDisconnected();
    void onError(const QString& e);
    void onRemoteConnected();
    void onRemoteDisconnected();
    void onRemoteError(const QString& e);

    // State machine.
    void onStateChanged(ZOLPrivate::State newState);
    void onResultTimeout();
    void onUiStatus(const QVariantMap& status);
    void onRouteStarted(const ferovo::Route& route);
    void onRouteEnded();
    void onRouteProgress(const ferovo::RouteProgress& progress);
    void onVehicleIgnitionChanged(bool ignition);
    void onScreenOffTimeout();
    void onRfidRequest(bool enable);
    void onQrRequest(bool enable);
    void onLanguageChanged(const QString& language);
    void onDeviceChanged(const Device::Ptr& device);
    void onGpioInputChanged(uint8_t pinId, uint8_t value);
    void onValidatorStatus(const QVariantMap& status);
    void onRfidInfo(const QVariantMap& infoMap);
    void onQrInfo(const QVariantMap& infoMap);
    void onRfidStatus(const QVariantMap& statusMap);
    void onQrStatus(const QVariantMap& statusMap);

    // Results, inspection and log-in.
    void onScannedTicket(const ValidatorResult& res);
    void onValidatorCardTransactionStarted();
    void onValidatorCardTransactionError();
    void onEmvValidationProgress();
    void onValidatedCard(const ValidatorResult& res);
    void onValidatedEMVcard(const ValidatorResult& res);
    void onFoundEmployeeCard(const QString& uid, uint employeeId);
    void onInspectedCard(InspectorResult res);
    void onInspectorCardTransactionError();
    void onInspectionState(const QByteArray& data);

    // Basket and printing.
    void onQueueBasketTimeout();
    void onPrintResultTimer();
    void onBasketChanged(const QByteArray& data);
    void showPassengerScreenIdle();
    void printingSingleTicketStarted();
    void printingSingleTicketEnded(int errorCode);
    void printingMultipleTicketsStarted();
    void printingMultipleTicketsEnded(int errorCode);

    // Passenger-information display and device parameters.
    void onPISStateChanged(bool online);
    void onPISConfigChanged(const PISManager::Config& conf);
    void onDeviceParamChanged(ferovo::KeyValue::Ptr param);
    void onDeviceParamRemoved(ferovo::KeyValue::Ptr param);

public:
    // Members in construction order; destroyed in reverse.
    Configuration config{nullptr};
    State state;
    Basket::Ptr basket = std::make_shared<Basket>();
    manager::MqttClient deviceClient{nullptr};
    manager::MqttClient obuClient{nullptr};
    ObuManager obuManager{&obuClient};
    Inspector inspector{&deviceClient};
    BoardmanLcd lcd{&deviceClient};
    BoardmanLpc lpc{&deviceClient};
    DBManager dbManager{&obuClient, nullptr};
    Validator validator{&deviceClient, dbManager, basket};
    PrinterManager printerManager{&deviceClient};
    QJsonObject rfidInfo;
    QJsonObject qrInfo;
    QJsonObject rfidStatus;
    QJsonObject qrStatus;
    QJsonObject uiStatus;
    UIManager uiManager{&deviceClient};
    QTimer* resultTimer = nullptr;
    Announcer announcer{&deviceClient, &lpc, &obuManager, &inspector};
    QTimer screenOffTimer;
    QTimer deviceMgmtTimer;
    PISManager pisManager{&deviceClient, config.get(QStringLiteral("zol/sub_pis_base_topic")).toString()};
    PassengerScreen passengerScreen{lcd, config};
    GpsManager gpsManager{&deviceClient};
    Imu imu{&deviceClient};
    NetworkManager networkManager{&deviceClient};
    UpdateManager updateManager{&deviceClient};
    QTimer* queueBasketTimer = nullptr;
    QTimer* printResultTimer = nullptr;
    bool basketQueued = false;
    CardInspector cardInspector{&deviceClient, dbManager};
    int printRemaining = 0;
    int printTotal = 0;

    // How long a print order may go without its end or its next ticket.
    int printTimeoutMs = 10000;
    // A burst of basket changes redraws the passenger screen at most once in this time.
    static constexpr int kBasketQueueMs = 500;

    void setCardInspectorState(bool on);
    void publishLoginResult(const Employee::Ptr& employee);
    // Blocks for at most "db/timeout_ms" in a nested event loop.
    void issueTickets(Basket::Ptr toIssue);
    void onPrintError(const QString& reason);
    // Builds one device-management record and hands it to the data hub.
    void sendDeviceManagementInfo();

private:
    // Why the validation core holds back presented cards; it does while any holds.
    enum BlockReason {
        BlockedForInspection = 1,
        BlockedForPrinting = 2,
    };
    // While inspection or printing holds, nothing of the validation core reaches the
    // controller, and no scan is validated; a card result already on its way still reaches
    // the OBU link (the ride is on the card), a scan's result does not (nothing is used up).
    bool validatorHeld() const { return mBlockReasons != 0; }
    // The controller's own screen while the validation core is held: printing, else inspection.
    // The sales UI's reports do not name either, and do not move the screen while one holds.
    int heldScreen() const { return (mBlockReasons & BlockedForPrinting) ? TicketPrinting : CardInspection; }
    void setBlocked(BlockReason reason, bool on);

    // What a state wants of the card reader or the QR scanner: switched on, switched off,
    // or left as it is.
    enum class Want { Any, On, Off };
    Want rfidWant(const State& s) const;
    Want qrWant(const State& s) const;
    // Switches each reader whose last word differs from what the current state wants, unless
    // a switch of it still waits for its answer or a refused one's pause runs: a reader that
    // answers every request with a status, or refuses every one, can start no request loop.
    void applyReaderWants();

    // A copy of the current state that the state machine runs on even though it equals
    // the current one (a reader's availability was written into `state` beforehand).
    void runStateMachine(const State& s);
    // What onStateChanged does for a change from `c` to `s`; ends with `state` = `s`.
    void runMachine(const State& c, const State& s);
    // Starts the wait that takes the sales UI back to idle after `ms`.
    void restartResultTimer(int ms, bool logIt = true);
    // The device broker came (`up`) or went.
    void localLinkChanged(bool up);
    void requestScreen(int screenId);
    // Both readers off, judged on the new state `s` (the old one is `c`).
    void requestReadersOff(const State& c, const State& s);
    // Straight to the validation core, without the checks of setRfid and setBarcode.
    void switchRfid(bool enabled);
    void switchBarcode(bool enabled);
    void showResult(const ValidatorResult& res, int validScreen, int invalidScreen, const QString& topicKey);
    void handleBasket(const QByteArray& data);
    // A blocking call has returned: the basket that came during it is handled now.
    void handleQueuedBasket();
    void enterPrinting();
    void leavePrinting();
    void publishOwn(const QString& topicKey, const QByteArray& payload, bool retain);
    QByteArray topicOf(const QString& key) const;

    // Set while a state copy must run the machine although it equals the current state.
    bool mForceRun = false;
    // Set while such a forced run (an operator's command, a reader come or gone) switches the
    // readers: its requests go out even while one waits for its answer or a refused one's pause runs.
    bool mRenewSwitching = false;
    // What was last asked of the card reader and of the scanner (-1: nothing yet, else 0 or 1):
    // asking the other thing is a new want, which a pause after a refusal does not hold back.
    int mRfidAsked = -1;
    int mQrAsked = -1;
    // The screen the sales UI last reported during the running print job (-1: none); it is
    // the screen once the job ends.
    int mUiScreenAfterPrinting = -1;
    // The screen of the sales UI's last report with its service up (-1: none yet).
    int mUiReportedScreen = -1;
    // While the sales UI cannot be heard, the screen it showed as it was last heard (-1: none).
    int mUiScreenWhenGone = -1;
    // A wait that ran out while the sales UI could not hear it leaves that screen here (-1: none),
    // until the sales UI is heard again.
    int mIdleOwed = -1;
    // The two states of the change that the machine is working on, while it does.
    const State* mLeaving = nullptr;
    const State* mEntering = nullptr;
    int mBlockReasons = 0;
    // A blocking call (a log-in or an issue request) waits in a nested event loop; a basket
    // message that comes meanwhile is kept here, the latest only, and a staff card is ignored.
    bool mWaiting = false;
    bool mBasketWaiting = false;
    QByteArray mQueuedBasket;
};

Q_DECLARE_METATYPE(ZOLPrivate::State)
