/*
 * Holds a card holder as the back office's JSON object, and its getters and setters read and write
 * fields straight in that object. toJson() therefore hands on what was received, plus any setter
 * changes. Only the last-access time is kept beside the JSON. Dates go in as local-time text and
 * come out in UTC, to the second.
 */
#include "ferovo/Customer.h"

#include "ferovo/Object.h"

#include <QStringList>

namespace ferovo {

namespace {
const QString kDateFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");
const QString kLogDateFormat = QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'");

// Both a null and an empty string become JSON null.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}
}  // namespace

int Customer::id() const
{
    return jsonInt(mJson.value(QLatin1String("id")));
}

QString Customer::uuid() const
{
    return jsonText(mJson.value(QLatin1String("uuid")));
}

QString Customer::smartCardUuid() const
{
    return jsonText(mJson.value(QLatin1String("smartCardUuid")));
}

QString Customer::type() const
{
    // The code sits inside the nested "passengerType" object.
    return jsonText(jsonObject(mJson.value(QLatin1String("passengerType"))).value(QLatin1String("code")));
}

QString Customer::firstname() const
{
    // The first name lives under the JSON key "name", and the last name under "surname".
    return jsonText(mJson.value(QLatin1String("name")));
}

QString Customer::lastname() const
{
    return jsonText(mJson.value(QLatin1String("surname")));
}

QString Customer::email() const
{
    return jsonText(mJson.value(QLatin1String("email")));
}

QString Customer::mobile() const
{
    return jsonText(mJson.value(QLatin1String("mobile")));
}

QString Customer::image() const
{
    return jsonText(mJson.value(QLatin1String("image")));
}

QDateTime Customer::accountCreationDate() const
{
    return localDateTimeFromText(jsonText(mJson.value(QLatin1String("accountCreationDate")))).toUTC();
}

void Customer::setId(int id)
{
    mJson.insert(QLatin1String("id"), id);
}

void Customer::setUuid(const QString &uuid)
{
    // Unlike the card UUID, a null UUID is written as an empty string, never as JSON null.
    mJson.insert(QLatin1String("uuid"), uuid.isNull() ? QLatin1String("") : uuid);
}

void Customer::setSmartCardUuid(const QString &uuid)
{
    mJson.insert(QLatin1String("smartCardUuid"), textOrNull(uuid));
}

void Customer::setType(const QString &code)
{
    // Replaces the whole passengerType object, so any field besides the code is dropped.
    mJson.insert(QLatin1String("passengerType"), QJsonObject{{QLatin1String("code"), code}});
}

void Customer::setFirstname(const QString &name)
{
    mJson.insert(QLatin1String("name"), name);
}

void Customer::setLastname(const QString &name)
{
    mJson.insert(QLatin1String("surname"), name);
}

void Customer::setEmail(const QString &email)
{
    mJson.insert(QLatin1String("email"), email);
}

void Customer::setMobile(const QString &mobile)
{
    mJson.insert(QLatin1String("mobile"), mobile);
}

void Customer::setImage(const QString &path)
{
    mJson.insert(QLatin1String("image"), textOrNull(path));
}

void Customer::setAccountCreationDate(const QDateTime &date)
{
    // Milliseconds are lost in the text. accountCreationDate() reads the text back in the same
    // local time, so 08:30:00 local comes back as the same instant in UTC.
    mJson.insert(QLatin1String("accountCreationDate"), date.toLocalTime().toString(kDateFormat));
}

QString Customer::toString() const
{
    QStringList lines;
    // Names, email and mobile stay out of these lines.
    lines << QStringLiteral("--- CUSTOMER INFO ------------------------------------");
    lines << QStringLiteral("ID / UUID   : %1 / %2").arg(QString::number(id()), uuid());
    lines << QStringLiteral("Card UUID   : ") + smartCardUuid();
    lines << QStringLiteral("Type        : ") + type();
    lines << QStringLiteral("Image       : ") + image();
    lines << QStringLiteral("Created     : ") + accountCreationDate().toString(kLogDateFormat);
    lines << QStringLiteral("Last Access : ") + mLastAccessTime.toString(kLogDateFormat);
    lines << QStringLiteral("------------------------------------------------------");
    return lines.join(QLatin1Char('\n'));
}

}  // namespace ferovo
