#pragma once

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include "app/PassengerScreen.h"
#include "manager/configuration.h"
#include "manager/mqttclient.h"
#include "peers/boardman_lcd.h"
#include "support/peerfixture.h"
#include "support/tempsettings.h"

// The tests' view of the screen's renderers, which the controller never calls itself.
class PassengerScreenProbe
{
public:
    static QString translate(const PassengerScreen& s, const QString& text) { return s.translate(text); }
    static BoardmanLcd::Screen result(PassengerScreen& s, const ValidatorResult& r)
    {
        return s.renderValidationResult(r);
    }
    static BoardmanLcd::Screen basketDetails(PassengerScreen& s, int tickets, double value)
    {
        return s.renderBasketDetails(tickets, value);
    }
    // Every fixed screen in the current language, the basket in both variants.
    static QList<BoardmanLcd::Screen> fixedScreens(PassengerScreen& s)
    {
        QList<BoardmanLcd::Screen> screens{s.renderIdle(), s.renderBusy(), s.renderTryAgain(),
                                           s.renderInspection(), s.renderOutOfOrder()};
        const bool accepted = s.acceptEmv;
        s.acceptEmv = true;
        screens.append(s.renderBasket());
        s.acceptEmv = false;
        screens.append(s.renderBasket());
        s.acceptEmv = accepted;
        return screens;
    }
    static void setLocale(PassengerScreen& s, const QString& language) { s.locale = QLocale(language); }
    static void dump(PassengerScreen& s, const QString& path) { s.dumpScreens(path); }
};

namespace passengerscreen {

const QByteArray kLcdBase = "vaxo/boardman-lcd";

// The ten pictures drawn by tools/lcd_pictures, once per test run.
inline QString generatedPictures()
{
    static QTemporaryDir dir;
    static const bool drawn = QProcess::execute(QStringLiteral(ZOL_LCD_PICTURES), {dir.path()}) == 0;
    EXPECT_TRUE(drawn) << "lcd_pictures failed";
    return dir.path();
}

inline QByteArray settingsText(const QByteArray& language, const QString& pictures)
{
    return "[zol]\nlcd_language=" + language + "\nlcd_resource_path=" + pictures.toUtf8() + "\n";
}

// The sample result of the start-up dump, with a balance of 2.50 in cents.
inline ValidatorResult sampleResult(int reason, int type)
{
    ValidatorResult r;
    r.setBalanceAfter(250);
    r.setJourneysAfter(5);
    r.setTransferDuration(25);
    r.setExpiry(QStringLiteral("02/10/2022"));
    r.setRemainingPassDays(3);
    r.setDenyReason(ValidatorResult::DenyReason(reason));
    r.setTransactionType(ValidatorResult::TransactionType(type));
    return r;
}

// Screens rendered without a board: the client sits on a connection that never connects.
class RenderTest : public ::testing::Test
{
protected:
    void start(const QByteArray& language = "el", const QString& pictures = generatedPictures())
    {
        settings = std::make_unique<testsupport::TempSettings>(settingsText(language, pictures));
        config = std::make_unique<Configuration>();
        lcd = std::make_unique<BoardmanLcd>(&client);
        screen = std::make_unique<PassengerScreen>(*lcd, *config);
    }

    manager::MqttClient client;
    std::unique_ptr<testsupport::TempSettings> settings;
    std::unique_ptr<Configuration> config;
    std::unique_ptr<BoardmanLcd> lcd;
    std::unique_ptr<PassengerScreen> screen;
};

// One request to the LCD board: the method named by its topic, and its body.
struct Request {
    QString method;
    QJsonObject body;
};

// The screen on the unit's connection, the LCD board emulated on a real broker.
class BoardTest : public testsupport::PeerServiceTest
{
protected:
    void SetUp() override { startService(QStringLiteral("boardman-lcd"), kLcdBase + "/#"); }

    void start(const QByteArray& language = "el", const QString& pictures = generatedPictures())
    {
        settings = std::make_unique<testsupport::TempSettings>(settingsText(language, pictures));
        config = std::make_unique<Configuration>();
        startUnit([this](manager::MqttClient& c) {
            lcd = std::make_unique<BoardmanLcd>(&c);
            screen = std::make_unique<PassengerScreen>(*lcd, *config);
            QObject::connect(screen.get(), &PassengerScreen::screenOnline, [this] { ++onlines; });
            QObject::connect(screen.get(), &PassengerScreen::screenOffline, [this] { ++offlines; });
            QObject::connect(screen.get(), &PassengerScreen::screenTimeout, [this] { ++timeouts; });
            QObject::connect(screen.get(), &PassengerScreen::languageChanged, [this] { ++languageChanges; });
            QObject::connect(screen.get(), &PassengerScreen::acceptEmvChanged, [this] { ++emvChanges; });
        });
        // The baseline of every "nothing sent" check: whatever the start sends is in.
        EXPECT_TRUE(waitSettled());
    }

    // The board's requests since the last call, in order; status and info documents left out.
    QList<Request> requests()
    {
        QList<Request> found;
        for (const testsupport::MqttPeer::Message& m : heard(kLcdBase + "/")) {
            const int at = m.topic.lastIndexOf("/request/");
            if (at < 0)
                continue;
            found.append({QString::fromUtf8(m.topic.mid(kLcdBase.size() + 1, at - kLcdBase.size() - 1)),
                          QJsonDocument::fromJson(m.payload).object()});
        }
        service->clear();
        return found;
    }

    void boardSays(bool service)
    {
        serviceSays(kLcdBase + "/status", service ? R"({"service":true})" : R"({"service":false})");
    }

    std::unique_ptr<testsupport::TempSettings> settings;
    std::unique_ptr<Configuration> config;
    std::unique_ptr<BoardmanLcd> lcd;
    std::unique_ptr<PassengerScreen> screen;
    int onlines = 0;
    int offlines = 0;
    int timeouts = 0;
    int languageChanges = 0;
    int emvChanges = 0;
};

// The PNG that travelled in "buffer", decoded.
inline QImage storedImage(const Request& store)
{
    const QByteArray hex = store.body.value(QStringLiteral("buffer")).toString().toLatin1();
    return QImage::fromData(QByteArray::fromHex(hex), "PNG");
}

inline int darkPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

}  // namespace passengerscreen
