/*
 * Draws the program's tool, document and application pictures in code instead of loading image
 * files. Each drawing routine paints in design units on a QPainter, and Paint renders it at 1, 2
 * and 3 times into the pixmaps of one QIcon. Tool and document icons are handed to DeferredIcon as
 * functions that build the icon. For commands the icon naming standard knows, a tool icon uses the
 * theme's icon and falls back to the own picture. The application icon is read from stored raw
 * pixels when a resource of exactly the right form exists, and is painted otherwise.
 */
#include "tree/Pictures.h"

#include "tree/DeferredIcon.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QResource>

#include <algorithm>
#include <functional>

namespace {

// Colours that several pictures share.
const QColor kOutline(60, 64, 72);
const QColor kPaper(252, 252, 250);
const QColor kModule(38, 70, 110);
const QColor kPins(170, 176, 186);
const QColor kArrow(32, 140, 70);
const QColor kFolder(226, 180, 72);

using TPainting = std::function<void(QPainter&)>;

// A picture of that size in design units, drawn at 1, 2 and 3 times for
// screens of higher density.
QIcon Paint(QSize size, const TPainting& paint)
{
    // Each scale gets its own image, drawn with the painter scaled, so every density is drawn
    // sharp instead of stretched. A 16 by 16 size gives images of 16, 32 and 48 pixels, and each
    // pixmap is tagged with its ratio.
    QIcon icon;
    for (int scale = 1; scale <= 3; ++scale) {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.scale(scale, scale);
            paint(p);
        }
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A sheet with a folded top right corner and a few lines of text.
void Sheet(QPainter& p, const QRectF& r, bool lines = true)
{
    // The fold is 30% of the width: a sheet 16 units wide loses a 4.8-unit corner. The outline
    // runs around the sheet with that corner cut off.
    const qreal fold = r.width() * 0.3;
    QPainterPath page;
    page.moveTo(r.topLeft());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.bottomRight());
    page.lineTo(r.bottomLeft());
    page.closeSubpath();
    p.setPen(QPen(kOutline, 1.0));
    p.setBrush(kPaper);
    p.drawPath(page);
    // The crease of the folded corner: down from the cut, then across to the right edge.
    p.drawPolyline(QPolygonF{{r.right() - fold, r.top()}, {r.right() - fold, r.top() + fold}, {r.right(), r.top() + fold}});
    if (!lines)
        return;
    p.setPen(QPen(QColor(150, 156, 166), 1.0));
    // Text lines start 2.5 units below the fold and repeat every 3 units until 2 units above the
    // bottom. For the import sheet (top 2.5, height 22, fold 4.8), they run from y 9.8 to y 21.8.
    for (qreal y = r.top() + fold + 2.5; y < r.bottom() - 2; y += 3)
        p.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 2.5, y));
}

// A control module: a body with pins on both long sides.
void Module(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(kPins, 1.2));
    // One pin for each 3.5 units of width, but never fewer than 2. A width of 12 gives 3 pins, and
    // a width of 6 gives 1, which is raised to 2.
    const int pins = std::max(2, int(r.width() / 3.5));
    for (int i = 0; i < pins; ++i) {
        // The pins sit at the centres of equal slices and stick out 2 units beyond the body. They
        // are drawn before the body, so only their ends show above and below it.
        const qreal x = r.left() + r.width() * (i + 0.5) / pins;
        p.drawLine(QPointF(x, r.top() - 2), QPointF(x, r.bottom() + 2));
    }
    p.setPen(QPen(kOutline, 1.0));
    p.setBrush(kModule);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 220, 200));
    // A small lamp in the body's top left corner.
    p.drawEllipse(QPointF(r.left() + 3, r.top() + 3), 1.2, 1.2);
}

// A thick arrow from one point to another.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour = kArrow)
{
    const qreal head = 5.5;
    // The shaft is cut short by the head's length from the tip, so its flat cap ends where the
    // head begins and does not poke through the point.
    QLineF back(to, from);
    back.setLength(head);
    p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(from, back.p2());
    QLineF left = back, right = back;
    // The head's two back corners lie 5.5 units from the tip, at 35 degrees either side of the
    // shaft.
    left.setAngle(back.angle() + 35);
    right.setAngle(back.angle() - 35);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF{to, left.p2(), right.p2()});
}

