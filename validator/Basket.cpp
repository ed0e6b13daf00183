/*
 * Keeps a mutex-guarded basket of tickets and their total in cents, filled either from a basket
 * message or from an issuing answer of the database service. Both fill paths parse the JSON list
 * into a fresh multimap keyed by fare product id and a fresh total without the lock, then swap
 * both in under it, so readers and clones see the old basket or the new one. Getters, clone and
 * toString take the lock briefly and return copies. toJson writes a ticket back out with Missing
 * ints as JSON null.
 */
#include "validator/Basket.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonValue>
#include <QMutexLocker>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

const QString kDashes(39, QLatin1Char('-'));

// A whole JSON number within the int range; any other value reads as 0, and an
// absent or null key as `absent`.
int readInt(const QJsonObject& o, const char* key, int absent)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return absent;
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // Worked cases: 3.0 gives 3, 2.5 gives 0, 3e10 gives 0 because it is above the int range, and
    // a string "7" already gave 0 above because it is not a double.
    if (std::trunc(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(d);
}

QString readText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

bool readBool(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : false;
}

QJsonValue intOrNull(int v)
{
    // A field holding Missing goes out as null, matching how readTicket reads an absent or null
    // key from an issuing answer.
    return v == Basket::Missing ? QJsonValue(QJsonValue::Null) : QJsonValue(v);
}

// Whole currency units, at least two characters wide.
QString amount(int cents)
{
    // Integer division drops the cents and the field is right-aligned to width 2: 1299 prints as
    // "12" and 5 prints as " 0".
    return QStringLiteral("%1").arg(cents / 100, 2);
}

// A price the database service left out is not an amount: it stays out of the total.
int countedPrice(const Basket::ticket& t)
{
    return t.price == Basket::Missing ? 0 : t.price;
}

void logAdding(const Basket::ticket& t)
{
    qInfo().noquote().nospace() << "Adding ticket " << t.fareProductName << " with Id (" << t.fareProductId
                                << ") and Price (" << t.price << ")";
}

void logTicketIds(const Basket::Tickets& tickets)
{
    for (const Basket::ticket& t : tickets)
        qInfo().noquote().nospace() << "Ticket Id: " << t.ticketId << " - Fare Product Id: " << t.fareProductId;
}

// One ticket of a basket message, or with `issued` of an issuing answer: the
// answer also carries what the back office gave the ticket, and an int key it
// leaves out reads as Missing instead of 0.
Basket::ticket readTicket(const QJsonObject& o, bool issued)
{
    // A basket message reads absent int keys as 0, so only an issuing answer can give a ticket
    // Missing fields, and with them a price that hasMissing checks and the total skips.
    const int absent = issued ? Basket::Missing : 0;
    Basket::ticket t;
    t.price = readInt(o, "price", absent);
    t.fareProductId = readInt(o, "fareProductId", absent);
    t.passengerType = readInt(o, "passengerType", absent);
    t.axisId = readInt(o, "axisId", absent);
    t.currentStopId = readInt(o, "currentStopId", absent);
    t.fromStopGroupId = readInt(o, "fromStopGroupId", absent);
    t.fromStopId = readInt(o, "fromStopId", absent);
    t.materialId = readInt(o, "materialId", absent);
    t.paymentChannel = readInt(o, "paymentChannel", absent);
    t.paymentMethodId = readInt(o, "paymentMethodId", absent);
    t.routeExecutionId = readInt(o, "routeExecutionId", absent);
    t.routeExecutionUuid = readInt(o, "routeExecutionUuid", absent);
    t.routeId = readInt(o, "routeId", absent);
    t.seatNumber = readInt(o, "seatNumber", absent);
    t.toStopGroupId = readInt(o, "toStopGroupId", absent);
    t.toStopId = readInt(o, "toStopId", absent);
    t.fareProductName = readText(o, "fareProductName");
    t.departureDate = readText(o, "departureDate");
    // These five fields exist only on an issuing answer; for a basket message they keep the struct
    // defaults.
    if (issued) {
        t.commisionPrice = readInt(o, "commisionPrice", absent);
        t.zReportId = readInt(o, "zReportId", absent);
        t.ticketId = readText(o, "ticketId");
        t.reservationCode = readText(o, "reservationCode");
        t.isOpenTicket = readBool(o, "isOpenTicket");
    }
    return t;
}

// The tickets of a list in list order, and their total; anything but a list holds none.
QMultiMap<int, Basket::ticket> readTickets(const QJsonValue& list, bool issued, int& value)
{
    QMultiMap<int, Basket::ticket> tickets;
    value = 0;
    const QJsonArray items = list.toArray();
    for (const QJsonValue& item : items) {
        const Basket::ticket t = readTicket(item.toObject(), issued);
        logAdding(t);
        // Example: prices 250, Missing and 100 give a total of 350, while all three tickets are
        // still stored.
        value += countedPrice(t);
        // The multimap keeps every ticket, so two tickets with the same fare product id are both
        // kept under that key.
        tickets.insert(t.fareProductId, t);
    }
    return tickets;
}

}  // namespace

