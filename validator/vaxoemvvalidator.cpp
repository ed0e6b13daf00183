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

namespace {

const char* const kTag = "[validator::VaxoEMV]";

constexpr int InternalError = 400;
constexpr int CardInvalid = 200;
constexpr int EmvInternalError = 700;
constexpr int EmvTapOneCard = 704;
constexpr int EmvNoTicketsSelected = 705;
constexpr int EmvTooManyTickets = 706;
constexpr int EmvSelectLessTickets = 718;

QDebug info()
{
    return qInfo().noquote().nospace() << kTag;
}

QDebug warning()
{
    return qWarning().noquote().nospace() << kTag;
}

QDebug critical()
{
    return qCritical().noquote().nospace() << kTag;
}

QJsonValue intOrNull(int value)
{
    return value == Basket::Missing ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

// What identifies a sale: the issued tickets, whose ids the back office never gives twice.
QJsonArray saleOf(const Basket& basket)
{
    QJsonArray tickets;
    const Basket::Tickets current = basket.getTickets();
    for (const Basket::ticket& t : current)
        tickets.append(t.toJson());
    return tickets;
}

// The last sale stored, shared by the validators of consecutive cards on the worker.
QMutex soldMutex;
QJsonArray& lastSale()
{
    static QJsonArray sale;
    return sale;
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
    return table.value(int(error), EmvInternalError);
}

int VaxoEmvValidator::mapDBerrorToDenyReason(DBManagerPrivate::DBerror error)
{
    static const QHash<int, int> table = {
        {0, 0},     {6, 700},   {300, 700}, {601, 707}, {602, 707}, {603, 707}, {604, 707},
        {201, 719}, {202, 720}, {203, 721}, {204, 722}, {205, 723}, {206, 724},
    };
    return table.value(error, EmvInternalError);
}

bool VaxoEmvValidator::validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb&)
{
    result.reset();
    auto* emv = dynamic_cast<VaxoEMV::Card*>(card);
    if (!emv) {
        warning() << "Card object creation failed";
        result.setDenyReason(ValidatorResult::CardInvalid);
        return false;
    }
    info() << "--- VALIDATION START ------------------------------------------";
    device = dbManager.device();
    Transaction transaction = createTransaction(emv, route.get());
    const bool stored = processCardTransaction(emv, route.get(), transaction);
    result = getValidationResult(transaction);
    info() << "--- VALIDATION END --------------------------------------------";
    info() << "Returned validity value is: " << (stored ? "true" : "false");
    return stored;
}

ValidatorResult VaxoEmvValidator::getResult()
{
    return result;
}

VaxoEmvValidator::Transaction VaxoEmvValidator::createTransaction(VaxoEMV::Card* card, ferovo::Route* route)
{
    Transaction transaction;
    transaction.card = card;
    transaction.route = route;
    return transaction;
}

bool VaxoEmvValidator::alreadySold() const
{
    const QJsonArray sale = saleOf(*basket);
    QMutexLocker lock(&soldMutex);
    return !sale.isEmpty() && sale == lastSale();
}

void VaxoEmvValidator::markSold() const
{
    const QJsonArray sale = saleOf(*basket);
    QMutexLocker lock(&soldMutex);
    lastSale() = sale;
}

bool VaxoEmvValidator::processCardTransaction(VaxoEMV::Card* card, ferovo::Route* route, Transaction& transaction)
{
    info() << "Process EMV Card Transaction for the following tickets :" << "\n" << basket->toString();
    prepareCardData(card);

    if (!route) {
        warning() << "Card scanned while not on route. Will not be validated.";
        transaction.denyReason = CardInvalid;
        card->clearEMVTickets();
        return false;
    }

    // Tickets that a bank card already paid for are nothing left to pay: a passenger who taps
    // twice is charged once.
    const bool sold = alreadySold();
    const int ticketsToPay = sold ? 0 : basket->getTicketsInBasket();

    const int readerCode = card->getEMVerror();
    const int mapped = mapEMVerrorToDenyReason(RfidManager::Error(readerCode));
    transaction.denyReason = mapped;

    if (mapped == EmvTapOneCard) {
        warning() << "RfidManager returned error EMVUseOneCard. Code:" << readerCode;
        if (ticketsToPay > 0 && checkBasketLength(basket) && checkBasketAmounts(basket))
            return false;
        card->clearEMVTickets();
        return false;
    }

    if (ticketsToPay == 0) {
        if (sold)
            warning() << "The tickets in the basket are already paid";
        else
            warning() << "The user basket is empty";
        transaction.denyReason = EmvNoTicketsSelected;
        card->clearEMVTickets();
        return false;
    }

    info() << "Basket Total Amount: " << basket->getValue();

    // Nothing that is no amount to charge goes on to the reader or the database service.
    if (!checkBasketAmounts(basket)) {
        warning() << "The basket holds no amount that can be charged";
        transaction.denyReason = EmvInternalError;
        card->clearEMVTickets();
        return false;
    }

    if (!checkBasketLength(basket)) {
        warning() << "checkBasketLength() returned false";
        transaction.denyReason = EmvTooManyTickets;
        card->clearEMVTickets();
        return false;
    }

    if (!checkTripDataLength()) {
        warning() << "checkTripDataLength() returned false";
        transaction.denyReason = EmvSelectLessTickets;
        card->clearEMVTickets();
        return false;
    }

    if (mapped != 0) {
        warning() << "RfidManager returned error after reading card. Code:" << readerCode;
        warning() << "Trip data will be sent to Lurio FW after an EMV card error";
        return false;
    }

    // Without the unit's device record the sale could not name its terminal.
    if (!device) {
        critical() << "No device record from the database service yet ===> Purchase refused";
        transaction.denyReason = InternalError;
        card->clearEMVTickets();
        return false;
    }

    const int stored = storeEMVtickets(card, basket);
    if (stored != 0) {
        critical() << QStringLiteral("Failed to Store tickets in Database : code=%1, reason=%2")
                          .arg(stored)
                          .arg(ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(stored)));
        transaction.denyReason = stored;
        card->clearEMVTickets();
        return false;
    }
    markSold();
    return true;
}

