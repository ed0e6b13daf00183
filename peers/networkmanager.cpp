#include "peers/networkmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

const char* const kTag = "[Network] ";
const QString kBaseKey = QStringLiteral("network/base");
const char* const kStatus = "status";
const char* const kInfo = "info";
const char* const kModemConfig = "modem/config";

}  // namespace

const QVariantMap NetworkManager::Defaults = {
    {QStringLiteral("network/base"), QStringLiteral("vaxo/network")},
};

NetworkManager::NetworkManager(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
{
    connect(client, &manager::MqttClient::received, this, &NetworkManager::onReceived);
    // The broker client remembers them and subscribes again on every connect.
    for (const char* suffix : {kStatus, kInfo, kModemConfig})
        client->subscribe(peers::topicFromBase(mConfig, kBaseKey, QLatin1String(suffix)).toUtf8(), 0);
}

void NetworkManager::onReceived(const QByteArray& data, const QByteArray& topic)
{
    const QString name = QString::fromUtf8(topic);
    const auto is = [this, &name](const char* suffix) {
        return name == peers::topicFromBase(mConfig, kBaseKey, QLatin1String(suffix));
    };
    const char* what = nullptr;
    if (is(kStatus))
        what = "network Status";
    else if (is(kInfo))
        what = "network Info";
    else if (is(kModemConfig))
        what = "network Modem Config";
    else
        return;

    // An empty payload is no document here: it fails to parse like any other non-JSON.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        peers::warnMalformed(kTag, QLatin1String(what));
        return;
    }
    const QJsonObject document = doc.object();

    if (is(kStatus)) {
        mStatus.service = document.value(QStringLiteral("service")).toBool();
        mStatus.state = document.value(QStringLiteral("state")).toInt();
        mStatus.ipv4Address = document.value(QStringLiteral("primaryConnection"))
                                  .toObject()
                                  .value(QStringLiteral("ipv4"))
                                  .toObject()
                                  .value(QStringLiteral("address"))
                                  .toString();
        emit status(document.toVariantMap());
    } else if (is(kInfo)) {
        const QJsonObject service = document.value(QStringLiteral("service")).toObject();
        mInfo.type = service.value(QStringLiteral("type")).toString();
        mInfo.version = service.value(QStringLiteral("version")).toString();
        emit info(document.toVariantMap());
    } else {
        mApn = document.value(QStringLiteral("apn")).toString();
        emit modemConfig(document.toVariantMap());
    }
}

QString NetworkManager::serviceStatus() const
{
    return calculateServiceStatus(mStatus.service, mStatus.state > 3);
}

QString NetworkManager::calculateServiceStatus(bool service, bool active) const
{
    return peers::serviceStatusRating(service, active);
}
