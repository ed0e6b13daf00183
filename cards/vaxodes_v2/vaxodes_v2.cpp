/*
 * Reads and writes the JSON image of a second-layout DES card. Each record type has a constructor
 * that just calls its fromJson, and a toJson that writes the same keys back. Card::fromJson reads
 * the envelope first, then the state, whose cardType flags decide which products, purse and
 * journey counts must be present. Card::toJson uses those flags, together with each product's
 * status, to decide what the write image carries. The expiry helpers clear a slot's flag once
 * cardjson::expire succeeds, so periodPasses() and storedJourneys() stop listing that product.
 */
#include "cards/vaxodes_v2/vaxodes_v2.h"

#include <QJsonArray>
#include <stdexcept>

using cardjson::Reader;

namespace VaxoDes_v2 {

// RfidCardFactory::create compares this name with the image's "template" to choose this format.
const QString Card::MyTemplate = QStringLiteral("VaxoDESv2");
const QList<int> Card::SupportedVersions{1};

// ---- Info

Info::Info(const QJsonObject& json)
{
    fromJson(json);
}

void Info::fromJson(const QJsonObject& json)
{
    // Every key below is read, and dates and timestamps go through the reader's date and time
    // helpers. toJson turns them back with cardjson::fromDate and fromTime, so a read-then-write
    // round trip keeps the same six keys.
    const Reader r(json, cardjson::Info);
    version = r.number("version");
    issuerId = r.number("issuerId");
    passengerId = r.number("passengerId");
    passengerTypeExpiryDate = r.date("passengerTypeExpiryDate");
    expiryDate = r.date("expiryDate");
    issueTimestamp = r.time("issueTimestamp");
}

QJsonObject Info::toJson() const
{
    return QJsonObject{
        {QStringLiteral("version"), version},
        {QStringLiteral("issuerId"), issuerId},
        {QStringLiteral("passengerId"), passengerId},
        {QStringLiteral("passengerTypeExpiryDate"), cardjson::fromDate(passengerTypeExpiryDate)},
        {QStringLiteral("expiryDate"), cardjson::fromDate(expiryDate)},
        {QStringLiteral("issueTimestamp"), cardjson::fromTime(issueTimestamp)},
    };
}

// ---- State

State::State(const QJsonObject& json)
{
    fromJson(json);
}

void State::fromJson(const QJsonObject& json)
{
    // fields.read takes the state's shared status fields and passes this lambda a reader for the
    // "cardType" part, which fills the five presence flags.
    fields.read(json, "cardType", [this](const Reader& t) {
        cardType.personalized = t.flag("personalized");
        cardType.hasPeriodPass0 = t.flag("hasPeriodPass0");
        cardType.hasPeriodPass1 = t.flag("hasPeriodPass1");
        cardType.hasStoredJourneys = t.flag("hasStoredJourneys");
        cardType.hasEPurse = t.flag("hasEPurse");
    });
}

QJsonObject State::toJson() const
{
    // Mirrors fromJson: the shared status fields go out through fields.write, and the five flags
    // are nested under "cardType".
    return fields.write("cardType", QJsonObject{
                                        {QStringLiteral("personalized"), cardType.personalized},
                                        {QStringLiteral("hasPeriodPass0"), cardType.hasPeriodPass0},
                                        {QStringLiteral("hasPeriodPass1"), cardType.hasPeriodPass1},
                                        {QStringLiteral("hasStoredJourneys"), cardType.hasStoredJourneys},
                                        {QStringLiteral("hasEPurse"), cardType.hasEPurse},
                                    });
}

// ---- Products

PeriodPass::PeriodPass(const QJsonObject& json)
{
    fromJson(json);
}

void PeriodPass::fromJson(const QJsonObject& json)
{
    // Period passes and stored journeys share ProductFields. Here the count lives under "days";
    // StoredJourneys uses "journeys".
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
    fields.read(json, cardjson::DesStoredJourneys, "journeys");
}

QJsonObject StoredJourneys::toJson() const
{
    return fields.write("journeys");
}

// ---- Logs

UsageLogEntry::UsageLogEntry(const QJsonObject& json)
{
    fromJson(json);
}

// Reads all fourteen fields. UsageLogEntry also has a toJson, because entries added with
// addUsageLogEntry are written back.
void UsageLogEntry::fromJson(const QJsonObject& json)
{
    const Reader r(json, cardjson::DesUsageLog);
    balanceAfter = r.number("balanceAfter");
    balanceBefore = r.number("balanceBefore");
    deviceId = r.number("deviceId");
    deviceType = r.number("deviceType");
    fromStopId = r.number("fromStopId");
    journeysAfter = r.number("journeysAfter");
    journeysBefore = r.number("journeysBefore");
    productId = r.number("productId");
    productType = r.number("productType");
    routeExecutionId = r.number("routeExecutionId");
    routeId = r.number("routeId");
    toStopId = r.number("toStopId");
    transactionCounter = r.number("transactionCounter");
    timestamp = r.time("timestamp");
}

QJsonObject UsageLogEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("balanceAfter"), balanceAfter},
        {QStringLiteral("balanceBefore"), balanceBefore},
        {QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("deviceType"), deviceType},
        {QStringLiteral("fromStopId"), fromStopId},
        {QStringLiteral("journeysAfter"), journeysAfter},
        {QStringLiteral("journeysBefore"), journeysBefore},
        {QStringLiteral("productId"), productId},
        {QStringLiteral("productType"), productType},
        {QStringLiteral("routeExecutionId"), routeExecutionId},
        {QStringLiteral("routeId"), routeId},
        {QStringLiteral("toStopId"), toStopId},
        {QStringLiteral("transactionCounter"), transactionCounter},
        {QStringLiteral("timestamp"), cardjson::fromTime(timestamp)},
    };
}

