#include "network/ProtocolKw2000.h"

#include "network/ErrorTexts.h"
#include "network/Tick.h"
#include "network/TransportSettings.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace netlib {

TProtocolKw2000::TProtocolKw2000(std::uint8_t source, std::uint8_t target) : source_(source), target_(target) {}

bool TProtocolKw2000::Send(const std::uint8_t* data, std::uint16_t len)
{
    done_ = false;
    if (len > kMaxRequest) {
        // The first frame's length has 12 bits.
        End(kWrongParameter);
        step_ = TStep::Finish;
    } else {
        length_ = len;
        if (len > 0) std::memcpy(request_, data, len);
        requestService_ = len > 0 ? request_[0] : -1;
        sendCursor_ = request_;
        step_ = TStep::SendFirst;
    }
    Run();
    return code_ == kSuccess;
}

bool TProtocolKw2000::Receive(std::uint8_t* data, std::uint16_t& len, std::uint32_t& timestamp)
{
    answerStart_ = answerCursor_ = data;
    segmentedAnswer_ = false;
    receiveStart_ = TickCount();
    pendingSeen_ = false;
    pendingLimit_ = PendingLimitMs();
    restartWait_ = true;
    step_ = TStep::WaitFrame;
    done_ = false;
    Run();
    if (code_ != kSuccess) return false;
    timestamp = frameTimestamp_;
    len = static_cast<std::uint16_t>(length_ + 2);
    return true;
}

void TProtocolKw2000::Run()
{
    while (!done_) {
        switch (step_) {
        case TStep::Idle: done_ = true; break;
        case TStep::SendFirst: DoSendFirst(); break;
        case TStep::WaitFrame: DoWaitFrame(); break;
        case TStep::OnSingleFrame: DoSingleFrame(); break;
        case TStep::OnFirstFrame: DoFirstFrame(); break;
        case TStep::SendFlowControl: DoSendFlowControl(); break;
        case TStep::OnConsecutiveFrame: DoConsecutiveFrame(); break;
        case TStep::OnFlowControl: DoFlowControl(); break;
        case TStep::SendConsecutive: DoSendConsecutive(); break;
        case TStep::Finish: DoFinish(); break;
        }
    }
}

void TProtocolKw2000::End(int code)
{
    code_ = code;
    step_ = TStep::Finish;
}

long long TProtocolKw2000::WaitLeftMs(int& expiredCode) const
{
    // Unsigned differences of the wrapping tick.
    const std::uint32_t now = TickCount();
    long long left = static_cast<long long>(ChannelTimeOut()) - static_cast<std::uint32_t>(now - waitStart_);
    expiredCode = kWaitOverrun;
    if (pendingSeen_) {
        const long long pendingLeft =
            static_cast<long long>(pendingLimit_) - static_cast<std::uint32_t>(now - receiveStart_);
        if (pendingLeft < left) {
            left = pendingLeft;
            expiredCode = kPendingLimit;
        }
    }
    return left;
}

bool TProtocolKw2000::SendFrame() { return ChannelSend(frame_, sizeof frame_); }

bool TProtocolKw2000::WriteAnswer(const std::uint8_t* bytes, int n)
{
    const std::uint8_t* limit = answerStart_ + std::min<int>(length_ + 2, kMaxAnswer + 2);
    if (n < 0 || answerCursor_ + n > limit) return false;
    std::memcpy(answerCursor_, bytes, static_cast<std::size_t>(n));
    answerCursor_ += n;
    return true;
}

