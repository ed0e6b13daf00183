/*
 * Gives every card inspector the shared database manager and one rule for the inspection time.
 */
#include "inspection/rfidinspector.h"

RfidInspector::RfidInspector(DBManager& dbManager)
    : QObject(nullptr)
    , dbManager(dbManager)
{
}

RfidInspector::~RfidInspector() = default;

QDateTime RfidInspector::standardiseTime(const QDateTime& time)
{
    const qint64 seconds = time.toMSecsSinceEpoch() / 1000;
    // Example: 10:00:05.300 becomes 10:00:04.300, while 10:00:04.300 stays as it is.
    if (seconds % 2 != 0)
        return time.addSecs(-1);
    return time;
}