QJsonObject Basket::ticket::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("fareProductId"), intOrNull(fareProductId));
    o.insert(QStringLiteral("price"), intOrNull(price));
    o.insert(QStringLiteral("passengerType"), intOrNull(passengerType));
    o.insert(QStringLiteral("fareProductName"), fareProductName);
    o.insert(QStringLiteral("axisId"), intOrNull(axisId));
    o.insert(QStringLiteral("currentStopId"), intOrNull(currentStopId));
    o.insert(QStringLiteral("fromStopGroupId"), intOrNull(fromStopGroupId));
    o.insert(QStringLiteral("fromStopId"), intOrNull(fromStopId));
    o.insert(QStringLiteral("materialId"), intOrNull(materialId));
    o.insert(QStringLiteral("paymentChannel"), intOrNull(paymentChannel));
    o.insert(QStringLiteral("paymentMethodId"), intOrNull(paymentMethodId));
    o.insert(QStringLiteral("routeExecutionId"), intOrNull(routeExecutionId));
    o.insert(QStringLiteral("routeExecutionUuid"), intOrNull(routeExecutionUuid));
    o.insert(QStringLiteral("routeId"), intOrNull(routeId));
    o.insert(QStringLiteral("seatNumber"), intOrNull(seatNumber));
    o.insert(QStringLiteral("toStopGroupId"), intOrNull(toStopGroupId));
    o.insert(QStringLiteral("toStopId"), intOrNull(toStopId));
    o.insert(QStringLiteral("ticketId"), ticketId);
    o.insert(QStringLiteral("commisionPrice"), intOrNull(commisionPrice));
    o.insert(QStringLiteral("reservationCode"), reservationCode);
    o.insert(QStringLiteral("isOpenTicket"), isOpenTicket);
    o.insert(QStringLiteral("zReportId"), intOrNull(zReportId));
    o.insert(QStringLiteral("departureDate"), departureDate);
    return o;
}

Basket::Basket(const Basket& other)
{
    // Only the source is locked; the new object's own mutex is fresh and no other thread can reach
    // it yet.
    QMutexLocker lock(&other.m_mutex);
    m_value = other.m_value;
    m_tickets = other.m_tickets;
    m_previousTickets = other.m_previousTickets;
}

Basket& Basket::operator=(const Basket& other)
{
    if (this == &other)
        return *this;
    // Take the source's state first so the two locks are never held together.
    const Basket copy(other);
    QMutexLocker lock(&m_mutex);
    m_value = copy.m_value;
    m_tickets = copy.m_tickets;
    m_previousTickets = copy.m_previousTickets;
    return *this;
}

std::shared_ptr<Basket> Basket::clone() const
{
    // Goes through the copy constructor, so the snapshot is taken under the source's lock in one
    // step.
    return std::make_shared<Basket>(*this);
}

int Basket::getValue() const
{
    QMutexLocker lock(&m_mutex);
    return m_value;
}

Basket::Tickets Basket::getTickets() const
{
    QMutexLocker lock(&m_mutex);
    return m_tickets;
}

Basket::Tickets Basket::getPreviousTickets() const
{
    QMutexLocker lock(&m_mutex);
    return m_previousTickets;
}

int Basket::getTicketsInBasket() const
{
    QMutexLocker lock(&m_mutex);
    return m_tickets.size();
}

bool Basket::hasTicketWithoutPrice() const
{
    QMutexLocker lock(&m_mutex);
    for (const ticket& t : m_tickets) {
        // A Missing price appears only where readTicket read an issuing answer without a price, or
        // where addTicket was given such a ticket.
        if (t.price == Missing)
            return true;
    }
    return false;
}

QString Basket::toString() const
{
    int value;
    QMultiMap<int, ticket> tickets;
    {
        // The fields are copied under the lock and formatted after it is released, so building the
        // text never holds the lock.
        QMutexLocker lock(&m_mutex);
        value = m_value;
        tickets = m_tickets;
    }

    QStringList lines{kDashes, QStringLiteral(" BASKET"), kDashes};
    for (const ticket& t : qAsConst(tickets))
        lines << QStringLiteral(" %1 (%2)").arg(t.fareProductName, amount(t.price));
    lines << kDashes << QStringLiteral(" Total : %1").arg(amount(value)) << kDashes;
    return lines.join(QLatin1Char('\n'));
}

void Basket::addTicket(ticket t)
{
    QMutexLocker lock(&m_mutex);
    const int key = t.fareProductId;
    // The total is left as it is: a ticket added here is counted neither in m_value nor in
    // getValue.
    m_tickets.insert(key, std::move(t));
}

void Basket::reset()
{
    QMutexLocker lock(&m_mutex);
    m_value = 0;
    // m_previousTickets is left untouched, so the last issued tickets stay readable after a reset.
    m_tickets.clear();
}

void Basket::populateBasket(const QJsonObject& message)
{
    // Built aside and swapped in at once, so a clone never sees half a basket.
    int value = 0;
    // A missing or non-list "tickets" value yields an empty basket with total 0; previous tickets
    // are not touched here.
    const QMultiMap<int, ticket> tickets = readTickets(message.value(QLatin1String("tickets")), false, value);

    QMutexLocker lock(&m_mutex);
    m_value = value;
    m_tickets = tickets;
}

void Basket::appendDBrespData(const QJsonObject& answer)
{
    qInfo().noquote().nospace() << "Updating tickets in basket from DB response...";
    qInfo().noquote().nospace() << "Tickets in basket before: ";
    // getTickets takes and releases the lock by itself, so this log shows the basket as it was
    // just before parsing.
    logTicketIds(getTickets());

    int value = 0;
    const QMultiMap<int, ticket> tickets = readTickets(answer.value(QLatin1String("resp")), true, value);

    {
        QMutexLocker lock(&m_mutex);
        m_value = value;
        m_tickets = tickets;
        // The issued tickets become both the current basket and the previous tickets, and the
        // total counts only tickets whose price came back.
        m_previousTickets = tickets;
    }

    qInfo().noquote().nospace() << "Tickets in basket after: ";
    logTicketIds(tickets);
}
