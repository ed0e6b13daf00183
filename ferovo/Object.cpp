#include "ferovo/Object.h"

#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <limits>

namespace ferovo {

int jsonInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::floor(number) != number)
        return 0;
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

bool jsonFlag(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

double jsonNumber(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : 0.0;
}

QString jsonText(const QJsonValue &value)
{
    if (!value.isString())
        return QString();
    QString text = value.toString();
    // An empty JSON string is a text, not a missing one: it must not bind as NULL.
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

QJsonObject jsonObject(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

QJsonArray jsonArray(const QJsonValue &value)
{
    return value.isArray() ? value.toArray() : QJsonArray();
}

double jsonCoordinate(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const double number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        // "nan" and "inf" are no place on earth.
        return ok && std::isfinite(number) ? number : 0.0;
    }
    return jsonNumber(value);
}

// Saving the fare tables reads one such date per base fare, tens of thousands
// of them, and the general parser works the format out anew on every call. The
// plain 19-character form is read by hand; anything else, and a local time that
// the clock skips, goes to the general parser, which has the last word.
QDateTime localDateTimeFromText(const QString &text)
{
    if (text.size() == 19) {
        const QChar *c = text.constData();
        const auto number = [c](int at, int count, int &value) {
            value = 0;
            for (int i = at; i < at + count; ++i) {
                const ushort digit = c[i].unicode() - ushort('0');
                if (digit > 9)
                    return false;
                value = value * 10 + digit;
            }
            return true;
        };
        int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
        if (c[2] == QLatin1Char('/') && c[5] == QLatin1Char('/') && c[10] == QLatin1Char(' ')
            && c[13] == QLatin1Char(':') && c[16] == QLatin1Char(':') && number(0, 2, day) && number(3, 2, month)
            && number(6, 4, year) && number(11, 2, hour) && number(14, 2, minute) && number(17, 2, second)) {
            const QDate date(year, month, day);
            const QTime time(hour, minute, second);
            if (date.isValid() && time.isValid()) {
                const QDateTime local(date, time, Qt::LocalTime);
                if (local.isValid() && local.date() == date && local.time() == time)
                    return local;
            }
        }
    }
    return QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

template <>
QList<int> getList2<int>(const QJsonArray &array)
{
    QList<int> list;
    list.reserve(array.size());
    for (const QJsonValue &value : array) {
        if (value.isString()) {
            bool ok = false;
            const int number = value.toString().trimmed().toInt(&ok);
            list.append(ok ? number : 0);
        } else {
            list.append(jsonInt(value));
        }
    }
    return list;
}

QVariant sqlText(const QString &text)
{
    return text.isNull() ? QVariant(QVariant::String) : QVariant(text);
}

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compactJson(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QJsonObject jsonObjectFromSql(const QVariant &column)
{
    return QJsonDocument::fromJson(column.toString().toUtf8()).object();
}

QJsonValue jsonFromSqlColumn(const QVariant &column)
{
    if (column.isNull())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue::fromVariant(column);
}

}  // namespace ferovo
