#include "cards/cardjson.h"

#include <QLatin1String>
#include <stdexcept>
#include <string>

namespace cardjson {

const Record TopLevel{"card missing '", "' field in top level"};
const Record Info{"card missing '", "' field in info"};
const Record State{"card missing '", "' field in state"};
const Record TopupLog{"card missing '", "' field in topup log"};
const Record DesUsageLog{"card missing'", "' field in usage log"};
const Record DorUsageLog{"card missing '", "' field in usage log"};
const Record PeriodPass{"card missing'", "' field in periodpass"};
const Record DesStoredJourneys{"card missing'", "' field in stored journeys"};
const Record DorStoredJourney{"card missing '", "' field in stored journey"};

namespace {
const QString TimePattern = QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'");
const QString DatePattern = QStringLiteral("yyyy-MM-dd");
}  // namespace

int toNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The negated comparison also turns NaN away.
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        return 0;
    const int whole = static_cast<int>(d);
    return static_cast<double>(whole) == d ? whole : 0;
}

QString toText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

bool toFlag(const QJsonValue& value)
{
    return value.isBool() && value.toBool();
}

QDate toDate(const QJsonValue& value)
{
    return QDate::fromString(toText(value), DatePattern);
}

QDateTime toTime(const QJsonValue& value)
{
    const QString text = toText(value);
    if (text.size() != 20 || text.at(10) != QLatin1Char('T') || text.at(19) != QLatin1Char('Z'))
        return QDateTime();
    // Date and clock are read apart so that a reading which does not exist in
    // local time (a daylight-saving gap) is not shifted before it becomes UTC.
    const QDate date = QDate::fromString(text.left(10), DatePattern);
    const QTime clock = QTime::fromString(text.mid(11, 8), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    return QDateTime(date, clock, Qt::UTC);
}

QJsonValue fromDate(const QDate& date)
{
    return date.isValid() ? date.toString(DatePattern) : QString();
}

QJsonValue fromTime(const QDateTime& time)
{
    return time.isValid() ? time.toString(TimePattern) : QString();
}

QDate neverDate()
{
    return QDate(1990, 1, 1);
}

QDateTime neverLocal()
{
    return QDateTime(neverDate(), QTime(0, 0), Qt::LocalTime);
}

QDateTime neverUtc()
{
    return QDateTime(neverDate(), QTime(0, 0), Qt::UTC);
}

namespace {
const QMap<int, QString>& productStatusNames()
{
    static const QMap<int, QString> names{
        {12, QStringLiteral("EXPIRED")},
        {15, QStringLiteral("ACTIVE")},
        {16, QStringLiteral("PREALLOCATED")},
        {19, QStringLiteral("BLOCKED")},
        {33, QStringLiteral("PENDING")},
    };
    return names;
}
}  // namespace

QString productStatusToString(int code)
{
    return productStatusNames().value(code, QStringLiteral("UNKNOWN"));
}

QMap<QString, int> productStatusMap()
{
    static const QMap<QString, int> codes = [] {
        QMap<QString, int> reverse;
        const auto& names = productStatusNames();
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            reverse.insert(it.value(), it.key());
        return reverse;
    }();
    return codes;
}

Reader::Reader(const QJsonObject& object, const Record& record)
    : m_object(object), m_record(record)
{
}

bool Reader::has(const char* key) const
{
    return m_object.contains(QLatin1String(key));
}

QJsonValue Reader::value(const char* key) const
{
    const auto it = m_object.constFind(QLatin1String(key));
    if (it == m_object.constEnd())
        missing(key);
    return it.value();
}

void Reader::missing(const char* key) const
{
    throw std::runtime_error(std::string(m_record.prefix) + key + m_record.suffix);
}

}  // namespace cardjson