TopupLogEntry::TopupLogEntry(const QJsonObject& json)
{
    fromJson(json);
}

// Top-up entries have no toJson. Card::toJson writes "topupLog" as null instead.
void TopupLogEntry::fromJson(const QJsonObject& json)
{
    const Reader r(json, cardjson::TopupLog);
    balanceBefore = r.number("balanceBefore");
    balanceAfter = r.number("balanceAfter");
    deviceId = r.number("deviceId");
    deviceType = r.number("deviceType");
    journeysAfter = r.number("journeysAfter");
    journeysBefore = r.number("journeysBefore");
    productId = r.number("productId");
    productType = r.number("productType");
    transactionCounter = r.number("transactionCounter");
    timestamp = r.time("timestamp");
}

// ---- Card

Card::Card(const QJsonObject& image)
{
    fromJson(image);
}

void Card::fromJson(const QJsonObject& image)
{
    // Fills uid, type and m_template from the envelope and returns the reader that every later key
    // is taken from.
    const Reader data = cardjson::readEnvelope(image, &uid, &type, &m_template);

    // The state must be read before anything else, because its flags below decide which keys are
    // required.
    state = State(data.object("state"));
    info = Info(data.object("info"));

    // Passes are matched to slots by position; a slot whose flag is clear keeps
    // its default record even when the array holds an element for it.
    const State::CardType flags = state.getCardType();
    // The array is fetched only if some pass flag is set, and slots map to positions. Example:
    // with only hasPeriodPass1 set, the array still needs two elements; element 1 becomes
    // periodPass1 and element 0 is ignored.
    QJsonArray passes;
    if (flags.hasPeriodPass0 || flags.hasPeriodPass1)
        passes = data.array("periodPass");
    if (flags.hasPeriodPass0 && passes.isEmpty())
        throw std::runtime_error("PeriodPass 0 missing");
    if (flags.hasPeriodPass1 && passes.size() < 2)
        throw std::runtime_error("PeriodPass 1 missing");
    if (flags.hasPeriodPass0) {
        periodPass0 = PeriodPass(passes.at(0).toObject());
        // The slot number is not in the JSON. It is set here so that setPeriodPassExpired can
        // later find which flag to clear.
        periodPass0.setPeriodPassNum(0);
    }
    if (flags.hasPeriodPass1) {
        periodPass1 = PeriodPass(passes.at(1).toObject());
        periodPass1.setPeriodPassNum(1);
    }

    // remainingJourneys is required only with the stored-journeys flag; otherwise it stays 0.
    if (flags.hasStoredJourneys) {
        storedJourneysProduct = StoredJourneys(data.object("storedJourneys"));
        remainingJourneys = data.number("remainingJourneys");
    }
    if (flags.hasEPurse)
        balance = data.number("balance");

    // The counter and both logs are required whatever the flags say.
    transactionCounter = data.number("transactionCounter");

    topupLog = cardjson::readEntries<TopupLogEntry>(data, "topupLog");
    usageLog = cardjson::readEntries<UsageLogEntry>(data, "usageLog");
}

