#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

// Reading and writing rules shared by the strict card formats (DES v3, DES v2,
// DOR and the bank card): a required key that is missing ends the parse with a
// std::runtime_error naming the key and the record, while a value of the wrong
// JSON type is no error and reads as the empty text, 0, false, an empty object
// or array, or an invalid date or time.
namespace cardjson {

// How a record names a missing key: prefix + key + suffix. Some prefixes have
// no blank before the quote; the texts are what the reader's tooling greps for.
struct Record
{
    const char* prefix;
    const char* suffix;
};

extern const Record TopLevel;
extern const Record Info;
extern const Record State;
extern const Record TopupLog;
extern const Record DesUsageLog;
extern const Record DorUsageLog;
extern const Record PeriodPass;
extern const Record DesStoredJourneys;
extern const Record DorStoredJourney;

int toNumber(const QJsonValue& value);
QString toText(const QJsonValue& value);
bool toFlag(const QJsonValue& value);
QDate toDate(const QJsonValue& value);
// "yyyy-MM-ddThh:mm:ssZ", the clock reading kept and marked as UTC.
QDateTime toTime(const QJsonValue& value);

QJsonValue fromDate(const QDate& date);
// "yyyy-MM-ddThh:mm:ss" of the time's own clock reading, without any zone
// conversion or suffix, in Latin digits whatever the unit's locale; each format
// adds its own suffix.
QString clockText(const QDateTime& time);
// The time's own clock reading followed by Z, without any zone conversion.
QJsonValue fromTime(const QDateTime& time);

// The time that means never, as the default records hold it.
QDate neverDate();
QDateTime neverLocal();
QDateTime neverUtc();

// Product status texts shared by the strict formats: code to text, "UNKNOWN"
// for any other code, and the reverse table.
QString productStatusToString(int code);
QMap<QString, int> productStatusMap();

// Reads the keys of one record; every key asked for is required.
class Reader
{
public:
    Reader(const QJsonObject& object, const Record& record);

    bool has(const char* key) const;
    QJsonValue value(const char* key) const;

    int number(const char* key) const { return toNumber(value(key)); }
    QString text(const char* key) const { return toText(value(key)); }
    bool flag(const char* key) const { return toFlag(value(key)); }
    QJsonObject object(const char* key) const { return value(key).toObject(); }
    QJsonArray array(const char* key) const { return value(key).toArray(); }
    QDate date(const char* key) const { return toDate(value(key)); }
    QDateTime time(const char* key) const { return toTime(value(key)); }

    [[noreturn]] void missing(const char* key) const;

private:
    QJsonObject m_object;
    Record m_record;
};

}  // namespace cardjson
