/*
 * Holds and renders the outcome of one validation. Validators fill a ValidatorResult through its
 * setters, usually after reset() has cleared the per-transaction fields, and RouteInfo::of records
 * where the vehicle stands. toJson builds the report from a device block, made from the unit's
 * serial number, and a route block. It then adds one of two layouts: the bank-card layout, chosen
 * by the "EMV" template, which carries the basket's tickets, or the ticket layout, whose barcode,
 * card and passenger parts are filled or null by transaction type. The two static tables turn deny
 * reasons and transaction types into text and fall back to "Unknown".
 */
#include "validator/validatorresult.h"

#include "ferovo/Customer.h"
#include "ferovo/trip/route.h"
#include "manager/serialnumber.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>

namespace {

const char kLogTag[] = "[validator.result] ";
// Compared with m_template in toJson; only an exact, case-sensitive match selects the bank-card
// layout.
const QString kEmvTemplate = QStringLiteral("EMV");
// Text that both lookup tables return for a code they lack.
const QString kUnknown = QStringLiteral("Unknown");

// Device-type code of a validator in the published documents.
constexpr int kDeviceTypeValidator = 6;

// Read once at start; the unit's serial number does not change while we run.
const QString kDeviceUuid = QString::fromStdString(getSerialNumber());

// "T" and "Z" are plain characters: the time is written in the zone it holds.
QJsonValue timeText(const QDateTime& time)
{
    // A never-set time is written as an empty string, not as JSON null, so readers still find the
    // key.
    if (time.isNull())
        return QString();
    // Seconds are the finest unit written; milliseconds are dropped.
    return time.toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'"));
}

}  // namespace

ValidatorResult::~ValidatorResult() = default;

ValidatorResult::RouteInfo ValidatorResult::RouteInfo::of(const ferovo::Route& route)
{
    // The execution is copied once, so both of its ids come from the same value.
    const ferovo::RouteExecution execution = route.getRouteExecution();
    RouteInfo info;
    info.axisId = route.getAxisId();
    info.routeExecutionId = execution.tripsExecutionId;
    info.routeId = execution.tripsRouteId;
    info.stopId = route.getCurrentStop().getId();
    info.stopGroupId = route.getCurrentStopGroup().getId();
    return info;
}

void ValidatorResult::reset()
{
    // Every field listed here goes back to its default, except m_passengerType, which gets the
    // name "Invalid" instead of the empty name that a fresh object has.
    m_result = false;
    m_denyReason = Valid;
    m_timeStamp = QDateTime();
    m_transactionType = Barcode;
    m_fareProductId = 0;
    m_passengerId = 0;
    m_passengerType = {0, QStringLiteral("Invalid")};
    m_ticketUID.clear();
    m_template.clear();
    m_fromStopGroupName.clear();
    m_toStopGroupName.clear();
    m_ticketData = QJsonObject();
    m_issueTimestamp = QDateTime();
    m_passenger.reset();
    m_cardType = 0;
    m_balanceBefore = 0;
    m_balanceAfter = 0;
    m_journeysBefore = 0;
    m_journeysAfter = 0;
    m_remainingPassDays = 0;
    m_shouldWriteBack = false;
    m_emvTicketsAmount = 0;
    m_emvTicketsNr = 0;
    m_emvCardToken.clear();
    m_emvCardPAN.clear();
    m_emvCardBrand.clear();
    m_userId = 0;
    // Tickets gathered by appendTicketsData are dropped, so a reused result does not report the
    // previous basket.
    m_tickets.clear();
}

QString ValidatorResult::getDenyReasonName() const
{
    return denyReasonToString(m_denyReason);
}

void ValidatorResult::appendTicketsData(std::shared_ptr<Basket> basket)
{
    // A null basket adds nothing and leaves the tickets already held as they are.
    if (!basket)
        return;
    // The tickets are taken into a local list first; each one is then logged by id and appended to
    // the end of m_tickets.
    const Basket::Tickets tickets = basket->getTickets();
    for (const Basket::ticket& t : tickets) {
        qInfo().noquote().nospace() << kLogTag << "Appending ticket id: " << t.ticketId;
        m_tickets.append(t);
    }
}

