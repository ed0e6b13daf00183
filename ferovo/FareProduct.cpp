/*
 * Keeps the back office's JSON object and derives dates, price, validity and ticket kind from it
 * on each call. The linked lists set from outside feed price(), isPaperTicket() and isDriver(), so
 * those give their defaults until the lists are set. toJson() builds the client document from
 * these derived values. The SQL side has three parts that must agree by position: the schema, the
 * 18-placeholder insert statement matched by bindSql() positions 0 to 17, and fromSql() reading
 * the same indices.
 */
#include "ferovo/FareProduct.h"

#include <QStringList>

#include <limits>

namespace ferovo {

namespace {

// Milliseconds since the epoch: a non-negative JSON number, or a text of
// decimal digits; anything else reads as 0.
quint64 epochMsecs(const QJsonValue &value)
{
    // A JSON number is kept only from 0 up to just under the largest qint64, so the later cast
    // cannot overflow; a negative instant, before the epoch, reads as 0.
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number >= 0 && number < 9.2e18 ? static_cast<quint64>(number) : 0;
    }
    // Text must be plain digits that fit in a qint64 so the cast in fromEpochMsecs keeps the
    // value; e.g. "86400000" reads as one day after the epoch.
    if (value.isString()) {
        bool ok = false;
        const quint64 number = value.toString().toULongLong(&ok);
        return ok && number <= quint64(std::numeric_limits<qint64>::max()) ? number : 0;
    }
    return 0;
}

QDateTime fromEpochMsecs(quint64 msecs)
{
    // Gives local time; 0, the result of every rejected input, gives the epoch itself rather than
    // an invalid QDateTime.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs));
}

}  // namespace

FareProduct2::~FareProduct2() = default;

QDateTime FareProduct2::activationDate() const
{
    return fromEpochMsecs(epochMsecs(mJson.value(QLatin1String("activationDate"))));
}

QDateTime FareProduct2::expirationDate() const
{
    return fromEpochMsecs(epochMsecs(mJson.value(QLatin1String("expirationDate"))));
}

void FareProduct2::setActivationDate(const QDateTime &date)
{
    // Stored as a JSON number, which epochMsecs reads back on its numeric branch; an instant
    // before the epoch is stored as given but reads back as the epoch.
    put("activationDate", static_cast<double>(date.toMSecsSinceEpoch()));
}

void FareProduct2::setExpirationDate(const QDateTime &date)
{
    put("expirationDate", static_cast<double>(date.toMSecsSinceEpoch()));
}

double FareProduct2::price() const
{
    // A nonzero fixed fare wins outright: fareFixed 2.00 gives 2.00 whatever the base fares, while
    // fareFixed 0 with base fares of 1.20 and 0.60 gives 1.80. With no base fares linked the
    // result is 0.
    if (fareFixed() != 0.0)
        return fareFixed();
    double sum = 0.0;
    for (const BaseFare::Ptr &fare : mBaseFares) {
        // Null entries in the list are skipped rather than dereferenced.
        if (fare)
            sum += fare->fareAmount();
    }
    return sum;
}

bool FareProduct2::isPaperTicket() const
{
    for (const TicketMaterial::Ptr &material : mTicketMaterials) {
        if (material && material->code() == QLatin1String("TM_PAPER_TICKET"))
            return true;
    }
    return false;
}

bool FareProduct2::isDriver() const
{
    for (const PaymentChannel::Ptr &channel : mPaymentChannels) {
        if (channel && channel->code() == QLatin1String("PC_DRIVER"))
            return true;
    }
    return false;
}

int FareProduct2::validityPeriodMin() const
{
    // Only "DAYS" is scaled; any other unit returns the duration unchanged.
    if (validityUnit() == QLatin1String("DAYS")) {
        // Saturated: a wild duration from the back office must not overflow.
        const qint64 minutes = qint64(validityDuration()) * 1440;
        // E.g. 1 day gives 1440; 2,000,000 days would be 2,880,000,000 minutes and clamps to the
        // int maximum.
        return static_cast<int>(qBound<qint64>(std::numeric_limits<int>::min(), minutes, std::numeric_limits<int>::max()));
    }
    return validityDuration();
}

