/*
 * Pins the static checks of ValidatorLogic: counter and issuer ranges, card status, layout version
 * and expiry, passenger-type expiry against the local date, passback and transfer windows, product
 * rules on a route or axis, activation eligibility and the text for the time since the last tap.
 * Each test builds inputs with the card-image and trip helpers and calls one or two checks. It
 * then compares both the returned value and the exact lines that MessageLog captured under the
 * kTag prefix. Cases that depend on the wall clock fix the instant through tapclock and the zone
 * through LocalZone.
 */
#include "validator/validatorlogic.h"

#include "cardtrip.h"
#include "cards/vaxodes_v2/vaxodes_v2.h"
#include "cards/vaxodes_v3/vaxodes_v3.h"
#include "cards/vaxodor/vaxodor.h"
#include "cards/vaxolucv2/vaxolucv2.h"
#include "support/cardimage.h"
#include "support/localzone.h"
#include "support/messagelog.h"
#include "validator/tapclock.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::loadCardImage;
using testsupport::MessageLog;
using testsupport::withChange;
using testsupport::withChanges;

namespace {

// Prefix carried by every captured line; MessageLog filters on it and line() prepends it to each
// expected text.
const QString kTag = QStringLiteral("[Validator::Logic] ");

// Parses ISO text that has no offset, then marks it as UTC, so "2026-12-14T10:00:00" means 10:00
// UTC whatever the process zone is; without setTimeSpec the fields would be taken as local time.
QDateTime utc(const char* text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

QString line(const QString& text)
{
    return kTag + text;
}

// Loads the template image, overwrites data/state/status and wraps the image in the card class of
// that template; any template other than the three named falls through to a VaxoLUCv2 card, which
// is how the unknown-template test obtains one.
std::unique_ptr<RfidCard> cardWithStatus(const QString& templ, int status)
{
    const QJsonObject image = withChange(loadCardImage(templ), "data/state/status", status);
    if (templ == VaxoDes_v3::Card::MyTemplate)
        return std::make_unique<VaxoDes_v3::Card>(image);
    if (templ == VaxoDes_v2::Card::MyTemplate)
        return std::make_unique<VaxoDes_v2::Card>(image);
    if (templ == VaxoDOR::Card::MyTemplate)
        return std::make_unique<VaxoDOR::Card>(image);
    return std::make_unique<VaxoLUCv2::Card>(image);
}

}  // namespace

TEST(ValidatorLogicCounter, OnlyOneTo65535Pass)
{
    MessageLog log(kTag);
    // The accepted range is 1 to 65535 inclusive: zero, negatives and 65536 fail, and both ends
    // pass.
    for (int counter : {0, -1, 65536})
        EXPECT_FALSE(ValidatorLogic::checkCardTransactionCounter(counter)) << counter;
    for (int counter : {1, 65535})
        EXPECT_TRUE(ValidatorLogic::checkCardTransactionCounter(counter)) << counter;
    // Failures log at critical level and passes at info, each with the value after a padded label.
    EXPECT_TRUE(log.has(QtCriticalMsg, line("Transaction # is INVALID     : 65536")));
    EXPECT_TRUE(log.has(QtInfoMsg, line("Transaction # is valid        : 65535")));
}

TEST(ValidatorLogicIssuer, ZeroIsRefused)
{
    MessageLog log(kTag);
    // Zero is refused with a critical line that calls it a user id; a non-zero issuer such as 7
    // passes with an info line.
    EXPECT_FALSE(ValidatorLogic::checkCardIssuer(0));
    EXPECT_TRUE(ValidatorLogic::checkCardIssuer(7));
    EXPECT_TRUE(log.has(QtCriticalMsg, line("Card user id is invalid      : 0")));
    EXPECT_TRUE(log.has(QtInfoMsg, line("Card issuer is valid         : 7")));
}

TEST(ValidatorLogicCardState, IssuedAndBlockedByStatusInEveryFormat)
{
    struct Case {
        int status;
        bool issued;
        bool blocked;
    };
    // Expected answers per status: 0 is issued and not blocked, 1 is not issued but blocked, and
    // 3, 6 and 8 are issued yet blocked. The same answers must hold for all three templates, and
    // every card built here keeps a supported version.
    const Case cases[] = {{0, true, false}, {1, false, true}, {3, true, true}, {6, true, true}, {8, true, true}};
    for (const QString templ : {"VaxoDESv3", "VaxoDESv2", "VaxoDOR"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(templ.toStdString() + " status " + std::to_string(c.status));
            const auto card = cardWithStatus(templ, c.status);
            EXPECT_EQ(ValidatorLogic::checkCardIsIssued(card.get()), c.issued);
            EXPECT_EQ(ValidatorLogic::checkCardBlocked(card.get()), c.blocked);
            EXPECT_TRUE(ValidatorLogic::checkCardVersion(card.get()));
        }
    }
}

TEST(ValidatorLogicCardState, LogLinesOfTheCardChecks)
{
    MessageLog log(kTag);
    const auto active = cardWithStatus("VaxoDESv3", 0);
    const auto notIssued = cardWithStatus("VaxoDOR", 1);
    ValidatorLogic::checkCardBlocked(active.get());
    ValidatorLogic::checkCardIsIssued(active.get());
    ValidatorLogic::checkCardIsIssued(notIssued.get());
    ValidatorLogic::checkCardBlocked(notIssued.get());

    // Lines appear in call order; the two lines for the status-1 card are the critical ones, while
    // the active card logs at info.
    EXPECT_EQ(log.lines(), QStringList({line("Card status is valid         : 0 (Active)"),
                                        line("Card is issued. Status is   : 0"),
                                        line("Card state is 'Not Issued'  : 1"),
                                        line("Card status is invalid      : 1")}));
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), 2);
}

