// The calls and records of the IXXAT VCI 2 libraries as this system uses
// them, shared by the binding and our stand-in libraries: the hardware
// registry "Xat11reg.dll" and the driver "vci11un6.dll". Driver results are
// 1 on success and 0 or -1 to -6 on failure; registry results are 0 on
// success unless noted.
#pragma once

#include <cstdint>

namespace vci2 {

using TResult = std::int32_t;

inline constexpr TResult kOk = 1;
inline constexpr TResult kErr = 0;
inline constexpr TResult kHwErr = -1;
inline constexpr TResult kSuppErr = -2;
inline constexpr TResult kParaErr = -3;
inline constexpr TResult kResErr = -4;
inline constexpr TResult kQueErr = -5;
inline constexpr TResult kTxErr = -6;

// --- Registry -------------------------------------------------------------

// The configuration of one installed interface.
struct TXatConfig {
    std::uint16_t boardNumber;  // first field: the board's number
    std::uint16_t boardType;
    char name[64];              // zero-terminated
    char info[256];             // board information text, zero-terminated
    char additionalInfo[256];   // passed on to the driver as it is
    std::uint32_t additionalInfoLength;
};

// Called per hardware entry with the entry's flags (0 for a usable entry)
// and its key; answers 0 to go on.
extern "C" using TXatEnumCallback = std::int32_t (*)(std::int32_t flags, std::uint32_t hwKey);

inline constexpr const char* kRegistryVersion = "01,01,0,0";
// Results of XAT_SelectHardware.
inline constexpr TResult kSelected = 1;
inline constexpr TResult kSelectionCancelled = 0;

extern "C" {
using TXatGetProductVersion = TResult (*)(const char* library, char* version, std::uint32_t size);
using TXatCheckProductVersion = TResult (*)(const char* library, const char* version);
using TXatEnumHwEntry = TResult (*)(TXatEnumCallback callback, std::int32_t flags);
using TXatGetConfig = TResult (*)(std::uint32_t hwKey, TXatConfig* config);
using TXatSelectHardware = TResult (*)(void* window, TXatConfig* config);
// The registry functions this system never calls.
using TXatUnused = TResult (*)();
}

// --- Driver ---------------------------------------------------------------

struct TBoardInfo {
    std::uint16_t hwVersion, fwVersion, ddVersion, swVersion;
    std::uint8_t canCount;
    std::uint8_t reserved[3];
    char serial[16];  // zero-terminated
};

// One received CAN object: the data length in the low nibble of `info`.
struct TCanObject {
    std::uint32_t timeStamp;
    std::uint32_t id;
    std::uint8_t info;
    std::uint8_t reserved[3];
    std::uint8_t data[8];
};

struct TCanStatus {
    std::uint8_t status;  // bit 7: bus off
    std::uint8_t reserved[3];
};
inline constexpr std::uint8_t kStatusBusOff = 0x80;

// Queue types of VCI_ConfigQueue.
inline constexpr std::uint8_t kTransmitQueue = 0;
inline constexpr std::uint8_t kReceiveQueue = 1;

extern "C" {
using TPrepareBoard = TResult (*)(std::uint16_t boardType, std::uint16_t boardNumber, const char* additionalInfo,
                                  std::uint8_t additionalInfoLength, void* messageCallback, void* receiveCallback,
                                  void* exceptionCallback);
using TInitCan = TResult (*)(std::uint16_t board, std::uint8_t can, std::uint8_t btr0, std::uint8_t btr1,
                             std::uint8_t mode);
using TReadBoardInfo = TResult (*)(std::uint16_t board, TBoardInfo* info);
using TConfigQueue = TResult (*)(std::uint16_t board, std::uint8_t can, std::uint8_t type, std::uint16_t size,
                                 std::uint16_t limit, std::uint16_t time, std::uint16_t timeStampResolution,
                                 std::uint16_t* queue);
using TAssignRxQueObj = TResult (*)(std::uint16_t board, std::uint16_t queue, std::uint8_t mode, std::uint32_t id,
                                    std::uint32_t mask);
using TStartCan = TResult (*)(std::uint16_t board, std::uint8_t can);
using TResetCan = TResult (*)(std::uint16_t board, std::uint8_t can);
using TResetBoard = TResult (*)(std::uint16_t board);
using TResetTimeStamp = TResult (*)(std::uint16_t board);
using TCancelBoard = TResult (*)(std::uint16_t board);
using TReadBufData = TResult (*)(std::uint16_t board, std::uint16_t buffer, std::uint8_t* data, std::uint8_t* len);
using TReadQueObj = TResult (*)(std::uint16_t board, std::uint16_t queue, std::uint16_t count, TCanObject* objects);
using TTransmitObj = TResult (*)(std::uint16_t board, std::uint16_t queue, std::uint32_t id, std::uint8_t len,
                                 const std::uint8_t* data);
using TReadCanStatus = TResult (*)(std::uint16_t board, std::uint8_t can, TCanStatus* status);
using TReadQueStatus = TResult (*)(std::uint16_t board, std::uint16_t queue);
}

// Test controls of the stand-ins (not part of the vendor's libraries).
extern "C" {
// Driver: puts controller `can` of the interface with that adapter key into
// bus-off (or out of it); false for an unknown key or controller.
using TSimVci2SetBusOff = bool (*)(const char* adapterKey, std::uint8_t can, bool on);
// Driver: the next object the receive queue of that controller gives.
using TSimVci2InjectObject = bool (*)(const char* adapterKey, std::uint8_t can, const TCanObject* object);
// Registry: what XAT_SelectHardware answers next: the result and the entry
// (by hardware key) whose configuration it fills in.
using TSimXatSetSelection = void (*)(TResult result, std::uint32_t hwKey);
}

} // namespace vci2
