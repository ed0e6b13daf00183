/*
 * Runs the validation steps shared by the QR validators against one route and ticket, writing the
 * outcome into a ValidatorResult owned by the caller. runChecks() builds a short-lived Checks that
 * holds references to every input. run() first presets the result as denied with UnknownReason,
 * then calls the checks in a fixed order and stops at the first failure, so the deny reason is
 * that check's own, and only a full pass makes the result valid. checkFareProduct() must run
 * before checkActiveProduct(), because it fills the entries the latter reads. Time comes from
 * currentUtc(), whose test clock is a process-wide atomic.
 */
#include "qr/qrvalidator_p.h"

#include <QDebug>

#include <atomic>
#include <limits>
#include <map>
#include <vector>

#include "data/dbmanager.h"
#include "ferovo/trip/route.h"
#include "manager/configuration.h"
#include "qr/qrticket.h"

namespace qrvalidation {

namespace {

// Written by a test on the main thread, read by validations on the worker.
std::atomic<Clock> gClock{nullptr};

const QString kDateFormat = QStringLiteral("yyyy/MM/dd");

// Local time in ISO 8601 without a zone suffix.
QString isoLocal(const QDateTime& time)
{
    return time.toLocalTime().toString(Qt::ISODate);
}

// "<carrier>-<user>-<device>-<ticket id>" with the route's carrier: the key under which
// the database service knows a validated ticket.
QString ticketUid(const ferovo::Route& route, const QrTicket& ticket, const QrTicketFields& fields)
{
    // Uses the route's carrier, not the ticket's, which may be -1; carrier 3, user 7, device "d"
    // and id 42 give "3-7-d-42".
    return QString::number(route.getCarrierId()) + QLatin1Char('-') + QString::number(fields.userId())
        + QLatin1Char('-') + fields.deviceUuid() + QLatin1Char('-') + QString::number(ticket.id());
}

bool listsPassengerType(const std::map<int, QString>& types, qint64 id)
{
    // Ids outside the int range cannot be map keys, so they count as unlisted instead of being
    // narrowed to some other id.
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
        return false;
    return types.count(static_cast<int>(id)) > 0;
}

class Checks
{
public:
    // Every reference must outlive run(); `now` aliases the caller's validationTime, so the time
    // written here reaches the caller.
    Checks(const Format& format, const ferovo::Route& route, const QrTicket& ticket, const QrTicketFields& fields,
           const Configuration& configuration, DBManager& db, ValidatorResult& result, QDateTime& validationTime)
        : format(format)
        , route(route)
        , ticket(ticket)
        , fields(fields)
        , configuration(configuration)
        , db(db)
        , result(result)
        , now(validationTime)
    {
    }

    void run();

private:
    void info(const QString& line) const { qInfo().noquote() << format.tag + line; }
    void warning(const QString& line) const { qWarning().noquote() << format.tag + line; }
    void deny(ValidatorResult::DenyReason reason) { result.setDenyReason(reason); }
    QString product() const { return QStringLiteral("FareProduct(") + QString::number(fareProductId) + QLatin1Char(')'); }
    QString passengerType() const
    {
        return QStringLiteral("PassengerType(") + QString::number(static_cast<quint64>(fields.passengerTypeId()))
            + QLatin1Char(')');
    }

    bool checkCarrier();
    bool checkFareProduct();
    bool checkPassback();
    bool checkExpiryDate();
    bool checkValidityPeriod();
    bool checkAxis();
    bool checkActiveProduct();
    bool checkTicketType();

    const Format& format;
    const ferovo::Route& route;
    const QrTicket& ticket;
    const QrTicketFields& fields;
    const Configuration& configuration;
    DBManager& db;
    ValidatorResult& result;
    QDateTime& now;