bool VaxoEmvValidator::checkBasketAmounts(std::shared_ptr<Basket> basket) const
{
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
    card->setTicketTimestamp(QDateTime::currentDateTimeUtc());
    const int total = basket->getValue();
    if (basket->hasTicketWithoutPrice() || total < 0)
        card->setTicketsAmountUnknown();
    else
        card->setTicketsAmount(unsigned(total));
    card->setTerminalSN(device ? device->uuid() : QString());
    for (const Basket::ticket& t : tickets) {
        VaxoEMV::EMVticketEntry entry;
        entry.setDescription(Basket::getFareProductName(t));
        entry.setTicketId(Basket::getTicketId(t));
        const int price = Basket::getPrice(t);
        if (price < 0)
            entry.setAmountUnknown();
        else
            entry.setAmount(unsigned(price));
        card->addEMVTicketEntry(entry);
    }
}

bool VaxoEmvValidator::checkBasketLength(std::shared_ptr<Basket> basket)
{
    const int limit = configuration.get(QStringLiteral("zol/max_emv_tickets")).toInt();
    const int count = basket->getTicketsInBasket();
    if (count > limit) {
        info() << "Maximum number of tickets exceeded.";
        info() << "Currently only " << limit << " tickets can be baught with an EMV card" << " but " << count
               << " have been selected.";
        return false;
    }
    info() << "Buying " << count << " tickets.";
    return true;
}

bool VaxoEmvValidator::checkTripDataLength()
{
    return true;
}

