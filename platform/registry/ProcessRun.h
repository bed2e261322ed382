// Starting a program and waiting for its end. The arguments go to the
// program as a list, each as it is; no shell ever sees them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starts `program` with `arguments`. Without wait the program runs on by
// itself and the call returns at once. With wait the call returns once the
// program has ended: the process is polled every `pollMs`, and `idle` (when
// set) runs after each poll that finds it still running, so that a window
// can stay alive meanwhile. The program's output goes to this process's own.
// False when the program cannot be started (then nothing is waited for).
// With wait and `end`, `end` says how the program ended.
struct TProgramEnd {
    bool Normal = false; // it returned from main (not killed by a signal)
    int ExitCode = -1;   // its exit code when Normal
};
bool StartProgram(const QString& program, const QStringList& arguments, bool wait,
                  const std::function<void()>& idle = {}, int pollMs = 250, TProgramEnd* end = nullptr);