void TProtocolKw2000::DoSendFirst()
{
    SleepMs(pause_);
    std::memset(frame_, 0, sizeof frame_);
    frame_[0] = target_;
    if (length_ <= 6) {
        frame_[1] = static_cast<std::uint8_t>(length_);
        if (length_ > 0) std::memcpy(frame_ + 2, sendCursor_, length_);
        block_ = 255;
        toSend_ = 0;  // nothing of an earlier request may follow this one
    } else {
        frame_[1] = static_cast<std::uint8_t>(0x10 + (length_ >> 8));
        frame_[2] = static_cast<std::uint8_t>(length_ & 0xFF);
        std::memcpy(frame_ + 3, sendCursor_, 5);
        sendCursor_ += 5;
        toSend_ = static_cast<std::uint16_t>(length_ - 5);
        sequence_ = 0;
        block_ = 0;
    }
    code_ = SendFrame() ? kSuccess : kSendFailed;
    step_ = TStep::Finish;
}

void TProtocolKw2000::DoWaitFrame()
{
    std::uint8_t dlc = 0;
    std::uint32_t id = 0;
    std::memset(frame_, 0, sizeof frame_);
    if (restartWait_) {
        waitStart_ = TickCount();
        restartWait_ = false;
    }
    int expiredCode = kWaitOverrun;
    const long long left = std::clamp<long long>(WaitLeftMs(expiredCode), 0, std::numeric_limits<int>::max());
    // A wait that has passed still looks once at what has come.
    if (!ChannelReceive(frame_, dlc, frameTimestamp_, id, static_cast<int>(left))) return End(expiredCode);
    frameBytes_ = std::min<int>(dlc, ChannelCarried());
    if (frame_[0] != source_) return End(kWrongId);
    switch (frame_[1] >> 4) {
    case 0: step_ = TStep::OnSingleFrame; break;
    case 1: step_ = TStep::OnFirstFrame; break;
    case 2: step_ = TStep::OnConsecutiveFrame; break;
    case 3: step_ = TStep::OnFlowControl; break;
    default: End(kUnexpectedFrame); break;
    }
}

void TProtocolKw2000::DoSingleFrame()
{
    const int n = frame_[1] & 0x0F;
    if (n == 0 || n > 6 || frameBytes_ < 2 + n) return End(kWrongValue);
    // A single frame cannot interrupt a segmented answer.
    if (segmentedAnswer_) return End(kUnexpectedFrame);
    toSend_ = 0;  // an answer has begun: the request is over
    length_ = static_cast<std::uint16_t>(n);
    answerCursor_ = answerStart_;
    const std::uint8_t header[2] = {0x00, static_cast<std::uint8_t>(n)};
    WriteAnswer(header, 2);
    WriteAnswer(frame_ + 2, n);
    pause_ = 0;
    if (n >= 3 && frame_[2] == 0x7F && frame_[4] == 0x78) {
        // Request received, response pending: drop it and wait afresh, up to
        // the pending limit.
        answerCursor_ = answerStart_;
        if (requestService_ >= 0 && frame_[3] != requestService_) {
            // Pending for another service: a module still busy with an
            // earlier request, not an answer to this one. The wait goes on
            // where it was.
            int expiredCode = kWaitOverrun;
            if (WaitLeftMs(expiredCode) < 0) return End(expiredCode);
            code_ = kWaiting;
            step_ = TStep::WaitFrame;
            return;
        }
        pendingSeen_ = true;
        if (static_cast<std::uint32_t>(TickCount() - receiveStart_) >= static_cast<std::uint32_t>(pendingLimit_))
            return End(kPendingLimit);
        restartWait_ = true;
        code_ = kWaiting;
        step_ = TStep::WaitFrame;
        return;
    }
    End(kSuccess);
}

void TProtocolKw2000::DoFirstFrame()
{
    const int length = ((frame_[1] & 0x0F) << 8) + frame_[2];
    if (length > kMaxAnswer) return End(kBufferTooSmall);
    // Fewer than 7 bytes fit a single frame; such a first frame is malformed.
    if (length < 7) return End(kWrongValue);
    if (frameBytes_ < 8) return End(kWrongValue);  // its five data bytes are not all there
    if (segmentedAnswer_) return End(kUnexpectedFrame);
    toSend_ = 0;
    length_ = static_cast<std::uint16_t>(length);
    toReceive_ = static_cast<std::uint16_t>(length - 5);
    answerCursor_ = answerStart_;
    const std::uint8_t header[2] = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    WriteAnswer(header, 2);
    WriteAnswer(frame_ + 3, 5);
    segmentedAnswer_ = true;
    sequence_ = 0;
    block_ = 0;
    pause_ = 0;
    step_ = TStep::SendFlowControl;
}

