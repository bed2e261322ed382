// Draws the splash picture that is built into the program and writes it as
// a JPEG file: splashgen <output.jpg> [version text]
#include "views/JpegCodec.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>

// Exits with 2 when no output file is given, with 1 when encoding or writing fails, and with 0
// otherwise.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: splashgen <output.jpg> [version]\n");
        return 2;
    }
    // QFont and text drawing need a QGuiApplication to exist.
    QGuiApplication app(argc, argv);
    const int width = 480, height = 300;
    // The format has no alpha. fillRect overwrites every pixel, so the starting contents do not
    // matter.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    QLinearGradient background(0, 0, width, height);
    background.setColorAt(0.0, QColor(14, 32, 58));
    background.setColorAt(1.0, QColor(18, 92, 104));
    p.fillRect(image.rect(), background);

    // A bus signal running across the picture: dominant and recessive bits.
    QPainterPath signal;
    const int bits[] = {1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0};
    // The step is 480 / 24 = 20 pixels per bit, so the 24 bits span the full width.
    const double step = double(width) / (sizeof bits / sizeof bits[0]);
    double x = 0;
    // A 1 is drawn at y 196, higher in the picture than a 0 at 214.
    signal.moveTo(0, bits[0] ? 196 : 214);
    for (int bit : bits) {
        const double y = bit ? 196 : 214;
        // Each bit adds a point at its start and one at its end, so a change of level becomes a
        // vertical edge. Example: bit 1 runs from (0,196) to (20,196), then bit 0 adds (20,214).
        signal.lineTo(x, y);
        x += step;
        signal.lineTo(x, y);
    }
    p.setPen(QPen(QColor(110, 220, 200, 170), 2.0));
    p.drawPath(signal);

    // A stylised module: a chip outline with pins.
    p.setPen(QPen(QColor(230, 240, 245), 2.0));
    p.setBrush(QColor(255, 255, 255, 28));
    const QRectF chip(36, 52, 72, 72);
    p.drawRoundedRect(chip, 6, 6);
    for (int i = 0; i < 4; ++i) {
        // There are four pins per side, 15 pixels apart and starting 14 pixels in. With the top at
        // 52 they sit at 66, 81, 96 and 111, inside the 52 to 124 edge, and each reaches 10 pixels
        // out.
        const double offset = chip.top() + 14 + i * 15;
        p.drawLine(QPointF(chip.left() - 10, offset), QPointF(chip.left(), offset));
        p.drawLine(QPointF(chip.right(), offset), QPointF(chip.right() + 10, offset));
        const double across = chip.left() + 14 + i * 15;
        p.drawLine(QPointF(across, chip.top() - 10), QPointF(across, chip.top()));
        p.drawLine(QPointF(across, chip.bottom()), QPointF(across, chip.bottom() + 10));
    }
    p.setBrush(QColor(110, 220, 200));
    // With no pen, the centre dot has no outline.
    p.setPen(Qt::NoPen);
    p.drawEllipse(chip.center(), 10, 10);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(46);
    title.setBold(true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(title);
    p.setPen(QColor(245, 248, 250));
    p.drawText(QRectF(130, 50, width - 140, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KESTRUNE"));

    QFont subtitle(QStringLiteral("DejaVu Sans"));
    subtitle.setPixelSize(16);
    p.setFont(subtitle);
    p.setPen(QColor(190, 215, 225));
    p.drawText(QRectF(132, 104, width - 140, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Service tool for control modules"));

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(QColor(170, 195, 205));
    // Without a second argument the text is empty and nothing is drawn on the left. "Starting..."
    // shares the same rectangle, aligned right.
    const QString version = argc > 2 ? QStringLiteral("Version ") + QString::fromLocal8Bit(argv[2]) : QString();
    p.drawText(QRectF(20, height - 40, width - 40, 20), Qt::AlignLeft | Qt::AlignVCenter, version);
    p.drawText(QRectF(20, height - 40, width - 40, 20), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Starting..."));
    // Painting is finished before the encoder reads the image.
    p.end();

    std::vector<std::uint8_t> jpeg;
    if (!EncodeJpeg(image, jpeg, 88)) {
        std::fprintf(stderr, "splashgen: the picture could not be encoded\n");
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    // A short write counts as a failure, like a failed open.
    if (!out.open(QIODevice::WriteOnly) || out.write(reinterpret_cast<const char*>(jpeg.data()), qint64(jpeg.size())) != qint64(jpeg.size())) {
        std::fprintf(stderr, "splashgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
