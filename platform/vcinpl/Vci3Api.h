// The calls and records of the IXXAT VCI 3 library ("vcinpl.dll") as this
// system uses them, shared by the binding and our stand-in library. Results
// are 0 on success, otherwise a code the library turns into a text with
// vciFormatError. Handles are opaque; 0 never names an open object.
#pragma once

#include <cstdint>

namespace vci3 {

using THandle = std::uintptr_t;
using TResult = std::int32_t;

inline constexpr TResult kOk = 0;
// Failure codes of the stand-in (high bit set, like the vendor's).
inline constexpr TResult kErrGeneral = static_cast<TResult>(0xE0000001u);
inline constexpr TResult kErrInvalidHandle = static_cast<TResult>(0xE0000002u);
inline constexpr TResult kErrInvalidParameter = static_cast<TResult>(0xE0000003u);
inline constexpr TResult kErrNoMoreItems = static_cast<TResult>(0xE0000004u);
inline constexpr TResult kErrNotPresent = static_cast<TResult>(0xE0000005u);
inline constexpr TResult kErrAccessDenied = static_cast<TResult>(0xE0000006u);
inline constexpr TResult kErrNotReady = static_cast<TResult>(0xE0000007u);
inline constexpr TResult kErrNotImplemented = static_cast<TResult>(0xE0000008u);
inline constexpr TResult kErrTxQueueFull = static_cast<TResult>(0xE0000009u);
inline constexpr TResult kErrRxQueueEmpty = static_cast<TResult>(0xE000000Au);

// Size of the buffer the library's error texts are written into.
inline constexpr std::uint32_t kErrorTextSize = 256;

// One device as the enumeration lists it.
struct TDeviceInfo {
    std::uint64_t objectId;        // identifies the device while the system runs
    char description[128];         // zero-terminated
    char uniqueHardwareId[32];     // text, zero-padded; need not be terminated
    std::uint32_t controllerCount;
};

// Controller modes of canControlInitialize.
inline constexpr std::uint8_t kModeStandard = 1;
inline constexpr std::uint8_t kModeExtended = 2;

struct TLineStatus {
    std::uint8_t mode;
    std::uint8_t bitTiming0;
    std::uint8_t bitTiming1;
    std::uint8_t busOff;
    std::uint32_t status;
};

// One CAN message: flags carry the data length in bits 0-3 and the extended
// identifier flag in bit 7.
struct TCanMessage {
    std::uint32_t time;
    std::uint32_t id;
    std::uint8_t type;   // 0: data
    std::uint8_t flags;
    std::uint8_t reserved[2];
    std::uint8_t data[8];
};
inline constexpr std::uint8_t kFlagExtended = 0x80;
inline constexpr std::uint8_t kFlagLengthMask = 0x0F;

extern "C" {
using TVciInitialize = TResult (*)();
using TVciFormatError = void (*)(TResult code, char* text, std::uint32_t size);
using TVciDisplayError = void (*)(void* window, TResult code);
using TVciGetVersion = TResult (*)(std::uint32_t* major, std::uint32_t* minor);
using TVciEnumDeviceOpen = TResult (*)(THandle* enumerator);
using TVciEnumDeviceClose = TResult (*)(THandle enumerator);
using TVciEnumDeviceNext = TResult (*)(THandle enumerator, TDeviceInfo* info);
using TVciEnumDeviceReset = TResult (*)(THandle enumerator);
using TVciEnumDeviceWaitEvent = TResult (*)(THandle enumerator, std::uint32_t timeoutMs);
using TVciSelectDeviceDlg = TResult (*)(void* window, std::uint64_t* objectId);
using TVciDeviceOpen = TResult (*)(std::uint64_t objectId, THandle* device);
using TVciDeviceOpenDlg = TResult (*)(void* window, THandle* device);
using TVciDeviceClose = TResult (*)(THandle device);
using TVciDeviceGetInfo = TResult (*)(THandle device, TDeviceInfo* info);
using TVciDeviceGetCaps = TResult (*)(THandle device, void* caps);
using TCanControlOpen = TResult (*)(THandle device, std::uint32_t controller, THandle* control);
using TCanControlClose = TResult (*)(THandle control);
using TCanControlGetCaps = TResult (*)(THandle control, void* caps);
using TCanControlGetStatus = TResult (*)(THandle control, TLineStatus* status);
using TCanControlDetectBitrate = TResult (*)(THandle control, std::uint16_t timeoutMs, std::uint32_t count,
                                             const std::uint8_t* btr0, const std::uint8_t* btr1, std::int32_t* index);
using TCanControlInitialize = TResult (*)(THandle control, std::uint8_t mode, std::uint8_t btr0, std::uint8_t btr1);
using TCanControlReset = TResult (*)(THandle control);
using TCanControlStart = TResult (*)(THandle control, std::int32_t start);
using TCanControlSetAccFilter = TResult (*)(THandle control, std::int32_t extended, std::uint32_t code,
                                            std::uint32_t mask);
using TCanControlAddFilterIds = TResult (*)(THandle control, std::int32_t extended, std::uint32_t code,
                                            std::uint32_t mask);
using TCanControlRemFilterIds = TResult (*)(THandle control, std::int32_t extended, std::uint32_t code,
                                            std::uint32_t mask);
using TCanChannelOpen = TResult (*)(THandle device, std::uint32_t controller, std::int32_t exclusive,
                                    THandle* channel);
using TCanChannelClose = TResult (*)(THandle channel);
using TCanChannelGetCaps = TResult (*)(THandle channel, void* caps);
using TCanChannelGetStatus = TResult (*)(THandle channel, void* status);
using TCanChannelInitialize = TResult (*)(THandle channel, std::uint16_t rxSize, std::uint16_t rxThreshold,
                                          std::uint16_t txSize, std::uint16_t txThreshold);
using TCanChannelActivate = TResult (*)(THandle channel, std::int32_t enable);
using TCanChannelPeekMessage = TResult (*)(THandle channel, TCanMessage* message);
using TCanChannelPostMessage = TResult (*)(THandle channel, const TCanMessage* message);
using TCanChannelWaitRxEvent = TResult (*)(THandle channel, std::uint32_t timeoutMs);
using TCanChannelReadMessage = TResult (*)(THandle channel, std::uint32_t timeoutMs, TCanMessage* message);
using TCanChannelSendMessage = TResult (*)(THandle channel, std::uint32_t timeoutMs, const TCanMessage* message);
}

// Test controls of the stand-in library (not part of the vendor's library).
extern "C" {
// Every active channel of the device of that adapter key receives the
// message next, before frames from the bus; false when none is active.
using TSimVci3InjectMessage = bool (*)(const char* adapterKey, const TCanMessage* message);
// The text vciFormatError gives for a code; null restores the built-in one.
using TSimVci3SetErrorText = void (*)(TResult code, const char* text);
}

} // namespace vci3
