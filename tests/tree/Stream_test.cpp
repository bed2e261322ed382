/*
 * Checks the stream classes through their public calls: a memory stream that grows and zero-fills
 * gaps, a file stream that opens, resizes and reports failures by exception, a window stream over
 * a fixed range of another stream or of a memory block, and helpers that read single bytes, write
 * hex text and format dump lines. Each test builds its own streams, so no state passes between
 * tests. Most inputs come from Sequence, so the byte expected at any offset follows from the
 * offset alone.
 */
#include "tree/Stream.h"
#include "tree/StreamHelpers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

namespace {

// Byte i holds i & 0xFF. For example, offset 70000 holds 70000 - 273 * 256 = 112.
std::vector<std::uint8_t> Sequence(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i & 0xFF);
    return v;
}

// Returns a new stream the caller owns, rewound to 0 so reads start at the first byte; callers
// either wrap it in a unique_ptr or hand it to a window created with ownership.
TMemoryStream* MemoryWith(const std::vector<std::uint8_t>& bytes)
{
    auto* m = new TMemoryStream;
    m->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    m->SetPosition(0);
    return m;
}

} // namespace

// ---- TMemoryStream --------------------------------------------------------------

TEST(MemoryStream, ReadWriteSeekAndSize)
{
    TMemoryStream m;
    EXPECT_EQ(m.Size(), 0);
    const char text[] = "abcdef";
    EXPECT_EQ(m.Write(text, 6), 6);
    EXPECT_EQ(m.Position(), 6);
    EXPECT_EQ(m.Size(), 6);

    // From 0 to 2, then one more to 3, then one back from the end of 6 to 5; a target before the
    // start gives 0.
    EXPECT_EQ(m.Seek(2, soBeginning), 2);
    EXPECT_EQ(m.Seek(1, soCurrent), 3);
    EXPECT_EQ(m.Seek(-1, soEnd), 5);
    EXPECT_EQ(m.Seek(-100, soBeginning), 0);

    char buf[10] = {};
    // From position 4 of 6 bytes only "ef" remain, so a read of 10 returns 2 and the next read
    // returns 0.
    m.SetPosition(4);
    EXPECT_EQ(m.Read(buf, 10), 2); // short read at the end
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(m.Read(buf, 10), 0);

    // Writing beyond the end fills the gap with zeros.
    m.SetPosition(8);
    m.WriteBuffer("Z", 1);
    ASSERT_EQ(m.Size(), 9);
    // The size was 6 and the write went at 8, so bytes 6 and 7 are the gap.
    EXPECT_EQ(m.Memory()[6], 0);
    EXPECT_EQ(m.Memory()[7], 0);
    EXPECT_EQ(m.Memory()[8], 'Z');

    // Shrinking to 3 pulls the position back from 9 to 3; growing again to 5 zero-fills the new
    // bytes, as byte 4 shows.
    m.SetSize(3);
    EXPECT_EQ(m.Size(), 3);
    EXPECT_EQ(m.Position(), 3);
    m.SetSize(5);
    EXPECT_EQ(m.Memory()[4], 0);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, ReadBufferThrowsOnShortRead)
{
    std::unique_ptr<TMemoryStream> m(MemoryWith(Sequence(4)));
    std::uint8_t buf[8];
    m->ReadBuffer(buf, 4);
    EXPECT_EQ(buf[3], 3);
    m->SetPosition(2);
    // From position 2 only 2 of the 4 bytes are left, so asking for 3 throws instead of returning
    // a short count.
    EXPECT_THROW(m->ReadBuffer(buf, 3), EReadError);
    m->ReadBuffer(buf, 0); // nothing asked, nothing thrown
}

