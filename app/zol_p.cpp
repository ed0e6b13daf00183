/*
 * Sets up the controller: the constructor arms its timers, parseCommandLine and updateConfig
 * settle logging and the settings file, makeConnections wires the components' signals, and
 * connectToBroker configures both MQTT clients and connects them. Settings are read from config,
 * with clamps where a bad value would break a timer. makeConnections has to run before
 * connectToBroker, since a signal emitted before its connect reaches no slot, and a client's first
 * connected or received signal would be lost. publishOwn sends the controller's own documents to
 * the device broker under a configured topic key.
 */
#include "app/zol_p.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <limits>

#include "app/zol.h"
#include "app/zol_log.h"
#include "manager/cli.h"
#include "manager/logger.h"
#include "manager/settings.h"

namespace {

// The commands have fixed topics; they do not follow "zol/base".
const char* const kCommandTopics[] = {
    "vaxo/zol/enable/barcode", "vaxo/zol/disable/barcode", "vaxo/zol/enable/rfid",
    "vaxo/zol/disable/rfid",   "vaxo/zol/enable/both",     "vaxo/zol/disable/both",
    "vaxo/zol/enable",         "vaxo/zol/disable",         "vaxo/zol/announcements/enable",
    "vaxo/zol/announcements/disable",
};

// Milliseconds in a minute: both timers below read minutes from config and are set in
// milliseconds.
constexpr int kMsPerMinute = 60000;
// The longest period, in minutes, whose milliseconds a timer holds (about 24 days): more
// would wrap to a negative interval, and the timer would never run.
constexpr int kMaxTimerMinutes = std::numeric_limits<int>::max() / kMsPerMinute;

}  // namespace

ZOLPrivate::ZOLPrivate(QObject* parent)
    : QObject(parent)
{
    // Single shot, so each start gives one return to idle, and a start while it runs replaces the
    // pending timeout.
    resultTimer = new QTimer(this);
    resultTimer->setSingleShot(true);
    connect(resultTimer, &QTimer::timeout, this, &ZOLPrivate::onResultTimeout);

    // A value not above 0 would switch the display off at once: it counts as unset.
    int screenOffMinutes = config.get(QStringLiteral("zol/screen_off_timeout_min")).toInt();
    // toInt gives 0 for a missing or non-numeric setting, so 0, -5 and "abc" all take the default.
    if (screenOffMinutes <= 0)
        screenOffMinutes = ZOL::Defaults.value(QStringLiteral("zol/screen_off_timeout_min")).toInt();
    // The clamp keeps the product within an int: 50000 minutes becomes 35791 (INT_MAX / 60000
    // rounded down), an interval of 2147460000 ms.
    screenOffMinutes = qMin(screenOffMinutes, kMaxTimerMinutes);
    // Only configured here; single shot, so each start gives one timeout.
    screenOffTimer.setSingleShot(true);
    screenOffTimer.setInterval(screenOffMinutes * kMsPerMinute);
    connect(&screenOffTimer, &QTimer::timeout, this, &ZOLPrivate::onScreenOffTimeout);

    // Below one minute the timer would fire whenever the event loop is idle, or never.
    const int mgmtMinutes =
        qBound(1, config.get(QStringLiteral("zol/send_device_mgmt_timeout_min")).toInt(), kMaxTimerMinutes);
    // The qBound above turns 0 or a missing setting into 1 minute, and 100000, for example, into
    // 35791.
    connect(&deviceMgmtTimer, &QTimer::timeout, this, &ZOLPrivate::sendDeviceManagementInfo);
    // Not single shot: once started here it sends a record every mgmtMinutes minutes while the
    // controller lives, the first one after a full period.
    deviceMgmtTimer.start(mgmtMinutes * kMsPerMinute);

    // These timers are children of this object, so they are deleted with it; both are single shot,
    // so each start arms one timeout.
    queueBasketTimer = new QTimer(this);
    queueBasketTimer->setSingleShot(true);
    printResultTimer = new QTimer(this);
    printResultTimer->setSingleShot(true);
    connect(queueBasketTimer, &QTimer::timeout, this, &ZOLPrivate::onQueueBasketTimeout);
    connect(printResultTimer, &QTimer::timeout, this, &ZOLPrivate::onPrintResultTimer);

    // The reader's cards go to the validation core until the sales UI opens inspection.
    cardInspector.blockRfidSignals(true);
}

