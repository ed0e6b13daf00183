// The passenger-information display's media configuration, kept equal to the device
// parameter that the back office owns, and the device-management record.

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include "app/zol_log.h"
#include "app/zol_p.h"
#include "manager/serialnumber.h"

namespace {

// The only device parameter acted on here: onDeviceParamChanged and onDeviceParamRemoved return at
// once for any other key, and onPISConfigChanged looks up this key in the local store.
const QString kPisMediaConfig = QStringLiteral("PIS_MEDIA_CONFIG");

// A parameter's value as the display's configuration. False, with the two critical
// lines (`what` names the value), when it is not JSON or is refused.
bool readPisConfig(const QString& value, const char* what, PISManager::Config& config)
{
    // fromJson reports a failure through `error` rather than through its return, so the code is
    // checked before the document is used, and both critical lines carry `what` and the raw text.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        ZOL_CRITICAL << "ERROR: " << what << " is not valid JSON : " << value;
        ZOL_CRITICAL << "ERROR: " << error.errorString();
        return false;
    }
    // A value that parses but holds an array gives an empty object here, so for a value like [1,2]
    // the loop below refuses it at "ftpServer".
    const QJsonObject object = doc.object();
    // Zeros sent in place of missing members would make the display poll without pause
    // or give up at once: such a value is refused and the display keeps what it has.
    for (const char* member : {"ftpServer", "pollIntervalMin", "timeoutMsec"}) {
        // Only presence is checked: a member that is there with null or another type passes this
        // loop and is left to fromJson and the test after it.
        if (!object.contains(QLatin1String(member))) {
            ZOL_WARNING << what << " lacks \"" << member << "\": not sent : " << value;
            return false;
        }
    }
    // `config` is written before the range test, so after a false return below the caller's object
    // holds the refused values; the callers in this file stop as soon as false comes back.
    config = PISManager::Config::fromJson(object);
    // For {"ftpServer":"x","pollIntervalMin":0,"timeoutMsec":500} every member is present, yet the
    // zero interval refuses the value here.
    if (config.pollIntervalMin <= 0 || config.timeoutMsec <= 0) {
        ZOL_WARNING << what << " needs a poll interval and a time-out above 0: not sent : " << value;
        return false;
    }
    return true;
}

// The value at `path` in `doc`; undefined when a step is missing or not an object.
QJsonValue valueAt(const QJsonObject& doc, std::initializer_list<const char*> path)
{
    QJsonValue value(doc);
    // toObject on anything that is not an object, undefined included, gives an empty object whose
    // lookup is undefined, so one missing step keeps every later step undefined. With
    // {"service":"x"} and the path service, version, "x" becomes an empty object and the result is
    // undefined.
    for (const char* step : path)
        value = value.toObject().value(QLatin1String(step));
    return value;
}

// The text at `path` in `doc`; empty when a step is missing or not of its type.
QString textAt(const QJsonObject& doc, std::initializer_list<const char*> path)
{
    // toString gives an empty string for undefined and for any non-string, so a number at the path
    // also reads as empty.
    return valueAt(doc, path).toString();
}

}  // namespace

void ZOLPrivate::onDeviceParamChanged(ferovo::KeyValue::Ptr param)
{
    if (!param || param->key() != kPisMediaConfig)
        return;
    ZOL_INFO << "New PIS Media configuration received from Ferovo";
    PISManager::Config conf;
    // A refused value only logs: the display keeps its current configuration, unlike removal
    // below, which clears it.
    if (!readPisConfig(param->value(), "Received configuration", conf))
        return;
    ZOL_INFO << "Setting new PIS Media configuration :\n" << conf.toString();
    pisManager.setConfig(conf);
}

void ZOLPrivate::onDeviceParamRemoved(ferovo::KeyValue::Ptr param)
{
    if (!param || param->key() != kPisMediaConfig)
        return;
    ZOL_INFO << "PIS Media configuration removed from Ferovo";
    ZOL_WARNING << "Clearing configuration of PIS Display";
    // A default-constructed Config stands for no configuration, the same value onPISConfigChanged
    // sends when the store lacks this parameter.
    pisManager.setConfig(PISManager::Config());
}

