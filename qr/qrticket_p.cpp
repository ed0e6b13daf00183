/*
 * Turns the pipe-separated QR text into a QVariantMap of named fields and reads that map back as
 * typed values, display text and JSON. split() cuts the text, fillCommon() stores fields 1-16 and
 * fillValidity() fields 17-19, so a caller fills the map before any reader runs. Readers go
 * through asInt() and asText(), which accept the map's own int, uint, bool and string values as
 * well as QJsonValue numbers from database records, so a map from either source reads the same
 * way. A key that was never filled reads as 0, as empty text or as a null date.
 */
#include "qr/qrticket_p.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace qrfields {

namespace key {

// Marks a ticket whose validity start is -1; fillValidity() sets it, and describe() then prints
// only the empty-ticket line.
const QString empty = QStringLiteral("empty");
const QString axisId = QStringLiteral("axisId");
const QString userId = QStringLiteral("userId");
const QString deviceUuid = QStringLiteral("deviceUuid");
const QString reservationCode = QStringLiteral("reservationCode");
const QString fromStopGroupId = QStringLiteral("fromStopGroupId");
const QString toStopGroupId = QStringLiteral("toStopGroupId");
const QString issueTimestamp = QStringLiteral("issueTimestamp");
const QString issuedTicketId = QStringLiteral("issuedTicketId");
const QString routeExecutionId = QStringLiteral("routeExecutionId");
const QString seatNumber = QStringLiteral("seatNumber");
const QString openTicket = QStringLiteral("openTicket");
const QString ticketType = QStringLiteral("ticketType");
const QString parcelId = QStringLiteral("parcelId");
const QString fareProductId = QStringLiteral("fareProductId");
const QString passengerTypeId = QStringLiteral("passengerTypeId");
const QString expiryDate = QStringLiteral("expiryDate");
const QString validityStartDate = QStringLiteral("validityStartDate");
const QString lifeSpan = QStringLiteral("lifeSpan");
const QString carrierId = QStringLiteral("carrierId");
const QString tickCount = QStringLiteral("tickCount");
const QString tickInterval = QStringLiteral("tickInterval");

}  // namespace key

namespace {

// Time values are unsigned seconds since the epoch.
QDateTime fromSeconds(const QVariant& value, Qt::TimeSpec timeSpec)
{
    // The asInt() result is reinterpreted as unsigned 32-bit seconds; a missing or non-numeric
    // value gives 0, which is the epoch.
    return QDateTime::fromSecsSinceEpoch(static_cast<quint32>(asInt(value)), timeSpec);
}

// Integer part of a JSON number from a database record; 0 outside the int range.
int jsonInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    // Truncates toward zero before the range test, so 3.9 gives 3 and -3.9 gives -3; NaN and
    // infinities fail the finiteness test and give 0.
    const double d = std::trunc(value.toDouble());
    if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(d);
}

}  // namespace

QStringList split(const QString& text)
{
    QString copy = text;
    // Only one trailing '|' is dropped: "a|b|" gives ["a","b"] and "a|b||" gives ["a","b",""]. An
    // empty text gives one empty part, so the factory sees a count of 1.
    if (copy.endsWith(QLatin1Char('|')))
        copy.chop(1);
    return copy.split(QLatin1Char('|'));
}

