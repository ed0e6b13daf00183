#pragma once

#include <QDebug>

// Every line of the controller starts with its tag; the pieces that follow are written
// one after another with nothing added between them.
#define ZOL_DEBUG qDebug().noquote().nospace() << "[zol] "
#define ZOL_INFO qInfo().noquote().nospace() << "[zol] "
#define ZOL_WARNING qWarning().noquote().nospace() << "[zol] "
#define ZOL_CRITICAL qCritical().noquote().nospace() << "[zol] "
