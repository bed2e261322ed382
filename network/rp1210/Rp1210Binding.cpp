/*
 * Binds one RP1210 entry: the constructor loads the entry's library and resolves its functions,
 * and the binding (TRP1210) owns the single client connection, its id and the connected flag. The
 * board kind (TBoardRP1210) connects at SetCan, drains frames in Poll through Read and forgets
 * itself in the entry when destroyed, so Probe can list a new board later. Channels build send
 * messages and pass them to the entry. Every library call runs under the binding lock. Disconnect
 * and Connect take it again themselves, so callers that already hold it can use them.
 */
#include "network/rp1210/Rp1210Binding.h"

#include "network/BoardList.h"
#include "network/ErrorTexts.h"
#include "network/Tick.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace netlib {

namespace {

constexpr const char* kProtocol = "CAN";
constexpr std::int32_t kSendBufferSize = 8192;
constexpr std::int32_t kReceiveBufferSize = 16384;
constexpr std::int16_t kAppPacketizing = 1;
// A value from RP1210_ClientConnect at or above this is an error code, not a client id.
constexpr int kFirstFailureCode = 127;  // client ids are 0 to 126
constexpr int kInvalidClient = 129;
constexpr int kClientDisconnected = 148;

// Writes `v` most significant byte first, as the library's message formats expect. For example,
// 0x18FEF100 becomes 18 FE F1 00.
void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace

// --- Entry -------------------------------------------------------------------

TRP1210::TRP1210(const TRp1210EntryInfo& info) : info_(info)
{
    // `&` rather than `&&` so every name is resolved even after one fails; available_ stays false
    // unless the load and all eight resolves succeed.
    if (library_.Load(info_.libraryFile)) {
        // All eight must be there, although the error text function is never called.
        available_ = library_.Resolve("RP1210_ClientConnect", clientConnect_) &
                     library_.Resolve("RP1210_ClientDisconnect", clientDisconnect_) &
                     library_.Resolve("RP1210_SendMessage", sendMessage_) &
                     library_.Resolve("RP1210_ReadMessage", readMessage_) &
                     library_.Resolve("RP1210_GetErrorMsg", getErrorMsg_) &
                     library_.Resolve("RP1210_SendCommand", sendCommand_) &
                     library_.Resolve("RP1210_ReadVersion", readVersion_) &
                     library_.Resolve("RP1210_GetHardwareStatus", getHardwareStatus_);
    }
    if (available_) {
        // Not one of the eight: libraries without it leave receive loops
        // sleeping their millisecond.
        library_.Resolve("RP1210_WaitForMessage", waitForMessage_);
        char dllMajor[256] = {}, dllMinor[256] = {}, apiMajor[256] = {}, apiMinor[256] = {};
        readVersion_(dllMajor, dllMinor, apiMajor, apiMinor);
        // Only the first character of each version string is kept. For example, major "3" and
        // minor "1" give "3.1".
        dllVersion_ = std::string(1, dllMajor[0]) + "." + std::string(1, dllMinor[0]);
        apiVersion_ = std::string(1, apiMajor[0]) + "." + std::string(1, apiMinor[0]);
    }
}

TRP1210::~TRP1210()
{
    {
        // Disconnect takes the lock again itself; holding it here keeps the disconnect and the
        // clearing of the client in one step before the library is unloaded.
        std::lock_guard guard(Lock());
        Disconnect();
    }
    library_.Unload();
}

std::string TRP1210::VersionText() const
{
    return "DLL " + dllVersion_ + " - API " + apiVersion_;
}

bool TRP1210::Connect(int bitRateKbit)
{
    std::lock_guard guard(Lock());
    if (!available_) {
        SetDllNotLoaded();
        return false;
    }
    // Drops any earlier client first, so the entry never holds two clients at once.
    Disconnect();
    bitRate_ = bitRateKbit;
    // Any bit rate other than 500 uses the 250 kbit/s device id.
    const std::int16_t device = bitRateKbit == 500 ? info_.deviceId500 : info_.deviceId250;
    const std::int16_t client =
        clientConnect_(nullptr, device, kProtocol, kSendBufferSize, kReceiveBufferSize, kAppPacketizing);
    if (client >= kFirstFailureCode) {
        SetRP1210Error(client);
        connected_ = false;
        return false;
    }
    client_ = client;
    connected_ = true;
    char echoOff[1] = {0};
    // The echo command's result only sets the error text. The connection counts as made either
    // way.
    SetRP1210Error(sendCommand_(rp1210::kCommandEcho, client_, echoOff, 1));
    return true;
}

void TRP1210::Disconnect()
{
    std::lock_guard guard(Lock());
    if (connected_) clientDisconnect_(client_);
    connected_ = false;
    // The library may give the same id to the next client of another entry
    // sharing it; a stale id must never reach that client.
    client_ = -1;
}

bool TRP1210::SetFilter(int idBits, std::uint32_t rxId, std::uint32_t rxMask)
{
    std::lock_guard guard(Lock());
    if (!available_) {
        SetDllNotLoaded();
        return false;
    }
    std::uint8_t filter[9];
    // Byte 0 selects the 29-bit form for idBits 29; every other value is sent as 11-bit.
    filter[0] = idBits == 29 ? 1 : 0;
    PutBe32(filter + 1, rxMask);
    PutBe32(filter + 5, rxId);
    int result = sendCommand_(rp1210::kCommandSetCanFilter, client_, reinterpret_cast<char*>(filter), 9);
    // The second, 11-bit form is sent only after the first filter was accepted and only for
    // entries flagged secondFilter. For example, rxId 0x7E8 with mask 0x7FF gives 00 07 FF 00 00
    // 07 E8 00 00.
    if (result == 0 && info_.secondFilter && idBits == 11) {
        std::uint8_t second[9] = {0,
                                  static_cast<std::uint8_t>(rxMask >> 8), static_cast<std::uint8_t>(rxMask), 0, 0,
                                  static_cast<std::uint8_t>(rxId >> 8), static_cast<std::uint8_t>(rxId), 0, 0};
        result = sendCommand_(rp1210::kCommandSetCanFilter, client_, reinterpret_cast<char*>(second), 9);
    }
    SetRP1210Error(result);
    return result == 0;
}

int TRP1210::Read(std::uint32_t& id, int& idBits, std::uint8_t* data, std::uint32_t& timestamp, std::uint8_t& carried)
{
    std::lock_guard guard(Lock());
    if (!connected_) return 0;
    // Zeroed each time: a short frame reports zeros, never an older frame's bytes.
    std::uint8_t buffer[kReadBufferSize] = {};
    const int n = readMessage_(client_, reinterpret_cast<char*>(buffer), kReadBufferSize, 0);
    // The shortest frame taken is 7 bytes, an 11-bit header with no data. Other results are
    // treated as no frame, and only the two client-loss codes change state.
    if (n > 6 && n < 127) {
        timestamp = Be32(buffer);
        // Data starts after the time stamp, the type byte and 4 or 2 identifier bytes.
        const int header = buffer[4] == 1 ? 9 : 7;
        if (buffer[4] == 1) {
            id = Be32(buffer + 5);
            idBits = 29;
        } else {
            id = (std::uint32_t(buffer[5]) << 8) | buffer[6];
            idBits = 11;
        }
        std::memcpy(data, buffer + header, 8);
        // The data bytes the frame really carried. For example, an 11-bit frame of n = 10 gives 10
        // - 7 = 3, and a 29-bit frame of n = 17 gives 8. A 29-bit frame of n = 8 gives -1, which
        // is clamped to 0.
        carried = static_cast<std::uint8_t>(std::clamp(n - header, 0, 8));
        return 8;
    }
    if (n == kClientDisconnected || n == kInvalidClient) connected_ = false;
    return 0;
}

int TRP1210::SendMessage(const std::uint8_t* message, int length)
{
    std::lock_guard guard(Lock());
    // 128 is returned without calling the library; Send treats any result of 128 or more as
    // failure.
    if (!available_) return 128;
    return sendMessage_(client_, reinterpret_cast<const char*>(message), static_cast<std::int16_t>(length), 0, 0);
}

bool TRP1210::WaitForArrival(int ms)
{
    std::int16_t client;
    {
        std::lock_guard guard(Lock());
        // Without a connection or without RP1210_WaitForMessage the client stays -1, and the whole
        // time is slept below.
        client = connected_ && waitForMessage_ ? client_ : std::int16_t(-1);
    }
    const std::int64_t start = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch()).count();
    // A client lost meanwhile answers at once with an error: the rest of the
    // time is slept, so a caller's loop never spins on it.
    if (client >= 0 && waitForMessage_(client, static_cast<std::int16_t>(ms)) == 0) return true;
    // Elapsed time in whole milliseconds. For example, with ms = 10 and an error answer after 2
    // ms, 8 ms are slept.
    const std::int64_t spentMs = (std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch()).count() - start) / 1000;
    if (spentMs < ms) SleepMs(static_cast<int>(ms - spentMs));
    return false;
}

