// The communication library as a program binds it: loaded by absolute path
// with its symbols kept local, all 22 exports resolved by name, and the peer
// check passed; otherwise it stays unbound. Header-only, so that the probe
// and the tests bind it the same way.
#pragma once

#include "network/NetworkExports.h"
#include "tree/KeySettings.h"

#include <dlfcn.h>

#include <random>
#include <string>

namespace netprobe {

// Loaded() is true only after a Load that opened the library, bound every export and passed the
// peer check. Any failure in Load leaves handle_ null.
class TNetLibrary {
public:
    TNetLibrary() = default;
    ~TNetLibrary() { Unload(); }
    // Copying is deleted because each copy's destructor would call dlclose on the same handle.
    TNetLibrary(const TNetLibrary&) = delete;
    TNetLibrary& operator=(const TNetLibrary&) = delete;

    // `path` must be absolute: a bare name would go through the search path.
    bool Load(const std::string& path, std::string& error)
    {
        // Unload runs first, so calling Load again releases the library loaded before.
        Unload();
        if (path.empty() || path[0] != '/') {
            error = "The library must be named by an absolute path: " + path;
            return false;
        }
        // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails
        // here instead of at the first call. RTLD_LOCAL keeps the library's symbols from resolving
        // libraries loaded later.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            // dlerror returns null when no error is pending, hence the fallback text.
            const char* why = dlerror();
            error = "Cannot load " + path + ": " + (why ? why : "unknown reason");
            return false;
        }
        // The && chain stops at the first export that is missing, and error names that one export.
        bool all = Bind(EnumBoards, "EnumBoards", error) && Bind(GetLastErrorMsg, "GetLastErrorMsg", error) &&
                   Bind(SelectBoard, "SelectBoard", error) && Bind(GetBoardStatus, "GetBoardStatus", error) &&
                   Bind(GetBoardInfo1, "GetBoardInfo1", error) && Bind(GetBoardInfo2, "GetBoardInfo2", error) &&
                   Bind(AcquireFirstBoard, "AcquireFirstBoard", error) && Bind(ResetBoard, "ResetBoard", error) &&
                   Bind(AcquireBoard, "AcquireBoard", error) && Bind(ReleaseBoard, "ReleaseBoard", error) &&
                   Bind(ResetBoardTimeStamp, "ResetBoardTimeStamp", error) && Bind(SetCan, "SetCan", error) &&
                   Bind(AcquireChannel, "AcquireChannel", error) && Bind(ReleaseChannel, "ReleaseChannel", error) &&
                   Bind(OpenCanChannel, "OpenCanChannel", error) && Bind(OpenKwpChannel, "OpenKwpChannel", error) &&
                   Bind(SetChannel, "SetChannel", error) && Bind(FlushQueues, "FlushQueues", error) &&
                   Bind(Send, "Send", error) && Bind(Receive, "Receive", error) &&
                   Bind(SendReceive, "SendReceive", error) && Bind(GetChannelInfo, "GetChannelInfo", error);
        if (!all) {
            // After a partial bind the handle is closed so that Loaded() reports false. The
            // pointers bound earlier keep their values.
            Unload();
            return false;
        }
        // Four random numbers; the first one drawn is the challenge.
        std::random_device random;
        std::uint32_t r[4] = {random(), random(), random(), random()};
        // The library's GetChannelInfo gets the challenge as its fourth argument. Its result must
        // equal the answer computed here from r[0] alone. A library that only exports the 22 names
        // fails this check and is unloaded.
        if (GetChannelInfo(r[1], r[2], r[3], r[0]) != Keys::PeerCheckAnswer(r[0])) {
            error = path + " is not this program's communication library (peer check failed)";
            Unload();
            return false;
        }
        return true;
    }

    void Unload()
    {
        // A second call finds handle_ null and does nothing, so the destructor may follow an
        // explicit Unload.
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
    }
    bool Loaded() const { return handle_ != nullptr; }

    std::string LastError() const
    {
        // The buffer is zeroed, so if the library writes nothing the result is an empty string.
        char text[NetworkAbi::kErrorTextSize] = {};
        GetLastErrorMsg(text);
        return text;
    }

    // The index of the board whose name (device text) is `name`, or -1.
    int FindBoard(const std::string& name) const
    {
        // The scan stops with -1 at the first index where GetBoardInfo1 does not return 1, so
        // later indexes are never tried. Only the board text is compared, exactly and
        // case-sensitively. Example: if index 0 holds another name and index 1 holds "USB LINK CAN
        // #1", that name gives 1.
        for (int i = 0; i < NetworkAbi::kMaxBoards; ++i) {
            char vendor[NetworkAbi::kBoardTextSize], board[NetworkAbi::kBoardTextSize], extra[NetworkAbi::kBoardTextSize];
            if (GetBoardInfo1(static_cast<std::uint8_t>(i), vendor, board, extra) != 1) return -1;
            if (name == board) return i;
        }
        return -1;
    }

    // These are filled by Load and called directly by users of the class.
    NetworkAbi::TEnumBoards EnumBoards = nullptr;
    NetworkAbi::TGetLastErrorMsg GetLastErrorMsg = nullptr;
    NetworkAbi::TSelectBoard SelectBoard = nullptr;
    NetworkAbi::TGetBoardStatus GetBoardStatus = nullptr;
    NetworkAbi::TGetBoardInfo1 GetBoardInfo1 = nullptr;
    NetworkAbi::TGetBoardInfo2 GetBoardInfo2 = nullptr;
    NetworkAbi::TAcquireFirstBoard AcquireFirstBoard = nullptr;
    NetworkAbi::TResetBoard ResetBoard = nullptr;
    NetworkAbi::TAcquireBoard AcquireBoard = nullptr;
    NetworkAbi::TReleaseBoard ReleaseBoard = nullptr;
    NetworkAbi::TResetBoardTimeStamp ResetBoardTimeStamp = nullptr;
    NetworkAbi::TSetCan SetCan = nullptr;
    NetworkAbi::TAcquireChannel AcquireChannel = nullptr;
    NetworkAbi::TReleaseChannel ReleaseChannel = nullptr;
    NetworkAbi::TOpenCanChannel OpenCanChannel = nullptr;
    NetworkAbi::TOpenKwpChannel OpenKwpChannel = nullptr;
    NetworkAbi::TSetChannel SetChannel = nullptr;
    NetworkAbi::TFlushQueues FlushQueues = nullptr;
    NetworkAbi::TSend Send = nullptr;
    NetworkAbi::TReceive Receive = nullptr;
    NetworkAbi::TSendReceive SendReceive = nullptr;
    NetworkAbi::TGetChannelInfo GetChannelInfo = nullptr;

private:
    template <class F>
    bool Bind(F& function, const char* name, std::string& error)
    {
        // F is deduced from the member, so each dlsym result is cast to that export's own pointer
        // type.
        function = reinterpret_cast<F>(dlsym(handle_, name));
        if (!function) error = std::string("The communication library lacks the function ") + name;
        return function != nullptr;
    }

    // Null means no library is open.
    void* handle_ = nullptr;
};

} // namespace netprobe