// Defaulted: the members are destroyed in reverse order of declaration, and the heap timers go
// with this QObject's children.
ZOLPrivate::~ZOLPrivate() = default;

void ZOLPrivate::parseCommandLine()
{
    // Command-line options win over the configuration for level, stderr and color; syslog comes
    // from the configuration alone.
    const QVariantMap options = manager::CLI(QString{}).parse();

    manager::Logger* logger = manager::Logger::instance();
    // value() with a fallback reads the option when it is given, else the configured value.
    logger->setLevel(options.value("level", config.get("log/level")).toInt());
    logger->setSyslog(config.get("log/syslog").toBool());
    logger->setStderr(options.value("stderr", config.get("log/stderr")).toBool());
    logger->setColor(options.value("color", config.get("log/color")).toBool());

    manager::Settings* settings = manager::Settings::instance();
    // A "conf" option that names a missing file leaves the settings location unchanged and only
    // warns.
    if (options.contains("conf")) {
        const QFileInfo file(options.value("conf").toString());
        if (settings->fileExists(file))
            settings->setDefaultLocation(file);
        else
            ZOL_WARNING << "Configuration file " + file.absoluteFilePath() + " does not exist. Using default "
                               + settings->name();
    }

    config.print();

    state.announcements = config.get("zol/voice_announcements").toBool();
    announcer.setEnabled(state.announcements);

    // With "save", the configuration is written and the process ends with 0; std::exit does not
    // return, and objects on the stack are not destroyed.
    if (options.contains("save")) {
        config.save();
        std::exit(0);
    }
}

void ZOLPrivate::updateConfig()
{
    manager::Settings* settings = manager::Settings::instance();
    const QFileInfo location(settings->path() + "/" + settings->name());
    // Never open a directory or a pipe: only a regular file or a missing one.
    bool empty = true;
    // Append mode opens without truncating and creates a missing file, so an existing file keeps
    // its content and size 0 means it is empty; a failed open leaves `empty` true.
    if (!location.exists() || location.isFile()) {
        QFile file(location.absoluteFilePath());
        if (file.open(QIODevice::ReadWrite | QIODevice::Append))
            empty = file.size() == 0;
    }
    // Through the short-circuit, save runs only when the settings file is missing or empty, and
    // the line is logged only when save reports success.
    if ((!settings->fileExists(location) || empty) && config.save())
        ZOL_INFO << "Updating Configuration File.";
}

