#include "validator/tapclock.h"

#include <atomic>
#include <limits>

namespace tapclock {

namespace {
constexpr qint64 kRunning = std::numeric_limits<qint64>::min();
// Milliseconds since the epoch of the fixed instant, or kRunning.
std::atomic<qint64> fixedMs{kRunning};
}  // namespace

QDateTime nowUtc()
{
    const qint64 ms = fixedMs.load();
    if (ms == kRunning)
        return QDateTime::currentDateTimeUtc();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

void setFixed(const QDateTime& instant)
{
    fixedMs.store(instant.isValid() ? instant.toMSecsSinceEpoch() : kRunning);
}

void clearFixed()
{
    fixedMs.store(kRunning);
}

}  // namespace tapclock
