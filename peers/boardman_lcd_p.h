#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include "manager/configuration.h"
#include "peers/boardman_lcd.h"

namespace manager {
class MqttClient;
}

class BoardmanLcdPrivate : public QObject
{
    Q_OBJECT
public:
    explicit BoardmanLcdPrivate(manager::MqttClient* client);

    BoardmanLcd::Status statusStruct() const { return mStatus; }
    BoardmanLcd::Info infoStruct() const { return mInfo; }

    // White 24-bit RGB image of the screen's size with its pictures and texts in black.
    static QImage renderScreen(const BoardmanLcd::Screen& screen);
    // The image as PNG, in lower-case hex: what travels in "buffer".
    static QByteArray pngHex(const QImage& image);
    // What makes a screen's picture: its size, texts, fonts, boxes, and its pictures' files
    // as they are on disk now.
    static QByteArray screenKey(const BoardmanLcd::Screen& screen);

signals:
    void status(QVariantMap status);
    void info(QVariantMap info);

public slots:
    void lcdOn();
    void lcdOff();
    void lcdClear();
    void lcdStoreScreen(int bankId, const BoardmanLcd::Screen& screen, bool compressed = true);
    void lcdStoreImage(int bankId, const QString& filename, QSize size = QSize(128, 64), bool compressed = true);
    void lcdStoreImage(int bankId, const QImage& image, bool compressed = true);
    void lcdShowScreen(int bankId, QRect box = QRect(0, 0, 128, 64));
    void lcdDumpScreen(const BoardmanLcd::Screen& screen, const QString& path, const QString& name);
    void ledPlay(bool valid);

private slots:
    void onReceived(const QByteArray& data, const QByteArray& topic);

private:
    void publishRpcRequest(const QString& method, const QJsonObject& params);
    void subscribe(const QString& name);
    void calculateServiceStatus(bool service, bool active);
    QString topicOf(const QString& name) const;

    BoardmanLcd::Info mInfo;
    BoardmanLcd::Status mStatus;
    Configuration mConfig{nullptr};
    manager::MqttClient* mClient = nullptr;
    // Numbers the request topics; the board answers nothing we wait for.
    qint32 mRequestId = 1;
    // Screens sent before, by screenKey(): each tap shows the busy screen and a result, most of
    // them shown many times over, and rendering and compressing one costs far more than the
    // message that carries it.
    QHash<QByteArray, QByteArray> mPngHexCache;
    static constexpr int PngHexCacheSize = 64;
};
