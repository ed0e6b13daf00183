#pragma once

#include <QDateTime>

// The clock the card validators read their tap time from. It runs with the
// system clock unless a fixed instant has been set, which lets a tap land
// exactly on a passback, transfer or expiry boundary.
namespace tapclock {

// The current instant in UTC.
QDateTime nowUtc();

// Fixes the clock at `instant` until cleared. The validation worker reads the
// clock while another thread may set it, so the instant is kept atomically.
void setFixed(const QDateTime& instant);
void clearFixed();

}  // namespace tapclock
