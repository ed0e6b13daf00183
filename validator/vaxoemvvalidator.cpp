/*
 * Charges a bank card for the driver's basket of tickets and records the sale. validate casts the
 * tapped card, reads the device record, and runs processCardTransaction. That method writes the
 * basket onto the card image as trip data, checks the reader's error code and the basket, claims
 * the sale, and stores the tickets through the database service. getValidationResult then turns
 * the transaction's deny reason into the ValidatorResult. Most refusals clear the trip data again;
 * a one-card error with a payable basket, and a reader error after the basket checks pass, leave
 * it on the card.
 */
#include "validator/vaxoemvvalidator.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include "cards/vaxoemv/vaxoemv.h"
#include "data/dbmanager.h"
#include "ferovo/trip/route.h"
#include "manager/taggedlog.h"

namespace {

constexpr TaggedLog logLine("[validator::VaxoEMV]");

// Deny codes this file sets itself; 0 in a transaction's denyReason means valid, which is how
// getValidationResult reads it.
constexpr int InternalError = 400;
constexpr int CardInvalid = 200;
constexpr int EmvInternalError = 700;
constexpr int EmvTapOneCard = 704;
constexpr int EmvNoTicketsSelected = 705;
constexpr int EmvTooManyTickets = 706;
constexpr int EmvSelectLessTickets = 718;

// What identifies a sale: the issued tickets, whose ids the back office never gives twice.
QJsonArray saleOf(const Basket& basket)
{
    // The sale is the ordered list of ticket JSON, so the same tickets in another order count as a
    // different sale. An empty basket gives an empty array, which alreadySold never treats as
    // sold.
    QJsonArray tickets;
    const Basket::Tickets current = basket.getTickets();
    for (const Basket::ticket& t : current)
        tickets.append(t.toJson());
    return tickets;
}

// Sales that a bank card paid for, or is paying for while the store call waits. A sale is
// claimed before that wait, because another image of the card may be handled inside it.
// Each validator reads and writes the list on its validation worker; the lock covers the
// workers of successive Validator objects in one process.
constexpr int RememberedSales = 32;
// Guards the claimed-sales list; alreadySold, claimSale and releaseSale each hold it for their
// whole read or write.
QMutex salesMutex;
QList<QJsonArray>& claimedSales()
{
    // Function-local static: one list per process, shared by every VaxoEmvValidator and created on
    // the first call.
    static QList<QJsonArray> sales;
    return sales;
}

}  // namespace

VaxoEmvValidator::VaxoEmvValidator(DBManager& db, std::shared_ptr<Basket> basket)
    : RfidValidator(db)
    , basket(std::move(basket))
    , configuration(nullptr)
{
}

VaxoEmvValidator::~VaxoEmvValidator() = default;

int VaxoEmvValidator::mapEMVerrorToDenyReason(RfidManager::Error error)
{
    // Built once on first use. Each reader code in a list maps to the deny reason before it:
    // reader code 473 gives 704, which processCardTransaction handles as the tap-one-card case,
    // and 400 gives 0, which it handles as no reader error.
    static const QHash<int, int> table = [] {
        QHash<int, int> t;
        const auto add = [&t](int deny, std::initializer_list<int> codes) {
            for (int code : codes)
                t.insert(code, deny);
        };
        add(0, {400});
        add(700, {401, 405, 408, 416, 417, 420, 421, 422, 423, 426, 431, 435});
        add(701, {418, 428, 430, 470, 471, 472, 474});
        add(702, {402, 407, 419, 425, 434, 438, 439});
        add(703, {475});
        add(704, {473});
        add(708, {406});
        add(709, {433, 436, 437});
        add(710, {410});
        add(711, {403, 404, 409, 415, 429});
        add(712, {411});
        add(713, {412});
        add(714, {413});
        add(715, {414});
        add(716, {424});
        add(717, {432});
        return t;
    }();
    // Any reader code not in the table gives EmvInternalError (700).
    return table.value(int(error), EmvInternalError);
}

int VaxoEmvValidator::mapDBerrorToDenyReason(DBManagerPrivate::DBerror error)
{
    // 0 stays 0, the stored case; every other listed id gives a deny code, e.g. database error 203
    // gives 721.
    static const QHash<int, int> table = {
        {0, 0},     {6, 700},   {300, 700}, {601, 707}, {602, 707}, {603, 707}, {604, 707},
        {201, 719}, {202, 720}, {203, 721}, {204, 722}, {205, 723}, {206, 724},
    };
    // An unlisted error id gives EmvInternalError.
    return table.value(error, EmvInternalError);
}

