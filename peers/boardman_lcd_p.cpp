/*
 * Builds and publishes the LCD board's requests and reads its status and info documents. Every
 * request passes through publishRpcRequest, which numbers it and places it under the configured
 * root. Screens are drawn here with QPainter, encoded as hex PNG and cached by screenKey, so a
 * repeated screen is neither drawn nor encoded again. Incoming messages reach onReceived through
 * the client's received signal and are matched against the status and info topics subscribed at
 * construction.
 */
#include "peers/boardman_lcd_p.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

#include "manager/mqttclient.h"
#include "peers/peerclient.h"

namespace {

const char* const kTag = "[boardman-lcd] ";
// The Configuration key holding the topic root; its default sits in BoardmanLcd::Defaults.
const QString kBaseKey = QStringLiteral("boardman-lcd/base");

// Common part of both store requests; the size travels as separate width and height.
QJsonObject storeBody(int bankId, QSize size, bool compressed)
{
    return QJsonObject{
        {QStringLiteral("bank"), bankId},
        {QStringLiteral("width"), size.width()},
        {QStringLiteral("height"), size.height()},
        {QStringLiteral("compressed"), compressed},
    };
}

QJsonObject ledStep(int r, int g, int b, int duration)
{
    return QJsonObject{
        {QStringLiteral("color"), QJsonObject{{QStringLiteral("r"), r}, {QStringLiteral("g"), g}, {QStringLiteral("b"), b}}},
        {QStringLiteral("duration"), duration},
    };
}

}  // namespace

BoardmanLcdPrivate::BoardmanLcdPrivate(manager::MqttClient* client)
    : mClient(client)
{
    // onReceived matches each message's topic itself and ignores any that is neither status nor
    // info.
    connect(mClient, &manager::MqttClient::received, this, &BoardmanLcdPrivate::onReceived);
    subscribe(QStringLiteral("status"));
    subscribe(QStringLiteral("info"));
}

QString BoardmanLcdPrivate::topicOf(const QString& name) const
{
    return peers::topicFromBase(mConfig, kBaseKey, name);
}

void BoardmanLcdPrivate::subscribe(const QString& name)
{
    mClient->subscribe(topicOf(name).toUtf8(), 0);
}

void BoardmanLcdPrivate::publishRpcRequest(const QString& method, const QJsonObject& params)
{
    // Example: "lcd/clear" with mRequestId 5 gives "lcd/clear/request/5" under the root, and the
    // next request gets 6.
    const QString path = QStringLiteral("%1/request/%2").arg(method).arg(mRequestId++);
    mClient->publish(peers::compactJson(params), topicOf(path).toUtf8(), 0, false);
}

void BoardmanLcdPrivate::lcdOn()
{
    publishRpcRequest(QStringLiteral("lcd/enable"), {});
}

void BoardmanLcdPrivate::lcdOff()
{
    publishRpcRequest(QStringLiteral("lcd/disable"), {});
}

void BoardmanLcdPrivate::lcdClear()
{
    publishRpcRequest(QStringLiteral("lcd/clear"), {});
}

void BoardmanLcdPrivate::lcdStoreScreen(int bankId, const BoardmanLcd::Screen& screen, bool compressed)
{
    // The size is the screen's own, also for the empty screen (-1 x -1, nothing rendered).
    QJsonObject body = storeBody(bankId, screen.size, compressed);
    const QByteArray key = screenKey(screen);
    auto cached = mPngHexCache.constFind(key);
    if (cached == mPngHexCache.constEnd()) {
        // A full cache is emptied at once rather than losing one entry: the 65th distinct screen
        // clears all 64 and is then stored alone.
        if (mPngHexCache.size() >= PngHexCacheSize)
            mPngHexCache.clear();
        // The empty screen renders a null image, whose pngHex is empty, so it is cached and sent
        // with buffer "".
        cached = mPngHexCache.insert(key, pngHex(renderScreen(screen)));
    }
    // Hex digits are ASCII, so Latin-1 decoding keeps them unchanged.
    body.insert(QStringLiteral("buffer"), QString::fromLatin1(*cached));
    publishRpcRequest(QStringLiteral("lcd/store/buffer"), body);
}

void BoardmanLcdPrivate::lcdStoreImage(int bankId, const QString& filename, QSize size, bool compressed)
{
    QJsonObject body = storeBody(bankId, size, compressed);
    body.insert(QStringLiteral("path"), filename);
    publishRpcRequest(QStringLiteral("lcd/store/file"), body);
}

void BoardmanLcdPrivate::lcdStoreImage(int bankId, const QImage& image, bool compressed)
{
    QJsonObject body = storeBody(bankId, image.size(), compressed);
    // A bare image has no screen key, so it is encoded anew on every call and never cached.
    body.insert(QStringLiteral("buffer"), QString::fromLatin1(pngHex(image)));
    publishRpcRequest(QStringLiteral("lcd/store/buffer"), body);
}

void BoardmanLcdPrivate::lcdShowScreen(int bankId, QRect box)
{
    publishRpcRequest(QStringLiteral("lcd/draw/bitmap"),
                      QJsonObject{
                          {QStringLiteral("bank"), bankId},
                          {QStringLiteral("x"), box.left()},
                          {QStringLiteral("y"), box.top()},
                          {QStringLiteral("width"), box.width()},
                          {QStringLiteral("height"), box.height()},
                      });
}

