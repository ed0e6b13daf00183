#pragma once

#include <QMetaType>
#include <QString>

#include <memory>

// A scanned or looked-up QR ticket. The base answers as an empty ticket; the
// formats (Morvane_v1, DynamicQr) override it.
class QrTicket
{
public:
    explicit QrTicket(const char* name);
    virtual ~QrTicket();

    virtual bool isEmpty() const;
    virtual QString toString() const;
    virtual int id() const;

    // "Morvane_v1" or "DynamicQr": picks the validator.
    QString getQrType() const;

private:
    QString mType;
};

using qrticket_ptr = std::shared_ptr<QrTicket>;
Q_DECLARE_METATYPE(std::shared_ptr<QrTicket>)

// Registers std::shared_ptr<QrTicket> as "qrticket_ptr" so tickets travel in queued
// signals; called once by main before any component exists.
void registerQrTicketMetaType();