void ZOLPrivate::makeConnections()
{
    connect(&deviceClient, &manager::MqttClient::received, this, &ZOLPrivate::onReceived);
    connect(&deviceClient, &manager::MqttClient::connected, this, &ZOLPrivate::onConnected);
    connect(&deviceClient, &manager::MqttClient::disconnected, this, &ZOLPrivate::onDisconnected);
    connect(&deviceClient, &manager::MqttClient::error, this, &ZOLPrivate::onError);
    connect(&obuClient, &manager::MqttClient::connected, this, &ZOLPrivate::onRemoteConnected);
    connect(&obuClient, &manager::MqttClient::disconnected, this, &ZOLPrivate::onRemoteDisconnected);
    connect(&obuClient, &manager::MqttClient::error, this, &ZOLPrivate::onRemoteError);
    // The state machine runs inside the emit, so a handler sees its change at once.
    connect(this, &ZOLPrivate::stateChanged, this, &ZOLPrivate::onStateChanged, Qt::DirectConnection);

    // These four are connected before the controller's own route slots further down: on one thread
    // Qt calls a signal's slots in connection order, so the validator knows of a route before
    // onRouteStarted runs.
    connect(&obuManager, &ObuManager::routeStarted, &validator, &Validator::routeStarted);
    connect(&obuManager, &ObuManager::routeEnded, &validator, &Validator::routeEnded);
    connect(&obuManager, &ObuManager::routeProgress, &validator, &Validator::routeProgress);
    connect(&obuManager, &ObuManager::remotelyValidatedTicket, &validator, &Validator::remotelyValidatedTicket);
    // The validation core re-emits its worker's signals on the main thread.
    connect(&validator, &Validator::status, this, &ZOLPrivate::onValidatorStatus);
    // A reader that refused a switch is held against the state again once its pause is over.
    connect(&validator, &Validator::readerSwitchDue, this, &ZOLPrivate::applyReaderWants);
    // scannedTicket has two receivers: onScannedTicket, connected here, runs before the OBU lambda
    // below.
    connect(&validator, &Validator::scannedTicket, this, &ZOLPrivate::onScannedTicket);
    connect(&validator, &Validator::cardTransactionStarted, this, &ZOLPrivate::onValidatorCardTransactionStarted);
    connect(&validator, &Validator::cardTransactionError, this, &ZOLPrivate::onValidatorCardTransactionError);
    connect(&validator, &Validator::emvValidationProgress, this, &ZOLPrivate::onEmvValidationProgress);
    connect(&validator, &Validator::validatedCard, this, &ZOLPrivate::onValidatedCard);
    connect(&validator, &Validator::validatedEMVcard, this, &ZOLPrivate::onValidatedEMVcard);
    connect(&validator, &Validator::receivedQrInfo, this, &ZOLPrivate::onQrInfo);
    connect(&validator, &Validator::receivedRfidInfo, this, &ZOLPrivate::onRfidInfo);
    connect(&validator, &Validator::receivedQrStatus, this, &ZOLPrivate::onQrStatus);
    connect(&validator, &Validator::receivedRfidStatus, this, &ZOLPrivate::onRfidStatus);
    connect(&validator, &Validator::foundEmployeeCard, this, &ZOLPrivate::onFoundEmployeeCard);
    connect(&cardInspector, &CardInspector::inspectedCard, this, &ZOLPrivate::onInspectedCard);
    connect(&cardInspector, &CardInspector::cardInspectionError, this, &ZOLPrivate::onInspectorCardTransactionError);
    // A scan's result that comes while the core is held is not shown (onScannedTicket), so
    // the OBU does not hear of it either: the ticket stays unused.
    connect(&validator, &Validator::scannedTicket, &obuManager, [this](const ValidatorResult& res) {
        // The hold is read when the signal arrives, so a result that comes while inspection or
        // printing holds is not forwarded.
        if (!validatorHeld())
            obuManager.scannedTicket(res);
    });
    // Card results reach the OBU with no hold test.
    connect(&validator, &Validator::validatedCard, &obuManager, &ObuManager::validatedCard);
    connect(&uiManager, &UIManager::status, this, &ZOLPrivate::onUiStatus);
    connect(&obuManager, &ObuManager::routeStarted, this, &ZOLPrivate::onRouteStarted);
    connect(&obuManager, &ObuManager::routeEnded, this, &ZOLPrivate::onRouteEnded);
    connect(&obuManager, &ObuManager::routeProgress, this, &ZOLPrivate::onRouteProgress);

    // Four passenger-screen events lead to the same redraw of the idle screen.
    connect(&passengerScreen, &PassengerScreen::screenOnline, this, &ZOLPrivate::showPassengerScreenIdle);
    connect(&passengerScreen, &PassengerScreen::screenTimeout, this, &ZOLPrivate::showPassengerScreenIdle);
    connect(&passengerScreen, &PassengerScreen::languageChanged, this, &ZOLPrivate::showPassengerScreenIdle);
    connect(&passengerScreen, &PassengerScreen::acceptEmvChanged, this, &ZOLPrivate::showPassengerScreenIdle);
    connect(&lpc, &BoardmanLpc::ignitionChanged, this, &ZOLPrivate::onVehicleIgnitionChanged);
    // The lambda's context is dbManager, so the connection ends when dbManager is destroyed;
    // DirectConnection runs it inside the emit.
    connect(
        &dbManager, &DBManager::onDeviceChanged, &dbManager, [this](Device::Ptr device) { onDeviceChanged(device); },
        Qt::DirectConnection);
    // Same pattern with lpc as the context: pin and value are passed on unchanged, inside the
    // emit.
    connect(
        &lpc, &BoardmanLpc::gpioInputChanged, &lpc,
        [this](uint8_t pinId, uint8_t value) { onGpioInputChanged(pinId, value); }, Qt::DirectConnection);
    connect(&dbManager, &DBManager::onDeviceParamChanged, this, &ZOLPrivate::onDeviceParamChanged);
    connect(&dbManager, &DBManager::onDeviceParamRemoved, this, &ZOLPrivate::onDeviceParamRemoved);
    connect(&dbManager, &DBManager::onLanguageChanged, this, &ZOLPrivate::onLanguageChanged);
    connect(&dbManager, &DBManager::onPaperTicketIssuingStarted, this, &ZOLPrivate::printingSingleTicketStarted);
    connect(&dbManager, &DBManager::onPaperTicketIssuingEnded, this, &ZOLPrivate::printingSingleTicketEnded);
    connect(&dbManager, &DBManager::onMultipleTicketsIssuingStarted, this,
            &ZOLPrivate::printingMultipleTicketsStarted);
    connect(&dbManager, &DBManager::onMultipleTicketsIssuingEnded, this, &ZOLPrivate::printingMultipleTicketsEnded);
    connect(&pisManager, &PISManager::onlineChanged, this, &ZOLPrivate::onPISStateChanged);
    connect(&pisManager, &PISManager::configChanged, this, &ZOLPrivate::onPISConfigChanged);
    // The IMU gets GPS telemetry and the LPC's high-G alarm directly, without passing through the
    // controller.
    connect(&gpsManager, &GpsManager::dataChanged, &imu, &Imu::onReceivedGpsTelemetry);
    connect(&lpc, &BoardmanLpc::highGAlarm, &imu, &Imu::onReceivedHighGAlarm);
}