int decimal(const QString& text)
{
    bool ok = false;
    // toInt() fails on non-digits and on values beyond the int range, so "12x" and "3000000000"
    // both become 0; a leading '-' is accepted.
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

uint unsignedDecimal(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : 0u;
}

void fillCommon(QVariantMap& fields, const QStringList& parts)
{
    // at() requires every index from 0 to 15 to exist. Numeric fields that fail to parse are
    // stored as 0, while device id, reservation code and ticket type stay as raw text.
    fields.insert(key::axisId, decimal(parts.at(0)));
    fields.insert(key::userId, decimal(parts.at(1)));
    fields.insert(key::deviceUuid, parts.at(2));
    fields.insert(key::reservationCode, parts.at(3));
    fields.insert(key::fromStopGroupId, decimal(parts.at(4)));
    fields.insert(key::toStopGroupId, decimal(parts.at(5)));
    fields.insert(key::issueTimestamp, decimal(parts.at(6)));
    fields.insert(key::issuedTicketId, decimal(parts.at(7)));
    fields.insert(key::routeExecutionId, decimal(parts.at(8)));
    fields.insert(key::seatNumber, decimal(parts.at(9)));
    // Only the exact lowercase text "true" counts; "TRUE" or "1" store false.
    fields.insert(key::openTicket, parts.at(10) == QLatin1String("true"));
    fields.insert(key::ticketType, parts.at(11));
    fields.insert(key::parcelId, decimal(parts.at(12)));
    fields.insert(key::fareProductId, decimal(parts.at(13)));
    fields.insert(key::passengerTypeId, decimal(parts.at(14)));
    fields.insert(key::expiryDate, decimal(parts.at(15)));
}

void fillValidity(QVariantMap& fields, const QStringList& parts)
{
    const int start = decimal(parts.at(16));
    // -1 sets only `empty` and leaves validity start, carrier and life span unset, so
    // validityStartDateIsNull() stays true and asInt() reads 0 for those fields.
    if (start == -1) {
        fields.insert(key::empty, true);
        return;
    }
    fields.insert(key::validityStartDate, start);
    fields.insert(key::carrierId, decimal(parts.at(18)));
    fields.insert(key::lifeSpan, decimal(parts.at(17)));
}

int asInt(const QVariant& value)
{
    // Dispatches on the stored type instead of calling QVariant::toInt(), so only these five types
    // convert; a double, or the invalid QVariant from a missing key, gives 0.
    switch (static_cast<int>(value.userType())) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::UInt:
        return static_cast<int>(value.toUInt());
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QString:
        return decimal(value.toString());
    case QMetaType::QJsonValue:
        return jsonInt(value.toJsonValue());
    default:
        return 0;
    }
}

QString asText(const QVariant& value)
{
    switch (static_cast<int>(value.userType())) {
    case QMetaType::Int:
        return QString::number(value.toInt());
    case QMetaType::UInt:
        return QString::number(value.toUInt());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QJsonValue: {
        const QJsonValue json = value.toJsonValue();
        if (json.isString())
            return json.toString();
        // A JSON number prints as its integer part, so 7.0 shows as "7"; JSON booleans, nulls,
        // arrays and objects give empty text.
        return json.isDouble() ? QString::number(jsonInt(json)) : QString();
    }
    default:
        return QString();
    }
}

QDateTime issueDateTime(const QVariantMap& fields)
{
    // The issue time is read in UTC here, while toJson() formats the same seconds in local time.
    return fromSeconds(fields.value(key::issueTimestamp), Qt::UTC);
}

QDate expiryDate(const QVariantMap& fields)
{
    // Expiry is a local calendar date; 0 seconds gives the epoch's local date, which the validator
    // treats as no expiry.
    return fromSeconds(fields.value(key::expiryDate), Qt::LocalTime).date();
}

bool validityStartDateIsNull(const QVariantMap& fields)
{
    // A key that was never inserted reads as an invalid QVariant, which isNull() reports. So
    // 16-field tickets and tickets emptied by a -1 start both count as having no start.
    return fields.value(key::validityStartDate).isNull();
}

QDateTime validityStartDate(const QVariantMap& fields)
{
    if (validityStartDateIsNull(fields))
        return QDateTime();
    return fromSeconds(fields.value(key::validityStartDate), Qt::LocalTime);
}