int VaxoEmvValidator::storeEMVtickets(VaxoEMV::Card* card, std::shared_ptr<Basket> basket)
{
    QJsonArray tickets;
    const Basket::Tickets current = basket->getTickets();
    for (const Basket::ticket& t : current) {
        tickets.append(QJsonObject{
            {QStringLiteral("axisId"), intOrNull(t.axisId)},
            {QStringLiteral("currentStopId"), intOrNull(t.currentStopId)},
            {QStringLiteral("fareProductId"), intOrNull(t.fareProductId)},
            {QStringLiteral("fromStopId"), intOrNull(t.fromStopId)},
            {QStringLiteral("fromStopGroupId"), intOrNull(t.fromStopGroupId)},
            {QStringLiteral("materialId"), intOrNull(t.materialId)},
            {QStringLiteral("passengerType"), intOrNull(t.passengerType)},
            {QStringLiteral("paymentChannel"), intOrNull(t.paymentChannel)},
            {QStringLiteral("paymentMethodId"), intOrNull(t.paymentMethodId)},
            {QStringLiteral("price"), intOrNull(t.price)},
            {QStringLiteral("routeExecutionId"), intOrNull(t.routeExecutionId)},
            {QStringLiteral("routeExecutionUuid"), intOrNull(t.routeExecutionUuid)},
            {QStringLiteral("routeId"), intOrNull(t.routeId)},
            {QStringLiteral("seatNumber"), intOrNull(t.seatNumber)},
            {QStringLiteral("toStopGroupId"), intOrNull(t.toStopGroupId)},
            {QStringLiteral("toStopId"), intOrNull(t.toStopId)},
            {QStringLiteral("commisionPrice"), intOrNull(t.commisionPrice)},
            {QStringLiteral("zReportId"), intOrNull(t.zReportId)},
            {QStringLiteral("ticketId"), t.ticketId},
            {QStringLiteral("fareProductName"), t.fareProductName},
            {QStringLiteral("reservationCode"), t.reservationCode},
            {QStringLiteral("departureDate"), t.departureDate},
            {QStringLiteral("isOpenTicket"), t.isOpenTicket},
            {QStringLiteral("emvToken"), card->getEMVcardToken()},
            {QStringLiteral("PAN"), card->getEMVcardPAN()},
            {QStringLiteral("cardBrand"), card->getEMVcardBrand()},
        });
    }

    const EMVticketResp::Ptr answer = dbManager.storeEMVticketsData(tickets);
    if (!answer) {
        critical() << "DBmanager returned null on storeEMVTickets() request ===> Return InternalError";
        return InternalError;
    }
    const QJsonObject whole = answer->toJson();
    qDebug().noquote().nospace() << kTag << "DB Response: "
                                 << QString::fromUtf8(QJsonDocument(whole).toJson(QJsonDocument::Indented));
    const int errorId = whole.value(QStringLiteral("error")).toObject().value(QStringLiteral("id")).toInt(0);
    return mapDBerrorToDenyReason(errorId);
}

ValidatorResult VaxoEmvValidator::getValidationResult(const Transaction& transaction) const
{
    info() << "Get Validation Result";
    ValidatorResult built;
    if (transaction.route) {
        ValidatorResult::RouteInfo routeInfo;
        routeInfo.axisId = transaction.route->getAxisId();
        routeInfo.routeExecutionId = transaction.route->getRouteExecution().tripsExecutionId;
        routeInfo.routeId = transaction.route->getRouteExecution().tripsRouteId;
        routeInfo.stopId = transaction.route->getCurrentStop().getId();
        routeInfo.stopGroupId = transaction.route->getCurrentStopGroup().getId();
        built.setRouteInfo(routeInfo);
    }
    built.setTemplate(transaction.card->getTemplate());
    built.setTransactionType(ValidatorResult::EmvValidation);
    built.setDenyReason(ValidatorResult::DenyReason(transaction.denyReason));
    built.setResult(transaction.denyReason == 0);
    built.setTimeStamp(QDateTime::currentDateTimeUtc());
    built.setEMVticketsAmount(basket->getValue());
    built.setEMVticketsNr(basket->getTicketsInBasket());
    built.setEMVcardToken(transaction.card->getEMVcardToken());
    built.setEMVcardPAN(transaction.card->getEMVcardPAN());
    built.setEMVcardBrand(transaction.card->getEMVcardBrand());
    if (device)
        built.setUserId(device->userId());
    built.appendTicketsData(basket);
    built.setShouldWriteBack(true);
    return built;
}
