/*
 * Reads and writes the JSON image of a third-layout DES card. The card has three product slots
 * under "product0" to "product2", each a general Product whose productType says what it is. The
 * State flags hasProduct0 to hasProduct2 decide which slots are read and listed. On write, a slot
 * goes out if its flag is set or its status is nonzero, and its key is null otherwise.
 * setProductExpired clears a slot's flag once cardjson::expire succeeds, so the list methods stop
 * returning that product.
 */
#include "cards/vaxodes_v3/vaxodes_v3.h"

using cardjson::Reader;

namespace VaxoDes_v3 {

const QString Card::MyTemplate = QStringLiteral("VaxoDESv3");
const QList<int> Card::SupportedVersions{1};

namespace {
// Index equals slot number, so slot i pairs key product<i> with flag hasProduct<i>.
const char* const ProductKeys[3] = {"product0", "product1", "product2"};
}

// ---- Info

Info::Info(const QJsonObject& json)
{
    fromJson(json);
}

void Info::fromJson(const QJsonObject& json)
{
    // Same as the second layout's Info, plus carrierId and without expiryDate.
    const Reader r(json, cardjson::Info);
    version = r.number("version");
    carrierId = r.number("carrierId");
    issuerId = r.number("issuerId");
    passengerId = r.number("passengerId");
    passengerTypeExpiryDate = r.date("passengerTypeExpiryDate");
    issueTimestamp = r.time("issueTimestamp");
}

QJsonObject Info::toJson() const
{
    return QJsonObject{
        {QStringLiteral("version"), version},
        {QStringLiteral("carrierId"), carrierId},
        {QStringLiteral("issuerId"), issuerId},
        {QStringLiteral("passengerId"), passengerId},
        {QStringLiteral("passengerTypeExpiryDate"), cardjson::fromDate(passengerTypeExpiryDate)},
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
    // The flags sit under "flags"; the shared status fields go through fields.read.
    fields.read(json, "flags", [this](const Reader& f) {
        flags.employee = f.flag("employee");
        flags.personalized = f.flag("personalized");
        flags.hasEPurse = f.flag("hasEPurse");
        flags.hasProduct0 = f.flag("hasProduct0");
        flags.hasProduct1 = f.flag("hasProduct1");
        flags.hasProduct2 = f.flag("hasProduct2");
    });
}

QJsonObject State::toJson() const
{
    return fields.write("flags", QJsonObject{
                                     {QStringLiteral("employee"), flags.employee},
                                     {QStringLiteral("personalized"), flags.personalized},
                                     {QStringLiteral("hasEPurse"), flags.hasEPurse},
                                     {QStringLiteral("hasProduct0"), flags.hasProduct0},
                                     {QStringLiteral("hasProduct1"), flags.hasProduct1},
                                     {QStringLiteral("hasProduct2"), flags.hasProduct2},
                                 });
}

// ---- Product

Product::Product(const QJsonObject& json)
{
    fromJson(json);
}

void Product::fromJson(const QJsonObject& json)
{
    // Every product type is read with the same seven keys, and all of them are taken from the
    // image.
    const Reader r(json, cardjson::PeriodPass);
    productType = r.number("productType");
    productId = r.number("productId");
    status = r.number("status");
    initialValue = r.number("initialValue");
    remainingValue = r.number("remainingValue");
    issueTimestamp = r.time("issueTimestamp");
    activationTimestamp = r.time("activationTimestamp");
}

QJsonObject Product::toJson() const
{
    return QJsonObject{
        {QStringLiteral("productType"), productType},
        {QStringLiteral("productId"), productId},
        {QStringLiteral("status"), status},
        {QStringLiteral("initialValue"), initialValue},
        {QStringLiteral("remainingValue"), remainingValue},
        {QStringLiteral("issueTimestamp"), cardjson::fromTime(issueTimestamp)},
        {QStringLiteral("activationTimestamp"), cardjson::fromTime(activationTimestamp)},
    };
}

// Codes 1 and 2 are the ones periodPassProducts and storedJourneysProducts filter on. Any code
// other than 0 to 2 gives "Unknown".
QString Product::typeToString(int code)
{
    switch (code) {
    case 0: return QStringLiteral("EPurse");
    case 1: return QStringLiteral("PeriodPass");
    case 2: return QStringLiteral("StoredJourneys");
    default: return QStringLiteral("Unknown");
    }
}

// ---- Logs

TopupLogEntry::TopupLogEntry(const QJsonObject& json)
{
    fromJson(json);
}

void TopupLogEntry::fromJson(const QJsonObject& json)
{
    // There is no toJson; Card::toJson writes "topupLog" as null.
    const Reader r(json, cardjson::TopupLog);
    transType = r.number("transType");
    transCounter = r.number("transCounter");
    transAmount = r.number("transAmount");
    deviceId = r.number("deviceId");
    deviceType = r.number("deviceType");
    productId = r.number("productId");
    transTimestamp = r.time("transTimestamp");
}

UsageLogEntry::UsageLogEntry(const QJsonObject& json)
{
    fromJson(json);
}

void UsageLogEntry::fromJson(const QJsonObject& json)
{
    const Reader r(json, cardjson::DesUsageLog);
    transType = r.number("transType");
    transCounter = r.number("transCounter");
    transAmount = r.number("transAmount");
    deviceId = r.number("deviceId");
    deviceType = r.number("deviceType");
    boardingStopId = r.number("boardingStopId");
    productId = r.number("productId");
    routeExecutionId = r.number("routeExecutionId");
    routeId = r.number("routeId");
    vehicleId = r.number("vehicleId");
    alightingStopId = r.number("alightingStopId");
    initialTimestamp = r.time("initialTimestamp");
    transTimestamp = r.time("transTimestamp");
}

QJsonObject UsageLogEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("transType"), transType},
        {QStringLiteral("transCounter"), transCounter},
        {QStringLiteral("transAmount"), transAmount},
        {QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("deviceType"), deviceType},
        {QStringLiteral("boardingStopId"), boardingStopId},
        {QStringLiteral("productId"), productId},
        {QStringLiteral("routeExecutionId"), routeExecutionId},
        {QStringLiteral("routeId"), routeId},
        {QStringLiteral("vehicleId"), vehicleId},
        {QStringLiteral("alightingStopId"), alightingStopId},
        {QStringLiteral("initialTimestamp"), cardjson::fromTime(initialTimestamp)},
        {QStringLiteral("transTimestamp"), cardjson::fromTime(transTimestamp)},
    };
}

