/*
 * Forwards log lines, the busy cursor and message handling to the window's connections, each doing
 * nothing when the connection is unset.
 */
#include "updater/UpdateState.h"

void TUpdateState::AddLog(const QString& text, int position) const
{
    if (Log)
        Log(text, position);
}

void TUpdateState::LeaveUndone(const QString& reason)
{
    ++LeftUndone;
    AddLog(reason);
}

void TUpdateState::SetBusy(bool busy) const
{
    if (Busy)
        Busy(busy);
}

void TUpdateState::HandleMessages() const
{
    if (ProcessMessages)
        ProcessMessages();
}
