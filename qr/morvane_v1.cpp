#include "qr/morvane_v1.h"

#include "qr/qrticket_p.h"

#include <QDebug>

using namespace qrfields;

const QString Morvane_v1::MyTemplate = QStringLiteral("mor_vane_v1");

Morvane_v1::Morvane_v1(QString text)
    : QrTicket("Morvane_v1")
{
    if (text.isEmpty()) {
        mFields.insert(key::empty, true);
        return;
    }
    const QStringList parts = split(text);
    if (parts.size() != 16 && parts.size() != 19) {
        qWarning().noquote() << QStringLiteral("[qr/Morvane_v1] Ticket does not have 19 or 16 fields");
        mFields.insert(key::empty, true);
        return;
    }
    mFields.insert(key::empty, false);
    fillCommon(mFields, parts);
    if (parts.size() == 19) {
        fillValidity(mFields, parts);
    } else {
        mFields.insert(key::validityStartDate, QVariant());
        mFields.insert(key::carrierId, -1);
        mFields.insert(key::lifeSpan, -1);
    }
}

Morvane_v1::Morvane_v1(const QJsonObject& record)
    : QrTicket("Morvane_v1")
{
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
    return mFields.value(key::empty).toBool();
}

QString Morvane_v1::toString() const
{
    return describe(mFields, false);
}

int Morvane_v1::id() const
{
    return issuedTicketId();
}

int Morvane_v1::issuedTicketId() const
{
    return asInt(mFields.value(key::issuedTicketId));
}

int Morvane_v1::axisId() const
{
    return asInt(mFields.value(key::axisId));
}

int Morvane_v1::userId() const
{
    return asInt(mFields.value(key::userId));
}

QString Morvane_v1::deviceUuid() const
{
    const QVariant value = mFields.value(key::deviceUuid);
    // A record's uuid counts only when it is a JSON string.
    if (value.userType() == QMetaType::QJsonValue)
        return value.toJsonValue().toString();
    return value.toString();
}

qint64 Morvane_v1::fromStopGroupId() const
{
    return asInt(mFields.value(key::fromStopGroupId));
}

qint64 Morvane_v1::toStopGroupId() const
{
    return asInt(mFields.value(key::toStopGroupId));
}

int Morvane_v1::issueTimestamp() const
{
    return asInt(mFields.value(key::issueTimestamp));
}

QDateTime Morvane_v1::issueDateTime() const
{
    return qrfields::issueDateTime(mFields);
}

QDate Morvane_v1::expiryDate() const
{
    return qrfields::expiryDate(mFields);
}

int Morvane_v1::fareProductId() const
{
    return asInt(mFields.value(key::fareProductId));
}

bool Morvane_v1::openTicket() const
{
    return mFields.value(key::openTicket).toBool();
}

QString Morvane_v1::ticketType() const
{
    return asText(mFields.value(key::ticketType));
}

qint64 Morvane_v1::passengerTypeId() const
{
    return asInt(mFields.value(key::passengerTypeId));
}

bool Morvane_v1::validityStartDateIsNull() const
{
    return qrfields::validityStartDateIsNull(mFields);
}

QDateTime Morvane_v1::validityStartDate() const
{
    return qrfields::validityStartDate(mFields);
}

int Morvane_v1::lifeSpan() const
{
    return asInt(mFields.value(key::lifeSpan));
}

int Morvane_v1::carrierId() const
{
    return asInt(mFields.value(key::carrierId));
}

QJsonObject Morvane_v1::toJson() const
{
    return qrfields::toJson(mFields, MyTemplate, false);
}
