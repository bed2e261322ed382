/*
 * Wraps one board's operations around a table of entry points (TNetworkEntries) that it only
 * reads. Each method checks that its entry is non-null before calling it; when the entry is
 * missing it returns false, 0 or -1. Requests and answers pass between TStream objects and fixed
 * stack buffers, and most channel calls first clear the ProxyError refusal. A mutex guards a
 * 64-bit timestamp that is built up from the 32-bit times the board reports. The overloads that
 * take an errorText call CommunicationError to fill it whenever the call fails.
 */
#include "modules/BoardProxy.h"

#include "modules/ProxyError.h"

#include <algorithm>
#include <cstring>

namespace {

std::string TextOf(const char* buffer, std::size_t size)
{
    // strnlen stops at size, so a buffer filled to the end with no terminator still yields exactly
    // size characters.
    return std::string(buffer, strnlen(buffer, size));
}

std::uint16_t ChannelOf(int channel)
{
    // The conversion keeps only the low 16 bits, so 65537 becomes 1.
    return static_cast<std::uint16_t>(channel);
}

// Empties a stream of any kind.
void EmptyStream(TStream& stream)
{
    stream.SetSize(0);
    stream.SetPosition(0);
}

} // namespace

TBoard::TBoard(const TNetworkEntries& entries, int index) : Index(index), FEntries(entries) {}

std::uint64_t TBoard::TimeStamp() const
{
    std::lock_guard<std::mutex> lock(FTimeLock);
    return FTimeStamp;
}

std::uint32_t TBoard::LastTime() const
{
    std::lock_guard<std::mutex> lock(FTimeLock);
    return FLastTime;
}

// Widens the board's 32-bit clock. The unsigned difference wraps, so a rollover still adds the
// forward step: last 0xFFFFFFF0 and new 0x10 add 0x20. While the stamp is 0 and the reported time
// is 0, nothing is added and only FLastTime is kept.
void TBoard::UpdateTimeStamp(std::uint32_t time)
{
    std::lock_guard<std::mutex> lock(FTimeLock);
    if (FTimeStamp != 0 || time != 0)
        FTimeStamp += static_cast<std::uint32_t>(time - FLastTime);
    FLastTime = time;
}

void TBoard::ClearInfo()
{
    InfoRead = false;
    DetailsRead = false;
    Vendor.clear();
    Name.clear();
    Extra.clear();
    Serial.clear();
    Version.clear();
}

void TBoard::ReadInfo()
{
    constexpr std::size_t size = NetworkAbi::kBoardTextSize;
    // Once this succeeds, InfoRead stops any later call. Serial and version also need Acquired,
    // and Acquire, Reset and Release clear DetailsRead, so they are fetched again afterwards.
    if (!InfoRead && FEntries.GetBoardInfo1) {
        char vendor[size] = {}, name[size] = {}, extra[size] = {};
        if (FEntries.GetBoardInfo1(Board(), vendor, name, extra)) {
            Vendor = TextOf(vendor, size);
            Name = TextOf(name, size);
            Extra = TextOf(extra, size);
            InfoRead = true;
        }
    }
    if (Acquired && !DetailsRead && FEntries.GetBoardInfo2) {
        char serial[size] = {}, version[size] = {};
        if (FEntries.GetBoardInfo2(Board(), serial, version)) {
            Serial = TextOf(serial, size);
            Version = TextOf(version, size);
            DetailsRead = true;
        }
    }
}

bool TBoard::Acquire()
{
    // Changed is set whether or not the board is acquired. Acquired ends up false when the entry
    // is missing.
    Changed = true;
    DetailsRead = false;
    Acquired = FEntries.AcquireBoard && FEntries.AcquireBoard(Board());
    return Acquired;
}

bool TBoard::Reset()
{
    Changed = true;
    DetailsRead = false;
    return FEntries.ResetBoard && FEntries.ResetBoard(Board());
}

bool TBoard::Release()
{
    Changed = true;
    DetailsRead = false;
    Acquired = false;
    return FEntries.ReleaseBoard && FEntries.ReleaseBoard(Board());
}

int TBoard::SetCan(int bitRateKbit, int idBits)
{
    // The requested values are stored even when the entry is missing, in which case the result is
    // 0.
    BitRate = bitRateKbit;
    IdBits = idBits;
    if (!FEntries.SetCan)
        return 0;
    return FEntries.SetCan(Board(), static_cast<std::uint16_t>(bitRateKbit), static_cast<std::uint16_t>(idBits));
}

bool TBoard::AcquireChannel(int channel)
{
    ProxyError::ClearRefusal();
    return FEntries.AcquireChannel && FEntries.AcquireChannel(Board(), ChannelOf(channel));
}

bool TBoard::ReleaseChannel(int channel)
{
    ProxyError::ClearRefusal();
    return FEntries.ReleaseChannel && FEntries.ReleaseChannel(Board(), ChannelOf(channel));
}

int TBoard::OpenCanChannel(std::uint32_t txId, std::uint32_t rxId, std::uint32_t rxMask, int idBits)
{
    ProxyError::ClearRefusal();
    if (!FEntries.OpenCanChannel)
        return -1;
    // -1 becomes 255: the board's identifier length.
    return FEntries.OpenCanChannel(Board(), txId, rxId, rxMask, static_cast<std::uint8_t>(idBits));
}

