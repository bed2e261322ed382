// CAN adapters behind a CP210x USB-to-serial bridge, driven through the
// bridge library "SiUSBXp.dll". Each bridge model found becomes a board of
// kind 4 (TBoardCP210X, Cp210xBoard.h), identified by "SL" + VID + PID: two
// bridges of the same model are one board, and the board keeps the device
// index it was found at.
//
// The adapter's firmware exchanges CAN frames with the PC as 9-byte frames
// over the serial link (500000 baud, 8 data bits, even parity, 1 stop bit):
//   byte 0     CAN identifier, low 8 bits
//   bytes 1-8  the 8 data bytes (zeros beyond the data in sent frames)
// So only 11-bit channels with identifiers that fit in 8 bits can be served;
// the CAN side (bit rate) is set in the adapter, not from here.
//
// Every call into the library, and every access to the queues of the
// family's channels, happens under the binding lock.
#pragma once

#include "network/Bindings.h"
#include "network/VendorLibrary.h"
#include "platform/siusbxp/UsbXpressApi.h"

#include <atomic>

namespace netlib {

// The library's 22 functions, all required.
struct TUsbXpressApi {
    usbxp::TGetNumDevices SI_GetNumDevices = nullptr;
    usbxp::TGetProductString SI_GetProductString = nullptr;
    usbxp::TOpen SI_Open = nullptr;
    usbxp::TClose SI_Close = nullptr;
    usbxp::TRead SI_Read = nullptr;
    usbxp::TWrite SI_Write = nullptr;
    usbxp::TFlushBuffers SI_FlushBuffers = nullptr;
    usbxp::TSetTimeouts SI_SetTimeouts = nullptr;
    usbxp::TGetTimeouts SI_GetTimeouts = nullptr;
    usbxp::TCheckRXQueue SI_CheckRXQueue = nullptr;
    usbxp::TSetBaudRate SI_SetBaudRate = nullptr;
    usbxp::TSetBaudDivisor SI_SetBaudDivisor = nullptr;
    usbxp::TSetLineControl SI_SetLineControl = nullptr;
    usbxp::TSetFlowControl SI_SetFlowControl = nullptr;
    usbxp::TGetModemStatus SI_GetModemStatus = nullptr;
    usbxp::TSetBreak SI_SetBreak = nullptr;
    usbxp::TReadLatch SI_ReadLatch = nullptr;
    usbxp::TWriteLatch SI_WriteLatch = nullptr;
    usbxp::TGetPartNumber SI_GetPartNumber = nullptr;
    usbxp::TDeviceIOControl SI_DeviceIOControl = nullptr;
    usbxp::TGetDLLVersion SI_GetDLLVersion = nullptr;
    usbxp::TGetDriverVersion SI_GetDriverVersion = nullptr;
};

class TCP210X : public TCp210xBinding {
public:
    static constexpr const char* kLibraryFile = "SiUSBXp.dll";

    TCP210X();
    ~TCP210X() override;

    bool Available() const override { return available_.load(); }
    // Lists new bridge models as boards and marks the present ones; the
    // number of present CP210x boards.
    int EnumBoards() override;

    // Only while Available(), under Lock().
    const TUsbXpressApi& Api() const { return api_; }

private:
    TVendorLibrary library_;
    TUsbXpressApi api_;
    std::atomic<bool> available_{false};
};

} // namespace netlib
