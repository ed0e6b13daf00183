#include "qr/qrticket.h"

QrTicket::QrTicket(const char* name)
    : mType(QString::fromUtf8(name))
{
}

QrTicket::~QrTicket() = default;

bool QrTicket::isEmpty() const
{
    return true;
}

QString QrTicket::toString() const
{
    return QString();
}

int QrTicket::id() const
{
    return 0;
}

QString QrTicket::getQrType() const
{
    return mType;
}

void registerQrTicketMetaType()
{
    qRegisterMetaType<std::shared_ptr<QrTicket>>("qrticket_ptr");
}
