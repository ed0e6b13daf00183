/*
 * Maps the type name a ticket reports to its validator by exact string match; a null ticket or an
 * unknown name gives null. The new validator gets `parent` as its QObject parent and uses `db`.
 */
#include "qr/qrvalidatorfactory.h"

#include "qr/dynamicvalidator.h"
#include "qr/morvanevalidator_v1.h"
#include "qr/qrticket.h"

QrValidatorFactory::~QrValidatorFactory() = default;

QrValidator* QrValidatorFactory::create(std::shared_ptr<QrTicket> ticket, QObject* parent, DBManager& db) const
{
    if (!ticket)
        return nullptr;
    const QString type = ticket->getQrType();
    if (type == QLatin1String("DynamicQr"))
        return new DynamicValidator(parent, db);
    if (type == QLatin1String("Morvane_v1"))
        return new MorvaneValidator_v1(parent, db);
    return nullptr;
}
