/*
 * Models a VaxoLUCv2 card image as plain structs. fromJson copies the data records (info, state,
 * two product slots, one top-up log and one usage log) into them, and toJson rebuilds the whole
 * image from them. A missing record reads as an empty object. Times are ISO 8601 text and keep the
 * zone form they were read with when written back. The product rules and the text tables share
 * numeric codes: product status 12 EXPIRED, 15 ACTIVE, 16 PREALLOCATED and 33 PENDING; product
 * type 1 PeriodPass and 2 StoredJourneys. hasChanged compares the rebuilt data with the received
 * image to tell whether a write is needed.
 */
#include "cards/vaxolucv2/vaxolucv2.h"

#include "cards/cardjson.h"

#include <QJsonValue>
#include <QMap>
#include <algorithm>
#include <limits>

namespace VaxoLUCv2 {

const QString Card::MyTemplate = QStringLiteral("VaxoLUCv2");

namespace {

// An absent key reaches cardjson::toNumber as an undefined QJsonValue.
int number(const QJsonObject& record, const char* key)
{
    return cardjson::toNumber(record.value(QLatin1String(key)));
}

// ISO 8601 as the card writes it; the zone form read (Z, an offset or none)
// stays with the value.
QDateTime isoTime(const QJsonObject& record, const char* key)
{
    const QString text = cardjson::toText(record.value(QLatin1String(key)));
    // Missing or empty text gives an invalid time, and so does any text that Qt::ISODate cannot
    // parse.
    if (text.isEmpty())
        return QDateTime();
    return QDateTime::fromString(text, Qt::ISODate);
}

QJsonValue isoText(const QDateTime& time)
{
    // An invalid time becomes empty text, which isoTime reads back as invalid, so a missing time
    // round-trips.
    if (!time.isValid())
        return QString();
    QString text = cardjson::clockText(time);
    switch (time.timeSpec()) {
    case Qt::UTC:
        text += QLatin1Char('Z');
        break;
    case Qt::OffsetFromUTC:
    case Qt::TimeZone: {
        // Offset -19800 s gives 330 minutes and the suffix "-05:30"; 3600 gives "+01:00". Seconds
        // in an offset are dropped. A TimeZone time is written as a bare offset, so it reads back
        // as OffsetFromUTC.
        const int offset = time.offsetFromUtc();
        const int minutes = (offset < 0 ? -offset : offset) / 60;
        text += QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
        break;
    }
    // No suffix is added, so fromString reads the value back as local time.
    case Qt::LocalTime:
        break;
    }
    return text;
}

// A missing or non-object record yields an empty object, so every field read from it takes the
// absent-value path.
QJsonObject record(const QJsonObject& data, const char* key)
{
    return data.value(QLatin1String(key)).toObject();
}

// Product rules order a missing (invalid) time before every valid one, the
// same way in all four rules.
bool earlier(const QDateTime& a, const QDateTime& b)
{
    // The order of the checks matters. An invalid b makes every a not earlier, even an invalid a,
    // and an invalid a is earlier than any valid b. Valid times compare as epoch milliseconds, so
    // 10:00Z and 11:00+01:00 are equal, not earlier.
    if (!b.isValid())
        return false;
    if (!a.isValid())
        return true;
    return a.toMSecsSinceEpoch() < b.toMSecsSinceEpoch();
}

bool sameInstant(const QDateTime& a, const QDateTime& b)
{
    // An invalid time matches nothing, not even another invalid time.
    return a.isValid() && b.isValid() && a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
}

QString lookup(const QMap<int, QString>& table, int code, const char* fallback)
{
    // A code missing from the table gives the fallback text.
    return table.value(code, QString::fromLatin1(fallback));
}

}  // namespace

// ---- Card

Card::Card(const QJsonObject& image)
    : received(image)
{
    // received keeps the whole image. uid, type and template are always answered from it, and
    // hasChanged compares against it.
    product[0].productNum = 0;
    product[1].productNum = 1;
    fromJson(image);
}

// Overwrites every field from the image but leaves received as the constructor stored it. After
// this call, getUid, getType and hasChanged still refer to the constructor's image.
Card& Card::fromJson(const QJsonObject& image)
{
    const QJsonObject data = image.value(QLatin1String("data")).toObject();

    const QJsonObject info = record(data, "info");
    info_.version = number(info, "version");
    info_.carrierId = number(info, "carrierId");
    info_.issuerId = number(info, "issuerId");
    info_.issueTimestamp = isoTime(info, "issueTimestamp");

    const QJsonObject state = record(data, "state");
    // Cast to Status without checking that the code is a known one.
    state_.status = static_cast<State::Status>(number(state, "status"));
    state_.statusDeviceId = number(state, "statusDeviceId");
    state_.statusDeviceType = number(state, "statusDeviceType");
    state_.passengerType = number(state, "passengerType");
    state_.statusTimestamp = isoTime(state, "statusTimestamp");

    const char* const productKeys[2] = {"product0", "product1"};
    // Slot i reads "product<i>" and gets productNum i.
    for (int slot = 0; slot < 2; ++slot) {
        const QJsonObject p = record(data, productKeys[slot]);
        Product& target = product[slot];
        target.productNum = slot;
        target.productId = number(p, "productId");
        target.productType = number(p, "productType");
        target.status = number(p, "status");
        target.initialValue = number(p, "initialValue");
        target.remainingValue = number(p, "remainingValue");
        target.activationTimestamp = isoTime(p, "activationTimestamp");
    }

    const QJsonObject topup = record(data, "topupLog");
    topupLog_.deviceId = number(topup, "deviceId");
    topupLog_.deviceType = number(topup, "deviceType");
    topupLog_.productId = number(topup, "productId");
    topupLog_.transactionAmount = number(topup, "transactionAmount");
    topupLog_.transactionTimestamp = isoTime(topup, "transactionTimestamp");
    topupLog_.transactionType = number(topup, "transactionType");

    const QJsonObject usage = record(data, "usageLog");
    usageLog_.deviceId = number(usage, "deviceId");
    usageLog_.deviceType = number(usage, "deviceType");
    usageLog_.productId = number(usage, "productId");
    usageLog_.transactionTimestamp = isoTime(usage, "transactionTimestamp");
    usageLog_.initialTimestamp = isoTime(usage, "initialTimestamp");
    usageLog_.transactionType = number(usage, "transactionType");
    usageLog_.vehicleId = number(usage, "vehicleId");
    usageLog_.routeId = number(usage, "routeId");
    usageLog_.routeExecutionId = number(usage, "routeExecutionId");
    usageLog_.fromStopId = number(usage, "fromStopId");
    usageLog_.toStopId = number(usage, "toStopId");
    return *this;
}

QString Card::getTemplate() const
{
    return cardjson::toText(received.value(QLatin1String("template")));
}

QString Card::getUid() const
{
    return cardjson::toText(received.value(QLatin1String("uid")));
}

int Card::getType() const
{
    return cardjson::toNumber(received.value(QLatin1String("type")));
}

QJsonObject Card::toJson() const
{
    auto productJson = [](const Product& p) {
        return QJsonObject{
            {QStringLiteral("productId"), p.productId},
            {QStringLiteral("productType"), p.productType},
            {QStringLiteral("status"), p.status},
            {QStringLiteral("initialValue"), p.initialValue},
            {QStringLiteral("remainingValue"), p.remainingValue},
            {QStringLiteral("activationTimestamp"), isoText(p.activationTimestamp)},
        };
    };
    const QJsonObject data{
        {QStringLiteral("info"),
         QJsonObject{
             {QStringLiteral("version"), info_.version},
             {QStringLiteral("carrierId"), info_.carrierId},
             {QStringLiteral("issuerId"), info_.issuerId},
             {QStringLiteral("issueTimestamp"), isoText(info_.issueTimestamp)},
         }},
        {QStringLiteral("state"),
         QJsonObject{
             {QStringLiteral("status"), static_cast<int>(state_.status)},
             {QStringLiteral("statusDeviceId"), state_.statusDeviceId},
             {QStringLiteral("statusDeviceType"), state_.statusDeviceType},
             {QStringLiteral("passengerType"), state_.passengerType},
             {QStringLiteral("statusTimestamp"), isoText(state_.statusTimestamp)},
         }},
        {QStringLiteral("product0"), productJson(product[0])},
        {QStringLiteral("product1"), productJson(product[1])},
        {QStringLiteral("topupLog"),
         QJsonObject{
             {QStringLiteral("deviceId"), topupLog_.deviceId},
             {QStringLiteral("deviceType"), topupLog_.deviceType},
             {QStringLiteral("productId"), topupLog_.productId},
             {QStringLiteral("transactionAmount"), topupLog_.transactionAmount},
             {QStringLiteral("transactionTimestamp"), isoText(topupLog_.transactionTimestamp)},
             {QStringLiteral("transactionType"), topupLog_.transactionType},
         }},
        {QStringLiteral("usageLog"),
         QJsonObject{
             {QStringLiteral("deviceId"), usageLog_.deviceId},
             {QStringLiteral("deviceType"), usageLog_.deviceType},
             {QStringLiteral("productId"), usageLog_.productId},
             {QStringLiteral("transactionTimestamp"), isoText(usageLog_.transactionTimestamp)},
             {QStringLiteral("initialTimestamp"), isoText(usageLog_.initialTimestamp)},
             {QStringLiteral("transactionType"), usageLog_.transactionType},
             {QStringLiteral("vehicleId"), usageLog_.vehicleId},
             {QStringLiteral("routeId"), usageLog_.routeId},
             {QStringLiteral("routeExecutionId"), usageLog_.routeExecutionId},
             {QStringLiteral("fromStopId"), usageLog_.fromStopId},
             {QStringLiteral("toStopId"), usageLog_.toStopId},
         }},
    };
    // The template written is always MyTemplate, whatever the received image named. uid and type
    // are copied from the received image.
    return QJsonObject{
        {QStringLiteral("template"), MyTemplate},
        {QStringLiteral("uid"), getUid()},
        {QStringLiteral("type"), getType()},
        {QStringLiteral("data"), data},
    };
}

// Returns true as soon as one record being written differs from what the card holds. toJson is
// rebuilt on every call.
bool Card::hasChanged() const
{
    const QJsonObject before = received.value(QLatin1String("data")).toObject();
    const QJsonObject after = toJson().value(QLatin1String("data")).toObject();
    // What reading makes of a record or member the card did not report. Writing
    // that back would tell the card nothing: the next read gives the same card.
    static const QJsonObject absent = Card(QJsonObject()).toJson().value(QLatin1String("data")).toObject();
    // Every record the write carries counts: one the card did not report is
    // new to the card, so a tap that fills it in must be written. Records the
    // write leaves out stay on the card as they are.
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const auto read = before.constFind(it.key());
        QJsonValue known = absent.value(it.key());
        // For a record the card reported as an object, the expected value is the absent record
        // overlaid with the reported members. A member the card left out therefore counts as its
        // read default. For example, if the card reports usageLog with only routeId 5 and nothing
        // has changed, known is the absent usageLog with routeId 5, which equals what is written.
        // A reported member that toJson does not write makes the two differ and counts as a
        // change.
        if (read != before.constEnd() && read.value().isObject()) {
            QJsonObject merged = known.toObject();
            const QJsonObject members = read.value().toObject();
            for (auto member = members.constBegin(); member != members.constEnd(); ++member)
                merged.insert(member.key(), member.value());
            known = merged;
        } else if (read != before.constEnd()) {
            known = read.value();
        }
        if (known != it.value())
            return true;
    }
    return false;
}