// ---- Card

Card::Card(const QJsonObject& image)
{
    fromJson(image);
}

void Card::fromJson(const QJsonObject& image)
{
    // Fills uid, type and m_template and returns the reader for the card data.
    const Reader data = cardjson::readEnvelope(image, &uid, &type, &m_template);

    // The state is read first, because hasProduct consults its flags in the loop below.
    state_ = State(data.object("state"));
    info = Info(data.object("info"));

    // Unflagged slots are skipped, so their keys need not be in the image, and they keep default
    // values.
    for (int slot = 0; slot < 3; ++slot) {
        if (!hasProduct(slot))
            continue;
        product[slot] = Product(data.object(ProductKeys[slot]));
        // Links the product to its flag for setProductExpired.
        product[slot].setProductNum(static_cast<unsigned>(slot));
    }

    if (state_.getFlags()->hasEPurse)
        balance = data.number("balance");

    // Required whatever the flags say, as are both logs.
    transactionCounter = data.number("transactionCounter");

    topupLog = cardjson::readEntries<TopupLogEntry>(data, "topupLog");
    usageLog = cardjson::readEntries<UsageLogEntry>(data, "usageLog");
}

QJsonObject Card::toJson() const
{
    // "usageLog" carries only entries queued with addUsageLogEntry.
    QJsonObject data{
        {QStringLiteral("transactionCounter"), transactionCounter},
        {QStringLiteral("info"), info.toJson()},
        {QStringLiteral("state"), state_.toJson()},
        {QStringLiteral("usageLog"), cardjson::writeEntries(newUsageLog)},
        {QStringLiteral("topupLog"), QJsonValue::Null},
    };
    // Each of the three keys is always present. Example: flags for slots 0 and 2 set and slot 1 at
    // status 0 gives product0 and product2 records with product1 null.
    for (int slot = 0; slot < 3; ++slot) {
        // An expired product has lost its flag but must still reach the card.
        const bool write = hasProduct(slot) || product[slot].getStatus() != 0;
        data.insert(QLatin1String(ProductKeys[slot]),
                    write ? QJsonValue(product[slot].toJson()) : QJsonValue(QJsonValue::Null));
    }
    if (state_.getFlags()->hasEPurse)
        data.insert(QStringLiteral("balance"), balance);

    return cardjson::writeEnvelope(uid, type, m_template, data);
}

// Slots outside 0 to 2 count as absent.
bool Card::hasProduct(int slot) const
{
    const Flags* flags = state_.getFlags();
    switch (slot) {
    case 0: return flags->hasProduct0;
    case 1: return flags->hasProduct1;
    case 2: return flags->hasProduct2;
    default: return false;
    }
}

// Only the state's status fields change; toJson writes them through state_.toJson.
void Card::block(State::Status status, int deviceId, int deviceType, const QDateTime& time)
{
    state_.setStatus(static_cast<unsigned>(status));
    state_.setStatusTimestamp(time);
    state_.setStatusDeviceId(deviceId);
    state_.setStatusDeviceType(deviceType);
}

// Writes through the pointer into state_, so no setter call is needed. Unlike the second layout, n
// outside 0 to 2 changes nothing.
void Card::updateStateFlags(int n, bool value)
{
    Flags* flags = state_.getFlags();
    switch (n) {
    case 0: flags->hasProduct0 = value; break;
    case 1: flags->hasProduct1 = value; break;
    case 2: flags->hasProduct2 = value; break;
    default: break;
    }
}

// Returns false and leaves the flags unchanged when cardjson::expire returns false.
bool Card::setProductExpired(Product* product)
{
    if (!cardjson::expire(product))
        return false;
    updateStateFlags(product->getProductNum(), false);
    return true;
}

// In slot order. The pointers point into product[], so they live as long as the card.
QList<Product*> Card::products()
{
    QList<Product*> present;
    for (int slot = 0; slot < 3; ++slot) {
        if (hasProduct(slot))
            present.append(&product[slot]);
    }
    return present;
}

// Only flagged slots with productType 2 are returned. An empty list means none.
QList<Product*> Card::storedJourneysProducts()
{
    QList<Product*> found;
    for (Product* p : products()) {
        if (p->getProductType() == 2)
            found.append(p);
    }
    return found;
}

// Same filter for productType 1. A present product of type 0 is in neither list.
QList<Product*> Card::periodPassProducts()
{
    QList<Product*> found;
    for (Product* p : products()) {
        if (p->getProductType() == 1)
            found.append(p);
    }
    return found;
}

}  // namespace VaxoDes_v3
