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

    // The bytes of the picture built into the program (empty when missing).
    static QByteArray BuiltInPicture();

protected:
    void showEvent(QShowEvent* event) override;
};

// The splash window while it exists, else null.
extern TFormSplash* FormSplash;
