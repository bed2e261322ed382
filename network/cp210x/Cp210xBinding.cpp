/*
 * Loads the bridge library, resolves all of its entry points and marks the binding available only
 * when every one is found. EnumBoards gathers the listed CP210x boards, clears their seen flags,
 * and queries the devices under the binding lock. It marks the boards whose key matches, lists new
 * keys as boards, and then sets each board's presence from its flag. The destructor clears
 * availability under the lock before unloading.
 */
#include "network/cp210x/Cp210xBinding.h"

#include "network/Board.h"
#include "network/BoardList.h"
#include "network/cp210x/Cp210xBoard.h"

#include <string>
#include <vector>

namespace netlib {

TCP210X::TCP210X()
{
    if (!library_.Load(kLibraryFile)) return;
    bool all = true;
    // Resolve runs before "&& all", so every name is still looked up after one is missing, and
    // each missing pointer is left null.
    auto need = [&](const char* name, auto& function) { all = library_.Resolve(name, function) && all; };
    need("SI_GetNumDevices", api_.SI_GetNumDevices);
    need("SI_GetProductString", api_.SI_GetProductString);
    need("SI_Open", api_.SI_Open);
    need("SI_Close", api_.SI_Close);
    need("SI_Read", api_.SI_Read);
    need("SI_Write", api_.SI_Write);
    need("SI_FlushBuffers", api_.SI_FlushBuffers);
    need("SI_SetTimeouts", api_.SI_SetTimeouts);
    need("SI_GetTimeouts", api_.SI_GetTimeouts);
    need("SI_CheckRXQueue", api_.SI_CheckRXQueue);
    need("SI_SetBaudRate", api_.SI_SetBaudRate);
    need("SI_SetBaudDivisor", api_.SI_SetBaudDivisor);
    need("SI_SetLineControl", api_.SI_SetLineControl);
    need("SI_SetFlowControl", api_.SI_SetFlowControl);
    need("SI_GetModemStatus", api_.SI_GetModemStatus);
    need("SI_SetBreak", api_.SI_SetBreak);
    need("SI_ReadLatch", api_.SI_ReadLatch);
    need("SI_WriteLatch", api_.SI_WriteLatch);
    need("SI_GetPartNumber", api_.SI_GetPartNumber);
    need("SI_DeviceIOControl", api_.SI_DeviceIOControl);
    need("SI_GetDLLVersion", api_.SI_GetDLLVersion);
    need("SI_GetDriverVersion", api_.SI_GetDriverVersion);
    available_ = all;
}

TCP210X::~TCP210X()
{
    std::lock_guard guard(Lock());
    available_ = false;
    library_.Unload();
}

namespace {

// A product string of the device, cut to 255 characters; false when it
// cannot be read.
bool ProductString(const TUsbXpressApi& api, std::uint32_t index, std::uint32_t option, std::string& text)
{
    char buffer[usbxp::kProductStringSize + 1] = {};
    if (api.SI_GetProductString(index, buffer, option) != usbxp::kSuccess) return false;
    // An end mark placed here bounds the text even when the library fills the whole buffer without
    // one.
    buffer[usbxp::kProductStringSize - 1] = '\0';
    text = buffer;
    return true;
}

} // namespace

int TCP210X::EnumBoards()
{
    if (!available_) return 0;
    // The existing boards are gathered before the lock is taken; boards added below are appended,
    // so the presence pass covers both.
    std::vector<TBoardCP210X*> boards;
    for (int i = 0;; ++i) {
        TBoard* board = BoardAt(i);
        if (!board) break;
        if (board->Kind() == kBoardCP210X) boards.push_back(static_cast<TBoardCP210X*>(board));
    }
    for (TBoardCP210X* board : boards) board->SetSeen(false);
    {
        std::lock_guard guard(Lock());
        std::uint32_t count = 0;
        if (api_.SI_GetNumDevices(&count) == usbxp::kSuccess) {
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string description, linkName, vid, pid;
                ProductString(api_, i, usbxp::kDescription, description);
                ProductString(api_, i, usbxp::kLinkName, linkName);
                ProductString(api_, i, usbxp::kVid, vid);
                // Only a failed PID read skips a device; when the other strings fail, the board
                // still gets listed with those texts empty.
                if (!ProductString(api_, i, usbxp::kPid, pid)) continue;
                // Kept as the board's serial, which holds 255 characters.
                const std::string key = ("SL" + vid + pid).substr(0, TBoard::kMaxTextLength);
                bool known = false;
                // Every board with the key is marked, not only the first one found.
                for (TBoardCP210X* board : boards)
                    if (board->Text(TBoardText::Serial) == key) {
                        board->SetSeen(true);
                        known = true;
                    }
                if (known) continue;
                auto board = std::make_unique<TBoardCP210X>(*this, static_cast<int>(i), description, linkName, key);
                board->SetSeen(true);
                TBoardCP210X* raw = board.get();
                // A negative result leaves the board out of the list, the presence pass and the
                // count.
                if (AddBoard(std::move(board)) >= 0) boards.push_back(raw);
            }
        }
    }
    int present = 0;
    for (TBoardCP210X* board : boards) {
        // Boards not seen in this run are marked absent but stay listed.
        board->SetPresent(board->Seen());
        if (board->Seen()) ++present;
    }
    return present;
}

std::unique_ptr<TCp210xBinding> CreateCp210xBinding() { return std::make_unique<TCP210X>(); }

} // namespace netlib
