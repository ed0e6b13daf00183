#pragma once

#include "cards/rfidcard.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// Contactless bank card, template "EMV". The reader carries out the bank side
// itself; the image read holds the card's token, PAN and brand and, when the
// reader failed, its error code. The image written back holds only the trip
// data of the purchase, with which the reader completes the transaction.
namespace VaxoEMV {

class EMVticketEntry
{
public:
    EMVticketEntry() = default;
    virtual ~EMVticketEntry() = default;

    void setDescription(const QString& value) { description = value; }
    void setTicketId(const QString& value) { ticketId = value; }
    void setAmount(unsigned value)
    {
        amount = value;
        amountKnown = true;
    }
    // A ticket without a known price: written as null, never as a number the reader could charge.
    void setAmountUnknown()
    {
        amount = 0;
        amountKnown = false;
    }
    bool hasAmount() const { return amountKnown; }

    QString getDescription() const { return description; }
    QString getTicketId() const { return ticketId; }
    unsigned getAmount() const { return amount; }

    QJsonObject toJson() const;

private:
    QString description;
    QString ticketId;
    unsigned amount = 0;
    bool amountKnown = true;
};

class Card : public RfidCard
{
public:
    static const QString MyTemplate;
    // Nothing reads it: a bank card is never version-checked.
    static const QList<int> SupportedVersions;
    // The error code of an image that reports no reader error.
    static constexpr int NoError = 400;

    // Throws std::runtime_error naming the first missing key.
    explicit Card(const QJsonObject& image);
    ~Card() override = default;

    QString getTemplate() const override { return m_template; }
    QString getUid() const override { return uid; }
    int getType() const override { return type; }
    QJsonObject toJson() const override;

    QString getEMVcardToken() const { return emvToken; }
    QString getEMVcardPAN() const { return pan; }
    QString getEMVcardBrand() const { return cardBrand; }
    int getEMVerror() const { return errorCode; }

    void setTicketTimestamp(QDateTime value) { ticketTimestamp = value; }
    void setTicketsAmount(unsigned value)
    {
        ticketsAmount = value;
        ticketsAmountKnown = true;
    }
    // A total that is no amount to charge: written as null.
    void setTicketsAmountUnknown()
    {
        ticketsAmount = 0;
        ticketsAmountKnown = false;
    }
    void setTerminalSN(QString value) { terminalSN = value; }
    void addEMVTicketEntry(const EMVticketEntry& entry) { tickets.append(entry); }
    void clearEMVTickets() { tickets.clear(); }

private:
    QString m_template;
    QString uid;
    int type = 0;
    QDateTime ticketTimestamp;
    unsigned ticketsAmount = 0;
    bool ticketsAmountKnown = true;
    QString terminalSN;
    QString emvToken;
    QString pan;
    QString cardBrand;
    int errorCode = NoError;
    QList<EMVticketEntry> tickets;
};

}  // namespace VaxoEMV
