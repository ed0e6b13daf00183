#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

#include "validator/validatorresult.h"

namespace ferovo {
class Route;
}
class DBManager;
class RfidCard;
class TicketDb;

// A validator of one card format. The card transaction makes one for each card image,
// calls validate() once and reads getResult(); it keeps the validator until the next card
// image, because the reply to the card write is reported with its result. Lives and runs
// on the validation worker thread.
class RfidValidator : public QObject
{
    Q_OBJECT
public:
    explicit RfidValidator(DBManager& db);
    ~RfidValidator() override;

    // True when the card may travel (or the purchase went through). May change the card in
    // place; the transaction writes it back when the result asks for it. `route` is empty
    // while no route runs. May wait on the database service in a nested event loop, during
    // which further reader events are handled on the same thread.
    virtual bool validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb& db) = 0;
    // A copy of the outcome of the last validate().
    virtual ValidatorResult getResult() = 0;

    // The transaction time of a card: a time on an odd second moves one second back (the
    // milliseconds stay), so that two validators of one tap agree on the time they write.
    static QDateTime standardiseTime(const QDateTime& time);

signals:
    // Emitted during validate() by a validator that recognised a staff card.
    void foundEmployeeCard(const QString& Uid, uint employeeId);

protected:
    DBManager& dbManager;
};