// Both tables are built once, on first use from whichever thread asks first;
// a second caller waits for the first to finish building.
QString ValidatorResult::denyReasonToString(DenyReason reason)
{
    // Keys are the DenyReason values as int. Some texts repeat across groups, for example 100 and
    // 200 both read "Invalid", so the text alone does not tell a QR denial from a card denial.
    static const QHash<int, QString> names{
        {0, QStringLiteral("Valid")},
        {100, QStringLiteral("Invalid")},
        {101, QStringLiteral("Expired")},
        {102, QStringLiteral("Not Allowed")},
        {103, QStringLiteral("Already Validated")},
        {104, QStringLiteral("Not Active")},
        {200, QStringLiteral("Invalid")},
        {201, QStringLiteral("Expired")},
        {202, QStringLiteral("Not Allowed")},
        {203, QStringLiteral("Already Validated")},
        {204, QStringLiteral("Insufficient Journeys")},
        {205, QStringLiteral("Insufficient Balance")},
        {206, QStringLiteral("Card Invalid Transaction Counter")},
        {207, QStringLiteral("Card Passback")},
        {208, QStringLiteral("Card not active yet")},
        {250, QStringLiteral("Card Blocked (Lost)")},
        {251, QStringLiteral("Card Blocked (Stolen)")},
        {252, QStringLiteral("Card Blocked (Refunded)")},
        {253, QStringLiteral("Card Blocked Misuse")},
        {254, QStringLiteral("Card Blocked Damaged")},
        {255, QStringLiteral("Card Blocked Overlimit")},
        {300, QStringLiteral("Card Product Blocked")},
        {301, QStringLiteral("Card Product Not Active")},
        {400, QStringLiteral("Internal Error")},
        {500, QStringLiteral("Unknown")},
        {700, QStringLiteral("Internal Error")},
        {701, QStringLiteral("Card Read Failed - Try Again")},
        {702, QStringLiteral("Card Rejected")},
        {703, QStringLiteral("See Phone For Instructions")},
        {704, QStringLiteral("Tap Only One Card")},
        {705, QStringLiteral("No Tickets Selected")},
        {706, QStringLiteral("Too Many Tickets")},
        {707, QStringLiteral("Not Allowed")},
        {708, QStringLiteral("Card Reader Communication Error")},
        {709, QStringLiteral("Card On Denylist")},
        {710, QStringLiteral("Card Expired")},
        {711, QStringLiteral("Card Format Error")},
        {712, QStringLiteral("Card Not Valid Yet")},
        {713, QStringLiteral("Amount Too Low")},
        {714, QStringLiteral("Amount Too High")},
        {715, QStringLiteral("Card Already Used")},
        {716, QStringLiteral("Unsupported Card")},
        {717, QStringLiteral("Denylist Too Old")},
        {718, QStringLiteral("Select less tickets")},
        {719, QStringLiteral("Printer Cover Open")},
        {720, QStringLiteral("Printer Paper Jam")},
        {721, QStringLiteral("Printer Autocutter Error")},
        {722, QStringLiteral("Printer Head Voltage Error")},
        {723, QStringLiteral("Printer Auto-recovery Error")},
        {724, QStringLiteral("Printer Out of Paper")},
    };
    // A code with no entry, such as 209 or 600, reads "Unknown".
    return names.value(reason, kUnknown);
}

QString ValidatorResult::transactionTypeToString(TransactionType type)
{
    static const QHash<int, QString> names{
        {0, QStringLiteral("BARCODE")},
        {1, QStringLiteral("E-PURSE CREDIT")},
        {2, QStringLiteral("E-PURSE DEBIT")},
        {3, QStringLiteral("E-PURSE CANCEL")},
        {4, QStringLiteral("STORED JOURNEYS TOPUP")},
        {5, QStringLiteral("STORED JOURNEYS VALIDATION")},
        {6, QStringLiteral("STORED JOURNEYS CANCELLATION")},
        {7, QStringLiteral("PERIOD PASS TOPUP")},
        {8, QStringLiteral("PERIOD PASS VALIDATION")},
        {9, QStringLiteral("PERIOD PASS CANCELLATION")},
        {10, QStringLiteral("EMV_VALIDATION")},
        {12, QStringLiteral("TRANSFER")},
    };
    // Type 11, or any other value missing from the table, reads "Unknown".
    return names.value(type, kUnknown);
}