void BoardmanLcdPrivate::lcdDumpScreen(const BoardmanLcd::Screen& screen, const QString& path, const QString& name)
{
    // The result of mkpath is not checked; a directory that cannot be made only makes the save
    // below fail.
    QDir().mkpath(path);
    QString fileName = QStringLiteral("%1.png").arg(name);
    // Example: name "Busy (EN)" becomes "Busy_(EN).png", then "Busy__EN_.png", and after
    // lower-casing "busy__en_.png".
    fileName.replace(QLatin1Char(' '), QLatin1Char('_'))
        .replace(QLatin1Char('('), QLatin1Char('_'))
        .replace(QLatin1Char(')'), QLatin1Char('_'));
    fileName = fileName.toLower();
    // A dump is only there to be looked at: a failure is not worth a log line.
    renderScreen(screen).save(QDir::cleanPath(path + QDir::separator() + fileName), "PNG");
}

void BoardmanLcdPrivate::ledPlay(bool valid)
{
    // Green for valid, red otherwise: a 100 ms flash and 50 ms dark, played three times.
    const QJsonObject flash = valid ? ledStep(0, 255, 0, 100) : ledStep(255, 0, 0, 100);
    publishRpcRequest(QStringLiteral("led/play"),
                      QJsonObject{
                          {QStringLiteral("repeat"), 3},
                          {QStringLiteral("steps"), QJsonArray{flash, ledStep(0, 0, 0, 50)}},
                      });
}

QImage BoardmanLcdPrivate::renderScreen(const BoardmanLcd::Screen& screen)
{
    QImage image(screen.size, QImage::Format_RGB888);
    // The empty screen (invalid size) stays a null image: nothing to paint on.
    if (image.isNull())
        return image;
    image.fill(Qt::white);

    QPainter painter(&image);
    painter.setPen(Qt::black);
    for (const BoardmanLcd::Symbol& symbol : screen.symbols) {
        const QImage picture(symbol.path);
        if (picture.isNull())
            continue;  // a missing picture leaves its box blank
        // Integer halves centre the picture; a box 128 wide with a picture 40 wide puts it at left
        // + 44, and a picture wider than its box gets a negative offset and spills over both
        // sides.
        const int x = symbol.box.left() + (symbol.box.width() - picture.width()) / 2;
        const int y = symbol.box.top() + (symbol.box.height() - picture.height()) / 2;
        painter.drawImage(x, y, picture);
    }
    for (const BoardmanLcd::Text& text : screen.texts) {
        painter.setFont(text.font);
        // Texts follow every symbol, so they lie on top; each sets its own font while the pen
        // stays black.
        painter.drawText(text.box, text.flags, text.text);
    }
    painter.end();
    return image;
}

QByteArray BoardmanLcdPrivate::screenKey(const BoardmanLcd::Screen& screen)
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << screen.size;
    for (const BoardmanLcd::Symbol& symbol : screen.symbols) {
        // A picture replaced on disk is drawn anew.
        const QFileInfo file(symbol.path);
        // Size and modification time make a changed file a new key; a missing file still yields a
        // key and renders its box blank.
        out << symbol.path << symbol.box << file.size() << file.lastModified();
    }
    for (const BoardmanLcd::Text& text : screen.texts)
        out << text.text << text.box << text.font.key() << text.flags;
    return key;
}

QByteArray BoardmanLcdPrivate::pngHex(const QImage& image)
{
    QByteArray png;
    if (image.isNull())
        return png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Hex doubles the size: a 1000-byte PNG travels as 2000 characters.
    return png.toHex();
}

void BoardmanLcdPrivate::calculateServiceStatus(bool service, bool active)
{
    mStatus.serviceStatus = peers::serviceStatusRating(service, active);
}

void BoardmanLcdPrivate::onReceived(const QByteArray& data, const QByteArray& topic)
{
    QJsonObject doc;
    // A payload readPayload rejects is dropped here; it receives the tag and the topic along with
    // the data.
    if (!peers::readPayload(kTag, data, topic, doc))
        return;

    const QString name = QString::fromUtf8(topic);
    // The topic is recomputed for each message, so matching follows the root in mConfig at that
    // moment.
    if (name == topicOf(QStringLiteral("status"))) {
        const QJsonObject device = doc.value(QStringLiteral("device")).toObject();
        mStatus.active = device.value(QStringLiteral("active")).toBool();
        mStatus.uptime = device.value(QStringLiteral("uptime")).toInt();
        mStatus.service = doc.value(QStringLiteral("service")).toBool();
        // The rating is derived after both flags are stored; the signal carries the whole document
        // as a map, not the struct.
        calculateServiceStatus(mStatus.service, mStatus.active);
        emit status(doc.toVariantMap());
    } else if (name == topicOf(QStringLiteral("info"))) {
        // Info keeps only what readBoardInfo extracts, while the signal again carries the full
        // document.
        mInfo = peers::readBoardInfo(doc);
        emit info(doc.toVariantMap());
    }
}
