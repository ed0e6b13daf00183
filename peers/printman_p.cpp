/*
 * Follows the printer service over a broker connection shared with other clients: status and info
 * documents, and responses to print-page requests. onReceived parses each incoming payload once
 * and routes it by topic. Status documents become a Status through statusFromJson and replace
 * mStatus, and statusChanged is emitted only when a field really differs. Info documents overwrite
 * mInfo without any signal. serviceStatus turns the stored status into a rating, and topic names
 * are looked up again in mConfig on every message.
 */
#include "peers/printman_p.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>

#include <stdexcept>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

// Prefix of every log line, also handed to peers::readPayload so its own reports carry it.
const char* const kTag = "[printman]";

// Configuration keys, not topics: the topic each names is read through mConfig.get wherever it is
// needed.
const QString kSubStatus = QStringLiteral("printman/sub_status");
const QString kSubInfo = QStringLiteral("printman/sub_info");
// Never subscribed in this file; onReceived only matches it by containment.
const QString kSubPrintPage = QStringLiteral("printman/sub_print_page");

// Used by statusFromJson for both top-level and printer members; the caller catches the
// runtime_error.
[[noreturn]] void throwMissing(const QString& name)
{
    throw std::runtime_error(("status missing '" + name + "' field in top level").toStdString());
}

}  // namespace

// Compares every field, so a field added to Status must be added here too, or a change to it alone
// never raises statusChanged.
bool PrinterManagerPrivate::Status::operator==(const Status& other) const
{
    return device == other.device && autocutter == other.autocutter && automaticRecovery == other.automaticRecovery
           && drawerHigh == other.drawerHigh && feedBySwitch == other.feedBySwitch && head == other.head
           && markDetectionPaperJam == other.markDetectionPaperJam && motorMoving == other.motorMoving
           && outOfPaper == other.outOfPaper && paperNearEnd == other.paperNearEnd
           && paperOnMark == other.paperOnMark && platenOpen == other.platenOpen
           && presenterFeed == other.presenterFeed && presenterHasPaper == other.presenterHasPaper
           && presenterPaperJam == other.presenterPaperJam && service == other.service && active == other.active;
}

