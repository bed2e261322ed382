// Binding of the communication library: loads "network.dll" from the program
// folder at run time (by absolute path, symbols kept local), binds its 22
// exports by name, checks that it is the program's own peer, and keeps the
// list of board proxies up to date from a 100 ms timer.
//
// Without the library, with an export missing or with a failed peer check
// the binding stays unloaded: the timer stops at its first tick, no proxy
// ever exists and IsOnline() is false, so every request works offline.
#pragma once

#include "modules/BoardProxy.h"
#include "modules/NetworkEntries.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

// The peer check: a random 16-bit challenge passed to GetChannelInfo as its
// fourth argument, the answer compared with the value computed here with the
// shared multipliers. A compatibility check, not an authentication.
bool VerifyNetworkDll(const TNetworkEntries& entries);

class TNetworkDll {
public:
    static constexpr int kMaxBoards = 32;
    static constexpr int kTimerIntervalMs = 100;
    static constexpr int kTicksPerPoll = 5;

    // Loads the library from the program folder.
    TNetworkDll();
    // Loads the library from the given absolute path (tests, tools).
    explicit TNetworkDll(const QString& libraryPath);
    TNetworkDll(const TNetworkDll&) = delete;
    TNetworkDll& operator=(const TNetworkDll&) = delete;
    virtual ~TNetworkDll();

    bool LoadDll();
    void FreeDll();

    // The timer's handler: the tick hook when set, else a poll every 5th tick.
    virtual void TimerTick();
    void PollBoards();

    bool IsOnline() const;
    bool AnyBoardPresent() const;
    void SelectAcquiredBoard();
    std::uint8_t AcquireFirstBoard();
    void ReleaseBoards();

    // Every export bound and the peer check passed.
    bool Loaded() const { return FLoaded; }
    // True when the library file was found and opened (whatever followed).
    bool LibraryOpened() const { return FHandle != nullptr; }
    const QString& LibraryPath() const { return FLibraryPath; }
    int BoardCount() const { return FBoardCount; }
    // Proxy i (0 <= i < BoardCount()), else null.
    TBoard* Boards(int i) const;
    bool TimerEnabled() const;
    const TNetworkEntries& Entries() const { return FEntries; }

    // "Communication error (...)" for the calling thread's last failure.
    void CommunicationError(std::string& text) const { ::CommunicationError(FEntries, text); }

    // Set when a proxy was added or its flags changed, or the current board changed.
    bool BoardsChanged = false;
    // The board the modules talk through (not owned); null when none.
    TBoard* CurrentBoard = nullptr;
    // When set, replaces the default tick work (the network object's tick).
    std::function<void()> TickHook;
    // Called after a poll that changed the boards: (BoardCount, true).
    std::function<void(int count, bool changed)> OnBoardsChanged;

private:
    QString FLibraryPath;
    void* FHandle = nullptr;
    TNetworkEntries FEntries;
    bool FLoaded = false;
    std::unique_ptr<QTimer> FTimer;
    std::array<std::unique_ptr<TBoard>, kMaxBoards> FBoards;
    int FBoardCount = 0;
    unsigned FTicks = 0;
    unsigned FPolls = 0;
};
