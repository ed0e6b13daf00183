/*
 * Reads one card's blacklist record from the JSON object it holds, converting each field again on
 * every call, and renders all fields as a framed multi-line text block.
 */
#include "data/SCBlacklistEntry.h"

#include "ferovo/Object.h"

#include <QStringList>

int SCBlacklistEntry::id() const
{
    return ferovo::jsonInt(mJson.value(QLatin1String("id")));
}

QString SCBlacklistEntry::uid() const
{
    return ferovo::jsonText(mJson.value(QLatin1String("smartCardBlacklistUid")));
}

QDateTime SCBlacklistEntry::timestamp() const
{
    // The text is parsed as local time with no zone; text that does not match the format gives an
    // invalid QDateTime, which toString prints as an empty string.
    return QDateTime::fromString(ferovo::jsonText(mJson.value(QLatin1String("logDate"))),
                                 QStringLiteral("yyyy-MM-dd'T'hh:mm:ss"));
}

int SCBlacklistEntry::deviceId() const
{
    return ferovo::jsonInt(mJson.value(QLatin1String("deviceId")));
}

int SCBlacklistEntry::cardStatus() const
{
    return ferovo::jsonInt(mJson.value(QLatin1String("status")));
}

SCBlacklistEntry::BlockReason SCBlacklistEntry::blockReason() const
{
    // BlockReason has no named values, so any int the service sends is kept unchanged.
    return static_cast<BlockReason>(ferovo::jsonInt(mJson.value(QLatin1String("reason"))));
}

int SCBlacklistEntry::userId() const
{
    return ferovo::jsonInt(mJson.value(QLatin1String("userId")));
}

QString SCBlacklistEntry::toString() const
{
    QStringList lines;
    lines << QStringLiteral("+--- BLACKLIST ENTRY --------------------");
    lines << QStringLiteral("| Entry ID     : ") + QString::number(id());
    lines << QStringLiteral("| Card UID     : ") + uid();
    lines << QStringLiteral("| Card Status  : ") + QString::number(cardStatus());
    // Printed as its raw number, for the same reason.
    lines << QStringLiteral("| Block Reason : ") + QString::number(static_cast<int>(blockReason()));
    lines << QStringLiteral("| Block Date   : ") + timestamp().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    lines << QStringLiteral("| Block Device : ") + QString::number(deviceId());
    lines << QStringLiteral("| Block User   : ") + QString::number(userId());
    lines << QStringLiteral("+-----------------------------------------");
    // The lines are joined without a trailing newline.
    return lines.join(QLatin1Char('\n'));
}
