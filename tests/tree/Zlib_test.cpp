/*
 * Tests TZlib between memory streams: a round trip checked against zlib's own one-shot uncompress,
 * reading from and writing at the streams' current positions, progress and status callbacks with
 * abort code -7, damaged input reported as "Zlib Error", and the event loop being turned during
 * long work, timed by a replaceable Clock. MixedData builds repeatable input, and Fill loads bytes
 * into a stream rewound to position zero.
 */
#include "tree/Stream.h"
#include "tree/Zlib.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

// 1 MB of mixed data: runs of text, repeats and noise.
std::vector<std::uint8_t> MixedData(std::size_t size)
{
    // A fixed seed gives the same bytes on every run, so sizes and failures can be reproduced.
    std::mt19937 gen(42);
    std::vector<std::uint8_t> v;
    v.reserve(size);
    const std::string text = "<VAR><NAME>Engine speed</NAME><TYPE>UINT16</TYPE><UNITS>rpm</UNITS></VAR>\r\n";
    while (v.size() < size) {
        switch (gen() % 3) {
        case 0: v.insert(v.end(), text.begin(), text.end()); break;
        // A run of one repeated byte, from 0 to 299 long.
        case 1: v.insert(v.end(), gen() % 300, static_cast<std::uint8_t>(gen())); break;
        default:
            for (int i = 0; i < 200; ++i)
                v.push_back(static_cast<std::uint8_t>(gen()));
        }
    }
    // The last chunk can overshoot, so the result is trimmed to exactly `size`.
    v.resize(size);
    return v;
}

void Fill(TMemoryStream& m, const std::vector<std::uint8_t>& bytes)
{
    m.Clear();
    if (!bytes.empty())
        m.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // Rewound because the compressor reads from the current position, not from the start.
    m.SetPosition(0);
}

} // namespace

TEST(Zlib, RoundTripAndStandardFormat)
{
    const auto data = MixedData(1 << 20);
    TMemoryStream source;
    Fill(source, data);
    TMemoryStream packed;
    TZlib zlib;
    std::vector<std::string> statuses;
    // Each status is recorded as its text followed by its code, so a single success reads
    // "Success0".
    zlib.OnStatus = [&](TZlib&, const std::string& text, int code) { statuses.push_back(text + std::to_string(code)); };
    ASSERT_EQ(zlib.Compress(source, packed, 9), 0);
    EXPECT_EQ(statuses, std::vector<std::string>{"Success0"});
    EXPECT_LT(packed.Size(), source.Size());

    // Any zlib reads it (here its one-shot call, outside our stepping).
    std::vector<std::uint8_t> plain(data.size() + 16);
    // On input `length` is the buffer's capacity, and on output it is the number of bytes
    // produced; the extra 16 bytes leave room to notice output that is too long.
    uLongf length = static_cast<uLongf>(plain.size());
    // Plain uncompress succeeding shows the packed bytes are a standard zlib stream with nothing
    // of TZlib's own around them.
    ASSERT_EQ(uncompress(plain.data(), &length, packed.Memory(), static_cast<uLong>(packed.Size())), Z_OK);
    plain.resize(length);
    EXPECT_EQ(plain, data);

    TMemoryStream back;
    // Compress leaves `packed` positioned at its end.
    packed.SetPosition(0);
    ASSERT_EQ(TZlib().Decompress(packed, back), 0);
    EXPECT_EQ(back.Bytes(), data);
}

TEST(Zlib, ReadsFromThePositionAndWritesAtThePosition)
{
    TMemoryStream source;
    source.WriteBuffer("skip-me:payload", 15);
    // Position 8 skips "skip-me:", so only "payload" is compressed.
    source.SetPosition(8);
    TMemoryStream packed;
    packed.WriteBuffer("HDR", 3);
    ASSERT_EQ(TZlib().Compress(source, packed), 0);
    // The compressed data was written after the existing "HDR", so decompression starts past those
    // 3 bytes.
    packed.SetPosition(3);
    TMemoryStream back;
    ASSERT_EQ(TZlib().Decompress(packed, back), 0);
    EXPECT_EQ(std::string(back.Bytes().begin(), back.Bytes().end()), "payload");
}

