// The calls of the USB bridge library "SiUSBXp.dll" as this system uses
// them, shared by the binding and our stand-in library. Results are 0 on
// success, otherwise one of the status codes below.
#pragma once

#include <cstdint>

namespace usbxp {

using THandle = std::uintptr_t;  // 0 never names an open device
using TStatus = std::int32_t;

inline constexpr TStatus kSuccess = 0;
inline constexpr TStatus kInvalidHandle = 1;
inline constexpr TStatus kReadError = 2;
inline constexpr TStatus kWriteError = 4;
inline constexpr TStatus kResetError = 5;
inline constexpr TStatus kInvalidParameter = 6;
inline constexpr TStatus kInvalidRequestLength = 7;
inline constexpr TStatus kDeviceIoFailed = 8;
inline constexpr TStatus kInvalidBaudRate = 9;
inline constexpr TStatus kFunctionNotSupported = 10;
inline constexpr TStatus kGlobalDataError = 11;
inline constexpr TStatus kSystemErrorCode = 12;
inline constexpr TStatus kReadTimedOut = 13;
inline constexpr TStatus kWriteTimedOut = 14;
inline constexpr TStatus kIoPending = 15;
inline constexpr TStatus kDeviceNotFound = 255;

// Options of SI_GetProductString.
inline constexpr std::uint32_t kDescription = 1;
inline constexpr std::uint32_t kLinkName = 2;
inline constexpr std::uint32_t kVid = 3;
inline constexpr std::uint32_t kPid = 4;
// Product strings are written into buffers of this size (255 characters
// and the zero).
inline constexpr std::uint32_t kProductStringSize = 256;

// Receive queue states of SI_CheckRXQueue.
inline constexpr std::uint32_t kRxEmpty = 0;
inline constexpr std::uint32_t kRxOverrun = 1;
inline constexpr std::uint32_t kRxReady = 2;

extern "C" {
using TGetNumDevices = TStatus (*)(std::uint32_t* count);
using TGetProductString = TStatus (*)(std::uint32_t index, void* text, std::uint32_t option);
using TOpen = TStatus (*)(std::uint32_t index, THandle* device);
using TClose = TStatus (*)(THandle device);
using TRead = TStatus (*)(THandle device, void* buffer, std::uint32_t toRead, std::uint32_t* read, void* overlapped);
using TWrite = TStatus (*)(THandle device, const void* buffer, std::uint32_t toWrite, std::uint32_t* written,
                           void* overlapped);
using TFlushBuffers = TStatus (*)(THandle device, std::uint8_t transmit, std::uint8_t receive);
using TSetTimeouts = TStatus (*)(std::uint32_t readMs, std::uint32_t writeMs);
using TGetTimeouts = TStatus (*)(std::uint32_t* readMs, std::uint32_t* writeMs);
using TCheckRXQueue = TStatus (*)(THandle device, std::uint32_t* count, std::uint32_t* status);
using TSetBaudRate = TStatus (*)(THandle device, std::uint32_t baud);
using TSetBaudDivisor = TStatus (*)(THandle device, std::uint16_t divisor);
using TSetLineControl = TStatus (*)(THandle device, std::uint16_t lineControl);
using TSetFlowControl = TStatus (*)(THandle device, std::uint8_t ctsMask, std::uint8_t rtsMask, std::uint8_t dtrMask,
                                    std::uint8_t dsrMask, std::int32_t xonLimit, std::int32_t xoffLimit);
using TGetModemStatus = TStatus (*)(THandle device, std::uint8_t* status);
using TSetBreak = TStatus (*)(THandle device, std::uint16_t state);
using TReadLatch = TStatus (*)(THandle device, std::uint8_t* latch);
using TWriteLatch = TStatus (*)(THandle device, std::uint8_t mask, std::uint8_t latch);
using TGetPartNumber = TStatus (*)(THandle device, std::uint8_t* part);
using TDeviceIOControl = TStatus (*)(THandle device, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                     std::uint32_t outSize, std::uint32_t* returned);
using TGetDLLVersion = TStatus (*)(std::uint32_t* high, std::uint32_t* low);
using TGetDriverVersion = TStatus (*)(std::uint32_t* high, std::uint32_t* low);
}

// Test control of the stand-in library (not part of the vendor's library):
// bytes that arrive from the bridge of that adapter key as they are, partial
// frames included; false for an unknown key.
extern "C" using TSimUsbXpPushBytes = bool (*)(const char* adapterKey, const std::uint8_t* data, std::uint32_t n);

} // namespace usbxp
