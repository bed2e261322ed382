/*
 * Checks the block cipher, the CRC-32 and the enciphered stream built on them. TCipher enciphers
 * 8-byte blocks with DES rounds, using either the StandardDesKeyOrder orderings or its own pinned
 * ones. DecryptBlocks must give exactly what DecryptBlock gives block by block. TCRC32 must match
 * zlib's crc32. TCipherStream stores a 32-byte header starting with "EF1.1", then the plain bytes
 * enciphered in 4096-byte pages; reading needs SetKey, which refuses a wrong key and, with the CRC
 * on, damaged data. The tests fix the stored sizes, the header offsets, the earlier layout whose
 * data starts at 512, and how write failures and an owned stream are handled.
 */
#include "tree/CRC32.h"
#include "tree/Cipher.h"
#include "tree/CipherStream.h"
#include "tree/KeySettings.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Two hex digits per byte; a trailing odd digit is dropped.
TBytes Hex(const std::string& text)
{
    TBytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The same seed always gives the same bytes, so failures repeat.
TBytes Random(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    TBytes v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(gen());
    return v;
}

const std::uint8_t kKeyA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const std::uint8_t kKeyB[8] = {1, 2, 3, 4, 5, 6, 7, 9};

// Enciphered bytes (header and cipher text) of `plain` under kKeyA.
TBytes Encipher(const TBytes& plain, bool crc = false)
{
    TCipherStream s;
    EXPECT_TRUE(s.SetKey(kKeyA));
    s.SetCrcEnabled(crc);
    // Empty input skips WriteBuffer, so only the 32-byte header is stored.
    if (!plain.empty())
        s.WriteBuffer(plain.data(), static_cast<std::int64_t>(plain.size()));
    TMemoryStream out;
    EXPECT_TRUE(s.SaveToStream(out));
    return out.Bytes();
}

void Fill(TMemoryStream& m, const TBytes& bytes)
{
    m.Clear();
    if (!bytes.empty())
        m.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // Rewound so that a stream opened on it reads the header from the start.
    m.SetPosition(0);
}

// Everything the stream gives from its start.
TBytes ReadAll(TStream& s)
{
    // Starts at 64 KiB and doubles whenever it fills; a Read of zero or less ends the data.
    TBytes out(1 << 16);
    // Always reads from offset 0, whatever the stream's position.
    s.SetPosition(0);
    std::int64_t total = 0;
    for (;;) {
        if (static_cast<std::size_t>(total) == out.size())
            out.resize(out.size() * 2);
        const std::int64_t n = s.Read(out.data() + total, static_cast<std::int64_t>(out.size()) - total);
        if (n <= 0)
            break;
        total += n;
    }
    out.resize(static_cast<std::size_t>(total));
    return out;
}

// A memory stream whose writes fail once armed.
class TBrokenStream : public TMemoryStream {
public:
    bool Broken = false;
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        // Armed by a test only after valid content is in place, so that only later writes fail.
        if (Broken)
            throw EWriteError("disk full");
        return TMemoryStream::Write(buffer, count);
    }
};

} // namespace

// ---- Block function -----------------------------------------------------------------

// Published DES values (checked against an independent DES), with our
// key preparation: each key byte is shifted left before the schedule, so the
// key given here is the DES key shifted right by one bit per byte.
TEST(Cipher, BlockFunctionMatchesPublishedDesWithStandardOrderings)
{
    struct Case {
        const char* desKey;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"f638ae0c1c0482ba", "6ba41122225322d8", "95eda44c42c01d6b"},
        {"c6ab62c9e4746b37", "7ce58f2ab85eca34", "92815b005980031d"},
        {"8f15aa5e9a1b4634", "5220571dcbcbeb82", "32228c3320b63b70"},
        {"71c9ca6acfeb042d", "00b5b6e979520da6", "047516b64e505eb7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desKey);
        TBytes key = Hex(c.desKey);
        for (auto& b : key)
            b = static_cast<std::uint8_t>(b >> 1);
        // StandardDesKeyOrder makes the schedule and tables those of standard DES, so published
        // vectors apply.
        TCipher cipher(key.data(), StandardDesKeyOrder());
        TBytes block = Hex(c.plain);
        cipher.EncryptBlock(block.data());
        EXPECT_EQ(block, Hex(c.cipher));
        cipher.DecryptBlock(block.data());
        EXPECT_EQ(block, Hex(c.plain));
    }
    // The key from the notes: 09 1A 2B ... shifted left is 12 34 56 ... F0.
    TCipher cipher(Hex("091A2B3C4D5E6F78").data(), StandardDesKeyOrder());
    TBytes block = Hex("0123456789ABCDEF");
    cipher.EncryptBlock(block.data());
    EXPECT_EQ(block, Hex("85E813540F0AB405"));
}