    QString uid;
    int fareProductId = 0;
    // The route's fare products under the ticket's id, in the route's order.
    std::vector<ferovo::FareProduct> entries;
};

void Checks::run()
{
    // Taken once, so every check compares against the same instant, and the caller gets that
    // instant through `now`.
    now = currentUtc();
    uid = ticketUid(route, ticket, fields);
    fareProductId = fields.fareProductId();

    // Clears anything left from an earlier validation, then presets a denial so that any early
    // return leaves the result refused.
    result.reset();
    result.setResult(false);
    deny(ValidatorResult::UnknownReason);
    result.setTimeStamp(now);
    result.setTemplate(format.templateName);
    result.setTicketData(format.ticketJson);
    result.setTicketUID(uid);
    result.setRouteInfo(ValidatorResult::RouteInfo::of(route));

    info(format.scannedLine + ticket.toString());
    if (format.nameStopGroups)
        format.nameStopGroups();

    // An empty ticket stops here with UnknownReason still set.
    if (ticket.isEmpty()) {
        warning(QStringLiteral("Ticket is empty"));
        return;
    }
    if (!checkCarrier())
        return;

    const std::map<int, QString> passengerTypes = route.getPassengerTypes();
    const qint64 passengerTypeId = fields.passengerTypeId();
    // The passenger type is recorded only when the route lists it; an unknown type does not deny
    // the ticket at this step.
    if (listsPassengerType(passengerTypes, passengerTypeId)) {
        const int id = static_cast<int>(passengerTypeId);
        result.setPassengerType({id, passengerTypes.at(id)});
    }
    result.setIssueTimestamp(fields.issueDateTime());

    // Short-circuits: a later check runs only when all earlier ones passed, and each failing check
    // has already set its own deny reason.
    if (!checkFareProduct() || !checkPassback() || !checkExpiryDate() || !checkValidityPeriod() || !checkAxis()
        || !checkActiveProduct() || !checkTicketType())
        return;

    info(QStringLiteral("Storing ticket with id '") + uid + QLatin1Char('\''));
    result.setResult(true);
    deny(ValidatorResult::Valid);
}

bool Checks::checkCarrier()
{
    const int carrier = fields.carrierId();
    // -1: the issuer let the ticket ride with every carrier.
    if (carrier == -1 || carrier == route.getCarrierId())
        return true;
    warning(product() + QStringLiteral(" has carrierId = ") + QString::number(carrier)
            + QStringLiteral(" which does not agree with Route (axisId = ") + QString::number(route.getAxisId())
            + QStringLiteral(") carrierId = ") + QString::number(route.getCarrierId()));
    deny(ValidatorResult::QrInvalid);
    return false;
}

bool Checks::checkFareProduct()
{
    // A multimap can hold several route entries under one fare product id, and every one of them
    // is collected.
    const std::multimap<int, ferovo::FareProduct> products = route.getFareProducts();
    const auto range = products.equal_range(fareProductId);
    for (auto it = range.first; it != range.second; ++it)
        entries.push_back(it->second);

    if (entries.empty()) {
        warning(product() + QStringLiteral(" is not a part of Route with axisId = ")
                + QString::number(route.getAxisId()));
        deny(ValidatorResult::QrNotAllowed);
        return false;
    }
    info(product() + QStringLiteral("  was found in the available list"));
    // Every entry must list the passenger type; a single entry without it denies the ticket.
    for (const ferovo::FareProduct& entry : entries) {
        if (!listsPassengerType(entry.getPassengerTypes(), fields.passengerTypeId())) {
            warning(product() + QStringLiteral(" does not contain ") + passengerType());
            deny(ValidatorResult::QrNotAllowed);
            return false;
        }
    }
    info(passengerType() + QStringLiteral(" was found in the ") + product());
    return true;
}

bool Checks::checkPassback()
{
    // With passback checking off, no database lookup is made.
    if (!configuration.get(QStringLiteral("validator/qr_passback")).toBool())
        return true;
    // The request goes out on the main thread while this (worker) thread waits in a nested
    // event loop for at most "db/timeout_ms". A silent or failing service lets the ticket
    // through rather than stranding the passenger.
    const std::shared_ptr<QrTicket> seen = db.findQRTicket(uid);
    // Any returned record means this uid was validated before.
    if (!seen) {
        info(QStringLiteral("DBManager did not return a ticket with id=") + uid);
        return true;
    }
    warning(QStringLiteral("Ticket(") + QString::number(ticket.id()) + QStringLiteral(") already validated"));
    qCritical().noquote() << format.tag + ticket.toString();
    deny(ValidatorResult::QrAlreadyValidated);
    return false;
}

bool Checks::checkExpiryDate()
{
    const QDate expiry = fields.expiryDate();
    // A ticket without expiry date carries 0: the epoch's local date.
    if (expiry == QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime).date())
        return true;
    info(QStringLiteral("ExpiryDate: ") + expiry.toString(kDateFormat));
    // The ticket's local date against today's date in UTC, as the issuer sets it.
    if (expiry < now.date()) {
        // Reached only for dates strictly before today, so a ticket that expires today passes; the
        // expiry is recorded in the result only on denial.
        result.setExpiry(expiry.toString(kDateFormat));
        warning(QStringLiteral("Ticket expired"));
        deny(ValidatorResult::QrExpired);
        return false;
    }
    return true;
}

bool Checks::checkValidityPeriod()
{
    // With no start stored, neither the tick check nor the life span applies.
    if (fields.validityStartDateIsNull()) {
        info(QStringLiteral("Ticket does not have validity start date "));
        return true;
    }
    const QDateTime start = fields.validityStartDate();
    // A start that lies in the future denies the ticket as not active rather than expired.
    if (now < start) {
        warning(QStringLiteral("Ticket not valid yet. Valid start date ") + isoLocal(start));
        deny(ValidatorResult::QrNotActive);
        return false;
    }
    info(QStringLiteral("Ticket validity start date ") + isoLocal(start));

    // The tick check runs only for formats that supply one, and its failure counts as expired.
    if (format.checkTicks && !format.checkTicks(start)) {
        deny(ValidatorResult::QrExpired);
        return false;
    }

    const int lifeSpan = fields.lifeSpan();
    // -1 means no end: the ticket stays valid from its start onward.
    if (lifeSpan == -1) {
        info(QStringLiteral("Ticket does not have lifespan value"));
        return true;
    }
    // Life span is in seconds: a start of 10:00 with 3600 gives an end of 11:00, and the ticket is
    // still valid at exactly 11:00, since only an end before now fails.
    const QDateTime end = start.addSecs(lifeSpan);
    if (end < now) {
        // The recorded expiry is the end's local date.
        result.setExpiry(end.toLocalTime().toString(kDateFormat));
        warning(QStringLiteral("Ticket expired. Valid since") + isoLocal(start) + QStringLiteral(" with life span ")
                + QString::number(lifeSpan) + QStringLiteral("s until ") + isoLocal(end));
        deny(ValidatorResult::QrExpired);
        return false;
    }
    info(QStringLiteral("Ticket lifespan until ") + isoLocal(end));
    return true;
}

bool Checks::checkAxis()
{
    const int axis = fields.axisId();
    // 0: the ticket rides on every axis.
    if (axis != 0 && axis != route.getAxisId()) {
        warning(QStringLiteral("Ticket invalid on Route(") + QString::number(route.getAxisId())
                + QStringLiteral("). It is issued for Route(") + QString::number(axis) + QLatin1Char(')'));
        deny(ValidatorResult::QrNotAllowed);
        return false;
    }
    info(QStringLiteral("Ticket is valid for Route(") + QString::number(route.getAxisId()) + QLatin1Char(')'));
    return true;
}

bool Checks::checkActiveProduct()
{
    // Unlike the passenger type check, one active entry is enough; the transaction type and fare
    // product are recorded only on success.
    for (const ferovo::FareProduct& entry : entries) {
        if (entry.getActive()) {
            info(product() + QStringLiteral(" is enabled."));
            result.setTransactionType(ValidatorResult::Barcode);
            result.setFareProductId(fareProductId);
            return true;
        }
    }
    warning(product() + QStringLiteral(" is not enabled."));
    deny(ValidatorResult::QrNotAllowed);
    return false;
}

bool Checks::checkTicketType()
{
    const QString type = fields.ticketType();
    // An exact, case-sensitive match; any other text, including empty text, is refused.
    if (type == QLatin1String("PASSENGER"))
        return true;
    warning(QStringLiteral("TicketType(") + type + QStringLiteral(") is not allowed"));
    deny(ValidatorResult::QrNotAllowed);
    return false;
}

}  // namespace

