/*
 * Checks that the validator names the ticket's from and to stop groups from route master data
 * pulled over the back-office link, in the display language, on denied results too. The fixture
 * turns the link on in configure(), which runs before SetUp builds the data hub, and answers its
 * sync calls from a local server.
 */
#include "qrvalidator_fixture.h"

#include "data/RouteManager.h"
#include "support/httpserver.h"
#include "support/wait.h"

using namespace qrvalidatortest;

namespace {

// The data hub with its back-office link to a local server that holds the route master
// data of the fixtures (stop group 1 "Kentro"/"Centre", 2 "Mesi"/"Middle").
class StopGroupNamesTest : public QrValidatorTest
{
protected:
    void configure() override
    {
        // A sync asking for table 1 gets the full route data; every other sync gets an empty OK
        // with a new sync date.
        server.route("/api/web/api/sync_bo", [](const testsupport::HttpRequest& request) {
            if (request.json().value("syncTables").toArray().contains(1))
                return testsupport::HttpResponse::json(testsupport::loadJsonFixture("backoffice", "routes_full.json"));
            return testsupport::HttpResponse::json(
                QJsonObject{{"resp", "OK"}, {"newsyncdate", "05/02/2026 12:00:00"}});
        });
        config.set("ferovo/enabled", true);
        config.set("ferovo/url", server.url("/api").toString());
        config.set("zol/lcd_language", "en");
    }

    void TearDown() override
    {
        // Lets pending saves of route data finish before the data hub is destroyed, then restores
        // the clock.
        if (db && db->routeData())
            db->routeData()->waitForSaves();
        db.reset();
        QrValidatorTest::TearDown();
    }

    testsupport::HttpServer server;
};

QJsonObject barcode(const ValidatorResult& result)
{
    return transaction(result).value("barcode").toObject();
}

}  // namespace

TEST_F(StopGroupNamesTest, NamesComeFromTheRouteMasterDataInTheDisplayLanguage)
{
    // Route data arrives asynchronously after start-up; waits until stop group 2 is known before
    // validating.
    ASSERT_TRUE(testsupport::waitUntil([this] { return db->routeData() && db->routeData()->findStopGroup(2); }));
    QStringList fields = validFields();
    // List indexes count from 0: indexes 4 and 5 are fields 5 and 6, the from and to stop groups.
    fields[4] = "1";
    fields[5] = "2";
    const ValidatorResult named = validate(text(fields));
    EXPECT_EQ(barcode(named).value("fromStopGroupName"), "Centre");
    EXPECT_EQ(barcode(named).value("toStopGroupName"), "Middle");
    EXPECT_EQ(barcode(named).value("fromStopGroupId"), 1);

    // Named on every exit, a denied ticket too; a group the data lacks stays unnamed.
    fields[5] = "999";
    // Carrier 8 differs from the route's carrier 3, so the ticket is denied at the carrier check.
    fields[18] = "8";
    const ValidatorResult denied = validate(text(fields));
    EXPECT_EQ(denied.getDenyReason(), ValidatorResult::QrInvalid);
    EXPECT_EQ(barcode(denied).value("fromStopGroupName"), "Centre");
    EXPECT_EQ(barcode(denied).value("toStopGroupName"), "");
}
