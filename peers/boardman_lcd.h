#pragma once

#include <QFont>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include "peers/peerclient.h"

namespace manager {
class MqttClient;
}

class BoardmanLcdPrivate;

// Client of the LCD-board service: passenger screens rendered here are stored as PNG in
// the board's numbered banks and shown by bank; the LCD is switched, cleared and its LEDs
// played. Requests are fire-and-forget; the board's answers are not listened to.
class BoardmanLcd : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    // A picture centred in its box, drawn at its own size.
    struct Symbol {
        QString path;  // image file; format from content and name
        QRect box;
    };

    struct Text {
        QString text;
        QRect box;
        QFont font;
        int flags = 0;  // Qt::AlignmentFlag | Qt::TextFlag, as QPainter::drawText takes them
    };

    // One passenger screen: symbols first, in order, then texts on top. A default screen
    // has the invalid size -1 x -1.
    struct Screen {
        QSize size;
        QVector<Symbol> symbols;
        QVector<Text> texts;
    };

    // The board's last info document.
    using Info = peers::BoardInfo;

    struct Status {
        bool active = false;
        qint32 uptime = 0;
        bool service = false;
        QString serviceStatus;
    };

    // The passenger screens' face: Nimbus Sans (Latin and Greek), DejaVu Sans for any
    // glyph it lacks.
    static QFont screenFont(int pixelSize, QFont::Weight weight = QFont::Normal);

    explicit BoardmanLcd(manager::MqttClient* client, QObject* parent = nullptr);
    ~BoardmanLcd() override;

    Status statusStruct() const;
    Info infoStruct() const;

signals:
    void status(QVariantMap status);
    void info(QVariantMap info);

public slots:
    void lcdOn();
    void lcdOff();
    void lcdClear();
    void lcdStoreScreen(int bankId, BoardmanLcd::Screen screen, bool compressed = true);
    void lcdStoreImage(int bankId, QString filename, QSize size = QSize(128, 64), bool compressed = true);
    void lcdStoreImage(int bankId, QImage image, bool compressed = true);
    void lcdShowScreen(int bankId, QRect box = QRect(0, 0, 128, 64));
    void lcdDumpScreen(BoardmanLcd::Screen screen, QString path, QString name);
    void ledPlay(bool valid);

private:
    BoardmanLcdPrivate* d;
};

Q_DECLARE_METATYPE(BoardmanLcd::Screen)
