#pragma once

#include <QObject>

#include <memory>

#include "validator/validatorresult.h"

class QrTicket;

namespace ferovo {
class Route;
}

// Validates one scanned QR ticket of its own format against the current route.
class QrValidator : public QObject
{
    Q_OBJECT
public:
    explicit QrValidator(QObject* parent);

    // Runs the checks and leaves the outcome for getResult(); emits validated() once,
    // last, on every path.
    virtual void validate(std::shared_ptr<ferovo::Route> route, std::shared_ptr<QrTicket> ticket) = 0;
    // The outcome of the last validate(); a default result before any.
    virtual ValidatorResult getResult() = 0;

signals:
    void validated();
};
