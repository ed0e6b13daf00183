// The passenger screen as the LCD board sees it: banks stored, banks shown, LEDs played,
// timers, language and bank-card acceptance; and the screen files dumped at start.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <functional>

#include "passenger_screen_fixture.h"
#include "peers/boardman_lcd_p.h"
#include "support/messagelog.h"
#include "support/wait.h"

using namespace passengerscreen;
using testsupport::MessageLog;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

// The method names are the topic part between the LCD base and "/request/", which is what
// requests() puts into Request::method.
const QString kStore = QStringLiteral("lcd/store/buffer");
const QString kDraw = QStringLiteral("lcd/draw/bitmap");
const QString kClear = QStringLiteral("lcd/clear");
const QString kLed = QStringLiteral("led/play");

QStringList methodsOf(const QList<Request>& requests)
{
    QStringList methods;
    for (const Request& r : requests)
        methods.append(r.method);
    return methods;
}

// Only requests of the given method count, in sending order; a missing bank reads as 0.
QList<int> banksOf(const QList<Request>& requests, const QString& method)
{
    QList<int> banks;
    for (const Request& r : requests)
        if (r.method == method)
            banks.append(r.body.value(QStringLiteral("bank")).toInt());
    return banks;
}

// The draw target comes from the body's x, y, width and height; any value that is absent or not a
// number reads as 0.
QRect boxOf(const Request& draw)
{
    const QJsonObject& b = draw.body;
    return QRect(b.value(QStringLiteral("x")).toInt(), b.value(QStringLiteral("y")).toInt(),
                 b.value(QStringLiteral("width")).toInt(), b.value(QStringLiteral("height")).toInt());
}

class PassengerScreenBoard : public BoardTest
{
};

// The store order matches the banks that the show methods draw: idle 0, busy 1, try-again 2,
// inspection 6, basket 4, out-of-order 3.
TEST_F(PassengerScreenBoard, BoardComingOnlineGetsEveryFixedBankOnce)
{
    start();
    EXPECT_TRUE(requests().isEmpty());  // nothing is stored before the board is there

    boardSays(true);
    QList<Request> sent = requests();
    EXPECT_EQ(methodsOf(sent), QStringList({kClear, kStore, kStore, kStore, kStore, kStore, kStore}));
    EXPECT_EQ(banksOf(sent, kStore), QList<int>({0, 1, 2, 6, 4, 3}));
    // mid(1) skips the leading clear, whose body has no image.
    for (const Request& r : sent.mid(1)) {
        EXPECT_TRUE(r.body.value(QStringLiteral("compressed")).toBool());
        EXPECT_EQ(storedImage(r).size(), QSize(128, 64));
    }
    EXPECT_EQ(onlines, 1);

    // A repeated true stores nothing new. A status without a boolean service counts as offline,
    // and the second offline status raises no second signal.
    boardSays(true);
    serviceSays(kLcdBase + "/status", R"({"device":{"active":true}})");  // no "service": away
    serviceSays(kLcdBase + "/status", R"({"service":"true"})");          // not a boolean: away
    EXPECT_EQ(onlines, 1);
    EXPECT_EQ(offlines, 1);
    EXPECT_TRUE(requests().isEmpty());

    // Coming back online stores all six banks again and counts as a second online.
    boardSays(true);
    EXPECT_EQ(banksOf(requests(), kStore), QList<int>({0, 1, 2, 6, 4, 3}));
    EXPECT_EQ(onlines, 2);
}

