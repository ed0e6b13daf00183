// Which picture, title and details a validation result shows, and in which layout.
#include <QFileInfo>
#include <QFontMetrics>

#include "passenger_screen_fixture.h"

using namespace passengerscreen;

namespace {

// None stands for a screen without exactly one picture, or whose picture box matches no known
// layout.
enum Layout { None, TitleOnly, TitleAcross, PictureLeft };

// Layouts told apart by the box of their picture.
Layout layoutOf(const BoardmanLcd::Screen& screen)
{
    // The layouts are told apart by the exact picture box on the 128x64 display. TitleOnly puts
    // the picture under a 20 px title strip at full width. TitleAcross puts a 40 px wide picture
    // under a 15 px title. PictureLeft gives that 40 px column the full height.
    if (screen.symbols.size() != 1)
        return None;
    const QRect box = screen.symbols[0].box;
    if (box == QRect(0, 20, 128, 44))
        return TitleOnly;
    if (box == QRect(2, 15, 40, 49))
        return TitleAcross;
    if (box == QRect(2, 0, 40, 64))
        return PictureLeft;
    return None;
}

// The texts are returned in screen order, which is the order the cases list them in.
QStringList textsOf(const BoardmanLcd::Screen& screen)
{
    QStringList texts;
    for (const BoardmanLcd::Text& t : screen.texts)
        texts.append(t.text);
    return texts;
}

// reason and type are plain integers that sampleResult casts to DenyReason and TransactionType;
// texts are the expected screen texts in order.
struct Case {
    int reason;
    int type;
    const char* language;
    Layout layout;
    const char* picture;
    QStringList texts;
};

class ResultScreens : public RenderTest
{
};

// The details come from sampleResult: type 5 shows the 5 journeys, type 8 the 3 pass days, type 12
// the 25 transfer minutes, type 2 the 250 cents as $2.50, and reasons 101/201 show the expiry
// date.
TEST_F(ResultScreens, DenyReasonAndTransactionTypeChooseLayoutAndTexts)
{
    const QList<Case> cases{
        // Valid results by transaction type.
        {0, 0, "en", TitleOnly, "valid.png", {"VALID"}},
        {0, 5, "en", PictureLeft, "valid.png", {"VALID", "Remaining\nTrips", "5"}},
        {0, 8, "el", PictureLeft, "valid.png", {"ΕΓΚΥΡΟ", "Υπόλοιπο\nΗμερών", "3"}},
        {0, 10, "en", PictureLeft, "valid.png", {"VALID", "Approved"}},
        {0, 12, "en", TitleAcross, "valid.png", {"TRANSFER", "Valid\nFor", "25 min(s)"}},
        {0, 12, "el", TitleAcross, "valid.png", {"ΜΕΤΕΠΙΒΙΒΑΣΗ", "Ισχύει\nγια", "25 λεπτά"}},
        // Already validated: long titles put the title across the top.
        {203, 0, "en", TitleOnly, "warning.png", {"ALREADY VALIDATED"}},
        {203, 8, "en", TitleAcross, "warning.png", {"ALREADY VALIDATED", "Remaining\nDays", "3"}},
        {103, 5, "el", TitleAcross, "warning.png", {"ΗΔΗ ΕΠΙΚΥΡΩΜΕΝΟ", "Υπόλοιπο\nΔιαδρομών", "5"}},
        {207, 12, "en", PictureLeft, "warning.png", {"TRANSFER", "Valid\nFor", "25 min(s)"}},
        {207, 12, "el", TitleAcross, "warning.png", {"ΜΕΤΕΠΙΒΙΒΑΣΗ", "Ισχύει\nγια", "25 λεπτά"}},
        // Refusals.
        {100, 8, "en", TitleOnly, "invalid.png", {"INVALID"}},
        {101, 0, "en", PictureLeft, "invalid.png", {"INVALID", "Expired", "02/10/2022"}},
        {201, 8, "el", PictureLeft, "invalid.png", {"ΑΚΥΡΟ", "Έληξε", "02/10/2022"}},
        {202, 8, "el", PictureLeft, "invalid.png", {"ΑΚΥΡΟ", "Δεν\nΕπιτρέπεται"}},
        {204, 5, "en", PictureLeft, "invalid.png", {"INVALID", "Insufficient\nRides", "5"}},
        {205, 2, "en", PictureLeft, "invalid.png", {"INVALID", "Insufficient\nBalance", "$2.50"}},
        {206, 8, "el", PictureLeft, "invalid.png", {"ΑΚΥΡΟ", "Μέγιστος\nΑριθμός\nΣυναλλαγών"}},
        {209, 8, "el", PictureLeft, "invalid.png", {"ΑΚΥΡΟ", "Μη\nΑποδεκτή\nΚάρτα"}},
        {253, 8, "el", PictureLeft, "invalid.png", {"ΑΚΥΡΟ", "Κάρτα\nΣε Λίστα\nΑναστολής"}},
        {300, 8, "en", PictureLeft, "invalid.png", {"INVALID", "Card\nBlocked"}},
        {703, 10, "el", PictureLeft, "invalid.png", {"ΑΚΥΡΟ", "Ακολουθήστε\nΟδηγίες στο\nΤηλέφωνο"}},
        {707, 10, "el", PictureLeft, "invalid.png", {"ΑΚΥΡΟ", "Δεν\nΕπιτρέπεται"}},
        {715, 10, "el", PictureLeft, "invalid.png", {"ΑΚΥΡΟ", "H Κάρτα\nΕχει Ηδη\nΧρησιμοποιηθεί"}},
        {717, 10, "en", PictureLeft, "invalid.png", {"INVALID", "Denylist Too\nOld"}},
        // No screen of their own: the plain verdict, never an empty description.
        {0, 2, "en", TitleOnly, "valid.png", {"VALID"}},
        {203, 10, "el", TitleOnly, "warning.png", {"ΗΔΗ ΕΠΙΚΥΡΩΜΕΝΟ"}},
        {718, 10, "en", TitleOnly, "invalid.png", {"INVALID"}},
        {600, 8, "el", TitleOnly, "invalid.png", {"ΑΚΥΡΟ"}},
    };

    // The screen starts in Greek; setLocale alone then switches each case's language, and the
    // texts follow it.
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("reason %1, type %2, %3").arg(c.reason).arg(c.type).arg(c.language).toStdString());
        PassengerScreenProbe::setLocale(*screen, QString::fromLatin1(c.language));
        const BoardmanLcd::Screen s = PassengerScreenProbe::result(*screen, sampleResult(c.reason, c.type));
        EXPECT_EQ(s.size, QSize(128, 64));
        EXPECT_EQ(layoutOf(s), c.layout);
        ASSERT_EQ(s.symbols.size(), 1);
        EXPECT_EQ(QFileInfo(s.symbols[0].path).fileName(), QString::fromLatin1(c.picture));
        EXPECT_EQ(textsOf(s), c.texts);
        // All result texts share one set of alignment flags, whatever the layout.
        for (const BoardmanLcd::Text& t : s.texts)
            EXPECT_EQ(t.flags, 0x84);
    }
}

