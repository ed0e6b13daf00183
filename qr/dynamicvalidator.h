#pragma once

#include <QDateTime>

#include <memory>

#include "manager/configuration.h"
#include "qr/qrvalidator.h"
#include "validator/validatorresult.h"

class DBManager;

// Validates "dynamicqr" tickets, which are good only during the tick they were made for.
class DynamicValidator : public QrValidator
{
    Q_OBJECT
public:
    DynamicValidator(QObject* parent, DBManager& db);

    void validate(std::shared_ptr<ferovo::Route> route, std::shared_ptr<QrTicket> ticket) override;
    ValidatorResult getResult() override;

private:
    Configuration configuration{nullptr};
    ValidatorResult result;
    QDateTime validationTime;
    DBManager& dbManager;
};