// Each show draws its fixed bank over the whole display, after a clear. Only out-of-order draws
// without clearing first.
TEST_F(PassengerScreenBoard, ShowOperationsClearFirstExceptOutOfOrder)
{
    struct Show {
        std::function<void()> run;
        QString log;
        QStringList methods;
        int bank;
    };
    start();
    const QList<Show> shows{
        {[this] { screen->showIdle(); }, "Displaying IDLE screen", {kClear, kDraw}, 0},
        {[this] { screen->showBusy(); }, "Displaying BUSY screen : timeout=0msec(s)", {kClear, kDraw}, 1},
        {[this] { screen->showTryAgain(3000); }, "Displaying TRY-AGAIN screen : timeout=3000msec(s)", {kClear, kDraw}, 2},
        {[this] { screen->showInspection(); }, "Displaying INSPECTION screen ", {kClear, kDraw}, 6},
        {[this] { screen->showOutOfOrder(); }, "Displaying OUT-OF-ORDER screen", {kDraw}, 3},
    };
    for (const Show& show : shows) {
        SCOPED_TRACE(show.log.toStdString());
        // A log is made per show so that each check sees only that show's lines.
        MessageLog log(QStringLiteral("[PassengerScreen] "));
        show.run();
        const QList<Request> sent = requests();
        EXPECT_EQ(methodsOf(sent), show.methods);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(banksOf(sent, kDraw), QList<int>({show.bank}));
        EXPECT_EQ(boxOf(sent.last()), QRect(0, 0, 128, 64));
        EXPECT_TRUE(log.has(QtInfoMsg, "[PassengerScreen] " + show.log)) << log.lines().join('\n').toStdString();
    }
}

// The basket draws fixed bank 4, then stores an 80x40 details image in bank 5 and draws it at (0,
// 26). The dark pixels in its top and bottom halves stand for the ticket line and the amount line.
TEST_F(PassengerScreenBoard, BasketDetailsGoToTheDynamicBankBelowTheBasketInGreek)
{
    start("el");
    MessageLog log(QStringLiteral("[PassengerScreen] "));
    screen->showBasket(2, 4.5);
    const QList<Request> sent = requests();
    ASSERT_EQ(methodsOf(sent), QStringList({kClear, kDraw, kStore, kDraw}));
    EXPECT_EQ(banksOf(sent, kDraw), QList<int>({4, 5}));
    EXPECT_EQ(boxOf(sent[1]), QRect(0, 0, 128, 64));
    EXPECT_EQ(boxOf(sent[3]), QRect(0, 26, 80, 40));
    EXPECT_EQ(sent[2].body.value(QStringLiteral("bank")).toInt(), 5);
    const QImage details = storedImage(sent[2]);
    EXPECT_EQ(details.size(), QSize(80, 40));
    EXPECT_GT(darkPixels(details, QRect(0, 0, 80, 20)), 0);
    EXPECT_GT(darkPixels(details, QRect(0, 20, 80, 20)), 0);

    const QString amount = QLocale(QStringLiteral("el")).toCurrencyString(4.5);
    EXPECT_TRUE(amount.startsWith(QStringLiteral("4,50"))) << amount.toStdString();
    EXPECT_TRUE(amount.endsWith(QStringLiteral("€"))) << amount.toStdString();
    const BoardmanLcd::Screen drawn = PassengerScreenProbe::basketDetails(*screen, 2, 4.5);
    ASSERT_EQ(drawn.texts.size(), 2);
    EXPECT_EQ(drawn.texts[0].text, QStringLiteral("2 ΕΙΣΙΤΗΡΙΑ"));
    EXPECT_EQ(drawn.texts[0].flags, 0x41);
    EXPECT_EQ(drawn.texts[1].text, amount);
    EXPECT_EQ(drawn.texts[1].flags, 0x21);
    // acceptEmv=0 because the setting was never changed after start.
    EXPECT_TRUE(log.has(QtInfoMsg, "[PassengerScreen] Displaying BASKET screen : tickets=2, value=" + amount
                                       + ", acceptEmv=0"));
}

