// IXXAT interfaces driven by the maker's VCI 2 software: the hardware
// registry "Xat11reg.dll" lists the installed interfaces, the driver
// "vci11un6.dll" runs them. Every installed interface becomes a board of
// kind 1 (TBoardVci2, Vci2Board.h) carrying one identifier length at a time.
//
// Every call into the driver, and every access to the queues of the
// family's channels, happens under the binding lock.
#pragma once

#include "network/Bindings.h"
#include "network/VendorLibrary.h"
#include "platform/vci11/Vci2Api.h"

#include <atomic>

namespace netlib {

// The driver's functions, all fifteen required.
struct TVci2Api {
    vci2::TPrepareBoard VCI2_PrepareBoard = nullptr;
    vci2::TInitCan VCI_InitCan = nullptr;
    vci2::TReadBoardInfo VCI_ReadBoardInfo = nullptr;
    vci2::TConfigQueue VCI_ConfigQueue = nullptr;
    vci2::TAssignRxQueObj VCI_AssignRxQueObj = nullptr;
    vci2::TStartCan VCI_StartCan = nullptr;
    vci2::TResetCan VCI_ResetCan = nullptr;
    vci2::TResetBoard VCI_ResetBoard = nullptr;
    vci2::TResetTimeStamp VCI_ResetTimeStamp = nullptr;
    vci2::TCancelBoard VCI_CancelBoard = nullptr;
    vci2::TReadBufData VCI_ReadBufData = nullptr;
    vci2::TReadQueObj VCI_ReadQueObj = nullptr;
    vci2::TTransmitObj VCI_TransmitObj = nullptr;
    vci2::TReadCanStatus VCI_ReadCanStatus = nullptr;
    vci2::TReadQueStatus VCI_ReadQueStatus = nullptr;
};

// The registry's functions: all 27 are looked up; five must be there.
struct TXatApi {
    vci2::TXatGetProductVersion XAT_GetProductVersion = nullptr;
    vci2::TXatCheckProductVersion XAT_CheckProductVersion = nullptr;
    vci2::TXatEnumHwEntry XAT_EnumHwEntry = nullptr;
    vci2::TXatGetConfig XAT_GetConfig = nullptr;
    vci2::TXatSelectHardware XAT_SelectHardware = nullptr;
    vci2::TXatUnused unused[22] = {};
};

class TVCI2 : public TVci2Binding {
public:
    static constexpr const char* kRegistryFile = "Xat11reg.dll";
    static constexpr const char* kDriverFile = "vci11un6.dll";

    // Loads the registry (it must be of the expected version), then the
    // driver; available when both are complete.
    TVCI2();
    ~TVCI2() override;

    bool Available() const override { return available_.load(); }
    // Lists the registry's interfaces (new ones become boards) and marks the
    // present ones; the number of present VCI 2 boards.
    int EnumBoards() override;
    // The registry's hardware selection; the chosen board is acquired.
    int SelectBoard(std::uint8_t& board) override;

    // Only while Available(), under Lock().
    const TVci2Api& Api() const { return api_; }

private:
    bool LoadXat();
    void UnloadXat();

    TVendorLibrary xat_;
    TXatApi xatApi_;
    TVendorLibrary driver_;
    TVci2Api api_;
    std::atomic<bool> available_{false};
};

} // namespace netlib
