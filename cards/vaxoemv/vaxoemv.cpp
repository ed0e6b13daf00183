/*
 * Builds a bank card from the reader's image and produces the image written back. The constructor
 * takes uid, type and template from the top level, and token, PAN and brand from data. errorCode
 * is read only when an error object exists and otherwise stays NoError. toJson writes neither uid
 * nor type; the terminal, sale time, total and tickets all come from the setters.
 */
#include "cards/vaxoemv/vaxoemv.h"

#include "cards/cardjson.h"

#include <QJsonArray>

using cardjson::Reader;

namespace VaxoEMV {

const QString Card::MyTemplate = QStringLiteral("EMV");
const QList<int> Card::SupportedVersions{1};

QJsonObject EMVticketEntry::toJson() const
{
    // Amounts are cast to int for JSON, and an unknown amount is written as null.
    return QJsonObject{
        {QStringLiteral("d"), description},
        {QStringLiteral("t"), ticketId},
        {QStringLiteral("a"), amountKnown ? QJsonValue(static_cast<int>(amount)) : QJsonValue(QJsonValue::Null)},
    };
}

Card::Card(const QJsonObject& image)
{
    const Reader top(image, cardjson::TopLevel);
    uid = top.text("uid");
    type = top.number("type");
    m_template = top.text("template");
    const Reader data(top.object("data"), cardjson::TopLevel);
    emvToken = data.text("EMVtoken");
    pan = data.text("PAN");
    cardBrand = data.text("cardBrand");

    if (top.has("error")) {
        const Reader error(top.object("error"), cardjson::TopLevel);
        errorCode = error.number("code");
    }
}

QJsonObject Card::toJson() const
{
    QJsonArray entries;
    // Tickets keep the order they were added in.
    for (const EMVticketEntry& entry : tickets)
        entries.append(entry.toJson());

    // The reader wants the sale time as a plain clock reading, no zone suffix.
    const QString time = ticketTimestamp.isValid() ? cardjson::clockText(ticketTimestamp) : QString();
    const QJsonObject tripData{
        {QStringLiteral("SN"), terminalSN},
        {QStringLiteral("dt"), time},
        {QStringLiteral("am"),
         ticketsAmountKnown ? QJsonValue(static_cast<int>(ticketsAmount)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("tk"), entries},
    };
    return QJsonObject{
        {QStringLiteral("template"), m_template},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("tripData"), tripData}}},
    };
}

}  // namespace VaxoEMV
