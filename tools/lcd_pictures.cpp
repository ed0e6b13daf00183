// Draws the ten pictures of the passenger screens into a folder, for a unit or a
// workstation that has none installed under "zol/lcd_resource_path":
//
//   lcd_pictures <folder>
//
// Black line drawings on white, sized so that each lies wholly on the 128 x 64 display
// in every box it is centred in (the idle screen's boxes reach below the last row).
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <functional>
#include <vector>

#include "peers/boardman_lcd.h"

namespace {

using Drawing = std::function<void(QPainter&, const QRect&)>;

QPen pen(qreal width)
{
    return QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The three finder squares and a scatter of modules: a QR code at a glance. Twelve
// modules of two pixels fill the 24 rows that stay visible; finders of five modules
// keep a two-module gap between them.
void drawQr(QPainter& p, const QRect& r)
{
    const int m = 2;  // module size
    const auto finder = [&](int mx, int my) {
        p.fillRect(mx * m, my * m, 5 * m, 5 * m, Qt::black);
        p.fillRect((mx + 1) * m, (my + 1) * m, 3 * m, 3 * m, Qt::white);
        p.fillRect((mx + 2) * m, (my + 2) * m, m, m, Qt::black);
    };
    finder(0, 0);
    finder(7, 0);
    finder(0, 7);
    static const char* const data[] = {"10110", "01101", "11010", "00111", "10101"};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            if (data[y][x] == '1')
                p.fillRect((7 + x) * m, (7 + y) * m, m, m, Qt::black);
    Q_UNUSED(r);
}

void drawCard(QPainter& p, const QRect& r)
{
    p.setPen(pen(2));
    p.drawRoundedRect(r.adjusted(1, 1, -2, -2), 3, 3);
    p.fillRect(5, 8, 8, 6, Qt::black);  // chip
    p.setPen(pen(1.5));
    for (int i = 0; i < 3; ++i)
        p.drawArc(QRect(16 + 3 * i, 6 + 0 - i, 6 + 2 * i, 10 + 2 * i), -50 * 16, 100 * 16);
}

void drawHourglass(QPainter& p, const QRect& r)
{
    p.setPen(pen(3));
    p.drawLine(8, 3, 28, 3);
    p.drawLine(8, 32, 28, 32);
    p.setPen(pen(2));
    QPainterPath glass;
    glass.moveTo(10, 4);
    glass.lineTo(26, 4);
    glass.lineTo(19, 18);
    glass.lineTo(26, 31);
    glass.lineTo(10, 31);
    glass.lineTo(17, 18);
    glass.closeSubpath();
    p.drawPath(glass);
    QPainterPath sand;
    sand.moveTo(13, 30);
    sand.lineTo(23, 30);
    sand.lineTo(18, 23);
    sand.closeSubpath();
    p.fillPath(sand, Qt::black);
    Q_UNUSED(r);
}

void drawWarning(QPainter& p, const QRect& r)
{
    p.setPen(pen(3));
    p.drawPolygon(QPolygon({QPoint(18, 3), QPoint(33, 31), QPoint(3, 31)}));
    p.fillRect(16, 12, 4, 10, Qt::black);
    p.fillRect(16, 25, 4, 3, Qt::black);
    Q_UNUSED(r);
}

void drawMagnifier(QPainter& p, const QRect& r)
{
    p.setPen(pen(3));
    p.drawEllipse(QRect(4, 4, 19, 19));
    p.setPen(pen(5));
    p.drawLine(22, 22, 31, 31);
    Q_UNUSED(r);
}

void drawCross(QPainter& p, const QRect& r)
{
    p.setPen(pen(3));
    p.drawEllipse(r.adjusted(2, 2, -3, -3));
    p.setPen(pen(4));
    p.drawLine(12, 12, 23, 23);
    p.drawLine(23, 12, 12, 23);
}

void drawCheck(QPainter& p, const QRect& r)
{
    p.setPen(pen(3));
    p.drawEllipse(r.adjusted(2, 2, -3, -3));
    p.setPen(pen(4));
    p.drawPolyline(QPolygon({QPoint(10, 18), QPoint(16, 24), QPoint(26, 11)}));
}

void drawWordCard(QPainter& p, const QRect& r, const QString& word)
{
    p.setPen(pen(1));
    p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 3, 3);
    p.setFont(BoardmanLcd::screenFont(11, QFont::Bold));
    p.drawText(r, Qt::AlignCenter, word);
}

void drawCircles(QPainter& p, const QRect& r)
{
    p.setPen(pen(1));
    p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 3, 3);
    p.setBrush(Qt::black);
    p.drawEllipse(QRect(8, 3, 12, 12));
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(2));
    p.drawEllipse(QRect(15, 4, 10, 10));
}

// The contactless sign: a dot and three widening arcs.
void drawContactless(QPainter& p, const QRect& r)
{
    p.setBrush(Qt::black);
    p.drawEllipse(QRect(2, 8, 3, 3));
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(2));
    for (int i = 0; i < 3; ++i) {
        const int reach = 5 + 5 * i;
        p.drawArc(QRect(3 - reach, 10 - reach, 2 * reach, 2 * reach), -45 * 16, 90 * 16);
    }
    Q_UNUSED(r);
}

struct Picture {
    const char* name;
    QSize size;
    Drawing draw;
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: lcd_pictures <folder>\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        err << "cannot create " << folder << "\n";
        return 1;
    }

    const QSize sign(36, 36);  // the 40-wide boxes beside texts, and the 44-row result boxes
    const std::vector<Picture> pictures{
        {"qr.png", QSize(24, 24), drawQr},  // centred in rows 30-73: at most 24 rows stay visible
        {"card.png", QSize(36, 24), drawCard},
        {"busy.png", sign, drawHourglass},
        {"warning.png", sign, drawWarning},
        {"inspection.png", sign, drawMagnifier},
        {"invalid.png", sign, drawCross},
        {"valid.png", sign, drawCheck},
        {"visa.png", QSize(34, 18), [](QPainter& p, const QRect& r) { drawWordCard(p, r, QStringLiteral("VISA")); }},
        {"mastercard.png", QSize(34, 18), drawCircles},
        {"cemv.png", QSize(20, 20), drawContactless},  // centred in rows 42-65: at most 20 stay visible
    };

    int failed = 0;
    for (const Picture& picture : pictures) {
        QImage image(picture.size, QImage::Format_RGB888);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The passenger LCD has no grey: crisp edges read better than smoothed ones.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        picture.draw(painter, image.rect());
        painter.end();
        const QString path = QDir(folder).filePath(QString::fromLatin1(picture.name));
        if (!image.save(path, "PNG")) {
            err << "cannot write " << path << "\n";
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
