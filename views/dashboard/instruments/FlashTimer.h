// The one timer that makes everything on the screen flash together (the LEDs
// in flashing mode, the script editor's "Running" lamp while a script is
// held). Created on first need; the main window releases it when it closes.
// Main thread only.
#pragma once

class QTimer;

// The flash period: the phase turns every this many milliseconds.
constexpr int FlashInterval = 250;

// The shared timer, created (and started) on the first call.
QTimer* FlashTimer();
// Whether the timer exists (for the main window's close and for tests).
bool FlashTimerExists();
// The current phase: lit or dark for everything that flashes.
bool FlashPhase();
// Stops and frees the timer; a later FlashTimer() makes a new one.
void ReleaseFlashTimer();
