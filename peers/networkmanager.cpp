#include "peers/networkmanager.h"

const QVariantMap NetworkManager::Defaults = {
    {QStringLiteral("network/base"), QStringLiteral("vaxo/network")},
};
