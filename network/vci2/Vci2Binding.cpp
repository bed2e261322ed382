/*
 * Binds the IXXAT VCI 2 registry and driver libraries and keeps the listed VCI 2 boards in step
 * with the registry's hardware entries. The constructor loads the registry library first and then
 * the driver, and the binding is available only when every required function is resolved.
 * EnumBoards marks every listed board unseen and walks the registry. The registry's callback
 * carries no context, so a thread-local pointer hands the walk's state to EnumEntry, which marks
 * boards it knows as seen and lists new ones; presence then follows what was seen. SelectBoard
 * lets the registry pick hardware and acquires the listed board with the same board number.
 */
#include "network/vci2/Vci2Binding.h"

#include "network/Board.h"
#include "network/BoardList.h"
#include "network/vci2/Vci2Board.h"

#include <vector>

namespace netlib {
namespace {

// The enumeration running on this thread: the registry calls back without
// a context of ours.
struct TEnumeration {
    TVCI2* binding;
    const TXatApi* xat;
    std::vector<TBoardVci2*>* boards;
};
thread_local TEnumeration* currentEnumeration = nullptr;

extern "C" std::int32_t EnumEntry(std::int32_t flags, std::uint32_t hwKey)
{
    TEnumeration* e = currentEnumeration;
    // Entries with nonzero flags or without a readable configuration are skipped.
    if (!e || flags != 0) return 0;
    vci2::TXatConfig config{};
    if (e->xat->XAT_GetConfig(hwKey, &config) != 0) return 0;
    for (TBoardVci2* board : *e->boards)
        if (board->HwKey() == hwKey) {
            board->SetSeen(true);
            return 0;
        }
    auto board = std::make_unique<TBoardVci2>(*e->binding, hwKey, config);
    board->SetSeen(true);
    TBoardVci2* raw = board.get();
    // A board the list does not take is not recorded, and EnumBoards never touches it.
    if (AddBoard(std::move(board)) >= 0) e->boards->push_back(raw);
    return 0;
}

std::vector<TBoardVci2*> Vci2Boards()
{
    std::vector<TBoardVci2*> boards;
    // Walks the board list until BoardAt returns null and keeps only boards of the VCI 2 kind.
    for (int i = 0;; ++i) {
        TBoard* board = BoardAt(i);
        if (!board) break;
        if (board->Kind() == kBoardVci2) boards.push_back(static_cast<TBoardVci2*>(board));
    }
    return boards;
}

constexpr const char* kUnusedRegistryNames[22] = {
    "XAT_GetXatRegKey",        "XAT_GetRegKeyFromHwEntry", "XAT_CreateNewHwEntry",    "XAT_DeleteHwEntry",
    "XAT_FindHwEntry",         "XAT_GetHwEntryVar",        "XAT_SetHwEntryVarString", "XAT_SetHwEntryVarDWORD",
    "XAT_SetDefaultHwEntry",   "XAT_GetDefaultHwEntry",    "XAT_GetNewCardType",      "XAT_RegisterServer",
    "XAT_UnregisterServer",    "XAT_RegisterDll",          "XAT_UnregisterDll",       "XAT_InstallHardware",
    "XAT_SetPCMCIASettings",   "XAT_Get_LPT_Info",         "XAT_Get_COM_Info",        "XAT_SetISASettings",
    "XAT_DelISASettings",      "XAT_CleanPCMCIASettings",
};

} // namespace

bool TVCI2::LoadXat()
{
    if (!xat_.Load(kRegistryFile)) return false;
    // Each Resolve is called before `&& required`, so every name is tried even after a failure.
    bool required = xat_.Resolve("XAT_GetProductVersion", xatApi_.XAT_GetProductVersion);
    required = xat_.Resolve("XAT_CheckProductVersion", xatApi_.XAT_CheckProductVersion) && required;
    required = xat_.Resolve("XAT_EnumHwEntry", xatApi_.XAT_EnumHwEntry) && required;
    required = xat_.Resolve("XAT_GetConfig", xatApi_.XAT_GetConfig) && required;
    required = xat_.Resolve("XAT_SelectHardware", xatApi_.XAT_SelectHardware) && required;
    // These names are resolved but their results are ignored. None of them decides whether the
    // library is usable.
    for (std::size_t i = 0; i < std::size(kUnusedRegistryNames); ++i)
        xat_.Resolve(kUnusedRegistryNames[i], xatApi_.unused[i]);
    // The library is kept only when all five required functions are present and it accepts
    // kRegistryVersion (result 0). Otherwise UnloadXat clears the function table.
    if (required && xatApi_.XAT_CheckProductVersion(kRegistryFile, vci2::kRegistryVersion) == 0) return true;
    UnloadXat();
    return false;
}

void TVCI2::UnloadXat()
{
    xatApi_ = TXatApi{};
    xat_.Unload();
}

TVCI2::TVCI2()
{
    std::lock_guard guard(Lock());
    if (!LoadXat()) return;
    bool all = driver_.Load(kDriverFile);
    // `all` starts from the driver load result, and every name is tried even once it is false.
    auto need = [&](const char* name, auto& function) { all = driver_.Resolve(name, function) && all; };
    need("VCI2_PrepareBoard", api_.VCI2_PrepareBoard);
    need("VCI_InitCan", api_.VCI_InitCan);
    need("VCI_ReadBoardInfo", api_.VCI_ReadBoardInfo);
    need("VCI_ConfigQueue", api_.VCI_ConfigQueue);
    need("VCI_AssignRxQueObj", api_.VCI_AssignRxQueObj);
    need("VCI_StartCan", api_.VCI_StartCan);
    need("VCI_ResetCan", api_.VCI_ResetCan);
    need("VCI_ResetBoard", api_.VCI_ResetBoard);
    need("VCI_ResetTimeStamp", api_.VCI_ResetTimeStamp);
    need("VCI_CancelBoard", api_.VCI_CancelBoard);
    need("VCI_ReadBufData", api_.VCI_ReadBufData);
    need("VCI_ReadQueObj", api_.VCI_ReadQueObj);
    need("VCI_TransmitObj", api_.VCI_TransmitObj);
    need("VCI_ReadCanStatus", api_.VCI_ReadCanStatus);
    need("VCI_ReadQueStatus", api_.VCI_ReadQueStatus);
    available_ = all;
}

TVCI2::~TVCI2()
{
    std::lock_guard guard(Lock());
    // Cleared first so the other methods return at once instead of calling the libraries being
    // unloaded.
    available_ = false;
    driver_.Unload();
    UnloadXat();
}

int TVCI2::EnumBoards()
{
    if (!available_) return 0;
    std::vector<TBoardVci2*> boards = Vci2Boards();
    // Boards start unseen. Only those the registry reports again, and boards newly listed during
    // the walk, end up seen.
    for (TBoardVci2* board : boards) board->SetSeen(false);
    {
        std::lock_guard guard(Lock());
        TEnumeration enumeration{this, &xatApi_, &boards};
        // Set only for the length of the walk on this thread and cleared after it, so a callback
        // outside a walk does nothing.
        currentEnumeration = &enumeration;
        xatApi_.XAT_EnumHwEntry(&EnumEntry, 0);
        currentEnumeration = nullptr;
    }
    int present = 0;
    for (TBoardVci2* board : boards) {
        board->SetPresent(board->Seen());
        if (board->Seen()) ++present;
    }
    return present;
}

int TVCI2::SelectBoard(std::uint8_t& board)
{
    if (!available_) return 0;
    vci2::TXatConfig config{};
    int result;
    {
        std::lock_guard guard(Lock());
        result = xatApi_.XAT_SelectHardware(nullptr, &config);
    }
    // Any result other than kSelected is passed on unchanged, for example when the selection is
    // cancelled.
    if (result != vci2::kSelected) return result;
    for (TBoardVci2* candidate : Vci2Boards()) {
        if (candidate->BoardNumber() != config.boardNumber) continue;
        candidate->Acquire();  // its result is not looked at
        // Reports the board through its index in the board list and returns 1. The return is -1
        // when no listed board has the chosen board number.
        board = static_cast<std::uint8_t>(IndexOfBoard(candidate));
        return 1;
    }
    return -1;
}

std::unique_ptr<TVci2Binding> CreateVci2Binding() { return std::make_unique<TVCI2>(); }

} // namespace netlib
