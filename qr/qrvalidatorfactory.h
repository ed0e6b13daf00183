#pragma once

#include <memory>

class DBManager;
class QObject;
class QrTicket;
class QrValidator;

// Picks the validator of a ticket's format.
class QrValidatorFactory
{
public:
    virtual ~QrValidatorFactory();

    // A new validator, a QObject child of `parent`: a DynamicValidator for "DynamicQr",
    // a MorvaneValidator_v1 for "Morvane_v1"; null for any other format or no ticket.
    QrValidator* create(std::shared_ptr<QrTicket> ticket, QObject* parent, DBManager& db) const;
};