TEST(Zlib, ProgressStatusAndAbort)
{
    {
        TMemoryStream empty, out;
        TZlib zlib;
        std::vector<int> percents;
        zlib.OnProgress = [&](TZlib&, int p) { percents.push_back(p); };
        // Even empty input reports progress and finishes at 100.
        EXPECT_EQ(zlib.Compress(empty, out), 0);
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100);
    }
    {
        TMemoryStream source, out;
        Fill(source, MixedData(200000));
        TZlib zlib;
        std::vector<int> percents;
        std::string status;
        int code = 0;
        zlib.OnProgress = [&](TZlib& z, int p) {
            percents.push_back(p);
            // Abort is asked for at the first report of 20 or more; the run must then stop below
            // 100 and report -7.
            if (p >= 20)
                z.SetAbort(true);
        };
        zlib.OnStatus = [&](TZlib&, const std::string& text, int c) {
            status = text;
            code = c;
        };
        EXPECT_EQ(zlib.Compress(source, out), -7);
        EXPECT_EQ(status, "User Abort");
        EXPECT_EQ(code, -7);
        EXPECT_EQ(zlib.Result(), -7);
        EXPECT_LT(percents.back(), 100);
        for (std::size_t i = 1; i < percents.size(); ++i)
            EXPECT_LE(percents[i - 1], percents[i]);
    }
}

TEST(Zlib, DamagedInputIsAZlibError)
{
    TMemoryStream source, packed;
    Fill(source, MixedData(50000));
    ASSERT_EQ(TZlib().Compress(source, packed), 0);
    struct Case {
        const char* what;
        std::int64_t keep;
        bool flip;
    } cases[] = {{"truncated", packed.Size() / 2, false}, {"empty", 0, false}, {"flipped", packed.Size(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes(packed.Bytes().begin(), packed.Bytes().begin() + c.keep);
        if (c.flip)
            bytes[bytes.size() / 2] ^= 0xFF;
        TMemoryStream in, out;
        Fill(in, bytes);
        TZlib zlib;
        std::string status;
        zlib.OnStatus = [&](TZlib&, const std::string& text, int) { status = text; };
        const int result = zlib.Decompress(in, out);
        EXPECT_NE(result, 0);
        // -7 is the abort code, so damage must be reported as a different error.
        EXPECT_NE(result, -7);
        EXPECT_EQ(status, "Zlib Error");
    }
}

TEST(Zlib, KeepsTheEventLoopAlive)
{
    // An event posted before a long operation is handled during it.
    bool handled = false;
    // A queued call runs only when the event loop is processed, so `handled` shows that Compress
    // processed events.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
    TMemoryStream source, out;
    Fill(source, MixedData(100000));
    ASSERT_EQ(TZlib().Compress(source, out), 0);
    EXPECT_TRUE(handled);
}

TEST(Zlib, EventsPostedDuringAnOperationAreHandledOnceTheIntervalHasPassed)
{
    // A clock that moves only when the test moves it: an event posted while
    // the source is compressed waits while the clock stands still (the steps
    // do not each turn the event loop) and is handled at the first step after
    // the interval has passed.
    TZlib zlib;
    std::chrono::steady_clock::time_point now{};
    // The clock stays fixed at its initial value, and only the progress callback moves it.
    zlib.Clock = [&now] { return now; };
    int step = 0;
    int handledAtStep = -1;
    zlib.OnProgress = [&](TZlib&, int) {
        ++step;
        if (step == 3) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { handledAtStep = step; }, Qt::QueuedConnection);
        }
        // Once the clock passes the interval, the event posted at step 3 is handled before the
        // eleventh progress call, so `handledAtStep` reads 10.
        if (step == 10)
            now += TZlib::kEventInterval + std::chrono::milliseconds(1);
    };
    TMemoryStream source, out;
    Fill(source, MixedData(200000));
    ASSERT_EQ(zlib.Compress(source, out), 0);
    ASSERT_GT(step, 10);
    EXPECT_EQ(handledAtStep, 10);
}
