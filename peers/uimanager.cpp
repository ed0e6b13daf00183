/*
 * Public front of the sales-UI client: it owns a parentless UIManagerPrivate, forwards its three
 * signals, hands each slot call straight to it and deletes it in the destructor.
 */
#include "peers/uimanager.h"

#include "peers/uimanager_p.h"

// Topic values are written in terms of ui/base; ui/sub_response has two wildcard levels, the
// request kind and the request number, and ui/emulated defaults to true.
const QVariantMap UIManager::Defaults = {
    {QStringLiteral("ui/base"), QStringLiteral("vaxo/ui")},
    {QStringLiteral("ui/sub_qos"), 0},
    {QStringLiteral("ui/pub_qos"), 0},
    {QStringLiteral("ui/sub_info"), QStringLiteral("${ui/base}/info")},
    {QStringLiteral("ui/sub_status"), QStringLiteral("${ui/base}/status")},
    {QStringLiteral("ui/sub_event"), QStringLiteral("${ui/base}/event")},
    {QStringLiteral("ui/sub_response"), QStringLiteral("${ui/base}/+/response/+")},
    {QStringLiteral("ui/pub_info"), QStringLiteral("${ui/base}/info/request/")},
    {QStringLiteral("ui/pub_status"), QStringLiteral("${ui/base}/status/request/")},
    {QStringLiteral("ui/pub_screen"), QStringLiteral("${ui/base}/screen/request/")},
    {QStringLiteral("ui/emulated"), true},
};

UIManager::UIManager(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , d(new UIManagerPrivate(client))
{
    connect(d, &UIManagerPrivate::info, this, &UIManager::info);
    connect(d, &UIManagerPrivate::status, this, &UIManager::status);
    connect(d, &UIManagerPrivate::response, this, &UIManager::response);
}

UIManager::~UIManager()
{
    delete d;
}

void UIManager::getInfo()
{
    d->getInfo();
}

void UIManager::getStatus()
{
    d->getStatus();
}

void UIManager::setScreen(const QVariantMap& screen)
{
    d->setScreen(screen);
}
