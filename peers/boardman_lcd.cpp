#include "peers/boardman_lcd.h"

const QVariantMap BoardmanLcd::Defaults = {
    {QStringLiteral("boardman-lcd/base"), QStringLiteral("vaxo/boardman-lcd")},
};
