/*
 * Loads the VCI 3 library, resolves its functions into api_ and initialises the library.
 * EnumBoards then matches the library's device list against kind-2 boards by object id, adds a
 * board for each unknown device and sets each board's present flag from whether the device was
 * listed. FormatError copies the library's text for a code into a caller's buffer. available_ is
 * set under the binding lock and cleared under it before the library is unloaded, so a caller that
 * checks it under the lock never reaches an unloaded library.
 */
#include "network/vci3/Vci3Binding.h"

#include "network/Board.h"
#include "network/BoardList.h"
#include "network/vci3/Vci3Board.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace netlib {

TVCI3::TVCI3()
{
    // If the library cannot be loaded, the binding simply stays unavailable.
    if (!library_.Load(kLibraryFile)) return;
    bool all = true;
    // Resolve comes before `&& all`, so every name is still looked up after an earlier one failed;
    // one missing name leaves `all` false.
    auto need = [&](const char* name, auto& function) { all = library_.Resolve(name, function) && all; };
    need("vciInitialize", api_.vciInitialize);
    need("vciFormatError", api_.vciFormatError);
    need("vciDisplayError", api_.vciDisplayError);
    need("vciGetVersion", api_.vciGetVersion);
    need("vciEnumDeviceOpen", api_.vciEnumDeviceOpen);
    need("vciEnumDeviceClose", api_.vciEnumDeviceClose);
    need("vciEnumDeviceNext", api_.vciEnumDeviceNext);
    need("vciEnumDeviceReset", api_.vciEnumDeviceReset);
    need("vciEnumDeviceWaitEvent", api_.vciEnumDeviceWaitEvent);
    need("vciSelectDeviceDlg", api_.vciSelectDeviceDlg);
    need("vciDeviceOpen", api_.vciDeviceOpen);
    need("vciDeviceOpenDlg", api_.vciDeviceOpenDlg);
    need("vciDeviceClose", api_.vciDeviceClose);
    need("vciDeviceGetInfo", api_.vciDeviceGetInfo);
    need("vciDeviceGetCaps", api_.vciDeviceGetCaps);
    need("canControlOpen", api_.canControlOpen);
    need("canControlClose", api_.canControlClose);
    need("canControlGetCaps", api_.canControlGetCaps);
    need("canControlGetStatus", api_.canControlGetStatus);
    need("canControlDetectBitrate", api_.canControlDetectBitrate);
    need("canControlInitialize", api_.canControlInitialize);
    need("canControlReset", api_.canControlReset);
    need("canControlStart", api_.canControlStart);
    need("canControlSetAccFilter", api_.canControlSetAccFilter);
    need("canControlAddFilterIds", api_.canControlAddFilterIds);
    need("canControlRemFilterIds", api_.canControlRemFilterIds);
    need("canChannelOpen", api_.canChannelOpen);
    need("canChannelClose", api_.canChannelClose);
    need("canChannelGetCaps", api_.canChannelGetCaps);
    need("canChannelGetStatus", api_.canChannelGetStatus);
    need("canChannelInitialize", api_.canChannelInitialize);
    need("canChannelActivate", api_.canChannelActivate);
    need("canChannelPeekMessage", api_.canChannelPeekMessage);
    need("canChannelPostMessage", api_.canChannelPostMessage);
    need("canChannelWaitRxEvent", api_.canChannelWaitRxEvent);
    need("canChannelReadMessage", api_.canChannelReadMessage);
    need("canChannelSendMessage", api_.canChannelSendMessage);
    std::lock_guard guard(Lock());
    // Because of the short-circuit, vciInitialize is called only when every name resolved.
    available_ = all && api_.vciInitialize() == vci3::kOk;
}

TVCI3::~TVCI3()
{
    std::lock_guard guard(Lock());
    // Cleared under the lock before the unload, so no call made under the lock can run into the
    // unloaded library.
    available_ = false;
    library_.Unload();
}

bool TVCI3::FormatError(std::int32_t code, char* text, std::size_t size)
{
    // A null or empty buffer returns false without being touched.
    if (!text || size == 0) return false;
    std::lock_guard guard(Lock());
    if (!available_) return false;
    // The library may fill the whole buffer without a terminating zero.
    char vendorText[vci3::kErrorTextSize + 1] = {};
    api_.vciFormatError(code, vendorText, vci3::kErrorTextSize);
    vendorText[vci3::kErrorTextSize - 1] = '\0';
    // At most kErrorTextSize - 1 characters come from the library, cut further to fit the caller.
    // A 50-character text in a 32-byte buffer gives n = 31 and text[31] = 0.
    const std::size_t n = std::min(std::strlen(vendorText), size - 1);
    std::memcpy(text, vendorText, n);
    text[n] = '\0';
    return true;
}

void TVCI3::EnumBoards()
{
    if (!available_) return;
    std::lock_guard guard(Lock());
    std::vector<TBoardVci3*> boards;
    // Walks the shared board list until BoardAt returns null, collecting only VCI 3 boards.
    for (int i = 0;; ++i) {
        TBoard* board = BoardAt(i);
        if (!board) break;
        if (board->Kind() == kBoardVci3) boards.push_back(static_cast<TBoardVci3*>(board));
    }
    // Every known board starts unseen, so a device missing from this listing ends up not present.
    for (TBoardVci3* board : boards) board->SetSeen(false);
    vci3::THandle enumerator = 0;
    if (api_.vciEnumDeviceOpen(&enumerator) == vci3::kOk) {
        vci3::TDeviceInfo info{};
        while (api_.vciEnumDeviceNext(enumerator, &info) == vci3::kOk) {
            bool known = false;
            // Every board with a matching object id is marked seen, not only the first one.
            for (TBoardVci3* board : boards)
                if (board->ObjectId() == info.objectId) {
                    board->SetSeen(true);
                    known = true;
                }
            if (known) continue;
            auto board = std::make_unique<TBoardVci3>(*this, info);
            board->SetSeen(true);
            board->SetPresent(true);
            TBoardVci3* raw = board.get();
            // Only a board that AddBoard accepts (index 0 or above) is tracked for the final pass.
            if (AddBoard(std::move(board)) >= 0) boards.push_back(raw);
            info = vci3::TDeviceInfo{};
        }
        api_.vciEnumDeviceClose(enumerator);
    }
    // Present becomes seen. If the enumeration could not be opened, every VCI 3 board is marked
    // absent.
    for (TBoardVci3* board : boards) board->SetPresent(board->Seen());
}

std::unique_ptr<TVci3Binding> CreateVci3Binding() { return std::make_unique<TVCI3>(); }

} // namespace netlib
