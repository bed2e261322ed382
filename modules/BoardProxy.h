// The main program's view of one board of the communication library: it
// knows the board only by its 8-bit index, caches the board's texts and
// flags, and wraps every board and channel export, turning failures into a
// text that begins "Communication error (".
//
// The texts and flags belong to the main thread (the poll of TNetworkDll);
// the transfer operations are also called from script threads and go
// straight to the library, which serialises per channel.
#pragma once

#include "modules/NetworkEntries.h"
#include "tree/Stream.h"

#include <cstdint>
#include <mutex>
#include <string>

class TBoard {
public:
    // Longest request the library carries (KWP2000 payload).
    static constexpr std::int64_t kMaxRequest = 1024;
    // Answer buffer: the library may write a 2-byte length and 1024 payload
    // bytes whatever length it is given, so there is ample room.
    static constexpr std::size_t kAnswerBufferSize = 2048;

    TBoard(const TNetworkEntries& entries, int index);
    TBoard(const TBoard&) = delete;
    TBoard& operator=(const TBoard&) = delete;

    // The three info texts / serial and version have been read.
    bool InfoRead = false;
    bool DetailsRead = false;
    // Set by the operations below, cleared by the poll.
    bool Changed = false;
    // As the library last reported them.
    bool Acquired = false;
    bool Present = false;
    const int Index;
    // The values of the last SetCan.
    int BitRate = 250;
    int IdBits = 11;
    std::string Vendor, Name, Extra, Serial, Version;

    // The library's 32-bit frame times extended to 64 bits; 0 while the board
    // delivers no times.
    std::uint64_t TimeStamp() const;
    std::uint32_t LastTime() const;
    // Adds the difference to the last time seen (modulo 2^32, so a wrap of
    // the library's counter adds the wrapped difference). Atomic: script
    // threads receive at the same time.
    void UpdateTimeStamp(std::uint32_t time);

    void ClearInfo();
    // Reads the info texts once, and serial and version once while acquired.
    void ReadInfo();

    bool Acquire();
    bool Reset();
    bool Release();
    // Always 0 (the library reports a refused bit rate only as its error text).
    int SetCan(int bitRateKbit, int idBits);
    bool AcquireChannel(int channel);
    bool ReleaseChannel(int channel);
    // idBits -1: the board's identifier length. The channel, or -1.
    int OpenCanChannel(std::uint32_t txId, std::uint32_t rxId, std::uint32_t rxMask, int idBits);
    // The addresses are passed as bytes. The channel, or -1.
    int OpenKwpChannel(std::uint32_t txId, std::uint32_t rxId, int source, int target);
    // rxQueueSize <= 0 keeps the queue. The time-out is clamped to the
    // library's 16-bit range (a negative one keeps the channel's time-out).
    bool SetChannel(int channel, int timeOutMs, int rxQueueSize, bool incRxCanId);

    // The request is read from its start. A request longer than kMaxRequest
    // bytes is refused (nothing is sent).
    bool Send(int channel, TStream& request);
    bool Send(int channel, TStream& request, std::string& errorText);
    // The answer stream is emptied, then receives the answer bytes.
    bool Receive(int channel, TStream& answer);
    bool Receive(int channel, TStream& answer, std::string& errorText);
    bool SendReceive(int channel, TStream& request, TStream& answer);
    bool SendReceive(int channel, TStream& request, std::string& errorText, TStream& answer);

    // "Communication error (...)" for the calling thread's last failure.
    void CommunicationError(std::string& text) const;

private:
    bool ReadRequest(TStream& request, std::uint8_t* buffer, std::uint16_t& length);
    std::uint8_t Board() const { return static_cast<std::uint8_t>(Index); }

    const TNetworkEntries& FEntries;
    mutable std::mutex FTimeLock;
    std::uint32_t FLastTime = 0;
    std::uint64_t FTimeStamp = 0;
};
