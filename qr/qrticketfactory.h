#pragma once

#include <QString>

class QrTicket;

// Picks the QR ticket format by the number of pipe-separated fields.
class QrTicketFactory
{
public:
    virtual ~QrTicketFactory();

    // A new ticket owned by the caller: 21 fields make a DynamicQr, 16 or 19 a
    // Morvane_v1; null for any other count.
    QrTicket* create(const QString& text) const;
};
