#include "views/dashboard/actions/FrameCanvasButtons.h"

#include "tree/TextCodec.h"
#include "tree/WidgetUtils.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include <algorithm>

// ---- Push button ---------------------------------------------------------------------------

TCanvasPushButton::TCanvasPushButton(QWidget* parent) : QPushButton(parent) {}

void TCanvasPushButton::mousePressEvent(QMouseEvent* event)
{
    QPointer<TCanvasPushButton> self(this);
    const Qt::MouseButton button = event->button();
    emit MouseDown(button);
    // The press's command may have closed the window that showed the button.
    if (self)
        QPushButton::mousePressEvent(event);
}

void TCanvasPushButton::mouseReleaseEvent(QMouseEvent* event)
{
    QPointer<TCanvasPushButton> self(this);
    const Qt::MouseButton button = event->button();
    // The click (and its command) comes before the release's.
    QPushButton::mouseReleaseEvent(event);
    if (self)
        emit MouseUp(button);
}

// ---- Button item ----------------------------------------------------------------------------

TFrameCanvasButton::TFrameCanvasButton(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasButton"), FButton(new TCanvasPushButton)
{
    SourceKind = 2;
    FButton->setText(QStringLiteral("Button"));
    SetInnerControl(FButton);
    connect(FButton, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonClick(); }); });
    connect(FButton, &TCanvasPushButton::MouseDown, this, [this] { Guarded([this] { ButtonMouseDown(); }); });
    connect(FButton, &TCanvasPushButton::MouseUp, this, [this] { Guarded([this] { ButtonMouseUp(); }); });
}

void TFrameCanvasButton::LoadProperties()
{
    FButton->setText(ToQt(ReadText("Caption", "")));
    FButton->setToolTip(ToQt(ReadText("Hint", "")));
    OnMouseUp = ReadText("OnMouseUp", "");
    OnMouseDown = ReadText("OnMouseDown", "");
}

void TFrameCanvasButton::SaveProperties()
{
    WriteText("Caption", FromQt(FButton->text()));
    WriteText("Hint", FromQt(FButton->toolTip()));
    WriteText("OnMouseUp", OnMouseUp);
    WriteText("OnMouseDown", OnMouseDown);
}

void TFrameCanvasButton::ButtonClick()
{
    RunEvent(Source);
}

void TFrameCanvasButton::ButtonMouseDown()
{
    // When the command fails, the modal "Error" box takes the release, so
    // this press's OnMouseUp does not run (the platform's behaviour, kept).
    RunEvent(OnMouseDown);
}

void TFrameCanvasButton::ButtonMouseUp()
{
    RunEvent(OnMouseUp);
}

// ---- Hot spot area --------------------------------------------------------------------------

THotSpotArea::THotSpotArea(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(0, 0);
}

void THotSpotArea::SetMarkerShown(bool shown)
{
    if (FMarker == shown)
        return;
    FMarker = shown;
    update();
}

