#pragma once

#include <QDateTime>

#include <memory>

#include "manager/configuration.h"
#include "qr/qrvalidator.h"
#include "validator/validatorresult.h"

class DBManager;
class Morvane_v1;

// Validates "mor_vane_v1" tickets and names their origin and destination stop groups
// from the back office's route data.
class MorvaneValidator_v1 : public QrValidator
{
    Q_OBJECT
public:
    MorvaneValidator_v1(QObject* parent, DBManager& db);

    void validate(std::shared_ptr<ferovo::Route> route, std::shared_ptr<QrTicket> ticket) override;
    ValidatorResult getResult() override;

    // Origin and destination stop-group names in the display language; left empty
    // without route data or for a group it does not hold.
    void setStopGroupNames(std::shared_ptr<Morvane_v1> ticket);

private:
    Configuration configuration{nullptr};
    ValidatorResult result;
    QDateTime validationTime;
    DBManager& dbManager;
};