TEST(ValidatorLogicCardState, UnknownTemplateIsNeitherIssuedNorBlockedNorSupported)
{
    MessageLog log(kTag);
    const auto card = cardWithStatus("VaxoLUCv2", 0);
    EXPECT_FALSE(ValidatorLogic::checkCardIsIssued(card.get()));
    EXPECT_FALSE(ValidatorLogic::checkCardBlocked(card.get()));
    EXPECT_FALSE(ValidatorLogic::checkCardVersion(card.get()));
    EXPECT_FALSE(ValidatorLogic::checkCardIsIssued(nullptr));
    // Each of the four failing calls logs the same line, including the call on a null card.
    EXPECT_EQ(log.count(line("Unknown Card Template.")), 4);
}

TEST(ValidatorLogicCardState, VersionOutsideTheListIsRefused)
{
    MessageLog log(kTag);
    // Version 2 lies outside the supported list for v3, and the DOR card gets -1 written into its
    // version field.
    VaxoDes_v3::Card v3(withChange(loadCardImage("VaxoDESv3"), "data/info/version", 2));
    VaxoDOR::Card dor(withChange(loadCardImage("VaxoDOR"), "data/info/version", -1));
    EXPECT_FALSE(ValidatorLogic::checkCardVersion(&v3));
    EXPECT_FALSE(ValidatorLogic::checkCardVersion(&dor));
    EXPECT_TRUE(log.has(QtWarningMsg, line("Card version 2 not supported")));
    // The DOR layout version is unsigned on the card.
    EXPECT_TRUE(log.has(QtWarningMsg, line("Card version 4294967295 not supported")));
}