QList<Card::Product*> Card::products()
{
    // Pointers into this card's own array, slot 0 first; they stay valid while the card lives.
    return {&product[0], &product[1]};
}

QList<Card::Product*> Card::storedJourneysProducts()
{
    QList<Product*> found;
    for (Product* p : products()) {
        // Type 2 is StoredJourneys in the type table; slot order is kept.
        if (p->productType == 2)
            found.append(p);
    }
    return found;
}

QList<Card::Product*> Card::periodPassProducts()
{
    QList<Product*> found;
    for (Product* p : products()) {
        // Type 1 is PeriodPass; slot order is kept.
        if (p->productType == 1)
            found.append(p);
    }
    return found;
}

bool Card::setProductActive(Product* product, const QDateTime& time)
{
    // A product already ACTIVE (15) keeps its activation time and the call returns false. Any
    // other status, including EXPIRED, becomes active at time.
    if (product->status == 15)
        return false;
    product->status = 15;
    product->activationTimestamp = time;
    return true;
}

bool Card::setProductExpired(Product* product)
{
    // Only the status changes to EXPIRED (12); values and times stay as they are.
    if (product->status == 12)
        return false;
    product->status = 12;
    return true;
}

void Card::decrementJourneys(Product* product, int n)
{
    // Has no effect on other product types, or when fewer than n journeys remain: remainingValue 1
    // with n 2 stays 1.
    if (product->productType != 2 || product->remainingValue < n)
        return;
    // Counted wide: a negative n must not overflow the journeys left.
    const qint64 left = qint64(product->remainingValue) - n;
    // A negative n adds journeys. With remainingValue INT_MAX-1 and n -5, left exceeds INT_MAX and
    // the count stays as it was.
    if (left <= std::numeric_limits<int>::max())
        product->remainingValue = static_cast<int>(left);
}