// Every result is stored in bank 5, drawn full screen and followed by an LED play. The stored PNG
// equals the private renderer's output for the same Screen after conversion to RGB888.
TEST_F(PassengerScreenBoard, ResultScreenFollowsTheDenyReasonAndTheLedsTheValidFlag)
{
    start("en");
    MessageLog log(QStringLiteral("[PassengerScreen] "));
    struct Shown {
        int reason;
        int type;
        bool valid;
        int green;
    };
    // The LED's green follows only the result flag, not the deny reason: reason 0 with the flag
    // false stays at 0, while reason 718 with the flag true gets 255.
    for (const Shown& s : {Shown{0, 0, false, 0}, Shown{718, 10, true, 255}, Shown{205, 2, false, 0}}) {
        SCOPED_TRACE(s.reason);
        ValidatorResult result = sampleResult(s.reason, s.type);
        result.setResult(s.valid);
        screen->showValidationResult(result);
        const QList<Request> sent = requests();
        ASSERT_EQ(methodsOf(sent), QStringList({kClear, kStore, kDraw, kLed}));
        EXPECT_EQ(sent[1].body.value(QStringLiteral("bank")).toInt(), 5);
        EXPECT_EQ(storedImage(sent[1]).convertToFormat(QImage::Format_RGB888),
                  BoardmanLcdPrivate::renderScreen(PassengerScreenProbe::result(*screen, result)));
        EXPECT_EQ(banksOf(sent, kDraw), QList<int>({5}));
        EXPECT_EQ(boxOf(sent[2]), QRect(0, 0, 128, 64));
        const QJsonObject color = sent[3].body.value(QStringLiteral("steps")).toArray().at(0).toObject().value(
            QStringLiteral("color")).toObject();
        EXPECT_EQ(color.value(QStringLiteral("g")).toInt(), s.green);
    }
    EXPECT_TRUE(log.has(QtInfoMsg, "[PassengerScreen] Displaying VALIDATION screen : result=0, reason=Valid, "
                                   "type=BARCODE, timeout=0msec(s)"));
    EXPECT_TRUE(log.has(QtInfoMsg, "[PassengerScreen] Displaying VALIDATION screen : result=1, reason=Select less "
                                   "tickets, type=EMV_VALIDATION, timeout=0msec(s)"));
}

// showBusy(150) keeps firing its timeout until the next show. showIdle stops it, showTryAgain(0)
// starts none, and a result with 150 starts it again.
TEST_F(PassengerScreenBoard, TimedScreensRepeatTheirTimeoutUntilTheNextShow)
{
    start();
    screen->showBusy(150);
    ASSERT_TRUE(waitUntil([this] { return timeouts >= 2; }));
    screen->showIdle();
    const int afterIdle = timeouts;
    spin(500);
    EXPECT_EQ(timeouts, afterIdle);

    screen->showTryAgain(0);
    spin(300);
    EXPECT_EQ(timeouts, afterIdle);

    screen->showValidationResult(sampleResult(0, 0), 150);
    EXPECT_TRUE(waitUntil([&] { return timeouts > afterIdle; }));
    screen->showLedPattern(true);  // neither draws nor stops the timer
    EXPECT_TRUE(waitUntil([&] { return timeouts > afterIdle + 1; }));
    screen->showOutOfOrder();
}

