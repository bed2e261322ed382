// The dashboard's toggle switch: a vertical two-state switch, "1" above and
// "0" below, its lever up when on. A click or the space key flips it and
// emits StatusChanged; the program's SetOn never emits.
#pragma once

#include <QWidget>

class TToggleSwitch : public QWidget {
    Q_OBJECT
public:
    explicit TToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(40, 80); }

    bool On() const { return FOn; }
    void SetOn(bool on);
    // A user's flip: the state turns and StatusChanged is emitted.
    void UserToggle();

signals:
    void StatusChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool FOn = false;
};