void setClock(Clock clock)
{
    // The atomic store means a worker reading the clock never sees a torn pointer; the header
    // still asks that it change only while no validation runs.
    gClock.store(clock);
}

QDateTime currentUtc()
{
    const Clock clock = gClock.load();
    // A test clock's time is converted to UTC, so that clock may return any time spec.
    return clock ? clock().toUTC() : QDateTime::currentDateTimeUtc();
}

void runChecks(const Format& format, const ferovo::Route& route, const QrTicket& ticket,
               const QrTicketFields& fields, const Configuration& configuration, DBManager& db,
               ValidatorResult& result, QDateTime& validationTime)
{
    // A fresh Checks for each call, so entries from an earlier validation never carry over.
    Checks(format, route, ticket, fields, configuration, db, result, validationTime).run();
}

void refuseUnusable(const QString& tag, const QString& templateName, ValidatorResult& result,
                    QDateTime& validationTime)
{
    validationTime = currentUtc();
    // Unlike run(), this sets no ticket data, uid or route info, and the reset clears any left by
    // an earlier result.
    result.reset();
    result.setResult(false);
    result.setDenyReason(ValidatorResult::UnknownReason);
    result.setTimeStamp(validationTime);
    result.setTemplate(templateName);
    qWarning().noquote() << tag + QStringLiteral("No route or no ticket of this format to validate");
}

}  // namespace qrvalidation
