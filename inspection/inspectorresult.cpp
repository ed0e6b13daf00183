/*
 * Turns an inspection result into the JSON that is published and maps its numeric codes to display
 * texts. toJson writes every key each time: a section that belongs only to some transaction types
 * is written as JSON null for the others, and a code goes out as a number, with its text where one
 * is sent. The text tables are function-local statics, built once on first use.
 */
#include "inspection/inspectorresult.h"

#include <QHash>
#include <QJsonValue>
#include <QLocale>

namespace {

// The fallback text for any code missing from a table, including the default device type 0.
const QString kUnknown = QStringLiteral("Unknown");

// Card times are UTC clock readings; the text shows the reading as it is held.
// The C locale keeps the digits Latin whatever the unit's locale.
QString timeText(const QDateTime& time)
{
    // An unset time becomes an empty string instead of a formatted invalid date.
    if (!time.isValid())
        return QString();
    return QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'"));
}

QString textOf(const QHash<int, QString>& table, int code)
{
    return table.value(code, kUnknown);
}

}  // namespace

// Assigning a fresh default object resets every field, so there is no list of fields to keep in
// step with the class.
void InspectorResult::reset()
{
    *this = InspectorResult();
}

QString InspectorResult::getDenyReasonName() const
{
    return denyReasonToString(denyReason);
}

QJsonObject InspectorResult::toJson() const
{
    QJsonObject json;
    // The transaction type goes out as its number only; its text comes from
    // transactionTypeToString.
    json.insert(QStringLiteral("transType"), static_cast<int>(transactionType));
    json.insert(QStringLiteral("fareProductId"), fareProductId);
    json.insert(QStringLiteral("fareProductName"), fareProductName);
    json.insert(QStringLiteral("vehicleId"), vehicleId);
    // deviceType is a plain int; a value outside the enum, such as the default 0, yields
    // "Unknown".
    json.insert(QStringLiteral("deviceType"), deviceTypeToString(static_cast<DeviceType>(deviceType)));
    json.insert(QStringLiteral("transTimestamp"), timeText(timeStamp));
    // result is the verdict. denyReason stays Valid (0) on a new result, so a reader of the JSON
    // has to take the verdict from result, not from the reason.
    json.insert(QStringLiteral("result"), getResult());
    // The id is sent with the text because several reasons share one text: QrInvalid (100) and
    // CardInvalid (200) both read "Invalid".
    json.insert(QStringLiteral("denyReason"),
                QJsonObject{{QStringLiteral("id"), static_cast<int>(denyReason)},
                            {QStringLiteral("description"), getDenyReasonName()}});

    // Journey counts and the boarding time are written only for stored-journeys and transfer
    // results; for the other types the key is still present but null, so the object keeps one
    // shape.
    if (transactionType == StoredJourneysValidation || transactionType == Transfer) {
        json.insert(QStringLiteral("storedJourneys"),
                    QJsonObject{{QStringLiteral("before"), journeysBefore},
                                {QStringLiteral("after"), journeysAfter},
                                {QStringLiteral("boardingTime"), timeText(initialTimestamp)}});
    } else {
        json.insert(QStringLiteral("storedJourneys"), QJsonValue::Null);
    }

    // Remaining days are written only for period-pass validations; a stored-journeys result with
    // remainingPassDays 5 still publishes periodPass as null.
    if (transactionType == PeriodPassValidation)
        json.insert(QStringLiteral("periodPass"), QJsonObject{{QStringLiteral("remainingDays"), remainingPassDays}});
    else
        json.insert(QStringLiteral("periodPass"), QJsonValue::Null);

    // The route section is written for every result, with ids of 0 and empty names when no route
    // info was set.
    json.insert(QStringLiteral("route"), QJsonObject{{QStringLiteral("boardingStopId"), routeInfo.boardingStopId},
                                                     {QStringLiteral("routeId"), routeInfo.routeId},
                                                     {QStringLiteral("routeExecutionId"), routeInfo.routeExecutionId},
                                                     {QStringLiteral("axisName"), routeInfo.axisName},
                                                     {QStringLiteral("stopName"), routeInfo.stopName},
                                                     {QStringLiteral("zoneName"), routeInfo.zoneName}});
    return json;
}

QString InspectorResult::deviceTypeToString(DeviceType type)
{
    // Built on the first call; the keys are the enum values as int, so textOf serves all three
    // tables.
    static const QHash<int, QString> table = {
        {RegistrationTerminal, QStringLiteral("REGISTRATION TERMINAL")},
        {TicketVendingMachine, QStringLiteral("TICKET VENDING MACHINE")},
        {InspectionTerminal, QStringLiteral("INSPECTION TERMINAL")},
        {ValidatorDevice, QStringLiteral("VALIDATOR")},
        {LoadingTerminal, QStringLiteral("LOADING TERMINAL")},
    };
    return textOf(table, type);
}

QString InspectorResult::denyReasonToString(DenyReason reason)
{
    static const QHash<int, QString> table = {
        {Valid, QStringLiteral("Valid")},
        {QrInvalid, QStringLiteral("Invalid")},
        {QrExpired, QStringLiteral("Expired")},
        {QrNotAllowed, QStringLiteral("Not Allowed")},
        {QrAlreadyValidated, QStringLiteral("Already Validated")},
        {QrNotActive, QStringLiteral("Not Active")},
        {CardInvalid, QStringLiteral("Invalid")},
        {CardExpired, QStringLiteral("Expired")},
        {CardNotAllowed, QStringLiteral("Not Allowed")},
        {CardAlreadyValidated, QStringLiteral("Already Validated")},
        {CardInsufficientJourneys, QStringLiteral("Insufficient Journeys")},
        {CardInsufficientBalance, QStringLiteral("Insufficient Balance")},
        {CardInvalidTransactionCounter, QStringLiteral("Card Invalid Transaction Counter")},
        {CardPassback, QStringLiteral("Card Passback")},
        {CardNotActiveYet, QStringLiteral("Card not active yet")},
        {CardBlockedLost, QStringLiteral("Card Blocked (Lost)")},
        {CardBlockedStolen, QStringLiteral("Card Blocked (Stolen)")},
        {CardBlockedRefunded, QStringLiteral("Card Blocked (Refunded)")},
        {CardBlockedMisuse, QStringLiteral("Card Blocked Misuse")},
        {CardBlockedDamaged, QStringLiteral("Card Blocked Damaged")},
        {CardBlockedOverlimit, QStringLiteral("Card Blocked Overlimit")},
        {CardProductBlocked, QStringLiteral("Card Product Blocked")},
        {CardProductNotActive, QStringLiteral("Card Product Not Active")},
        {InternalError, QStringLiteral("Internal Error")},
    };
    return textOf(table, reason);
}

QString InspectorResult::transactionTypeToString(TransactionType type)
{
    static const QHash<int, QString> table = {
        {Unsupported, QStringLiteral("UNSUPPORTED")},
        {StoredJourneysValidation, QStringLiteral("STORED JOURNEYS VALIDATION")},
        {PeriodPassValidation, QStringLiteral("PERIOD PASS VALIDATION")},
        {Transfer, QStringLiteral("TRANSFER")},
    };
    return textOf(table, type);
}
