/*
 * Listens for the update service's status and info documents on topics built from the
 * "update/base" setting, keeps the running flag and the two versions they carry, and re-emits each
 * document as a map. The constructor connects the broker client's received signal and subscribes,
 * onReceived filters and parses each message, and serviceStatus rates the last known running flag.
 */
#include "peers/update.h"

#include <QJsonObject>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

const char* const kTag = "[Update] ";
const QString kBaseKey = QStringLiteral("update/base");

}  // namespace

const QVariantMap UpdateManager::Defaults = {
    {QStringLiteral("update/base"), QStringLiteral("vaxo/update")},
};

UpdateManager::UpdateManager(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
{
    connect(client, &manager::MqttClient::received, this, &UpdateManager::onReceived);
    // The broker client remembers them and subscribes again on every connect.
    peers::subscribeFromBase(client, mConfig, kBaseKey, {"status", "info"});
}

void UpdateManager::onReceived(const QByteArray& data, const QByteArray& topic)
{
    // Status is tested first so that one topic match decides both the branch and the log label; a
    // topic matching neither base topic is ignored.
    const bool isStatus = peers::isTopicFromBase(mConfig, topic, kBaseKey, "status");
    if (!isStatus && !peers::isTopicFromBase(mConfig, topic, kBaseKey, "info"))
        return;

    QJsonObject object;
    if (!peers::readDocument(kTag, isStatus ? QStringLiteral("update Status") : QStringLiteral("update Info"), data,
                             object))
        return;

    if (isStatus) {
        // A missing or non-boolean "updateman" value reads as false, so the service counts as not
        // running.
        mService = object.value(QStringLiteral("updateman")).toBool();
        mBundleVersion = peers::textOf(object, "version");
        emit status(object.toVariantMap());
    } else {
        mVersion = peers::textOf(object, "version");
        emit info(object.toVariantMap());
    }
}

QString UpdateManager::serviceStatus() const
{
    // The service reports no activity of its own: running is good.
    return calculateServiceStatus(mService, true);
}

QString UpdateManager::calculateServiceStatus(bool service, bool active) const
{
    return peers::serviceStatusRating(service, active);
}