// With an empty expiry the description fills from y 15 to the bottom edge: 15 + 49 = 64. With a
// date it is split into 25 px and 24 px rows, 15 + 25 = 40 and 40 + 24 = 64, and the date is bold.
TEST_F(ResultScreens, DetailsWithoutALineBelowTakeTheWholeHeightBesideThePicture)
{
    start("en");
    ValidatorResult noExpiry = sampleResult(101, 0);
    noExpiry.setExpiry(QString());
    const BoardmanLcd::Screen s = PassengerScreenProbe::result(*screen, noExpiry);
    EXPECT_EQ(layoutOf(s), PictureLeft);
    EXPECT_EQ(textsOf(s), QStringList({"INVALID", "Expired"}));
    EXPECT_EQ(s.texts[1].box, QRect(40, 15, 88, 49));

    const BoardmanLcd::Screen withExpiry = PassengerScreenProbe::result(*screen, sampleResult(101, 0));
    EXPECT_EQ(withExpiry.texts[1].box, QRect(40, 15, 88, 25));
    EXPECT_EQ(withExpiry.texts[2].box, QRect(40, 40, 88, 24));
    EXPECT_EQ(withExpiry.texts[2].font.weight(), QFont::Bold);
}

// 250 cents become 2.5, which the Greek locale formats with a decimal comma and a trailing euro
// sign.
TEST_F(ResultScreens, RemainingBalanceIsShownAsMoneyFromCents)
{
    start("el");
    const BoardmanLcd::Screen s = PassengerScreenProbe::result(*screen, sampleResult(205, 2));
    ASSERT_EQ(s.texts.size(), 3);
    EXPECT_EQ(s.texts[2].text, QLocale(QStringLiteral("el")).toCurrencyString(2.5));
    EXPECT_TRUE(s.texts[2].text.startsWith(QStringLiteral("2,50"))) << s.texts[2].text.toStdString();
    EXPECT_TRUE(s.texts[2].text.endsWith(QStringLiteral("€")));
}

