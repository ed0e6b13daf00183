#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

// Reading and writing rules shared by the strict card formats (DES v3, DES v2,
// DOR and the bank card): a required key that is missing ends the parse with a
// std::runtime_error naming the key and the record, while a value of the wrong
// JSON type is no error and reads as the empty text, 0, false, an empty object
// or array, or an invalid date or time. The lenient DOR v2 format takes only
// the number and text conversions, the clock text and the card status codes.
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

// Card status codes, the same in every card format; a card may carry any other
// number, which is kept. Each format's State record derives from this, so the
// codes read as VaxoDOR::State::BlockedStolen and the like.
struct CardStatus
{
    enum Status : int {
        Active = 0,
        NotIssued = 1,
        BlockedStolen = 2,
        BlockedLost = 3,
        BlockedRefunded = 4,
        BlockedOverlimit = 5,
        Monitored = 6,
        AutoRealoadDisabled = 7,
        Unblocked = 8,
        BlockedMisuse = 9,
        BlockedDamaged = 13,
    };
};

// Product status code of an expired product.
constexpr int ProductExpired = 12;

// Marks a product expired: false, and nothing changed, when it already is.
// The card clears the product's presence flag itself.
template <typename Product>
bool expire(Product* product)
{
    if (static_cast<int>(product->getStatus()) == ProductExpired)
        return false;
    product->setStatus(ProductExpired);
    return true;
}

// The product status texts of the strict formats, offered by each of their
// product records: code to text ("UNKNOWN" for any other code) and a copy of
// the reverse table, which the validators hand to the activation check.
struct ProductStatusTexts
{
    QMap<QString, int> getStatusAsMap() const;
    static QString statusToString(int code);
};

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

// The envelope of a strict image: "uid", "type", "template" and "data", each
// required, read in this order. Answers the reader of "data", whose keys count
// as top level too.
Reader readEnvelope(const QJsonObject& image, QString* uid, int* type, QString* templ);
// The image written back: the envelope as read around the format's "data".
QJsonObject writeEnvelope(const QString& uid, int type, const QString& templ, const QJsonObject& data);

// An optional log array under "data": absent, null or not an array reads as no
// entries; each element is read as an object by the entry's own constructor,
// so an element that is not an object fails on the entry's first key.
template <typename Entry>
QList<Entry> readEntries(const Reader& data, const char* key)
{
    QList<Entry> entries;
    if (data.has(key)) {
        for (const QJsonValue& element : data.array(key))
            entries.append(Entry(element.toObject()));
    }
    return entries;
}

template <typename Entry>
QJsonArray writeEntries(const QList<Entry>& entries)
{
    QJsonArray written;
    for (const Entry& entry : entries)
        written.append(entry.toJson());
    return written;
}

// The state record of the strict formats around each format's own flags:
// "status", "statusDeviceId", "statusDeviceType", "passengerType", the flags
// object under flagsKey, then "statusTimestamp", read in this order, each
// required; a missing flag is reported as missing in the state too.
struct StateFields
{
    CardStatus::Status status = CardStatus::Active;
    int statusDeviceId = 0;
    int statusDeviceType = 0;
    int passengerType = 0;
    QDateTime statusTimestamp = neverLocal();

    template <typename ReadFlags>
    void read(const QJsonObject& json, const char* flagsKey, ReadFlags readFlags)
    {
        const Reader r(json, State);
        status = static_cast<CardStatus::Status>(r.number("status"));
        statusDeviceId = r.number("statusDeviceId");
        statusDeviceType = r.number("statusDeviceType");
        passengerType = r.number("passengerType");
        readFlags(Reader(r.object(flagsKey), State));
        statusTimestamp = r.time("statusTimestamp");
    }
    QJsonObject write(const char* flagsKey, const QJsonObject& flags) const;
};

// The product record of the DES v2 and DOR formats: "productId", "status", one
// count ("days" of a period pass, "journeys" of stored journeys),
// "issueTimestamp" and "activationTimestamp", read in this order, each
// required; written with exactly these keys.
struct ProductFields
{
    int productId = 0;
    int status = 0;
    int count = 0;
    QDateTime issueTimestamp = neverLocal();
    QDateTime activationTimestamp = neverLocal();

    void read(const QJsonObject& json, const Record& record, const char* countKey);
    QJsonObject write(const char* countKey) const;
};

}  // namespace cardjson