void THotSpotArea::paintEvent(QPaintEvent*)
{
    if (!FMarker)
        return;
    // The marker: a dashed outline and a target at the centre, so that the
    // designer sees where the spot lies over the picture.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    painter.setPen(QPen(QColor(0, 0, 160), 1, Qt::DashLine));
    painter.setBrush(QColor(255, 255, 0, 70));
    painter.drawRect(r);
    const int size = std::min(16, std::min(width(), height()) / 2);
    if (size >= 4) {
        const QPoint c = r.center();
        painter.setPen(QPen(QColor(200, 0, 0), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, size / 2, size / 2);
        painter.drawLine(c.x() - size, c.y(), c.x() + size, c.y());
        painter.drawLine(c.x(), c.y() - size, c.x(), c.y() + size);
    }
}

void THotSpotArea::mousePressEvent(QMouseEvent* event)
{
    FPressed = event->button() == Qt::LeftButton;
    QPointer<THotSpotArea> self(this);
    emit MouseDown(event->button());
    if (self)
        event->accept();
}

void THotSpotArea::mouseReleaseEvent(QMouseEvent* event)
{
    QPointer<THotSpotArea> self(this);
    const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    // The platform's order: the click, then the release.
    if (click)
        emit Clicked();
    if (self)
        emit MouseUp(event->button());
}

// ---- Hot spot item --------------------------------------------------------------------------

TFrameCanvasHotSpot::TFrameCanvasHotSpot(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasHotSpot"), FArea(new THotSpotArea)
{
    SourceKind = 2;
    Transparent = true;
    DoubleClickEdits = true;
    // The hot area is a picture, no container: sub-items sit in the frame.
    InnerWindowed = false;
    DesignCursor = CursorHandPoint;
    setMinimumSize(0, 0);
    setCursor(Qt::PointingHandCursor);
    SetInnerControl(FArea);
    connect(FArea, &THotSpotArea::Clicked, this, [this] { Guarded([this] { HotSpotClick(); }); });
    connect(FArea, &THotSpotArea::MouseDown, this,
            [this](Qt::MouseButton button) { Guarded([this, button] { ImageMouseDown(button); }); });
    connect(FArea, &THotSpotArea::MouseUp, this, [this] { Guarded([this] { ImageMouseUp(); }); });
}

void TFrameCanvasHotSpot::LoadProperties()
{
    Hint = ReadText("Hint", "");
    OnClick = ReadText("OnClick", "");
    OnMouseDown = ReadText("OnMouseDown", "");
    OnMouseUp = ReadText("OnMouseUp", "");
    DeactivateDelay = ReadInt("DeactivateDelay", -1);
    ApplyHint();
}

void TFrameCanvasHotSpot::SaveProperties()
{
    WriteText("Hint", Hint);
    WriteText("OnClick", OnClick);
    WriteText("OnMouseDown", OnMouseDown);
    WriteText("OnMouseUp", OnMouseUp);
    WriteInt("DeactivateDelay", DeactivateDelay);
}

void TFrameCanvasHotSpot::ApplyHint()
{
    setToolTip(ToQt(Hint));
    FArea->setToolTip(ToQt(Hint));
}

void TFrameCanvasHotSpot::SetEditingMode(bool on, bool recurse)
{
    TFrameCanvas::SetEditingMode(on, recurse);
    FArea->SetMarkerShown(IsEditing());
    update();
}

void TFrameCanvasHotSpot::paintEvent(QPaintEvent* event)
{
    // Outside editing mode only what lies under the spot is seen.
    if (IsEditing())
        TFrameCanvas::paintEvent(event);
}

void TFrameCanvasHotSpot::mousePressEvent(QMouseEvent* event)
{
    // The frame's border around the area answers as the area does.
    FPressed = event->button() == Qt::LeftButton;
    const Qt::MouseButton button = event->button();
    Guarded([this, button] { ImageMouseDown(button); });
}

void TFrameCanvasHotSpot::mouseReleaseEvent(QMouseEvent* event)
{
    QPointer<TFrameCanvasHotSpot> self(this);
    const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    if (click)
        Guarded([this] { HotSpotClick(); });
    if (self)
        Guarded([this] { ImageMouseUp(); });
}

void TFrameCanvasHotSpot::HotSpotClick()
{
    TWaitCursor wait;
    // The event runner shows "Execute " + command while it runs.
    RunEvent(OnClick.empty() ? Source : OnClick);
}

void TFrameCanvasHotSpot::ImageMouseDown(Qt::MouseButton button)
{
    if (OnMouseDown.empty() || button != Qt::LeftButton)
        return;
    TWaitCursor wait;
    QPointer<TFrameCanvasHotSpot> self(this);
    RunEvent(OnMouseDown);
    if (!self)
        return;
    const int delay = DeactivateWait(DeactivateDelay);
    if (delay <= 0)
        return;
    // A momentary switch: off again after the delay. When OnMouseDown failed,
    // the modal "Error" box has taken the release, so this is the only
    // OnMouseUp that runs (the platform's behaviour, kept).
    QThread::msleep(static_cast<unsigned long>(delay));
    if (self)
        RunEvent(OnMouseUp);
}

int TFrameCanvasHotSpot::DeactivateWait(int stored)
{
    // The wait blocks the program, so a document value is held to ten
    // seconds; the stored value stays as it is.
    return std::clamp(stored, 0, MaxDeactivateDelay);
}

void TFrameCanvasHotSpot::ImageMouseUp()
{
    if (OnMouseUp.empty())
        return;
    TWaitCursor wait;
    RunEvent(OnMouseUp);
}
