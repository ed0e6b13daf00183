#pragma once

#include "qr/qrticket.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QVariantMap>

// The "dynamicqr" ticket: the 19 fields of the long Morvane_v1 form plus a tick
// count and a tick interval in seconds (21 pipe-separated fields).
class DynamicQr : public QrTicket
{
public:
    static const QString MyTemplate;

    explicit DynamicQr(QString text);

    bool isEmpty() const override;
    QString toString() const override;
    int id() const override;

    int issuedTicketId() const;
    int axisId() const;
    int userId() const;
    QString deviceUuid() const;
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
    quint16 tickCount() const;
    quint32 tickInterval() const;

    QJsonObject toJson() const;

private:
    QVariantMap mFields;
};