QString describe(const QVariantMap& fields, bool ticks)
{
    if (fields.value(key::empty).toBool())
        return QStringLiteral("Empty ticket.");

    const QString validityStart =
        validityStartDateIsNull(fields) ? QString() : validityStartDate(fields).toString(Qt::ISODate);
    QVector<QPair<const char*, QString>> lines{
        {"Axis id", asText(fields.value(key::axisId))},
        {"User id", asText(fields.value(key::userId))},
        {"Device id", asText(fields.value(key::deviceUuid))},
        {"Reservation code", asText(fields.value(key::reservationCode))},
        {"From stop group id", asText(fields.value(key::fromStopGroupId))},
        {"To stop group id", asText(fields.value(key::toStopGroupId))},
        {"Issue date time", issueDateTime(fields).toString(Qt::ISODate)},
        {"Issued ticket id", asText(fields.value(key::issuedTicketId))},
        {"Route execution id", asText(fields.value(key::routeExecutionId))},
        {"Selected seat", asText(fields.value(key::seatNumber))},
        {"Open ticket", fields.value(key::openTicket).toBool() ? QStringLiteral("true") : QStringLiteral("false")},
        {"Ticket type", asText(fields.value(key::ticketType))},
        {"Parcel", asText(fields.value(key::parcelId))},
        {"Fare product id", asText(fields.value(key::fareProductId))},
        {"Passenger type id", asText(fields.value(key::passengerTypeId))},
        {"Expiry date", expiryDate(fields).toString(Qt::ISODate)},
        {"Validity start date", validityStart},
        {"Life span", asText(fields.value(key::lifeSpan))},
        {"Carrier id", asText(fields.value(key::carrierId))},
    };
    if (ticks) {
        lines.append({"Tick count", asText(fields.value(key::tickCount))});
        lines.append({"Tick interval sec", asText(fields.value(key::tickInterval))});
    }

    // Starts with a newline so the first label begins on a fresh line. Each label is padded to 20
    // columns, so "Axis id" gets 13 spaces, followed by ": " and the value.
    QString text(QLatin1Char('\n'));
    for (const auto& line : lines)
        text += QString::fromLatin1(line.first).leftJustified(20) + QStringLiteral(": ") + line.second
            + QLatin1Char('\n');
    return text;
}

QJsonObject toJson(const QVariantMap& fields, const QString& templateName, bool ticks)
{
    // Goes through asInt(), so a missing field is written as 0 rather than left out.
    const auto integer = [&fields](const QString& name) { return QJsonValue(asInt(fields.value(name))); };
    const auto localTime = [&fields](const QString& name, const char* format) {
        return QJsonValue(fromSeconds(fields.value(name), Qt::LocalTime).toString(QLatin1String(format)));
    };

    // Several output names differ from the map keys: userId becomes issuerId, deviceUuid becomes
    // issuerDeviceId, openTicket becomes isOpenTicket and ticketType becomes type.
    QJsonObject json{
        {"axisId", integer(key::axisId)},
        {"fareProductId", integer(key::fareProductId)},
        {"fromStopGroupId", integer(key::fromStopGroupId)},
        {"isOpenTicket", fields.value(key::openTicket).toBool()},
        {"issuedTicketId", integer(key::issuedTicketId)},
        {"issuerDeviceId", asText(fields.value(key::deviceUuid))},
        {"issuerId", integer(key::userId)},
        {"lifeSpan", integer(key::lifeSpan)},
        {"parcelId", integer(key::parcelId)},
        {"passengerTypeId", integer(key::passengerTypeId)},
        {"reservationCode", asText(fields.value(key::reservationCode))},
        {"routeExecutionId", integer(key::routeExecutionId)},
        {"seatNumber", integer(key::seatNumber)},
        {"template", templateName},
        {"toStopGroupId", integer(key::toStopGroupId)},
        {"type", asText(fields.value(key::ticketType))},
        {"carrierId", integer(key::carrierId)},
        {"issueDateTime", localTime(key::issueTimestamp, "yyyy/MM/dd hh:mm:ss")},
        {"expiryDate", localTime(key::expiryDate, "yyyy/MM/dd")},
        {"validityStartDate", validityStartDateIsNull(fields)
             ? QJsonValue(QJsonValue::Null)
             : localTime(key::validityStartDate, "yyyy/MM/dd hh:mm:ss")},
    };
    if (ticks) {
        // Whole unsigned values: a tick count above 65535 is shown as it came.
        json.insert(QStringLiteral("tickCount"), static_cast<double>(fields.value(key::tickCount).toUInt()));
        json.insert(QStringLiteral("tickInterval"), static_cast<double>(fields.value(key::tickInterval).toUInt()));
    }
    return json;
}

}  // namespace qrfields
