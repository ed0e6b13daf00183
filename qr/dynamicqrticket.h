#pragma once

#include "qr/qrticket.h"

#include <QJsonObject>

// The "dynamicqr" ticket: the 19 fields of the long Morvane_v1 form plus a tick
// count and a tick interval in seconds (21 pipe-separated fields).
class DynamicQr : public QrTicket, public QrTicketFields
{
public:
    static const QString MyTemplate;

    explicit DynamicQr(QString text);

    bool isEmpty() const override;
    QString toString() const override;
    int id() const override;

    quint16 tickCount() const;
    quint32 tickInterval() const;

    QJsonObject toJson() const;
};
