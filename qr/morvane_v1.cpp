/*
 * Builds a mor_vane_v1 ticket either from its pipe text or from a database record of a ticket that
 * was already validated. Both constructors store everything in the shared field map, which the
 * accessors and toJson read.
 */
#include "qr/morvane_v1.h"

#include "qr/qrticket_p.h"

using namespace qrfields;

const QString Morvane_v1::MyTemplate = QStringLiteral("mor_vane_v1");

Morvane_v1::Morvane_v1(QString text)
    : QrTicket("Morvane_v1")
{
    const QStringList parts =
        parseText(text, {16, 19}, QStringLiteral("[qr/Morvane_v1] Ticket does not have 19 or 16 fields"));
    // With 19 parts the validity fields come from the text. With 16 parts there are none, so the
    // start is null and the life span and carrier are -1. With any other count the parts are empty
    // and neither branch runs.
    if (parts.size() == 19) {
        fillValidity(mFields, parts);
    } else if (parts.size() == 16) {
        mFields.insert(key::validityStartDate, QVariant());
        mFields.insert(key::carrierId, -1);
        mFields.insert(key::lifeSpan, -1);
    }
}

Morvane_v1::Morvane_v1(const QJsonObject& record)
    : QrTicket("Morvane_v1")
{
    // An empty record makes an empty ticket. Otherwise only the six fields below are set, so the
    // stop groups and other keys stay unfilled and read as 0.
    mFields.insert(key::empty, record.isEmpty());
    if (record.isEmpty())
        return;
    // Kept as the record's JSON values; the accessors convert them.
    mFields.insert(key::axisId, QVariant(record.value(QStringLiteral("routeId"))));
    mFields.insert(key::userId, QVariant(record.value(QStringLiteral("driverId"))));
    mFields.insert(key::deviceUuid, QVariant(record.value(QStringLiteral("deviceUuid"))));
    mFields.insert(key::issuedTicketId, QVariant(record.value(QStringLiteral("ticketId"))));
    mFields.insert(key::lifeSpan, QVariant(record.value(QStringLiteral("lifeSpan"))));
    mFields.insert(key::carrierId, QVariant(record.value(QStringLiteral("carrierId"))));
}

bool Morvane_v1::isEmpty() const
{
    return emptyFlag();
}

QString Morvane_v1::toString() const
{
    return describe(mFields, false);
}

int Morvane_v1::id() const
{
    return issuedTicketId();
}

qint64 Morvane_v1::fromStopGroupId() const
{
    return asInt(mFields.value(key::fromStopGroupId));
}

qint64 Morvane_v1::toStopGroupId() const
{
    return asInt(mFields.value(key::toStopGroupId));
}

QJsonObject Morvane_v1::toJson() const
{
    return qrfields::toJson(mFields, MyTemplate, false);
}