TEST(ValidatorLogicDates, ExpiryIsStrictAndNeverMeansNone)
{
    MessageLog log(kTag);
    const QDate ref(2026, 12, 14);
    // Expiry is strict: a card that expires on the reference day is still good, and only an
    // earlier date counts as exceeded.
    EXPECT_FALSE(ValidatorLogic::checkCardExpired(ref, ref));
    // 1990-01-01 is read as no expiry at all, so it never expires and logs nothing.
    EXPECT_FALSE(ValidatorLogic::checkCardExpired(QDate(1990, 1, 1), ref));
    EXPECT_TRUE(ValidatorLogic::checkCardExpired(QDate(2026, 12, 13), ref));
    // Only the exceeded case writes a line, and at warning level.
    EXPECT_EQ(log.lines(), QStringList{line("Card expiration date 2026-12-13 has been exceeded.")});
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 1);
}

TEST(ValidatorLogicDates, PassengerTypeExpiresAfterTodaysLocalDate)
{
    // Instants whose local date is not their UTC date: a check on the UTC date answers the
    // opposite of every case below.
    struct Case {
        const char* zone;
        const char* instant;
        QDate expiry;
        bool expired;
    };
    // An expiry equal to the local date is still good and only an earlier one has passed;
    // 1990-01-01 again means none.
    const Case cases[] = {
        // 01:00 on the 15th in the unit's zone, still the 14th in UTC.
        {"EET-2", "2026-12-14T23:00:00", QDate(2026, 12, 14), true},
        {"EET-2", "2026-12-14T23:00:00", QDate(2026, 12, 15), false},
        // 19:00 on the 13th in the unit's zone, already the 14th in UTC.
        {"HST10", "2026-12-14T05:00:00", QDate(2026, 12, 13), false},
        {"HST10", "2026-12-14T05:00:00", QDate(2026, 12, 12), true},
        {"HST10", "2026-12-14T05:00:00", QDate(1990, 1, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.instant + " " + c.expiry.toString(Qt::ISODate).toStdString());
        // The zone is set for this case only and the clock is fixed to the case's instant;
        // clearFixed is called before the next case so that no case inherits the previous instant.
        testsupport::LocalZone zone(c.zone);
        tapclock::setFixed(utc(c.instant));
        EXPECT_EQ(ValidatorLogic::checkPassengerTypeExpiry(c.expiry), c.expired);
        tapclock::clearFixed();
    }
}

TEST(ValidatorLogicPassback, WindowIsStrictAndOnTheSameAxisOnly)
{
    // Passback is true only when the route's axis equals the given axis and 0 <= now - last <
    // window: with a 60 s window, 59 s is caught and 60 s is not.
    const ferovo::Route route = cardtrip::route();
    const QDateTime last = utc("2026-12-14T10:00:00");
    EXPECT_TRUE(ValidatorLogic::checkPassback(last, cardtrip::kAxis, &route, last.addSecs(59), 60));
    EXPECT_FALSE(ValidatorLogic::checkPassback(last, cardtrip::kAxis, &route, last.addSecs(60), 60));
    // A different axis, here 42, lets the tap through however recent it is.
    EXPECT_FALSE(ValidatorLogic::checkPassback(last, 42, &route, last.addSecs(1), 60));
    // An unset last tap never counts, even against an unset now.
    EXPECT_FALSE(ValidatorLogic::checkPassback(ValidatorLogic::unsetInstant(), cardtrip::kAxis, &route,
                                               ValidatorLogic::unsetInstant(), 60));
    // The same instant written in another zone is still the last tap.
    const QDateTime offset = last.toOffsetFromUtc(7200);
    // The comparison is by instant: 12:00+02:00 is 10:00 UTC, 30 s before now.
    EXPECT_TRUE(ValidatorLogic::checkPassback(offset, cardtrip::kAxis, &route, last.addSecs(30), 60));
    // The window runs forward only: a last tap after now (a clock set back, or one that ran
    // ahead on another unit) is no passback, and a window of 0 catches nothing.
    EXPECT_TRUE(ValidatorLogic::checkPassback(last, cardtrip::kAxis, &route, last, 60));
    EXPECT_FALSE(ValidatorLogic::checkPassback(last, cardtrip::kAxis, &route, last.addSecs(-1), 0));
    EXPECT_FALSE(ValidatorLogic::checkPassback(last, cardtrip::kAxis, &route, last.addSecs(-6), 5));
    // Here now is 3594 s before the last tap, as after a clock put back an hour just after a tap;
    // with a 5 s window it is still no passback.
    EXPECT_FALSE(ValidatorLogic::checkPassback(last, cardtrip::kAxis, &route, last.addSecs(-3594), 5));
    EXPECT_FALSE(ValidatorLogic::checkPassback(last, cardtrip::kAxis, &route, last, 0));
}

TEST(ValidatorLogicTransfer, RemainingSecondsNeverNegativeNorAboveTheWindow)
{
    const QDateTime now = utc("2026-12-14T10:00:00");
    // Remaining time is the window in minutes times 60 minus the elapsed seconds: 30*60 - 600 =
    // 1200.
    EXPECT_EQ(ValidatorLogic::transferRemainingSec(now.addSecs(-600), 30, now), 1200);
    // 31 minutes elapsed gives -60, which is clamped to 0; exactly 30 minutes also gives 0.
    EXPECT_EQ(ValidatorLogic::transferRemainingSec(now.addSecs(-31 * 60), 30, now), 0);
    EXPECT_EQ(ValidatorLogic::transferRemainingSec(now.addSecs(-1800), 30, now), 0);
    // A chain that starts after the tap grants the validity period, not more.
    EXPECT_EQ(ValidatorLogic::transferRemainingSec(now.addSecs(3600), 30, now), 1800);
    // An invalid start grants no transfer time.
    EXPECT_EQ(ValidatorLogic::transferRemainingSec(QDateTime(), 30, now), 0);
    // A window of INT_MAX minutes, which is more seconds than an int holds, comes back as
    // 2147483647 and does not wrap.
    EXPECT_EQ(ValidatorLogic::transferRemainingSec(now.addSecs(-60), 2147483647, now),
              2147483647);
}

TEST(ValidatorLogicTransfer, EligibilityInOrderOfItsChecks)
{
    const ferovo::Route route = cardtrip::route();
    const QDateTime now = utc("2026-12-14T10:00:00");
    const QDateTime unset = ValidatorLogic::unsetInstant();
    struct Case {
        const char* name;
        int product;
        int last;
        QDateTime start;
        const ferovo::Route* route;
        int seconds;
        QtMsgType level;
        QString line;
    };
    // The cases follow the order of the checks: route first, then the product's validity period,
    // then prior use, then whether the last product matches. Each refusal logs one line at its
    // level and returns 0. A product the route does not carry is reported with id 0 and an empty
    // name. A granted or run-out window logs nothing.
    const Case cases[] = {
        {"no route", 301, 301, now.addSecs(-600), nullptr, 0, QtCriticalMsg,
         "Cannot check for Transfer, without a valid route"},
        // The validity period comes first, even for a card never used.
        {"no validity period", 309, 309, unset, &route, 0, QtWarningMsg,
         "Cannot check for Transfer. Validity period not set for : (309) Single ride, no transfer"},
        {"not carried", 999, 999, now.addSecs(-600), &route, 0, QtWarningMsg,
         "Cannot check for Transfer. Validity period not set for : (0) "},
        {"never used", 301, 301, unset, &route, 0, QtWarningMsg, "Cannot check for Transfer. Card not used before."},
        {"other product", 301, 303, now.addSecs(-600), &route, 0, QtWarningMsg,
         "Cannot check for Trasnfer. Last used product is different : Kentro zone"},
        // The first product stored under an id counts: 30 minutes, not 45.
        {"within", 301, 301, now.addSecs(-600), &route, 1200, QtInfoMsg, QString()},
        {"window passed", 301, 301, now.addSecs(-1800), &route, 0, QtInfoMsg, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh MessageLog per case, so each case's lines are checked alone.
        MessageLog log(kTag);
        EXPECT_EQ(ValidatorLogic::eligibleForTransfer(c.product, c.last, c.start, c.route, now), c.seconds);
        // An empty expected text means the case must log nothing at any level; on failure the
        // message prints whatever was logged.
        if (c.line.isEmpty())
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
        else
            EXPECT_EQ(log.lines(c.level), QStringList{line(c.line)});
    }
}

TEST(ValidatorLogicProducts, PassengerTypesOfEveryProductUnderTheId)
{
    const ferovo::Route route = cardtrip::route();
    MessageLog log(kTag);
    // The check walks every product stored under the id and accepts a type named by any of them,
    // logging the first name it finds.
    EXPECT_TRUE(ValidatorLogic::checkPassengerType(301, 4, &route));
    // Type 2 is named by both entries of 301: the first name stays.
    EXPECT_TRUE(ValidatorLogic::checkPassengerType(301, 2, &route));
    // 303 has no entry for type 2, and a product the route does not carry has none at all; both
    // refuse at critical level and log the bare type number.
    EXPECT_FALSE(ValidatorLogic::checkPassengerType(303, 2, &route));
    EXPECT_FALSE(ValidatorLogic::checkPassengerType(cardtrip::kNotCarried, 1, &route));
    EXPECT_EQ(log.lines(), QStringList({line("  --- Passenger Type is VALID for FP: Senior"),
                                        line("  --- Passenger Type is VALID for FP: Student"),
                                        line("  --- Passenger Type is INVALID for FP: 2"),
                                        line("  --- Passenger Type is INVALID for FP: 1")}));
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), 2);
}