TEST_F(PassengerScreenBoard, LanguageChangeStoresTheFixedBanksAgain)
{
    start("el");
    boardSays(true);
    const QImage greekIdle = storedImage(requests().at(1));

    // Setting the current language again sends nothing and emits no signal.
    screen->setLanguage(QStringLiteral("el"));
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(languageChanges, 0);

    // The new language clears and stores all six fixed banks again, and the stored idle picture
    // differs from the Greek one.
    screen->setLanguage(QStringLiteral("en"));
    QList<Request> sent = requests();
    EXPECT_EQ(methodsOf(sent), QStringList({kClear, kStore, kStore, kStore, kStore, kStore, kStore}));
    EXPECT_EQ(languageChanges, 1);
    EXPECT_NE(storedImage(sent.at(1)), greekIdle);
    EXPECT_EQ(PassengerScreenProbe::translate(*screen, QStringLiteral("PRESENT TICKET")), QStringLiteral("PRESENT TICKET"));

    // Any other language keeps the English texts; amounts follow its own locale.
    screen->setLanguage(QStringLiteral("de"));
    EXPECT_EQ(languageChanges, 2);
    EXPECT_EQ(PassengerScreenProbe::translate(*screen, QStringLiteral("VALID")), QStringLiteral("VALID"));
    EXPECT_EQ(PassengerScreenProbe::basketDetails(*screen, 1, 4.5).texts[1].text,
              QLocale(QStringLiteral("de")).toCurrencyString(4.5));

    screen->setLanguage(QStringLiteral("el"));
    EXPECT_EQ(PassengerScreenProbe::translate(*screen, QStringLiteral("VALID")), QStringLiteral("ΕΓΚΥΡΟ"));
    EXPECT_EQ(PassengerScreenProbe::translate(*screen, QStringLiteral("Not Allowed")), QStringLiteral("Δεν\nΕπιτρέπεται"));
    EXPECT_EQ(PassengerScreenProbe::translate(*screen, QStringLiteral("Unsupported\nCard")),
              QString::fromUtf8("H \xce\x9a\xce\xac\xcf\x81\xcf\x84\xce\xb1 \xce\x94\xce\xb5\xce\xbd\n"
                                "\xce\xa5\xcf\x80\xce\xbf\xcf\x83\xcf\x84\xce\xb7\xcf\x81\xce\xaf\xce\xb6\xce\xb5"
                                "\xcf\x84\xce\xb1\xce\xb9"));  // a Latin H first
    // A text missing from the vocabulary passes through unchanged.
    EXPECT_EQ(PassengerScreenProbe::translate(*screen, QStringLiteral("Not in the vocabulary")),
              QStringLiteral("Not in the vocabulary"));
}

TEST_F(PassengerScreenBoard, BankCardAcceptanceRewritesTheBasketBank)
{
    start("en");
    // Acceptance starts false, so setting false again sends nothing.
    screen->setAcceptEmv(false);
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(emvChanges, 0);

    const QRect cardSigns(92, 0, 36, 64);
    // Only basket bank 4 is stored again. The card signs are drawn in the right-hand 36 px strip,
    // and the rest of the basket stays drawn when they go.
    screen->setAcceptEmv(true);
    QList<Request> sent = requests();
    ASSERT_EQ(methodsOf(sent), QStringList({kClear, kStore}));
    EXPECT_EQ(banksOf(sent, kStore), QList<int>({4}));
    EXPECT_GT(darkPixels(storedImage(sent[1]), cardSigns), 50);
    EXPECT_EQ(emvChanges, 1);

    screen->setAcceptEmv(false);
    sent = requests();
    ASSERT_EQ(methodsOf(sent), QStringList({kClear, kStore}));
    EXPECT_EQ(darkPixels(storedImage(sent[1]), cardSigns), 0);
    EXPECT_GT(darkPixels(storedImage(sent[1]), QRect(0, 0, 92, 26)), 0);
    EXPECT_EQ(emvChanges, 2);
}

TEST_F(PassengerScreenBoard, MissingPicturesLeaveTheirBoxesBlankWithOneWarningEach)
{
    MessageLog log(QStringLiteral("[PassengerScreen] "));
    const QString missing = QDir::temp().filePath(QStringLiteral("no-such-lcd-folder/pictures"));
    // The pictures path points into a folder that does not exist, so each picture box renders
    // blank.
    start("en", missing);
    boardSays(true);
    const QImage idle = storedImage(requests().at(1));
    EXPECT_EQ(darkPixels(idle, QRect(0, 30, 128, 34)), 0);
    EXPECT_GT(darkPixels(idle, QRect(0, 2, 128, 25)), 0);
    const QString warning = "[PassengerScreen] Picture not found, its box stays blank: " + missing + "/qr.png";
    EXPECT_TRUE(log.has(QtWarningMsg, warning)) << log.lines().join('\n').toStdString();
    // The warning for qr.png appears exactly once, although all six banks are rendered.
    EXPECT_EQ(log.count(warning), 1);

    // The folder is read at every render.
    config->set(QStringLiteral("zol/lcd_resource_path"), generatedPictures());
    // Going offline and back online re-renders the banks with the new path, and the idle picture
    // appears.
    boardSays(false);
    boardSays(true);
    EXPECT_GT(darkPixels(storedImage(requests().at(1)), QRect(0, 30, 128, 34)), 0);
}

