/*
 * Tests rules that the card formats share: the order of parse errors, lenient reading of wrongly
 * typed or out-of-range JSON, the signed 32-bit round trip of unsigned counters, strict UTC
 * timestamps, logs that are not arrays, what default records write, LedResult's JSON, and how
 * RfidCardFactory picks a card class. Each case loads a fixture image with loadCardImage and edits
 * it by slash-separated paths through withChange or withChanges, where removed() drops the key.
 * Factory input goes through toMessage first.
 */
#include "cardtesting.h"

#include "cards/ledResult.h"
#include "cards/rfidcardfactory.h"
#include "cards/vaxodes_v2/vaxodes_v2.h"
#include "cards/vaxodes_v3/vaxodes_v3.h"
#include "cards/vaxodor/vaxodor.h"
#include "cards/vaxoemv/vaxoemv.h"
#include "cards/vaxolucv2/vaxolucv2.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <memory>

using testsupport::loadCardImage;
using testsupport::removed;
using testsupport::toMessage;
using testsupport::withChange;
using testsupport::withChanges;

// VaxoLUCv2 is not in this list; it is the lenient format that builds a card of defaults even from
// an empty data.
TEST(CardImage, MissingUidIsReportedBeforeAnythingElseInEveryStrictFormat)
{
    for (const char* name : {"VaxoDESv3", "VaxoDESv2", "VaxoDOR", "EMV"}) {
        SCOPED_TRACE(name);
        // With "data" gone too, the uid must still be the first complaint.
        const QJsonObject image = withChanges(loadCardImage(name), {{"uid", removed()}, {"data", removed()}});
        RfidCardFactory factory;
        try {
            // create hands back an owning raw pointer, so it is deleted here; reaching the next
            // line means no exception was thrown.
            delete factory.create(toMessage(image));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("card missing 'uid' field in top level", e.what());
        }
    }
}

// A value of the wrong JSON type never throws. The string "4" for type reads 0 and a numeric uid
// reads empty. 1 for a boolean reads false. A string or fractional status reads 0, so 15.5 is not
// truncated to 15. A string or boolean vehicleId reads 0, and a numeric date is invalid.
TEST(CardImage, WronglyTypedValuesReadAsDefaultsWithoutError)
{
    const QJsonObject image = withChanges(loadCardImage("VaxoDESv3"),
                                          {{"type", "4"},
                                           {"uid", 1234},
                                           {"data/state/flags/hasEPurse", 1},
                                           {"data/product0/status", "15"},
                                           {"data/product1/status", 15.5},
                                           {"data/usageLog/0/vehicleId", "12"},
                                           {"data/usageLog/1/vehicleId", true},
                                           {"data/info/passengerTypeExpiryDate", 20301231}});
    VaxoDes_v3::Card card(image);
    EXPECT_EQ(0, card.getType());
    EXPECT_EQ(QString(), card.getUid());
    EXPECT_FALSE(card.getState().getFlags()->hasEPurse);
    EXPECT_EQ(0, card.periodPassProducts().at(0)->getStatus());
    EXPECT_EQ(0, card.storedJourneysProducts().at(0)->getStatus());
    EXPECT_EQ(0, card.getUsageLog().at(0).getVehicleId());
    EXPECT_EQ(0, card.getUsageLog().at(1).getVehicleId());
    EXPECT_FALSE(card.getInfo().getPassengerTypeExpiryDate().isValid());
}