TEST(Cipher, BlocksDecipheredTogetherMatchOneByOne)
{
    // Blocks are taken two at a time with one left over for odd counts: every
    // count gives what the single-block call gives for each block.
    const TBytes key = Random(8, 17);
    const TCipher cipher(key.data());
    // Zero, odd and even counts, and one large count, cover both the pairs and the single block
    // left over.
    for (std::size_t count : {0u, 1u, 2u, 3u, 4u, 7u, 512u}) {
        SCOPED_TRACE(count);
        const TBytes blocks = Random(8 * count, static_cast<unsigned>(count) + 1);
        TBytes together = blocks;
        cipher.DecryptBlocks(together.data(), count);
        TBytes single = blocks;
        for (std::size_t i = 0; i < count; ++i)
            cipher.DecryptBlock(single.data() + 8 * i);
        EXPECT_EQ(together, single);
    }
}

TEST(Cipher, OwnOrderingsRoundTripAndDifferFromStandard)
{
    std::mt19937 gen(7);
    int differing = 0;
    for (int i = 0; i < 200; ++i) {
        TBytes key = Random(8, gen());
        const TBytes plain = Random(8, gen());
        TCipher own(key.data());
        TCipher standard(key.data(), StandardDesKeyOrder());
        TBytes a = plain;
        TBytes b = plain;
        own.EncryptBlock(a.data());
        standard.EncryptBlock(b.data());
        // Counts the keys for which the own orderings give different cipher text from the standard
        // ones; all 200 random keys must.
        differing += a != b;
        // No key may leave a block unchanged, and deciphering must restore it.
        EXPECT_NE(a, plain);
        own.DecryptBlock(a.data());
        ASSERT_EQ(a, plain);
    }
    EXPECT_EQ(differing, 200);
    // Only the seven low bits of each key byte count.
    TBytes key = Random(8, 99);
    TBytes high = key;
    for (auto& b : high)
        b ^= 0x80;
    TBytes x(8, 0x5A), y(8, 0x5A);
    TCipher(key.data()).EncryptBlock(x.data());
    TCipher(high.data()).EncryptBlock(y.data());
    EXPECT_EQ(x, y);
}

// Every stored file depends on the orderings: this value must never change.
TEST(Cipher, OwnOrderingsArePinned)
{
    TBytes block(8, 0);
    TCipher(Hex("3a91c2e05d7b68f4").data()).EncryptBlock(block.data());
    EXPECT_EQ(block, Hex("7bcf85402bfbf273"));
}

// ---- CRC-32 -----------------------------------------------------------------------------

TEST(CRC32, PublishedValuesSplitUpdatesAndStreams)
{
    TCRC32 crc;
    // An empty update leaves a fresh CRC at 0.
    EXPECT_EQ(crc.Update("", 0), 0u);
    crc.Reset();
    // CBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(crc.Update("123456789", 9), 0xCBF43926u);
    // Reflect reverses the given number of low bits: bit 0 of 8 becomes bit 7.
    EXPECT_EQ(TCRC32::Reflect(0x1, 8), 0x80u);

    const TBytes data = Random(10000, 3);
    // zlib's crc32 is the independent reference.
    const auto reference = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    crc.Reset();
    // Updates of 1, 4999 and 5000 bytes continue one running value and must end at the CRC of the
    // whole buffer.
    crc.Update(data.data(), 1);
    crc.Update(data.data() + 1, 4999);
    EXPECT_EQ(crc.Update(data.data() + 5000, 5000), reference);

    TMemoryStream m;
    Fill(m, data);
    m.SetPosition(1234);
    // CalcStream covers the whole stream: the position is 1234, yet the result equals the CRC of
    // all 10000 bytes.
    EXPECT_EQ(TCRC32().CalcStream(m), reference);
}

