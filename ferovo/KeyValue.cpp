/*
 * Reads a device parameter's fields from the kept JSON on every call, binds them by position to a
 * five-column row, rebuilds the JSON from such a row, and compares two parameters member by
 * member.
 */
#include "ferovo/KeyValue.h"

#include "ferovo/Object.h"

namespace ferovo {

namespace {
QVariant textOrNull(const QString &text)
{
    // Unlike sqlText, which maps only a null text to NULL, an empty text maps to NULL here too, so
    // "" is stored as NULL.
    return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
}
}  // namespace

int KeyValue::id() const
{
    return jsonInt(mJson.value(QLatin1String("id")));
}

int KeyValue::carrierId() const
{
    // The carrier lives under "carriersId", the same key Object<T> uses.
    return jsonInt(mJson.value(QLatin1String("carriersId")));
}

QString KeyValue::key() const
{
    return jsonText(mJson.value(QLatin1String("key")));
}

QString KeyValue::value() const
{
    return jsonText(mJson.value(QLatin1String("value")));
}

QString KeyValue::description() const
{
    return jsonText(mJson.value(QLatin1String("keyDescription")));
}

QString KeyValue::toString() const
{
    return QStringLiteral("(%1) %2 = %3").arg(QString::number(id()), key(), value());
}

void KeyValue::toSql(QSqlQuery &query) const
{
    // addBindValue appends, so this order must match the statement's column order and the indices
    // fromSql reads.
    query.addBindValue(id());
    query.addBindValue(carrierId());
    query.addBindValue(textOrNull(key()));
    query.addBindValue(textOrNull(value()));
    query.addBindValue(textOrNull(description()));
}

KeyValue::Ptr KeyValue::fromSql(QSqlQuery &query)
{
    QJsonObject json;
    // Stored as a JSON number; id() reads it back as 0 when it lies outside int range.
    json.insert(QLatin1String("id"), static_cast<double>(query.value(0).toLongLong()));
    json.insert(QLatin1String("carriersId"), query.value(1).toInt());
    json.insert(QLatin1String("key"), jsonFromSqlColumn(query.value(2)));
    json.insert(QLatin1String("value"), jsonFromSqlColumn(query.value(3)));
    json.insert(QLatin1String("keyDescription"), jsonFromSqlColumn(query.value(4)));
    return Ptr(new KeyValue(json));
}

bool KeyValue::matches(Ptr other) const
{
    // A null pointer never matches.
    if (!other)
        return false;
    // A missing member compares as null.
    const auto field = [](const QJsonObject &json, const char *key) {
        const QJsonValue value = json.value(QLatin1String(key));
        return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
    };
    for (const char *key : {"id", "carriersId", "key", "value", "keyDescription"}) {
        if (field(mJson, key) != field(other->mJson, key))
            return false;
    }
    return true;
}

}  // namespace ferovo