TEST(MemoryStream, CopyFromZeroCopiesTheWholeSourceFromItsStart)
{
    std::unique_ptr<TMemoryStream> src(MemoryWith(Sequence(200000)));
    src->SetPosition(150); // ignored for count 0
    TMemoryStream dst;
    dst.WriteBuffer("xy", 2);
    // The whole source is appended after dst's 2 bytes, so there are 200002 bytes and dst byte 2
    // is source byte 0.
    EXPECT_EQ(dst.CopyFrom(*src, 0), 200000);
    ASSERT_EQ(dst.Size(), 200002);
    EXPECT_EQ(dst.Memory()[2], 0);
    // Source byte 70000 sits at dst offset 2 + 70000.
    EXPECT_EQ(dst.Memory()[2 + 70000], static_cast<std::uint8_t>(70000 & 0xFF));

    // A count copies from the source's position on.
    TMemoryStream part;
    src->SetPosition(10);
    EXPECT_EQ(part.CopyFrom(*src, 5), 5);
    EXPECT_EQ(part.Memory()[0], 10);
    EXPECT_EQ(src->Position(), 15);
    // More than the source holds throws.
    src->SetPosition(199998);
    // From 199998 only 2 of the 5 bytes asked for remain.
    EXPECT_THROW(part.CopyFrom(*src, 5), EReadError);
}

TEST(MemoryStream, LoadAndSaveStreams)
{
    std::unique_ptr<TMemoryStream> src(MemoryWith(Sequence(10)));
    src->SetPosition(7);
    TMemoryStream copy;
    // All 10 bytes are taken though the source stood at 7, and the copy is left at 0; saving then
    // puts the 10 bytes after out's one byte, giving 11.
    copy.LoadFromStream(*src);
    EXPECT_EQ(copy.Bytes(), Sequence(10));
    EXPECT_EQ(copy.Position(), 0);
    TMemoryStream out;
    out.WriteBuffer("A", 1);
    copy.SaveToStream(out);
    EXPECT_EQ(out.Size(), 11);
}

// ---- TFileStream -----------------------------------------------------------------

TEST(FileStream, CreateWriteReopenRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = (dir.path() + "/data.bin").toStdString();
    {
        TFileStream f(path, fmCreate);
        const auto bytes = Sequence(300);
        f.WriteBuffer(bytes.data(), 300);
        EXPECT_EQ(f.Size(), 300);
        EXPECT_EQ(f.Seek(0, soCurrent), 300);
        EXPECT_EQ(f.Seek(-10, soEnd), 290);
        // Cutting a 300-byte file to 100 moves the position from 300 down to the new end.
        f.SetSize(100);
        EXPECT_EQ(f.Size(), 100);
        EXPECT_EQ(f.Position(), 100);
    }
    {
        TFileStream f(path, fmOpenRead);
        EXPECT_EQ(f.Size(), 100);
        std::uint8_t buf[200];
        EXPECT_EQ(f.Read(buf, 200), 100);
        EXPECT_EQ(buf[99], 99);
        EXPECT_EQ(f.Seek(-5, soBeginning), 100); // invalid: position unchanged
        f.SetPosition(98);
        // From 98 of 100 only 2 bytes remain.
        EXPECT_THROW(f.ReadBuffer(buf, 3), EReadError);
        // A read-only file refuses writes.
        EXPECT_THROW(f.Write(buf, 1), EWriteError);
    }
    {
        TFileStream f(path, fmOpenReadWrite);
        f.SetPosition(1);
        // Byte 1 is overwritten in place; byte 2 keeps its Sequence value and the size stays 100,
        // so opening for read and write neither cuts nor grows the file.
        f.WriteBuffer("\xFF", 1);
        f.SetPosition(0);
        TMemoryStream m;
        m.CopyFrom(f, 0);
        EXPECT_EQ(m.Size(), 100);
        EXPECT_EQ(m.Memory()[1], 0xFF);
        EXPECT_EQ(m.Memory()[2], 2);
    }
    TMemoryStream loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.Size(), 100);
}