// Any Status is accepted, not only a blocking one.
void Card::block(State::Status status, int deviceId, int deviceType, const QDateTime& time)
{
    state_.status = status;
    state_.statusDeviceId = deviceId;
    state_.statusDeviceType = deviceType;
    state_.statusTimestamp = time;
}

void Card::setUsageLog(const UsageLog& entry)
{
    // The card keeps one usage record, and this replaces all of it.
    usageLog_ = entry;
}

// ---- Product rules

QDateTime Card::Product::expiryTimestamp(bool dayGranularity) const
{
    const QDateTime never = cardjson::neverUtc();
    // Only period passes (type 1) end by time; every other type gets the never value.
    if (productType != 1)
        return never;
    // A PENDING (33) pass whose activation time is the never instant has not started, so it has no
    // end yet. A pending pass with a real activation time falls through to the calculation below.
    if (status == 33 && sameInstant(activationTimestamp, never))
        return never;
    // end is the activation time plus initialValue days: activation at 15:00 with initialValue 30
    // ends 30 days later at 15:00. With dayGranularity, end becomes 00:00 UTC on end's date as
    // end's own zone gives it. An invalid activation time gives an invalid end.
    const QDateTime end = activationTimestamp.addDays(initialValue);
    if (!dayGranularity)
        return end;
    return QDateTime(end.date(), QTime(0, 0), Qt::UTC);
}