// The stored parameter wins over the display's report: the display is set to the stored value
// unless both are equal, and is cleared when the store has parameters but not this one.
void ZOLPrivate::onPISConfigChanged(const PISManager::Config& conf)
{
    ZOL_INFO << "PIS Media Configuration received from PIS Display : \n" << conf.toString();
    // Without a local store there is nothing to compare with: the display keeps what it
    // has rather than being cleared on every report while the back office is away.
    if (!dbManager.hasDeviceParams()) {
        ZOL_WARNING << "No local device parameters: PIS Display configuration left as it is";
        return;
    }
    const ferovo::KeyValue::Ptr param = dbManager.findDeviceParam(kPisMediaConfig);
    // The store holds parameters but not this one, which counts as no configuration from the back
    // office, so the display is cleared as on removal.
    if (!param) {
        ZOL_WARNING << "PIS Media configuration not stored in local database";
        ZOL_WARNING << "Clearing configuration of PIS Display";
        pisManager.setConfig(PISManager::Config());
        return;
    }
    PISManager::Config stored;
    // A stored value that readPisConfig refuses leaves the display as it is rather than clearing
    // it.
    if (!readPisConfig(param->value(), "Stored PIS configuration", stored))
        return;
    // Config equality keeps a matching report from causing another setConfig, so a display that
    // reports after each change is not set again to the same value.
    if (conf == stored) {
        ZOL_INFO << "PIS stored configuration matches current configuration. Skipping.";
        return;
    }
    ZOL_INFO << "Setting new PIS Media configuration :\n" << stored.toString();
    pisManager.setConfig(stored);
}

void ZOLPrivate::onPISStateChanged(bool online)
{
    ZOL_INFO << "PIS Display state changed : " << (online ? "Online" : "Offline");
    // Only a display coming online has its model and version logged; going offline logs the state
    // line alone.
    if (!online)
        return;
    const PISManager::Info info = pisManager.info();
    ZOL_INFO << "--- PIS INFO ---------------------";
    ZOL_INFO << "Device Model    : " << info.model;
    ZOL_INFO << "Manager Version : " << info.version;
    ZOL_INFO << "----------------------------------";
}