// A darker back with a tab at top left, then a lighter slanted front flap drawn over it.
void Folder(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(kOutline, 1.0));
    p.setBrush(kFolder.darker(115));
    QPainterPath back;
    back.moveTo(r.left(), r.bottom());
    back.lineTo(r.left(), r.top() + 2);
    back.lineTo(r.left() + 8, r.top() + 2);
    back.lineTo(r.left() + 10, r.top() + 4);
    back.lineTo(r.right() - 3, r.top() + 4);
    back.lineTo(r.right() - 3, r.bottom());
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(kFolder);
    p.drawPolygon(QPolygonF{{r.left(), r.bottom()}, {r.left() + 4, r.top() + 9}, {r.right(), r.top() + 9}, {r.right() - 4, r.bottom()}});
}

// A body with its top right corner cut, a shutter at the top and a label over the lower half.
void Floppy(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(kOutline, 1.0));
    p.setBrush(QColor(58, 96, 160));
    QPainterPath body;
    body.moveTo(r.topLeft());
    body.lineTo(r.right() - 3, r.top());
    body.lineTo(r.right(), r.top() + 3);
    body.lineTo(r.bottomRight());
    body.lineTo(r.bottomLeft());
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(QColor(220, 224, 230));
    p.drawRect(QRectF(r.left() + 4, r.top(), r.width() - 10, r.height() * 0.32));
    p.setBrush(kPaper);
    p.drawRect(QRectF(r.left() + 3, r.top() + r.height() * 0.52, r.width() - 6, r.height() * 0.48 - 1));
}

// The order of drawing matters: the body covers the lower part of the incoming sheet, and the
// outgoing sheet covers the lower part of the body.
void Printer(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(kOutline, 1.0));
    p.setBrush(kPaper);
    p.drawRect(QRectF(r.left() + 6, r.top(), r.width() - 12, r.height() * 0.4));
    p.setBrush(QColor(120, 126, 138));
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.32, r.width(), r.height() * 0.42), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(r.left() + 6, r.top() + r.height() * 0.62, r.width() - 12, r.height() * 0.38));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 220, 120));
    p.drawEllipse(QPointF(r.right() - 3, r.top() + r.height() * 0.44), 1.2, 1.2);
}

// Coordinates are in design units. The .5 offsets put the 1-unit outlines on pixel centres at
// scale 1, so they stay crisp instead of blurring over two pixels.
void Tool(QPainter& p, TToolPicture picture)
{
    switch (picture) {
    case TToolPicture::Open:
        Folder(p, QRectF(3.5, 4.5, 25, 19));
        break;
    case TToolPicture::Import:
        Sheet(p, QRectF(12.5, 2.5, 16, 22));
        Arrow(p, QPointF(2, 14), QPointF(17, 14));
        break;
    case TToolPicture::Save:
        Floppy(p, QRectF(6.5, 3.5, 20, 20));
        break;
    case TToolPicture::Read:
        Module(p, QRectF(2.5, 9.5, 12, 9));
        Sheet(p, QRectF(19.5, 3.5, 11, 20));
        Arrow(p, QPointF(9, 14), QPointF(22, 14));
        break;
    case TToolPicture::Write:
        Sheet(p, QRectF(1.5, 3.5, 11, 20));
        Module(p, QRectF(17.5, 9.5, 12, 9));
        Arrow(p, QPointF(9, 14), QPointF(23, 14), QColor(200, 90, 30));
        break;
    case TToolPicture::Update:
        Module(p, QRectF(6.5, 12.5, 19, 11));
        Arrow(p, QPointF(16, 12), QPointF(16, 1), QColor(200, 90, 30));
        break;
    case TToolPicture::Print:
        Printer(p, QRectF(4.5, 3.5, 23, 20));
        break;
    }
}

// Only indices 0 to 2 draw anything. DocumentPicture never passes another value.
void Document(QPainter& p, int index)
{
    switch (index) {
    case 0: // the workspace: an adapter on a bus with two modules
        p.setPen(QPen(kOutline, 1.0));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        p.setBrush(QColor(120, 126, 138));
        p.drawRect(QRectF(0.5, 5.5, 4, 5));
        Module(p, QRectF(7.5, 1.5, 6, 4));
        Module(p, QRectF(7.5, 10.5, 6, 4));
        break;
    case 1: // read from a module
        Sheet(p, QRectF(1.5, 0.5, 11, 15), false);
        Module(p, QRectF(6.5, 8.5, 8, 5));
        break;
    case 2: // opened from a file
        Sheet(p, QRectF(2.5, 0.5, 11, 15));
        break;
    default:
        break;
    }
}

