// IXXAT interfaces driven by the maker's VCI 3 library ("vcinpl.dll"). Every
// device the library lists becomes a board of kind 2 (TBoardVci3,
// Vci3Board.h). The first CAN controller of a device runs standard and
// extended frames at once, so 11-bit and 29-bit channels share one board.
//
// Every call into the library, the error texts included, happens under the
// binding lock (TBinding::Lock, re-entrant).
#pragma once

#include "network/Bindings.h"
#include "network/VendorLibrary.h"
#include "platform/vcinpl/Vci3Api.h"

#include <atomic>

namespace netlib {

// The library's functions, all resolved by name.
struct TVci3Api {
    vci3::TVciInitialize vciInitialize = nullptr;
    vci3::TVciFormatError vciFormatError = nullptr;
    vci3::TVciDisplayError vciDisplayError = nullptr;
    vci3::TVciGetVersion vciGetVersion = nullptr;
    vci3::TVciEnumDeviceOpen vciEnumDeviceOpen = nullptr;
    vci3::TVciEnumDeviceClose vciEnumDeviceClose = nullptr;
    vci3::TVciEnumDeviceNext vciEnumDeviceNext = nullptr;
    vci3::TVciEnumDeviceReset vciEnumDeviceReset = nullptr;
    vci3::TVciEnumDeviceWaitEvent vciEnumDeviceWaitEvent = nullptr;
    vci3::TVciSelectDeviceDlg vciSelectDeviceDlg = nullptr;
    vci3::TVciDeviceOpen vciDeviceOpen = nullptr;
    vci3::TVciDeviceOpenDlg vciDeviceOpenDlg = nullptr;
    vci3::TVciDeviceClose vciDeviceClose = nullptr;
    vci3::TVciDeviceGetInfo vciDeviceGetInfo = nullptr;
    vci3::TVciDeviceGetCaps vciDeviceGetCaps = nullptr;
    vci3::TCanControlOpen canControlOpen = nullptr;
    vci3::TCanControlClose canControlClose = nullptr;
    vci3::TCanControlGetCaps canControlGetCaps = nullptr;
    vci3::TCanControlGetStatus canControlGetStatus = nullptr;
    vci3::TCanControlDetectBitrate canControlDetectBitrate = nullptr;
    vci3::TCanControlInitialize canControlInitialize = nullptr;
    vci3::TCanControlReset canControlReset = nullptr;
    vci3::TCanControlStart canControlStart = nullptr;
    vci3::TCanControlSetAccFilter canControlSetAccFilter = nullptr;
    vci3::TCanControlAddFilterIds canControlAddFilterIds = nullptr;
    vci3::TCanControlRemFilterIds canControlRemFilterIds = nullptr;
    vci3::TCanChannelOpen canChannelOpen = nullptr;
    vci3::TCanChannelClose canChannelClose = nullptr;
    vci3::TCanChannelGetCaps canChannelGetCaps = nullptr;
    vci3::TCanChannelGetStatus canChannelGetStatus = nullptr;
    vci3::TCanChannelInitialize canChannelInitialize = nullptr;
    vci3::TCanChannelActivate canChannelActivate = nullptr;
    vci3::TCanChannelPeekMessage canChannelPeekMessage = nullptr;
    vci3::TCanChannelPostMessage canChannelPostMessage = nullptr;
    vci3::TCanChannelWaitRxEvent canChannelWaitRxEvent = nullptr;
    vci3::TCanChannelReadMessage canChannelReadMessage = nullptr;
    vci3::TCanChannelSendMessage canChannelSendMessage = nullptr;
};

class TVCI3 : public TVci3Binding {
public:
    static constexpr const char* kLibraryFile = "vcinpl.dll";

    // Loads the library from the library's folder and resolves its 37
    // functions; available when all are there and vciInitialize answers 0.
    TVCI3();
    ~TVCI3() override;

    bool Available() const override { return available_.load(); }
    // Lists every device the library reports (new ones become boards) and
    // marks each VCI 3 board present or not.
    void EnumBoards() override;
    // The library's text for `code`, bounded to `size` - 1 characters and
    // always terminated.
    bool FormatError(std::int32_t code, char* text, std::size_t size) override;

    // Only while Available(), under Lock().
    const TVci3Api& Api() const { return api_; }

private:
    TVendorLibrary library_;
    TVci3Api api_;
    std::atomic<bool> available_{false};
};

} // namespace netlib
