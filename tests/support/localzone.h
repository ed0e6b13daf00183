#pragma once

#include <QByteArray>

namespace testsupport {

// Sets the process's local time zone (TZ, e.g. "EET-2" or "Europe/Athens") while it lives,
// then restores what was set before.
class LocalZone
{
public:
    explicit LocalZone(const char* tz);
    ~LocalZone();
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool mHad;
    QByteArray mOld;
};

}  // namespace testsupport
