#include "peers/inspector.h"

const QVariantMap Inspector::Defaults = {
    {QStringLiteral("inspector/base"), QStringLiteral("vaxo/inspector")},
    {QStringLiteral("inspector/sub_info"), QStringLiteral("${inspector/base}/info")},
    {QStringLiteral("inspector/sub_status"), QStringLiteral("${inspector/base}/status")},
    {QStringLiteral("inspector/memory_stats"), QStringLiteral("${inspector/base}/stats/memory")},
    {QStringLiteral("inspector/cpu_stats"), QStringLiteral("${inspector/base}/stats/cpu")},
    {QStringLiteral("inspector/disk_stats"), QStringLiteral("${inspector/base}/stats/disk")},
    {QStringLiteral("inspector/pub_info"), QStringLiteral("${db/base}/info/get")},
    {QStringLiteral("inspector/pub_status"), QStringLiteral("${db/base}/status/get")},
    {QStringLiteral("inspector/sub_qos"), 0},
    {QStringLiteral("inspector/pub_qos"), 0},
    {QStringLiteral("inspector/timeout_ms"), 200},
};
