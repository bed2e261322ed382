// What an adapter family implements to plug into the library.
//
// A family is a binding of one vendor library (one binding per RP1210 entry)
// with its own lock, plus its own TBoard and TChannel classes. The library's
// workspace creates the bindings once at load, through the factory functions
// below (each family folder defines its own), runs their enumeration from the
// enumeration threads, and destroys them at unload after every board is gone:
//
//   VCI thread       TVci2Binding::EnumBoards(); when it found no present
//                    board, TVci3Binding::EnumBoards()
//   PDM thread       rp1210[0]->Probe(first run of the thread)
//   USB-Link thread  rp1210[1]->Probe(true), rp1210[2]->Probe(true)
//   Dearborn thread  rp1210[3]->Probe(first run of the thread)
//   CP210x thread    TCp210xBinding::EnumBoards()
//
// Enumeration creates boards with the binding's Lock() as their binding lock
// and lists them with AddBoard (BoardList.h); boards are never removed before
// unload. A binding whose vendor library is missing answers Available() false,
// finds no boards and reports its "not available" texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace netlib {

class TBoard;

class TBinding {
public:
    TBinding() = default;
    virtual ~TBinding() = default;
    TBinding(const TBinding&) = delete;
    TBinding& operator=(const TBinding&) = delete;

    // The vendor library is loaded and every function it needs resolved.
    virtual bool Available() const = 0;
    // Every call into the vendor library and every access to the queues of
    // the channels on the family's boards happen under this lock.
    std::recursive_mutex& Lock() { return lock_; }

private:
    std::recursive_mutex lock_;
};

// One of the four fixed RP1210 entries.
struct TRp1210EntryInfo {
    const char* libraryFile;
    const char* vendor;
    const char* device;
    std::int16_t deviceId250;
    std::int16_t deviceId500;
    bool secondFilter;    // a second, 11-bit form of every CAN filter
    bool pauseAfterSend;  // 1 ms after each send
};

inline constexpr std::array<TRp1210EntryInfo, 4> kRp1210Entries{{
    {"dx121032.dll", "NEXIQ", "PDM", 202, -1, true, true},
    {"NXULNK32.dll", "NEXIQ", "USB LINK CAN #1", 111, 112, false, false},
    {"NXULNK32.dll", "NEXIQ", "USB LINK CAN #2", 114, 115, false, false},
    {"__DG121032.dll", "Dearborn", "CAN (Not supported)", 150, -1, false, false},
}};

class TRp1210Entry : public TBinding {
public:
    // Refreshes the presence of this entry's board when it has one; otherwise,
    // when `mayCreate`, tries the adapter and lists a new present board.
    // True when the entry's board is present (or was just created).
    virtual bool Probe(bool mayCreate) = 0;
    // The board this entry made, or null.
    virtual TBoard* Board() = 0;
};

class TVci2Binding : public TBinding {
public:
    // Lists new boards, marks the present ones; the number present (0 when
    // not available).
    virtual int EnumBoards() = 0;
    // The vendor's hardware selection: 1 and the chosen board's index
    // (acquired), -1 when the choice is no listed board, 0 when not available,
    // any other result of the selection unchanged.
    virtual int SelectBoard(std::uint8_t& board) = 0;
};

class TVci3Binding : public TBinding {
public:
    // Lists new boards and marks each one present or not.
    virtual void EnumBoards() = 0;
    // The vendor's text for a result code into `text` (zero-terminated, at
    // most size - 1 characters), under Lock(); false when not available.
    virtual bool FormatError(std::int32_t code, char* text, std::size_t size) = 0;
};

class TCp210xBinding : public TBinding {
public:
    // Lists new boards, marks the present ones; the number present.
    virtual int EnumBoards() = 0;
};

// The bindings of one workspace, created in this order and destroyed
// VCI 2, VCI 3, CP210x, then the RP1210 entries.
struct TBindings {
    std::unique_ptr<TVci2Binding> vci2;
    std::unique_ptr<TVci3Binding> vci3;
    std::unique_ptr<TCp210xBinding> cp210x;
    std::array<std::unique_ptr<TRp1210Entry>, 4> rp1210;

    // Through the factories below, in the order above.
    static TBindings CreateDefault();
};

// Factories; each family folder defines its own.
std::unique_ptr<TVci2Binding> CreateVci2Binding();
std::unique_ptr<TVci3Binding> CreateVci3Binding();
std::unique_ptr<TCp210xBinding> CreateCp210xBinding();
std::unique_ptr<TRp1210Entry> CreateRp1210Entry(const TRp1210EntryInfo& info);

} // namespace netlib
