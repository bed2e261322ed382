/*
 * Starts a program either detached or as a child that it waits for, polling so that the caller's
 * idle callback runs between polls, and reports how the child ended.
 */
#include "platform/registry/ProcessRun.h"

#include <QProcess>

bool StartProgram(const QString& program, const QStringList& arguments, bool wait,
                  const std::function<void()>& idle, int pollMs, TProgramEnd* end)
{
    if (end)
        *end = TProgramEnd{};
    if (program.isEmpty())
        return false;
    if (!wait)
        return QProcess::startDetached(program, arguments);

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return false;
    process.closeWriteChannel(); // nothing is typed into it
    while (!process.waitForFinished(pollMs)) {
        // waitForFinished also returns false when the process has already stopped running, so this
        // check ends the loop then.
        if (process.state() == QProcess::NotRunning)
            break;
        if (idle)
            idle();
    }
    if (end) {
        end->Normal = process.exitStatus() == QProcess::NormalExit;
        end->ExitCode = end->Normal ? process.exitCode() : -1;
    }
    return true;
}