TEST(ValidatorLogicProducts, RouteOrAxisByTheProductsKind)
{
    struct Case {
        int product;
        int stop;
        bool axial;
        bool valid;
        QStringList lines;
    };
    const QString name = "Kentro - Limani";
    // Non-axial products are checked against the route and then the zone of the stop, giving three
    // lines; axial products are checked against the axis only, giving two lines; a product the
    // route lacks stops after the route line. 304 fails at stop 5001 in zone Kentro but passes at
    // 5004 in Ippodromos.
    const Case cases[] = {
        {301, 5001, false, true,
         {"Checking fare product (301) in current Route.", " FareProduct is valid in the current Route : " + name,
          " FareProduct is valid in the current Zone : Kentro"}},
        {304, 5001, false, false,
         {"Checking fare product (304) in current Route.", " FareProduct is valid in the current Route : " + name,
          " FareProduct is NOT valid in the current Zone : Kentro"}},
        {304, 5004, false, true,
         {"Checking fare product (304) in current Route.", " FareProduct is valid in the current Route : " + name,
          " FareProduct is valid in the current Zone : Ippodromos"}},
        {306, 5009, true, true,
         {"Checking fare product (306) in current Axis.", " FareProduct is valid in the current Axis : " + name}},
        {308, 5001, true, false,
         {"Checking fare product (308) in current Axis.", " FareProduct is NOT valid in the current Axis : " + name}},
        // Not carried: not axial, and refused on the route.
        {999, 5001, false, false,
         {"Checking fare product (999) in current Route.", " FareProduct is NOT valid in the current Route : " + name}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        // routeAt places the trip at the case's stop, which decides the zone that the zone check
        // sees.
        const ferovo::Route route = cardtrip::routeAt(c.stop);
        MessageLog log(kTag);
        EXPECT_EQ(ValidatorLogic::checkProductIsAxial(c.product, &route), c.axial);
        EXPECT_EQ(ValidatorLogic::checkProductValidInRouteOrAxis(c.product, &route), c.valid);
        QStringList expected;
        for (const QString& text : c.lines)
            expected << line(text);
        EXPECT_EQ(log.lines(), expected);
    }
}

TEST(ValidatorLogicProducts, AxisCheckWordsTheTwoFailuresApart)
{
    const ferovo::Route route = cardtrip::route();
    MessageLog log(kTag);
    // The not-carried product logs the wording with no space before the colon, and 308, carried
    // but refused on the axis, logs the wording with a space; the expected list follows the call
    // order.
    EXPECT_FALSE(ValidatorLogic::checkProductValidInAxis(999, &route));
    EXPECT_FALSE(ValidatorLogic::checkProductValidInAxis(308, &route));
    // 301 passes and adds no warning.
    EXPECT_TRUE(ValidatorLogic::checkProductValidInAxis(301, &route));
    EXPECT_EQ(log.lines(QtWarningMsg),
              QStringList({line(" FareProduct is NOT valid in the current Axis: Kentro - Limani"),
                           line(" FareProduct is NOT valid in the current Axis : Kentro - Limani")}));
}

TEST(ValidatorLogicActivation, StatusAndActivationTime)
{
    // A default v3 product supplies the status map that the check reads statuses from.
    const VaxoDes_v3::Product product;
    const QDateTime now = utc("2026-12-14T10:00:00");
    const QDateTime unset = ValidatorLogic::unsetInstant();
    struct Case {
        int status;
        QDateTime activation;
        bool eligible;
    };
    // Statuses 15 and 16 are eligible only once activation is at or before now: now itself passes,
    // and one or two seconds ahead fails. 33 is eligible with no activation at all. 12, 19 and 0
    // never are.
    const Case cases[] = {
        {15, now.addSecs(-3600), true}, {15, now, true},          {15, now.addSecs(2), false},
        {33, unset, true},              {16, now.addSecs(-1), true}, {16, now.addSecs(1), false},
        {12, now.addSecs(-3600), false}, {19, unset, false},       {0, unset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.activation.toString(Qt::ISODate).toStdString());
        MessageLog log(kTag);
        EXPECT_EQ(ValidatorLogic::checkProductEligibleForActivation(c.activation, c.status,
                                                                    product.getStatusAsMap(), now),
                  c.eligible);
        // The info line is written exactly when the answer is no.
        EXPECT_EQ(log.has(QtInfoMsg, line("  --- Product is not eligible for activation.")), !c.eligible);
    }
}

TEST(ValidatorLogicInterval, TextOfTheTimeSinceTheLastTap)
{
    const QDateTime now = utc("2026-12-14T10:00:00");
    // An unset instant reads "never".
    EXPECT_EQ(ValidatorLogic::lastTapInterval(ValidatorLogic::unsetInstant(), now), "never");
    // A last tap after now gives "0 sec" without the plural marker, unlike a zero interval.
    EXPECT_EQ(ValidatorLogic::lastTapInterval(now.addSecs(5), now), "0 sec");
    EXPECT_EQ(ValidatorLogic::lastTapInterval(now, now), "0 sec(s)");
    EXPECT_EQ(ValidatorLogic::lastTapInterval(now.addSecs(-59), now), "59 sec(s)");
    // Units run largest first and at most two are shown: 61 s is 1 min 1 sec; 3720 s is 1 hour 2
    // min with the seconds dropped; 25 hours is 1 day 1 hour with a trailing space; 31 days is 1
    // month 1 day.
    EXPECT_EQ(ValidatorLogic::lastTapInterval(now.addSecs(-61), now), "1 min(s) 1 sec(s)");
    EXPECT_EQ(ValidatorLogic::lastTapInterval(now.addSecs(-3720), now), "1 hour(s) 2 min(s)");
    EXPECT_EQ(ValidatorLogic::lastTapInterval(now.addSecs(-25 * 3600), now), "1 day(s) 1 hour(s) ");
    EXPECT_EQ(ValidatorLogic::lastTapInterval(now.addDays(-31), now), "1 month(s) 1 day(s)");
}
