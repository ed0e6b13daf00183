/*
 * Tests the JSON-backed records Device, Employee, SCBlacklistEntry and EMVticketResp. Each record
 * is built from a QJsonObject and checked through its getters, the text block its toString prints,
 * and its toJson output. The last test registers each record's Ptr type with Qt's meta-type system
 * and carries one in a QVariant.
 */
#include <gtest/gtest.h>

#include "data/Device.h"
#include "data/EMVticketResp.h"
#include "data/Employee.h"
#include "data/SCBlacklistEntry.h"

#include <QJsonDocument>
#include <QMetaType>

namespace {

// QJsonDocument::fromJson yields a null document on bad text, and object() on it is empty, so
// malformed input gives an empty object.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

}  // namespace

TEST(Device, NullMembersMeanNothingAssignedMissingOnesReadZero)
{
    struct Case { const char *json; int carrier; int vehicle; int user; };
    // A number is read as given, null reads -1, a missing member reads 0, and a member of the
    // wrong type reads 0. vehicleUuid is read only from a string of digits: "57" gives 57, while
    // the number 57 and "bus-57" both give 0.
    const Case cases[] = {
        {R"({"carrierId": 4, "vehicleUuid": "57", "userId": 12})", 4, 57, 12},
        {R"({"carrierId": null, "vehicleUuid": null, "userId": null})", -1, -1, -1},
        {R"({})", 0, 0, 0},
        {R"({"carrierId": "4", "vehicleUuid": 57, "userId": 1.5})", 0, 0, 0},
        {R"({"vehicleUuid": "bus-57"})", 0, 0, 0},
    };
    for (const Case &c : cases) {
        const Device device(parse(c.json));
        EXPECT_EQ(device.carrierId(), c.carrier) << c.json;
        EXPECT_EQ(device.vehicleId(), c.vehicle) << c.json;
        EXPECT_EQ(device.userId(), c.user) << c.json;
    }
}

TEST(Device, ReadsItsIdentity)
{
    const QJsonObject json = parse(R"({"id": 301, "deviceTypeId": 2, "deviceUuid": "d-301",
                                       "pisSerialNumber": "PIS9", "extra": [1]})");
    const Device device(json);
    EXPECT_EQ(device.id(), 301);
    EXPECT_EQ(device.type(), 2);
    EXPECT_EQ(device.uuid(), "d-301");
    EXPECT_EQ(device.pisSerialNumber(), "PIS9");
    // toJson returns the input unchanged, even members such as extra that no getter reads.
    EXPECT_EQ(device.toJson(), json);
}

TEST(Employee, IsAlwaysADriverAndPrintsItsBlock)
{
    const Employee employee(parse(R"({"id": 77, "curr_z": 15, "firstname": "Nikos", "lastname": "Rallis",
                                      "type": "inspector"})"));
    // type() reads driver whatever the JSON holds, while toJson still gives back the original
    // inspector.
    EXPECT_EQ(employee.type(), "driver");
    EXPECT_EQ(employee.toString(), QStringLiteral("+--- EMPLOYEE DETAILS --------------------\n"
                                                  "| ID         : 77\n"
                                                  "| Type       : driver\n"
                                                  "| First Name : Nikos\n"
                                                  "| Last Name  : Rallis\n"
                                                  "| Current Z  : 15\n"
                                                  "+-----------------------------------------"));
    EXPECT_EQ(employee.toJson().value("type"), QJsonValue("inspector"));
    // A missing curr_z prints as 0.
    EXPECT_TRUE(Employee(parse(R"({"id": 1})")).toString().contains("| Current Z  : 0\n"));
}

TEST(SCBlacklistEntry, ReadsTheEntryAndPrintsItsBlock)
{
    const SCBlacklistEntry entry(parse(R"({"id": 5, "smartCardBlacklistUid": "04A1B2", "logDate": "2024-03-01T08:15:30",
                                           "deviceId": 301, "status": 3, "reason": 13, "userId": 77})"));
    EXPECT_EQ(entry.blockReason(), 13);
    // A logDate without zone or fraction parses as local time.
    EXPECT_EQ(entry.timestamp(), QDateTime(QDate(2024, 3, 1), QTime(8, 15, 30), Qt::LocalTime));
    EXPECT_EQ(entry.toString(), QStringLiteral("+--- BLACKLIST ENTRY --------------------\n"
                                               "| Entry ID     : 5\n"
                                               "| Card UID     : 04A1B2\n"
                                               "| Card Status  : 3\n"
                                               "| Block Reason : 13\n"
                                               "| Block Date   : 2024-03-01 08:15:30\n"
                                               "| Block Device : 301\n"
                                               "| Block User   : 77\n"
                                               "+-----------------------------------------"));
}

TEST(SCBlacklistEntry, DateWithZoneOrMillisecondsDoesNotParse)
{
    // A trailing zone, milliseconds, or a day-first layout each leave the timestamp invalid, and
    // the block then prints an empty date.
    for (const char *date : {"2024-03-01T08:15:30Z", "2024-03-01T08:15:30.123", "01/03/2024 08:15:30"}) {
        const SCBlacklistEntry entry(QJsonObject{{"logDate", date}});
        EXPECT_FALSE(entry.timestamp().isValid()) << date;
        EXPECT_TRUE(entry.toString().contains("| Block Date   : \n")) << date;
    }
    // A missing reason reads 0.
    EXPECT_EQ(SCBlacklistEntry(QJsonObject()).blockReason(), 0);
}

TEST(EMVticketResp, CarriesTheWholeAnswer)
{
    const QJsonObject answer = parse(R"({"method": "issueEMVTickets", "error": {"id": 0}, "resp": [{"ticketId": "T1"}]})");
    EXPECT_EQ(EMVticketResp(answer).toJson(), answer);
}

TEST(ServiceRecords, PointersCrossThreadsAsRegisteredMetaTypes)
{
    // Registered under these exact names, because the loop below looks them up by name.
    qRegisterMetaType<SCBlacklistEntry::Ptr>("SCBlacklistEntry::Ptr");
    qRegisterMetaType<EMVticketResp::Ptr>("EMVticketResp::Ptr");
    qRegisterMetaType<Employee::Ptr>("Employee::Ptr");
    qRegisterMetaType<Device::Ptr>("Device::Ptr");
    for (const char *name : {"SCBlacklistEntry::Ptr", "EMVticketResp::Ptr", "Employee::Ptr", "Device::Ptr"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;

    const Employee::Ptr employee = std::make_shared<Employee>(QJsonObject{{"id", 3}});
    const QVariant carried = QVariant::fromValue(employee);
    // Taking the value back out of the QVariant gives the same object, id 3.
    EXPECT_EQ(carried.value<Employee::Ptr>()->id(), 3);
}