void TProtocolKw2000::DoSendFlowControl()
{
    std::memset(frame_, 0, sizeof frame_);
    frame_[0] = target_;
    frame_[1] = 0x30;
    if (!SendFrame()) return End(kSendFailed);
    block_ = 0;
    restartWait_ = true;
    code_ = kWaiting;
    step_ = TStep::WaitFrame;
}

void TProtocolKw2000::DoConsecutiveFrame()
{
    // A consecutive frame with no segmented answer in progress is the tail of
    // an answer already given up (for a bad sequence number, say): passed
    // over, as the transport layer's rules say, so that it cannot fail the
    // exchanges after it. It does not belong to this transfer either, so the
    // wait goes on where it was: a module that keeps sending such frames
    // cannot hold the exchange past its time-out.
    if (!segmentedAnswer_) {
        int expiredCode = kWaitOverrun;
        if (WaitLeftMs(expiredCode) < 0) return End(expiredCode);
        code_ = kWaiting;
        step_ = TStep::WaitFrame;
        return;
    }
    sequence_ = static_cast<std::uint8_t>((sequence_ + 1) & 0x0F);
    if ((frame_[1] & 0x0F) != sequence_) return End(kWrongSequence);
    const int n = std::min<int>(6, toReceive_);
    if (frameBytes_ < 2 + n || !WriteAnswer(frame_ + 2, n)) return End(kWrongValue);
    toReceive_ = static_cast<std::uint16_t>(toReceive_ - n);
    if (toReceive_ == 0) return End(kSuccess);
    restartWait_ = true;
    code_ = kWaiting;
    step_ = TStep::WaitFrame;
}

void TProtocolKw2000::DoFlowControl()
{
    switch (frame_[1] & 0x0F) {
    case 0:
        if (toSend_ == 0 || block_ != 0) return End(kUnexpectedFrame);
        block_ = frame_[2];
        separation_ = frame_[3];
        pause_ = frame_[3];
        step_ = TStep::SendConsecutive;
        return;
    case 1:
        return End(kWaitOverrun);  // the transport does not wait
    default:
        return End(kWrongValue);
    }
}

void TProtocolKw2000::DoSendConsecutive()
{
    SleepMs(pause_);
    pause_ = separation_;
    sequence_ = static_cast<std::uint8_t>((sequence_ + 1) & 0x0F);
    const int n = std::min<int>(6, toSend_);
    toSend_ = static_cast<std::uint16_t>(toSend_ - n);
    std::memset(frame_, 0, sizeof frame_);
    frame_[0] = target_;
    frame_[1] = static_cast<std::uint8_t>(0x20 + sequence_);
    std::memcpy(frame_ + 2, sendCursor_, static_cast<std::size_t>(n));
    sendCursor_ += n;
    if (!SendFrame()) return End(kSendFailed);
    --block_;
    if (block_ == 0 || toSend_ == 0) {
        restartWait_ = true;
        code_ = kWaiting;
        step_ = TStep::WaitFrame;
    }
}

void TProtocolKw2000::DoFinish()
{
    if (code_ != kSuccess) {
        if (code_ == kPendingLimit)
            SetLastErrorText(PendingLimitText(pendingLimit_));
        else
            SetKwpError(code_);
        toSend_ = 0;  // an abandoned request never continues into a later transfer
    }
    segmentedAnswer_ = false;
    done_ = true;
    step_ = TStep::Idle;
}

} // namespace netlib
