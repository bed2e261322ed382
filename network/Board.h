// One interface adapter as the library sees it, whatever its family: its
// texts, its state and its channels. Each adapter family derives its board
// from TBoard and implements the operations that talk to the adapter.
//
// Locks, in the order they may be taken: a channel's lock, the board lock
// (the channel list), the family's binding lock (every call into the vendor
// library and every access to the channel queues). The channel list is
// changed only with both the board lock and the binding lock held, so the
// family's Poll may walk it under the binding lock alone.
#pragma once

#include "network/MsgQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace netlib {

class TChannel;

enum TBoardKind : int {
    kBoardVci2 = 1,
    kBoardVci3 = 2,
    kBoardRP1210 = 3,
    kBoardCP210X = 4,
};

enum class TBoardText : int { Vendor, Name, Extra, Serial, Version };

class TBoard {
public:
    static constexpr int kMaxChannels = 512;
    static constexpr std::size_t kMaxTextLength = 255;
    static constexpr int kInitialBitRate = 250;
    static constexpr int kInitialIdBits = 11;

    // `bindingLock` is the lock of the family binding the board belongs to; it
    // must outlive the board.
    TBoard(int kind, std::recursive_mutex& bindingLock);
    // Closes all channels. A family's destructor releases the board first.
    virtual ~TBoard();
    TBoard(const TBoard&) = delete;
    TBoard& operator=(const TBoard&) = delete;

    int Kind() const { return kind_; }

    // Texts are kept cut to 255 characters.
    std::string Text(TBoardText which) const;
    void SetText(TBoardText which, std::string_view text);

    bool Present() const { return present_.load(); }
    void SetPresent(bool on) { present_.store(on); }
    bool Acquired() const { return acquired_.load(); }
    void SetAcquired(bool on) { acquired_.store(on); }
    bool Seen() const { return seen_.load(); }
    void SetSeen(bool on) { seen_.store(on); }

    // The values of the last SetCan; IdBits is also the default identifier
    // length of new CAN channels.
    int BitRate() const { return bitRate_.load(); }
    void SetBitRate(int kbit) { bitRate_.store(kbit); }
    int IdBits() const { return idBits_.load(); }
    void SetIdBits(int bits) { idBits_.store(bits); }

    // --- What a family implements ---------------------------------------
    // Refresh serial and version from the adapter.
    virtual bool RefreshInfo() = 0;
    virtual bool Reset() = 0;
    // Take the adapter for this process.
    virtual bool Acquire() = 0;
    virtual bool Release() = 0;
    virtual bool ResetTimeStamp() = 0;
    // Move the frames waiting in the adapter into the channel queues (through
    // Dispatch); takes the binding lock itself. The base does nothing.
    virtual void Poll();
    // Waits up to `ms` for a frame to arrive from the adapter, ending early
    // when one does; called without the binding lock, between polls of a
    // receive loop. A family whose vendor library cannot tell of an arrival
    // keeps this: it sleeps the whole time.
    virtual void WaitForFrame(int ms);
    // Configure the CAN side.
    virtual bool SetCan(int bitRateKbit, int idBits) = 0;
    // Create a channel, fill in its identifiers and AppendChannel it; its
    // index, or -1 with an error text. Called with the board lock held.
    virtual std::int16_t OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask) = 0;

    // --- Channel list ---------------------------------------------------
    std::recursive_mutex& BoardLock() { return boardLock_; }
    std::recursive_mutex& BindingLock() { return bindingLock_; }

    int ChannelCount() const;
    bool IsChannel(int index) const;
    // As IsChannel, or a channel that CloseChannels is closing right now.
    bool IsChannelOrClosing(int index) const;
    // The listed channel at `index`, or null.
    std::shared_ptr<TChannel> Channel(int index) const;
    // The channel being closed at `index`, or null.
    std::shared_ptr<TChannel> ClosingChannel(int index) const;
    // The listed channel at `index`, else the closing one, or null.
    std::shared_ptr<TChannel> ChannelOrClosing(int index) const;
    bool IsListed(const TChannel* channel) const;
    bool IsListedOrClosing(const TChannel* channel) const;
    // Index of a listed channel with these identifiers, or -1.
    int FindChannel(std::uint32_t txId, std::uint32_t rxId, std::uint32_t rxMask, int idBits) const;
    // Appends under the board and binding locks: its index, or -1 when the
    // board already has 512 channels.
    std::int16_t AppendChannel(std::shared_ptr<TChannel> channel);
    // Closes every channel: unlists them, waits for every operation and hold
    // on them to end, then lets them go. Never called while the calling
    // thread holds the binding lock.
    void CloseChannels();

    // Pushes a copy of the frame into the queue of every channel whose filter
    // it passes (for RP1210 and VCI 3 boards the identifier length must match
    // too). The caller holds the binding lock.
    void Dispatch(const TCanMsg& msg);

private:
    int kind_;
    std::recursive_mutex& bindingLock_;
    mutable std::recursive_mutex boardLock_;
    mutable std::mutex textLock_;  // a leaf: texts only
    std::string texts_[5];
    std::atomic<bool> present_{false};
    std::atomic<bool> acquired_{false};
    std::atomic<bool> seen_{false};
    std::atomic<int> bitRate_{kInitialBitRate};
    std::atomic<int> idBits_{kInitialIdBits};
    std::vector<std::shared_ptr<TChannel>> channels_;
    std::vector<std::shared_ptr<TChannel>> closing_;
};

} // namespace netlib