bool Card::Product::expired(const QDateTime& now, bool dayGranularity) const
{
    // EXPIRED counts as expired for every product type.
    if (status == 12)
        return true;
    // A pass is expired only once its end is strictly before now. An invalid end sorts before
    // every time, so an active pass with no activation time counts as expired.
    if (status == 15 && productType == 1)
        return earlier(expiryTimestamp(dayGranularity), now);
    // Active stored journeys expire at zero journeys or fewer. Every other status, PENDING
    // included, is not expired.
    if (status == 15 && productType == 2)
        return remainingValue <= 0;
    return false;
}

int Card::Product::remainingDays(const QDateTime& now, bool dayGranularity) const
{
    if (productType != 1)
        return 0;
    // A pending pass has all of its days left.
    if (status == 33)
        return initialValue;
    if (status != 15)
        return 0;
    // A pass not yet started (activation not before now) also reports initialValue; this includes
    // the case of an invalid now.
    if (!earlier(activationTimestamp, now))
        return initialValue;
    // Counts calendar dates, not 24-hour spans: now on date D and end on D+3 gives 3. A past end
    // gives a negative count, which is clamped to 0, and an invalid end gives 0.
    const qint64 days = now.date().daysTo(expiryTimestamp(dayGranularity).date());
    return static_cast<int>(std::clamp<qint64>(days, 0, std::numeric_limits<int>::max()));
}

