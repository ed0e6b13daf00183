/*
 * Swaps TZ for this object's lifetime and calls tzset() after each change so C library local-time
 * conversions follow the new zone.
 */
#include "support/localzone.h"

#include <QtGlobal>

#include <ctime>

namespace testsupport {

LocalZone::LocalZone(const char* tz)
    : mHad(qEnvironmentVariableIsSet("TZ"))
    , mOld(qgetenv("TZ"))
{
    qputenv("TZ", tz);
    tzset();
}

LocalZone::~LocalZone()
{
    if (mHad)
        qputenv("TZ", mOld);
    else
        qunsetenv("TZ");
    tzset();
}

}  // namespace testsupport
