#include "validator/rfidvalidator.h"

RfidValidator::RfidValidator(DBManager& db)
    : QObject(nullptr)
    , dbManager(db)
{
}

RfidValidator::~RfidValidator() = default;

QDateTime RfidValidator::standardiseTime(const QDateTime& time)
{
    // Whole seconds truncated toward zero, as the cards count them.
    const qint64 seconds = time.toMSecsSinceEpoch() / 1000;
    if (seconds % 2 != 0)
        return time.addSecs(-1);
    return time;
}
