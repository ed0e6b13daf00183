/*
 * Validates a DynamicQr by giving the shared checks a format description whose tick check compares
 * the tick number elapsed since a start time with the ticket's tick count. validate refuses a
 * missing route or a ticket of another type at once. Otherwise runChecks fills result and
 * validationTime. validated is emitted on both paths, and getResult then returns the outcome.
 */
#include "qr/dynamicvalidator.h"

#include <QDebug>

#include "qr/dynamicqrticket.h"
#include "qr/qrvalidator_p.h"

namespace {

const QString kTag = QStringLiteral("[DynamicQr] ");

// Whether the whole tick intervals since `start` are the ticket's tick count.
bool inItsTick(const DynamicQr& ticket, const QDateTime& start)
{
    // Whole seconds: the start carries no milliseconds. The low 32 bits, as the
    // issuer counts them.
    const quint32 elapsed = static_cast<quint32>(start.secsTo(qrvalidation::currentUtc()));
    const quint32 interval = ticket.tickInterval();
    // A zero interval would divide by zero, so it counts as tick 0 and only a tick count of 0
    // passes. For example, 125 s elapsed at a 60 s interval is tick 2.
    const quint32 computed = interval == 0 ? 0u : elapsed / interval;
    if (computed == ticket.tickCount())
        return true;
    qWarning().noquote() << kTag + QStringLiteral("Tick Count calculated : ") + QString::number(computed)
            + QStringLiteral(" , does not match Qr tick count : ") + QString::number(ticket.tickCount());
    return false;
}

}  // namespace

DynamicValidator::DynamicValidator(QObject* parent, DBManager& db)
    : QrValidator(parent)
    , dbManager(db)
{
}

void DynamicValidator::validate(std::shared_ptr<ferovo::Route> route, std::shared_ptr<QrTicket> ticket)
{
    const std::shared_ptr<DynamicQr> dynamic = std::dynamic_pointer_cast<DynamicQr>(ticket);
    if (!route || !dynamic) {
        qrvalidation::refuseUnusable(kTag, DynamicQr::MyTemplate, result, validationTime);
        emit validated();
        return;
    }

    qrvalidation::Format format;
    format.tag = kTag;
    format.scannedLine = QStringLiteral("Dynamic Qr ticket scanned: ");
    format.templateName = DynamicQr::MyTemplate;
    format.ticketJson = dynamic->toJson();
    // The lambda captures the shared pointer by value, which keeps the ticket alive for as long as
    // the lambda exists.
    format.checkTicks = [dynamic](const QDateTime& start) { return inItsTick(*dynamic, start); };
    qrvalidation::runChecks(format, *route, *dynamic, *dynamic, configuration, dbManager, result, validationTime);
    emit validated();
}

ValidatorResult DynamicValidator::getResult()
{
    return result;
}
