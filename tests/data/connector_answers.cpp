/*
 * Drives the connector against a local test server whose answers the fixture sets per path, while
 * a recorder collects every table, deletion, device parameter, customer and sync end the connector
 * hands on. A sync answer is checked as a whole before anything is applied, then handed on in a
 * fixed order and ended with syncEnd, with the new date saved to the .sync state file. Customer
 * answers become customer objects whose photos are cached under .cache by uuid, with the file
 * suffix taken from the image content. Device-management answers are only logged, and state-file
 * writes from several threads must not lose each other's keys.
 */
#include "connector_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>

using namespace connectortest;
using testsupport::waitUntil;

namespace {

// A one-element table; carriersId 3 lets a handed-on record be told apart from an empty one.
QJsonArray oneRecord(int id)
{
    return QJsonArray{QJsonObject{{"id", id}, {"carriersId", 3}}};
}

// Encodes a real 4x4 PNG in memory, so format detection has genuine PNG bytes to read.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QJsonObject customer(const QString& uuid, const QByteArray& photo)
{
    QJsonObject object{{"id", 7}, {"uuid", uuid}, {"firstName", "Ana"}, {"smartCardUuid", "04A1B2C3"}};
    // A null photo leaves the image key out entirely, which is different from sending an empty
    // string.
    if (!photo.isNull())
        object.insert("customerImageBase64", QString::fromLatin1(photo.toBase64()));
    return object;
}

}  // namespace

TEST_F(ConnectorTest, SyncAnswerHandsOnEveryTableInOrderThenEndsTheSync)
{
    // Members in reverse order, to show that the order of handing on is fixed.
    QJsonObject answer{{"resp", "SYNC OK"}, {"newsyncdate", "05/06/2026 07:08:09"}};
    const char* tables[] = {"Axis", "AxisStops", "StopGroupStops", "StopGroups", "Stops",
                            "FareProductPaymentChannels", "FareProductPaymentMethods",
                            "FareProductTicketMaterials", "FareProductPassengerTypes",
                            "FareProductBaseFares", "FareProducts", "BaseFares", "PaymentMethods",
                            "PaymentChannels", "PassengerTypes", "TicketMaterials"};
    for (const char* table : tables)
        answer.insert(table, oneRecord(1));
    // Stops carries two records, so its event shows a count of 2.
    answer.insert("Stops", QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}});
    answer.insert("BaseFares", QJsonArray());   // an empty table is not handed on
    answer.insert("DeviceTypeKeyValues",
                  QJsonArray{QJsonObject{{"id", 11}, {"key", "PASSBACK_TIME"}, {"value", "5"}}});
    answer.insert("DeletedEntities",
                  QJsonArray{QJsonObject{{"tableName", "DEVICE_TYPE_KEY_VALUE"}, {"tableId", 7}, {"carriersId", 3}},
                             QJsonObject{{"tableName", "device_type_key_value"}, {"tableId", 8}},
                             QJsonObject{{"tableName", "STOPS"}, {"tableId", 9}},
                             QJsonObject{{"tableName", "DEVICE_TYPE_KEY_VALUE"}}});
    syncWith(HttpResponse::json(answer));

    const QStringList expected = {
        "deleted:7/3", "deleted:0/0", "DeviceTypeKeyValues:1", "TicketMaterials:1", "PassengerTypes:1",
        "PaymentChannels:1", "PaymentMethods:1", "FareProducts:1", "FareProductBaseFares:1",
        "FareProductPassengerTypes:1", "FareProductTicketMaterials:1", "FareProductPaymentMethods:1",
        "FareProductPaymentChannels:1", "Stops:2", "StopGroups:1", "StopGroupStops:1", "AxisStops:1",
        "Axis:1", "syncEnd"};
    EXPECT_EQ(recorder.events, expected);
    ASSERT_EQ(recorder.params.size(), 1);
    EXPECT_EQ(recorder.params.first()->key(), "PASSBACK_TIME");
    // "05/06/2026" is read day first, as 5 June, in local time, while the state file keeps the
    // text exactly as received.
    EXPECT_EQ(recorder.syncEnds.first(), QDateTime(QDate(2026, 6, 5), QTime(7, 8, 9), Qt::LocalTime));
    EXPECT_EQ(syncState("lastSyncDate"), "05/06/2026 07:08:09");
    EXPECT_TRUE(recorder.allOnMainThread);
}