TEST(FileStream, OpenFailuresNameTheFile)
{
    QTemporaryDir dir;
    const std::string missing = (dir.path() + "/missing.bin").toStdString();
    try {
        TFileStream f(missing, fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        const std::string what = e.what();
        // The message quotes the full path in double quotes.
        EXPECT_NE(what.find("Cannot open file \"" + missing + "\""), std::string::npos) << what;
    }
    const std::string inMissingFolder = (dir.path() + "/no/such.bin").toStdString();
    try {
        TFileStream f(inMissingFolder, fmCreate);
        FAIL() << "created a file in a missing folder";
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot create file"), std::string::npos);
    }
    // A folder given as a file to read also fails with EFOpenError.
    EXPECT_THROW(TFileStream(dir.path().toStdString(), fmOpenRead), EFOpenError);
}

TEST(FileStream, ShortWritesThrow)
{
    // On Linux, /dev/full opens but every write fails for lack of space, so each write path must
    // raise EWriteError, the copy included.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TFileStream f(std::string("/dev/full"), fmOpenWrite);
    const char data[16] = {};
    EXPECT_THROW(f.Write(data, 16), EWriteError);
    EXPECT_THROW(f.WriteBuffer(data, 16), EWriteError);
    TMemoryStream src;
    src.WriteBuffer(data, 16);
    EXPECT_THROW(f.CopyFrom(src, 0), EWriteError);
}

TEST(FileStream, NamesAreWindows1252Texts)
{
    QTemporaryDir dir;
    // The literal is split so that C is not taken as a further hex digit of the escape; the check
    // then finds the name with U+00B0, so the Windows-1252 byte was converted rather than passed
    // through raw.
    const std::string name = dir.path().toStdString() + "/Temp \xB0" "C.txt";
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("1", 1);
    }
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral(u"/Temp \u00B0C.txt")));
}

// ---- TVirtualStream ------------------------------------------------------------