bool VaxoEmvValidator::validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb&)
{
    // Cleared first so that a refusal for a wrong card type does not carry the previous card's
    // outcome.
    result.reset();
    // Only a VaxoEMV card can be charged; any other type is refused as CardInvalid and no
    // transaction is built.
    auto* emv = dynamic_cast<VaxoEMV::Card*>(card);
    if (!emv) {
        logLine.warning() << "Card object creation failed";
        result.setDenyReason(ValidatorResult::CardInvalid);
        return false;
    }
    logLine.info() << "--- VALIDATION START ------------------------------------------";
    // The worker takes its own share of the record that the main thread replaces.
    device = dbManager.device();
    Transaction transaction = createTransaction(emv, route.get());
    const bool stored = processCardTransaction(emv, route.get(), transaction);
    // Built on every path past the cast, refusals included, from the deny reason that
    // processCardTransaction left in the transaction.
    result = getValidationResult(transaction);
    logLine.info() << "--- VALIDATION END --------------------------------------------";
    logLine.info() << "Returned validity value is: " << (stored ? "true" : "false");
    // True only when the tickets were stored; a reader error or any refusal gives false, with the
    // details in result.
    return stored;
}

ValidatorResult VaxoEmvValidator::getResult()
{
    return result;
}

VaxoEmvValidator::Transaction VaxoEmvValidator::createTransaction(VaxoEMV::Card* card, ferovo::Route* route)
{
    // denyReason starts at 0, meaning valid, until a check sets a code.
    Transaction transaction;
    transaction.card = card;
    transaction.route = route;
    return transaction;
}

bool VaxoEmvValidator::alreadySold() const
{
    // Built outside the lock: reading the basket touches no shared state.
    const QJsonArray sale = saleOf(*basket);
    QMutexLocker lock(&salesMutex);
    // An empty sale never counts as sold, so an empty basket gets the empty-basket message rather
    // than the already-paid one.
    return !sale.isEmpty() && claimedSales().contains(sale);
}

bool VaxoEmvValidator::claimSale(const QJsonArray& sale) const
{
    QMutexLocker lock(&salesMutex);
    QList<QJsonArray>& sales = claimedSales();
    // Array equality compares every ticket's JSON in order, so a second tap with the same issued
    // tickets finds its sale here and is refused.
    if (sales.contains(sale))
        return false;
    sales.append(sale);
    // Keeps only the 32 newest sales. Claiming a 33rd drops the oldest, whose tickets could then
    // be claimed again.
    while (sales.size() > RememberedSales)
        sales.removeFirst();
    return true;
}

void VaxoEmvValidator::releaseSale(const QJsonArray& sale) const
{
    QMutexLocker lock(&salesMutex);
    // Removes the first equal entry; claimSale never stores duplicates, so there is at most one.
    claimedSales().removeOne(sale);
}

bool VaxoEmvValidator::checkBasketIssued(std::shared_ptr<Basket> basket) const
{
    const Basket::Tickets tickets = basket->getTickets();
    for (const Basket::ticket& t : tickets) {
        // One ticket without an id makes the whole basket unissued; an empty basket counts as
        // issued.
        if (Basket::getTicketId(t).isEmpty())
            return false;
    }
    return true;
}