// ---- Enciphered stream: sizes and layout ---------------------------------------------------

TEST(CipherStream, StoredSizesFollowTheWrittenLength)
{
    struct Case {
        std::size_t plain;
        std::size_t stored;
    } cases[] = {{0, 32}, {10, 48}, {16, 64}, {100, 144}, {4096, 4128}, {4097, 4144}, {3 * 4096 + 5, 32 + 3 * 4096 + 16}};
    // Whole 4096-byte pages are stored as they are; by the table, a tail of t bytes takes (t / 16
    // + 1) * 16 bytes, so 10 gives 16, 16 gives 32, 100 gives 112 and 4097 gives 4096 + 16, all
    // after the 32-byte header.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        const TBytes plain = Random(c.plain, static_cast<unsigned>(c.plain));
        const TBytes stored = Encipher(plain);
        ASSERT_EQ(stored.size(), c.stored);
        // Every header starts with the five signature bytes "EF1.1".
        EXPECT_EQ(std::memcmp(stored.data(), "EF1.1", 5), 0);
        std::uint64_t size = 0;
        // Bytes 5 to 12 hold the plain length in little-endian order; the loop starts at byte 12,
        // the most significant one.
        for (int i = 7; i >= 0; --i)
            size = (size << 8) | stored[5 + i];
        EXPECT_EQ(size, c.plain);

        TMemoryStream m;
        Fill(m, stored);
        TCipherStream in(m);
        ASSERT_TRUE(in.SetKey(kKeyA));
        // Size reports the plain length, not the stored one.
        EXPECT_EQ(in.Size(), static_cast<std::int64_t>(c.plain));
        EXPECT_EQ(ReadAll(in), plain);
    }
}

TEST(CipherStream, HeaderFields)
{
    TCipherStream s;
    ASSERT_TRUE(s.SetKey(kKeyA));
    s.SetCrcEnabled(true);
    s.SetDocType(3);
    s.SetVersion(1);
    s.SetFlags(0x80);
    s.WriteBuffer("hello", 5);
    TMemoryStream out;
    s.SaveToStream(out);
    TBytes bytes = out.Bytes();

    std::uint8_t zero[8] = {};
    TCipher(kKeyA).EncryptBlock(zero);
    // Bytes 13 and 14 equal the first two bytes of a block of zeros enciphered under the same key.
    EXPECT_EQ(bytes[13], zero[0]);
    EXPECT_EQ(bytes[14], zero[1]);
    // Low byte of the plain length: five for "hello".
    EXPECT_EQ(bytes[5], 5);
    EXPECT_EQ(bytes[19], 1);
    // Byte 20 holds the doc type, 21 the version and 22 the flags, as set above.
    EXPECT_EQ(bytes[20], 3);
    EXPECT_EQ(bytes[21], 1);
    EXPECT_EQ(bytes[22], 0x80);
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("hello"), 5));
    // The CRC-32 of the plain bytes, stored little-endian in bytes 15 to 18, must match zlib's.
    EXPECT_EQ(bytes[15] | bytes[16] << 8 | bytes[17] << 16 | static_cast<std::uint32_t>(bytes[18]) << 24, crc);

    // Rewriting the header of an opened stream keeps bytes 23-31 as read.
    for (int i = 23; i < 32; ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    TMemoryStream m;
    Fill(m, bytes);
    {
        TCipherStream opened(m);
        ASSERT_TRUE(opened.SetKey(kKeyA));
        EXPECT_EQ(opened.DocType(), 3);
        opened.SetVersion(0);
        // Appending six bytes at the end makes the plain length 11.
        opened.Seek(0, soEnd);
        opened.WriteBuffer(" world", 6);
        opened.Flush();
    }
    const TBytes rewritten = m.Bytes();
    // The version byte and the length change, while the filled bytes 23 to 31 come back unchanged.
    EXPECT_EQ(rewritten[21], 0);
    EXPECT_EQ(rewritten[5], 11);
    for (int i = 23; i < 32; ++i)
        EXPECT_EQ(rewritten[i], 0xA0 + i);
    TCipherStream again(m);
    ASSERT_TRUE(again.SetKey(kKeyA));
    const TBytes text = ReadAll(again);
    EXPECT_EQ(std::string(text.begin(), text.end()), "hello world");
}

