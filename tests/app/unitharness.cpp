#include "unitharness.h"

#include <QJsonDocument>
#include <QSettings>

#include "app/zol_p.h"
#include "support/wait.h"

namespace apptest {

QJsonObject parse(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

SalesUi::SalesUi(quint16 port)
    : peer(port, QStringLiteral("sales-ui"))
{
    peer.subscribe("vaxo/ui/+/request/#");
    connect(&peer.client(), &manager::MqttClient::received, this,
            [this](const QByteArray& data, const QByteArray& topic) {
                if (topic.startsWith("vaxo/ui/status/request/")) {
                    ++statusRequests;
                    report();
                } else if (topic.startsWith("vaxo/ui/screen/request/")) {
                    const QJsonObject body = parse(data);
                    screenBodies.append(body);
                    screenRequests.append(body.value("screenId").toInt());
                    if (service) {
                        screen = body.value("screenId").toInt();
                        report();
                    }
                }
            });
}

void SalesUi::report()
{
    QJsonObject current{{"id", screen}, {"name", "x"}};
    QJsonObject doc{{"service", service}, {"status", QJsonObject{{"currentScreen", current}}}};
    peer.publish("vaxo/ui/status", QJsonDocument(doc).toJson(QJsonDocument::Compact));
}

void SalesUi::setService(bool up)
{
    service = up;
    report();
}

void UnitTest::SetUp()
{
    ASSERT_TRUE(deviceBroker.start());
    ASSERT_TRUE(obuBroker.start());
    deviceSide = std::make_unique<testsupport::MqttPeer>(deviceBroker.port(), "device-observer");
    deviceSide->subscribe("#");
    ASSERT_TRUE(deviceSide->connectAndWait());
    obuSide = std::make_unique<testsupport::MqttPeer>(obuBroker.port(), "obu-observer");
    obuSide->subscribe("vaxo/#");
    ASSERT_TRUE(obuSide->connectAndWait());
    ui = std::make_unique<SalesUi>(deviceBroker.port());
    ASSERT_TRUE(ui->start());
}

void UnitTest::TearDown()
{
    zol.reset();
    settings.reset();
}

void UnitTest::startController(const QMap<QString, QVariant>& extraSettings)
{
    settings = std::make_unique<testsupport::TempSettings>();
    {
        QSettings file(settings->path(), QSettings::IniFormat);
        file.setValue("zol/device_port", deviceBroker.port());
        file.setValue("zol/obu_port", obuBroker.port());
        file.setValue("zol/valid_timeout", 400);
        file.setValue("zol/invalid_timeout", 400);
        file.setValue("ui/emulated", false);
        file.setValue("obu/base", "vaxo/validator/T1");
        for (auto it = extraSettings.begin(); it != extraSettings.end(); ++it)
            file.setValue(it.key(), it.value());
    }
    zol = std::make_unique<ZOLPrivate>();
    zol->makeConnections();
    zol->connectToBroker();
}

bool UnitTest::waitInService(int timeoutMs)
{
    return testsupport::waitUntil([this] { return !ZOLPrivate::hasError(zol->state); }, timeoutMs);
}

QList<QJsonObject> UnitTest::statuses() const
{
    QList<QJsonObject> result;
    for (const auto& m : deviceSide->messages("vaxo/zol/status"))
        result.append(parse(m.payload));
    return result;
}

QList<QByteArray> UnitTest::obuStatuses() const
{
    QList<QByteArray> result;
    for (const auto& m : obuSide->messages("vaxo/validator/T1/status"))
        result.append(m.payload);
    return result;
}

}  // namespace apptest
