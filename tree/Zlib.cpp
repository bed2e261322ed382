/*
 * Runs zlib deflate or inflate from one stream into another in fixed-size buffer steps. Compress
 * and Decompress both go through Run, which resets the z_stream, feeds source reads into zlib and
 * writes each filled output buffer to the destination. After each feeding step it reports
 * progress, and at the end a status text with its code. Pending events are handled between steps
 * at most once per interval; a handler may call SetAbort, which the loops check to stop early.
 */
#include "tree/Zlib.h"

#include "tree/Stream.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <zlib.h>

#include <chrono>

void ProcessPendingEvents()
{
    // Without an application object or an event dispatcher on this thread the call is skipped.
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance(QThread::currentThread()))
        QCoreApplication::processEvents();
}

TZlib::TZlib() : FZ(std::make_unique<z_stream_s>()) {}

TZlib::~TZlib() = default;

void TZlib::SetAbort(bool abort)
{
    // Repeating the current value does nothing; clearing the flag leaves FResult as it was.
    if (abort == FAbort)
        return;
    FAbort = abort;
    if (abort)
        FResult = kAborted;
}

void TZlib::DoProgress(int percent)
{
    if (OnProgress)
        OnProgress(*this, percent);
}

void TZlib::DoStatus(const std::string& text, int code)
{
    if (OnStatus)
        OnStatus(*this, text, code);
}

int TZlib::Compress(TStream& source, TStream& destination, int level)
{
    return Run(source, destination, true, level);
}

int TZlib::Decompress(TStream& source, TStream& destination)
{
    return Run(source, destination, false, 0);
}

int TZlib::Percent() const
{
    // Unsigned 32-bit arithmetic, as the figure has always been computed.
    const auto size = static_cast<std::uint32_t>(FSourceSize);
    const auto done = static_cast<std::uint32_t>(FZ->total_in);
    // An empty source counts as done. Example: size 20,000,000 and 5,000,000 consumed gives
    // 5,000,000 / 200,000 = 25. Up to 10,000,000, done * 100 stays below 2^32.
    if (size == 0)
        return 100;
    if (size <= 10000000u)
        return static_cast<int>(done * 100u / size);
    return static_cast<int>(done / (size / 100u));
}

void TZlib::FlushOutput(TStream& destination, std::int64_t& written)
{
    // avail_out counts unused bytes, so the filled part is the buffer size minus it.
    const auto pending = static_cast<std::int64_t>(kBufferSize - FZ->avail_out);
    written = pending;
    if (pending > 0)
        destination.WriteBuffer(FOut, pending);
    FZ->next_out = FOut;
    FZ->avail_out = kBufferSize;
}

int TZlib::Run(TStream& source, TStream& destination, bool deflating, int level)
{
    FAbort = false;
    FResult = 0;
    FSourceSize = source.Size();
    *FZ = z_stream_s{};
    FZ->next_out = FOut;
    FZ->avail_out = kBufferSize;
    FResult = deflating ? deflateInit(FZ.get(), level) : inflateInit(FZ.get());
    if (FResult != Z_OK) {
        DoStatus("Zlib Error", FResult);
        return FResult;
    }
    // These two lambdas let both loops serve deflate and inflate alike.
    auto step = [&](int flush) { return deflating ? deflate(FZ.get(), flush) : inflate(FZ.get(), flush); };
    auto end = [&] {
        if (deflating)
            deflateEnd(FZ.get());
        else
            inflateEnd(FZ.get());
    };

    // Events are handled at the first step and then at most every few
    // milliseconds: often enough for windows to keep repainting, while the
    // steps of a large document (thousands of them) no longer each pay for
    // a turn of the event loop.
    std::chrono::steady_clock::time_point nextEvents{};
    auto handleEvents = [this, &nextEvents] {
        // nextEvents starts at the clock's epoch, so the first call always handles events.
        const auto now = Clock();
        if (now < nextEvents)
            return;
        ProcessPendingEvents();
        nextEvents = now + kEventInterval;
    };

    try {
        std::int64_t written = 0;
        // Feed the source through.
        while (!FAbort) {
            handleEvents();
            if (FZ->avail_in == 0) {
                const std::int64_t n = source.Read(FIn, kBufferSize);
                // A read of zero or less ends the feeding; the finish loop then drains zlib.
                if (n <= 0)
                    break;
                FZ->next_in = FIn;
                FZ->avail_in = static_cast<uInt>(n);
            }
            const int r = step(Z_NO_FLUSH);
            // After an abort the step's code is dropped, so FResult keeps kAborted.
            if (!FAbort)
                FResult = r;
            handleEvents();
            FlushOutput(destination, written);
            if (FAbort || FResult != Z_OK)
                break;
            DoProgress(Percent());
        }
        // Finish: everything still held inside zlib comes out.
        while (!FAbort && FResult == Z_OK) {
            int r = step(Z_FINISH);
            handleEvents();
            FlushOutput(destination, written);
            // Inflate reports a buffer error while it still had output to give.
            if (r == Z_BUF_ERROR && written > 0)
                r = Z_OK;
            if (!FAbort)
                FResult = r;
            // Z_STREAM_END also ends the loop, as does a step that gave no output.
            if (written == 0 || FResult != Z_OK)
                break;
        }
    } catch (...) {
        // zlib's state is freed before the exception, for example from a stream, goes on.
        end();
        throw;
    }
    DoProgress(Percent());
    end();

    if (FAbort) {
        FResult = kAborted;
        DoStatus("User Abort", kAborted);
        return kAborted;
    }
    // Z_STREAM_END counts as success, like Z_OK.
    if (FResult != Z_OK && FResult != Z_STREAM_END) {
        DoStatus("Zlib Error", FResult);
        return FResult;
    }
    FResult = 0;
    DoStatus("Success", 0);
    return 0;
}
