#include "peers/boardman_lpc.h"

const QVariantMap BoardmanLpc::Defaults = {
    {QStringLiteral("boardman-lpc/base"), QStringLiteral("vaxo/boardman-lpc")},
};