TEST_F(ConnectorTest, SyncWithoutDeviceParamsLeavesTheStoredDate)
{
    connector.setLastSyncDate("01/05/2026 00:00:00");
    // The new date is saved only alongside a non-empty DeviceTypeKeyValues table. The date stored
    // earlier is still what the request sent.
    syncWith(HttpResponse::json({{"resp", "OK"}, {"newsyncdate", "05/06/2026 07:08:09"},
                                 {"DeviceTypeKeyValues", QJsonArray()}}));
    EXPECT_EQ(recorder.events, QStringList{"syncEnd"});
    EXPECT_EQ(syncState("lastSyncDate"), "01/05/2026 00:00:00");
    EXPECT_EQ(server.requests().last().json().value("lastSyncDate"), QJsonValue("01/05/2026 00:00:00"));
}

TEST_F(ConnectorTest, SyncWithoutDateStoresAnEmptyDateAndEndsWithAnInvalidOne)
{
    syncWith(HttpResponse::json({{"resp", "OK"}, {"DeviceTypeKeyValues", oneRecord(11)}}));
    EXPECT_EQ(recorder.events, (QStringList{"DeviceTypeKeyValues:1", "syncEnd"}));
    // Without newsyncdate, an empty date is saved and syncEnd carries an invalid time.
    EXPECT_FALSE(recorder.syncEnds.first().isValid());
    EXPECT_EQ(syncState("lastSyncDate"), "");
}

TEST_F(ConnectorTest, FailedOrMalformedSyncAnswerAppliesNothing)
{
    struct Case { const char* name; HttpResponse answer; const char* logged; };
    const QJsonObject good{{"resp", "OK"}, {"newsyncdate", "05/06/2026 07:08:09"},
                           {"DeviceTypeKeyValues", oneRecord(11)}, {"Stops", oneRecord(1)}};
    QJsonObject stopsNotArray = good;
    stopsNotArray.insert("Stops", QJsonObject{{"id", 1}});
    QJsonObject elementNotObject = good;
    // Axis comes last in the handing-on order, yet nothing is handed on at all, so the whole
    // answer is checked before the first table goes out.
    elementNotObject.insert("Axis", QJsonArray{QJsonObject{{"id", 1}}, 5});
    QJsonObject deletedNotArray = good;
    deletedNotArray.insert("DeletedEntities", "DEVICE_TYPE_KEY_VALUE");
    QJsonObject refused = good;
    refused.insert("resp", "ERROR");
    refused.insert("errorCode", 42);
    refused.insert("errorMessage", "Unknown device");
    QJsonObject respNotText = good;
    respNotText.insert("resp", true);

    const Case cases[] = {
        {"refused", HttpResponse::json(refused), "[error] [ferovo::connector] ERROR: Ferovo responded : (42) Unknown device"},
        {"resp not text", HttpResponse::json(respNotText), "ERROR: Ferovo responded : (0) "},
        {"not JSON", HttpResponse::text("<html>gateway</html>", 200, "text/html"), "ERROR: Ferovo responded : (0) "},
        {"empty body", HttpResponse::text("", 200), "ERROR: Ferovo responded : (0) "},
        {"table not an array", HttpResponse::json(stopsNotArray), "ERROR: Malformed answer, not a list of records : Stops"},
        {"element not an object", HttpResponse::json(elementNotObject), "ERROR: Malformed answer, not a list of records : Axis"},
        {"deletions not an array", HttpResponse::json(deletedNotArray), "ERROR: Malformed answer, not a list of records : DeletedEntities"},
        {"HTTP error with a good body", [&] { HttpResponse r = HttpResponse::json(good, 500); return r; }(),
         "ERROR: Error transferring"},
    };
    connector.setLastSyncDate("01/05/2026 00:00:00");
    for (const Case& c : cases) {
        // The same connector and stored date serve every case, so the log is cleared to keep one
        // case's lines from matching the next.
        log.clear();
        syncWith(c.answer);
        EXPECT_TRUE(log.contains(c.logged)) << c.name << "\n" << log.lines().join('\n').toStdString();
        EXPECT_TRUE(recorder.events.isEmpty()) << c.name << ": " << recorder.events.join(' ').toStdString();
        EXPECT_EQ(syncState("lastSyncDate"), "01/05/2026 00:00:00") << c.name;
    }
}

