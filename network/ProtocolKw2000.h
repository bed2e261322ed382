// KWP2000 messages of up to 1024 bytes over one channel, with extended
// addressing: byte 0 of every frame is an address (the target when sending,
// the source when receiving), byte 1 the frame type (0 single, 1 first,
// 2 consecutive, 3 flow control) and its low nibble.
//
// One transfer at a time runs as a small state machine whose counters
// persist between calls: Send puts out only the single frame, or the first
// frame of a longer request; the rest of a long request leaves during the
// following Receive, when the module's flow control arrives. An answer is
// returned as a 2-byte big-endian length followed by the payload.
//
// Frames come from the bus: every write into the caller's answer buffer is
// checked against the announced length and the 1026-byte answer size, and a
// frame that brought fewer bytes than its length fields claim is malformed
// ("Wrong value"): the bytes it lacks are never made up.
// The request is copied at Send: its consecutive frames leave during a later
// Receive, when the caller's buffer may be gone.
//
// Every exchange ends in bounded time, however the module answers. Each wait
// for a frame lasts the channel's time-out; only a frame that belongs to the
// transfer starts a new one, so frames passed over (a stray consecutive frame
// addressed to the tester) cannot keep a wait alive. "Response pending"
// answers start a new wait too, but only until the pending limit
// (TransportSettings.h), counted from the start of the Receive; one for
// another service than the request's is passed over like a stray frame.
#pragma once

#include "network/Protocol.h"

#include <cstdint>

namespace netlib {

class TProtocolKw2000 : public TProtocol {
public:
    static constexpr std::uint16_t kMaxAnswer = 1024;
    static constexpr std::uint16_t kMaxRequest = 4095;  // what the first frame's 12-bit length holds
    // The frames of the longest answer: its first frame (5 bytes) and the
    // consecutive frames (6 bytes each) that one flow control lets come.
    static constexpr int kAnswerFrames = 1 + (kMaxAnswer - 5 + 6 - 1) / 6;
    static_assert(kAnswerFrames == 171);

    // Result codes; the texts are the KWP texts of the error table.
    enum TCode : int {
        kSendFailed = 0,
        kSuccess = 1,
        kBufferTooSmall = 2,
        kWrongParameter = 5,
        kWrongId = 4,
        kUnexpectedFrame = 6,
        kWrongValue = 7,
        kWrongSequence = 8,
        kWaitOverrun = 9,
        kWaiting = 17,
        // Response-pending answers kept the exchange waiting past the
        // pending limit; the text names the limit.
        kPendingLimit = 18,
    };

    TProtocolKw2000(std::uint8_t source, std::uint8_t target);

    bool Send(const std::uint8_t* data, std::uint16_t len) override;
    bool Receive(std::uint8_t* data, std::uint16_t& len, std::uint32_t& timestamp) override;

    // The tester's flow control allows the whole answer at once (block
    // size 0), so the module may send all of it before the reader takes the
    // first frame: the queue holds a whole answer.
    int QueueFrames() const override { return kAnswerFrames; }

    std::uint8_t Source() const { return source_; }
    std::uint8_t Target() const { return target_; }
    int Code() const { return code_; }

private:
    enum class TStep {
        Idle,
        SendFirst,
        WaitFrame,
        OnSingleFrame,
        OnFirstFrame,
        SendFlowControl,
        OnConsecutiveFrame,
        OnFlowControl,
        SendConsecutive,
        Finish,
    };

    void Run();
    void DoSendFirst();
    void DoWaitFrame();
    void DoSingleFrame();
    void DoFirstFrame();
    void DoSendFlowControl();
    void DoConsecutiveFrame();
    void DoFlowControl();
    void DoSendConsecutive();
    void DoFinish();
    void End(int code);
    // Milliseconds left of the current wait (negative once it has passed) and
    // the code that ends the transfer when it runs out.
    long long WaitLeftMs(int& expiredCode) const;

    // Appends n bytes at the answer cursor; false (nothing written) when they
    // would pass the announced length or the answer buffer.
    bool WriteAnswer(const std::uint8_t* bytes, int n);
    bool SendFrame();

    std::uint8_t source_;
    std::uint8_t target_;
    TStep step_ = TStep::Idle;
    bool done_ = true;
    int code_ = kSuccess;
    std::uint16_t length_ = 0;
    std::uint16_t toSend_ = 0;
    std::uint16_t toReceive_ = 0;
    std::uint8_t sequence_ = 0;
    std::uint8_t block_ = 0;
    std::uint8_t pause_ = 0;
    std::uint8_t separation_ = 0;
    const std::uint8_t* sendCursor_ = nullptr;  // into request_
    std::uint8_t request_[kMaxRequest] = {};
    std::uint8_t* answerStart_ = nullptr;
    std::uint8_t* answerCursor_ = nullptr;
    // Set by an answer's first frame; a consecutive frame needs it.
    bool segmentedAnswer_ = false;
    std::uint32_t frameTimestamp_ = 0;
    // The data bytes the frame just received really brought.
    int frameBytes_ = 8;
    // The wait for the next frame began at waitStart_; a step that goes on
    // waiting after a frame of the transfer sets restartWait_.
    std::uint32_t waitStart_ = 0;
    bool restartWait_ = true;
    // The Receive began at receiveStart_; once a response-pending answer came
    // (pendingSeen_), no wait lasts past receiveStart_ + pendingLimit_.
    std::uint32_t receiveStart_ = 0;
    bool pendingSeen_ = false;
    int pendingLimit_ = 0;
    // The service of the request last sent (-1 before any): a "response
    // pending" for another service answers no request of this exchange.
    int requestService_ = -1;
    std::uint8_t frame_[8] = {};
};

} // namespace netlib
