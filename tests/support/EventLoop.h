// Helpers for tests that need the main thread's event loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs the main thread's events until `done` holds or `timeoutMs` passed;
// returns whether `done` held.
inline bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Waits (on the main thread's event loop) for a modal window to show and
// hands it to `handle` once. Returns the timer; it stops itself.
inline QTimer* OnNextModal(const std::function<void(QWidget*)>& handle, int periodMs = 20)
{
    auto* timer = new QTimer;
    timer->setInterval(periodMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        handle(modal);
    });
    timer->start();
    return timer;
}