bool FareProduct2::isDailyTicket() const
{
    const QString from = validFrom();
    if (from != QLatin1String("FROM_VALIDATION") && from != QLatin1String("FROM_DATE_OF_ISSUANCE"))
        return false;
    // Passes whether the 1440 came from 1 "DAYS" or from 1440 in any other unit.
    if (validityPeriodMin() != 1440)
        return false;
    // Only exactly -1 passes; an absent count reads as 0 and fails.
    if (numberOfTrips() != -1)
        return false;
    // Both linked lists must already be set; on a product from fromSql they are empty, so this
    // returns false.
    return isPaperTicket() && isDriver();
}

bool FareProduct2::isExpired() const
{
    // An absent or rejected expiration date reads as the epoch, so such a product counts as
    // expired.
    return !(QDateTime::currentDateTimeUtc() < expirationDate());
}

QJsonObject FareProduct2::toJson() const
{
    // The placeholder text inserted under fromStopGroupId and under every key of the loop below.
    const QString empty = QLatin1String("");
    const QString productColor = color();
    QJsonObject json;
    json.insert(QLatin1String("axisId"), QJsonValue::Null);
    json.insert(QLatin1String("carrierId"), carrierId());
    // An empty or absent color goes out as JSON null, not as empty text.
    json.insert(QLatin1String("color"), productColor.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(productColor));
    json.insert(QLatin1String("fareDiscount"), fareDiscount());
    json.insert(QLatin1String("fareProductId"), id());
    // The "el" text of the multi-language field whose name sorts first in the map.
    json.insert(QLatin1String("fareProductName"), multiLang(QStringLiteral("el")));
    json.insert(QLatin1String("fromStopGroupId"), empty);
    // Taken from the clock when toJson() is called, so two calls can differ.
    json.insert(QLatin1String("hasExpired"), isExpired());
    json.insert(QLatin1String("position"), position());
    json.insert(QLatin1String("price"), price());
    json.insert(QLatin1String("validFrom"), validFrom());
    // Each of these keys is sent with the same empty text.
    for (const char *key : {"image", "isAxisFare", "isCityZoneFare", "isDaily", "isPaperTicket", "isReturnFee",
                            "isZoneFare", "passengerTypes", "paymentChannel", "paymentMethod", "ticketMaterial",
                            "toStopGroupId", "validPerRoute", "validStopGroups", "validityPeriodMin"})
        json.insert(QLatin1String(key), empty);
    return json;
}

QString FareProduct2::dbTableName()
{
    return QStringLiteral("FareProducts");
}

QString FareProduct2::dbTableSchema()
{
    // Built once on the first call and shared afterwards; e.g. the first entry is "id" padded with
    // 25 spaces, then "BIG INT", and the comma-joined list ends with the primary key on id.
    static const QString schema = [] {
        const char *columns[][2] = {
            {"id", "BIG INT"},
            {"carrierId", "INT"},
            {"code", "VARCHAR(64)"},
            {"validFrom", "VARCHAR(64)"},
            {"validityUnit", "VARCHAR(64)"},
            {"validityDuration", "INT"},
            {"activationDate", "UNSIGNED BIG INT"},
            {"expirationDate", "UNSIGNED BIG INT"},
            {"fareFixed", "REAL"},
            {"fareDiscount", "REAL"},
            {"numberOfTrips", "INT"},
            {"perFaBaseFare", "INT"},
            {"fareRoundingCeiling", "INT"},
            {"isReturnFare", "INT"},
            {"isPersonalized", "INT"},
            {"position", "INT"},
            {"color", "VARCHAR(64)"},
            {"multiLanguageFieldsMap", "VARCHAR(1024)"},
        };
        QStringList entries;
        for (const auto &column : columns)
            entries << QString::fromLatin1(column[0]).leftJustified(27) + QLatin1String(column[1]);
        entries << QStringLiteral("PRIMARY KEY (id)");
        return entries.join(QLatin1Char(','));
    }();
    return schema;
}

