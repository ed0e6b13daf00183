#pragma once

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <initializer_list>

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

// The named-field map that both ticket formats keep, and the accessors they share.
// Every accessor reads only the map; a key never filled gives false, 0 or an empty
// text.
class QrTicketFields
{
public:
    int issuedTicketId() const;
    int axisId() const;
    int userId() const;
    // The text of the field; a database record's uuid counts only as a JSON string.
    QString deviceUuid() const;
    int issueTimestamp() const;
    // The issue time in UTC, its seconds taken as unsigned.
    QDateTime issueDateTime() const;
    // Local calendar date of the expiry; 0 gives the local date of the epoch.
    QDate expiryDate() const;
    int fareProductId() const;
    bool openTicket() const;
    QString ticketType() const;
    qint64 passengerTypeId() const;
    bool validityStartDateIsNull() const;
    // Local time; invalid when the ticket has no validity start.
    QDateTime validityStartDate() const;
    int lifeSpan() const;
    int carrierId() const;

protected:
    // Tickets are owned through QrTicket; never delete one through this part.
    ~QrTicketFields() = default;

    bool emptyFlag() const;
    // Opens a pipe text of one of `counts` fields: fills fields 1-16 and returns all
    // parts. An empty text, or one of another count (after `warning`), leaves an
    // empty ticket and returns no parts.
    QStringList parseText(const QString& text, std::initializer_list<int> counts, const QString& warning);

    QVariantMap mFields;
};

using qrticket_ptr = std::shared_ptr<QrTicket>;
Q_DECLARE_METATYPE(std::shared_ptr<QrTicket>)

// Registers std::shared_ptr<QrTicket> as "qrticket_ptr" so tickets travel in queued
// signals; called once by main before any component exists.
void registerQrTicketMetaType();
