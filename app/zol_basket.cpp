// The driver's basket on the passenger screen, its tickets issued through the database
// service, and the paper tickets that the sales UI has printed.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

#include "app/zol_log.h"
#include "app/zol_p.h"

namespace {

// Integer members of a basket ticket, and its two texts.
const char* const kIntMembers[] = {
    "price",           "fareProductId",    "passengerType", "axisId",         "currentStopId",
    "fromStopGroupId", "fromStopId",       "materialId",    "paymentChannel", "paymentMethodId",
    "routeExecutionId", "routeExecutionUuid", "routeId",   "seatNumber",     "toStopGroupId",
    "toStopId",
};
// Text members may also be absent or null; any other JSON type rejects the ticket.
const char* const kTextMembers[] = {"fareProductName", "departureDate"};

bool isInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    return std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 2147483647.0;
}

// Why a basket ticket cannot be taken as it is; empty when it can.
QString ticketFault(const QJsonValue& entry)
{
    // Checks stop at the first fault, so only one reason is ever returned. Only price and
    // fareProductId must be present; any other integer or text member may be absent or set to
    // null.
    if (!entry.isObject())
        return QStringLiteral("a ticket is not an object");
    const QJsonObject ticket = entry.toObject();
    for (const char* member : {"price", "fareProductId"}) {
        if (!ticket.contains(QLatin1String(member)))
            return QStringLiteral("a ticket lacks \"") + member + "\"";
    }
    for (const char* member : kIntMembers) {
        const QJsonValue value = ticket.value(QLatin1String(member));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!isInteger(value))
            return QStringLiteral("\"") + member + "\" of a ticket is not an integer";
    }
    for (const char* member : kTextMembers) {
        const QJsonValue value = ticket.value(QLatin1String(member));
        if (!value.isUndefined() && !value.isNull() && !value.isString())
            return QStringLiteral("\"") + member + "\" of a ticket is not a text";
    }
    // A price of 0 is accepted; only a price below 0 is refused.
    if (ticket.value(QStringLiteral("price")).toInt() < 0)
        return QStringLiteral("a ticket has a negative price");
    const QJsonValue quantity = ticket.value(QStringLiteral("quantity"));
    // quantity is optional, but when it is present it must be a whole number of 0 or more. Unlike
    // the members above, a null quantity is refused, because isInteger fails for null.
    if (!quantity.isUndefined() && (!isInteger(quantity) || quantity.toInt() < 0))
        return QStringLiteral("a ticket has a negative or mistyped quantity");
    return {};
}

}  // namespace

// The basket value is divided by 100 to give the currency units that showBasket expects: a value
// of 1250 is passed as 12.5.
void ZOLPrivate::showPassengerScreenIdle()
{
    // With no basket, or with an empty one, the idle screen is shown.
    if (!basket || basket->getTicketsInBasket() == 0) {
        passengerScreen.showIdle();
        return;
    }
    const float value = float(double(basket->getValue()) / 100.0);
    passengerScreen.showBasket(basket->getTicketsInBasket(), double(value));
}

void ZOLPrivate::onBasketChanged(const QByteArray& data)
{
    // One issue request at a time: a message that comes during the wait is kept (the
    // latest only) and handled once the wait is over, so an older answer never lands
    // after a newer basket.
    if (mWaiting) {
        ZOL_INFO << "Basket changed while waiting for the database service ===> handled when the answer is in";
        mQueuedBasket = data;
        mBasketWaiting = true;
        return;
    }
    // Once this message is handled, any basket message stored during a database wait is taken up.
    handleBasket(data);
    handleQueuedBasket();
}

void ZOLPrivate::handleQueuedBasket()
{
    // This is a loop because handling the stored message can wait again and store yet another. It
    // stops when nothing is stored or while a wait is still in progress.
    while (mBasketWaiting && !mWaiting) {
        mBasketWaiting = false;
        handleBasket(mQueuedBasket);
    }
}

