// zlib between two streams in 4096-byte steps. Between the steps pending
// user-interface events are handled (at the first step, then at most every
// 20 ms: so windows keep repainting during a long load or save, and a handler
// may ask for an abort), and progress and the final status are reported to
// whoever listens.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TStream;
struct z_stream_s;

class TZlib {
public:
    static constexpr int kBufferSize = 4096;
    static constexpr int kAborted = -7;
    static constexpr std::chrono::milliseconds kEventInterval{20};

    using TProgressEvent = std::function<void(TZlib& sender, int percent)>;
    using TStatusEvent = std::function<void(TZlib& sender, const std::string& text, int code)>;

    TZlib();
    virtual ~TZlib();
    TZlib(const TZlib&) = delete;
    TZlib& operator=(const TZlib&) = delete;

    // Deflate (zlib format) the source from its position to its end into the
    // destination at its position. 0 on success, -7 after an abort, else
    // zlib's error code.
    int Compress(TStream& source, TStream& destination, int level = 9);
    // Inflate, with the same results.
    int Decompress(TStream& source, TStream& destination);

    // Asks the running operation to end; setting it makes the result -7 at once.
    void SetAbort(bool abort);
    bool Aborted() const { return FAbort; }
    int Result() const { return FResult; }

    TProgressEvent OnProgress; // percent of the source consumed
    TStatusEvent OnStatus;     // "Success" 0, "User Abort" -7, "Zlib Error" code
    // The time the event interval is measured by; tests set a clock of their own.
    std::function<std::chrono::steady_clock::time_point()> Clock = [] { return std::chrono::steady_clock::now(); };

protected:
    virtual void DoProgress(int percent);
    virtual void DoStatus(const std::string& text, int code);

private:
    int Run(TStream& source, TStream& destination, bool deflating, int level);
    int Percent() const;
    void FlushOutput(TStream& destination, std::int64_t& written);

    std::unique_ptr<z_stream_s> FZ;
    std::int64_t FSourceSize = 0;
    int FResult = 0;
    bool FAbort = false;
    unsigned char FIn[kBufferSize];
    unsigned char FOut[kBufferSize];
};

// Handles pending user-interface events of the calling thread, when there is
// an application object and the thread has an event loop.
void ProcessPendingEvents();