// --- the dump of every screen at start ---

class ScreenDump : public RenderTest
{
protected:
    // Each test gets its own folder; at() builds paths inside it.
    QTemporaryDir tmp;
    QString at(const QString& name) const { return QDir(tmp.path()).filePath(name); }
};

TEST_F(ScreenDump, WritesEveryScreenOncePerLanguage)
{
    start("el");
    // The dump writes PNGs for both languages into per-language subfolders, although the screen
    // runs in Greek.
    PassengerScreenProbe::dump(*screen, at(QStringLiteral("lcd")));
    for (const char* language : {"en", "el"}) {
        const QDir dir(at(QStringLiteral("lcd/")) + QString::fromLatin1(language));
        SCOPED_TRACE(dir.path().toStdString());
        for (const char* name : {"idle", "busy", "retry", "inspection", "outoforder", "basketemv", "basketcash",
                                 "barcode_valid", "barcode_already_validated", "transfer_valid",
                                 "period_pass_validation_already_validated", "e-purse_debit_valid",
                                 "invalid_card_blocked__lost_", "invalid_insufficient_balance",
                                 "invalid_denylist_too_old"}) {
            const QImage image(dir.filePath(QString::fromLatin1(name) + ".png"));
            EXPECT_EQ(image.size(), QSize(128, 64)) << name;
        }
        // Reasons without a screen of their own produce no "unknown" files.
        EXPECT_TRUE(dir.entryList({QStringLiteral("*unknown*")}, QDir::Files).isEmpty());
    }
    // After the dump the screen is still Greek.
    EXPECT_EQ(PassengerScreenProbe::translate(*screen, QStringLiteral("VALID")), QStringLiteral("ΕΓΚΥΡΟ"));
}

TEST_F(ScreenDump, NeverWritesThroughALinkOrIntoAFolderOthersCanWrite)
{
    start("en");
    QTemporaryDir target;
    const auto targetIsEmpty = [&] { return QDir(target.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot); };
    MessageLog log(QStringLiteral("[PassengerScreen] "));

    // A dump target that is itself a link is refused, so nothing reaches the link's target.
    ASSERT_TRUE(QFile::link(target.path(), at(QStringLiteral("linked"))));
    PassengerScreenProbe::dump(*screen, at(QStringLiteral("linked")));
    EXPECT_TRUE(targetIsEmpty());

    ASSERT_TRUE(QDir().mkdir(at(QStringLiteral("lcd"))));
    // With only the en subfolder a link, English is refused while el is still written.
    ASSERT_TRUE(QFile::link(target.path(), at(QStringLiteral("lcd/en"))));
    PassengerScreenProbe::dump(*screen, at(QStringLiteral("lcd")));
    EXPECT_TRUE(targetIsEmpty());
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("lcd/el/idle.png"))));

    ASSERT_TRUE(QDir().mkdir(at(QStringLiteral("open"))));
    // The folder is made writable by others, and the dump leaves it empty.
    ASSERT_TRUE(QFile::setPermissions(at(QStringLiteral("open")), QFileDevice::Permissions(0x7777)));
    PassengerScreenProbe::dump(*screen, at(QStringLiteral("open")));
    EXPECT_TRUE(QDir(at(QStringLiteral("open"))).isEmpty());

    // Each of the three refusals logs one "Screens not dumped" line.
    EXPECT_EQ(log.countStartingWith(QStringLiteral("[PassengerScreen] Screens not dumped: ")), 3);
}

}  // namespace
