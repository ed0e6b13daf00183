/*
 * Public face of the LCD-board client: every slot and accessor forwards to the private object
 * created here, whose status and info signals are relayed unchanged. The component's default topic
 * root is given under "boardman-lcd/base" for Configuration to merge.
 */
#include "peers/boardman_lcd.h"

#include <QFontDatabase>

#include "peers/boardman_lcd_p.h"

const QVariantMap BoardmanLcd::Defaults = {
    {QStringLiteral("boardman-lcd/base"), QStringLiteral("vaxo/boardman-lcd")},
};

QFont BoardmanLcd::screenFont(int pixelSize, QFont::Weight weight)
{
    QFont font(QStringLiteral("Nimbus Sans"));
    // Setting the families after construction makes DejaVu Sans the fallback for glyphs Nimbus
    // Sans lacks; the style hint asks for another sans-serif face when neither is installed.
    font.setFamilies({QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

BoardmanLcd::BoardmanLcd(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , d(new BoardmanLcdPrivate(client))
{
    connect(d, &BoardmanLcdPrivate::status, this, &BoardmanLcd::status);
    connect(d, &BoardmanLcdPrivate::info, this, &BoardmanLcd::info);
}

BoardmanLcd::~BoardmanLcd()
{
    delete d;
}

BoardmanLcd::Status BoardmanLcd::statusStruct() const
{
    return d->statusStruct();
}

BoardmanLcd::Info BoardmanLcd::infoStruct() const
{
    return d->infoStruct();
}

void BoardmanLcd::lcdOn()
{
    d->lcdOn();
}

void BoardmanLcd::lcdOff()
{
    d->lcdOff();
}

void BoardmanLcd::lcdClear()
{
    d->lcdClear();
}

void BoardmanLcd::lcdStoreScreen(int bankId, BoardmanLcd::Screen screen, bool compressed)
{
    // The screen is taken by value here and moved on to the private call, which takes it by const
    // reference.
    d->lcdStoreScreen(bankId, std::move(screen), compressed);
}

void BoardmanLcd::lcdStoreImage(int bankId, QString filename, QSize size, bool compressed)
{
    d->lcdStoreImage(bankId, std::move(filename), size, compressed);
}

void BoardmanLcd::lcdStoreImage(int bankId, QImage image, bool compressed)
{
    d->lcdStoreImage(bankId, std::move(image), compressed);
}

void BoardmanLcd::lcdShowScreen(int bankId, QRect box)
{
    d->lcdShowScreen(bankId, box);
}

void BoardmanLcd::lcdDumpScreen(BoardmanLcd::Screen screen, QString path, QString name)
{
    d->lcdDumpScreen(std::move(screen), std::move(path), std::move(name));
}

void BoardmanLcd::ledPlay(bool valid)
{
    d->ledPlay(valid);
}
