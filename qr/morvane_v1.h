#pragma once

#include "qr/qrticket.h"

#include <QJsonObject>

// The "mor_vane_v1" QR ticket: 16 or 19 pipe-separated fields, or the database
// service's record of a ticket that was already validated.
class Morvane_v1 : public QrTicket, public QrTicketFields
{
public:
    static const QString MyTemplate;

    explicit Morvane_v1(QString text);
    explicit Morvane_v1(const QJsonObject& record);

    bool isEmpty() const override;
    QString toString() const override;
    int id() const override;

    qint64 fromStopGroupId() const;
    qint64 toStopGroupId() const;

    QJsonObject toJson() const;
};