TEST(CipherStream, EachPageHasItsOwnChain)
{
    // Two pages of identical plain bytes.
    TBytes plain(2 * 4096, 0x33);
    const TBytes stored = Encipher(plain);
    ASSERT_EQ(stored.size(), 32u + 2 * 4096);
    // Even with equal plain pages, the second page's cipher text must not repeat the first's.
    EXPECT_NE(std::memcmp(stored.data() + 32, stored.data() + 32 + 4096, 4096), 0);
    // Within a page, equal blocks give different cipher text (CBC).
    EXPECT_NE(std::memcmp(stored.data() + 32, stored.data() + 40, 8), 0);
}

TEST(CipherStream, EarlierLayoutReadsFromOffset512)
{
    const TBytes plain = Random(5000, 11);
    TBytes stored = Encipher(plain);
    // The earlier layout keeps the 32-byte header with layout byte '0' at offset 4, then 480
    // filler bytes, so the enciphered data begins at 32 + 480 = 512.
    TBytes old(stored.begin(), stored.begin() + 32);
    old[4] = '0';
    old.insert(old.end(), 480, 0xEE);
    old.insert(old.end(), stored.begin() + 32, stored.end());
    TMemoryStream m;
    Fill(m, old);
    TCipherStream in(m);
    EXPECT_EQ(in.DataStart(), 512);
    ASSERT_TRUE(in.SetKey(kKeyA));
    // The filler is skipped and the data reads back whole.
    EXPECT_EQ(ReadAll(in), plain);
}

TEST(CipherStream, RefusedKeysAndDamage)
{
    const TBytes plain = Random(300, 5);
    {
        TMemoryStream m;
        Fill(m, Encipher(plain));
        TCipherStream in(m);
        // A key one bit off is refused.
        EXPECT_FALSE(in.SetKey(kKeyB));
        // Without an accepted key only zeros come out, never stale bytes.
        EXPECT_EQ(ReadAll(in), TBytes(300, 0));
    }
    {
        TBytes stored = Encipher(plain, true);
        TMemoryStream good;
        Fill(good, stored);
        TCipherStream ok(good);
        EXPECT_TRUE(ok.SetKey(kKeyA));
        // Setting the key leaves the position at the start.
        EXPECT_EQ(ok.Position(), 0);
        EXPECT_EQ(ReadAll(ok), plain);

        // With the CRC on, one flipped bit in the stored data makes SetKey fail, so damage is
        // found when the key is set.
        stored[32 + 100] ^= 0x01;
        TMemoryStream bad;
        Fill(bad, stored);
        TCipherStream damaged(bad);
        EXPECT_FALSE(damaged.SetKey(kKeyA));
    }
    {
        TBytes stored = Encipher(plain);
        stored[3] = '2'; // "EF12"
        TMemoryStream m;
        Fill(m, stored);
        // An unknown signature throws from the constructor, with this message.
        try {
            TCipherStream in(m);
            FAIL() << "opened";
        } catch (const ECipherStreamError& e) {
            EXPECT_STREQ(e.what(), "Data Format error");
        }
        stored[3] = '.';
        stored[2] = '2'; // "EF2."
        TMemoryStream m2;
        Fill(m2, stored);
        // A changed version digit is refused too.
        EXPECT_THROW(TCipherStream{m2}, ECipherStreamError);
        stored[2] = '1';
        stored[4] = 'x'; // unknown layout
        TMemoryStream m3;
        Fill(m3, stored);
        EXPECT_THROW(TCipherStream{m3}, ECipherStreamError);
    }
}

