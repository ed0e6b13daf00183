#include "peers/update.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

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
    client->subscribe(peers::topicFromBase(mConfig, kBaseKey, QStringLiteral("status")).toUtf8(), 0);
    client->subscribe(peers::topicFromBase(mConfig, kBaseKey, QStringLiteral("info")).toUtf8(), 0);
}

void UpdateManager::onReceived(const QByteArray& data, const QByteArray& topic)
{
    const QString name = QString::fromUtf8(topic);
    const bool isStatus = name == peers::topicFromBase(mConfig, kBaseKey, QStringLiteral("status"));
    if (!isStatus && name != peers::topicFromBase(mConfig, kBaseKey, QStringLiteral("info")))
        return;

    // An empty payload is no document here: it fails to parse like any other non-JSON.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        peers::warnMalformed(kTag, isStatus ? QStringLiteral("update Status") : QStringLiteral("update Info"));
        return;
    }
    const QJsonObject document = doc.object();

    if (isStatus) {
        mService = document.value(QStringLiteral("updateman")).toBool();
        mBundleVersion = document.value(QStringLiteral("version")).toString();
        emit status(document.toVariantMap());
    } else {
        mVersion = document.value(QStringLiteral("version")).toString();
        emit info(document.toVariantMap());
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