TEST_F(ConnectorTest, CustomerPhotoIsCachedUnderItsUuid)
{
    const QByteArray png = pngBytes();
    QJsonObject withoutCard = customer("c-8", QByteArray());
    withoutCard.remove("smartCardUuid");
    server.route(kCustomerPath, HttpResponse::json({{"status", "SUCCESS"},
                                                     {"customerDetailsDtoList",
                                                      QJsonArray{customer("c-7_A", png), withoutCard}}}));
    connector.requestCustomerInfo(7);
    ASSERT_TRUE(waitUntil([&] { return recorder.customers.size() == 2; }));

    // The photo is stored under the customer's uuid with the suffix taken from the image, and the
    // cache directory is created on first use with a warning.
    const QString path = dir.filePath(".cache/c-7_A.png");
    EXPECT_TRUE(log.contains("WARN: Cache directory does not exist. Creating : " + dir.filePath(".cache")));
    EXPECT_TRUE(log.contains("Storing file : " + path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);

    const ferovo::Customer::Ptr first = recorder.customers.at(0);
    EXPECT_EQ(first->image(), path);
    EXPECT_EQ(first->smartCardUuid(), "04A1B2C3");
    // The base64 photo is dropped from the customer once it has been stored.
    EXPECT_FALSE(first->toJson().contains("customerImageBase64"));

    // No photo and no card: a request by id has no card to patch in.
    const ferovo::Customer::Ptr second = recorder.customers.at(1);
    // The request was by id, so there is no card uuid to fill in for a customer whose answer lacks
    // one.
    EXPECT_TRUE(second->toJson().value("image").isNull());
    EXPECT_TRUE(second->toJson().value("smartCardUuid").isNull());
    EXPECT_TRUE(log.contains("WARN: Customer image is empty. Will not store."));
    EXPECT_TRUE(log.contains("WARN: 'smartCardUuid' missing from response. Patching from request."));
}

TEST_F(ConnectorTest, PhotoIsStoredOnlyUnderAPlainNameThatCouldBeWritten)
{
    const QByteArray png = pngBytes();
    const QByteArray unknown = "not an image at all";
    server.route(kCustomerPath, HttpResponse::json(
                                    {{"status", "SUCCESS"},
                                     {"customerDetailsDtoList",
                                      QJsonArray{customer("../../escaped", png), customer("/tmp/abs", png),
                                                 customer("", png), customer("a.b", png),
                                                 customer("same", unknown), customer("same", png + "!")}}}));
    connector.requestCustomerInfo(QStringLiteral("04A1B2C3"));
    ASSERT_TRUE(waitUntil([&] { return recorder.customers.size() == 6; }));

    // The first four customers are kept, but without an image path.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(recorder.customers.at(i)->toJson().value("image").isNull()) << i;
    EXPECT_EQ(log.count("WARN: Customer uuid is not a plain file name. Will not store."), 4);
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).absoluteFilePath("../escaped.png")));
    EXPECT_FALSE(QFile::exists("/tmp/abs.png"));

    // The format is read from the content: the same uuid as an unknown blob, then as a PNG.
    EXPECT_EQ(recorder.customers.at(4)->image(), dir.filePath(".cache/same."));
    EXPECT_EQ(recorder.customers.at(5)->image(), dir.filePath(".cache/same.png"));
    QFile file(dir.filePath(".cache/same."));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), unknown);
    const QStringList cached = QDir(dir.filePath(".cache")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(cached, (QStringList{"same.", "same.png"}));
}

TEST_F(ConnectorTest, PhotoThatCannotBeWrittenGivesNoPath)
{
    // A file where the cache directory should be: nothing can be stored below it.
    QFile blocker(dir.filePath(".cache"));
    // Creating .cache as a plain file means the directory cannot be made, so the write below it
    // fails.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    server.route(kCustomerPath, HttpResponse::json({{"status", "SUCCESS"},
                                                     {"customerDetailsDtoList", QJsonArray{customer("c-7", pngBytes())}}}));
    connector.requestCustomerInfo(7);
    ASSERT_TRUE(waitUntil([&] { return recorder.customers.size() == 1; }));
    EXPECT_TRUE(recorder.customers.first()->toJson().value("image").isNull());
    // The failure is logged, and the customer is still handed on, with a null image.
    EXPECT_TRUE(log.contains("[error] [ferovo::connector] ERROR: Could not store file : " + dir.filePath(".cache/c-7.png")));
}

