#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "support/messagelog.h"


// Collects what the trip model logs while it is alive, so a test can check the
// exact lines that the field engineers read in syslog.
using TripLog = testsupport::MessageLog;
