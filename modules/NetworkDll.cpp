/*
 * Loads the communication library by absolute path, binds its exports into a TNetworkEntries table
 * and accepts the library only after a random challenge is answered as NetworkAbi::PeerCheck
 * expects. Only a loaded binding is polled. A 100 ms timer drives TimerTick, which calls either
 * the tick hook or, every fifth tick, PollBoards. PollBoards grows the fixed array of TBoard
 * proxies and refreshes their Acquired and Present flags. CurrentBoard points into that array and
 * is set only by SelectAcquiredBoard, so proxies must live until CurrentBoard is cleared.
 */
#include "modules/NetworkDll.h"

#include "tree/ProgramFolder.h"

#include <QDebug>
#include <QTimer>

#include <dlfcn.h>

#include <exception>
#include <mutex>
#include <random>

namespace {

template <typename T>
bool Bind(void* handle, const char* name, T& entry)
{
    // dlsym returns null for a missing name, so a false result leaves the entry null.
    entry = reinterpret_cast<T>(dlsym(handle, name));
    return entry != nullptr;
}

// Binds all 22 names; false when any is missing.
bool BindAll(void* handle, TNetworkEntries& e)
{
    // The &= operator, unlike &&, still tries every later name after a miss, so one failure does
    // not stop the rest from binding; the caller then clears the whole table.
    bool all = true;
    all &= Bind(handle, "EnumBoards", e.EnumBoards);
    all &= Bind(handle, "SelectBoard", e.SelectBoard);
    all &= Bind(handle, "GetLastErrorMsg", e.GetLastErrorMsg);
    all &= Bind(handle, "GetBoardStatus", e.GetBoardStatus);
    all &= Bind(handle, "GetBoardInfo1", e.GetBoardInfo1);
    all &= Bind(handle, "GetBoardInfo2", e.GetBoardInfo2);
    all &= Bind(handle, "AcquireFirstBoard", e.AcquireFirstBoard);
    all &= Bind(handle, "AcquireBoard", e.AcquireBoard);
    all &= Bind(handle, "ReleaseBoard", e.ReleaseBoard);
    all &= Bind(handle, "ResetBoard", e.ResetBoard);
    all &= Bind(handle, "ResetBoardTimeStamp", e.ResetBoardTimeStamp);
    all &= Bind(handle, "SetCan", e.SetCan);
    all &= Bind(handle, "AcquireChannel", e.AcquireChannel);
    all &= Bind(handle, "ReleaseChannel", e.ReleaseChannel);
    all &= Bind(handle, "OpenCanChannel", e.OpenCanChannel);
    all &= Bind(handle, "OpenKwpChannel", e.OpenKwpChannel);
    all &= Bind(handle, "SetChannel", e.SetChannel);
    all &= Bind(handle, "FlushQueues", e.FlushQueues);
    all &= Bind(handle, "Send", e.Send);
    all &= Bind(handle, "Receive", e.Receive);
    all &= Bind(handle, "SendReceive", e.SendReceive);
    all &= Bind(handle, "GetChannelInfo", e.GetChannelInfo);
    return all;
}

} // namespace

bool VerifyNetworkDll(const TNetworkEntries& entries)
{
    if (!entries.GetChannelInfo)
        return false;
    // The generator is seeded once and shared by every binding; the mutex serialises draws because
    // std::mt19937 is not safe to use from two threads at once.
    static std::mt19937 generator{std::random_device{}()};
    static std::mutex generatorLock;
    std::uint32_t r[4];
    {
        std::lock_guard<std::mutex> lock(generatorLock);
        for (auto& value : r)
            value = generator();
    }
    // Only the low 16 bits of r[0] form the challenge, e.g. 0x12345678 gives 0x5678; r[1] to r[3]
    // go out as random filler arguments.
    const std::uint32_t challenge = r[0] & 0xFFFF;
    const std::uint32_t answer = entries.GetChannelInfo(r[1], r[2], r[3], challenge);
    return answer == NetworkAbi::PeerCheck(challenge);
}

TNetworkDll::TNetworkDll() : TNetworkDll(ProgramPath(QString::fromLatin1(NetworkAbi::kLibraryFileName))) {}

TNetworkDll::TNetworkDll(const QString& libraryPath) : FLibraryPath(libraryPath)
{
    // The library is loaded before the timer starts. An unloaded binding still starts its timer,
    // and the first tick then stops it for good.
    LoadDll();
    FTimer = std::make_unique<QTimer>();
    FTimer->setInterval(kTimerIntervalMs);
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { TimerTick(); });
    FTimer->start();
}

TNetworkDll::~TNetworkDll()
{
    // The timer is stopped first so no tick can run TimerTick during teardown. Boards are released
    // while the library is still bound, and the proxies are destroyed before dlclose.
    FTimer->stop();
    FTimer.reset();
    ReleaseBoards();
    for (auto& board : FBoards)
        board.reset();
    FBoardCount = 0;
    FreeDll();
}