// Integral values inside the int range read exactly, as -7 and both limits show. One step past
// either limit, such as 2147483648, or a huge value like 1e300 reads 0 rather than wrapping.
TEST(CardImage, NumbersOutsideTheSigned32BitRangeReadAsZero)
{
    const struct
    {
        double json;
        int read;
    } cases[] = {
        {2147483647.0, 2147483647}, {-2147483648.0, -2147483648}, {2147483648.0, 0},
        {-2147483649.0, 0},         {1e300, 0},                   {-7.0, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const VaxoDes_v3::Card card(withChange(loadCardImage("VaxoDESv3"), "data/transactionCounter", c.json));
        EXPECT_EQ(c.read, card.getTransactionCounter());
    }
}

// Setters take unsigned values and the JSON holds their signed 32-bit pattern: 2147483648u is
// written as -2147483648 and 4294967295u as -1. Casting the read-back int to unsigned restores the
// originals.
TEST(CardImage, LargeUnsignedValuesAreWrittenAsTheSigned32BitPatternAndReadBack)
{
    VaxoDes_v3::Card card(loadCardImage("VaxoDESv3"));
    card.setTransactionCounter(2147483648u);
    card.periodPassProducts().at(0)->setRemainingValue(4294967295u);
    const QJsonObject written = card.toJson();
    EXPECT_EQ(-2147483648.0, dataOf(written).value("transactionCounter").toDouble());
    EXPECT_EQ(-1.0, dataOf(written).value("product0").toObject().value("remainingValue").toDouble());

    VaxoDes_v3::Card again(written);
    EXPECT_EQ(2147483648u, static_cast<unsigned>(again.getTransactionCounter()));
    EXPECT_EQ(4294967295u, static_cast<unsigned>(again.periodPassProducts().at(0)->getRemainingValue()));
}

// Only the exact form yyyy-MM-ddTHH:mm:ssZ is accepted. A missing Z, an offset, fractional
// seconds, an impossible date and the empty string all read invalid and are written back as an
// empty string. Valid text is written back unchanged and carries a UTC time spec.
TEST(CardImage, TimesNeedTheTrailingZAndKeepTheirClockReading)
{
    const struct
    {
        const char* text;
        bool valid;
    } cases[] = {
        {"2021-03-04T05:06:07Z", true},   {"2021-03-04T05:06:07", false},
        {"2021-03-04T05:06:07+02:00", false}, {"2021-03-04T05:06:07.250Z", false},
        {"2021-02-30T05:06:07Z", false},  {"", false},
        // A clock reading that a daylight-saving gap would swallow in local time.
        {"2021-03-28T02:30:00Z", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QJsonObject image =
            withChange(loadCardImage("VaxoDESv3"), "data/state/statusTimestamp", QString::fromLatin1(c.text));
        const VaxoDes_v3::Card card(image);
        const QDateTime read = card.getState().getStatusTimestamp();
        EXPECT_EQ(c.valid, read.isValid());
        const QString written =
            dataOf(card.toJson()).value("state").toObject().value("statusTimestamp").toString();
        EXPECT_EQ(c.valid ? QString::fromLatin1(c.text) : QString(), written);
        if (c.valid) {
            EXPECT_EQ(Qt::UTC, read.timeSpec());
        }
    }
    // The clock reading is kept as given, 05:06:07 in UTC, with no conversion to local time.
    const VaxoDes_v3::Card card(
        withChange(loadCardImage("VaxoDESv3"), "data/state/statusTimestamp", "2021-03-04T05:06:07Z"));
    EXPECT_EQ(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC), card.getState().getStatusTimestamp());
}

// Null, an object, a string or a number in place of the usage and top-up logs gives an empty log
// in both DES formats, not an error.
TEST(CardImage, LogsThatAreNoArraysReadAsEmptyInTheDesFormats)
{
    for (const QJsonValue& log : {QJsonValue(QJsonValue::Null), QJsonValue(QJsonObject{}), QJsonValue("log"),
                                  QJsonValue(5)}) {
        // The value is wrapped in an array because QJsonDocument serialises only arrays and
        // objects.
        SCOPED_TRACE(QJsonDocument(QJsonArray{log}).toJson(QJsonDocument::Compact).toStdString());
        const VaxoDes_v3::Card v3(
            withChanges(loadCardImage("VaxoDESv3"), {{"data/usageLog", log}, {"data/topupLog", log}}));
        EXPECT_TRUE(v3.getUsageLog().isEmpty());
        const VaxoDes_v2::Card v2(
            withChanges(loadCardImage("VaxoDESv2"), {{"data/usageLog", log}, {"data/topupLog", log}}));
        EXPECT_TRUE(v2.getUsageLog().isEmpty());
    }
}

// Default-constructed records write 1990-01-01T00:00:00Z for times and 1990-01-01 for dates. A
// default v3 Product still holds its activation timestamp in local time, unlike the UTC times read
// from an image.
TEST(CardImage, DefaultRecordsWriteNeverAsTimesAndDates)
{
    VaxoDes_v3::Card card(loadCardImage("VaxoDESv3"));
    card.addUsageLogEntry(VaxoDes_v3::UsageLogEntry());
    const QJsonObject entry = dataOf(card.toJson()).value("usageLog").toArray().at(0).toObject();
    EXPECT_EQ("1990-01-01T00:00:00Z", entry.value("transTimestamp").toString());
    EXPECT_EQ("1990-01-01T00:00:00Z", entry.value("initialTimestamp").toString());

    const VaxoDes_v2::PeriodPass pass;
    EXPECT_EQ("1990-01-01T00:00:00Z", pass.toJson().value("issueTimestamp").toString());
    EXPECT_EQ("1990-01-01", VaxoDes_v2::Info().toJson().value("expiryDate").toString());
    EXPECT_EQ(Qt::LocalTime, VaxoDes_v3::Product().getActivationTimestamp().timeSpec());
}

TEST(LedResult, WritesAllFourLedsAsBooleans)
{
    const QJsonObject expected{{"blue", false}, {"green", false}, {"red", true}, {"yellow", true}};
    EXPECT_EQ(expected, LedResult(true, false, false, true).toJson());
    // Even a default LedResult writes all four keys.
    EXPECT_EQ(4, LedResult().toJson().size());
}

// Each class's MyTemplate equals its fixture's name, and the factory builds the class whose
// template matches. The dynamic casts below confirm the concrete class, not just the template
// text.
TEST(RfidCardFactory, BuildsTheFormatNamedByTheTemplate)
{
    RfidCardFactory factory;
    const struct
    {
        const char* fixture;
        const QString& templ;
    } cases[] = {
        {"VaxoDESv3", VaxoDes_v3::Card::MyTemplate},
        {"VaxoDESv2", VaxoDes_v2::Card::MyTemplate},
        {"VaxoDOR", VaxoDOR::Card::MyTemplate},
        {"VaxoLUCv2", VaxoLUCv2::Card::MyTemplate},
        {"EMV", VaxoEMV::Card::MyTemplate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::unique_ptr<RfidCard> card(factory.create(toMessage(loadCardImage(c.fixture))));
        ASSERT_TRUE(card);
        EXPECT_EQ(c.templ, card->getTemplate());
        EXPECT_EQ(QString::fromLatin1(c.fixture), card->getTemplate());
    }
    std::unique_ptr<RfidCard> des3(factory.create(toMessage(loadCardImage("VaxoDESv3"))));
    EXPECT_NE(nullptr, dynamic_cast<VaxoDes_v3::Card*>(des3.get()));
    // The lenient format builds a card of defaults from an empty "data".
    std::unique_ptr<RfidCard> luc(
        factory.create(toMessage(withChange(loadCardImage("VaxoLUCv2"), "data", QJsonObject{}))));
    ASSERT_NE(nullptr, dynamic_cast<VaxoLUCv2::Card*>(luc.get()));
    // An empty data leaves the info version at 0.
    EXPECT_EQ(0, static_cast<VaxoLUCv2::Card*>(luc.get())->info()->version);
    std::unique_ptr<RfidCard> emv(factory.create(toMessage(loadCardImage("EMV"))));
    EXPECT_NE(nullptr, dynamic_cast<VaxoEMV::Card*>(emv.get()));
}

// Matching is exact, case-sensitive and without trimming. Another case, a trailing space, an
// unknown or empty name, or an undefined value all make create return nullptr instead of throwing.
TEST(RfidCardFactory, MatchesTemplatesExactlyAndAnswersNullOtherwise)
{
    RfidCardFactory factory;
    const QJsonObject base = loadCardImage("VaxoDESv3");
    for (const QJsonValue& templ : {QJsonValue("vaxodesv3"), QJsonValue("VAXODESV3"), QJsonValue("VaxoDESv3 "),
                                   QJsonValue("emv"), QJsonValue(""), QJsonValue("VaxoDESv4"),
                                   QJsonValue(QJsonValue::Undefined)}) {
        // The template is wrapped in an object because QJsonDocument cannot serialise a bare
        // value.
        SCOPED_TRACE(QJsonDocument(QJsonObject{{"t", templ}}).toJson().toStdString());
        EXPECT_EQ(nullptr, factory.create(toMessage(withChange(base, "template", templ))));
    }
}

// A parse error raised while building the card leaves create as the same runtime_error rather than
// becoming a null result. The missing state is named as a top-level field.
TEST(RfidCardFactory, PassesTheParseErrorOn)
{
    RfidCardFactory factory;
    try {
        delete factory.create(toMessage(withChange(loadCardImage("VaxoDESv3"), "data/state", removed())));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("card missing 'state' field in top level", e.what());
    }
}