// "VALID" has 5 characters and gets pixel size 13. "ALREADY VALIDATED" has 17 and gets at most 12.
TEST_F(ResultScreens, TitlesAloneAreLargerUnderElevenCharacters)
{
    start("en");
    const BoardmanLcd::Screen valid = PassengerScreenProbe::result(*screen, sampleResult(0, 0));
    const BoardmanLcd::Screen already = PassengerScreenProbe::result(*screen, sampleResult(203, 0));
    EXPECT_EQ(valid.texts[0].font.pixelSize(), 13);  // 10 pt
    EXPECT_LE(already.texts[0].font.pixelSize(), 12);  // 9 pt, less where it must fit
    EXPECT_EQ(valid.texts[0].font.weight(), QFont::Bold);
}

// The size a text was fitted to is kept: a screen made again, after the other language's,
// is the one made first, text for text.
TEST_F(ResultScreens, ScreensMadeAgainAfterTheOtherLanguageAreTheSame)
{
    // Each text is flattened into its content, box, pixel size, weight and flags. English, then
    // Greek, then English again must match the first English pass, so fitting one language leaves
    // nothing behind for the next.
    start();
    const auto render = [this](const char* language) {
        PassengerScreenProbe::setLocale(*screen, QString::fromLatin1(language));
        QStringList texts;
        for (int reason : {0, 101, 203, 204, 205, 700, 711})
            for (int type : {0, 2, 5, 8})
                for (const BoardmanLcd::Text& t : PassengerScreenProbe::result(*screen, sampleResult(reason, type)).texts)
                    texts.append(QStringLiteral("%1|%2,%3,%4,%5|%6|%7|%8")
                                     .arg(t.text)
                                     .arg(t.box.x())
                                     .arg(t.box.y())
                                     .arg(t.box.width())
                                     .arg(t.box.height())
                                     .arg(t.font.pixelSize())
                                     .arg(t.font.weight())
                                     .arg(t.flags));
        return texts;
    };
    const QStringList english = render("en");
    const QStringList greek = render("el");
    EXPECT_NE(english, greek);
    EXPECT_EQ(english, render("en"));
    EXPECT_EQ(greek, render("el"));
}

// Every text of every screen lies inside the part of its box the display shows, in a
// legible size, in both languages; every picture of tools/lcd_pictures lies on the display.
TEST_F(ResultScreens, EveryTextAndPictureFitsTheDisplayInBothLanguages)
{
    // Reasons 0 to 724 include many without a screen of their own, and the basket details use a
    // large count and sum to stress the widths.
    start();
    const QRect display(0, 0, 128, 64);
    const QImage device(128, 64, QImage::Format_RGB888);
    for (const char* language : {"en", "el"}) {
        PassengerScreenProbe::setLocale(*screen, QString::fromLatin1(language));
        QList<BoardmanLcd::Screen> screens = PassengerScreenProbe::fixedScreens(*screen);
        for (int type : {0, 2, 5, 8, 10, 12})
            for (int reason = 0; reason <= 724; ++reason)
                screens.append(PassengerScreenProbe::result(*screen, sampleResult(reason, type)));
        screens.append(PassengerScreenProbe::basketDetails(*screen, 12, 1234.5));

        for (const BoardmanLcd::Screen& s : screens) {
            // The box is clipped to the screen's own size rather than to 128x64, because basket
            // details are a smaller image.
            const QRect area(QPoint(0, 0), s.size);
            ASSERT_FALSE(s.texts.isEmpty());
            for (const BoardmanLcd::Text& t : s.texts) {
                SCOPED_TRACE((QString::fromLatin1(language) + ": " + t.text).toStdString());
                EXPECT_GE(t.font.pixelSize(), 8);
                // Font metrics are taken on a 128x64 image so that they use that paint device's
                // resolution rather than the screen's.
                const QRect used = QFontMetrics(t.font, &device).boundingRect(t.box, t.flags, t.text);
                EXPECT_TRUE((t.box & area).contains(used));
            }
            for (const BoardmanLcd::Symbol& p : s.symbols) {
                const QImage picture(p.path);
                ASSERT_FALSE(picture.isNull()) << p.path.toStdString();
                // Pictures are drawn centred in their box with integer halving: a 30x30 picture in
                // the (2, 15, 40, 49) box lands at (7, 24).
                const QRect drawn(p.box.left() + (p.box.width() - picture.width()) / 2,
                                  p.box.top() + (p.box.height() - picture.height()) / 2, picture.width(),
                                  picture.height());
                EXPECT_TRUE(display.contains(drawn)) << p.path.toStdString();
                EXPECT_TRUE(p.box.contains(drawn)) << p.path.toStdString();
            }
        }
    }
}

}  // namespace
