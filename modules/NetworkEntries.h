// The 22 entry points of the communication library as bound at run time,
// held together so that every board proxy of one binding calls the same
// library.
#pragma once

#include "network/NetworkExports.h"

#include <string>

struct TNetworkEntries {
    NetworkAbi::TEnumBoards EnumBoards = nullptr;
    NetworkAbi::TSelectBoard SelectBoard = nullptr;
    NetworkAbi::TGetLastErrorMsg GetLastErrorMsg = nullptr;
    NetworkAbi::TGetBoardStatus GetBoardStatus = nullptr;
    NetworkAbi::TGetBoardInfo1 GetBoardInfo1 = nullptr;
    NetworkAbi::TGetBoardInfo2 GetBoardInfo2 = nullptr;
    NetworkAbi::TAcquireFirstBoard AcquireFirstBoard = nullptr;
    NetworkAbi::TAcquireBoard AcquireBoard = nullptr;
    NetworkAbi::TReleaseBoard ReleaseBoard = nullptr;
    NetworkAbi::TResetBoard ResetBoard = nullptr;
    NetworkAbi::TResetBoardTimeStamp ResetBoardTimeStamp = nullptr;
    NetworkAbi::TSetCan SetCan = nullptr;
    NetworkAbi::TAcquireChannel AcquireChannel = nullptr;
    NetworkAbi::TReleaseChannel ReleaseChannel = nullptr;
    NetworkAbi::TOpenCanChannel OpenCanChannel = nullptr;
    NetworkAbi::TOpenKwpChannel OpenKwpChannel = nullptr;
    NetworkAbi::TSetChannel SetChannel = nullptr;
    NetworkAbi::TFlushQueues FlushQueues = nullptr;
    NetworkAbi::TSend Send = nullptr;
    NetworkAbi::TReceive Receive = nullptr;
    NetworkAbi::TSendReceive SendReceive = nullptr;
    NetworkAbi::TGetChannelInfo GetChannelInfo = nullptr;

    // The calling thread's last error text of the library ("" when unbound).
    std::string LastErrorText() const;
};

// "Communication error (" + the calling thread's library error text + ")".
// Must run on the thread whose call failed, right after the call: the
// library keeps its error text per thread. A request the proxy itself refused
// (too long) names that reason instead.
void CommunicationError(const TNetworkEntries& entries, std::string& text);