bool VaxoEmvValidator::processCardTransaction(VaxoEMV::Card* card, ferovo::Route* route, Transaction& transaction)
{
    logLine.info() << "Process EMV Card Transaction for the following tickets :" << "\n" << basket->toString();
    // Runs before every check, so each refusal path below that clears the EMV tickets is undoing
    // this write.
    prepareCardData(card);

    // Off route, the tap is refused as CardInvalid and the trip data just written is removed.
    if (!route) {
        logLine.warning() << "Card scanned while not on route. Will not be validated.";
        transaction.denyReason = CardInvalid;
        card->clearEMVTickets();
        return false;
    }

    // Only tickets that the database service has issued can be paid for: until its answer
    // comes, the basket holds the sales UI's tickets, which have no ticket id to store the
    // payment against. Tickets that a bank card already paid for are nothing left to pay: a
    // passenger who taps twice is charged once.
    const int inBasket = basket->getTicketsInBasket();
    const bool issued = checkBasketIssued(basket);
    const bool sold = issued && alreadySold();
    // Example: 3 issued tickets not yet sold give 3. If one ticket lacks an id, or the same 3 were
    // claimed before, the result is 0 and the tap ends as EmvNoTicketsSelected below.
    const int ticketsToPay = issued && !sold ? inBasket : 0;

    const int readerCode = card->getEMVerror();
    const int mapped = mapEMVerrorToDenyReason(RfidManager::Error(readerCode));
    transaction.denyReason = mapped;

    // When the reader asks for one card only, a payable basket within the length and amount limits
    // keeps its trip data on the card; otherwise the data is cleared. In both cases the tap fails
    // with 704.
    if (mapped == EmvTapOneCard) {
        logLine.warning() << "RfidManager returned error EMVUseOneCard. Code:" << readerCode;
        if (ticketsToPay > 0 && checkBasketLength(basket) && checkBasketAmounts(basket))
            return false;
        card->clearEMVTickets();
        return false;
    }

    // Zero covers three cases, told apart only in the log: an empty basket, unissued tickets, or
    // tickets already paid.
    if (ticketsToPay == 0) {
        if (inBasket == 0)
            logLine.warning() << "The user basket is empty";
        else if (!issued)
            logLine.warning() << "The tickets in the basket are not issued yet";
        else
            logLine.warning() << "The tickets in the basket are already paid";
        transaction.denyReason = EmvNoTicketsSelected;
        card->clearEMVTickets();
        return false;
    }

    logLine.info() << "Basket Total Amount: " << basket->getValue();

    // Nothing that is no amount to charge goes on to the reader or the database service.
    if (!checkBasketAmounts(basket)) {
        logLine.warning() << "The basket holds no amount that can be charged";
        transaction.denyReason = EmvInternalError;
        card->clearEMVTickets();
        return false;
    }

    // Runs after the amount check, so a basket that is both too long and unpriced is reported as
    // EmvInternalError, not EmvTooManyTickets.
    if (!checkBasketLength(basket)) {
        logLine.warning() << "checkBasketLength() returned false";
        transaction.denyReason = EmvTooManyTickets;
        card->clearEMVTickets();
        return false;
    }

    if (!checkTripDataLength()) {
        logLine.warning() << "checkTripDataLength() returned false";
        transaction.denyReason = EmvSelectLessTickets;
        card->clearEMVTickets();
        return false;
    }

    // A reader error other than 704 is met only after every basket check passes. It leaves the
    // trip data on the card and keeps the mapped code as the deny reason.
    if (mapped != 0) {
        logLine.warning() << "RfidManager returned error after reading card. Code:" << readerCode;
        logLine.warning() << "Trip data will be sent to Lurio FW after an EMV card error";
        return false;
    }

    // Without the unit's device record the sale could not name its terminal.
    if (!device) {
        logLine.critical() << "No device record from the database service yet ===> Purchase refused";
        transaction.denyReason = InternalError;
        card->clearEMVTickets();
        return false;
    }

    // Claimed before the store call: another image of this card handled while it waits
    // finds the sale taken. A failed store gives it back, so the passenger can pay again.
    const QJsonArray sale = saleOf(*basket);
    // Fails when a tap handled during another store call has already claimed these same tickets.
    if (!claimSale(sale)) {
        logLine.warning() << "The tickets in the basket are already paid";
        transaction.denyReason = EmvNoTicketsSelected;
        card->clearEMVTickets();
        return false;
    }
    // 0 means stored; any other value is already a deny code, either from mapDBerrorToDenyReason
    // or InternalError.
    const int stored = storeEMVtickets(card, basket);
    if (stored != 0) {
        releaseSale(sale);
        logLine.critical() << QStringLiteral("Failed to Store tickets in Database : code=%1, reason=%2")
                          .arg(stored)
                          .arg(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(stored)));
        transaction.denyReason = stored;
        card->clearEMVTickets();
        return false;
    }
    // Success leaves denyReason at 0, which getValidationResult reports as a valid result.
    return true;
}

bool VaxoEmvValidator::checkBasketAmounts(std::shared_ptr<Basket> basket) const
{
    // Example: prices 250 and 0 give a total of 250, which passes here. Each price is then
    // checked, and 0 passes because only negative prices fail. A total of 0 fails at once.
    if (basket->hasTicketWithoutPrice() || basket->getValue() <= 0)
        return false;
    const Basket::Tickets tickets = basket->getTickets();
    for (const Basket::ticket& t : tickets) {
        if (t.price < 0)
            return false;
    }
    return true;
}