void ZOLPrivate::handleBasket(const QByteArray& data)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    ZOL_INFO << "Received vaxo/ui/basket/changed message!";
    // An empty message fails to parse but is taken as an empty object, which the tickets check
    // below then refuses. Only non-empty data that cannot be parsed is reported as malformed.
    if (error.error != QJsonParseError::NoError) {
        if (!data.isEmpty()) {
            ZOL_WARNING << "Received malformed data on topic: vaxo/ui/basket/changed";
            return;
        }
        doc = QJsonDocument(QJsonObject());
    }
    // A document that holds an array rather than an object gives an empty object here, so it is
    // refused as lacking tickets.
    const QJsonObject object = doc.object();
    if (!object.contains(QStringLiteral("tickets"))) {
        ZOL_WARNING << "Malformed topic data. 'tickets' key does not exist.";
        return;
    }
    const QJsonValue tickets = object.value(QStringLiteral("tickets"));
    if (!tickets.isArray()) {
        ZOL_WARNING << "Malformed topic data. 'tickets' is not an array. Basket left as it is.";
        return;
    }
    // Every ticket is checked before the basket is touched, so a single bad ticket leaves the
    // whole basket as it was.
    for (const QJsonValue& entry : tickets.toArray()) {
        const QString fault = ticketFault(entry);
        if (!fault.isEmpty()) {
            ZOL_WARNING << "Malformed topic data. " << fault << ". Basket left as it is.";
            return;
        }
    }
    if (!basket) {
        ZOL_INFO << "Error. Basket has not been created.";
        return;
    }

    ZOL_INFO << "Populating basket";
    // populateBasket receives the whole object, not only the tickets array.
    basket->populateBasket(object);
    // Tickets are issued only when the basket still holds some after populating; an empty basket
    // only updates the screen below.
    if (basket->getTicketsInBasket() > 0)
        issueTickets(basket);

    // The passenger screen follows the basket only on the idle and printing screens; in any other
    // state it is left as it is.
    if (state.screenId == IdleUi || state.screenId == TicketPrinting) {
        // Updates are throttled. The first change is shown at once and starts queueBasketTimer for
        // kBasketQueueMs. Changes during that span only set basketQueued, and onQueueBasketTimeout
        // shows the latest basket once when the timer fires.
        if (!queueBasketTimer->isActive()) {
            showPassengerScreenIdle();
            queueBasketTimer->start(kBasketQueueMs);
            basketQueued = false;
        } else {
            ZOL_INFO << "Ticket button pressed too fast ===> basket queued!";
            basketQueued = true;
        }
    } else {
        ZOL_INFO << "State is " << state.screenId << " ===> Do not update passenger screen";
        ZOL_INFO << "Passenger screen will be updated upon entering SCREEN_IDLE(1) state";
    }
}

void ZOLPrivate::onQueueBasketTimeout()
{
    // Nothing changed during the span, so the screen already shows the current basket.
    if (!basketQueued)
        return;
    ZOL_INFO << "Reached timeout and basket queued ===> Update LCD screen";
    showPassengerScreenIdle();
    basketQueued = false;
}

void ZOLPrivate::issueTickets(Basket::Ptr toIssue)
{
    // Builds one object per ticket. Each object carries the same members that ticketFault checks,
    // except quantity, taken from each value of the basket's ticket container.
    QJsonArray request;
    const Basket::Tickets tickets = toIssue->getTickets();
    for (auto it = tickets.cbegin(); it != tickets.cend(); ++it) {
        const Basket::ticket& t = it.value();
        QJsonObject entry;
        entry.insert("axisId", Basket::getAxisId(t));
        entry.insert("currentStopId", Basket::getCurrentStopId(t));
        entry.insert("fareProductId", Basket::getFareProductId(t));
        entry.insert("fareProductName", Basket::getFareProductName(t));
        entry.insert("fromStopId", Basket::getFromStopId(t));
        entry.insert("fromStopGroupId", Basket::getFromStopGroupId(t));
        entry.insert("materialId", Basket::getMaterialId(t));
        entry.insert("passengerType", Basket::getPassengerType(t));
        entry.insert("paymentChannel", Basket::getPaymentChannel(t));
        entry.insert("paymentMethodId", Basket::getPaymentMethodId(t));
        entry.insert("price", Basket::getPrice(t));
        entry.insert("routeExecutionId", Basket::getRouteExecutionId(t));
        entry.insert("routeExecutionUuid", Basket::getRouteExecutionUuid(t));
        entry.insert("routeId", Basket::getRouteId(t));
        entry.insert("seatNumber", Basket::getSeatNumber(t));
        entry.insert("toStopGroupId", Basket::getToStopGroupId(t));
        entry.insert("toStopId", Basket::getToStopId(t));
        entry.insert("departureDate", Basket::getDepartureDate(t));
        request.append(entry);
    }

    // mWaiting is true only around this call, so onBasketChanged stores any basket message that
    // arrives during it instead of handling it.
    mWaiting = true;
    const EMVticketResp::Ptr answer = dbManager.issueEMVTickets(request);
    mWaiting = false;
    // A null answer clears the basket; otherwise the answer's JSON is added to the basket.
    if (answer) {
        const QJsonObject json = answer->toJson();
        ZOL_DEBUG << "DB Response: " << QJsonDocument(json).toJson(QJsonDocument::Compact);
        toIssue->appendDBrespData(json);
    } else {
        toIssue->reset();
        ZOL_CRITICAL << "DBmanager returned null on issueEMVTickets() request ===> Basket cleared!";
    }
}

// Only a changed copy is emitted; state itself is not written here.
void ZOLPrivate::enterPrinting()
{
    setBlocked(BlockedForPrinting, true);
    State s = state;
    s.screenId = TicketPrinting;
    emit stateChanged(s);
}

