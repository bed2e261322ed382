// The picture element of the program's windows: a widget that shows one
// bitmap, either unscaled at its top left or stretched over the whole widget,
// and that reports mouse presses and moves in its own coordinates.
#pragma once

#include <QImage>
#include <QWidget>

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    const QImage& Bitmap() const { return FBitmap; }
    // Replaces the bitmap (a null image empties the element); with AutoSize
    // the element takes the bitmap's size.
    void SetBitmap(const QImage& bitmap);
    bool Empty() const { return FBitmap.isNull(); }

    // Stretch: the bitmap is drawn over the whole element, else unscaled.
    bool Stretch() const { return FStretch; }
    void SetStretch(bool stretch);
    // AutoSize: the element follows the bitmap's size.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool autoSize);

    QSize sizeHint() const override;

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint point);
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage FBitmap;
    bool FStretch = false;
    bool FAutoSize = false;
};
