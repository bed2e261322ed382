// The communication library's exported C functions, shared by the library
// and by the program that loads it: prototypes with their exact argument
// widths, function-pointer types, the buffer sizes callers provide, and the
// mixing function of the peer check.
//
// Conventions across the boundary: a board is an 8-bit index into the
// library's board list (at most 24), a channel a 16-bit index into a board's
// channel list (at most 512). Texts and received data are copied into buffers
// that the caller owns; nothing is allocated for the caller.
#pragma once

#include "tree/KeySettings.h"

#include <cstddef>
#include <cstdint>

#if defined(KESTRUNE_NETWORK_BUILD)
#define NETWORK_EXPORT __attribute__((visibility("default")))
#else
#define NETWORK_EXPORT
#endif

extern "C" {

// Enables the enumeration threads, waits for their first runs, returns the
// number of listed boards.
NETWORK_EXPORT int EnumBoards();
// Copies the calling thread's last error text (kErrorTextSize bytes); 1.
NETWORK_EXPORT int GetLastErrorMsg(char* text);
NETWORK_EXPORT int SelectBoard(std::uint8_t* board);
NETWORK_EXPORT bool GetBoardStatus(std::uint8_t board, bool* acquired, bool* present);
// Each text buffer holds kBoardTextSize bytes.
NETWORK_EXPORT int GetBoardInfo1(std::uint8_t board, char* vendor, char* name, char* extra);
NETWORK_EXPORT bool GetBoardInfo2(std::uint8_t board, char* serial, char* version);
NETWORK_EXPORT bool AcquireFirstBoard(std::uint8_t* board);
NETWORK_EXPORT bool ResetBoard(std::uint8_t board);
NETWORK_EXPORT bool AcquireBoard(std::uint8_t board);
NETWORK_EXPORT bool ReleaseBoard(std::uint8_t board);
NETWORK_EXPORT bool ResetBoardTimeStamp(std::uint8_t board);
// Always 0; a refused setting shows only in the last error text.
NETWORK_EXPORT int SetCan(std::uint8_t board, std::uint16_t bitRateKbit, std::uint16_t idBits);
NETWORK_EXPORT bool AcquireChannel(std::uint8_t board, std::uint16_t channel);
NETWORK_EXPORT bool ReleaseChannel(std::uint8_t board, std::uint16_t channel);
// idBits 255: the board's identifier length. The channel's index, or -1.
NETWORK_EXPORT std::int16_t OpenCanChannel(std::uint8_t board, std::uint32_t txId, std::uint32_t rxId,
                                           std::uint32_t rxMask, std::uint8_t idBits);
NETWORK_EXPORT std::int16_t OpenKwpChannel(std::uint8_t board, std::uint32_t txId, std::uint32_t rxId,
                                           std::uint8_t source, std::uint8_t target);
// timeOutMs < 0 keeps the time-out, queueCapacity <= 0 keeps the queue.
NETWORK_EXPORT bool SetChannel(std::uint8_t board, std::uint16_t channel, std::int16_t timeOutMs,
                               std::int16_t queueCapacity, std::uint8_t idPrefix);
NETWORK_EXPORT bool FlushQueues(std::uint8_t board, std::uint16_t channel);
NETWORK_EXPORT bool Send(std::uint8_t board, std::uint16_t channel, const std::uint8_t* data, std::uint16_t len);
// data: kCanFrameSize bytes (kCanFramePrefixedSize with the identifier
// prefix) on a CAN channel, kKwpAnswerSize on a KWP2000 channel. The value of
// *len on entry is not a capacity.
NETWORK_EXPORT bool Receive(std::uint8_t board, std::uint16_t channel, std::uint8_t* data, std::uint16_t* len,
                            std::uint32_t* timestamp);
NETWORK_EXPORT bool SendReceive(std::uint8_t board, std::uint16_t channel, const std::uint8_t* tx,
                                std::uint16_t txLen, std::uint8_t* rx, std::uint16_t* rxLen,
                                std::uint32_t* timestamp);
// The peer check: NetworkAbi::PeerCheck(challenge); the first three values
// are not used.
NETWORK_EXPORT std::uint32_t GetChannelInfo(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                                            std::uint32_t challenge);

} // extern "C"

namespace NetworkAbi {

inline constexpr const char* kLibraryFileName = "network.dll";

inline constexpr int kMaxBoards = 24;
inline constexpr int kMaxChannels = 512;
inline constexpr std::size_t kBoardTextSize = 256;        // 255 characters and the zero
inline constexpr std::size_t kErrorTextSize = 262;        // 261 characters and the zero
inline constexpr std::size_t kCanFrameSize = 8;
inline constexpr std::size_t kCanFramePrefixedSize = 12;  // 4 identifier bytes, then 8 data bytes
inline constexpr std::size_t kKwpMaxPayload = 1024;
inline constexpr std::size_t kKwpAnswerSize = 1026;       // 2-byte big-endian length, then the payload
inline constexpr std::uint8_t kIdBitsOfBoard = 255;
inline constexpr std::uint32_t kNoRxId = 0xFFFFFFFFu;

// What GetChannelInfo answers for a challenge: the exclusive-or of the
// challenge's low 16 bits times each of the eight multipliers kept with the
// other fixed keys. A check that the other side is the matching peer; it does
// not authenticate anything.
inline std::uint32_t PeerCheck(std::uint32_t challenge) { return Keys::PeerCheckAnswer(challenge); }

using TEnumBoards = decltype(&EnumBoards);
using TGetLastErrorMsg = decltype(&GetLastErrorMsg);
using TSelectBoard = decltype(&SelectBoard);
using TGetBoardStatus = decltype(&GetBoardStatus);
using TGetBoardInfo1 = decltype(&GetBoardInfo1);
using TGetBoardInfo2 = decltype(&GetBoardInfo2);
using TAcquireFirstBoard = decltype(&AcquireFirstBoard);
using TResetBoard = decltype(&ResetBoard);
using TAcquireBoard = decltype(&AcquireBoard);
using TReleaseBoard = decltype(&ReleaseBoard);
using TResetBoardTimeStamp = decltype(&ResetBoardTimeStamp);
using TSetCan = decltype(&SetCan);
using TAcquireChannel = decltype(&AcquireChannel);
using TReleaseChannel = decltype(&ReleaseChannel);
using TOpenCanChannel = decltype(&OpenCanChannel);
using TOpenKwpChannel = decltype(&OpenKwpChannel);
using TSetChannel = decltype(&SetChannel);
using TFlushQueues = decltype(&FlushQueues);
using TSend = decltype(&Send);
using TReceive = decltype(&Receive);
using TSendReceive = decltype(&SendReceive);
using TGetChannelInfo = decltype(&GetChannelInfo);

// The 22 names, in the order of the export table.
inline constexpr const char* kExportNames[] = {
    "EnumBoards",     "GetLastErrorMsg",   "SelectBoard",    "GetBoardStatus",  "GetBoardInfo1",
    "GetBoardInfo2",  "AcquireFirstBoard", "ResetBoard",     "AcquireBoard",    "ReleaseBoard",
    "ResetBoardTimeStamp", "SetCan",       "AcquireChannel", "ReleaseChannel",  "OpenCanChannel",
    "OpenKwpChannel", "SetChannel",        "FlushQueues",    "Send",            "Receive",
    "SendReceive",    "GetChannelInfo",
};
inline constexpr std::size_t kExportCount = sizeof(kExportNames) / sizeof(kExportNames[0]);
static_assert(kExportCount == 22);

} // namespace NetworkAbi
