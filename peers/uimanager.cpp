#include "peers/uimanager.h"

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
