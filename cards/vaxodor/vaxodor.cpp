/*
 * Converts a VaxoDOR card image between JSON and its record classes, and applies the few changes a
 * validator makes to the card. Card::fromJson takes uid, type and template from the envelope, then
 * reads State before the products, because its card-type flags decide whether each product is read
 * at all. The logs are read only when their key is present, and anything not read keeps what it
 * held before. Card::toJson writes every record back into the envelope. When cardjson::expire
 * accepts a product, its flag is also cleared in State.
 */
#include "cards/vaxodor/vaxodor.h"

#include <QDebug>

using cardjson::Reader;

namespace VaxoDOR {

const QString Card::MyTemplate = QStringLiteral("VaxoDOR");
const QList<int> Card::SupportedVersions{1};

namespace {
// Casts the Reader's number to unsigned with no range check. signedValue casts it back on write,
// so a field read as -1 is held as 4294967295 (32-bit int) and is still written as -1.
unsigned unsignedNumber(const Reader& r, const char* key)
{
    return static_cast<unsigned>(r.number(key));
}

// Inverse of unsignedNumber for toJson: a held value above INT_MAX comes out negative, which is
// the signed form it was read in.
int signedValue(unsigned value)
{
    return static_cast<int>(value);
}
}  // namespace

// ---- Info

Info::Info(const QJsonObject& json)
{
    fromJson(json);
}

void Info::fromJson(const QJsonObject& json)
{
    const Reader r(json, cardjson::Info);
    version = unsignedNumber(r, "version");
    issuerId = r.number("issuerId");
    qInfo().noquote().nospace() << "[vaxoluc::info] " << "version '" << version << "'";
    // carrierId is the one optional key here. Without it the field becomes 0, the value
    // getCarrierId documents as no carrier.
    carrierId = r.has("carrierId") ? r.number("carrierId") : 0;
    expiryDate = r.date("expiryDate");
    issueTimestamp = r.time("issueTimestamp");
}

QJsonObject Info::toJson() const
{
    // carrierId is always written, as 0 when it was absent, so a later read of this image finds
    // the key and keeps 0.
    return QJsonObject{
        {QStringLiteral("version"), signedValue(version)},
        {QStringLiteral("issuerId"), issuerId},
        {QStringLiteral("carrierId"), carrierId},
        {QStringLiteral("expiryDate"), cardjson::fromDate(expiryDate)},
        {QStringLiteral("issueTimestamp"), cardjson::fromTime(issueTimestamp)},
    };
}

// ---- State

State::State(const QJsonObject& json)
{
    fromJson(json);
}

// Only the cardType sub-object is parsed here. The lambda turns the Reader it is handed into the
// two flags; the other state members are left to fields.
void State::fromJson(const QJsonObject& json)
{
    // Both flags are stored only once both were read.
    fields.read(json, "cardType", [this](const Reader& t) {
        CardType read;
        read.hasPeriodPass = t.flag("hasPeriodPass");
        read.hasStoredJourneys = t.flag("hasStoredJourneys");
        cardType = read;
    });
}

QJsonObject State::toJson() const
{
    // Writes the flags under the same "cardType" key that fromJson reads, so they round-trip.
    return fields.write("cardType", QJsonObject{
                                        {QStringLiteral("hasPeriodPass"), cardType.hasPeriodPass},
                                        {QStringLiteral("hasStoredJourneys"), cardType.hasStoredJourneys},
                                    });
}

// ---- Products

PeriodPass::PeriodPass(const QJsonObject& json)
{
    fromJson(json);
}

void PeriodPass::fromJson(const QJsonObject& json)
{
    // The last argument names the count key; StoredJourneys passes "journeys" instead. toJson
    // names the same key, so the count goes back where it came from.
    fields.read(json, cardjson::PeriodPass, "days");
}

QJsonObject PeriodPass::toJson() const
{
    return fields.write("days");
}

StoredJourneys::StoredJourneys(const QJsonObject& json)
{
    fromJson(json);
}

void StoredJourneys::fromJson(const QJsonObject& json)
{
    fields.read(json, cardjson::DorStoredJourney, "journeys");
}

QJsonObject StoredJourneys::toJson() const
{
    return fields.write("journeys");
}

// ---- Logs

TopupLogEntry::TopupLogEntry(const QJsonObject& json)
{
    fromJson(json);
}

void TopupLogEntry::fromJson(const QJsonObject& json)
{
    // Held as plain int, unlike UsageLogEntry's unsigned fields, so these go back to JSON without
    // a cast.
    const Reader r(json, cardjson::TopupLog);
    deviceId = r.number("deviceId");
    deviceType = r.number("deviceType");
    journeysAfter = r.number("journeysAfter");
    journeysBefore = r.number("journeysBefore");
    productId = r.number("productId");
    productType = r.number("productType");
    timestamp = r.time("timestamp");
}

QJsonObject TopupLogEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("deviceType"), deviceType},
        {QStringLiteral("journeysAfter"), journeysAfter},
        {QStringLiteral("journeysBefore"), journeysBefore},
        {QStringLiteral("productId"), productId},
        {QStringLiteral("productType"), productType},
        {QStringLiteral("timestamp"), cardjson::fromTime(timestamp)},
    };
}

UsageLogEntry::UsageLogEntry(const QJsonObject& json)
{
    fromJson(json);
}

