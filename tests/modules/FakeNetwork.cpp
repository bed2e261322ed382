#include "tests/modules/FakeNetwork.h"

#include "network/NetworkExports.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// Shared by every export and read and written without a lock; only the error text is guarded.
TFakeNetState gState;
// One error text for the whole library, not one per thread: a thread-local
// object with a destructor in a library that is opened and closed again keeps
// the library half alive until the thread ends, which the leak checker's
// scan at exit trips over.
std::mutex gErrorLock;
std::string gLastError;

// Copies the configured error text into the last error and returns false, so an export can end
// with return Fail().
bool Fail()
{
    std::lock_guard lock(gErrorLock);
    gLastError = gState.errorText;
    return false;
}

// Zero-fills the whole fixed-size field before copying at most one byte less than its size, so the
// text is always terminated; longer text is cut off.
void CopyText(char* to, const std::string& text)
{
    std::memset(to, 0, NetworkAbi::kBoardTextSize);
    std::strncpy(to, text.c_str(), NetworkAbi::kBoardTextSize - 1);
}

} // namespace

extern "C" {

// Exported with default visibility so a test can find both functions in the loaded library.
__attribute__((visibility("default"))) TFakeNetState* FakeNetworkState() { return &gState; }
// Puts back a default-constructed state, dropping all counters, boards and answers.
__attribute__((visibility("default"))) void FakeNetworkReset() { gState = TFakeNetState{}; }

int EnumBoards()
{
    ++gState.enumCalls;
    return gState.boardCount;
}

// Always returns 1; the text is zero-filled to the error-text size and holds the message of the
// most recent Fail.
int GetLastErrorMsg(char* text)
{
    std::memset(text, 0, NetworkAbi::kErrorTextSize);
    std::lock_guard lock(gErrorLock);
    std::strncpy(text, gLastError.c_str(), NetworkAbi::kErrorTextSize - 1);
    return 1;
}

int SelectBoard(std::uint8_t*) { return 0; }

bool GetBoardStatus(std::uint8_t board, bool* acquired, bool* present)
{
    // A board at or past boardCount, or at 32 or above, is refused.
    if (board >= gState.boardCount || board >= 32)
        return false;
    *acquired = gState.acquired[board];
    *present = gState.present[board];
    return true;
}

int GetBoardInfo1(std::uint8_t board, char* vendor, char* name, char* extra)
{
    if (board >= gState.boardCount)
        return 0;
    // Counted only for existing boards; board 2, for example, reports "Vendor 2" and "Board 2".
    ++gState.info1Calls;
    CopyText(vendor, "Vendor " + std::to_string(board));
    CopyText(name, "Board " + std::to_string(board));
    CopyText(extra, "Extra");
    return 1;
}

bool GetBoardInfo2(std::uint8_t board, char* serial, char* version)
{
    if (board >= gState.boardCount)
        return false;
    ++gState.info2Calls;
    CopyText(serial, "SN" + std::to_string(board));
    CopyText(version, "1.0");
    return true;
}

bool AcquireFirstBoard(std::uint8_t* board)
{
    // Takes the first present board in index order and marks it acquired; with none, *board is
    // left untouched and no error text is set.
    for (int i = 0; i < gState.boardCount; ++i) {
        if (gState.present[i]) {
            gState.acquired[i] = true;
            *board = static_cast<std::uint8_t>(i);
            return true;
        }
    }
    return false;
}

bool ResetBoard(std::uint8_t board) { return board < gState.boardCount; }

bool AcquireBoard(std::uint8_t board)
{
    // Unlike the other checks, this failure sets the last error through Fail.
    if (board >= gState.boardCount || !gState.present[board])
        return Fail();
    gState.acquired[board] = true;
    return true;
}

bool ReleaseBoard(std::uint8_t board)
{
    if (board >= gState.boardCount)
        return false;
    gState.acquired[board] = false;
    return true;
}

bool ResetBoardTimeStamp(std::uint8_t) { return true; }

int SetCan(std::uint8_t, std::uint16_t bitRate, std::uint16_t idBits)
{
    // Records the settings and always reports 0.
    gState.lastBitRate = bitRate;
    gState.lastCanIdBits = idBits;
    return 0;
}

bool AcquireChannel(std::uint8_t, std::uint16_t channel)
{
    gState.lastChannel = channel;
    ++gState.acquireChannelCalls;
    return true;
}

bool ReleaseChannel(std::uint8_t, std::uint16_t channel)
{
    gState.lastChannel = channel;
    ++gState.releaseChannelCalls;
    return true;
}

std::int16_t OpenCanChannel(std::uint8_t, std::uint32_t txId, std::uint32_t rxId, std::uint32_t rxMask,
                            std::uint8_t idBits)
{
    gState.lastTxId = txId;
    gState.lastRxId = rxId;
    gState.lastRxMask = rxMask;
    gState.lastIdBits = idBits;
    // Returns a fixed channel handle, 3 for CAN and 4 for KWP below, so tests can tell which open
    // was used.
    return 3;
}

std::int16_t OpenKwpChannel(std::uint8_t, std::uint32_t txId, std::uint32_t rxId, std::uint8_t source,
                            std::uint8_t target)
{
    gState.lastTxId = txId;
    gState.lastRxId = rxId;
    gState.lastSource = source;
    gState.lastTarget = target;
    return 4;
}

bool SetChannel(std::uint8_t, std::uint16_t channel, std::int16_t timeOut, std::int16_t queue,
                std::uint8_t idPrefix)
{
    gState.lastChannel = channel;
    gState.lastTimeOut = timeOut;
    gState.lastQueue = queue;
    gState.lastIdPrefix = idPrefix;
    return true;
}

#ifndef FAKE_NETWORK_WITHOUT_FLUSH
// Left out when FAKE_NETWORK_WITHOUT_FLUSH is defined, giving a library without this export.
bool FlushQueues(std::uint8_t, std::uint16_t) { return true; }
#endif

bool Send(std::uint8_t, std::uint16_t channel, const std::uint8_t* data, std::uint16_t len)
{
    ++gState.sendCalls;
    gState.lastChannel = channel;
    gState.lastSendLength = len;
    // Copies at most sizeof lastSend bytes, while lastSendLength keeps the full requested length.
    std::memcpy(gState.lastSend, data, len < sizeof gState.lastSend ? len : sizeof gState.lastSend);
    // The call is counted and recorded even when failTransfers makes it fail.
    return gState.failTransfers ? Fail() : true;
}

bool Receive(std::uint8_t, std::uint16_t channel, std::uint8_t* data, std::uint16_t* len, std::uint32_t* timestamp)
{
    gState.lastChannel = channel;
    if (gState.failTransfers)
        return Fail();
    // Copies the whole answer array whatever answerLength says, so the caller's buffer must hold
    // sizeof answer bytes.
    std::memcpy(data, gState.answer, sizeof gState.answer);
    *len = gState.answerLength;
    *timestamp = gState.timeStamp;
    return true;
}

bool SendReceive(std::uint8_t board, std::uint16_t channel, const std::uint8_t* tx, std::uint16_t txLen,
                 std::uint8_t* rx, std::uint16_t* rxLen, std::uint32_t* timestamp)
{
    // A failed send stops the exchange before any receive.
    if (!Send(board, channel, tx, txLen))
        return false;
    return Receive(board, channel, rx, rxLen, timestamp);
}

std::uint32_t GetChannelInfo(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t challenge)
{
    const std::uint32_t answer = NetworkAbi::PeerCheck(challenge);
    // With wrongPeer set, the answer is off by one from PeerCheck's, so the caller's check of the
    // peer fails.
    return gState.wrongPeer ? answer + 1 : answer;
}

} // extern "C"
