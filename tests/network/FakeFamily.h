// A fake adapter family for the library's tests: boards and channels that
// record every frame sent, frames injected as if received (now or after a
// delay), a scripted module that answers sent frames, and fake bindings that
// the enumeration threads drive.
#pragma once

#include "network/Bindings.h"
#include "network/Board.h"
#include "network/Channel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace fake {

using TClock = std::chrono::steady_clock;
using TBytes = std::vector<std::uint8_t>;

struct TSentFrame {
    std::uint32_t id = 0;
    int idBits = 11;
    TBytes data;
    TClock::time_point when;
};

class TFakeBinding : public netlib::TBinding {
public:
    bool Available() const override { return true; }
};

class TBoardFake;

class TChannelFake : public netlib::TChannel {
public:
    explicit TChannelFake(TBoardFake& board);
    bool Send(const std::uint8_t* data, std::uint8_t len) override;
    bool ReceiveWithin(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id,
                       int timeOutMs) override;

private:
    TBoardFake& fakeBoard_;
};

class TBoardFake : public netlib::TBoard {
public:
    TBoardFake(int kind, netlib::TBinding& binding, bool present = true);
    ~TBoardFake() override;

    // --- the adapter side ---
    // A frame the adapter received; it reaches the queues at the next poll
    // that comes `delayMs` or later after now.
    void Inject(std::uint32_t id, const TBytes& data, int idBits = 11, std::uint32_t timestamp = 0, int delayMs = 0);
    std::vector<TSentFrame> Sent() const;
    void ClearSent();
    // Called after every frame a channel sent (outside the binding lock).
    std::function<void(TBoardFake&, const TSentFrame&)> module;
    std::atomic<bool> refuseSend{false};
    std::atomic<int> polls{0};
    // Frames a poll moves at most (0: all that are due), as a paced bus would.
    std::atomic<int> pollBatch{0};
    std::atomic<bool> acceptSetCan{true};
    // Milliseconds a channel's reader dawdles before each frame it takes, as
    // a receiving thread would on a busy machine.
    std::atomic<int> readerDelayMs{0};

    // --- TBoard ---
    bool RefreshInfo() override;
    bool Reset() override;
    bool Acquire() override;
    bool Release() override;
    bool ResetTimeStamp() override { return true; }
    void Poll() override;
    bool SetCan(int bitRateKbit, int idBits) override;
    std::int16_t OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask) override;

    void RecordSent(const TSentFrame& frame);

private:
    struct TPending {
        netlib::TCanMsg msg;
        TClock::time_point due;
    };
    mutable std::mutex sentLock_;
    std::vector<TSentFrame> sent_;
    std::vector<TPending> pending_;  // under the binding lock
};

// --- fake bindings for the enumeration threads ---

class TFakeRp1210Entry : public netlib::TRp1210Entry {
public:
    bool Available() const override { return true; }
    bool Probe(bool mayCreate) override;
    netlib::TBoard* Board() override { return board_.load(); }

    std::atomic<bool> plugged{false};
    std::atomic<int> probes{0};
    std::atomic<int> createProbes{0};  // probes that were allowed to create

private:
    std::atomic<TBoardFake*> board_{nullptr};
};

class TFakeVci2 : public netlib::TVci2Binding {
public:
    bool Available() const override { return true; }
    int EnumBoards() override { ++enums; return present.load(); }
    int SelectBoard(std::uint8_t& board) override { board = 7; return 1; }
    std::atomic<int> enums{0};
    std::atomic<int> present{0};
};

class TFakeVci3 : public netlib::TVci3Binding {
public:
    bool Available() const override { return true; }
    void EnumBoards() override { ++enums; }
    bool FormatError(std::int32_t code, char* text, std::size_t size) override;
    std::atomic<int> enums{0};
    std::string message = "Fake failure";
};

class TFakeCp210x : public netlib::TCp210xBinding {
public:
    bool Available() const override { return true; }
    int EnumBoards() override { ++enums; return 0; }
    std::atomic<int> enums{0};
};

struct TFakeBindings {
    TFakeVci2* vci2;
    TFakeVci3* vci3;
    TFakeCp210x* cp210x;
    TFakeRp1210Entry* rp1210[4];
    netlib::TBindings bindings;
};
TFakeBindings MakeFakeBindings();

} // namespace fake
