#pragma once

// What the benchmarks present to the unit: card images of every format that the unit accepts
// and writes back, and encrypted QR tickets that it accepts after asking the database
// service, all on the route that the rig's OBU starts (axis 101, first stop 5001, zone 11)
// and dated from the real clock, as zol reads it.

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace benchrig {

// The card formats whose road ends with a write-back.
QStringList cardFormats();

// The fixture card of `format` with a 30-day pass on product 301, active for five days, and
// its last tap two days ago; `serial` makes its UID, so that no tap is a repeat of another.
QJsonObject cardImage(const QString& format, int serial);

// The scanner's text of a QR ticket on product 301 issued 15 minutes ago for an hour;
// `serial` is its issued ticket id.
QString qrScan(int serial);

}  // namespace benchrig