QJsonObject Card::toJson() const
{
    // Keys present in every write image. "usageLog" holds only newUsageLog, and the entries read
    // into usageLog are not sent.
    QJsonObject data{
        {QStringLiteral("transactionCounter"), transactionCounter},
        {QStringLiteral("info"), info.toJson()},
        {QStringLiteral("state"), state.toJson()},
        {QStringLiteral("usageLog"), cardjson::writeEntries(newUsageLog)},
        {QStringLiteral("topupLog"), QJsonValue::Null},
    };

    // A product expired in this tap has lost its flag but keeps status 12, and
    // so still reaches the card.
    const State::CardType flags = state.getCardType();
    // A slot is written when its flag is set or its status is nonzero. Examples: slot 0 absent and
    // slot 1 written gives [null, pass1]; slot 0 written and slot 1 absent gives [pass0]; both
    // absent gives [null].
    QJsonArray passes;
    if (flags.hasPeriodPass0 || periodPass0.getStatus() != 0)
        passes.append(periodPass0.toJson());
    else
        passes.append(QJsonValue::Null);
    if (flags.hasPeriodPass1 || periodPass1.getStatus() != 0)
        passes.append(periodPass1.toJson());
    data.insert(QStringLiteral("periodPass"), passes);

    if (flags.hasEPurse)
        data.insert(QStringLiteral("balance"), balance);
    // The count left and the product record travel together. Both are written under the same
    // flag-or-status rule as the passes.
    if (flags.hasStoredJourneys || storedJourneysProduct.getStatus() != 0) {
        data.insert(QStringLiteral("remainingJourneys"), remainingJourneys);
        data.insert(QStringLiteral("storedJourneys"), storedJourneysProduct.toJson());
    }

    return cardjson::writeEnvelope(uid, type, m_template, data);
}

StoredJourneys* Card::storedJourneys()
{
    // Unlike getStoredJourneys, this returns null when the flag is clear, so callers can test for
    // the product's presence.
    return state.getCardType().hasStoredJourneys ? &storedJourneysProduct : nullptr;
}

QList<PeriodPass*> Card::periodPasses()
{
    // Lists slot 0 before slot 1. The pointers point into this card and are valid only while it
    // lives.
    QList<PeriodPass*> present;
    const State::CardType flags = state.getCardType();
    if (flags.hasPeriodPass0)
        present.append(&periodPass0);
    if (flags.hasPeriodPass1)
        present.append(&periodPass1);
    return present;
}

// Changes only the state's status fields. They reach the card on the next toJson through
// state.toJson.
void Card::block(State::Status status, int deviceId, int deviceType, const QDateTime& time)
{
    state.setStatus(static_cast<unsigned>(status));
    state.setTimestamp(time);
    state.setStatusDeviceId(deviceId);
    state.setStatusDeviceType(deviceType);
}

// getCardType returns a copy, so the changed flags must be stored back with setCardType. which 0
// is slot 0 and 1 is slot 1; any other value, 2 for example, selects stored journeys.
void Card::updateStateFlags(int which, bool value)
{
    State::CardType flags = state.getCardType();
    switch (which) {
    case 0: flags.hasPeriodPass0 = value; break;
    case 1: flags.hasPeriodPass1 = value; break;
    default: flags.hasStoredJourneys = value; break;
    }
    state.setCardType(flags);
}

// If cardjson::expire returns false, the flags stay unchanged. Otherwise the pass's own number,
// set in fromJson, picks the slot flag to clear.
bool Card::setPeriodPassExpired(PeriodPass* pass)
{
    if (!cardjson::expire(pass))
        return false;
    updateStateFlags(pass->getPeriodPassNum(), false);
    return true;
}

bool Card::setStoredJourneysExpired(StoredJourneys* product)
{
    if (!cardjson::expire(product))
        return false;
    updateStateFlags(2, false);
    return true;
}

}  // namespace VaxoDes_v2