void ZOLPrivate::connectToBroker()
{
    // The OBU client's identity and will come from "obu/" keys, its address and log-in from
    // "zol/obu_" keys.
    obuClient.setClientId(config.get(QStringLiteral("obu/id")).toString());
    obuClient.setWillMessage(config.get(QStringLiteral("obu/will_message")).toString().toUtf8());
    obuClient.setWillTopic(config.get(QStringLiteral("obu/will_topic")).toString());
    obuClient.setHostname(config.get(QStringLiteral("zol/obu_host")).toString());
    obuClient.setPort(config.get(QStringLiteral("zol/obu_port")).toUInt());
    obuClient.setUsername(config.get(QStringLiteral("zol/obu_username")).toString());
    obuClient.setPassword(config.get(QStringLiteral("zol/obu_password")).toString());

    deviceClient.setHostname(config.get(QStringLiteral("zol/device_host")).toString());
    deviceClient.setPort(config.get(QStringLiteral("zol/device_port")).toUInt());
    deviceClient.setClientId(config.get(QStringLiteral("zol/id")).toString());
    deviceClient.setWillMessage(config.get(QStringLiteral("zol/will_message")).toString().toUtf8());
    deviceClient.setWillTopic(config.get(QStringLiteral("zol/will_topic")).toString());
    deviceClient.setUsername(config.get(QStringLiteral("zol/device_username")).toString());
    deviceClient.setPassword(config.get(QStringLiteral("zol/device_password")).toString());

    // One QoS serves every subscription in the loop and the two topics after it; the command
    // topics go at QoS 0.
    const quint8 subQos = config.qos(QStringLiteral("zol/sub_qos"));
    for (const QString& key : {QStringLiteral("zol/sub_info"), QStringLiteral("zol/sub_status"),
                               QStringLiteral("zol/sub_config"), ZOL::SubIssueTicketsKey}) {
        // topicOf gives an empty array for any unset key, so the empty test guards the three fixed
        // keys too, not only the issue-tickets one.
        const QByteArray topic = topicOf(key);
        // The issue-tickets topic has no default: an empty filter is never sent.
        if (topic.isEmpty()) {
            ZOL_INFO << QStringLiteral("No topic in ") + key + QStringLiteral(", not subscribed");
            continue;
        }
        deviceClient.subscribe(topic, subQos);
    }
    // Command topics are literal, the same strings onReceived compares against, and are subscribed
    // at QoS 0 whatever "zol/sub_qos" says.
    for (const char* topic : kCommandTopics)
        deviceClient.subscribe(QByteArray(topic), 0);
    deviceClient.subscribe(topicOf(QStringLiteral("zol/sub_basket_changed")), subQos);
    deviceClient.subscribe(topicOf(QStringLiteral("zol/sub_inspection_state")), subQos);

    // Subscriptions are registered before either connect; the OBU broker is asked to connect
    // first, then the device broker.
    obuClient.connect();
    deviceClient.connect();
}

QByteArray ZOLPrivate::topicOf(const QString& key) const
{
    // The configured string as UTF-8; an unset key gives an empty array, which never equals a real
    // topic in onReceived.
    return config.get(key).toString().toUtf8();
}

void ZOLPrivate::publishOwn(const QString& topicKey, const QByteArray& payload, bool retain)
{
    // Topic and QoS are read from config on every call, so both follow the configuration as it
    // stands at that moment.
    deviceClient.publish(payload, topicOf(topicKey), config.qos(QStringLiteral("zol/pub_qos")), retain);
}
