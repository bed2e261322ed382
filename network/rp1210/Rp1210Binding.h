// RP1210 adapters. Each of the four fixed entries binds one adapter maker's
// library (entries 2 and 3 share a file, each with its own connection and
// lock); an entry whose adapter answers becomes one board of kind 3 whose
// channels read and write through that entry.
//
// Message formats exchanged with the RP1210 library, multi-byte values
// big-endian:
//   read (20-byte buffer): bytes 0-3 time stamp, byte 4 type (1: 29-bit);
//     29-bit: bytes 5-8 identifier, data from byte 9; 11-bit: bytes 5-6, data from 7
//   send: 29-bit: 1, 4 identifier bytes, data; 11-bit: 0, 2 identifier bytes, data
//   CAN filter (command 5, 9 bytes): type, 4 mask bytes, 4 identifier bytes;
//     second 11-bit form: 0, 2 mask bytes, 0, 0, 2 identifier bytes, 0, 0
//   echo (command 16, 1 byte): 0 turns the echo of sent messages off
//
// Locks: every call into the entry's library, and every access to the queues
// of its board's channels, under the entry's binding lock (TBinding::Lock).
#pragma once

#include "network/Bindings.h"
#include "network/Board.h"
#include "network/Channel.h"
#include "network/VendorLibrary.h"
#include "platform/rp1210/RP1210Api.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace netlib {

class TBoardRP1210;

class TRP1210 : public TRp1210Entry {
public:
    static constexpr int kReadBufferSize = 20;

    // Loads the entry's library from the library's folder and resolves its
    // eight functions; reads the library's version when it is available.
    explicit TRP1210(const TRp1210EntryInfo& info);
    // Disconnects and unloads the library.
    ~TRP1210() override;

    bool Available() const override { return available_; }
    // Refreshes the presence of the entry's board, or, when it has none and
    // `mayCreate`, connects at 250 kbit/s and lists a new present board.
    bool Probe(bool mayCreate) override;
    TBoard* Board() override;

    const TRp1210EntryInfo& Info() const { return info_; }
    // "DLL a.b - API c.d".
    std::string VersionText() const;

    // The operations below are called with the binding lock held (or take it).
    // A client at the device id of the bit rate; echo off. False with the
    // library's text (or "Dll not loaded").
    bool Connect(int bitRateKbit);
    void Disconnect();
    bool Connected() const { return connected_.load(); }
    // The receive filter of a new channel; a failure only sets the text.
    bool SetFilter(int idBits, std::uint32_t rxId, std::uint32_t rxMask);
    // One frame from the adapter: 8 (data bytes reported) or 0 (none, or an
    // error; a lost client marks the entry not connected). `carried` receives
    // the data bytes the frame really brought (0 to 8).
    int Read(std::uint32_t& id, int& idBits, std::uint8_t* data, std::uint32_t& timestamp, std::uint8_t& carried);
    // Sends one prepared send message; the library's result code.
    int SendMessage(const std::uint8_t* message, int length);
    // Waits up to `ms` for a frame to arrive, through the library's wake-up
    // when it has one and the entry is connected (true), else sleeps them
    // (false). Reads nothing. Called without the binding lock: the lock is
    // taken only to look at the client, so sends and polls on other threads
    // go on meanwhile.
    bool WaitForArrival(int ms);
    // Presence check of the entry's board (see Probe).
    bool RefreshPresent(TBoard& board);

private:
    friend class TBoardRP1210;
    void ForgetBoard(TBoardRP1210* board);

    TRp1210EntryInfo info_;
    TVendorLibrary library_;
    bool available_ = false;
    rp1210::TClientConnect clientConnect_ = nullptr;
    rp1210::TClientDisconnect clientDisconnect_ = nullptr;
    rp1210::TSendMessage sendMessage_ = nullptr;
    rp1210::TReadMessage readMessage_ = nullptr;
    rp1210::TGetErrorMsg getErrorMsg_ = nullptr;
    rp1210::TSendCommand sendCommand_ = nullptr;
    rp1210::TReadVersion readVersion_ = nullptr;
    rp1210::TGetHardwareStatus getHardwareStatus_ = nullptr;
    rp1210::TWaitForMessage waitForMessage_ = nullptr; // optional
    std::string dllVersion_, apiVersion_;
    int bitRate_ = 0;
    std::atomic<bool> connected_{false};
    std::int16_t client_ = -1;
    std::atomic<TBoardRP1210*> board_{nullptr};
};

class TBoardRP1210 : public TBoard {
public:
    explicit TBoardRP1210(TRP1210& entry);
    ~TBoardRP1210() override;

    TRP1210& Entry() { return entry_; }

    bool RefreshInfo() override { return true; }
    bool Reset() override;
    // Takes the board when it is present; connects only at SetCan.
    bool Acquire() override;
    bool Release() override;
    bool ResetTimeStamp() override { return true; }
    void Poll() override;
    void WaitForFrame(int ms) override;
    bool SetCan(int bitRateKbit, int idBits) override;
    std::int16_t OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask) override;

private:
    TRP1210& entry_;
};

class TChannelRP1210 : public TChannel {
public:
    TChannelRP1210(TBoardRP1210& board, TRP1210& entry) : TChannel(board), entry_(entry) {}
    // One frame of at most 8 data bytes with the channel's transmit identifier.
    bool Send(const std::uint8_t* data, std::uint8_t len) override;

private:
    TRP1210& entry_;
};

} // namespace netlib
