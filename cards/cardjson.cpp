/*
 * Converts card JSON values to numbers, texts, flags, dates and times and back. A value of the
 * wrong type falls back to 0, empty text, false or an invalid date instead of failing. Reader is
 * the only source of errors: it throws a runtime_error built from the record's prefix and suffix
 * when a key is absent. Dates and times are parsed at fixed positions and kept as UTC clock
 * readings with no zone conversion, and the envelope, state and product writers are built on these
 * conversions.
 */
#include "cards/cardjson.h"

#include <QLatin1String>
#include <stdexcept>
#include <string>

namespace cardjson {

// Each pair frames the key in the message that Reader::missing builds, so key uid in TopLevel
// gives: card missing 'uid' field in top level.
const Record TopLevel{"card missing '", "' field in top level"};
const Record Info{"card missing '", "' field in info"};
const Record State{"card missing '", "' field in state"};
const Record TopupLog{"card missing '", "' field in topup log"};
const Record DesUsageLog{"card missing'", "' field in usage log"};
const Record DorUsageLog{"card missing '", "' field in usage log"};
const Record PeriodPass{"card missing'", "' field in periodpass"};
const Record DesStoredJourneys{"card missing'", "' field in stored journeys"};
const Record DorStoredJourney{"card missing '", "' field in stored journey"};

// Only a whole number within int range comes back as is. Text, bool, null, 3.5 (cast to 3, which
// differs from 3.5) and 2147483648.0 all read as 0.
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

namespace {

// The fixed-width patterns are read by hand: the generic date-time parser is
// by far the slowest step of reading a card, and every image holds a dozen
// times.
bool digitsAt(const QString& text, int from, int count, int* number)
{
    // Accumulates digits left to right, so "0912" gives 912. Any non-digit returns false and
    // leaves *number untouched. The caller must keep from + count within the text.
    int n = 0;
    for (int i = from; i < from + count; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    *number = n;
    return true;
}

// "yyyy-MM-dd" at the start of the text.
QDate dateAt(const QString& text)
{
    int year = 0, month = 0, day = 0;
    // The callers check the length first, so indexes up to 9 stay in range. Digits that form no
    // calendar date, such as month 13, pass here, and the QDate constructor then yields an invalid
    // date.
    if (text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-') || !digitsAt(text, 0, 4, &year)
        || !digitsAt(text, 5, 2, &month) || !digitsAt(text, 8, 2, &day))
        return QDate();
    return QDate(year, month, day);
}

}  // namespace

QDate toDate(const QJsonValue& value)
{
    const QString text = toText(value);
    // Any other length, including the empty text of a non-string, gives an invalid date without
    // any parsing.
    return text.size() == 10 ? dateAt(text) : QDate();
}

QDateTime toTime(const QJsonValue& value)
{
    // "yyyy-MM-ddThh:mm:ssZ"; the clock reading is taken as UTC directly, so a
    // reading that a daylight-saving gap would swallow in local time survives.
    const QString text = toText(value);
    // The length and separator checks run before any digit is read, so no read indexes past the 20
    // characters.
    if (text.size() != 20 || text.at(10) != QLatin1Char('T') || text.at(13) != QLatin1Char(':')
        || text.at(16) != QLatin1Char(':') || text.at(19) != QLatin1Char('Z'))
        return QDateTime();
    const QDate date = dateAt(text);
    int hour = 0, minute = 0, second = 0;
    // QTime::isValid turns away hour 24 or minute 60 before a QTime is built.
    if (!date.isValid() || !digitsAt(text, 11, 2, &hour) || !digitsAt(text, 14, 2, &minute)
        || !digitsAt(text, 17, 2, &second) || !QTime::isValid(hour, minute, second))
        return QDateTime();
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

QJsonValue fromDate(const QDate& date)
{
    // The empty string is written rather than null, and toDate reads it back as an invalid date.
    if (!date.isValid())
        return QString();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

QString clockText(const QDateTime& time)
{
    // The time's own clock reading, whatever its zone; seconds are the finest
    // part any card keeps.
    const QDate date = time.date();
    const QTime clock = time.time();
    // Milliseconds are dropped, so 12:30:45.900 writes as 12:30:45.
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(), date.day(),
                             clock.hour(), clock.minute(), clock.second());
}

QJsonValue fromTime(const QDateTime& time)
{
    if (!time.isValid())
        return QString();
    return clockText(time) + QLatin1Char('Z');
}

QDate neverDate()
{
    return QDate(1990, 1, 1);
}

QDateTime neverLocal()
{
    // Made for every default record of every card read, and making a local time looks the
    // zone up on disk each time: kept per thread for the zone it was made in (TZ's text).
    struct Kept
    {
        QByteArray zone;
        QDateTime never;
        bool made = false;
    };
    // Being thread_local, the cache needs no lock. A change of TZ since the last call rebuilds it,
    // and an unset TZ compares as empty.
    static thread_local Kept kept;
    const QByteArray zone = qgetenv("TZ");
    if (!kept.made || zone != kept.zone) {
        kept.never = QDateTime(neverDate(), QTime(0, 0), Qt::LocalTime);
        kept.zone = zone;
        kept.made = true;
    }
    return kept.never;
}

QDateTime neverUtc()
{
    // Built fresh on each call, because a UTC time needs no zone lookup.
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

QString ProductStatusTexts::statusToString(int code)
{
    return productStatusNames().value(code, QStringLiteral("UNKNOWN"));
}

QMap<QString, int> ProductStatusTexts::getStatusAsMap() const
{
    // Built once, on the first call, by inverting the code table; each call hands out its own
    // copy, where "ACTIVE" maps to 15.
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
    // One lookup serves both the presence check and the value. missing never returns, so the end
    // iterator is never dereferenced.
    const auto it = m_object.constFind(QLatin1String(key));
    if (it == m_object.constEnd())
        missing(key);
    return it.value();
}

void Reader::missing(const char* key) const
{
    throw std::runtime_error(std::string(m_record.prefix) + key + m_record.suffix);
}

Reader readEnvelope(const QJsonObject& image, QString* uid, int* type, QString* templ)
{
    const Reader top(image, TopLevel);
    *uid = top.text("uid");
    *type = top.number("type");
    *templ = top.text("template");
    // The data reader keeps TopLevel, so a key missing inside data is reported as missing in top
    // level. A data value that is not an object reads as empty and throws on its first key.
    return Reader(top.object("data"), TopLevel);
}

QJsonObject writeEnvelope(const QString& uid, int type, const QString& templ, const QJsonObject& data)
{
    return QJsonObject{
        {QStringLiteral("uid"), uid},
        {QStringLiteral("type"), type},
        {QStringLiteral("template"), templ},
        {QStringLiteral("data"), data},
    };
}

QJsonObject StateFields::write(const char* flagsKey, const QJsonObject& flags) const
{
    return QJsonObject{
        {QStringLiteral("status"), static_cast<int>(status)},
        {QStringLiteral("statusDeviceId"), statusDeviceId},
        {QStringLiteral("statusDeviceType"), statusDeviceType},
        {QStringLiteral("passengerType"), passengerType},
        {QLatin1String(flagsKey), flags},
        {QStringLiteral("statusTimestamp"), fromTime(statusTimestamp)},
    };
}

void ProductFields::read(const QJsonObject& json, const Record& record, const char* countKey)
{
    const Reader r(json, record);
    // The first absent key throws, which leaves the earlier fields assigned and the later ones as
    // they were.
    productId = r.number("productId");
    status = r.number("status");
    count = r.number(countKey);
    issueTimestamp = r.time("issueTimestamp");
    activationTimestamp = r.time("activationTimestamp");
}

QJsonObject ProductFields::write(const char* countKey) const
{
    // The count goes under the same countKey that read used, so a record written here reads back
    // with the same keys.
    return QJsonObject{
        {QStringLiteral("productId"), productId},
        {QStringLiteral("status"), status},
        {QLatin1String(countKey), count},
        {QStringLiteral("issueTimestamp"), fromTime(issueTimestamp)},
        {QStringLiteral("activationTimestamp"), fromTime(activationTimestamp)},
    };
}

}  // namespace cardjson