bool TRP1210::RefreshPresent(TBoard& board)
{
    std::lock_guard guard(Lock());
    if (connected_) {
        char status[16] = {};
        const int result = getHardwareStatus_(client_, status, 16, 0);
        // Present only when the status call succeeds and bit 0 of the first status byte is set.
        board.SetPresent(result == 0 && (status[0] & 1) != 0);
        if (result == kClientDisconnected || result == kInvalidClient) connected_ = false;
    } else if (!board.Present()) {
        // Not connected and gone: ask the adapter again.
        if (Connect(250)) {
            board.SetPresent(true);
            Disconnect();
        }
    }
    // Not connected but present: the adapter is not asked.
    return board.Present();
}

bool TRP1210::Probe(bool mayCreate)
{
    // An existing board is only checked again; `mayCreate` matters only when there is none.
    if (TBoard* board = Board()) return RefreshPresent(*board);
    if (!mayCreate) return false;
    {
        std::lock_guard guard(Lock());
        // A connection proves the adapter answers before any board is made. Connect and Disconnect
        // run under one hold of the lock.
        if (!Connect(250)) return false;
        Disconnect();
    }
    auto board = std::make_unique<TBoardRP1210>(*this);
    board->SetPresent(true);
    TBoardRP1210* raw = board.get();
    // Set before ownership passes to the list, so Board() finds the board as soon as it is listed.
    board_ = raw;
    if (AddBoard(std::move(board)) < 0) board_ = nullptr;  // 24 boards listed: it is gone
    return true;
}