// Returns null for Read, Write and Update, which are then drawn only by Tool.
const char* ThemeName(TToolPicture picture)
{
    // Only commands that the icon naming standard knows; the module's own
    // commands keep our pictures.
    switch (picture) {
    case TToolPicture::Open:
        return "document-open";
    case TToolPicture::Import:
        return "document-import";
    case TToolPicture::Save:
        return "document-save";
    case TToolPicture::Print:
        return "document-print";
    default:
        return nullptr;
    }
}

} // namespace

QIcon OwnToolPicture(TToolPicture picture)
{
    // Always painted here, and never taken from the theme.
    return Paint(kToolPictureSize, [picture](QPainter& p) { Tool(p, picture); });
}

QIcon ToolPicture(TToolPicture picture)
{
    // When the theme has no icon of that name, fromTheme returns the own picture that is passed as
    // its fallback.
    return DeferredIcon([picture] {
        const char* name = ThemeName(picture);
        return name ? QIcon::fromTheme(QString::fromLatin1(name), OwnToolPicture(picture)) : OwnToolPicture(picture);
    });
}

QIcon DocumentPicture(int index)
{
    // An index outside 0 to 2 gives an empty icon.
    if (index < 0 || index > 2)
        return QIcon();
    return DeferredIcon([index] { return Paint(kDocumentPictureSize, [index](QPainter& p) { Document(p, index); }); });
}

QImage PaintApplicationIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The drawing is laid out on a 32-unit grid and scaled to the requested pixel size: a size of
    // 64 doubles every coordinate.
    p.scale(size / 32.0, size / 32.0);
    // A rounded dark tile, a module on it and the bus signal under it:
    // the splash picture's motifs.
    p.setPen(Qt::NoPen);
    // The gradient runs diagonally from the top left to the bottom right corner of the tile.
    QLinearGradient tile(0, 0, 32, 32);
    tile.setColorAt(0, QColor(14, 32, 58));
    tile.setColorAt(1, QColor(18, 92, 104));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setPen(QPen(QColor(230, 240, 245), 1.2));
    // Four pins at x 10.5 to 21.6 run from y 5 to y 20. The body drawn next covers y 7.5 to y
    // 17.5, so only the pin ends show.
    for (int i = 0; i < 4; ++i) {
        const qreal x = 10.5 + i * 3.7;
        p.drawLine(QPointF(x, 5), QPointF(x, 20));
    }
    p.setBrush(QColor(230, 240, 245));
    p.drawRoundedRect(QRectF(8, 7.5, 16, 10), 1.5, 1.5);
    p.setPen(QPen(QColor(110, 220, 200), 2.0));
    p.setBrush(Qt::NoBrush);
    // A square wave across the bottom of the tile, drawn without a fill.
    p.drawPolyline(QPolygonF{{4, 26}, {9, 26}, {9, 22}, {15, 22}, {15, 26}, {19, 26}, {19, 22}, {23, 22}, {23, 26}, {28, 26}});
    // Painting ends before the image is returned, so it is complete when returned.
    p.end();
    return image;
}

namespace {

// The pictures the build drew with PaintApplicationIcon and placed in the
// program as they are in memory, when the program has them: painting the
// larger ones, with their gradient and curves, cost the start-up more than
// building its main window's menus.
QImage StoredApplicationIcon(int size)
{
    // One resource for each size, named by it: the 48-pixel picture is ":/ApplicationIcon/48".
    const QResource stored(QStringLiteral(":/ApplicationIcon/%1").arg(size));
    // A resource is used only when it is stored uncompressed and holds exactly size * size * 4
    // bytes, one ARGB32 pixel each (48 gives 9216). Anything else is painted instead.
    if (!stored.isValid() || stored.compressionAlgorithm() != QResource::NoCompression ||
        stored.size() != qint64(size) * size * 4)
        return PaintApplicationIcon(size);
    // Read in place; the pixmap takes a copy.
    return QImage(stored.data(), size, size, size * 4, QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QIcon ApplicationIcon()
{
    QIcon icon;
    // One pixmap for each size in kApplicationIconSizes, all at device ratio 1, so the icon
    // chooses among them by pixel size.
    for (const int size : kApplicationIconSizes)
        icon.addPixmap(QPixmap::fromImage(StoredApplicationIcon(size)));
    return icon;
}
