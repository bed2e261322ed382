// The borderless picture shown while the program starts: "Splash.jpg"
// beside the program or, failing that, the picture built into the program.
// It releases itself when its timer fires (the start-up enables the timer
// once the logon is done).
#pragma once

#include <QWidget>

class QTimer;
class TImage;

class TFormSplash : public QWidget {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* owner = nullptr);
    ~TFormSplash() override;

    TImage* Image = nullptr;
    QTimer* Timer = nullptr; // 2000 ms, disabled until enabled by the start-up

    void TimerTimer();

    // Shows the window and paints it at once, before the start-up's long
    // work keeps the event loop from painting it. Painted once: the show of a
    // splash window handles its first exposure, which paints it.
    void ShowAndPaint();

    // The bytes of the picture built into the program (empty when missing).
    static QByteArray BuiltInPicture();

protected:
    void showEvent(QShowEvent* event) override;
};

// The splash window while it exists, else null.
extern TFormSplash* FormSplash;
