/*
 * Tests BoardmanLcd against an emulated board service on a test broker. Each request goes to
 * base/<command>/request/<n> with a compact JSON body. n counts up from 1 across all methods, and
 * requests use QoS 0 and are not retained. Screens are rendered to PNG and sent as lowercase hex.
 * Status and info documents from the board are cached, rated and re-emitted as signals. The
 * renderer is also tested directly through BoardmanLcdPrivate::renderScreen with no broker. The
 * dump writes its PNG into a folder and sends nothing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include "manager/mqttclient.h"
#include "peers/boardman_lcd.h"
#include "peers/boardman_lcd_p.h"
#include "support/fixtures.h"
#include "support/logcapture.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"
#include "support/wait.h"

using testsupport::LogCapture;
using testsupport::MqttPeer;
using testsupport::waitUntil;

namespace {

// The emulated service subscribes to this base plus "/#", and every expected topic is built from
// it.
const QByteArray kBase = "vaxo/boardman-lcd";
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);

QString picture(const char* name)
{
    return testsupport::fixturePath(QStringLiteral("lcd"), QString::fromLatin1(name));
}

QJsonObject parse(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The PNG that travelled as hex text in "buffer", decoded back into an image.
QImage decodeBuffer(const QJsonObject& body)
{
    // An absent or empty "buffer" gives an empty byte array, and QImage::fromData then returns a
    // null image.
    const QByteArray hex = body.value(QStringLiteral("buffer")).toString().toLatin1();
    return QImage::fromData(QByteArray::fromHex(hex), "PNG");
}

// Every pixel of `image` inside `area` and outside `except` has the colour `rgb`.
bool allPixels(const QImage& image, const QRect& area, QRgb rgb, const QRect& except = QRect())
{
    // Clipping keeps pixel() inside the image. The default `except` is an empty QRect that
    // contains no point, so then the whole area is checked.
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (except.contains(x, y))
                continue;
            if (image.pixel(x, y) != rgb)
                return false;
        }
    }
    return true;
}

// Counts pixels darker than mid-grey. This shows that text was drawn without depending on the
// exact glyph shapes.
int darkPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                ++n;
        }
    }
    return n;
}

// The 20 x 10 marker picture drawn unscaled with its top-left corner at `at`.
void expectMarkerAt(const QImage& image, QPoint at)
{
    // Red and blue corners, each with a black neighbour, pin the picture to the exact pixel. A
    // shift or any scaling would move one of the four.
    EXPECT_EQ(image.pixel(at), kRed);
    EXPECT_EQ(image.pixel(at + QPoint(19, 9)), kBlue);
    EXPECT_EQ(image.pixel(at + QPoint(1, 0)), kBlack);
    EXPECT_EQ(image.pixel(at + QPoint(18, 9)), kBlack);
}

// The marker fills the whole screen box, so it is centred. Latin text sits in the top 16 rows and
// Greek text in the bottom 16, which leaves rows 16 to 47 to the marker alone.
BoardmanLcd::Screen resultScreen()
{
    BoardmanLcd::Screen screen;
    screen.size = QSize(128, 64);
    screen.symbols.append({picture("mark20x10.png"), QRect(0, 0, 128, 64)});
    screen.texts.append({QStringLiteral("Valid"), QRect(0, 0, 128, 16), BoardmanLcd::screenFont(12),
                         int(Qt::AlignHCenter | Qt::AlignTop)});
    screen.texts.append({QStringLiteral("Έγκυρο"), QRect(0, 48, 128, 16), BoardmanLcd::screenFont(12),
                         int(Qt::AlignHCenter | Qt::AlignBottom)});
    return screen;
}

// The unit's device-broker client with the LCD client on it, and the LCD board emulated as
// an MQTT client listening to every request.
class BoardmanLcdTest : public testsupport::PeerServiceTest
{
protected:
    // The "/#" filter lets the emulated board see every request the client publishes.
    void SetUp() override { startService(QStringLiteral("boardman-lcd"), kBase + "/#"); }

    // Each test sets up its settings first: the client reads its base when it is built.
    void startUnit()
    {
        // The callback runs once the unit's client exists. The LCD client is built on that client,
        // and its signals are recorded into `statuses` and `infos`.
        PeerServiceTest::startUnit([this](manager::MqttClient& client) {
            // Another client of the shared connection listens here.
            unit->subscribe("vaxo/rfid/status");
            lcd = std::make_unique<BoardmanLcd>(&client);
            QObject::connect(lcd.get(), &BoardmanLcd::status, [this](const QVariantMap& m) { statuses.append(m); });
            QObject::connect(lcd.get(), &BoardmanLcd::info, [this](const QVariantMap& m) { infos.append(m); });
        });
    }

    QJsonObject request(const QByteArray& topic)
    {
        // On a timeout the failure is recorded, and parsing an empty payload yields an empty
        // object, so the test goes on.
        EXPECT_TRUE(service->waitForMessage(topic)) << topic.constData();
        return parse(service->lastPayload(topic));
    }

    // These are the fixture's default settings. A test that needs another base builds its own
    // TempSettings before calling startUnit.
    testsupport::TempSettings settings;
    std::unique_ptr<BoardmanLcd> lcd;
    QList<QVariantMap> statuses;
    QList<QVariantMap> infos;
};

TEST_F(BoardmanLcdTest, RequestTopicsCountFromOneAcrossMethods)
{
    startUnit();
    lcd->lcdClear();
    lcd->lcdOn();
    lcd->lcdOff();
    // Waiting for the third topic is enough, since the check below expects exactly three messages
    // in order.
    ASSERT_TRUE(service->waitForMessage(kBase + "/lcd/disable/request/3"));

    const auto sent = service->messages();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].topic, kBase + "/lcd/clear/request/1");
    EXPECT_EQ(sent[1].topic, kBase + "/lcd/enable/request/2");
    EXPECT_EQ(sent[2].topic, kBase + "/lcd/disable/request/3");
    // Commands without parameters still send an empty JSON object.
    for (const auto& m : sent)
        EXPECT_EQ(m.payload, QByteArray("{}"));
}

TEST_F(BoardmanLcdTest, RequestsGoOutAtQosZeroAndAreNotRetained)
{
    startUnit();
    QList<manager::MqttMessage> seen;
    QObject context;
    // The subscription asks for QoS 2, so a delivered QoS of 0 can only come from the publish
    // itself. sync() makes sure the subscription is active before anything is sent.
    service->client().subscribe(QString::fromLatin1(kBase + "/led/#"), &context,
                              [&seen](const manager::MqttMessage& m) { seen.append(m); }, 2);
    ASSERT_TRUE(service->sync());

    lcd->ledPlay(true);
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen.first().qos(), 0);

    // A board service that starts later finds nothing left on the broker.
    MqttPeer late(broker->port(), QStringLiteral("late-board"));
    late.subscribe(kBase + "/#");
    ASSERT_TRUE(late.connectAndWait());
    EXPECT_TRUE(late.messages().isEmpty());
}

TEST_F(BoardmanLcdTest, ShowScreenSendsBankAndBox)
{
    startUnit();
    lcd->lcdShowScreen(5);
    // The corners are inclusive: width 29 - 10 + 1 = 20 and height 59 - 20 + 1 = 40.
    lcd->lcdShowScreen(2, QRect(QPoint(10, 20), QPoint(29, 59)));
    // Invoked by name, the slot keeps its default box.
    ASSERT_TRUE(QMetaObject::invokeMethod(lcd.get(), "lcdShowScreen", Q_ARG(int, 7)));

    const QJsonObject whole = request(kBase + "/lcd/draw/bitmap/request/1");
    EXPECT_EQ(whole, (QJsonObject{{"bank", 5}, {"x", 0}, {"y", 0}, {"width", 128}, {"height", 64}}));
    const QJsonObject part = request(kBase + "/lcd/draw/bitmap/request/2");
    EXPECT_EQ(part, (QJsonObject{{"bank", 2}, {"x", 10}, {"y", 20}, {"width", 20}, {"height", 40}}));
    const QJsonObject byName = request(kBase + "/lcd/draw/bitmap/request/3");
    EXPECT_EQ(byName, (QJsonObject{{"bank", 7}, {"x", 0}, {"y", 0}, {"width", 128}, {"height", 64}}));
}

TEST_F(BoardmanLcdTest, LedPlayFlashesGreenForValidAndRedOtherwise)
{
    startUnit();
    lcd->ledPlay(true);
    lcd->ledPlay(false);

    // Each pattern is a 100 ms colour step followed by a 50 ms black step, repeated 3 times. Green
    // is used for valid and red otherwise.
    const auto pattern = [](int r, int g) {
        return QJsonObject{
            {"repeat", 3},
            {"steps", QJsonArray{QJsonObject{{"color", QJsonObject{{"r", r}, {"g", g}, {"b", 0}}}, {"duration", 100}},
                                 QJsonObject{{"color", QJsonObject{{"r", 0}, {"g", 0}, {"b", 0}}}, {"duration", 50}}}},
        };
    };
    EXPECT_EQ(request(kBase + "/led/play/request/1"), pattern(0, 255));
    EXPECT_EQ(request(kBase + "/led/play/request/2"), pattern(255, 0));
    // Bodies travel compact.
    EXPECT_FALSE(service->lastPayload(kBase + "/led/play/request/2").contains(' '));
}

TEST_F(BoardmanLcdTest, StoredScreenDecodesToTheRenderedPicture)
{
    startUnit();
    lcd->lcdStoreScreen(5, resultScreen());
    // The third argument clears "compressed", which is otherwise true.
    lcd->lcdStoreScreen(0, resultScreen(), false);

    const QJsonObject body = request(kBase + "/lcd/store/buffer/request/1");
    EXPECT_EQ(body.value("bank").toInt(-1), 5);
    EXPECT_EQ(body.value("width").toInt(), 128);
    EXPECT_EQ(body.value("height").toInt(), 64);
    EXPECT_EQ(body.value("compressed"), QJsonValue(true));
    EXPECT_EQ(request(kBase + "/lcd/store/buffer/request/2").value("compressed"), QJsonValue(false));

    const QString hex = body.value("buffer").toString();
    // The hex text must be lowercase.
    EXPECT_EQ(hex, hex.toLower());
    const QImage image = decodeBuffer(body);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(128, 64));
    EXPECT_FALSE(image.hasAlphaChannel());

    // 20 x 10 centred in 128 x 64: (128 - 20) / 2 = 54, (64 - 10) / 2 = 27.
    expectMarkerAt(image, QPoint(54, 27));
    const QRect marker(54, 27, 20, 10);
    // The band between the two text boxes must be white everywhere except the marker.
    EXPECT_TRUE(allPixels(image, QRect(0, 16, 128, 32), kWhite, marker));
    // The texts are drawn, somewhere in their boxes.
    EXPECT_GT(darkPixels(image, QRect(0, 0, 128, 16)), 10);
    EXPECT_GT(darkPixels(image, QRect(0, 48, 128, 16)), 10);
}

TEST_F(BoardmanLcdTest, StoreImageSendsFilePathOrBuffer)
{
    startUnit();
    lcd->lcdStoreImage(3, QStringLiteral("/opt/vaxo/zol/lcd/idle.png"));
    QImage image(64, 32, QImage::Format_RGB888);
    image.fill(Qt::white);
    image.setPixel(63, 31, kBlue);
    lcd->lcdStoreImage(4, image, false);

    // A path request carries the path unchanged, a fixed 128 x 64 size and compressed true.
    EXPECT_EQ(request(kBase + "/lcd/store/file/request/1"),
              (QJsonObject{{"bank", 3}, {"width", 128}, {"height", 64}, {"path", "/opt/vaxo/zol/lcd/idle.png"},
                           {"compressed", true}}));
    const QJsonObject body = request(kBase + "/lcd/store/buffer/request/2");
    EXPECT_EQ(body.value("width").toInt(), 64);
    EXPECT_EQ(body.value("height").toInt(), 32);
    EXPECT_EQ(body.value("compressed"), QJsonValue(false));
    const QImage decoded = decodeBuffer(body);
    EXPECT_EQ(decoded.size(), QSize(64, 32));
    EXPECT_EQ(decoded.pixel(63, 31), kBlue);
    // White everywhere but the one blue pixel shows the image went out unscaled and unaltered.
    EXPECT_TRUE(allPixels(decoded, decoded.rect(), kWhite, QRect(63, 31, 1, 1)));
}

TEST_F(BoardmanLcdTest, EmptyScreenIsStoredWithoutCrashing)
{
    startUnit();
    // A default Screen has an invalid QSize, so -1 x -1 goes out with an empty buffer rather than
    // a crash.
    lcd->lcdStoreScreen(5, BoardmanLcd::Screen());
    const QJsonObject body = request(kBase + "/lcd/store/buffer/request/1");
    EXPECT_EQ(body.value("width").toInt(), -1);
    EXPECT_EQ(body.value("height").toInt(), -1);
    EXPECT_EQ(body.value("buffer").toString(), QString());
}

TEST_F(BoardmanLcdTest, BaseWithTrailingSlashGivesTheSameTopics)
{
    // The trailing slash must not double the separator, either in request topics or in the status
    // subscription.
    testsupport::TempSettings slashed("[boardman-lcd]\nbase=vaxo/boardman-lcd/\n");
    startUnit();
    lcd->lcdClear();
    EXPECT_TRUE(service->waitForMessage(kBase + "/lcd/clear/request/1"));
    serviceSays(kBase + "/status", R"({"service":true,"device":{"active":true}})");
    EXPECT_EQ(lcd->statusStruct().serviceStatus, QStringLiteral("GOOD"));
}

TEST_F(BoardmanLcdTest, StatusDocumentsAreCachedAndRated)
{
    startUnit();
    EXPECT_EQ(lcd->statusStruct().serviceStatus, QString());

    struct Case {
        QByteArray payload;
        bool active;
        int uptime;
        bool service;
        const char* rating;
    };
    // The ratings work like this. service false gives CRITICAL whatever the device says. service
    // true with an inactive device gives WARNING. Both true gives GOOD. A non-object "device"
    // leaves active false, so its case rates WARNING.
    const Case cases[] = {
        {R"({"service":true,"device":{"active":true,"uptime":7}})", true, 7, true, "GOOD"},
        {R"({"service":true,"device":{"active":false,"uptime":12}})", false, 12, true, "WARNING"},
        {R"({"service":false,"device":{"active":true,"uptime":3}})", true, 3, false, "CRITICAL"},
        // Wrong types read as the defaults.
        {R"({"service":"true","device":{"active":1,"uptime":"5"}})", false, 0, false, "CRITICAL"},
        {R"({"service":true,"device":"up"})", false, 0, true, "WARNING"},
        // An empty payload is the empty document.
        {"", false, 0, false, "CRITICAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.constData());
        const int before = statuses.size();
        serviceSays(kBase + "/status", c.payload);
        // Each document emits exactly one status signal, carrying the payload parsed as a map.
        ASSERT_EQ(statuses.size(), before + 1);
        EXPECT_EQ(statuses.last(), parse(c.payload).toVariantMap());
        const BoardmanLcd::Status s = lcd->statusStruct();
        EXPECT_EQ(s.active, c.active);
        EXPECT_EQ(s.uptime, c.uptime);
        EXPECT_EQ(s.service, c.service);
        EXPECT_EQ(s.serviceStatus, QString::fromLatin1(c.rating));
    }
    // The last case was the empty payload, which is emitted as an empty map.
    EXPECT_TRUE(statuses.last().isEmpty());
}

TEST_F(BoardmanLcdTest, InfoDocumentIsCached)
{
    startUnit();
    serviceSays(kBase + "/info", R"({"device":{"firmwareVersion":"1.4","hardwareId":"LCD-77","hardwareVersion":"B"},)"
                               R"("service":{"type":"boardman-lcd","version":"2.0.1"}})");
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos.last().value("service").toMap().value("version").toString(), QStringLiteral("2.0.1"));
    BoardmanLcd::Info info = lcd->infoStruct();
    EXPECT_EQ(info.firmwareVersion, QStringLiteral("1.4"));
    EXPECT_EQ(info.hardwareId, QStringLiteral("LCD-77"));
    EXPECT_EQ(info.hardwareVersion, QStringLiteral("B"));
    EXPECT_EQ(info.serviceType, QStringLiteral("boardman-lcd"));
    EXPECT_EQ(info.serviceVersion, QStringLiteral("2.0.1"));

    // A new document replaces the cache rather than merging into it. Fields of the wrong type come
    // back empty.
    serviceSays(kBase + "/info", R"({"device":{"firmwareVersion":2},"service":[]})");
    info = lcd->infoStruct();
    EXPECT_EQ(info.firmwareVersion, QString());
    EXPECT_EQ(info.serviceVersion, QString());
}

TEST_F(BoardmanLcdTest, MalformedPayloadIsLoggedAndDropped)
{
    startUnit();
    serviceSays(kBase + "/status", R"({"service":true,"device":{"active":true,"uptime":9}})");
    // The capture starts after the good document, so only the warnings for the two bad payloads
    // are recorded.
    LogCapture log;
    serviceSays(kBase + "/status", "{not json");
    serviceSays("vaxo/rfid/status", "garbage");

    EXPECT_TRUE(log.contains("[warning] [boardman-lcd] Received malformed data on topic: vaxo/boardman-lcd/status"));
    EXPECT_TRUE(log.contains("[warning] [boardman-lcd] Received malformed data on topic: vaxo/rfid/status"));
    // Malformed payloads emit no signal and leave the cached status as it was.
    EXPECT_EQ(statuses.size(), 1);
    EXPECT_EQ(lcd->statusStruct().uptime, 9);
    EXPECT_EQ(lcd->statusStruct().serviceStatus, QStringLiteral("GOOD"));
}

// Rendering needs no broker: the private part's renderer, checked pixel by pixel.
TEST(BoardmanLcdRender, PicturesAreCentredInTheirBoxesUnscaled)
{
    struct Case {
        const char* file;
        QRect box;
        QPoint topLeft;
    };
    // The top-left corner is the box origin plus half the spare room, truncated toward zero. Box
    // 21 x 11 gives a spare of 1 and 1, halved to 0, so (10, 5). Box 28 x 24 gives 100 + 4 and 40
    // + 7. Box 10 x 5 gives 60 + (-10 / 2) = 55 and 30 + (-5 / 2) = 30 - 2 = 28.
    const Case cases[] = {
        {"mark20x10.png", QRect(QPoint(0, 0), QPoint(127, 63)), QPoint(54, 27)},
        // Odd spare room: the half is truncated.
        {"mark20x10.png", QRect(QPoint(10, 5), QPoint(30, 15)), QPoint(10, 5)},
        {"mark20x10.png", QRect(QPoint(100, 40), QPoint(127, 63)), QPoint(104, 47)},
        // A box smaller than the picture: it spills over the box on both sides.
        {"mark20x10.png", QRect(QPoint(60, 30), QPoint(69, 34)), QPoint(55, 28)},
    };
    for (const Case& c : cases) {
        // The left edge of each box is different, so it names the failing case.
        SCOPED_TRACE(c.box.topLeft().x());
        BoardmanLcd::Screen screen;
        screen.size = QSize(128, 64);
        screen.symbols.append({picture(c.file), c.box});
        const QImage image = BoardmanLcdPrivate::renderScreen(screen);
        // The rendered image is RGB888, with no alpha channel.
        ASSERT_EQ(image.format(), QImage::Format_RGB888);
        expectMarkerAt(image, c.topLeft);
        EXPECT_TRUE(allPixels(image, image.rect(), kWhite, QRect(c.topLeft, QSize(20, 10))));
    }
}

TEST(BoardmanLcdRender, WiderPictureStartsLeftOfItsBoxAndIsCut)
{
    BoardmanLcd::Screen screen;
    screen.size = QSize(128, 64);
    // 10 + (127 - 140) / 2: the half is truncated toward zero, -6, so the picture starts at 4.
    screen.symbols.append({picture("wide140x8.png"), QRect(10, 0, 127, 8)});
    const QImage image = BoardmanLcdPrivate::renderScreen(screen);
    EXPECT_EQ(image.pixel(3, 0), kWhite);
    EXPECT_EQ(image.pixel(4, 0), kGreen);
    EXPECT_EQ(image.pixel(4, 7), kGreen);
    // Its red right edge would be at 143: cut off.
    EXPECT_TRUE(allPixels(image, QRect(5, 0, 123, 8), kBlack));
    EXPECT_TRUE(allPixels(image, QRect(0, 8, 128, 56), kWhite));
}

TEST(BoardmanLcdRender, MissingPictureLeavesItsBoxBlankAndTextsStillDrawn)
{
    BoardmanLcd::Screen screen;
    screen.size = QSize(128, 64);
    // The file that fails to load comes first, which shows that the pictures after it are still
    // drawn.
    screen.symbols.append({QStringLiteral("/nonexistent/zol/lcd/missing.png"), QRect(0, 0, 128, 40)});
    screen.symbols.append({picture("mark20x10.png"), QRect(0, 0, 128, 64)});
    screen.texts.append({QStringLiteral("Try again"), QRect(0, 44, 128, 20), BoardmanLcd::screenFont(14),
                         int(Qt::AlignCenter)});
    const QImage image = BoardmanLcdPrivate::renderScreen(screen);
    expectMarkerAt(image, QPoint(54, 27));
    // The missing picture's box stays white except where the second picture lies.
    EXPECT_TRUE(allPixels(image, QRect(0, 0, 128, 40), kWhite, QRect(54, 27, 20, 10)));
    EXPECT_GT(darkPixels(image, QRect(0, 44, 128, 20)), 20);
}

TEST(BoardmanLcdRender, TextsLieOnTopOfPictures)
{
    BoardmanLcd::Screen screen;
    screen.size = QSize(128, 64);
    // Listed before the white picture that covers its box, the text is still drawn over it.
    const QRect box(44, 22, 40, 20);
    screen.texts.append({QStringLiteral("OK"), box, BoardmanLcd::screenFont(14), int(Qt::AlignCenter)});
    screen.symbols.append({picture("white40x20.png"), box});
    // Texts are drawn after all pictures, whatever order the lists give.
    EXPECT_GT(darkPixels(BoardmanLcdPrivate::renderScreen(screen), box), 10);
}

TEST(BoardmanLcdRender, ScreenFontCoversLatinAndGreek)
{
    const QFont font = BoardmanLcd::screenFont(12);
    // The family must be Nimbus Sans, and it must have glyphs for both the Latin and the Greek
    // letters used on screens.
    EXPECT_TRUE(QFontInfo(font).family().startsWith(QStringLiteral("Nimbus Sans")));
    const QFontMetrics metrics(font);
    for (const QChar c : QStringLiteral("AzΈγκυροΩ"))
        EXPECT_TRUE(metrics.inFont(c)) << c.unicode();
}

TEST_F(BoardmanLcdTest, DumpWritesLowerCasedPngIntoNewFolder)
{
    startUnit();
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/lcd/dumps");
    // The name "Valid (EN)" becomes "valid__en_": it is lowercased and the space and both
    // parentheses become underscores. The nested folder does not exist under the temporary
    // directory, so the dump has to create it.
    lcd->lcdDumpScreen(resultScreen(), folder, QStringLiteral("Valid (EN)"));

    const QString file = folder + QStringLiteral("/valid__en_.png");
    ASSERT_TRUE(QFileInfo::exists(file));
    const QImage image(file);
    EXPECT_EQ(image.size(), QSize(128, 64));
    expectMarkerAt(image, QPoint(54, 27));
    // Nothing goes to the board for a dump.
    service->sync();
    EXPECT_TRUE(service->messages().isEmpty());
}

}  // namespace