TEST_F(ConnectorTest, FailedOrMalformedCustomerAnswerGivesNoCustomer)
{
    struct Case { const char* name; HttpResponse answer; const char* logged; };
    // A refused answer gives no customers even when it carries a list, and its error code may be
    // text.
    const Case cases[] = {
        {"refused", HttpResponse::json({{"status", "ERROR"}, {"errorCode", "E12"}, {"errorMessage", "No such card"},
                                        {"customerDetailsDtoList", QJsonArray{customer("c-7", {})}}}),
         "ERROR: Ferovo responded : (E12) No such card"},
        {"list not an array", HttpResponse::json({{"status", "SUCCESS"}, {"customerDetailsDtoList", "c-7"}}),
         "ERROR: Malformed answer, not a list of records : customerDetailsDtoList"},
        {"not JSON", HttpResponse::text("Service Unavailable"), "WARN: Answer is not a JSON object : "},
    };
    for (const Case& c : cases) {
        log.clear();
        server.route(kCustomerPath, c.answer);
        connector.requestCustomerInfo(7);
        // "Request completed successfully" is logged even when the answer is rejected, so it marks
        // the point where each case's log is complete.
        ASSERT_TRUE(waitUntil([&] { return log.contains("Request completed successfully"); })) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name << "\n" << log.lines().join('\n').toStdString();
    }
    EXPECT_TRUE(recorder.customers.isEmpty());
}

TEST_F(ConnectorTest, DeviceManagementAnswerIsOnlyLogged)
{
    server.route(kMgmtPath, HttpResponse::json({{"status", "SUCCESS"}, {"successMessage", "Saved 1 device"}}));
    connector.requestObuMgmtSave({{"serialNumber", "SN1"}});
    // On SUCCESS the successMessage is logged, and on ERROR the code and message are logged.
    // Neither hands anything to the recorder.
    ASSERT_TRUE(waitUntil([&] { return log.contains("[ferovo::connector] Ferovo responded : Saved 1 device"); }));

    server.route(kMgmtPath, HttpResponse::json({{"status", "ERROR"}, {"errorCode", "D1"}, {"errorMessage", "Unknown"}}));
    connector.requestObuMgmtSave({{"serialNumber", "SN1"}});
    ASSERT_TRUE(waitUntil([&] { return log.contains("ERROR: Ferovo responded : (D1) Unknown"); }));
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(ConnectorTest, StateFileWritesFromSeveralThreadsKeepEachOthersKeys)
{
    // A key written before the threads start must survive all of their writes.
    ferovo::Connector::writeSyncState(dir.path(), "unrelated", "kept");
    const QStringList keys = {"routesLastSyncDate", "faresLastSyncDate", "lastSyncDate", "fourth"};
    QList<QThread*> threads;
    for (const QString& key : keys) {
        // Four threads each write their own key 40 times, so every key must end at "key 39" with
        // no write lost to another thread's.
        threads.append(QThread::create([this, key] {
            for (int i = 0; i < 40; ++i)
                ferovo::Connector::writeSyncState(dir.path(), key, QStringLiteral("%1 %2").arg(key).arg(i));
        }));
    }
    for (QThread* thread : threads)
        thread->start();
    for (QThread* thread : threads) {
        // The 20-second wait turns a hang into a failure instead of blocking the run.
        ASSERT_TRUE(thread->wait(20000));
        delete thread;
    }

    const QSettings state(dir.filePath(".sync"), QSettings::IniFormat);
    for (const QString& key : keys)
        EXPECT_EQ(state.value(key).toString(), key + " 39");
    EXPECT_EQ(state.value("unrelated").toString(), "kept");
    // The connector reads lastSyncDate from the same state file the threads wrote.
    EXPECT_EQ(connector.lastSyncDate(), "lastSyncDate 39");
}
