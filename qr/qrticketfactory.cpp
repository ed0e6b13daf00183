/*
 * Chooses the ticket class from the count that split() gives, so a text with one trailing '|'
 * counts the same as one without it.
 */
#include "qr/qrticketfactory.h"

#include "qr/dynamicqrticket.h"
#include "qr/morvane_v1.h"
#include "qr/qrticket_p.h"

QrTicketFactory::~QrTicketFactory() = default;

QrTicket* QrTicketFactory::create(const QString& text) const
{
    switch (qrfields::split(text).size()) {
    case 21:
        return new DynamicQr(text);
    case 16:
    case 19:
        return new Morvane_v1(text);
    default:
        return nullptr;
    }
}