// mClient is dereferenced at once, so it must not be null; only the status and info topics are
// subscribed, both at QoS 0.
PrinterManagerPrivate::PrinterManagerPrivate(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , mClient(client)
{
    // received delivers every message on the shared client, not just this class's topics, so
    // onReceived filters by topic.
    connect(mClient, &manager::MqttClient::received, this, &PrinterManagerPrivate::onReceived);
    // The broker client remembers them and subscribes again on every connect.
    mClient->subscribe(mConfig.get(kSubStatus).toString().toLocal8Bit(), 0);
    mClient->subscribe(mConfig.get(kSubInfo).toString().toLocal8Bit(), 0);
}

void PrinterManagerPrivate::onReceived(const QByteArray& data, const QByteArray& topic)
{
    // Every message of the shared connection is read first, so a malformed payload is
    // reported whichever topic it came on; an empty payload is the document {}.
    QJsonObject object;
    if (!peers::readPayload(kTag, data, topic, object))
        return;
    // The handlers take a QJsonDocument, so the parsed object is wrapped again.
    const QJsonDocument document(object);

    // The three checks are independent, not else-if: if two keys resolve to the same topic, each
    // matching handler runs.
    if (topic == mConfig.get(kSubStatus).toString().toLocal8Bit())
        onStatus(document);
    if (topic == mConfig.get(kSubInfo).toString().toLocal8Bit())
        onInfo(document);
    // Responses carry the job in the topic's tail, hence containment.
    const QByteArray printPage = mConfig.get(kSubPrintPage).toString().toLocal8Bit();
    // An empty key would otherwise be tested against every topic, and every message could be taken
    // for a print-page response.
    if (!printPage.isEmpty() && topic.contains(printPage))
        onPrintPageResponse(document);
}

// Only presence is checked, not type: a present but non-string device reads as empty, and a
// non-bool flag as false. A document that is not an object has no members, so it fails on
// "device".
PrinterManagerPrivate::Status PrinterManagerPrivate::statusFromJson(const QJsonDocument& document)
{
    qInfo().noquote().nospace() << kTag << "Parsing printman status from json.";
    const QJsonObject object = document.object();
    for (const char* name : {"device", "service", "printer"}) {
        if (!object.contains(QLatin1String(name)))
            throwMissing(QLatin1String(name));
    }

    Status status;
    status.device = object.value(QStringLiteral("device")).toString();
    status.service = object.value(QStringLiteral("service")).toBool();
    const QJsonObject printer = object.value(QStringLiteral("printer")).toObject();

    // Pairs each printer member name with its Status field, so one loop both checks for and
    // assigns all fifteen flags; a new flag needs an entry here.
    const struct {
        const char* name;
        bool Status::*flag;
    } flags[] = {
        {"active", &Status::active},
        {"autocutter", &Status::autocutter},
        {"automaticRecovery", &Status::automaticRecovery},
        {"drawerHigh", &Status::drawerHigh},
        {"feedBySwitch", &Status::feedBySwitch},
        {"head", &Status::head},
        {"markDetectionPaperJam", &Status::markDetectionPaperJam},
        {"motorMoving", &Status::motorMoving},
        {"outOfPaper", &Status::outOfPaper},
        {"paperNearEnd", &Status::paperNearEnd},
        {"paperOnMark", &Status::paperOnMark},
        {"platenOpen", &Status::platenOpen},
        {"presenterFeed", &Status::presenterFeed},
        {"presenterHasPaper", &Status::presenterHasPaper},
        {"presenterPaperJam", &Status::presenterPaperJam},
    };
    for (const auto& flag : flags) {
        const QString name = QLatin1String(flag.name);
        if (!printer.contains(name))
            throwMissing(name);
        // Writes through the pointer to member, into the local status being built.
        status.*flag.flag = printer.value(name).toBool();
    }
    return status;
}

// A rejected document leaves mStatus alone except in one case. Example: mStatus.service is true
// and {"service": false} arrives with no printer; parsing throws, the old record is copied with
// service set to false, it differs, and statusChanged is emitted.
void PrinterManagerPrivate::onStatus(const QJsonDocument& document)
{
    qInfo().noquote().nospace() << kTag << "Status received.";
    Status status;
    try {
        status = statusFromJson(document);
    } catch (const std::runtime_error& e) {
        qCritical().noquote().nospace() << kTag << "Rejected status: " << e.what();
        // A service that says it is gone has no printer to describe; the rest of the
        // record stays as last seen, but the rating must not stay GOOD.
        const QJsonValue service = document.object().value(QStringLiteral("service"));
        if (!service.isBool() || service.toBool() || !mStatus.service)
            return;
        status = mStatus;
        status.service = false;
    }
    // Compared before assignment, since after it the two would always match.
    const bool changed = status != mStatus;
    mStatus = status;
    if (changed)
        emit statusChanged();
}

// No validation: each field is overwritten with whatever peers::textOf gives for the member,
// present or not.
void PrinterManagerPrivate::onInfo(const QJsonDocument& document)
{
    qInfo().noquote().nospace() << kTag << "Info received.";
    const QJsonObject object = document.object();
    const QJsonObject device = object.value(QStringLiteral("device")).toObject();
    const QJsonObject service = object.value(QStringLiteral("service")).toObject();
    mInfo.firmware = peers::textOf(device, "firmware");
    mInfo.manufacturer = peers::textOf(device, "manufacturer");
    mInfo.model = peers::textOf(device, "model");
    mInfo.path = peers::textOf(device, "path");
    mInfo.type = peers::textOf(device, "type");
    mInfo.uid = peers::textOf(device, "uid");
    mInfo.serviceType = peers::textOf(service, "type");
    mInfo.serviceVersion = peers::textOf(service, "version");
}

void PrinterManagerPrivate::onPrintPageResponse(const QJsonDocument& document)
{
    qInfo().noquote().nospace() << kTag << "Print page response received.";
    // The response object is forwarded whole, as a map.
    emit printPageResponse(document.object().toVariantMap());
}

// The printer counts as good only when active, with paper, platen closed and no presenter jam; the
// other flags, paperNearEnd among them, play no part.
QString PrinterManagerPrivate::serviceStatus() const
{
    return calculateServiceStatus(mStatus.service,
                                  mStatus.active && !mStatus.outOfPaper && !mStatus.platenOpen
                                      && !mStatus.presenterPaperJam);
}

QString PrinterManagerPrivate::calculateServiceStatus(bool service, bool good) const
{
    return peers::serviceStatusRating(service, good);
}
