/*
 * Implements the base ticket, which answers as empty, and the field-map accessors shared by both
 * ticket formats. parseText is the entry point of the text constructors: it sets the empty flag
 * and the common fields, then returns the parts so that each format can read its own extra fields.
 * The accessors only convert values from the map, so they work the same for tickets parsed from
 * text and tickets built from records.
 */
#include "qr/qrticket.h"

#include "qr/qrticket_p.h"

#include <QDebug>
#include <QJsonValue>

#include <algorithm>

using namespace qrfields;

QrTicket::QrTicket(const char* name)
    : mType(QString::fromUtf8(name))
{
}

QrTicket::~QrTicket() = default;

bool QrTicket::isEmpty() const
{
    return true;
}

QString QrTicket::toString() const
{
    return QString();
}

int QrTicket::id() const
{
    return 0;
}

QString QrTicket::getQrType() const
{
    return mType;
}

bool QrTicketFields::emptyFlag() const
{
    return mFields.value(key::empty).toBool();
}

QStringList QrTicketFields::parseText(const QString& text, std::initializer_list<int> counts, const QString& warning)
{
    if (text.isEmpty()) {
        mFields.insert(key::empty, true);
        return {};
    }
    const QStringList parts = split(text);
    // The part count must exactly equal one of the allowed counts; with {16, 19}, a 17-part text
    // is refused.
    if (std::find(counts.begin(), counts.end(), parts.size()) == counts.end()) {
        qWarning().noquote() << warning;
        mFields.insert(key::empty, true);
        return {};
    }
    mFields.insert(key::empty, false);
    fillCommon(mFields, parts);
    return parts;
}

int QrTicketFields::issuedTicketId() const
{
    return asInt(mFields.value(key::issuedTicketId));
}

int QrTicketFields::axisId() const
{
    return asInt(mFields.value(key::axisId));
}

int QrTicketFields::userId() const
{
    return asInt(mFields.value(key::userId));
}

QString QrTicketFields::deviceUuid() const
{
    const QVariant value = mFields.value(key::deviceUuid);
    // A record field is stored as a QJsonValue, so its string is read through toJsonValue, while a
    // text-parsed field is a plain string.
    if (value.userType() == QMetaType::QJsonValue)
        return value.toJsonValue().toString();
    return value.toString();
}

int QrTicketFields::issueTimestamp() const
{
    return asInt(mFields.value(key::issueTimestamp));
}

QDateTime QrTicketFields::issueDateTime() const
{
    return qrfields::issueDateTime(mFields);
}

QDate QrTicketFields::expiryDate() const
{
    return qrfields::expiryDate(mFields);
}

int QrTicketFields::fareProductId() const
{
    return asInt(mFields.value(key::fareProductId));
}

bool QrTicketFields::openTicket() const
{
    return mFields.value(key::openTicket).toBool();
}

QString QrTicketFields::ticketType() const
{
    return asText(mFields.value(key::ticketType));
}

qint64 QrTicketFields::passengerTypeId() const
{
    return asInt(mFields.value(key::passengerTypeId));
}

bool QrTicketFields::validityStartDateIsNull() const
{
    return qrfields::validityStartDateIsNull(mFields);
}

QDateTime QrTicketFields::validityStartDate() const
{
    return qrfields::validityStartDate(mFields);
}

int QrTicketFields::lifeSpan() const
{
    return asInt(mFields.value(key::lifeSpan));
}

int QrTicketFields::carrierId() const
{
    return asInt(mFields.value(key::carrierId));
}

void registerQrTicketMetaType()
{
    // Without this registration, queued connections cannot copy the pointer between threads.
    qRegisterMetaType<std::shared_ptr<QrTicket>>("qrticket_ptr");
}
