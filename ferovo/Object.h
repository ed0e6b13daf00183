#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace ferovo {

// Conversions shared by every master-data getter. The back office is loose with
// its types, so a value of the wrong JSON type reads as the neutral value and
// never as a guess (the text "12" is not the integer 12).
int jsonInt(const QJsonValue &value);           // whole JSON number within 32 bits, else 0
bool jsonFlag(const QJsonValue &value);         // JSON boolean only, else false
double jsonNumber(const QJsonValue &value);     // JSON number, else 0.0
QString jsonText(const QJsonValue &value);      // JSON string (never null), else a null QString
QJsonObject jsonObject(const QJsonValue &value);
QJsonArray jsonArray(const QJsonValue &value);
// Coordinates also come as text ("37.98 "): read in the C locale, 0.0 when not a number.
double jsonCoordinate(const QJsonValue &value);

// A back-office date and time, "dd/MM/yyyy hh:mm:ss" in the unit's local time;
// invalid in any other form. Same result as QDateTime::fromString with that
// format, only faster for the plain form.
QDateTime localDateTimeFromText(const QString &text);

// SQL side of the records.
QVariant sqlText(const QString &text);          // a null text binds as SQL NULL
QString compactJson(const QJsonObject &object); // "{}" for an empty object
QString compactJson(const QJsonArray &array);
QJsonObject jsonObjectFromSql(const QVariant &column);  // empty when the text is no JSON object
QJsonValue jsonFromSqlColumn(const QVariant &column);   // SQL NULL gives JSON null

// A JSON array as a list of values, one per element in order. For int: a whole
// JSON number or a text holding a whole number gives that number; anything else
// gives 0 in its place.
template <class T>
QList<T> getList2(const QJsonArray &array);
template <>
QList<int> getList2<int>(const QJsonArray &array);

// The template of every master-data record: the back office's object is kept
// whole in mJson and every field is converted from it on each read, so members
// that no accessor knows travel along untouched.
//
// A record type T derives from Object<T> (or MultiLangObject<T>) and provides
//   static QString dbTableName();
//   static QString dbTableSchema();        // what stands between the parentheses of CREATE TABLE
//   static QString dbInsertStatement();    // its "INSERT OR REPLACE" text, table name filled in
//   static Ptr fromSql(const QSqlQuery &); // a new record from the row the query stands on
//   void bindSql(QSqlQuery &) const;       // binds one value per statement column, by position
// from which toSql() and the store's insert are built.
template <class T>
class Object
{
public:
    using Ptr = QSharedPointer<T>;
    using List = QList<Ptr>;
    using Map = QMap<int, Ptr>;

    Object() = default;
    explicit Object(const QJsonObject &json) : mJson(json) {}
    virtual ~Object() = default;

    virtual int id() const { return jsonInt(mJson.value(QLatin1String("id"))); }
    virtual int carrierId() const { return jsonInt(mJson.value(QLatin1String("carriersId"))); }
    virtual void setId(int id) { mJson.insert(QLatin1String("id"), id); }
    virtual void setCarrierId(int id) { mJson.insert(QLatin1String("carriersId"), id); }
    virtual QJsonObject toJson() const { return mJson; }

    // A query on db, prepared with the record's statement and its values bound;
    // not executed (the store runs it).
    QSqlQuery toSql(QSqlDatabase db) const
    {
        QSqlQuery query(db);
        query.prepare(T::dbInsertStatement());
        static_cast<const T *>(this)->bindSql(query);
        return query;
    }

protected:
    int intAt(const char *key) const { return jsonInt(mJson.value(QLatin1String(key))); }
    bool flagAt(const char *key) const { return jsonFlag(mJson.value(QLatin1String(key))); }
    double numberAt(const char *key) const { return jsonNumber(mJson.value(QLatin1String(key))); }
    QString textAt(const char *key) const { return jsonText(mJson.value(QLatin1String(key))); }
    void put(const char *key, const QJsonValue &value) { mJson.insert(QLatin1String(key), value); }

    QJsonObject mJson;
};

// Records with texts in several languages under "multiLanguageFieldsMap":
// field name -> { language code -> text }.
template <class T>
class MultiLangObject : public Object<T>
{
public:
    MultiLangObject() = default;
    explicit MultiLangObject(const QJsonObject &json) : Object<T>(json) {}

    virtual QJsonObject multiLang() const
    {
        return jsonObject(this->mJson.value(QLatin1String("multiLanguageFieldsMap")));
    }

    // The text in `lang` of the field whose name sorts first; the other fields
    // are not consulted, even when the first one lacks the language.
    virtual QString multiLang(const QString &lang) const
    {
        const QJsonObject map = multiLang();
        if (map.isEmpty())
            return QString();
        return jsonText(jsonObject(map.begin().value()).value(lang));
    }

    virtual void setMultiLang(const QJsonObject &map)
    {
        this->mJson.insert(QLatin1String("multiLanguageFieldsMap"), map);
    }
};

}  // namespace ferovo
