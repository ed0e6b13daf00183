/*
 * Tests the two text ticket formats and how they are chosen: QrTicketFactory picks Morvane_v1 for
 * 19 or 16 bar-separated fields and DynamicQr for 21, allowing one trailing bar. Morvane_v1 cases
 * check every getter, the aligned text dump and the JSON form, which shows times in local time, so
 * those tests pin the zone with LocalZone. Further cases build tickets from database JSON records
 * and show how a -1 validity start empties a ticket. Others cover number and boolean parsing,
 * warnings on wrong field counts, and passing a shared ticket through a queued signal to another
 * thread.
 */
#include <gtest/gtest.h>

#include "payload.h"
#include "support/localzone.h"
#include "support/logcapture.h"
#include "qr/dynamicqrticket.h"
#include "qr/morvane_v1.h"
#include "qr/qrticketfactory.h"

#include <QJsonDocument>
#include <QThread>

#include <ctime>
#include <memory>

using namespace qrtest;

// Lets gtest print QJsonObject as compact JSON and QString as text in failure messages.
void PrintTo(const QJsonObject& object, std::ostream* os)
{
    *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

void PrintTo(const QString& text, std::ostream* os)
{
    *os << text.toStdString();
}

namespace {

using testsupport::LocalZone;

// Local time matters for dates; pin it to two hours east of Greenwich, no DST.
class EastOfGreenwich : public ::testing::Test
{
private:
    // The member lives as long as each test, so every TEST_F on this fixture runs entirely in that
    // zone.
    LocalZone mZone{"EET-2"};
};

// Replaces field `field`, numbered from 1, in a bar-separated text; callers must pass a field
// number that exists.
QString withField(const QString& text, int field, const QString& value)
{
    QStringList parts = text.split('|');
    parts[field - 1] = value;
    return parts.join('|');
}

QString morvane19()
{
    return textFixture("morvane_19.txt");
}

QString morvane16()
{
    // Sections 0 to 15 keep the first 16 fields, dropping validity start, life span and carrier.
    return morvane19().section('|', 0, 15);
}

QString dynamic21()
{
    return textFixture("dynamic_21.txt");
}

TEST(QrTicketFactory, PicksFormatByFieldCount)
{
    struct Case {
        QString text;
        const char* type;  // nullptr: no ticket
    };
    const QString nineteen = morvane19();
    // One trailing bar is accepted because split adds only an empty field; two bars, 17 or 18
    // fields, and any extra non-empty field are refused.
    const Case cases[] = {
        {nineteen, "Morvane_v1"},
        {nineteen + "|", "Morvane_v1"},
        {nineteen + "||", nullptr},
        {morvane16(), "Morvane_v1"},
        {morvane16() + "|", "Morvane_v1"},
        {dynamic21(), "DynamicQr"},
        {dynamic21() + "|", "DynamicQr"},
        {nineteen.section('|', 0, 16), nullptr},
        {nineteen.section('|', 0, 17), nullptr},
        {nineteen + "|x", nullptr},
        {dynamic21() + "|x", nullptr},
        {"", nullptr},
        {"just text", nullptr},
    };
    QrTicketFactory factory;
    for (const auto& c : cases) {
        // create gives a new ticket or nullptr, and the shared_ptr takes ownership of either.
        std::shared_ptr<QrTicket> ticket(factory.create(c.text));
        if (!c.type) {
            EXPECT_EQ(ticket, nullptr) << c.text.toStdString();
            continue;
        }
        ASSERT_NE(ticket, nullptr) << c.text.toStdString();
        EXPECT_EQ(ticket->getQrType(), c.type);
        EXPECT_FALSE(ticket->isEmpty());
    }
}

TEST(QrTicket, TrailingBarGivesEqualTicket)
{
    const Morvane_v1 plain(morvane19()), barred(morvane19() + "|");
    EXPECT_EQ(plain.toJson(), barred.toJson());
    EXPECT_EQ(plain.toString(), barred.toString());
}

TEST_F(EastOfGreenwich, Morvane19FieldsReadAsParsed)
{
    const Morvane_v1 t(morvane19());
    EXPECT_EQ(t.getQrType(), "Morvane_v1");
    EXPECT_FALSE(t.isEmpty());
    EXPECT_EQ(t.axisId(), 12);
    EXPECT_EQ(t.userId(), 77);
    EXPECT_EQ(t.deviceUuid(), "dev-513");
    EXPECT_EQ(t.fromStopGroupId(), 3);
    EXPECT_EQ(t.toStopGroupId(), 9);
    EXPECT_EQ(t.issueTimestamp(), 1700000000);
    // The issue time is kept as a UTC QDateTime; the JSON below shows the same instant two hours
    // later, in the pinned zone.
    EXPECT_EQ(t.issueDateTime(), QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC));
    EXPECT_EQ(t.issueDateTime().timeSpec(), Qt::UTC);
    EXPECT_EQ(t.id(), 4242);
    // id() and issuedTicketId() both give field 8.
    EXPECT_EQ(t.issuedTicketId(), 4242);
    EXPECT_TRUE(t.openTicket());
    EXPECT_EQ(t.ticketType(), "PASSENGER");
    EXPECT_EQ(t.fareProductId(), 301);
    EXPECT_EQ(t.passengerTypeId(), 2);
    EXPECT_EQ(t.expiryDate(), QDate(2023, 11, 16));
    EXPECT_FALSE(t.validityStartDateIsNull());
    // Validity start is built in local time, unlike the UTC issue time, which is why toString
    // prints it without a trailing Z.
    EXPECT_EQ(t.validityStartDate(), QDateTime(QDate(2023, 11, 15), QTime(0, 15), Qt::LocalTime));
    EXPECT_EQ(t.lifeSpan(), 3600);
    EXPECT_EQ(t.carrierId(), 5);

    // The dump starts with a newline and pads every label to 20 characters before ": ".
    EXPECT_EQ(t.toString(), QString("\n"
                                    "Axis id             : 12\n"
                                    "User id             : 77\n"
                                    "Device id           : dev-513\n"
                                    "Reservation code    : RSV7\n"
                                    "From stop group id  : 3\n"
                                    "To stop group id    : 9\n"
                                    "Issue date time     : 2023-11-14T22:13:20Z\n"
                                    "Issued ticket id    : 4242\n"
                                    "Route execution id  : 123456\n"
                                    "Selected seat       : 12\n"
                                    "Open ticket         : true\n"
                                    "Ticket type         : PASSENGER\n"
                                    "Parcel              : 0\n"
                                    "Fare product id     : 301\n"
                                    "Passenger type id   : 2\n"
                                    "Expiry date         : 2023-11-16\n"
                                    "Validity start date : 2023-11-15T00:15:00\n"
                                    "Life span           : 3600\n"
                                    "Carrier id          : 5\n"));

    // JSON uses other names than the getters, for example issuerId for userId, adds template
    // mor_vane_v1, and writes dates with slashes in local time.
    EXPECT_EQ(t.toJson(), QJsonDocument::fromJson(R"({
        "axisId": 12, "fareProductId": 301, "fromStopGroupId": 3, "isOpenTicket": true,
        "issuedTicketId": 4242, "issuerDeviceId": "dev-513", "issuerId": 77, "lifeSpan": 3600,
        "parcelId": 0, "passengerTypeId": 2, "reservationCode": "RSV7", "routeExecutionId": 123456,
        "seatNumber": 12, "template": "mor_vane_v1", "toStopGroupId": 9, "type": "PASSENGER",
        "carrierId": 5, "issueDateTime": "2023/11/15 00:13:20", "expiryDate": "2023/11/16",
        "validityStartDate": "2023/11/15 00:15:00"})").object());
}

TEST_F(EastOfGreenwich, SixteenFieldsHaveNoValidityStartAndAnyCarrier)
{
    const Morvane_v1 t(morvane16());
    EXPECT_FALSE(t.isEmpty());
    // Missing fields 17 to 19 leave the ticket non-empty, unlike a -1 in field 17, and give -1 for
    // life span and carrier, matching the binary converter's all-ones value.
    EXPECT_TRUE(t.validityStartDateIsNull());
    EXPECT_FALSE(t.validityStartDate().isValid());
    EXPECT_EQ(t.lifeSpan(), -1);
    EXPECT_EQ(t.carrierId(), -1);
    EXPECT_TRUE(t.toString().endsWith("Validity start date : \nLife span           : -1\nCarrier id          : -1\n"));
    const QJsonObject json = t.toJson();
    EXPECT_TRUE(json.value("validityStartDate").isNull());
    EXPECT_EQ(json.value("lifeSpan"), -1);
    EXPECT_EQ(json.value("carrierId"), -1);
}

TEST_F(EastOfGreenwich, EpochTimesAreShownInLocalTimeInJson)
{
    // Field 7 is issue time and field 16 expiry, both set to zero.
    const Morvane_v1 t(withField(withField(morvane19(), 7, "0"), 16, "0"));
    EXPECT_EQ(t.issueDateTime(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_TRUE(t.toString().contains("Issue date time     : 1970-01-01T00:00:00Z\n"));
    // Epoch zero is midnight UTC, which the pinned zone shows as 02:00.
    EXPECT_EQ(t.toJson().value("issueDateTime"), "1970/01/01 02:00:00");
    EXPECT_EQ(t.expiryDate(), QDate(1970, 1, 1));
    EXPECT_EQ(t.toJson().value("expiryDate"), "1970/01/01");
}

TEST(QrTicket, ExpiryZeroIsTheLocalDateOfTheEpoch)
{
    struct Case {
        const char* tz;
        QDate date;
        const char* json;
    };
    // Expiry zero is the epoch's local date, so five hours west of Greenwich it falls on the day
    // before.
    for (const Case& c : {Case{"EET-2", QDate(1970, 1, 1), "1970/01/01"}, Case{"UTC0", QDate(1970, 1, 1), "1970/01/01"},
                          Case{"EST5", QDate(1969, 12, 31), "1969/12/31"}}) {
        // Each zone lasts only for its loop pass, so the ticket is built and read while that zone
        // is set.
        const LocalZone zone(c.tz);
        const Morvane_v1 t(withField(morvane19(), 16, "0"));
        EXPECT_EQ(t.expiryDate(), c.date) << c.tz;
        EXPECT_EQ(t.toJson().value("expiryDate"), c.json) << c.tz;
    }
}

TEST_F(EastOfGreenwich, RecordTicketReadsDefaultsForFieldsNeverFilled)
{
    // A record with only ticketId and routeId: routeId feeds axisId, and every other getter falls
    // back to zero, an empty string or the epoch.
    const Morvane_v1 t(QJsonObject{{"ticketId", 5}, {"routeId", 7}});
    EXPECT_FALSE(t.isEmpty());
    EXPECT_EQ(t.id(), 5);
    EXPECT_EQ(t.axisId(), 7);
    EXPECT_EQ(t.userId(), 0);
    EXPECT_EQ(t.deviceUuid(), "");
    EXPECT_EQ(t.fromStopGroupId(), 0);
    EXPECT_EQ(t.toStopGroupId(), 0);
    EXPECT_EQ(t.issueDateTime(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(t.expiryDate(), QDate(1970, 1, 1));
    EXPECT_EQ(t.fareProductId(), 0);
    EXPECT_EQ(t.passengerTypeId(), 0);
    EXPECT_TRUE(t.validityStartDateIsNull());
    EXPECT_FALSE(t.validityStartDate().isValid());
    // Zero here, not the -1 a 16-field text ticket gives.
    EXPECT_EQ(t.lifeSpan(), 0);
    EXPECT_EQ(t.carrierId(), 0);

    EXPECT_EQ(t.toJson(), QJsonDocument::fromJson(R"({
        "axisId": 7, "fareProductId": 0, "fromStopGroupId": 0, "isOpenTicket": false,
        "issuedTicketId": 5, "issuerDeviceId": "", "issuerId": 0, "lifeSpan": 0,
        "parcelId": 0, "passengerTypeId": 0, "reservationCode": "", "routeExecutionId": 0,
        "seatNumber": 0, "template": "mor_vane_v1", "toStopGroupId": 0, "type": "",
        "carrierId": 0, "issueDateTime": "1970/01/01 02:00:00", "expiryDate": "1970/01/01",
        "validityStartDate": null})").object());
    EXPECT_TRUE(t.toString().contains("Reservation code    : \n"));
    EXPECT_TRUE(t.toString().contains("Validity start date : \n"));
}

TEST(QrTicket, ValidityStartField)
{
    struct Case {
        const char* text;
        bool empty;
    };
    // Only -1 in field 17 empties the ticket. An empty text, letters or 4294967295 are no -1 and
    // read as 0, a valid epoch-zero local time.
    for (const Case c : {Case{"-1", true}, Case{"0", false}, Case{"", false}, Case{"abc", false},
                         Case{"4294967295", false}}) {
        const Morvane_v1 t(withField(morvane19(), 17, c.text));
        EXPECT_EQ(t.isEmpty(), c.empty) << c.text;
        // An emptied ticket prints as "Empty ticket." and reports life span and carrier as 0, yet
        // its JSON keeps the other parsed fields.
        if (c.empty) {
            EXPECT_EQ(t.toString(), "Empty ticket.");
            EXPECT_TRUE(t.validityStartDateIsNull());
            EXPECT_EQ(t.lifeSpan(), 0);
            EXPECT_EQ(t.carrierId(), 0);
            const QJsonObject json = t.toJson();
            EXPECT_TRUE(json.value("validityStartDate").isNull());
            EXPECT_EQ(json.value("lifeSpan"), 0);
            EXPECT_EQ(json.value("axisId"), 12) << "other fields stay as parsed";
        } else {
            EXPECT_FALSE(t.validityStartDateIsNull()) << c.text;
            EXPECT_EQ(t.validityStartDate(), QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime)) << c.text;
            EXPECT_EQ(t.lifeSpan(), 3600);
        }
    }
}

TEST(QrTicket, FieldConversions)
{
    // Text that is not a whole number within int range gives 0: letters, an empty field, 2^31,
    // 2^32 and a decimal.
    for (const char* text : {"abc", "", "2147483648", "4294967296", "12.5"})
        EXPECT_EQ(Morvane_v1(withField(morvane19(), 1, text)).axisId(), 0) << text;
    EXPECT_EQ(Morvane_v1(withField(morvane19(), 1, "-5")).axisId(), -5);
    EXPECT_EQ(Morvane_v1(withField(morvane19(), 1, "2147483647")).axisId(), 2147483647);
    // Life span and issue time are read in int range as well, so 4294967295 and 2147483648 fall
    // back to 0.
    EXPECT_EQ(Morvane_v1(withField(morvane19(), 18, "4294967295")).lifeSpan(), 0);
    EXPECT_EQ(Morvane_v1(withField(morvane19(), 7, "2147483648")).issueTimestamp(), 0);
    EXPECT_EQ(Morvane_v1(withField(morvane19(), 15, "-2")).passengerTypeId(), -2);

    // Only the exact lowercase text true sets the open flag.
    EXPECT_TRUE(Morvane_v1(withField(morvane19(), 11, "true")).openTicket());
    for (const char* text : {"True", "TRUE", "1", "yes", ""})
        EXPECT_FALSE(Morvane_v1(withField(morvane19(), 11, text)).openTicket()) << text;
}

TEST(QrTicket, DynamicTicketCarriesTicks)
{
    const DynamicQr t(dynamic21());
    EXPECT_EQ(t.getQrType(), "DynamicQr");
    EXPECT_FALSE(t.isEmpty());
    EXPECT_EQ(t.axisId(), 12);
    EXPECT_EQ(t.deviceUuid(), "dev-513");
    EXPECT_EQ(t.id(), 4242);
    EXPECT_FALSE(t.openTicket());
    EXPECT_EQ(t.lifeSpan(), 3600);
    EXPECT_EQ(t.carrierId(), 5);
    // JSON and text show 70000 while tickCount() gives 4464, which is 70000 minus 65536, so the
    // getter keeps only the low 16 bits.
    EXPECT_EQ(t.tickCount(), 4464);
    EXPECT_EQ(t.tickInterval(), 30u);
    EXPECT_EQ(t.toJson().value("tickCount"), 70000);
    EXPECT_EQ(t.toJson().value("tickInterval"), 30);
    EXPECT_EQ(t.toJson().value("template"), "dynamicqr");
    EXPECT_EQ(t.toJson().value("fromStopGroupId"), 3);
    EXPECT_TRUE(t.toString().endsWith("Carrier id          : 5\nTick count          : 70000\n"
                                      "Tick interval sec   : 30\n"));

    // -1 in field 20 does not wrap to all ones; the count becomes 0.
    EXPECT_EQ(DynamicQr(withField(dynamic21(), 20, "-1")).tickCount(), 0);
    const DynamicQr allOnes(withField(withField(dynamic21(), 20, "4294967295"), 21, "4294967295"));
    EXPECT_EQ(allOnes.tickInterval(), 4294967295u);
    // Both are unsigned: the JSON never turns a large count into a negative one.
    EXPECT_EQ(allOnes.toJson().value("tickCount"), 4294967295.0);
    EXPECT_EQ(allOnes.toJson().value("tickInterval"), 4294967295.0);
    // As in Morvane_v1, -1 in field 17 empties the ticket.
    EXPECT_TRUE(DynamicQr(withField(dynamic21(), 17, "-1")).isEmpty());
}

TEST(QrTicket, WrongFieldCountGivesEmptyTicketWithWarning)
{
    testsupport::LogCapture log;
    // Each class checks its own field count, so each text fails the other class, with one warning
    // apiece.
    EXPECT_TRUE(DynamicQr(morvane19()).isEmpty());
    EXPECT_TRUE(Morvane_v1(dynamic21()).isEmpty());
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines().at(0).endsWith("[warning] [qr/DynamicQr] Ticket does not have 21"));
    EXPECT_TRUE(log.lines().at(1).endsWith("[warning] [qr/Morvane_v1] Ticket does not have 19 or 16 fields"));
    EXPECT_TRUE(Morvane_v1(QString()).isEmpty());
    EXPECT_TRUE(DynamicQr(QString()).isEmpty());
    EXPECT_EQ(log.lines().size(), 2) << "an empty text is empty without a warning";
}

TEST(QrTicket, DatabaseRecordBecomesMorvaneTicket)
{
    // An empty record gives an empty ticket that still reports its type.
    const Morvane_v1 none(QJsonObject{});
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.toString(), "Empty ticket.");
    EXPECT_EQ(none.getQrType(), "Morvane_v1");

    // Record values are taken only from JSON numbers that fit an int: driverId 9.8 truncates to
    // userId 9. The text "3", the text "5" and 1e12 give 0, and a numeric deviceUuid gives an
    // empty string.
    const Morvane_v1 record(QJsonObject{{"ticketId", 5}, {"routeId", 7}, {"driverId", 9.8}, {"deviceUuid", "u-1"},
                                        {"lifeSpan", 600}, {"carrierId", "3"}});
    EXPECT_FALSE(record.isEmpty());
    EXPECT_EQ(record.id(), 5);
    EXPECT_EQ(record.axisId(), 7);
    EXPECT_EQ(record.userId(), 9);
    EXPECT_EQ(record.deviceUuid(), "u-1");
    EXPECT_EQ(record.lifeSpan(), 600);
    EXPECT_EQ(record.carrierId(), 0) << "a text is no number";
    EXPECT_TRUE(record.validityStartDateIsNull());
    EXPECT_FALSE(record.openTicket());
    EXPECT_EQ(record.ticketType(), "");
    EXPECT_EQ(record.issueTimestamp(), 0);
    EXPECT_TRUE(record.toString().contains("Axis id             : 7\n"));

    EXPECT_EQ(Morvane_v1(QJsonObject{{"ticketId", "5"}}).id(), 0);
    EXPECT_EQ(Morvane_v1(QJsonObject{{"ticketId", 1e12}, {"deviceUuid", 3}}).id(), 0);
    EXPECT_EQ(Morvane_v1(QJsonObject{{"deviceUuid", 3}}).deviceUuid(), "");
}

TEST(QrTicket, BaseTicketIsEmpty)
{
    // Built from a type name alone, the base ticket is empty, prints an empty string rather than
    // "Empty ticket.", and has id 0.
    const QrTicket base("Morvane_v1");
    EXPECT_TRUE(base.isEmpty());
    EXPECT_TRUE(base.toString().isEmpty());
    EXPECT_EQ(base.id(), 0);
    EXPECT_EQ(base.getQrType(), "Morvane_v1");
}

// Q_OBJECT in a .cpp file needs the moc output, which the include at the file's end supplies.
class TicketSender : public QObject
{
    Q_OBJECT
signals:
    void ticket(qrticket_ptr ticket);
};

TEST(QrTicket, SharedTicketTravelsInQueuedSignalAsQrticketPtr)
{
    // Queued arguments pass through the meta-type system, so registration must come before the
    // emit; the check confirms the qrticket_ptr name maps to std::shared_ptr<QrTicket>.
    registerQrTicketMetaType();
    EXPECT_EQ(QMetaType::type("qrticket_ptr"), qMetaTypeId<std::shared_ptr<QrTicket>>());

    QThread worker;
    worker.start();
    QObject receiver;
    // With the receiver on the worker thread, the lambda runs there and the ticket crosses
    // threads.
    receiver.moveToThread(&worker);
    TicketSender sender;
    std::shared_ptr<QrTicket> received;
    QObject::connect(&sender, &TicketSender::ticket, &receiver,
                     [&received](const qrticket_ptr& t) { received = t; }, Qt::QueuedConnection);
    const auto sent = std::make_shared<Morvane_v1>(morvane19());
    emit sender.ticket(sent);
    // This empty call queues behind the ticket event for the same receiver, so once it returns the
    // lambda has run and `received` can be read without a race.
    QMetaObject::invokeMethod(&receiver, [] {}, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
    // Pointer equality shows the receiver got the very ticket object that was sent.
    EXPECT_EQ(received, sent);
}

}  // namespace

#include "qrticket_test.moc"