TEST(VirtualStream, WindowReadsItsBytesAndRestoresTheSourcePosition)
{
    std::unique_ptr<TMemoryStream> src(MemoryWith(Sequence(1000)));
    src->SetPosition(500);
    // A window of 10 bytes starting at source offset 100, not owned; reading through it leaves the
    // source's own position at 500.
    TVirtualStream w(src.get(), false, 10, 100);
    EXPECT_EQ(w.Size(), 10);
    std::uint8_t buf[20] = {};
    EXPECT_EQ(w.Read(buf, 20), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(buf[i], 100 + i);
    EXPECT_EQ(src->Position(), 500);
    EXPECT_EQ(w.Position(), 10);
    EXPECT_EQ(w.Read(buf, 1), 0);
}

TEST(VirtualStream, SeekClampsIntoTheWindow)
{
    std::unique_ptr<TMemoryStream> src(MemoryWith(Sequence(1000)));
    TVirtualStream w(src.get(), false, 10, 100);
    // Targets are clamped to 0..10: 3 past the end gives 10, 7 plus 2 gives 9, 9 plus 50 gives 10,
    // and 4 minus 9 gives 0.
    EXPECT_EQ(w.Seek(-5, soBeginning), 0);
    EXPECT_EQ(w.Seek(0, soEnd), 10);
    EXPECT_EQ(w.Seek(3, soEnd), 10);
    EXPECT_EQ(w.Seek(-3, soEnd), 7);
    EXPECT_EQ(w.Seek(2, soCurrent), 9);
    EXPECT_EQ(w.Seek(50, soCurrent), 10);
    EXPECT_EQ(w.Seek(4, soBeginning), 4);
    EXPECT_EQ(w.Seek(-9, soCurrent), 0);
    // The window's size is fixed, so resizing throws.
    EXPECT_THROW(w.SetSize(20), EStreamError);
}

TEST(VirtualStream, WritesNeverGrowTheWindow)
{
    std::unique_ptr<TMemoryStream> src(MemoryWith(Sequence(1000)));
    src->SetPosition(3);
    TVirtualStream w(src.get(), false, 10, 100);
    const std::uint8_t eights[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    w.SetPosition(6);
    // From 6 in a 10-byte window only 4 of the 8 bytes fit; they land at source offsets 106 to
    // 109, while 105 and 110 keep their values and the source's position and size do not change.
    EXPECT_EQ(w.Write(eights, 8), 4);
    EXPECT_EQ(w.Position(), 10);
    EXPECT_EQ(src->Position(), 3);
    EXPECT_EQ(src->Size(), 1000);
    EXPECT_EQ(src->Memory()[105], 105);
    EXPECT_EQ(src->Memory()[106], 0xEE);
    EXPECT_EQ(src->Memory()[109], 0xEE);
    EXPECT_EQ(src->Memory()[110], 110);
    // At the window's end nothing fits, so WriteBuffer throws where Write returned a short count.
    EXPECT_THROW(w.WriteBuffer(eights, 1), EWriteError);
}

TEST(VirtualStream, MemoryWindowAndEmptyWindow)
{
    std::uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    // A window over the first 4 of 6 bytes of a block that it does not own.
    TVirtualStream w(block, false, 4);
    std::uint8_t buf[8] = {};
    w.SetPosition(1);
    EXPECT_EQ(w.Read(buf, 8), 3);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[2], 4);
    w.SetPosition(2);
    // From 2 only 2 of the 3 bytes fit, so block[3] becomes 9 while block[4], outside the window,
    // stays 5.
    EXPECT_EQ(w.Write("\x09\x09\x09", 3), 2);
    EXPECT_EQ(block[3], 9);
    EXPECT_EQ(block[4], 5);

    // Neither a source nor a block: nothing to read.
    TVirtualStream none(static_cast<TStream*>(nullptr), false, 5, 0);
    EXPECT_EQ(none.Read(buf, 5), 0);
    EXPECT_EQ(none.Position(), 0);
}

TEST(VirtualStream, OwnedSourcesAreFreedWithTheWindow)
{
    // The sanitizer build reports a leak or a double free if this is wrong.
    {
        // true hands the new stream to the window to free; with offset 5 the first byte read is 5.
        TVirtualStream w(MemoryWith(Sequence(20)), true, 5, 5);
        std::uint8_t b = 0;
        w.ReadBuffer(&b, 1);
        EXPECT_EQ(b, 5);
    }
    {
        // A block from new[], owned by the window; position 3 holds its fourth byte, 10.
        auto* block = new std::uint8_t[4]{7, 8, 9, 10};
        TVirtualStream w(block, true, 4);
        EXPECT_EQ(ReadStreamByte(w, 3), 10);
    }
}

TEST(VirtualStream, CopyFromAWindowTakesOnlyTheWindow)
{
    std::unique_ptr<TMemoryStream> src(MemoryWith(Sequence(1000)));
    TVirtualStream w(src.get(), false, 16, 32);
    TMemoryStream out;
    // Count 0 copies the whole window, 16 bytes from source offset 32, so the bytes run from 32 to
    // 47.
    EXPECT_EQ(out.CopyFrom(w, 0), 16);
    EXPECT_EQ(out.Memory()[0], 32);
    EXPECT_EQ(out.Memory()[15], 47);
}

// ---- Byte helpers ---------------------------------------------------------------------

TEST(StreamHelpers, ReadStreamByte)
{
    std::unique_ptr<TMemoryStream> m(MemoryWith({0x10, 0x20, 0x30}));
    // Reading at 1 leaves the position at 2, so -1 then reads 0x30 there, and the next -1, now at
    // the end, gives 0, as does a position past the end.
    EXPECT_EQ(ReadStreamByte(*m, 1), 0x20);
    EXPECT_EQ(ReadStreamByte(*m, -1), 0x30); // at the current position
    EXPECT_EQ(ReadStreamByte(*m, -1), 0);    // at the end
    EXPECT_EQ(ReadStreamByte(*m, 50), 0);
}

struct HexCase {
    const char* text;
    std::vector<std::uint8_t> bytes;
};

TEST(StreamHelpers, WriteStreamHex)
{
    // Each case gives the bytes written and their count: commas and blanks separate pairs, both
    // letter cases decode, a non-hex character such as G or z ends the text, and a lone digit
    // yields no byte.
    const HexCase cases[] = {
        {"01 02,0A", {0x01, 0x02, 0x0A}},
        {"01 0G 03", {0x01}},
        {"abCD", {0xAB, 0xCD}},
        {"1 2 3", {0x12}}, // blanks go first, then pairs
        {"", {}},
        {"zz01", {}},
        {"0", {}},
    };
    for (const auto& c : cases) {
        TMemoryStream m;
        EXPECT_EQ(WriteStreamHex(m, c.text, -1), static_cast<int>(c.bytes.size())) << c.text;
        EXPECT_EQ(m.Bytes(), c.bytes) << c.text;
    }
    // At most 256 bytes, at the given position.
    TMemoryStream m;
    m.WriteBuffer("xyz", 3);
    // 600 characters make 300 pairs of 0xAA, but only 256 are written, from position 1; this
    // overwrites "yz" and grows the stream to 1 + 256 = 257.
    EXPECT_EQ(WriteStreamHex(m, std::string(600, 'a'), 1), 256);
    EXPECT_EQ(m.Size(), 257);
    EXPECT_EQ(m.Memory()[0], 'x');
    EXPECT_EQ(m.Memory()[1], 0xAA);
}

TEST(StreamHelpers, HexDumpLine)
{
    std::unique_ptr<TMemoryStream> m(MemoryWith({'A', 'B', 0x00}));
    std::int64_t pos = 0;
    // A line shows 16 bytes from pos as 3 characters each, then 7 spaces, then the bytes between
    // quotes, with blanks for bytes past the end: 48 + 7 + 18 = 73 characters, and pos moves on by
    // 16.
    const std::string line = HexDumpLine(*m, pos);
    const std::string expected =
        "41 42 00 " + std::string(13 * 3, ' ') + std::string(7, ' ') + "\"AB" + std::string(14, ' ') + "\"";
    EXPECT_EQ(line, expected);
    EXPECT_EQ(line.size(), 73u);
    EXPECT_EQ(pos, 16);

    // A full line of mixed bytes and a line past the end.
    std::vector<std::uint8_t> bytes = Sequence(40);
    bytes[16] = 'z';
    bytes[17] = '9';
    bytes[18] = '-';
    bytes[19] = 0xE9;
    std::unique_ptr<TMemoryStream> big(MemoryWith(bytes));
    pos = 16;
    const std::string full = HexDumpLine(*big, pos);
    EXPECT_EQ(full.substr(0, 12), "7A 39 2D E9 ");
    // After "z9" the '-' and 0xE9 bytes, and the byte that follows them, are shown as blanks.
    EXPECT_EQ(full.substr(55, 6), "\"z9   ");
    EXPECT_EQ(full.size(), 73u);
    EXPECT_EQ(pos, 32);
    pos = 48;
    const std::string past = HexDumpLine(*big, pos);
    // Past the end every place is blank, yet pos still moves from 48 to 64.
    EXPECT_EQ(past, std::string(55, ' ') + "\"" + std::string(16, ' ') + "\"");
    EXPECT_EQ(pos, 64);
}

TEST(MemoryStream, WriteAcrossTheEndAndSwap)
{
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    // Partly over the last bytes, partly appended.
    m.SetPosition(4);
    // From position 4 of 6, "XY" overwrites "ef" and "ZW" is appended, giving 8 bytes.
    m.WriteBuffer("XYZW", 4);
    EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().end()), "abcdXYZW");
    EXPECT_EQ(m.Position(), 8);

    TMemoryStream other;
    other.WriteBuffer("12", 2);
    other.SetPosition(1);
    // Swap exchanges both the bytes and the positions.
    m.Swap(other);
    EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().end()), "12");
    EXPECT_EQ(m.Position(), 1);
    EXPECT_EQ(std::string(other.Bytes().begin(), other.Bytes().end()), "abcdXYZW");
    EXPECT_EQ(other.Position(), 8);
}
