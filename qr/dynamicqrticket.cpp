#include "qr/dynamicqrticket.h"

#include "qr/qrticket_p.h"

#include <QDebug>

using namespace qrfields;

const QString DynamicQr::MyTemplate = QStringLiteral("dynamicqr");

DynamicQr::DynamicQr(QString text)
    : QrTicket("DynamicQr")
{
    if (text.isEmpty()) {
        mFields.insert(key::empty, true);
        return;
    }
    const QStringList parts = split(text);
    if (parts.size() != 21) {
        qWarning().noquote() << QStringLiteral("[qr/DynamicQr] Ticket does not have 21");
        mFields.insert(key::empty, true);
        return;
    }
    mFields.insert(key::empty, false);
    fillCommon(mFields, parts);
    mFields.insert(key::tickCount, unsignedDecimal(parts.at(19)));
    mFields.insert(key::tickInterval, unsignedDecimal(parts.at(20)));
    fillValidity(mFields, parts);
}

bool DynamicQr::isEmpty() const
{
    return mFields.value(key::empty).toBool();
}

QString DynamicQr::toString() const
{
    return describe(mFields, true);
}

int DynamicQr::id() const
{
    return issuedTicketId();
}

int DynamicQr::issuedTicketId() const
{
    return asInt(mFields.value(key::issuedTicketId));
}

int DynamicQr::axisId() const
{
    return asInt(mFields.value(key::axisId));
}

int DynamicQr::userId() const
{
    return asInt(mFields.value(key::userId));
}

QString DynamicQr::deviceUuid() const
{
    return asText(mFields.value(key::deviceUuid));
}

int DynamicQr::issueTimestamp() const
{
    return asInt(mFields.value(key::issueTimestamp));
}

QDateTime DynamicQr::issueDateTime() const
{
    return qrfields::issueDateTime(mFields);
}

QDate DynamicQr::expiryDate() const
{
    return qrfields::expiryDate(mFields);
}

int DynamicQr::fareProductId() const
{
    return asInt(mFields.value(key::fareProductId));
}

bool DynamicQr::openTicket() const
{
    return mFields.value(key::openTicket).toBool();
}

QString DynamicQr::ticketType() const
{
    return asText(mFields.value(key::ticketType));
}

qint64 DynamicQr::passengerTypeId() const
{
    return asInt(mFields.value(key::passengerTypeId));
}

bool DynamicQr::validityStartDateIsNull() const
{
    return qrfields::validityStartDateIsNull(mFields);
}

QDateTime DynamicQr::validityStartDate() const
{
    return qrfields::validityStartDate(mFields);
}

int DynamicQr::lifeSpan() const
{
    return asInt(mFields.value(key::lifeSpan));
}

int DynamicQr::carrierId() const
{
    return asInt(mFields.value(key::carrierId));
}

quint16 DynamicQr::tickCount() const
{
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