bool TNetworkDll::LoadDll()
{
    // The state is cleared first, so a failed or repeated load leaves no entry from an earlier
    // attempt.
    FLoaded = false;
    FEntries = TNetworkEntries{};
    // Only ever by absolute path: never through the library search path.
    if (FLibraryPath.isEmpty() || !FLibraryPath.startsWith(QLatin1Char('/')))
        return false;
    FHandle = dlopen(FLibraryPath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle)
        return false;
    // On a missing export the handle stays open, so LibraryOpened() is true while Loaded() is
    // false.
    if (!BindAll(FHandle, FEntries)) {
        FEntries = TNetworkEntries{};
        return false;
    }
    FLoaded = VerifyNetworkDll(FEntries);
    CurrentBoard = nullptr;
    return FLoaded;
}

void TNetworkDll::FreeDll()
{
    FLoaded = false;
    FBoardCount = 0;
    CurrentBoard = nullptr;
    FEntries = TNetworkEntries{};
    if (FHandle) {
        dlclose(FHandle);
        FHandle = nullptr;
    }
}

bool TNetworkDll::TimerEnabled() const
{
    return FTimer && FTimer->isActive();
}

void TNetworkDll::TimerTick()
{
    if (!FTimer || !FTimer->isActive())
        return;
    // The timer is stopped while the work runs and restarted at the end, so a slow poll cannot
    // stack up ticks. The early return below leaves it stopped.
    FTimer->stop();
    // An unbound or refused library is never polled again during this run.
    if (!FLoaded)
        return;
    try {
        if (TickHook) {
            TickHook();
        } else if (++FTicks % kTicksPerPoll == 0) {
            PollBoards();
        }
    } catch (const std::exception& e) {
#ifndef NDEBUG
        qDebug("Network tick: %s", e.what());
#endif
    } catch (...) {
    }
    FTimer->start();
}

void TNetworkDll::PollBoards()
{
    if (!FLoaded)
        return;
    // FPolls is read before it is incremented, so polls 0, 2, 4 and so on enumerate. Once a proxy
    // exists, enumeration runs every other poll, which is every second.
    const unsigned poll = FPolls++;
    // Every poll while no proxy exists, else every second one.
    if (FBoardCount == 0 || poll % 2 == 0)
        FEntries.EnumBoards();

    bool added = false;
    for (int i = 0; i < kMaxBoards; ++i) {
        bool acquired = false, present = false;
        // The first index whose status call fails ends the list. Proxies are only ever added,
        // never removed, so FBoardCount never shrinks here. Example: with a count of 2 and status
        // answered for 0, 1 and 2, proxy 2 is created and the count becomes 3.
        if (!FEntries.GetBoardStatus(static_cast<std::uint8_t>(i), &acquired, &present))
            break;
        if (i >= FBoardCount) {
            FBoards[std::size_t(i)] = std::make_unique<TBoard>(FEntries, i);
            FBoardCount = i + 1;
            BoardsChanged = true;
            added = true;
        }
        TBoard& board = *FBoards[std::size_t(i)];
        if (board.Acquired != acquired || board.Present != present) {
            board.Acquired = acquired;
            board.Present = present;
            BoardsChanged = true;
        }
        if (board.Changed) {
            board.Changed = false;
            BoardsChanged = true;
        }
    }
    if (BoardsChanged) {
        for (int i = 0; i < FBoardCount; ++i) {
            // When any proxy was added, every proxy's info is cleared before it is read again.
            if (added)
                FBoards[std::size_t(i)]->ClearInfo();
            FBoards[std::size_t(i)]->ReadInfo();
        }
        if (OnBoardsChanged) {
            // BoardsChanged is reset only when a listener exists; without one it stays set, and
            // every later poll reads the info again.
            BoardsChanged = false;
            OnBoardsChanged(FBoardCount, true);
        }
    }
}

TBoard* TNetworkDll::Boards(int i) const
{
    if (i < 0 || i >= FBoardCount)
        return nullptr;
    return FBoards[std::size_t(i)].get();
}

bool TNetworkDll::IsOnline() const
{
    return FLoaded && CurrentBoard && CurrentBoard->Present && CurrentBoard->Acquired;
}

bool TNetworkDll::AnyBoardPresent() const
{
    for (int i = 0; i < FBoardCount; ++i)
        if (FBoards[std::size_t(i)]->Present)
            return true;
    return false;
}

void TNetworkDll::SelectAcquiredBoard()
{
    // Picks the acquired board with the lowest index. When no board is acquired, CurrentBoard is
    // left unchanged.
    for (int i = 0; i < FBoardCount; ++i) {
        TBoard* board = FBoards[std::size_t(i)].get();
        if (board->Acquired) {
            if (board != CurrentBoard) {
                CurrentBoard = board;
                BoardsChanged = true;
            }
            return;
        }
    }
}

std::uint8_t TNetworkDll::AcquireFirstBoard()
{
    ReleaseBoards();
    std::uint8_t index = 0;
    // The result is also 0 when the library is unloaded or refuses the call.
    if (!FLoaded || !FEntries.AcquireFirstBoard(&index))
        index = 0;
    // The poll refreshes the flags so that SelectAcquiredBoard sees the new acquisition.
    PollBoards();
    SelectAcquiredBoard();
    return index;
}

void TNetworkDll::ReleaseBoards()
{
    if (FLoaded) {
        for (int i = 0; i < FBoardCount; ++i)
            FBoards[std::size_t(i)]->Release();
    }
    // CurrentBoard is cleared even when the library is unloaded.
    CurrentBoard = nullptr;
}
