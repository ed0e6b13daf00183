#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The named-field map that both QR ticket formats keep, and what they read from it.
namespace qrfields {

// Keys of the map.
namespace key {
extern const QString empty, axisId, userId, deviceUuid, reservationCode, fromStopGroupId,
    toStopGroupId, issueTimestamp, issuedTicketId, routeExecutionId, seatNumber, openTicket,
    ticketType, parcelId, fareProductId, passengerTypeId, expiryDate, validityStartDate, lifeSpan,
    carrierId, tickCount, tickInterval;
}  // namespace key

// The pipe text's fields after dropping one trailing '|'; empty parts are kept.
QStringList split(const QString& text);

// Base-10 signed 32-bit integer; 0 for anything else.
int decimal(const QString& text);
// Base-10 unsigned 32-bit integer; 0 for anything else, negatives included.
uint unsignedDecimal(const QString& text);

// Fields 1-16 of the text.
void fillCommon(QVariantMap& fields, const QStringList& parts);
// Fields 17-19: validity start, life span and carrier; a validity start of -1
// empties the ticket.
void fillValidity(QVariantMap& fields, const QStringList& parts);

// A stored value as a signed 32-bit integer (JSON numbers of database records
// give their integer part); 0 when never filled or not a number.
int asInt(const QVariant& value);
// A stored value as text; empty when never filled.
QString asText(const QVariant& value);

QDateTime issueDateTime(const QVariantMap& fields);
QDate expiryDate(const QVariantMap& fields);
bool validityStartDateIsNull(const QVariantMap& fields);
QDateTime validityStartDate(const QVariantMap& fields);

// The multi-line display text; `ticks` adds the dynamic ticket's two lines.
QString describe(const QVariantMap& fields, bool ticks);
// The ticket as validation results carry it.
QJsonObject toJson(const QVariantMap& fields, const QString& templateName, bool ticks);

}  // namespace qrfields
