// A round indicator lamp: lit in its on colour, dark in its off colour, with
// an optional caption right of the lamp. In flashing mode a lit lamp goes dark
// and lit again with the shared flash timer (FlashTimer.h), in step with
// everything else that flashes. Used by the dashboard's LED item, the script
// editor's "Running" lamp and the lamps of the list items. Main thread only.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QMetaObject>
#include <QWidget>

#include <string>

class TLed : public QWidget {
    Q_OBJECT
public:
    explicit TLed(QWidget* parent = nullptr);
    ~TLed() override;

    bool Lit() const { return FLit; }
    void SetLit(bool lit);
    // The on colour.
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    // The off colour; an invalid colour (the default) is a dark shade of the
    // on colour.
    QColor ColorOff() const { return FColorOff; }
    void SetColorOff(const QColor& color);
    // Written right of the lamp (Windows-1252).
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    bool Flashing() const { return FFlashing; }
    void SetFlashing(bool on);
    // What the lamp shows now: lit, and not in the dark phase of flashing.
    bool Shown() const;
    // The colour the lamp is painted in now.
    QColor ShownColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FollowFlash();
    // The lamp drawn at `offset` inside a picture of side + 3 pixels.
    static QPixmap LampPixmap(int side, const QPointF& offset, bool shown, const QColor& fill, qreal ratio);

    bool FLit = false;
    bool FFlashing = false;
    QColor FColor = Qt::green;
    QColor FColorOff;
    std::string FCaption;
    QMetaObject::Connection FFlashConnection;
};