bool Card::Product::eligibleForActivation(const QDateTime& now) const
{
    // Only ACTIVE, PENDING and PREALLOCATED products qualify.
    if (status != 15 && status != 33 && status != 16)
        return false;
    // now must not be before the activation time. An invalid activation time never blocks
    // activation, but an invalid now with a valid activation time does.
    return !earlier(now, activationTimestamp);
}

// ---- Text tables

QString Card::State::statusToString(int code)
{
    // Codes 10 to 12, and any code above 13, have no entry and map to "Unknown".
    static const QMap<int, QString> texts{
        {0, QStringLiteral("Active")},
        {1, QStringLiteral("NotIssued")},
        {2, QStringLiteral("BlockedStolen")},
        {3, QStringLiteral("BlockedLost")},
        {4, QStringLiteral("BlockedRefunded")},
        {5, QStringLiteral("BlockedOverlimit")},
        {6, QStringLiteral("Monitored")},
        {7, QStringLiteral("AutoRealoadDisabled")},
        {8, QStringLiteral("Unblocked")},
        {9, QStringLiteral("BlockedMisuse")},
        {13, QStringLiteral("BlockedDamaged")},
    };
    return lookup(texts, code, "Unknown");
}

QString Card::Product::typeToString(int code)
{
    static const QMap<int, QString> texts{
        {0, QStringLiteral("EPurse")},
        {1, QStringLiteral("PeriodPass")},
        {2, QStringLiteral("StoredJourneys")},
    };
    return lookup(texts, code, "Unknown");
}

QString Card::Product::statusToString(int code)
{
    // These are the codes the product rules above test.
    static const QMap<int, QString> texts{
        {0, QStringLiteral("UNALLOCATED")},
        {12, QStringLiteral("EXPIRED")},
        {15, QStringLiteral("ACTIVE")},
        {16, QStringLiteral("PREALLOCATED")},
        {19, QStringLiteral("BLOCKED")},
        {33, QStringLiteral("PENDING")},
    };
    return lookup(texts, code, "UNKNOWN");
}

QString Card::deviceTypeToString(int code)
{
    // Codes without an entry map to "Unknown".
    static const QMap<int, QString> texts{
        {1, QStringLiteral("RegistrationTerminal")},
        {2, QStringLiteral("TicketVendingMachine")},
        {3, QStringLiteral("InspectionTerminal")},
        {6, QStringLiteral("Validator")},
        {9, QStringLiteral("LoadingTerminal")},
    };
    return lookup(texts, code, "Unknown");
}

QString Card::transTypeToString(int code)
{
    // Load types are 1 to 3 and validation types are 20 to 23; any other code maps to "Unknown".
    static const QMap<int, QString> texts{
        {0, QStringLiteral("Invalid")},
        {1, QStringLiteral("LoadPeriodPass")},
        {2, QStringLiteral("LoadStoredJourneys")},
        {3, QStringLiteral("LoadEpurse")},
        {20, QStringLiteral("ValidationTransfer")},
        {21, QStringLiteral("ValidationPeriodPass")},
        {22, QStringLiteral("ValidationStoredJourneys")},
        {23, QStringLiteral("ValidationEpurse")},
    };
    return lookup(texts, code, "Unknown");
}

}  // namespace VaxoLUCv2