int TBoard::OpenKwpChannel(std::uint32_t txId, std::uint32_t rxId, int source, int target)
{
    ProxyError::ClearRefusal();
    if (!FEntries.OpenKwpChannel)
        return -1;
    // Source and target keep only their low 8 bits.
    return FEntries.OpenKwpChannel(Board(), txId, rxId, static_cast<std::uint8_t>(source),
                                   static_cast<std::uint8_t>(target));
}

bool TBoard::SetChannel(int channel, int timeOutMs, int rxQueueSize, bool incRxCanId)
{
    ProxyError::ClearRefusal();
    if (!FEntries.SetChannel)
        return false;
    // Both values are fitted into int16. For example, a time-out of 100000 becomes 32767 and -5
    // becomes -1, while a queue of 0 or less becomes -1 and 50000 becomes 32767.
    const auto timeOut = static_cast<std::int16_t>(std::clamp(timeOutMs, -1, 32767));
    const auto queue = static_cast<std::int16_t>(rxQueueSize > 0 ? std::min(rxQueueSize, 32767) : -1);
    return FEntries.SetChannel(Board(), ChannelOf(channel), timeOut, queue, incRxCanId ? 1 : 0);
}

// Refuses a stream longer than kMaxRequest and sets the refusal text. Otherwise it rewinds the
// stream, reads all of it into buffer, and treats a negative read as length 0. The caller's buffer
// must hold kMaxRequest bytes.
bool TBoard::ReadRequest(TStream& request, std::uint8_t* buffer, std::uint16_t& length)
{
    ProxyError::ClearRefusal();
    const std::int64_t size = request.Size();
    if (size > kMaxRequest) {
        ProxyError::SetRefusal("Request of " + std::to_string(size) + " bytes is longer than " +
                               std::to_string(kMaxRequest) + " bytes");
        return false;
    }
    request.SetPosition(0);
    const std::int64_t read = size > 0 ? request.Read(buffer, size) : 0;
    length = static_cast<std::uint16_t>(std::max<std::int64_t>(0, read));
    return true;
}

bool TBoard::Send(int channel, TStream& request)
{
    std::uint8_t buffer[kMaxRequest];
    std::uint16_t length = 0;
    if (!ReadRequest(request, buffer, length))
        return false;
    return FEntries.Send && FEntries.Send(Board(), ChannelOf(channel), buffer, length);
}

bool TBoard::Send(int channel, TStream& request, std::string& errorText)
{
    const bool ok = Send(channel, request);
    if (!ok)
        CommunicationError(errorText);
    return ok;
}

bool TBoard::Receive(int channel, TStream& answer)
{
    ProxyError::ClearRefusal();
    // The answer is emptied before the entry check, so every failure leaves it empty.
    EmptyStream(answer);
    if (!FEntries.Receive)
        return false;
    std::uint8_t buffer[kAnswerBufferSize];
    // length goes in as kMaxRequest and comes back as the answer's length. The copy below clamps
    // it to kAnswerBufferSize.
    std::uint16_t length = static_cast<std::uint16_t>(kMaxRequest);
    std::uint32_t time = 0;
    if (!FEntries.Receive(Board(), ChannelOf(channel), buffer, &length, &time))
        return false;
    // The timestamp moves forward only on a successful receive.
    UpdateTimeStamp(time);
    answer.WriteBuffer(buffer, std::min<std::int64_t>(length, std::int64_t(kAnswerBufferSize)));
    return true;
}

bool TBoard::Receive(int channel, TStream& answer, std::string& errorText)
{
    const bool ok = Receive(channel, answer);
    if (!ok)
        CommunicationError(errorText);
    return ok;
}

bool TBoard::SendReceive(int channel, TStream& request, TStream& answer)
{
    std::uint8_t tx[kMaxRequest];
    std::uint16_t txLength = 0;
    // ReadRequest also clears the refusal here. The answer is emptied even when the request is
    // refused.
    const bool accepted = ReadRequest(request, tx, txLength);
    EmptyStream(answer);
    if (!accepted || !FEntries.SendReceive)
        return false;
    std::uint8_t rx[kAnswerBufferSize];
    std::uint16_t rxLength = static_cast<std::uint16_t>(kMaxRequest);
    std::uint32_t time = 0;
    if (!FEntries.SendReceive(Board(), ChannelOf(channel), tx, txLength, rx, &rxLength, &time))
        return false;
    UpdateTimeStamp(time);
    answer.WriteBuffer(rx, std::min<std::int64_t>(rxLength, std::int64_t(kAnswerBufferSize)));
    return true;
}

bool TBoard::SendReceive(int channel, TStream& request, std::string& errorText, TStream& answer)
{
    const bool ok = SendReceive(channel, request, answer);
    if (!ok)
        CommunicationError(errorText);
    return ok;
}

// Fills text from the shared entry table through the free function of the same name.
void TBoard::CommunicationError(std::string& text) const
{
    ::CommunicationError(FEntries, text);
}
