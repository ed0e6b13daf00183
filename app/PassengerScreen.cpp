/*
 * Builds the pictures and texts of a 128 by 64 passenger LCD and drives the board through
 * BoardmanLcd. Fixed screens are stored in their banks and shown by bank, while basket details and
 * validation results are rendered on each call into DynamicBank. Every text passes through
 * translate, which gives Greek only when the locale is "el", and through textIn, which shrinks it
 * until it fits its box. The static banks are stored again when the board's status turns to
 * service and when the language changes, and the basket bank when acceptEmv changes. Every show
 * stops the timer, the busy, retry and result screens may start it, and construction renders every
 * screen into files under DumpPath.
 */
#include "app/PassengerScreen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QtDebug>

#include <cerrno>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

#include "manager/configuration.h"

namespace {

const char* const kTag = "[PassengerScreen] ";
// Both settings are read from the configuration: the language at construction and at the end of a
// dump, the resource folder for every picture.
const QString kLanguageKey = QStringLiteral("zol/lcd_language");
const QString kResourcePathKey = QStringLiteral("zol/lcd_resource_path");

// Size of a full screen, and also the size of the image used for font metrics.
const QSize kScreenSize(128, 64);
const QRect kFullScreen(0, 0, 128, 64);
// Lower-left area where the 80 by 40 details screen is laid over the basket bank.
const QRect kBasketDetailsArea(0, 26, 80, 40);
const QSize kBasketDetailsSize(80, 40);

const int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;  // 0x84
const int kLeftTop = Qt::AlignLeft | Qt::AlignTop;         // 0x21
const int kLeftBottom = Qt::AlignLeft | Qt::AlignBottom;   // 0x41
const int kLeft = Qt::AlignLeft;                           // 0x01

// The screens are laid out in points as on a 96 dpi image; the face is sized in pixels.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
// Below this a text is no longer legible on the passenger LCD.
constexpr int kSmallestPixelSize = 7;

// The LCD images render at this resolution, so metrics are taken on one of them.
const QImage& metricsDevice()
{
    static const QImage image(kScreenSize, QImage::Format_RGB888);
    return image;
}

bool fits(const QFont& font, const QRect& visible, const QRect& box, int flags, const QString& text)
{
    // The whole laid-out text, wrapped lines included, must lie inside visible; lying inside box
    // is not enough when box runs off the screen.
    const QFontMetrics metrics(font, &metricsDevice());
    return visible.contains(metrics.boundingRect(box, flags, text));
}

// A text in its box at the given point size, one pixel smaller at a time until it lies
// wholly inside the part of the box the screen shows: the Greek texts and a few long
// English ones would otherwise run over their boxes at the nominal size.
BoardmanLcd::Text textIn(const QSize& screen, const QString& text, const QRect& box, int points, bool bold, int flags)
{
    const QFont::Weight weight = bold ? QFont::Bold : QFont::Normal;
    // Laying a text out costs more than the rest of a tap's screen: the size that fits is
    // kept for each text in each place. The faces and the metrics device never change while
    // the process runs, so a kept size stays right. Per thread, so no lock is needed.
    struct Fitted
    {
        // Every input that can change the fitted size is part of the key.
        QString text;
        QRect box;
        QSize screen;
        int points;
        bool bold;
        int flags;
        bool operator==(const Fitted& o) const
        {
            return text == o.text && box == o.box && screen == o.screen && points == o.points && bold == o.bold
                   && flags == o.flags;
        }
    };
    struct FittedHash
    {
        size_t operator()(const Fitted& f) const
        {
            // The hash leaves out height, screen, weight and flags. Equality still compares them,
            // so texts that differ only there may share a bucket but never an entry.
            return qHash(f.text) ^ uint(f.box.x() * 131 + f.box.y() * 17 + f.box.width() * 7 + f.points);
        }
    };
    // Each thread has its own table, which lasts until the thread ends.
    static thread_local std::unordered_map<Fitted, int, FittedHash> fittedPixels;
    constexpr size_t kMaxFitted = 512;
    const Fitted key{text, box, screen, points, bold, flags};
    const auto found = fittedPixels.find(key);
    if (found != fittedPixels.end())
        return BoardmanLcd::Text{text, box, BoardmanLcd::screenFont(found->second, weight), flags};

    // Only the part of the box that lies on the screen counts. Example: on the 80 by 40 details
    // screen the box (2, 0, 80, 20) is cut to (2, 0, 78, 20).
    const QRect visible = box & QRect(QPoint(0, 0), screen);
    // Points become pixels at 96/72: 8 points give qRound(10.67) = 11 pixels, 9 give 12, 10 give
    // 13 and 13 give 17.
    int pixels = qRound(points * kPixelsPerPoint);
    QFont font = BoardmanLcd::screenFont(pixels, weight);
    // The loop stops at 7 pixels even when the text still does not fit, so 7 is then the size kept
    // and shown.
    while (pixels > kSmallestPixelSize && !fits(font, visible, box, flags, text))
        font = BoardmanLcd::screenFont(--pixels, weight);
    // Numbers (days, trips, amounts) make new texts: a full table starts over.
    if (fittedPixels.size() >= kMaxFitted)
        fittedPixels.clear();
    // The size stored is the one the loop reached, whether or not the text fits at it.
    fittedPixels.emplace(key, pixels);
    return BoardmanLcd::Text{text, box, font, flags};
}

// A screen of the given size with no pictures and no texts.
BoardmanLcd::Screen screenOf(const QSize& size)
{
    BoardmanLcd::Screen screen;
    screen.size = size;
    return screen;
}

// A screen with no pictures and no texts marks a case with no layout of its own;
// renderValidationResult and dumpScreens test for it.
bool isEmpty(const BoardmanLcd::Screen& screen)
{
    return screen.symbols.isEmpty() && screen.texts.isEmpty();
}

bool isAlreadyValidated(ValidatorResult::DenyReason reason)
{
    // These three reasons share the warning picture and the ALREADY VALIDATED title.
    return reason == ValidatorResult::QrAlreadyValidated || reason == ValidatorResult::CardAlreadyValidated
        || reason == ValidatorResult::CardPassback;
}

// The detail line of each refusal that has a screen of its own.
const QHash<int, QString>& refusalTexts()
{
    // Keys are deny-reason values, and renderValidationResult treats any reason listed here as a
    // refusal with its own screen. An empty entry still counts, and its screen shows only the
    // picture and the title.
    static const QHash<int, QString> texts{
        {100, QString()},
        {101, QStringLiteral("Expired")},
        {201, QStringLiteral("Expired")},
        {102, QStringLiteral("Not\nAllowed")},
        {202, QStringLiteral("Not\nAllowed")},
        {104, QStringLiteral("Not\nActive")},
        {200, QStringLiteral("Card\nInvalid")},
        {204, QStringLiteral("Insufficient\nRides")},
        {205, QStringLiteral("Insufficient\nBalance")},
        {206, QStringLiteral("Max\nTransactions\nReached")},
        {208, QStringLiteral("Card\nnot\nActive")},
        {209, QStringLiteral("Invalid\nCard")},
        {250, QStringLiteral("Card\nBlocked")},
        {251, QStringLiteral("Card\nBlocked")},
        {252, QStringLiteral("Card\nBlocked")},
        {253, QStringLiteral("Card\nBlocked")},
        {254, QStringLiteral("Card\nBlocked")},
        {255, QStringLiteral("Card\nBlocked")},
        {300, QStringLiteral("Card\nBlocked")},
        {301, QStringLiteral("Product\nNot\nActive")},
        {400, QStringLiteral("Internal\nError")},
        {700, QStringLiteral("Internal\nError")},
        {500, QStringLiteral("Unknown\nError")},
        {701, QStringLiteral("Read\nFailed")},
        {702, QStringLiteral("Rejected")},
        {703, QStringLiteral("See Phone\nFor\nInstructions")},
        {704, QStringLiteral("Tap only one\nCard")},
        {705, QStringLiteral("No Tickets\nSelected")},
        {706, QStringLiteral("Too many\nTickets")},
        {707, QStringLiteral("Not Allowed")},
        {708, QStringLiteral("Card Reader\nComm Error")},
        {709, QStringLiteral("Card On\nDenylist")},
        {710, QStringLiteral("Card Expired")},
        {711, QStringLiteral("Card Format\nError")},
        {712, QStringLiteral("Card Not\nValid Yet")},
        {713, QStringLiteral("Amount Too\nLow")},
        {714, QStringLiteral("Amount Too\nHigh")},
        {715, QStringLiteral("Card Already\nUsed")},
        {716, QStringLiteral("Unsupported\nCard")},
        {717, QStringLiteral("Denylist Too\nOld")},
    };
    return texts;
}

// A folder we write into without following anything planted there: created here when
// missing, else it must be a real folder of this user that nobody else can write into.
bool ownFolder(const QString& path)
{
    // lstat does not follow a symbolic link, so a link to a folder is seen as a link and fails
    // S_ISDIR below.
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        // Any error but a missing path refuses. A folder is created only when nothing exists at
        // the path.
        if (errno != ENOENT || ::mkdir(name.constData(), 0755) != 0)
            return false;
        // The new folder is examined again, so it must pass the same checks as one that already
        // existed.
        if (::lstat(name.constData(), &st) != 0)
            return false;
    }
    // The owner must be the effective user, and neither group nor others may write.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// Root of the screen dump; a subfolder for each language is made under it.
const QString PassengerScreen::DumpPath = QStringLiteral("/tmp/lcd");

PassengerScreen::PassengerScreen(BoardmanLcd& lcd, Configuration& configuration, QObject* parent)
    : QObject(parent)
    , lcd(lcd)
    , configuration(configuration)
    , locale(configuration.get(kLanguageKey).toString())
{
    // Timer expiry is passed on to screenTimeout; only the busy, retry and result screens start
    // the timer.
    connect(&timer, &QTimer::timeout, this, &PassengerScreen::screenTimeout);
    // Board status reports reach onStatusChanged, which stores the static screens when service
    // begins.
    connect(&lcd, &BoardmanLcd::status, this, &PassengerScreen::onStatusChanged);
    // Renders every screen in both languages once, then puts locale and acceptEmv back.
    dumpScreens(DumpPath);
}

QString PassengerScreen::translate(const QString& text) const
{
    // Keys are the exact English texts, line breaks included; a text that is not listed is shown
    // as given.
    static const QHash<QString, QString> translations{
        {QStringLiteral("PRESENT TICKET"), QStringLiteral("ΠΑΡΟΥΣΙΑΣΤΕ\nΕΙΣΙΤΗΡΙΟ")},
        {QStringLiteral("PRESENT CARD"), QStringLiteral("ΠΑΡΟΥΣΙΑΣΤΕ\nΚΑΡΤΑ")},
        {QStringLiteral("PLEASE\nWAIT"), QStringLiteral("ΠΑΡΑΚΑΛΩ\nΠΕΡΙΜΕΝΕΤΕ")},
        {QStringLiteral("OUT OF\nORDER"), QStringLiteral("ΕΚΤΟΣ\nΛΕΙΤΟΥΡΓΙΑΣ")},
        {QStringLiteral("TRY\nAGAIN"), QStringLiteral("ΠΡΟΣΠΑΘΗΣΤΕ\nΠΑΛΙ")},
        {QStringLiteral("TICKETS"), QStringLiteral("ΕΙΣΙΤΗΡΙΑ")},
        {QStringLiteral("VALID"), QStringLiteral("ΕΓΚΥΡΟ")},
        {QStringLiteral("ALREADY VALIDATED"), QStringLiteral("ΗΔΗ ΕΠΙΚΥΡΩΜΕΝΟ")},
        {QStringLiteral("TRANSFER"), QStringLiteral("ΜΕΤΕΠΙΒΙΒΑΣΗ")},
        {QStringLiteral("INVALID"), QStringLiteral("ΑΚΥΡΟ")},
        {QStringLiteral("PAY CASH"), QStringLiteral("ΠΛΗΡΩΣΤΕ\nΜΕΤΡΗΤΑ")},
        {QStringLiteral("Card\nnot\nActive"), QStringLiteral("Μη\nΕνεργή\nΚάρτα")},
        {QStringLiteral("Expired"), QStringLiteral("Έληξε")},
        {QStringLiteral("Not\nAllowed"), QStringLiteral("Δεν\nΕπιτρέπεται")},
        {QStringLiteral("Not\nActive"), QStringLiteral("Μη\nΕνεργό")},
        {QStringLiteral("Card\nInvalid"), QStringLiteral("Μη\nΈγκυρη\nΚάρτα")},
        {QStringLiteral("Insufficient\nRides"), QStringLiteral("Ανεπαρκείς\nΔιαδρομές")},
        {QStringLiteral("Insufficient\nBalance"), QStringLiteral("Ανεπαρκές\nΥπόλοιπο")},
        {QStringLiteral("Maximum\nUsage\nReached"), QStringLiteral("Μέγιστος\nΑριθμός\nΣυναλλαγών")},
        {QStringLiteral("Card\nBlocked"), QStringLiteral("Κάρτα\nΣε Λίστα\nΑναστολής")},
        {QStringLiteral("Product\nNot\nActive"), QStringLiteral("Μη\nΕνεργό\nΠροϊόν")},
        {QStringLiteral("Remaining\nDays"), QStringLiteral("Υπόλοιπο\nΗμερών")},
        {QStringLiteral("Remaining\nTrips"), QStringLiteral("Υπόλοιπο\nΔιαδρομών")},
        {QStringLiteral("Valid\nFor"), QStringLiteral("Ισχύει\nγια")},
        {QStringLiteral("min(s)"), QStringLiteral("λεπτά")},
        {QStringLiteral("Internal\nError"), QStringLiteral("Εσωτερικό\nΣφάλμα")},
        {QStringLiteral("Unknown\nError"), QStringLiteral("Άγνωστο\nΣφάλμα")},
        {QStringLiteral("Read\nFailed"), QStringLiteral("Αποτυχία\nΑνάγνωσης")},
        {QStringLiteral("Rejected"), QStringLiteral("Απορρίφθηκε")},
        {QStringLiteral("See Phone\nFor\nInstructions"), QStringLiteral("Ακολουθήστε\nΟδηγίες στο\nΤηλέφωνο")},
        {QStringLiteral("Tap only one\nCard"), QStringLiteral("Πλησιάστε\nΜόνο\nΜία Κάρτα")},
        {QStringLiteral("No Tickets\nSelected"), QStringLiteral("Επιλέξτε\nΕισιτήριο")},
        {QStringLiteral("Too many\nTickets"), QStringLiteral("Μειώστε τα\nΕισιτήρια")},
        {QStringLiteral("Not Allowed"), QStringLiteral("Δεν\nΕπιτρέπεται")},
        {QStringLiteral("Card Reader\nComm Error"), QStringLiteral("Σφάλμα\nΕπικοινωνίας\nΑνάγνωσης")},
        {QStringLiteral("Card On\nDenylist"), QStringLiteral("Καρτα στη\nΛίστα Μη\nΑποδεκτών")},
        {QStringLiteral("Card Expired"), QStringLiteral("Ληγμένη\nΚάρτα")},
        {QStringLiteral("Card Format\nError"), QStringLiteral("Πρόβλημα\nστην Κάρτα")},
        {QStringLiteral("Card Not\nValid Yet"), QStringLiteral("Μη Ενεργή\nΚάρτα")},
        {QStringLiteral("Amount Too\nLow"), QStringLiteral("Πολύ Χαμηλό\nΠοσό")},
        {QStringLiteral("Amount Too\nHigh"), QStringLiteral("Πολύ Υψηλό\nΠοσό")},
        // The first letter of these two is a Latin H, as the board has always shown them.
        {QStringLiteral("Card Already\nUsed"), QStringLiteral("H Κάρτα\nΕχει Ηδη\nΧρησιμοποιηθεί")},
        {QStringLiteral("Unsupported\nCard"), QStringLiteral("H Κάρτα Δεν\nΥποστηρίζεται")},
        {QStringLiteral("Denylist Too\nOld"), QStringLiteral("Ληγμένη\nΛίστα Μη\nΑποδεκτών")},
        {QStringLiteral("Max\nTransactions\nReached"), QStringLiteral("Μέγιστος\nΑριθμός\nΣυναλλαγών")},
        {QStringLiteral("Approved"), QStringLiteral("Εγκρίνεται")},
        {QStringLiteral("INSPECTING\nCARD"), QStringLiteral("ΕΠΙΘΕΩΡΗΣΗ\nΚΑΡΤΑΣ")},
        {QStringLiteral("Invalid\nCard"), QStringLiteral("Μη\nΑποδεκτή\nΚάρτα")},
    };
    // Only the Greek locale translates; every other locale shows the English text.
    if (locale.bcp47Name() == QLatin1String("el"))
        return translations.value(text, text);
    return text;
}

QString PassengerScreen::resourcePath(const QString& name) const
{
    // Read at every use: a folder changed in the settings serves the next screen rendered.
    const QString path = QDir::cleanPath(configuration.get(kResourcePathKey).toString() + QDir::separator() + name);
    // Each missing path is warned about once for the life of this object, because missingPictures
    // keeps every path already reported.
    if (!QFileInfo(path).isFile() && !missingPictures.contains(path)) {
        missingPictures.insert(path);
        qWarning().noquote() << kTag + QStringLiteral("Picture not found, its box stays blank: %1").arg(path);
    }
    // The path is returned even when the file is missing, which leaves that picture's box blank.
    return path;
}

QString PassengerScreen::currency(double value) const
{
    // Format and currency sign follow the current locale, so a change of language changes how
    // amounts look.
    return locale.toCurrencyString(value);
}

// --- fixed screens ---

BoardmanLcd::Screen PassengerScreen::renderIdle()
{
    // Two pictures side by side below, with a single 9-point bold heading above them.
    BoardmanLcd::Screen screen = screenOf(kScreenSize);
    screen.symbols.append({resourcePath(QStringLiteral("qr.png")), QRect(0, 30, 64, 44)});
    screen.symbols.append({resourcePath(QStringLiteral("card.png")), QRect(64, 30, 64, 44)});
    screen.texts.append(
        textIn(screen.size, translate(QStringLiteral("PRESENT TICKET")), QRect(0, 2, 128, 25), 9, true, kCentred));
    return screen;
}

namespace {

// Picture on the left over the full height, one text beside it.
BoardmanLcd::Screen pictureAndText(const QString& picture, const QString& text, int points)
{
    BoardmanLcd::Screen screen = screenOf(kScreenSize);
    // The picture box is 40 pixels wide over the full height, and the text takes the remaining 88.
    screen.symbols.append({picture, QRect(0, 0, 40, 64)});
    screen.texts.append(textIn(screen.size, text, QRect(40, 0, 88, 64), points, true, kCentred));
    return screen;
}

}  // namespace

BoardmanLcd::Screen PassengerScreen::renderBusy()
{
    return pictureAndText(resourcePath(QStringLiteral("busy.png")), translate(QStringLiteral("PLEASE\nWAIT")), 8);
}

BoardmanLcd::Screen PassengerScreen::renderTryAgain()
{
    return pictureAndText(resourcePath(QStringLiteral("warning.png")), translate(QStringLiteral("TRY\nAGAIN")), 8);
}

BoardmanLcd::Screen PassengerScreen::renderInspection()
{
    return pictureAndText(resourcePath(QStringLiteral("inspection.png")), translate(QStringLiteral("INSPECTING\nCARD")),
                          8);
}

BoardmanLcd::Screen PassengerScreen::renderOutOfOrder()
{
    // Out of order uses 9 points, one more than the other picture-and-text screens.
    return pictureAndText(resourcePath(QStringLiteral("invalid.png")), translate(QStringLiteral("OUT OF\nORDER")), 9);
}

BoardmanLcd::Screen PassengerScreen::renderBasket()
{
    BoardmanLcd::Screen screen = screenOf(kScreenSize);
    // The text box stops at x = 92, where the card logos begin.
    const QRect textBox(2, 2, 90, 24);
    // With acceptEmv the screen shows the card logos and "PRESENT CARD", otherwise only "PAY
    // CASH". setAcceptEmv stores this screen again when the flag changes.
    if (acceptEmv) {
        screen.symbols.append({resourcePath(QStringLiteral("cemv.png")), QRect(104, 42, 24, 24)});
        screen.symbols.append({resourcePath(QStringLiteral("visa.png")), QRect(92, 0, 36, 24)});
        screen.symbols.append({resourcePath(QStringLiteral("mastercard.png")), QRect(92, 21, 36, 24)});
        screen.texts.append(textIn(screen.size, translate(QStringLiteral("PRESENT CARD")), textBox, 8, true, kLeft));
    } else {
        screen.texts.append(textIn(screen.size, translate(QStringLiteral("PAY CASH")), textBox, 8, true, kLeft));
    }
    return screen;
}

BoardmanLcd::Screen PassengerScreen::renderBasketDetails(int tickets, double value)
{
    // Sized for kBasketDetailsArea rather than the full screen, so textIn clips to 80 by 40.
    // Example: 2 tickets gives "2 TICKETS" above and the amount in 13 points below.
    BoardmanLcd::Screen screen = screenOf(kBasketDetailsSize);
    screen.texts.append(textIn(screen.size,
                               QString::number(tickets) + QLatin1Char(' ') + translate(QStringLiteral("TICKETS")),
                               QRect(2, 0, 80, 20), 8, false, kLeftBottom));
    screen.texts.append(textIn(screen.size, currency(value), QRect(2, 20, 80, 20), 13, true, kLeftTop));
    return screen;
}

// --- validation results ---

BoardmanLcd::Screen PassengerScreen::renderValidationResult(ValidatorResult result)
{
    const ValidatorResult::DenyReason reason = result.getDenyReason();
    BoardmanLcd::Screen screen;
    if (reason == ValidatorResult::Valid) {
        screen = renderValid(result);
    } else if (isAlreadyValidated(reason)) {
        screen = renderAlreadyValidated(result);
    } else if (refusalTexts().contains(reason)) {
        QString text3;
        // Only these refusals get a third line, filled with a value taken from the result.
        switch (reason) {
        case ValidatorResult::QrExpired:
        case ValidatorResult::CardExpired:
            text3 = result.getExpiry();
            break;
        case ValidatorResult::CardInsufficientJourneys:
            text3 = QString::number(result.getRemainingJourneys());
            break;
        // Example: a value of 300 is shown as currency(3.0).
        case ValidatorResult::CardInsufficientBalance:
            // The balance travels in cents, as basket amounts do.
            text3 = currency(result.getRemaingBalance() / 100.0);
            break;
        default:
            break;
        }
        // With no detail and no third line, renderValidationLayout falls back to the
        // picture-and-title layout1.
        const QString text2 = refusalTexts().value(reason);
        screen = renderValidationLayout(resourcePath(QStringLiteral("invalid.png")), translate(QStringLiteral("INVALID")),
                                        text2.isEmpty() ? QString() : translate(text2), text3);
    }
    // Example: Valid with an EpurseDebit transaction has no case in renderValid, so the screen is
    // empty and the plain VALID layout follows.
    if (!isEmpty(screen))
        return screen;

    // No screen of its own: an empty description would leave the previous verdict on the
    // board, so the passenger gets the plain verdict of the deny reason.
    if (reason == ValidatorResult::Valid)
        return renderValidationLayout1(resourcePath(QStringLiteral("valid.png")), translate(QStringLiteral("VALID")));
    if (isAlreadyValidated(reason))
        return renderValidationLayout1(resourcePath(QStringLiteral("warning.png")),
                                       translate(QStringLiteral("ALREADY VALIDATED")));
    return renderValidationLayout1(resourcePath(QStringLiteral("invalid.png")), translate(QStringLiteral("INVALID")));
}

BoardmanLcd::Screen PassengerScreen::renderValid(ValidatorResult result)
{
    const QString image = resourcePath(QStringLiteral("valid.png"));
    const QString title = translate(QStringLiteral("VALID"));
    // A type without a case gives an empty screen, which renderValidationResult replaces with the
    // plain VALID layout.
    switch (result.getTransactionType()) {
    case ValidatorResult::Barcode:
        return renderValidationLayout(image, title, QString(), QString());
    case ValidatorResult::StoredJourneysValidation:
        return renderValidationLayout(image, title, translate(QStringLiteral("Remaining\nTrips")),
                                      QString::number(result.getRemainingJourneys()));
    case ValidatorResult::PeriodPassValidation:
        return renderValidationLayout(image, title, translate(QStringLiteral("Remaining\nDays")),
                                      QString::number(result.getRemainingPassDays()));
    case ValidatorResult::EmvValidation:
        return renderValidationLayout(image, title, translate(QStringLiteral("Approved")), QString());
    case ValidatorResult::Transfer:
        // Transfer always takes layout2, so its title gets the full-width row whatever its length.
        return renderValidationLayout2(image, translate(QStringLiteral("TRANSFER")),
                                       translate(QStringLiteral("Valid\nFor")),
                                       QString::number(result.getTransferDuration()) + QLatin1Char(' ')
                                           + translate(QStringLiteral("min(s)")));
    default:
        return BoardmanLcd::Screen();
    }
}

BoardmanLcd::Screen PassengerScreen::renderAlreadyValidated(ValidatorResult result)
{
    const QString image = resourcePath(QStringLiteral("warning.png"));
    const QString title = translate(QStringLiteral("ALREADY VALIDATED"));
    switch (result.getTransactionType()) {
    case ValidatorResult::Barcode:
        return renderValidationLayout(image, title, QString(), QString());
    case ValidatorResult::PeriodPassValidation:
        return renderValidationLayout(image, title, translate(QStringLiteral("Remaining\nDays")),
                                      QString::number(result.getRemainingPassDays()));
    case ValidatorResult::StoredJourneysValidation:
        return renderValidationLayout(image, title, translate(QStringLiteral("Remaining\nTrips")),
                                      QString::number(result.getRemainingJourneys()));
    case ValidatorResult::Transfer:
        // Here Transfer goes through renderValidationLayout: "TRANSFER" has 8 characters and takes
        // layout3, while the Greek title has 12 and takes layout2.
        return renderValidationLayout(image, translate(QStringLiteral("TRANSFER")),
                                      translate(QStringLiteral("Valid\nFor")),
                                      QString::number(result.getTransferDuration()) + QLatin1Char(' ')
                                          + translate(QStringLiteral("min(s)")));
    default:
        return BoardmanLcd::Screen();
    }
}

BoardmanLcd::Screen PassengerScreen::renderValidationLayout(QString image, QString title, QString text2, QString text3)
{
    // An empty title still takes layout3, which leaves an empty title row beside the picture.
    if (title.isEmpty())
        return renderValidationLayout3(image, title, text2, text3);
    if (text2.isEmpty() && text3.isEmpty())
        return renderValidationLayout1(image, title);
    // A title longer than 8 characters needs the full-width row of layout2. Example: "VALID" with
    // details takes layout3, and "ALREADY VALIDATED" takes layout2.
    if (title.size() > 8)
        return renderValidationLayout2(image, title, text2, text3);
    return renderValidationLayout3(image, title, text2, text3);
}

BoardmanLcd::Screen PassengerScreen::renderValidationLayout1(QString image, QString title)
{
    BoardmanLcd::Screen screen = screenOf(kScreenSize);
    screen.symbols.append({image, QRect(0, 20, 128, 44)});
    // A title under 11 characters gets 10 points and a longer one 9: "VALID" starts at 10 and
    // "ALREADY VALIDATED" at 9, and textIn then shrinks either if needed.
    screen.texts.append(textIn(screen.size, title, QRect(0, 0, 128, 20), title.size() < 11 ? 10 : 9, true, kCentred));
    return screen;
}

BoardmanLcd::Screen PassengerScreen::renderValidationLayout2(QString image, QString title, QString text2, QString text3)
{
    BoardmanLcd::Screen screen = screenOf(kScreenSize);
    // The picture sits below the 15-pixel title row, with text2 and text3 stacked to its right.
    screen.symbols.append({image, QRect(2, 15, 40, 49)});
    screen.texts.append(textIn(screen.size, title, QRect(0, 0, 128, 15), 9, true, kCentred));
    screen.texts.append(textIn(screen.size, text2, QRect(40, 15, 88, 25), 8, false, kCentred));
    // Without text3 the lower box is left out, and text2 keeps only its upper box.
    if (!text3.isEmpty())
        screen.texts.append(textIn(screen.size, text3, QRect(40, 40, 88, 24), 9, true, kCentred));
    return screen;
}

BoardmanLcd::Screen PassengerScreen::renderValidationLayout3(QString image, QString title, QString text2, QString text3)
{
    BoardmanLcd::Screen screen = screenOf(kScreenSize);
    screen.symbols.append({image, QRect(2, 0, 40, 64)});
    screen.texts.append(textIn(screen.size, title, QRect(40, 0, 88, 15), 9, true, kCentred));
    // Without text3, text2 takes the whole height below the title.
    if (text3.isEmpty()) {
        screen.texts.append(textIn(screen.size, text2, QRect(40, 15, 88, 49), 8, false, kCentred));
    } else {
        screen.texts.append(textIn(screen.size, text2, QRect(40, 15, 88, 25), 8, false, kCentred));
        screen.texts.append(textIn(screen.size, text3, QRect(40, 40, 88, 24), 9, true, kCentred));
    }
    return screen;
}

// --- board ---

void PassengerScreen::storeStaticScreens()
{
    // The board is cleared before the six fixed banks are written again, rendered with the current
    // locale and acceptEmv.
    lcd.lcdClear();
    lcd.lcdStoreScreen(IdleBank, renderIdle(), true);
    lcd.lcdStoreScreen(BusyBank, renderBusy(), true);
    lcd.lcdStoreScreen(TryAgainBank, renderTryAgain(), true);
    lcd.lcdStoreScreen(InspectionBank, renderInspection(), true);
    lcd.lcdStoreScreen(BasketBank, renderBasket(), true);
    lcd.lcdStoreScreen(OutOfOrderBank, renderOutOfOrder(), true);
}

void PassengerScreen::showIdle()
{
    qInfo().noquote() << kTag + QStringLiteral("Displaying IDLE screen");
    lcd.lcdClear();
    lcd.lcdShowScreen(IdleBank, kFullScreen);
    // Stopping the timer keeps an earlier timeout from firing over this screen.
    timer.stop();
}

void PassengerScreen::showBasket(int tickets, double value)
{
    qInfo().noquote() << kTag
            + QStringLiteral("Displaying BASKET screen : tickets=%1, value=%2, acceptEmv=%3")
                  .arg(tickets)
                  .arg(currency(value))
                  .arg(acceptEmv ? 1 : 0);
    BoardmanLcd::Screen details = renderBasketDetails(tickets, value);
    lcd.lcdClear();
    // The basket bank fills the screen, then the details go into DynamicBank and are shown only in
    // kBasketDetailsArea, which lies clear of the basket's heading box and its Visa and Mastercard
    // logos.
    lcd.lcdShowScreen(BasketBank, kFullScreen);
    lcd.lcdStoreScreen(DynamicBank, std::move(details), true);
    lcd.lcdShowScreen(DynamicBank, kBasketDetailsArea);
    timer.stop();
}

void PassengerScreen::showBusy(int timeout)
{
    qInfo().noquote() << kTag + QStringLiteral("Displaying BUSY screen : timeout=%1msec(s)").arg(timeout);
    lcd.lcdClear();
    lcd.lcdShowScreen(BusyBank, kFullScreen);
    timer.stop();
    // A timeout of 0 leaves the busy screen up until another show replaces it.
    if (timeout != 0)
        timer.start(timeout);
}

void PassengerScreen::showTryAgain(int timeout)
{
    qInfo().noquote() << kTag + QStringLiteral("Displaying TRY-AGAIN screen : timeout=%1msec(s)").arg(timeout);
    lcd.lcdClear();
    lcd.lcdShowScreen(TryAgainBank, kFullScreen);
    timer.stop();
    // A timeout of 0 leaves the retry screen up until another show replaces it.
    if (timeout != 0)
        timer.start(timeout);
}

void PassengerScreen::showInspection()
{
    qInfo().noquote() << kTag + QStringLiteral("Displaying INSPECTION screen ");
    lcd.lcdClear();
    lcd.lcdShowScreen(InspectionBank, kFullScreen);
    timer.stop();
}

void PassengerScreen::showOutOfOrder()
{
    qInfo().noquote() << kTag + QStringLiteral("Displaying OUT-OF-ORDER screen");
    lcd.lcdShowScreen(OutOfOrderBank, kFullScreen);
    timer.stop();
}

void PassengerScreen::showValidationResult(ValidatorResult result, int timeout)
{
    qInfo().noquote() << kTag
            + QStringLiteral("Displaying VALIDATION screen : result=%1, reason=%2, type=%3, timeout=%4msec(s)")
                  .arg(result.getResult() ? 1 : 0)
                  .arg(ValidatorResult::denyReasonToString(result.getDenyReason()),
                       ValidatorResult::transactionTypeToString(result.getTransactionType()))
                  .arg(timeout);
    // The result replaces whatever DynamicBank held before, such as basket details.
    BoardmanLcd::Screen screen = renderValidationResult(result);
    lcd.lcdClear();
    lcd.lcdStoreScreen(DynamicBank, std::move(screen), true);
    lcd.lcdShowScreen(DynamicBank, kFullScreen);
    // The LED pattern follows getResult, not the deny reason.
    showLedPattern(result.getResult());
    timer.stop();
    if (timeout != 0)
        timer.start(timeout);
}

void PassengerScreen::showLedPattern(bool valid)
{
    lcd.ledPlay(valid);
}

void PassengerScreen::onStatusChanged(QVariantMap status)
{
    const QVariant value = status.value(QStringLiteral("service"));
    // Only a bool true counts as in service; a missing key or a value of any other type counts as
    // out of service.
    const bool service = value.userType() == QMetaType::Bool && value.toBool();
    // Repeated reports of the same state do nothing, so the screens are stored only on a change
    // into service.
    if (service == online)
        return;
    online = service;
    if (online) {
        // The static screens are stored before screenOnline is emitted, so a handler can show a
        // bank at once.
        storeStaticScreens();
        emit screenOnline();
    } else {
        emit screenOffline();
    }
}

void PassengerScreen::setLanguage(QString language)
{
    const QLocale requested(language);
    if (requested == locale)
        return;
    locale = requested;
    // Only the static banks are redrawn; a result or basket already on screen keeps the old
    // language until it is shown again.
    storeStaticScreens();
    emit languageChanged();
}

void PassengerScreen::setAcceptEmv(bool accept)
{
    if (accept == acceptEmv)
        return;
    acceptEmv = accept;
    lcd.lcdClear();
    // The basket bank is the only screen that depends on acceptEmv, so only it is stored again
    // after the board is cleared.
    lcd.lcdStoreScreen(BasketBank, renderBasket(), true);
    emit acceptEmvChanged();
}

void PassengerScreen::dumpScreens(QString path)
{
    // Files under a shared folder such as /tmp: a link planted there would have us
    // overwrite whatever it points at.
    if (!ownFolder(path)) {
        qWarning().noquote() << kTag + QStringLiteral("Screens not dumped: %1 is not a folder of our own").arg(path);
        return;
    }

    // The sample values give every layout that shows a number something to show.
    ValidatorResult sample;
    sample.setBalanceAfter(300);
    sample.setJourneysAfter(5);
    sample.setTransferDuration(25);
    sample.setExpiry(QStringLiteral("02/10/2022"));
    sample.setRemainingPassDays(3);

    // acceptEmv and locale are changed below to render each variant, and both are put back at the
    // end.
    const bool acceptedEmv = acceptEmv;
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("el")}) {
        // Each language renders with its own locale, so translate and currency follow it.
        locale = QLocale(language);
        const QString folder = QDir::cleanPath(path + QDir::separator() + language);
        if (!ownFolder(folder)) {
            qWarning().noquote() << kTag
                    + QStringLiteral("Screens not dumped: %1 is not a folder of our own").arg(folder);
            continue;
        }

        lcd.lcdDumpScreen(renderIdle(), folder, QStringLiteral("idle"));
        lcd.lcdDumpScreen(renderBusy(), folder, QStringLiteral("busy"));
        lcd.lcdDumpScreen(renderTryAgain(), folder, QStringLiteral("retry"));
        lcd.lcdDumpScreen(renderInspection(), folder, QStringLiteral("inspection"));
        lcd.lcdDumpScreen(renderOutOfOrder(), folder, QStringLiteral("outOfOrder"));
        // Both basket variants are dumped whatever the current setting.
        acceptEmv = true;
        lcd.lcdDumpScreen(renderBasket(), folder, QStringLiteral("basketEmv"));
        acceptEmv = false;
        lcd.lcdDumpScreen(renderBasket(), folder, QStringLiteral("basketCash"));

        // Each dump renders the sample as it stands, so its type and reason must be set before the
        // call.
        const auto dumpResult = [&](const QString& name) {
            BoardmanLcd::Screen screen = renderValidationResult(sample);
            if (!isEmpty(screen))
                lcd.lcdDumpScreen(std::move(screen), folder, name);
        };
        // The 6 types, each with Valid and CardAlreadyValidated, give 12 files per language, named
        // type_reason.
        for (const auto type : {ValidatorResult::Barcode, ValidatorResult::PeriodPassValidation,
                                ValidatorResult::StoredJourneysValidation, ValidatorResult::EpurseDebit,
                                ValidatorResult::EmvValidation, ValidatorResult::Transfer}) {
            sample.setTransactionType(type);
            for (const auto reason : {ValidatorResult::Valid, ValidatorResult::CardAlreadyValidated}) {
                sample.setDenyReason(reason);
                dumpResult(ValidatorResult::transactionTypeToString(type) + QLatin1Char('_')
                           + ValidatorResult::denyReasonToString(reason));
            }
        }

        sample.setTransactionType(ValidatorResult::PeriodPassValidation);
        // The name given for -1 is taken as the name of any value that is not a reason, and
        // numbers with that name are skipped.
        const QString unknown = ValidatorResult::denyReasonToString(ValidatorResult::DenyReason(-1));
        // 717 is the highest key of refusalTexts. Each named reason from 1 to 717 except
        // CardAlreadyValidated, which the loop above covers, is rendered with a period-pass
        // sample.
        for (int reason = 1; reason <= 717; ++reason) {
            const auto denyReason = ValidatorResult::DenyReason(reason);
            if (reason == ValidatorResult::CardAlreadyValidated || ValidatorResult::denyReasonToString(denyReason) == unknown)
                continue;
            sample.setDenyReason(denyReason);
            dumpResult(QStringLiteral("invalid_") + ValidatorResult::denyReasonToString(denyReason));
        }
    }
    // The locale is read again from the configuration instead of being kept from before the dump.
    locale = QLocale(configuration.get(kLanguageKey).toString());
    acceptEmv = acceptedEmv;
}