void ZOLPrivate::sendDeviceManagementInfo()
{
    // These requests are not awaited: the stats read further down are whatever the inspector holds
    // when the record is built.
    inspector.requestCpuStats();
    inspector.requestDiskStats();
    inspector.requestMemoryStats();

    QJsonObject record;
    // With no device record the three ids go out as explicit nulls, and pisManSerialNumber is left
    // out of the record.
    if (const Device::Ptr device = dbManager.device()) {
        record.insert("vehicleId", device->vehicleId());
        // userId is sent as decimal text, not as a JSON number.
        record.insert("userId", QString::number(device->userId()));
        record.insert("deviceTypeId", device->type());
        record.insert("pisManSerialNumber", device->pisSerialNumber());
    } else {
        record.insert("deviceTypeId", QJsonValue::Null);
        record.insert("vehicleId", QJsonValue::Null);
        record.insert("userId", QJsonValue::Null);
    }

    record.insert("serialNumber", QString::fromStdString(getSerialNumber()));
    record.insert("ip", networkManager.statusStruct().ipv4Address);
    record.insert("softwareVersion", updateManager.bundleVersion());
    const GpsManager::LocationData location = gpsManager.locationData();
    record.insert("drivingStatus", location.ast);
    record.insert("routeStatus", location.rst);
    record.insert("routePosition", location.rpo);

    if (const QSharedPointer<ferovo::Route> route = dbManager.route()) {
        record.insert("currentRoute", route->getAxisName());
        // A non-zero tripsExecutionId counts as planned: 0 gives "dynamic", while 42, for example,
        // gives "notDynamic".
        record.insert("routeExecutionType",
                      route->getRouteExecution().tripsExecutionId != 0 ? "notDynamic" : "dynamic");
        // A route without progress still writes routeProgress, as a default QJsonValue, which is
        // JSON null.
        record.insert("routeProgress", state.progress ? QJsonValue(state.progress->getProgress()) : QJsonValue());
    } else {
        record.insert("currentRoute", QJsonValue::Null);
        record.insert("routeExecutionType", QJsonValue::Null);
        record.insert("routeProgress", QJsonValue::Null);
    }
    record.insert("ignitionStatus", state.ignition);

    const BoardmanLpc::Status lpcStatus = lpc.statusStruct();
    const Inspector::Stats stats = inspector.stats();
    record.insert("uptime", lpcStatus.uptime);
    record.insert("temperature", lpcStatus.temperature);
    record.insert("diskUsage", stats.diskUsage);
    record.insert("lastResetReason", lpcStatus.lastBootReason);
    record.insert("memoryUsage", stats.memoryUsage);
    record.insert("supplyVoltage", lpcStatus.voltage);
    record.insert("cpuUsage", stats.cpuUsage);
    record.insert("barcodeManServiceStatus", validator.qrServiceStatus());
    // textAt gives an empty string when the scanner has not reported its service version.
    record.insert("barcodeManSoftwareVersion", textAt(qrInfo, {"service", "version"}));

    record.insert("zolServiceStatus", hasError(state) ? "WARNING" : "GOOD");
    record.insert("zolSoftwareVersion", QCoreApplication::applicationVersion());

    const BoardmanLcd::Status lcdStatus = lcd.statusStruct();
    const BoardmanLcd::Info lcdInfo = lcd.infoStruct();
    const BoardmanLpc::Info lpcInfo = lpc.infoStruct();
    record.insert("boardManLCDServiceStatus", lcdStatus.serviceStatus);
    record.insert("boardManLCDSoftwareVersion", lcdInfo.serviceVersion);
    record.insert("boardManLCDFirmwareVersion", lcdInfo.firmwareVersion);
    record.insert("boardManLPCServiceStatus", lpcStatus.serviceStatus);
    record.insert("boardManLPCSoftwareVersion", lpcInfo.serviceVersion);
    record.insert("boardManLPCFirmwareVersion", lpcInfo.firmwareVersion);
    record.insert("dbManServiceStatus", dbManager.serviceStatus());
    record.insert("dbManSoftwareVersion", dbManager.info().serviceVersion);
    record.insert("gpsManServiceStatus", gpsManager.serviceStatus());
    record.insert("gpsManSoftwareVersion", gpsManager.infoStruct().version);
    record.insert("gpsManLongitude", gpsManager.telemetry().longitude);
    record.insert("gpsManLatitude", gpsManager.telemetry().latitude);
    record.insert("inspectorServiceStatus", inspector.serviceStatus());
    record.insert("inspectorSoftwareVersion", inspector.infoStruct().version);
    record.insert("networkManServiceStatus", networkManager.serviceStatus());
    record.insert("networkManSoftwareVersion", networkManager.infoStruct().version);
    record.insert("networkManModemApn", networkManager.apn());
    record.insert("pisManServiceStatus", pisManager.serviceStatus());
    record.insert("pisManSoftwareVersion", pisManager.info().version);
    const auto printerInfo = printerManager.infoStruct();
    const auto printerStatus = printerManager.getStatus();
    record.insert("printManServiceStatus", printerManager.serviceStatus());
    record.insert("printManSoftwareVersion", printerInfo.serviceVersion);
    record.insert("printManFirmwareVersion", printerInfo.firmware);
    record.insert("printManAutoCutterEnabled", printerStatus.autocutter);
    record.insert("printManOutOfPaper", printerStatus.outOfPaper);
    record.insert("printManPlatenOpen", printerStatus.platenOpen);
    record.insert("printManPaperJam", printerStatus.presenterPaperJam);
    record.insert("printManConnectionType", printerInfo.type);
    record.insert("rfidManServiceStatus", validator.rfidServiceStatus());
    record.insert("rfidManSoftwareVersion", textAt(rfidInfo, {"service", "version"}));
    record.insert("rfidManFirmwareVersion", textAt(rfidInfo, {"device", "firmware"}));
    record.insert("rfidManFirmwareModel", textAt(rfidInfo, {"device", "model"}));
    record.insert("rfidManTID", textAt(rfidInfo, {"device", "uid"}));
    // A missing slots array counts as 0 slots, and a missing state reads as 0 through toInt.
    record.insert("rfidManSlotsNumber", valueAt(rfidStatus, {"device", "slots"}).toArray().size());
    record.insert("rfidManState", valueAt(rfidStatus, {"device", "state"}).toInt());

    record.insert("velmiraServiceStatus", state.hasUi ? "GOOD" : "CRITICAL");
    // With no driver in uiStatus both names are empty, and loggedInUser is a single space.
    record.insert("loggedInUser",
                  textAt(uiStatus, {"driver", "firstname"}) + " " + textAt(uiStatus, {"driver", "lastname"}));
    record.insert("updateManServiceStatus", updateManager.serviceStatus());
    record.insert("updateManSoftwareVersion", updateManager.version());
    // Missing sams give an empty array, not null.
    record.insert("sams", valueAt(rfidStatus, {"device", "sams"}).toArray());

    // `record` is local, so each timer tick builds a fresh record and hands it over in this single
    // call.
    dbManager.sendDeviceManagementInfo(record);
}