TEST(CipherStream, ClaimedSizeIsCutToWhatIsPresent)
{
    // 16 plain bytes stored, the header claiming 10,000.
    TBytes stored = Encipher(Random(10, 1));
    ASSERT_EQ(stored.size(), 48u);
    // Setting bytes 5 and 6 to 0x10 and 0x27 makes the length read 0x2710, that is 10000; only 16
    // stored plain bytes exist, so reads stop there.
    stored[5] = 0x10;
    stored[6] = 0x27;
    TMemoryStream m;
    Fill(m, stored);
    TCipherStream in(m);
    ASSERT_TRUE(in.SetKey(kKeyA));
    EXPECT_EQ(ReadAll(in).size(), 16u);

    // 40 bytes with layout "0": there is no data at all.
    TBytes old(stored.begin(), stored.begin() + 40);
    old[4] = '0';
    old[5] = 8;
    old[6] = 0;
    TMemoryStream m2;
    Fill(m2, old);
    TCipherStream in2(m2);
    EXPECT_EQ(in2.Size(), 0);
    ASSERT_TRUE(in2.SetKey(kKeyA));
    EXPECT_TRUE(ReadAll(in2).empty());

    // Shorter than a header: not an enciphered stream.
    TMemoryStream m3;
    // Four bytes are too short for a header.
    Fill(m3, TBytes(stored.begin(), stored.begin() + 4));
    EXPECT_THROW(TCipherStream{m3}, ECipherStreamError);
}

TEST(CipherStream, WholePagesWrittenAtOnceAreStoredAsThroughThePageCache)
{
    // Each case writes `before` bytes, seeks to `at` and writes `length`
    // bytes: once in one call (whole pages that begin at the position skip the
    // page cache) and once in pieces of 7 bytes (every byte through the cache).
    // The stored bytes must be the same.
    struct Case {
        std::size_t before;
        std::size_t at;
        std::size_t length;
    } cases[] = {
        {0, 0, 8191},        {0, 0, 8192},      {0, 0, 8193},       {0, 0, 5 * 4096 + 100},
        {100, 100, 9000},    {4096, 4096, 8192}, {20000, 4096, 8192}, {20000, 8192, 3 * 4096 + 1},
        {20000, 0, 20000},   {5000, 4096, 12000}, {3, 0, 2 * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.at) + " " + std::to_string(c.length));
        const TBytes first = Random(c.before, 31);
        const TBytes second = Random(c.length, 32);
        auto store = [&](bool inPieces) {
            TCipherStream s;
            EXPECT_TRUE(s.SetKey(kKeyA));
            if (!first.empty())
                s.WriteBuffer(first.data(), static_cast<std::int64_t>(first.size()));
            s.SetPosition(static_cast<std::int64_t>(c.at));
            // Seven-byte pieces never cover a whole page in one call, so every byte goes through
            // the page cache.
            const std::size_t piece = inPieces ? 7 : second.size();
            for (std::size_t done = 0; done < second.size(); done += piece) {
                const std::size_t n = std::min(piece, second.size() - done);
                s.WriteBuffer(second.data() + done, static_cast<std::int64_t>(n));
            }
            TMemoryStream out;
            EXPECT_TRUE(s.SaveToStream(out));
            return out.Bytes();
        };
        const TBytes whole = store(false);
        EXPECT_EQ(whole, store(true));

        TBytes expected = first;
        // The expected plain bytes: the first write, grown to reach the end of the second, with
        // the second laid over it at `at`.
        expected.resize(std::max(first.size(), c.at + c.length));
        std::copy(second.begin(), second.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.at));
        TMemoryStream m;
        Fill(m, whole);
        TCipherStream in(m);
        ASSERT_TRUE(in.SetKey(kKeyA));
        EXPECT_EQ(ReadAll(in), expected);
    }
}

TEST(CipherStream, OverwritingInsideAPageKeepsTheBytesAfterIt)
{
    TBytes plain = Random(6000, 21);
    TMemoryStream m;
    Fill(m, Encipher(plain));
    {
        TCipherStream s(m);
        ASSERT_TRUE(s.SetKey(kKeyA));
        // Three bytes in the first page and one in the second are overwritten; every other byte of
        // both pages must stay as it was.
        s.Seek(100, soBeginning);
        s.WriteBuffer("XYZ", 3);
        s.Seek(4200, soBeginning);
        s.WriteBuffer("Q", 1);
        s.Flush();
    }
    std::memcpy(plain.data() + 100, "XYZ", 3);
    plain[4200] = 'Q';
    TCipherStream in(m);
    ASSERT_TRUE(in.SetKey(kKeyA));
    EXPECT_EQ(ReadAll(in), plain);
}

