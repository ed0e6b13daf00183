/*
 * Parses the 21-field dynamic QR text into the shared field map, and every accessor reads from
 * that map. Parts 20 and 21 become the tick count and tick interval, and fillValidity handles the
 * validity fields.
 */
#include "qr/dynamicqrticket.h"

#include "qr/qrticket_p.h"

using namespace qrfields;

const QString DynamicQr::MyTemplate = QStringLiteral("dynamicqr");

DynamicQr::DynamicQr(QString text)
    : QrTicket("DynamicQr")
{
    const QStringList parts = parseText(text, {21}, QStringLiteral("[qr/DynamicQr] Ticket does not have 21"));
    // A wrong field count leaves the ticket empty, with no tick fields set.
    if (parts.isEmpty())
        return;
    mFields.insert(key::tickCount, unsignedDecimal(parts.at(19)));
    mFields.insert(key::tickInterval, unsignedDecimal(parts.at(20)));
    fillValidity(mFields, parts);
}

bool DynamicQr::isEmpty() const
{
    return emptyFlag();
}

QString DynamicQr::toString() const
{
    return describe(mFields, true);
}

int DynamicQr::id() const
{
    return issuedTicketId();
}

quint16 DynamicQr::tickCount() const
{
    // Only the low 16 bits are kept, so a stored 70000 reads as 4464.
    return static_cast<quint16>(mFields.value(key::tickCount).toUInt() & 0xFFFFu);
}

quint32 DynamicQr::tickInterval() const
{
    return mFields.value(key::tickInterval).toUInt();
}

QJsonObject DynamicQr::toJson() const
{
    return qrfields::toJson(mFields, MyTemplate, true);
}