QJsonObject ValidatorResult::toJson() const
{
    // The device block is the same in every report: the serial number read at start and type 6.
    const QJsonObject device{
        {QStringLiteral("uuid"), kDeviceUuid},
        {QStringLiteral("type"), kDeviceTypeValidator},
    };
    const QJsonObject route{
        {QStringLiteral("axisId"), m_routeInfo.axisId},
        {QStringLiteral("stopId"), m_routeInfo.stopId},
        {QStringLiteral("routeId"), m_routeInfo.routeId},
        {QStringLiteral("stopGroupId"), m_routeInfo.stopGroupId},
        {QStringLiteral("routeExecutionId"), m_routeInfo.routeExecutionId},
    };

    // This core is shared by both layouts; each branch below adds its own fields before storing it
    // under "transaction".
    QJsonObject transaction{
        {QStringLiteral("type"), int(m_transactionType)},
        {QStringLiteral("result"), m_result},
        {QStringLiteral("timestamp"), timeText(m_timeStamp)},
        {QStringLiteral("denyReason"),
         QJsonObject{
             {QStringLiteral("id"), int(m_denyReason)},
             {QStringLiteral("description"), getDenyReasonName()},
         }},
    };

    QJsonObject json{
        {QStringLiteral("device"), device},
        {QStringLiteral("route"), route},
    };

    // Bank-card results carry a top-level "tickets" array built from m_tickets and no "ticket"
    // object. Their transaction lacks the barcode, card and passenger parts.
    if (m_template == kEmvTemplate) {
        QJsonArray tickets;
        for (const Basket::ticket& t : m_tickets)
            tickets.append(t.toJson());
        json.insert(QStringLiteral("tickets"), tickets);

        transaction.insert(QStringLiteral("totalAmount"), m_emvTicketsAmount);
        transaction.insert(QStringLiteral("numberOfTickets"), m_emvTicketsNr);
        transaction.insert(QStringLiteral("emvToken"), m_emvCardToken);
        transaction.insert(QStringLiteral("PAN"), m_emvCardPAN);
        transaction.insert(QStringLiteral("cardBrand"), m_emvCardBrand);
        transaction.insert(QStringLiteral("userId"), m_userId);
        json.insert(QStringLiteral("transaction"), transaction);
        return json;
    }

    // In the ticket layout, parts that do not apply are explicit JSON nulls, so the barcode, card
    // and passenger keys are always present.
    const QJsonValue null(QJsonValue::Null);

    QJsonValue barcode = null;
    // Only a Barcode transaction gets stop group names. The two stop group ids are copied from the
    // ticket data only when it holds them, so a ticket without them yields an object with just the
    // names.
    if (m_transactionType == Barcode) {
        QJsonObject b{
            {QStringLiteral("fromStopGroupName"), m_fromStopGroupName},
            {QStringLiteral("toStopGroupName"), m_toStopGroupName},
        };
        for (const QString& key : {QStringLiteral("fromStopGroupId"), QStringLiteral("toStopGroupId")}) {
            if (m_ticketData.contains(key))
                b.insert(key, m_ticketData.value(key));
        }
        barcode = b;
    }

    QJsonValue card = null;
    // Transfer counts as a journeys transaction. Example: type 12 gives a card object whose
    // storedJourneys holds before, after and activation time while periodPass is null; type 8
    // gives the reverse; any other type leaves card null.
    const bool journeys = m_transactionType == StoredJourneysValidation || m_transactionType == Transfer;
    const bool pass = m_transactionType == PeriodPassValidation;
    if (journeys || pass) {
        QJsonValue storedJourneys = null;
        QJsonValue periodPass = null;
        if (journeys) {
            storedJourneys = QJsonObject{
                {QStringLiteral("before"), m_journeysBefore},
                {QStringLiteral("after"), m_journeysAfter},
                {QStringLiteral("activationTimestamp"), timeText(m_fpActivationTimestamp)},
            };
        } else {
            periodPass = QJsonObject{
                {QStringLiteral("remainingDays"), m_remainingPassDays},
                {QStringLiteral("activationTimestamp"), timeText(m_fpActivationTimestamp)},
            };
        }
        // Balances are written for every journeys or pass transaction as the setters last stored
        // them, which is 0 after reset.
        card = QJsonObject{
            {QStringLiteral("cardType"), m_cardType},
            {QStringLiteral("balanceBefore"), m_balanceBefore},
            {QStringLiteral("balanceAfter"), m_balanceAfter},
            {QStringLiteral("storedJourneys"), storedJourneys},
            {QStringLiteral("periodPass"), periodPass},
        };
    }

    transaction.insert(QStringLiteral("ticketId"), m_ticketUID);
    transaction.insert(QStringLiteral("fareProductId"), m_fareProductId);
    transaction.insert(QStringLiteral("passengerTypeId"), m_passengerType.first);
    transaction.insert(QStringLiteral("issueTimestamp"), timeText(m_issueTimestamp));
    transaction.insert(QStringLiteral("passengerTypeName"), m_passengerType.second);
    transaction.insert(QStringLiteral("barcode"), barcode);
    transaction.insert(QStringLiteral("card"), card);
    // Without a customer, passenger is null rather than an empty object.
    transaction.insert(QStringLiteral("passenger"), m_passenger ? QJsonValue(m_passenger->toJson()) : null);

    // The raw ticket data goes out unchanged under "ticket", as an empty object when none was set.
    json.insert(QStringLiteral("ticket"), m_ticketData);
    json.insert(QStringLiteral("transaction"), transaction);
    return json;
}
