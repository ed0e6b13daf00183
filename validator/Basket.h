#pragma once

#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>

// The driver's basket of tickets from the sales UI. One basket lives for the
// whole process: the controller fills it on the main thread, the validation
// worker takes a clone of it for every presented card.
//
// All amounts are integer cents.
class Basket
{
public:
    using Ptr = std::shared_ptr<Basket>;

    // An int field that the database service's answer did not carry (or carried
    // as null). Written as JSON null and never counted in the total.
    static constexpr int Missing = -999;

    struct ticket
    {
        int fareProductId = 0;
        int price = 0;
        int passengerType = 0;
        QString fareProductName;
        int axisId = 0;
        int currentStopId = 0;
        int fromStopGroupId = 0;
        int fromStopId = 0;
        int materialId = 0;
        int paymentChannel = 0;
        int paymentMethodId = 0;
        int routeExecutionId = 0;
        int routeExecutionUuid = 0;
        int routeId = 0;
        int seatNumber = 0;
        int toStopGroupId = 0;
        int toStopId = 0;
        QString ticketId;
        int commisionPrice = 0;
        QString reservationCode;
        bool isOpenTicket = false;
        int zReportId = 0;
        QString departureDate;

        QJsonObject toJson() const;
    };

    // Keyed by fare product id; holds duplicates, the latest added first among equal keys.
    using Tickets = QMap<int, ticket>;

    Basket() = default;
    Basket(const Basket& other);
    Basket& operator=(const Basket& other);

    // An independent copy, taken wholly before or wholly after any concurrent change.
    std::shared_ptr<Basket> clone() const;

    int getValue() const;
    Tickets getTickets() const;
    Tickets getPreviousTickets() const;
    int getTicketsInBasket() const;

    // True while a current ticket came from the database service without a price.
    // Such a basket has no total that a card may be charged.
    bool hasTicketWithoutPrice() const;

    QString toString() const;

    void addTicket(ticket t);
    void reset();
    void populateBasket(const QJsonObject& message);
    void appendDBrespData(const QJsonObject& answer);

    // Field accessors: they read only the given ticket, never the basket.
    static int getFareProductId(const ticket& t) { return t.fareProductId; }
    static int getPrice(const ticket& t) { return t.price; }
    static int getPassengerType(const ticket& t) { return t.passengerType; }
    static QString getFareProductName(const ticket& t) { return t.fareProductName; }
    static int getAxisId(const ticket& t) { return t.axisId; }
    static int getCurrentStopId(const ticket& t) { return t.currentStopId; }
    static int getFromStopGroupId(const ticket& t) { return t.fromStopGroupId; }
    static int getFromStopId(const ticket& t) { return t.fromStopId; }
    static int getMaterialId(const ticket& t) { return t.materialId; }
    static int getPaymentChannel(const ticket& t) { return t.paymentChannel; }
    static int getPaymentMethodId(const ticket& t) { return t.paymentMethodId; }
    static int getRouteExecutionId(const ticket& t) { return t.routeExecutionId; }
    static int getRouteExecutionUuid(const ticket& t) { return t.routeExecutionUuid; }
    static int getRouteId(const ticket& t) { return t.routeId; }
    static int getSeatNumber(const ticket& t) { return t.seatNumber; }
    static int getToStopGroupId(const ticket& t) { return t.toStopGroupId; }
    static int getToStopId(const ticket& t) { return t.toStopId; }
    static QString getTicketId(const ticket& t) { return t.ticketId; }
    static int getCommisionPrice(const ticket& t) { return t.commisionPrice; }
    static QString getReservationCode(const ticket& t) { return t.reservationCode; }
    static bool getIsOpenTicket(const ticket& t) { return t.isOpenTicket; }
    static int getZreportId(const ticket& t) { return t.zReportId; }
    static QString getDepartureDate(const ticket& t) { return t.departureDate; }

private:
    // The controller changes the basket on the main thread while the validation
    // worker clones it; every member below is read and written under this lock.
    mutable QMutex m_mutex;
    int m_value = 0;
    QMultiMap<int, ticket> m_tickets;
    QMultiMap<int, ticket> m_previousTickets;
};
