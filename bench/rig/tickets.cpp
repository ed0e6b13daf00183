/*
 * Builds what the benchmarks feed the unit: card images for four formats and encrypted QR scanner
 * strings. Each card image is loaded from a fixture and edited so that its products, activations
 * and last usage are dated relative to the current UTC clock. cardImage builds each format's image
 * once, caches it, and stamps a fresh UID from the serial on a copy. qrScan joins a fixed field
 * list, with times taken from the clock at each call, and hands it to the test support's payload
 * encryption.
 */
#include "rig/tickets.h"

#include <QDateTime>
#include <QJsonArray>

#include "support/cardimage.h"
#include "support/qrpayload.h"

namespace benchrig {

namespace {

constexpr int kZoneProduct = 301;
constexpr int kKentroZone = 303;

// Gives the instant `days` before now, in UTC with the time of day kept, formatted as ISO text
// with a trailing Z.
QString daysAgo(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(-days).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))
           + QLatin1Char('Z');
}

// Applies each change in list order, each naming a slash-separated path into the JSON, so a later
// change to the same path overwrites an earlier one. `image` is taken by value, so the caller's
// object stays as it was.
QJsonObject edited(QJsonObject image, std::initializer_list<std::pair<const char*, QJsonValue>> changes)
{
    for (const auto& [path, value] : changes)
        image = testsupport::withChange(image, path, value);
    return image;
}

// Both products are set, the second with a remaining value of 5, and the newest usage-log entry is
// pointed at the first product.
QJsonObject desV3()
{
    return edited(testsupport::loadCardImage("VaxoDESv3"),
                  {{"data/product0/productId", kZoneProduct},
                   {"data/product0/activationTimestamp", daysAgo(5)},
                   {"data/product1/productId", kKentroZone},
                   {"data/product1/status", 15},
                   {"data/product1/remainingValue", 5},
                   {"data/product1/activationTimestamp", daysAgo(5)},
                   {"data/usageLog/0/transTimestamp", daysAgo(2)},
                   {"data/usageLog/0/productId", kZoneProduct}});
}

QJsonObject desV2()
{
    // A second period pass, appended after the fixture's first one below, with issue and
    // activation 10 and 5 days ago and `days` set to 30.
    const QJsonObject pass1{{"productId", kZoneProduct},
                            {"status", 15},
                            {"days", 30},
                            {"issueTimestamp", daysAgo(10)},
                            {"activationTimestamp", daysAgo(5)}};
    QJsonObject image = edited(testsupport::loadCardImage("VaxoDESv2"),
                               {{"data/periodPass/0/productId", kZoneProduct},
                                {"data/periodPass/0/activationTimestamp", daysAgo(5)},
                                {"data/storedJourneys/productId", kKentroZone},
                                {"data/storedJourneys/status", 15},
                                {"data/storedJourneys/activationTimestamp", daysAgo(5)},
                                {"data/remainingJourneys", 5},
                                {"data/usageLog/0/timestamp", daysAgo(2)}});
    // QJsonObject::value returns copies, so the nested array is changed on a copy and each level
    // is inserted back in turn; without the two inserts the appended pass would be lost.
    QJsonObject data = image.value("data").toObject();
    QJsonArray passes = data.value("periodPass").toArray();
    passes.append(pass1);
    data.insert("periodPass", passes);
    image.insert("data", data);
    return image;
}

// This format holds a single period-pass object and a single usage-log object rather than arrays;
// the log's journeysBefore and journeysAfter differ by one.
QJsonObject dor()
{
    return edited(testsupport::loadCardImage("VaxoDOR"), {{"data/periodPass/productId", kZoneProduct},
                                                          {"data/periodPass/activationTimestamp", daysAgo(5)},
                                                          {"data/storedJourneys/productId", kKentroZone},
                                                          {"data/storedJourneys/status", 15},
                                                          {"data/storedJourneys/journeys", 5},
                                                          {"data/storedJourneys/activationTimestamp", daysAgo(5)},
                                                          {"data/usageLog/timestamp", daysAgo(2)},
                                                          {"data/usageLog/journeysBefore", 7},
                                                          {"data/usageLog/journeysAfter", 6}});
}

// Same product edits as desV3, but this format's usage log takes both a transaction and an initial
// timestamp, both two days ago.
QJsonObject lucV2()
{
    return edited(testsupport::loadCardImage("VaxoLUCv2"), {{"data/product0/productId", kZoneProduct},
                                                            {"data/product0/activationTimestamp", daysAgo(5)},
                                                            {"data/product1/productId", kKentroZone},
                                                            {"data/product1/status", 15},
                                                            {"data/product1/remainingValue", 5},
                                                            {"data/product1/activationTimestamp", daysAgo(5)},
                                                            {"data/usageLog/transactionTimestamp", daysAgo(2)},
                                                            {"data/usageLog/initialTimestamp", daysAgo(2)},
                                                            {"data/usageLog/productId", kZoneProduct}});
}

}  // namespace

// Every name here is one of the three formats cardImage tests for, or the one its final branch
// builds.
QStringList cardFormats()
{
    return {QStringLiteral("VaxoDESv3"), QStringLiteral("VaxoDESv2"), QStringLiteral("VaxoDOR"),
            QStringLiteral("VaxoLUCv2")};
}

QJsonObject cardImage(const QString& format, int serial)
{
    // Built once per format: the dates move by less than a benchmark lasts.
    static QHash<QString, QJsonObject> bases;
    // Any format other than the first three, unknown names included, gets the lucV2 image.
    if (!bases.contains(format)) {
        if (format == QLatin1String("VaxoDESv3"))
            bases.insert(format, desV3());
        else if (format == QLatin1String("VaxoDESv2"))
            bases.insert(format, desV2());
        else if (format == QLatin1String("VaxoDOR"))
            bases.insert(format, dor());
        else
            bases.insert(format, lucV2());
    }
    // A copy of the cached base, so inserting the UID never changes the cache.
    QJsonObject image = bases.value(format);
    // The serial as 12 hex digits after a fixed 04, upper-cased: serial 255 gives 040000000000FF.
    const QString uid = QStringLiteral("04%1").arg(serial, 12, 16, QLatin1Char('0')).toUpper();
    image.insert("uid", uid);
    return image;
}

QString qrScan(int serial)
{
    // Read once, so the issue time and the validity start are 900 and 600 seconds before the same
    // instant.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QStringList fields = {"101",                          // axis
                                "77",                           // user
                                "dev-513",                      // issuing device
                                "RSV7",                         // reservation code
                                "11",                           // from stop group
                                "13",                           // to stop group
                                QString::number(now - 900),     // issue time
                                QString::number(serial),        // issued ticket id
                                "88231",                        // route execution
                                "12",                           // seat
                                "false",                        // open ticket
                                "PASSENGER",                    // ticket type
                                "0",                            // parcel
                                "301",                          // fare product
                                "2",                            // passenger type
                                "0",                            // expiry date
                                QString::number(now - 600),     // validity start
                                "3600",                         // life span
                                "3"};                           // carrier
    // The order of the list is the order of the payload's fields, joined with '|' and converted to
    // Latin-1 before encryption.
    return testsupport::encryptQrPayload(fields.join(QLatin1Char('|')).toLatin1());
}

}  // namespace benchrig