void VaxoEmvValidator::prepareCardData(VaxoEMV::Card* card)
{
    const Basket::Tickets tickets = basket->getTickets();
    // The amount is marked unknown rather than cast when a ticket has no price or the total is
    // negative, since unsigned(-1) would become a huge amount.
    card->setTicketTimestamp(QDateTime::currentDateTimeUtc());
    const int total = basket->getValue();
    if (basket->hasTicketWithoutPrice() || total < 0)
        card->setTicketsAmountUnknown();
    else
        card->setTicketsAmount(unsigned(total));
    // Empty serial until the device record arrives; such a tap is refused later, after the reader
    // and basket checks.
    card->setTerminalSN(device ? device->uuid() : QString());
    for (const Basket::ticket& t : tickets) {
        VaxoEMV::EMVticketEntry entry;
        entry.setDescription(Basket::getFareProductName(t));
        entry.setTicketId(Basket::getTicketId(t));
        const int price = Basket::getPrice(t);
        // Each entry carries its own amount, marked unknown for a negative price just as the total
        // is.
        if (price < 0)
            entry.setAmountUnknown();
        else
            entry.setAmount(unsigned(price));
        card->addEMVTicketEntry(entry);
    }
}

bool VaxoEmvValidator::checkBasketLength(std::shared_ptr<Basket> basket)
{
    // Example: a limit of 4 with 5 tickets refuses; exactly 4 tickets passes.
    const int limit = configuration.get(QStringLiteral("zol/max_emv_tickets")).toInt();
    const int count = basket->getTicketsInBasket();
    if (count > limit) {
        logLine.info() << "Maximum number of tickets exceeded.";
        logLine.info() << "Currently only " << limit << " tickets can be baught with an EMV card" << " but " << count
               << " have been selected.";
        return false;
    }
    logLine.info() << "Buying " << count << " tickets.";
    return true;
}

bool VaxoEmvValidator::checkTripDataLength()
{
    return true;
}

int VaxoEmvValidator::storeEMVtickets(VaxoEMV::Card* card, std::shared_ptr<Basket> basket)
{
    // Each ticket as the basket writes it (an unknown number as null), with the card's
    // payment data added.
    QJsonArray tickets;
    const Basket::Tickets current = basket->getTickets();
    for (const Basket::ticket& t : current) {
        QJsonObject ticket = t.toJson();
        // The same three card fields go on every ticket, so each stored ticket names the card that
        // paid.
        ticket.insert(QStringLiteral("emvToken"), card->getEMVcardToken());
        ticket.insert(QStringLiteral("PAN"), card->getEMVcardPAN());
        ticket.insert(QStringLiteral("cardBrand"), card->getEMVcardBrand());
        tickets.append(ticket);
    }

    // The request leaves on the main thread while the worker waits in a nested event loop.
    const EMVticketResp::Ptr answer = dbManager.storeEMVticketsData(tickets);
    // A null answer is reported as InternalError, and the caller releases the claimed sale.
    if (!answer) {
        logLine.critical() << "DBmanager returned null on storeEMVTickets() request ===> Return InternalError";
        return InternalError;
    }
    const QJsonObject whole = answer->toJson();
    logLine.debug() << "DB Response: "
                                 << QString::fromUtf8(QJsonDocument(whole).toJson(QJsonDocument::Indented));
    // A missing error object or id reads as 0, which maps to 0: stored.
    const int errorId = whole.value(QStringLiteral("error")).toObject().value(QStringLiteral("id")).toInt(0);
    return mapDBerrorToDenyReason(errorId);
}

ValidatorResult VaxoEmvValidator::getValidationResult(const Transaction& transaction) const
{
    logLine.info() << "Get Validation Result";
    ValidatorResult built;
    // Route info is set only when there was a route; a tap off route still gets card and basket
    // data.
    if (transaction.route)
        built.setRouteInfo(ValidatorResult::RouteInfo::of(*transaction.route));
    built.setTemplate(transaction.card->getTemplate());
    built.setTransactionType(ValidatorResult::EmvValidation);
    built.setDenyReason(ValidatorResult::DenyReason(transaction.denyReason));
    // Valid only when no check set a deny reason.
    built.setResult(transaction.denyReason == 0);
    built.setTimeStamp(QDateTime::currentDateTimeUtc());
    built.setEMVticketsAmount(basket->getValue());
    built.setEMVticketsNr(basket->getTicketsInBasket());
    built.setEMVcardToken(transaction.card->getEMVcardToken());
    built.setEMVcardPAN(transaction.card->getEMVcardPAN());
    built.setEMVcardBrand(transaction.card->getEMVcardBrand());
    // User id only when a device record was read at the start of validation.
    if (device)
        built.setUserId(device->userId());
    built.appendTicketsData(basket);
    // Always asks for write-back, whatever the outcome.
    built.setShouldWriteBack(true);
    return built;
}
