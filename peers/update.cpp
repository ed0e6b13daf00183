#include "peers/update.h"

const QVariantMap UpdateManager::Defaults = {
    {QStringLiteral("update/base"), QStringLiteral("vaxo/update")},
};
