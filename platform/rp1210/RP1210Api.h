// The RP1210 adapter interface as the communication library calls it: the
// eight functions every adapter maker's library exports, with the widths of
// their arguments. Codes 128 and above are errors.
#pragma once

#include <cstdint>

namespace rp1210 {

using TClientConnect = std::int16_t (*)(void* window, std::int16_t deviceId, const char* protocol,
                                        std::int32_t txBufferSize, std::int32_t rxBufferSize,
                                        std::int16_t appPacketizing);
using TClientDisconnect = std::int16_t (*)(std::int16_t clientId);
using TSendMessage = std::int16_t (*)(std::int16_t clientId, const char* message, std::int16_t length,
                                      std::int16_t notify, std::int16_t block);
using TReadMessage = std::int16_t (*)(std::int16_t clientId, char* message, std::int16_t bufferSize,
                                      std::int16_t block);
using TSendCommand = std::int16_t (*)(std::int16_t command, std::int16_t clientId, char* data,
                                      std::int16_t size);
using TReadVersion = void (*)(char* dllMajor, char* dllMinor, char* apiMajor, char* apiMinor);
using TGetErrorMsg = std::int16_t (*)(std::int16_t code, char* text);
using TGetHardwareStatus = std::int16_t (*)(std::int16_t clientId, char* info, std::int16_t size,
                                            std::int16_t block);

// Not one of the eight: a wake-up a library may export besides them (the
// stand-ins on the simulated bus do). RP1210_WaitForMessage(client, ms) waits
// up to ms milliseconds for a frame to arrive for the client, or less when
// one is readable already; it reads nothing, so frames are still taken in
// their order by RP1210_ReadMessage. 0 (whether or not a frame came), or an
// error code.
using TWaitForMessage = std::int16_t (*)(std::int16_t clientId, std::int16_t timeoutMs);

// Commands of RP1210_SendCommand used here.
inline constexpr std::int16_t kCommandSetAllFiltersToPass = 3;
inline constexpr std::int16_t kCommandSetCanFilter = 5;
inline constexpr std::int16_t kCommandEcho = 16;

// Result codes.
inline constexpr std::int16_t kErrInvalidClient = 129;
inline constexpr std::int16_t kErrClientAreaFull = 131;
inline constexpr std::int16_t kErrInvalidDevice = 134;
inline constexpr std::int16_t kErrInvalidProtocol = 136;
inline constexpr std::int16_t kErrTxQueueFull = 137;
inline constexpr std::int16_t kErrMessageTooLong = 141;
inline constexpr std::int16_t kErrHardwareNotResponding = 142;
inline constexpr std::int16_t kErrCommandNotSupported = 143;
inline constexpr std::int16_t kErrInvalidCommand = 144;
inline constexpr std::int16_t kErrClientDisconnected = 148;
inline constexpr std::int16_t kErrDllNotInitialized = 128;
inline constexpr std::int16_t kErrCodeNotFound = 154;

} // namespace rp1210
