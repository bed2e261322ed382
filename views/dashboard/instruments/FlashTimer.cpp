#include "views/dashboard/instruments/FlashTimer.h"

#include <QTimer>

namespace {

QTimer* gTimer = nullptr;
bool gPhase = true;

} // namespace

QTimer* FlashTimer()
{
    if (!gTimer) {
        gTimer = new QTimer();
        gTimer->setInterval(FlashInterval);
        // Connected before any user, so every flashing widget sees the new phase.
        QObject::connect(gTimer, &QTimer::timeout, [] { gPhase = !gPhase; });
        gTimer->start();
    }
    return gTimer;
}

bool FlashTimerExists()
{
    return gTimer != nullptr;
}

bool FlashPhase()
{
    return gPhase;
}

void ReleaseFlashTimer()
{
    if (!gTimer)
        return;
    gTimer->stop();
    delete gTimer;
    gTimer = nullptr;
    gPhase = true;
}