TBoard* TRP1210::Board()
{
    return board_.load();
}

void TRP1210::ForgetBoard(TBoardRP1210* board)
{
    TBoardRP1210* expected = board;
    // Clears board_ only while it still points to this board, so a board listed later is never
    // forgotten by an older one's destructor.
    board_.compare_exchange_strong(expected, nullptr);
}

// --- Board -------------------------------------------------------------------

TBoardRP1210::TBoardRP1210(TRP1210& entry) : TBoard(kBoardRP1210, entry.Lock()), entry_(entry)
{
    SetText(TBoardText::Vendor, entry.Info().vendor);
    SetText(TBoardText::Name, entry.Info().device);
    SetText(TBoardText::Version, entry.VersionText());
}

TBoardRP1210::~TBoardRP1210()
{
    // Disconnects the entry and closes the channels before the entry forgets the board.
    Release();
    entry_.ForgetBoard(this);
}

bool TBoardRP1210::Reset()
{
    {
        std::lock_guard guard(BindingLock());
        entry_.Disconnect();
    }
    CloseChannels();
    return true;
}

bool TBoardRP1210::Acquire()
{
    // An acquired board is released first, so acquiring again drops the connection and channels.
    if (Acquired() && !Release()) return false;
    // Acquired follows presence only. No connection is made until SetCan.
    SetAcquired(Present());
    return Acquired();
}

