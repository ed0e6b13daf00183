// The controller as a service on the device broker: its documents, requests and
// commands, and what it does when either broker link comes or goes.

#include <QCoreApplication>
#include <QJsonDocument>

#include "app/zol_log.h"
#include "app/zol_p.h"

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The member "device" of a peer's document; an empty object when it is missing.
QJsonObject deviceOf(const QJsonObject& doc)
{
    return doc.value(QStringLiteral("device")).toObject();
}

}  // namespace

void ZOLPrivate::onReceived(const QByteArray& data, const QByteArray& topic)
{
    // The device client carries every component's messages: ours are picked by exact topic.
    if (topic == topicOf(QStringLiteral("zol/sub_info"))) {
        getInfo();
    } else if (topic == topicOf(QStringLiteral("zol/sub_status"))) {
        getStatus();
    } else if (topic == topicOf(QStringLiteral("zol/sub_config"))) {
        getConfig();
    } else if (topic == "vaxo/zol/enable/barcode") {
        onQrRequest(true);
    } else if (topic == "vaxo/zol/disable/barcode") {
        onQrRequest(false);
    } else if (topic == "vaxo/zol/enable/rfid") {
        onRfidRequest(true);
    } else if (topic == "vaxo/zol/disable/rfid") {
        onRfidRequest(false);
    } else if (topic == "vaxo/zol/enable/both" || topic == "vaxo/zol/enable") {
        onQrRequest(true);
        onRfidRequest(true);
    } else if (topic == "vaxo/zol/disable/both" || topic == "vaxo/zol/disable") {
        onQrRequest(false);
        onRfidRequest(false);
    } else if (topic == "vaxo/zol/announcements/enable") {
        setAnnouncements(true);
    } else if (topic == "vaxo/zol/announcements/disable") {
        setAnnouncements(false);
    } else if (topic == topicOf(QStringLiteral("zol/sub_basket_changed"))) {
        onBasketChanged(data);
    } else if (topic == topicOf(QStringLiteral("zol/sub_inspection_state"))) {
        onInspectionState(data);
    }
}

void ZOLPrivate::getInfo()
{
    ZOL_DEBUG << "Get info";
    QJsonObject service;
    service.insert(QStringLiteral("version"), QCoreApplication::applicationVersion());
    service.insert(QStringLiteral("type"), QStringLiteral("zol"));
    QJsonObject device;
    device.insert(QStringLiteral("rfid"), deviceOf(rfidInfo));
    device.insert(QStringLiteral("barcode"), deviceOf(qrInfo));
    QJsonObject info;
    info.insert(QStringLiteral("service"), service);
    info.insert(QStringLiteral("device"), device);
    publishOwn(QStringLiteral("zol/pub_info"), compact(info), true);
}

void ZOLPrivate::getStatus()
{
    ZOL_DEBUG << "Get status";
    QJsonObject device;
    device.insert(QStringLiteral("barcode"), deviceOf(qrStatus));
    device.insert(QStringLiteral("rfid"), deviceOf(rfidStatus));
    device.insert(QStringLiteral("announcements"), QJsonObject{{QStringLiteral("enabled"), state.announcements}});
    QJsonObject status;
    status.insert(QStringLiteral("service"), true);
    status.insert(QStringLiteral("device"), device);
    status.insert(QStringLiteral("state"), state.toJson());
    publishOwn(QStringLiteral("zol/pub_status"), compact(status), true);
}

void ZOLPrivate::getConfig()
{
    ZOL_DEBUG << "Get config";
    // The document leaves the process: Configuration masks passwords and keys in it.
    publishOwn(QStringLiteral("zol/pub_config"), config.toJsonDoc().toJson(QJsonDocument::Compact), true);
}

void ZOLPrivate::onConnected()
{
    ZOL_INFO << "Connected to local broker";
    localLinkChanged(true);
    getInfo();
    getStatus();
    getConfig();
    // Asked once the client has renewed its subscriptions (it does so right after this
    // signal): an answer that came before the broker took them would be lost.
    QMetaObject::invokeMethod(&uiManager, &UIManager::getStatus, Qt::QueuedConnection);
}

void ZOLPrivate::onDisconnected()
{
    ZOL_INFO << "Disconnected from local broker";
    localLinkChanged(false);
}

void ZOLPrivate::localLinkChanged(bool up)
{
    // Whether the device broker came or went, what was known of the services on it is
    // stale: the sales UI and the readers count again once they report.
    State s = state;
    s.screenId = OutOfOrderUi;
    s.hasLocal = up;
    s.hasUi = false;
    s.hasQr = false;
    s.hasRfid = false;
    emit stateChanged(s);
}

void ZOLPrivate::onError(const QString& e)
{
    ZOL_WARNING << "Communication error: " << e;
}

void ZOLPrivate::onRemoteConnected()
{
    ZOL_INFO << "Connected to OBU";
    State s = state;
    s.hasObu = true;
    emit stateChanged(s);
    obuManager.getInfo();
    // The OBU hears "in service" only when the unit is: while a link or the sales UI is
    // missing, the state machine has just told it otherwise.
    if (!hasError(state))
        obuManager.getStatus();
    obuManager.getConfig();
}

void ZOLPrivate::onRemoteDisconnected()
{
    ZOL_INFO << "Disconnected from OBU";
    State s = state;
    s.hasObu = false;
    emit stateChanged(s);
}

void ZOLPrivate::onRemoteError(const QString& e)
{
    ZOL_WARNING << "OBU communication error: " << e;
}
