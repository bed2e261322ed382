#include "views/dashboard/instruments/Led.h"

#include "tree/TextCodec.h"
#include "views/dashboard/instruments/FlashTimer.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLamp = 18;
constexpr int kGap = 4;

} // namespace

TLed::TLed(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

TLed::~TLed()
{
    QObject::disconnect(FFlashConnection);
}

void TLed::SetLit(bool lit)
{
    if (FLit == lit)
        return;
    FLit = lit;
    FollowFlash();
    update();
}

void TLed::SetColor(const QColor& color)
{
    if (FColor == color)
        return;
    FColor = color;
    update();
}

void TLed::SetColorOff(const QColor& color)
{
    if (FColorOff == color)
        return;
    FColorOff = color;
    update();
}

void TLed::SetCaption(const std::string& caption)
{
    if (FCaption == caption)
        return;
    FCaption = caption;
    updateGeometry();
    update();
}

void TLed::SetFlashing(bool on)
{
    if (FFlashing == on)
        return;
    FFlashing = on;
    FollowFlash();
    update();
}

// Only a lit, flashing lamp listens to the timer, so a page of dark lamps
// costs the timer nothing (and never creates it).
void TLed::FollowFlash()
{
    const bool follow = FLit && FFlashing;
    if (follow == static_cast<bool>(FFlashConnection))
        return;
    if (follow)
        FFlashConnection = connect(FlashTimer(), &QTimer::timeout, this, qOverload<>(&QWidget::update));
    else {
        QObject::disconnect(FFlashConnection);
        FFlashConnection = {};
    }
}

bool TLed::Shown() const
{
    return FLit && (!FFlashing || FlashPhase());
}

QColor TLed::ShownColor() const
{
    if (Shown())
        return FColor;
    return FColorOff.isValid() ? FColorOff : FColor.darker(350);
}

QSize TLed::sizeHint() const
{
    if (FCaption.empty())
        return QSize(kLamp, kLamp);
    return QSize(kLamp + kGap + fontMetrics().horizontalAdvance(ToQt(FCaption)) + 2,
                 std::max(kLamp, fontMetrics().height()));
}

QPixmap TLed::LampPixmap(int side, const QPointF& offset, bool shown, const QColor& fill, qreal ratio)
{
    // A radial gradient costs the raster painter a square root a pixel: a
    // page of lamps would spend most of its refresh on them. Lamps of one
    // look share one picture.
    const QString key = QStringLiteral("kestrune-led:%1:%2:%3:%4:%5:%6")
                            .arg(side)
                            .arg(offset.x())
                            .arg(offset.y())
                            .arg(shown ? 1 : 0)
                            .arg(fill.rgba())
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    const int extent = side + 3;
    pixmap = QPixmap(QSize(extent, extent) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r(offset, QSizeF(side, side));
        QRadialGradient gradient(r.center() - QPointF(side / 5.0, side / 5.0), side / 1.5);
        gradient.setColorAt(0, shown ? fill.lighter(160) : fill.lighter(130));
        gradient.setColorAt(1, fill);
        painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        painter.setBrush(gradient);
        painter.drawEllipse(r);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void TLed::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The lamp fills the height at the left; the caption takes the rest.
    const int side = std::max(2, std::min(width(), height()) - 4);
    const QRectF r(FCaption.empty() ? (width() - side) / 2.0 : 2.0, (height() - side) / 2.0, side, side);
    // The picture starts a pixel before the lamp, on whole pixels; the lamp
    // keeps its place inside it to the half pixel.
    const QPoint origin(static_cast<int>(std::floor(r.left())) - 1, static_cast<int>(std::floor(r.top())) - 1);
    painter.drawPixmap(origin, LampPixmap(side, r.topLeft() - QPointF(origin), Shown(), ShownColor(),
                                          devicePixelRatioF()));
    if (!FCaption.empty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        const QRectF text(r.right() + kGap, 0, std::max(0.0, width() - r.right() - kGap), height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, ToQt(FCaption));
    }
}