void UsageLogEntry::fromJson(const QJsonObject& json)
{
    const Reader r(json, cardjson::DorUsageLog);
    // Every id and count below goes through unsignedNumber, and toJson casts each one back with
    // signedValue.
    deviceId = unsignedNumber(r, "deviceId");
    deviceType = unsignedNumber(r, "deviceType");
    fromStopId = unsignedNumber(r, "fromStopId");
    journeysAfter = unsignedNumber(r, "journeysAfter");
    journeysBefore = unsignedNumber(r, "journeysBefore");
    productId = unsignedNumber(r, "productId");
    productType = unsignedNumber(r, "productType");
    routeExecutionId = unsignedNumber(r, "routeExecutionId");
    routeId = unsignedNumber(r, "routeId");
    toStopId = unsignedNumber(r, "toStopId");
    // A number on the card, decimal text in the image this card writes back (a restored
    // card is written from such an image): both read as the same number.
    const QJsonValue vehicle = r.value("vehicleId");
    bool decimal = false;
    // Only text that parses entirely as a base-10 int is taken: "0042" gives 42 and so vehicleId
    // "42". A number, or text that fails to parse (such as "12a" or a value beyond int range),
    // leaves decimal false, and the value then comes from cardjson::toNumber. Either way the
    // stored text is QString::number of an int.
    const int fromText = vehicle.isString() ? vehicle.toString().toInt(&decimal, 10) : 0;
    vehicleId = QString::number(decimal ? fromText : cardjson::toNumber(vehicle));
    timestamp = r.time("timestamp");
}

QJsonObject UsageLogEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("deviceId"), signedValue(deviceId)},
        {QStringLiteral("deviceType"), signedValue(deviceType)},
        {QStringLiteral("fromStopId"), signedValue(fromStopId)},
        {QStringLiteral("journeysAfter"), signedValue(journeysAfter)},
        {QStringLiteral("journeysBefore"), signedValue(journeysBefore)},
        {QStringLiteral("productId"), signedValue(productId)},
        {QStringLiteral("productType"), signedValue(productType)},
        {QStringLiteral("routeExecutionId"), signedValue(routeExecutionId)},
        {QStringLiteral("routeId"), signedValue(routeId)},
        {QStringLiteral("toStopId"), signedValue(toStopId)},
        {QStringLiteral("vehicleId"), vehicleId},
        {QStringLiteral("timestamp"), cardjson::fromTime(timestamp)},
    };
}

// ---- Card

Card::Card(const QJsonObject& image)
{
    fromJson(image);
}

void Card::fromJson(const QJsonObject& image)
{
    // Fills uid, type and m_template through the pointers and returns the Reader that the records
    // below are taken from.
    const Reader data = cardjson::readEnvelope(image, &uid, &type, &m_template);
    qInfo().noquote().nospace() << "[vaxoluc::card] " << "uid '" << uid << "'";

    // State is read first because its card-type flags decide below which products are read.
    state = State(data.object("state"));
    info = Info(data.object("info"));
    // A clear flag skips its record even when the image carries it. The member then keeps its
    // earlier value, which is the default on a new Card.
    const State::CardType flags = state.getCardType();
    if (flags.hasPeriodPass)
        periodPass = PeriodPass(data.object("periodPass"));
    if (flags.hasStoredJourneys)
        storedJourneys = StoredJourneys(data.object("storedJourneys"));
    // The logs follow key presence, not any flag.
    if (data.has("topupLog"))
        topupLog = TopupLogEntry(data.object("topupLog"));
    if (data.has("usageLog"))
        usageLog = UsageLogEntry(data.object("usageLog"));
}

QJsonObject Card::toJson() const
{
    const QJsonObject data{
        {QStringLiteral("info"), info.toJson()},
        {QStringLiteral("state"), state.toJson()},
        {QStringLiteral("periodPass"), periodPass.toJson()},
        {QStringLiteral("storedJourneys"), storedJourneys.toJson()},
        {QStringLiteral("topupLog"), topupLog.toJson()},
        {QStringLiteral("usageLog"), usageLog.toJson()},
    };
    return cardjson::writeEnvelope(uid, type, m_template, data);
}

void Card::block(State::Status status, int deviceId, int deviceType, const QDateTime& time)
{
    this->state.setStatus(status);
    this->state.setTimestamp(time);
    this->state.setStatusDeviceId(deviceId);
    this->state.setStatusDeviceType(deviceType);
}

// Read-modify-write, so the flag that is not selected keeps its value. which 0 selects the period
// pass; every other value, not just 1, selects stored journeys, so which 2 with true sets
// hasStoredJourneys.
void Card::updateStateFlags(int which, bool value)
{
    State::CardType flags = state.getCardType();
    if (which == 0)
        flags.hasPeriodPass = value;
    else
        flags.hasStoredJourneys = value;
    state.setCardType(flags);
}

// The flag is cleared only when cardjson::expire returns true; on false nothing here changes. The
// flag cleared is always this card's own, whichever pass the pointer names.
bool Card::setPeriodPassExpired(PeriodPass* pass)
{
    if (!cardjson::expire(pass))
        return false;
    updateStateFlags(0, false);
    return true;
}

bool Card::setStoredJourneysExpired(StoredJourneys* product)
{
    if (!cardjson::expire(product))
        return false;
    updateStateFlags(1, false);
    return true;
}

}  // namespace VaxoDOR
