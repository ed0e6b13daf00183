#pragma once

#include "qr/qrticket.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QVariantMap>

// The "mor_vane_v1" QR ticket: 16 or 19 pipe-separated fields, or the database
// service's record of a ticket that was already validated.
class Morvane_v1 : public QrTicket
{
public:
    static const QString MyTemplate;

    explicit Morvane_v1(QString text);
    explicit Morvane_v1(const QJsonObject& record);

    bool isEmpty() const override;
    QString toString() const override;
    int id() const override;

    int issuedTicketId() const;
    int axisId() const;
    int userId() const;
    QString deviceUuid() const;
    qint64 fromStopGroupId() const;
    qint64 toStopGroupId() const;
    int issueTimestamp() const;
    QDateTime issueDateTime() const;
    QDate expiryDate() const;
    int fareProductId() const;
    bool openTicket() const;
    QString ticketType() const;
    qint64 passengerTypeId() const;
    bool validityStartDateIsNull() const;
    QDateTime validityStartDate() const;
    int lifeSpan() const;
    int carrierId() const;

    QJsonObject toJson() const;

private:
    QVariantMap mFields;
};