void ZOLPrivate::leavePrinting()
{
    // A negative value means the sales UI reported no screen, and the idle screen is restored
    // instead.
    const int reported = mUiScreenAfterPrinting;
    setBlocked(BlockedForPrinting, false);
    State s = state;
    // Back to the inspection view when it was opened meanwhile, else to what the sales UI
    // last said it shows: it went on without knowing of the job.
    if (mBlockReasons & BlockedForInspection)
        s.screenId = CardInspection;
    else
        s.screenId = reported >= 0 ? reported : IdleUi;
    emit stateChanged(s);
}

void ZOLPrivate::printingSingleTicketStarted()
{
    // Each start rearms the timeout: if no end arrives within printTimeoutMs, onPrintResultTimer
    // aborts the job.
    printResultTimer->start(printTimeoutMs);
    // A start while already printing is the next ticket of the current job. For example, with
    // printTotal 3 and printRemaining 2, the log reads ticket 2/3.
    if (state.screenId == TicketPrinting) {
        ZOL_INFO << "Printing Ticket (" << printTotal - printRemaining + 1 << "/" << printTotal << ")";
        return;
    }
    // The job is counted when it starts: the basket may change while it prints, and a
    // job always holds at least the ticket that started it.
    printTotal = qMax(1, basket ? basket->getTicketsInBasket() : 0);
    printRemaining = printTotal;
    ZOL_INFO << "Total number of ticket(s) in basket: " << printTotal;
    // A validation result on show is replaced by the basket or idle screen. A throttled basket
    // update that is still due is shown now, and then both timers stop.
    if (resultTimer->isActive())
        showPassengerScreenIdle();
    resultTimer->stop();
    if (queueBasketTimer->isActive())
        onQueueBasketTimeout();
    queueBasketTimer->stop();
    ZOL_INFO << "========>>> Start Printing Ticket(s) ===> Entering TICKET_PRINTING state  <<<=======";
    enterPrinting();
}

void ZOLPrivate::printingSingleTicketEnded(int errorCode)
{
    printResultTimer->stop();
    // The count goes down even on error, so onPrintError names the ticket that failed. For
    // example, with printTotal 3 and printRemaining going from 3 to 2, the log reads 1/3.
    --printRemaining;
    if (errorCode != 0) {
        onPrintError(QStringLiteral("Error(%1)").arg(errorCode));
        return;
    }
    ZOL_INFO << "OK Printing Ticket (" << printTotal - printRemaining << "/" << printTotal << ")";
    // For example, a job with printTotal 2 leaves 1 after the first end and rearms the timer;
    // after the second end it leaves 0 and printing ends.
    if (printRemaining <= 0) {
        ZOL_INFO << "==============>>> Printing Completed! ===> Exiting TICKET_PRINTING state <<<==============";
        leavePrinting();
        return;
    }
    // The next ticket's start is awaited as long as a ticket's end: a job whose next
    // ticket never starts must not hold the validation core for good.
    printResultTimer->start(printTimeoutMs);
}

void ZOLPrivate::printingMultipleTicketsStarted()
{
    // A multiple-ticket job counts as a single unit, so one end closes it.
    printRemaining = 1;
    printTotal = 1;
    printResultTimer->start(printTimeoutMs);
    ZOL_INFO << "========>>> Start Printing Multiple Ticket ===> Entering TICKET_PRINTING state  <<<=======";
    enterPrinting();
}

void ZOLPrivate::printingMultipleTicketsEnded(int errorCode)
{
    printResultTimer->stop();
    if (errorCode != 0) {
        // The count goes down only on error, so the log in onPrintError reads 1/1.
        --printRemaining;
        onPrintError(QStringLiteral("Error(%1)").arg(errorCode));
        return;
    }
    ZOL_INFO << "==============>>> Printing Completed! ===> Exiting TICKET_PRINTING state <<<==============";
    leavePrinting();
}

void ZOLPrivate::onPrintResultTimer()
{
    // A timeout counts as the end of the ticket that was awaited.
    --printRemaining;
    if (state.screenId == TicketPrinting) {
        onPrintError(QStringLiteral("Timeout"));
        return;
    }
    // Outside the printing state only the printing block is released, and no state change is
    // emitted.
    ZOL_INFO << "Printing ticket response timeout occured outside TICKET_PRINTING state ===> Ignore!";
    setBlocked(BlockedForPrinting, false);
}

void ZOLPrivate::onPrintError(const QString& reason)
{
    ZOL_INFO << reason << " Printing Ticket (" << printTotal - printRemaining << "/" << printTotal << ")";
    ZOL_INFO << "===============>>> Printing Aborted! ===> Exiting TICKET_PRINTING state <<<===============";
    // The job is abandoned and its count dropped; leavePrinting then restores the screen the same
    // way it does after a successful job.
    printTotal = 0;
    leavePrinting();
}