TEST(CipherStream, SetDataSizeCutsTheStoredBytes)
{
    TMemoryStream m;
    Fill(m, Encipher(Random(1000, 2)));
    TCipherStream s(m);
    ASSERT_TRUE(s.SetKey(kKeyA));
    s.Seek(0, soEnd);
    // Cutting to 20 bytes moves the position from the end at 1000 back to 20.
    s.SetDataSize(20);
    EXPECT_EQ(s.Position(), 20);
    // The stored size follows the tail rule: 32 header bytes plus a 20-byte tail padded to 32.
    EXPECT_EQ(s.UnderlyingStream().Size(), 32 + 32);
    const TBytes plain = Random(1000, 2);
    EXPECT_EQ(ReadAll(s), TBytes(plain.begin(), plain.begin() + 20));
}

TEST(CipherStream, WriteFailuresReachTheWriterButNotTheDestructor)
{
    auto broken = std::make_unique<TBrokenStream>();
    TBrokenStream* raw = broken.get();
    {
        // Build valid content first, then break the stream under it.
        TCipherStream s;
        ASSERT_TRUE(s.SetKey(kKeyA));
        s.WriteBuffer("abc", 3);
        // Valid content is saved into the stream that will later fail.
        s.SaveToStream(*raw);
    }
    // Rewound so that the next cipher stream reads that header.
    raw->SetPosition(0);
    {
        // The cipher stream takes ownership; raw is kept only to arm the failure while s lives.
        TCipherStream s(std::move(broken));
        ASSERT_TRUE(s.SetKey(kKeyA));
        s.Seek(0, soEnd);
        s.WriteBuffer("def", 3);
        raw->Broken = true;
        try {
            // The header write fails first, and it reaches the caller as an ECipherStreamError
            // with this message.
            s.Flush();
            FAIL() << "flushed";
        } catch (const ECipherStreamError& e) {
            EXPECT_STREQ(e.what(), "Cannot write file header!!!");
        }
        // Writing is still accepted after the failed flush.
        s.WriteBuffer("g", 1);
        // Leaving the scope flushes again, fails again, and must not throw.
    }
}

TEST(CipherStream, OwnedStreamIsFreedWhenOpeningFails)
{
    // Run under AddressSanitizer: neither a leak nor a double free.
    auto* m = new TMemoryStream;
    m->WriteBuffer("not a cipher stream at all.......", 33);
    // The stream is handed over to be owned, so the constructor must delete it when the signature
    // check throws.
    EXPECT_THROW(TCipherStream(m, false, true), ECipherStreamError);
    // An empty owned stream is shorter than a header and is refused in the same way.
    EXPECT_THROW(TCipherStream(std::make_unique<TMemoryStream>()), ECipherStreamError);
}

TEST(CipherStream, TheDocumentKeyIsTheSettingsKey)
{
    TMemoryStream out;
    {
        TCipherStream s;
        ASSERT_TRUE(s.SetKey(Keys::DocumentKey().data()));
        s.SaveToStream(out);
    }
    std::uint8_t zero[8] = {};
    // Bytes 13 and 14 match those the pinned key gives, so the document key is that key.
    TCipher(Hex("3a91c2e05d7b68f4").data()).EncryptBlock(zero);
    EXPECT_EQ(out.Bytes()[13], zero[0]);
    EXPECT_EQ(out.Bytes()[14], zero[1]);
}

TEST(CipherStream, BytesReadBeforeTheKeyAreNotKept)
{
    const TBytes plain = Random(200, 8);
    TMemoryStream m;
    Fill(m, Encipher(plain));
    TCipherStream in(m);
    EXPECT_EQ(ReadAll(in), TBytes(200, 0)); // no key yet: zeros
    ASSERT_TRUE(in.SetKey(kKeyA));
    // Once the key is set, the same stream reads the plain bytes from the start.
    EXPECT_EQ(ReadAll(in), plain);
    EXPECT_TRUE(in.SetKey(kKeyB)); // a key, once taken, is kept
}
