#pragma once

#include <QJsonArray>
#include <QString>

#include <memory>

#include "data/dbmanager_p.h"
#include "manager/configuration.h"
#include "peers/rfidmanager.h"
#include "validator/Basket.h"
#include "validator/rfidvalidator.h"
#include "validator/validatorresult.h"

namespace ferovo {
class Route;
}
namespace VaxoEMV {
class Card;
}

// A bank card pays for the driver's basket: the basket goes onto the card image as trip data,
// which the reader completes the payment with, and the bought tickets are stored through the
// database service. Works on the card transaction's own copy of the basket, on the worker.
class VaxoEmvValidator : public RfidValidator
{
    Q_OBJECT
public:
    struct Transaction
    {
        VaxoEMV::Card* card = nullptr;
        ferovo::Route* route = nullptr;
        int denyReason = 0;
    };

    VaxoEmvValidator(DBManager& db, std::shared_ptr<Basket> basket);
    ~VaxoEmvValidator() override;

    // True when the sale was stored; the outcome is in getResult().
    bool validate(RfidCard* card, std::shared_ptr<ferovo::Route> route, TicketDb& db) override;
    ValidatorResult getResult() override;

    static int mapEMVerrorToDenyReason(RfidManager::Error error);
    static int mapDBerrorToDenyReason(DBManagerPrivate::DBerror error);

private:
    Transaction createTransaction(VaxoEMV::Card* card, ferovo::Route* route);
    bool processCardTransaction(VaxoEMV::Card* card, ferovo::Route* route, Transaction& transaction);
    void prepareCardData(VaxoEMV::Card* card);
    bool checkBasketLength(std::shared_ptr<Basket> basket);
    bool checkTripDataLength();
    // A basket the card may be charged for: every ticket priced, none below zero, a total above.
    bool checkBasketAmounts(std::shared_ptr<Basket> basket) const;
    int storeEMVtickets(VaxoEMV::Card* card, std::shared_ptr<Basket> basket);
    ValidatorResult getValidationResult(const Transaction& transaction) const;

    // Every ticket of the basket was issued by the database service (carries its ticket id).
    bool checkBasketIssued(std::shared_ptr<Basket> basket) const;
    // The tickets of this basket were paid by a bank card, or are being paid.
    bool alreadySold() const;
    // Takes the sale for this card: false when it is paid or being paid already.
    bool claimSale(const QJsonArray& sale) const;
    void releaseSale(const QJsonArray& sale) const;

    std::shared_ptr<Basket> basket;
    Configuration configuration;
    ValidatorResult result;
    // Read once per card: the database service may replace it meanwhile.
    Device::Ptr device;
};
