/*
 * Listens for three documents of the network service under the network/base topic and caches the
 * parts the rest of the program reads. onReceived finds which document a topic is and parses it.
 * It then updates mStatus, mInfo or mApn and forwards the whole object by the matching signal.
 * serviceStatus rates the cached status on demand.
 */
#include "peers/networkmanager.h"

#include <QJsonObject>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

const char* const kTag = "[Network] ";
const QString kBaseKey = QStringLiteral("network/base");

// The service's documents, in the order they are subscribed and compared.
struct Document {
    const char* suffix;
    const char* what;  // names the document in the malformed-payload warning
};
const Document kStatus{"status", "network Status"};
const Document kInfo{"info", "network Info"};
const Document kModemConfig{"modem/config", "network Modem Config"};

}  // namespace

const QVariantMap NetworkManager::Defaults = {
    {QStringLiteral("network/base"), QStringLiteral("vaxo/network")},
};

NetworkManager::NetworkManager(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
{
    connect(client, &manager::MqttClient::received, this, &NetworkManager::onReceived);
    // The broker client remembers them and subscribes again on every connect.
    peers::subscribeFromBase(client, mConfig, kBaseKey, {kStatus.suffix, kInfo.suffix, kModemConfig.suffix});
}

void NetworkManager::onReceived(const QByteArray& data, const QByteArray& topic)
{
    const Document* document = nullptr;
    // Every message the shared client receives arrives here. A topic matching none of the three
    // documents is ignored, and the first match wins.
    for (const Document* candidate : {&kStatus, &kInfo, &kModemConfig}) {
        if (peers::isTopicFromBase(mConfig, topic, kBaseKey, candidate->suffix)) {
            document = candidate;
            break;
        }
    }
    if (!document)
        return;

    QJsonObject object;
    // A payload that does not parse leaves every cached value as it was and emits nothing.
    if (!peers::readDocument(kTag, QLatin1String(document->what), data, object))
        return;

    if (document == &kStatus) {
        mStatus.service = object.value(QStringLiteral("service")).toBool();
        mStatus.state = object.value(QStringLiteral("state")).toInt();
        // The address sits at primaryConnection.ipv4.address. A missing level reads as an empty
        // object.
        mStatus.ipv4Address = peers::textOf(object.value(QStringLiteral("primaryConnection"))
                                                .toObject()
                                                .value(QStringLiteral("ipv4"))
                                                .toObject(),
                                            "address");
        emit status(object.toVariantMap());
    } else if (document == &kInfo) {
        const QJsonObject service = object.value(QStringLiteral("service")).toObject();
        mInfo.type = peers::textOf(service, "type");
        mInfo.version = peers::textOf(service, "version");
        emit info(object.toVariantMap());
    } else {
        mApn = peers::textOf(object, "apn");
        emit modemConfig(object.toVariantMap());
    }
}

QString NetworkManager::serviceStatus() const
{
    // Example: state 4 or more counts as active and 3 or less does not. The result is combined
    // with the service flag in the shared rating.
    return calculateServiceStatus(mStatus.service, mStatus.state > 3);
}

QString NetworkManager::calculateServiceStatus(bool service, bool active) const
{
    return peers::serviceStatusRating(service, active);
}