bool TBoardRP1210::Release()
{
    {
        std::lock_guard guard(BindingLock());
        entry_.Disconnect();
    }
    CloseChannels();
    SetAcquired(false);
    return true;
}

void TBoardRP1210::Poll()
{
    std::lock_guard guard(BindingLock());
    if (!entry_.Connected()) {
        // Without a connection the poll waits 10 ms instead of returning at once, so a polling
        // loop does not spin.
        SleepMs(10);
        return;
    }
    TCanMsg msg;
    int idBits = 11;
    // Drains every frame waiting in the library under one hold of the lock. Read returns 0 once
    // none is left or the client is lost.
    while (entry_.Read(msg.id, idBits, msg.data, msg.timestamp, msg.carried) > 0) {
        msg.idBits = static_cast<std::uint8_t>(idBits);
        // The length is always reported as 8; `carried` tells how many of those bytes the frame
        // brought.
        msg.dlc = 8;
        Dispatch(msg);
    }
}

void TBoardRP1210::WaitForFrame(int ms)
{
    entry_.WaitForArrival(ms);
}

bool TBoardRP1210::SetCan(int bitRateKbit, int idBits)
{
    if (!Acquired()) {
        SetInvalidHandle();
        return false;
    }
    // Channels are closed before reconnecting, because their client and filters belong to the old
    // connection.
    CloseChannels();
    bool connected;
    {
        std::lock_guard guard(BindingLock());
        connected = entry_.Connect(bitRateKbit);
        SetPresent(connected);
    }
    // Bit rate and identifier length are stored even when the connection failed.
    SetBitRate(bitRateKbit);
    SetIdBits(idBits);
    return connected;
}

std::int16_t TBoardRP1210::OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask)
{
    if (!Acquired()) {
        SetInvalidHandle();
        return -1;
    }
    SetIdBits(idBits);
    std::lock_guard guard(BindingLock());
    auto channel = std::make_shared<TChannelRP1210>(*this, entry_);
    // An rxId of 0xFFFFFFFF opens the channel without a filter. A filter failure does not stop the
    // channel.
    if (rxId != 0xFFFFFFFFu) entry_.SetFilter(idBits, rxId, rxMask);
    channel->idBits = idBits;
    channel->rxId = rxId;
    channel->rxMask = rxMask;
    channel->txId = txId;
    channel->Flush();
    return AppendChannel(std::move(channel));
}

// --- Channel -----------------------------------------------------------------

bool TChannelRP1210::Send(const std::uint8_t* data, std::uint8_t len)
{
    // More than 8 bytes are cut to 8. For example, len 12 on an 11-bit channel sends 3 + 8 = 11
    // bytes, and on a 29-bit channel 5 + 8 = 13, the size of `message`.
    const int n = len > 8 ? 8 : len;
    std::uint8_t message[13];
    int header;
    if (idBits == 29) {
        message[0] = 1;
        PutBe32(message + 1, txId);
        header = 5;
    } else {
        message[0] = 0;
        message[1] = static_cast<std::uint8_t>(txId >> 8);
        message[2] = static_cast<std::uint8_t>(txId);
        header = 3;
    }
    if (n > 0) std::memcpy(message + header, data, static_cast<std::size_t>(n));
    int result;
    {
        std::lock_guard guard(BindingLock());
        result = entry_.SendMessage(message, header + n);
        // The pause is taken while the lock is still held, so the next library call on this entry
        // waits for it.
        if (entry_.Info().pauseAfterSend) SleepMs(1);
    }
    if (result >= 128) {
        SetRP1210Error(result);
        return false;
    }
    return true;
}

// --- Factory -----------------------------------------------------------------

std::unique_ptr<TRp1210Entry> CreateRp1210Entry(const TRp1210EntryInfo& info)
{
    return std::make_unique<TRP1210>(info);
}

} // namespace netlib