QString FareProduct2::dbInsertStatement()
{
    // Built once; its 18 columns and placeholders must keep the order bindSql() binds and
    // fromSql() reads, since both go by position.
    static const QString statement =
        QStringLiteral("INSERT OR REPLACE INTO %1 (id, carrierId, code, validFrom, validityUnit, validityDuration, "
                       "activationDate, expirationDate, fareFixed, fareDiscount, numberOfTrips, perFaBaseFare, "
                       "fareRoundingCeiling, isReturnFare, isPersonalized, position, color, multiLanguageFieldsMap) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);")
            .arg(dbTableName());
    return statement;
}

void FareProduct2::bindSql(QSqlQuery &query) const
{
    query.bindValue(0, id());
    query.bindValue(1, carrierId());
    // A member that is absent or not a JSON string binds as SQL NULL, while an empty JSON string
    // binds as ''.
    query.bindValue(2, sqlText(code()));
    query.bindValue(3, sqlText(validFrom()));
    query.bindValue(4, sqlText(validityUnit()));
    query.bindValue(5, validityDuration());
    // An absent date binds as 0, the epoch, not as NULL.
    query.bindValue(6, static_cast<qint64>(activationDate().toMSecsSinceEpoch()));
    query.bindValue(7, static_cast<qint64>(expirationDate().toMSecsSinceEpoch()));
    query.bindValue(8, fareFixed());
    query.bindValue(9, fareDiscount());
    query.bindValue(10, numberOfTrips());
    query.bindValue(11, perBaseFare());
    query.bindValue(12, fareRoundingCeiling());
    // Flags bind as bools; fromSql reads them back as numbers and tests for nonzero.
    query.bindValue(13, isReturnFare());
    query.bindValue(14, isPersonalized());
    query.bindValue(15, position());
    query.bindValue(16, sqlText(color()));
    // The whole map as compact JSON text, "{}" when absent.
    query.bindValue(17, compactJson(multiLang()));
}

FareProduct2::Ptr FareProduct2::fromSql(const QSqlQuery &query)
{
    // Only the 18 columns are restored; the linked lists stay empty, so price() falls back to
    // fareFixed and isPaperTicket() and isDriver() return false.
    Ptr product(new FareProduct2());
    product->setId(static_cast<int>(query.value(0).toLongLong()));
    product->setCarrierId(static_cast<int>(query.value(1).toLongLong()));
    product->setCode(query.value(2).toString());
    product->setValidFrom(query.value(3).toString());
    product->setValidityUnit(query.value(4).toString());
    product->setValidityDuration(query.value(5).toInt());
    // A NULL column converts to 0 and so to the epoch, which setActivationDate stores back as a
    // JSON number.
    product->setActivationDate(fromEpochMsecs(query.value(6).toULongLong()));
    product->setExpirationDate(fromEpochMsecs(query.value(7).toULongLong()));
    product->setFareFixed(query.value(8).toDouble());
    product->setFareDiscount(query.value(9).toDouble());
    product->setNumberOfTrips(query.value(10).toInt());
    product->setPerBaseFare(query.value(11).toDouble() != 0.0);
    product->setFareRoundingCeiling(query.value(12).toDouble() != 0.0);
    product->setIsReturnFare(query.value(13).toDouble() != 0.0);
    // isPersonalized stays an int, unlike the three flags above.
    product->setIsPersonalized(query.value(14).toInt());
    product->setPosition(query.value(15).toInt());
    product->setColor(query.value(16).toString());
    // Text that is not a JSON object, NULL included, gives an empty map.
    product->setMultiLang(jsonObjectFromSql(query.value(17)));
    return product;
}

}  // namespace ferovo
