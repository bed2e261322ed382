/*
 * Tests TDocument, a container of named sections, through its plain records, its zlib-compressed
 * content, its enciphered wrapper and its file and resource loaders. Each section is stored as a
 * 32-byte header holding the section magic, a 16-bit name length and a 32-bit data length,
 * followed by the name and the data; Record builds these by hand. A save may deflate the
 * concatenated plain records and then encipher the result, and when loading an enciphered stream
 * its header decides whether to inflate. The tests pin the byte layouts, the limits on name
 * length, content size and section count, and the texts each failure leaves in ErrorText.
 */
#include "tree/CipherStream.h"
#include "tree/Document.h"
#include "tree/KeySettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Writes bytes 0 to 3 as the magic, low byte first, bytes 4 and 5 as the name length, and bytes 6
// to 9 as the data length, leaving bytes 10 to 31 zero, then appends the name and the data.
// Record("A", "1") is 34 bytes long.
TBytes Record(const std::string& name, const std::string& data, std::uint32_t magic = TDocument::kSectionMagic)
{
    TBytes r(32, 0);
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<std::uint8_t>(magic >> (8 * i));
    r[4] = static_cast<std::uint8_t>(name.size());
    r[5] = static_cast<std::uint8_t>(name.size() >> 8);
    for (int i = 0; i < 4; ++i)
        r[6 + i] = static_cast<std::uint8_t>(data.size() >> (8 * i));
    r.insert(r.end(), name.begin(), name.end());
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

// Replaces the stream's content and rewinds it so that a load starts at the first byte.
void Fill(TMemoryStream& m, const TBytes& bytes)
{
    m.Clear();
    if (!bytes.empty())
        m.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    m.SetPosition(0);
}

// The enciphered bytes of a document.
TBytes Saved(TDocument& doc, bool compress)
{
    TMemoryStream out;
    // An enciphered save, where compress chooses whether the records are deflated first.
    EXPECT_TRUE(doc.SaveToStream(out, true, compress));
    return out.Bytes();
}

} // namespace

TEST(Document, PlainRecordLayout)
{
    TDocument doc;
    // An unnamed, empty section still takes a full 32-byte header.
    doc.AddSectionData("", nullptr, 0);
    TMemoryStream out;
    ASSERT_TRUE(doc.SaveToStream(out, false, false));
    EXPECT_EQ(out.Bytes(), Record("", ""));
    ASSERT_EQ(out.Size(), 32);

    TDocument xml;
    xml.AddSectionData("XML", "abc", 3);
    TMemoryStream out2;
    // The save appends at the stream's position rather than clearing it, so ZZ stays in front.
    out2.WriteBuffer("ZZ", 2); // written at the position
    ASSERT_TRUE(xml.SaveToStream(out2, false, false));
    // After ZZ come the four magic bytes, name length 3 in two bytes, data length 3 in four bytes,
    // then 22 zero bytes that fill the header to 32, then the name and the data.
    TBytes expected = {'Z', 'Z', 0xBA, 0x47, 0x1D, 0x08, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00};
    expected.insert(expected.end(), 22, 0);
    for (char c : std::string("XMLabc"))
        expected.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(out2.Bytes(), expected);
}

TEST(Document, RoundTripKeepsSectionsAsWindows)
{
    TDocument doc;
    TMemoryStream source;
    source.WriteBuffer("0123456789", 10);
    // AddSection copies the whole source from its first byte, not from position 7, as the ten-byte
    // check later shows.
    source.SetPosition(7); // added from its start regardless
    doc.AddSection("XML", source);
    doc.AddSectionData("/DATA/Engine speed", "\x01\x02", 2);
    doc.AddSectionData("xml", "", 0);
    doc.DocType = 0;
    doc.Version = 1;
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        const TBytes bytes = Saved(doc, compress);
        // Header byte 22 holds 0x80 exactly when the content was compressed, and byte 19 is 1 only
        // when it was not.
        EXPECT_EQ(bytes[22], compress ? 0x80 : 0);
        EXPECT_EQ(bytes[19], compress ? 0 : 1);
        EXPECT_EQ(bytes[21], 1);

        TMemoryStream in;
        Fill(in, bytes);
        TDocument loaded;
        // The compression flag passed is the opposite of what was saved and must not matter,
        // because the enciphered header records it.
        ASSERT_TRUE(loaded.LoadFromStream(in, true, !compress)); // the header decides
        ASSERT_EQ(loaded.SectionCount(), 3);
        EXPECT_EQ(loaded.Version, 1);
        EXPECT_EQ(loaded.Sections(0).Name(), "XML");
        EXPECT_EQ(loaded.Sections(0).Bytes(), "0123456789");
        EXPECT_EQ(loaded.Sections(1).Bytes(), std::string("\x01\x02", 2));
        EXPECT_EQ(loaded.Sections(2).Stream().Size(), 0);
        // Loaded sections are windows onto the document's one data stream, not separate copies.
        EXPECT_EQ(loaded.Sections(1).Stream().Source(), &loaded.DataStream());
        // Names are matched with case: two names differing only in case are each found, and a
        // third spelling is not.
        EXPECT_EQ(loaded.IndexOf("xml"), 2);
        EXPECT_EQ(loaded.IndexOf("XML"), 0);
        EXPECT_EQ(loaded.IndexOf("Xml"), -1);
    }
}

TEST(Document, CompressedContentIsTheDeflatedPlainRecords)
{
    // Sections of the document's own data of every size around the steps
    // in which the content is compressed, an empty one, a name of the most
    // bytes a record holds, and a window onto someone else's stream, which
    // keeps its position.
    TDocument doc;
    // A fixed linear congruential sequence gives repeatable data; the shift binds before the mask,
    // so each byte is 0 to 15.
    std::uint32_t seed = 7;
    for (int size : {0, 1, 31, 4095, 4096, 4097, 70000}) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (char& c : bytes) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 16 & 0x0F);
        }
        doc.AddSectionData("/DATA/Block " + std::to_string(size), bytes.data(), size);
    }
    // A name of exactly kMaxNameLength bytes is still allowed.
    doc.AddSectionData(std::string(TDocument::kMaxNameLength, 'N'), "x", 1);
    TMemoryStream foreign;
    foreign.WriteBuffer("..window onto another stream..", 30);
    foreign.SetPosition(3);
    // A window onto foreign, which the save must read without moving its position or foreign's.
    auto window = std::make_unique<TVirtualStream>(&foreign, false, 26, 2);
    window->SetPosition(5);
    TVirtualStream* windowSeen = window.get();
    doc.AddSectionStream("XML", std::move(window));

    TMemoryStream plain;
    ASSERT_TRUE(doc.SaveToStream(plain, false, false));
    TMemoryStream packed;
    ASSERT_TRUE(doc.SaveToStream(packed, false, true));
    // Both saves left the window at 5 and foreign at 3.
    EXPECT_EQ(windowSeen->Position(), 5);
    EXPECT_EQ(foreign.Position(), 3);

    // zlib level 9 over the whole plain content in one call.
    uLongf size = compressBound(static_cast<uLong>(plain.Size()));
    TBytes expected(size);
    // The compressed, unenciphered output must equal compress2 at level 9 over the whole plain
    // output, byte for byte, so it is one zlib stream with nothing added.
    ASSERT_EQ(compress2(expected.data(), &size, plain.Memory(), static_cast<uLong>(plain.Size()), 9), Z_OK);
    expected.resize(size);
    EXPECT_EQ(packed.Bytes(), expected);

    TDocument loaded;
    packed.SetPosition(0);
    // Inflating and parsing give back every section's name and bytes unchanged.
    ASSERT_TRUE(loaded.LoadFromStream(packed, false, true));
    ASSERT_EQ(loaded.SectionCount(), doc.SectionCount());
    for (int i = 0; i < doc.SectionCount(); ++i) {
        EXPECT_EQ(loaded.Sections(i).Name(), doc.Sections(i).Name());
        EXPECT_EQ(loaded.Sections(i).Bytes(), doc.Sections(i).Bytes());
    }
}

TEST(Document, SmallRecordsAcrossTheCompressionStepsAreWrittenWhole)
{
    // Thousands of small records of varying lengths: records that fit in a
    // step are written whole, those that cross a step's end piece by piece.
    // Either way the compressed content is the deflated plain records.
    TDocument doc;
    // Names of varied length and data of 0 to 18 bytes make many records straddle the ends of
    // compression steps.
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "/DATA/" + std::string(static_cast<std::size_t>(i % 23), 'g') + std::to_string(i);
        const std::string data(static_cast<std::size_t>(i % 19), static_cast<char>('a' + i % 26));
        doc.AddSectionData(name, data.data(), static_cast<std::int64_t>(data.size()));
    }
    TMemoryStream plain;
    ASSERT_TRUE(doc.SaveToStream(plain, false, false));
    TMemoryStream packed;
    ASSERT_TRUE(doc.SaveToStream(packed, false, true));
    TBytes inflated(static_cast<std::size_t>(plain.Size()));
    uLongf size = static_cast<uLongf>(inflated.size());
    // The buffer is exactly the plain size, so uncompress fails if the inflated output is larger,
    // and the resize and compare catch a shorter one.
    ASSERT_EQ(uncompress(inflated.data(), &size, packed.Memory(), static_cast<uLong>(packed.Size())), Z_OK);
    inflated.resize(size);
    EXPECT_EQ(inflated, plain.Bytes());
}

TEST(Document, NameTooLongFailsTheCompressedSaveBeforeAnythingIsWritten)
{
    TDocument doc;
    doc.AddSectionData("XML", "abc", 3);
    // One byte over the name limit, on the second section.
    doc.AddSectionData(std::string(TDocument::kMaxNameLength + 1, 'N'), "x", 1);
    for (bool encipher : {true, false}) {
        SCOPED_TRACE(encipher);
        TMemoryStream out;
        out.WriteBuffer("kept", 4);
        // Both the enciphered and the bare compressed save throw EWriteError, and the kept bytes
        // show that nothing was appended.
        EXPECT_THROW(doc.SaveToStream(out, encipher, true), EWriteError);
        EXPECT_EQ(out.Bytes(), TBytes({'k', 'e', 'p', 't'}));
    }
}

TEST(Document, EmptyDocumentHeader)
{
    TDocument doc;
    const TBytes bytes = Saved(doc, true);
    // Even an empty document's enciphered header starts with the text EF1.1.
    EXPECT_EQ(std::memcmp(bytes.data(), "EF1.1", 5), 0);
    EXPECT_EQ(bytes[19], 0);
    EXPECT_EQ(bytes[20], 0);
    EXPECT_EQ(bytes[21], 0);
    EXPECT_EQ(bytes[22], 0x80);
    TMemoryStream in;
    Fill(in, bytes);
    TDocument loaded;
    // A section present before loading, which the load must discard.
    loaded.AddSectionData("old", "x", 1);
    ASSERT_TRUE(loaded.LoadFromStream(in, true, false));
    EXPECT_EQ(loaded.SectionCount(), 0);
}

TEST(Document, UncompressedContentIsCheckedByItsCrc)
{
    TDocument doc;
    doc.AddSectionData("XML", "<A/>", 4);
    TBytes bytes = Saved(doc, false);
    // Flips one bit inside the enciphered bytes.
    bytes[40] ^= 0x04;
    TMemoryStream in;
    Fill(in, bytes);
    TDocument loaded;
    EXPECT_FALSE(loaded.LoadFromStream(in, true, false));
    EXPECT_EQ(loaded.ErrorText, "Invalid key or integrity check failed.");

    // A container under another key is refused the same way.
    TCipherStream other;
    const std::uint8_t key[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    other.SetKey(key);
    other.WriteBuffer("x", 1);
    TMemoryStream foreign;
    other.SaveToStream(foreign);
    foreign.SetPosition(0);
    EXPECT_FALSE(loaded.LoadFromStream(foreign, true, false));
    EXPECT_EQ(loaded.ErrorText, "Invalid key or integrity check failed.");
}

TEST(Document, PlainContentTable)
{
    const std::string longName(2047, 'n');
    // Each case gives raw plain content, whether the load succeeds, how many sections it keeps and
    // the expected ErrorText. Fewer than 32 bytes after the last record are ignored. A bad second
    // record fails the load yet keeps the first section. The other cases probe a 2047- or
    // 2048-byte name, lengths pointing past the end, and empty content. ErrorText starts as
    // "before", so a nullptr case proves that the load left it alone.
    struct Case {
        const char* what;
        TBytes content;
        bool ok;
        int sections;
        const char* error; // nullptr: ErrorText unchanged
    } cases[] = {
        {"1 stray byte", [] { auto r = Record("A", "1"); r.push_back(7); return r; }(), true, 1, nullptr},
        {"31 stray bytes", [] { auto r = Record("A", "1"); r.insert(r.end(), 31, 0xBA); return r; }(), true, 1, nullptr},
        {"wrong magic", [] { auto r = Record("A", "1"); auto b = Record("B", "2", 0x081D47BB); r.insert(r.end(), b.begin(), b.end()); return r; }(), false, 1, "File Is Corrupted"},
        {"name 2047", Record(longName, "d"), true, 1, nullptr},
        // Refused with a reason (they once failed with none).
        {"name 2048", Record(longName + "n", "d"), false, 0, "File Is Corrupted"},
        {"data beyond the end", [] { auto r = Record("A", "1234"); r.pop_back(); return r; }(), false, 0, "File Is Corrupted"},
        {"name beyond the end", [] { auto r = Record("ABCD", ""); r.resize(33); return r; }(), false, 0, "File Is Corrupted"},
        {"nothing", {}, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream in;
        Fill(in, c.content);
        TDocument doc;
        doc.ErrorText = "before";
        // Loaded with neither cipher nor compression, so the bytes are parsed as records directly.
        EXPECT_EQ(doc.LoadFromStream(in, false, false), c.ok);
        EXPECT_EQ(doc.SectionCount(), c.sections);
        EXPECT_EQ(doc.ErrorText, c.error ? c.error : "before");
    }
}

TEST(Document, TruncatedCompressedContent)
{
    TDocument doc;
    // Mostly q with a letter every seventh byte, so the content compresses but is not a single
    // run.
    std::string big(100000, 'q');
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    doc.AddSectionData("XML", big.data(), static_cast<std::int64_t>(big.size()));
    TMemoryStream packed;
    ASSERT_TRUE(doc.SaveToStream(packed, false, true));
    TBytes bytes = packed.Bytes();
    // Halving the compressed bytes cuts the zlib stream off before its end.
    bytes.resize(bytes.size() / 2);
    TMemoryStream in;
    Fill(in, bytes);
    TDocument loaded;
    EXPECT_FALSE(loaded.LoadFromStream(in, false, true));
    EXPECT_EQ(loaded.ErrorText, "Decompression failed");
}

namespace documenttest {

// `size` zero bytes deflated, written straight with zlib in large steps: a
// few hundred kilobytes that take no memory of their size to make.
TBytes DeflatedZeros(std::int64_t size)
{
    // A level 1 deflate fed repeatedly from one 1 MiB zero buffer, so the full input is never
    // held.
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 1), Z_OK);
    std::vector<unsigned char> zeros(1 << 20), out(1 << 20);
    TBytes packed;
    std::int64_t left = size;
    // Each pass feeds up to 1 MiB, and the last pass uses Z_FINISH, which ends the loop once its
    // output is drained. A size of 0 goes straight to Z_FINISH.
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
        const std::int64_t n = std::min<std::int64_t>(left, std::int64_t(zeros.size()));
        left -= n;
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(n);
        flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        // A full output buffer may mean more output is pending, so deflate is called again until
        // it leaves room.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return packed;
}

} // namespace documenttest

TEST(Document, CompressedContentBeyondTheLimitIsRefusedBeforeItIsHeld)
{
    // A few hundred kilobytes that inflate past the limit.
    const TBytes bytes = documenttest::DeflatedZeros(TDocument::kMaxContentBytes + 1);
    // The compressed form stays under 2 MiB while inflating to one byte past kMaxContentBytes.
    EXPECT_LT(bytes.size(), 2u << 20);
    TMemoryStream packed;
    Fill(packed, bytes);
    TDocument loaded;
    EXPECT_FALSE(loaded.LoadFromStream(packed, false, true));
    EXPECT_EQ(loaded.ErrorText, "Decompression failed: the content exceeds 256 MiB");
    // After the refusal, no section is kept and the data stream is empty.
    EXPECT_EQ(loaded.SectionCount(), 0);
    EXPECT_EQ(loaded.DataStream().Size(), 0);
}

TEST(Document, NotAnEncipheredStreamThrowsFromLoadFromStream)
{
    TMemoryStream in;
    Fill(in, Record("XML", "abc"));
    TDocument doc;
    // Plain records given where a cipher stream is expected make LoadFromStream throw
    // ECipherStreamError instead of returning false; LoadFromFile reports the same case as a
    // Cannot open failure.
    EXPECT_THROW(doc.LoadFromStream(in, true, false), ECipherStreamError);
}

TEST(Document, Files)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("Test.ecu").toStdString();
    TDocument doc;
    doc.AddSectionData("XML", "<ROOT/>", 7);
    ASSERT_TRUE(doc.SaveToFile(path, true));

    TDocument loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    ASSERT_EQ(loaded.SectionCount(), 1);
    EXPECT_EQ(loaded.Sections(0).Bytes(), "<ROOT/>");
    // The system's files are found without regard to case.
    TDocument lower;
    // A different letter case of the file name still opens the file saved above.
    EXPECT_TRUE(lower.LoadFromFile(dir.filePath("test.ECU").toStdString()));

    const std::string missing = dir.filePath("missing.ecu").toStdString();
    EXPECT_FALSE(loaded.LoadFromFile(missing));
    // A missing file leaves an ErrorText naming the path as it was given.
    EXPECT_EQ(loaded.ErrorText, "Cannot open " + missing + ".");

    // A plain file is not an enciphered stream.
    const std::string plain = dir.filePath("plain.ecu").toStdString();
    QFile f(QString::fromStdString(plain));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<ROOT/>");
    f.close();
    EXPECT_FALSE(loaded.LoadFromFile(plain));
    EXPECT_EQ(loaded.ErrorText, "Cannot open " + plain + ".");

    const std::string unwritable = dir.filePath("no/such/folder/x.ecu").toStdString();
    // A path through missing folders cannot be created and reports Cannot create file.
    EXPECT_FALSE(doc.SaveToFile(unwritable, true));
    EXPECT_EQ(doc.ErrorText, "Cannot create file " + unwritable + ".");

    // With the res: prefix, the message names the resource without the prefix.
    EXPECT_FALSE(loaded.LoadFromFile("res:missing"));
    EXPECT_EQ(loaded.ErrorText, "Cannot open missing.");
}

// Section records cost the reader far more than their bytes: a file that
// repeats them past the bound is refused, naming the bound and the file,
// before it holds them all; one at the bound loads.
TEST(Document, SectionsPastTheBoundAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // At the bound the load succeeds. One more record fails the load, yet kMaxSections sections
    // are still held, so the refusal comes once the bound is passed rather than after all records
    // are read.
    for (const int count : {TDocument::kMaxSections, TDocument::kMaxSections + 1}) {
        SCOPED_TRACE(count);
        const std::string path = dir.filePath("Sections" + QString::number(count) + ".ecu").toStdString();
        {
            TDocument doc;
            for (int i = 0; i < count; ++i)
                doc.AddSectionData("/DATA/V", "\x01\x02", 2);
            ASSERT_TRUE(doc.SaveToFile(path, true));
        }
        TDocument loaded;
        const bool past = count > TDocument::kMaxSections;
        EXPECT_EQ(loaded.LoadFromFile(path), !past);
        EXPECT_EQ(loaded.SectionCount(), TDocument::kMaxSections);
        if (past)
            EXPECT_EQ(loaded.ErrorText, "Cannot open " + path + ": it holds more than 262144 sections.");
    }
    TMemoryStream plain;
    {
        TDocument doc;
        for (int i = 0; i <= TDocument::kMaxSections; ++i)
            doc.AddSectionData("V", "x", 1);
        // One record past the bound, saved as bare records, so the stream path gives its own
        // message without a file name.
        doc.SaveToStream(plain, false, false);
    }
    plain.SetPosition(0);
    TDocument fromStream;
    EXPECT_FALSE(fromStream.LoadFromStream(plain, false, false));
    EXPECT_EQ(fromStream.ErrorText, "The document holds more than 262144 sections.");
}

TEST(Document, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("users.dat").toStdString();
    TDocument doc;
    doc.AddSectionData("XML", "<USERS/>", 8);
    ASSERT_TRUE(doc.SaveToFile(path, true));

    // A name too long to be read back makes the save fail before the file is touched.
    TDocument bad;
    // 2048 bytes is one past the longest name a load accepts, as the plain content table shows.
    bad.AddSectionData(std::string(2048, 'x'), "1", 1);
    // The save fails before the existing file is touched, and that file still loads with its old
    // content.
    EXPECT_FALSE(bad.SaveToFile(path, true));
    // The save says why.
    EXPECT_EQ(bad.ErrorText, "Cannot create file " + path + ". Section name too long: " + std::string(64, 'x') + "...");
    TDocument loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(loaded.Sections(0).Bytes(), "<USERS/>");
    // Only the original file is in the folder, so the failed save left nothing behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// The resource ":/cfg" is a document the build made with the document tool.
TEST(Document, ResourcesByPrefixInAnyCase)
{
    // The res: prefix is recognised in any letter case.
    for (const char* path : {"res:cfg", "RES:cfg", "Res:cfg"}) {
        SCOPED_TRACE(path);
        TDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(path)) << doc.ErrorText;
        ASSERT_GE(doc.SectionCount(), 2);
        EXPECT_EQ(doc.Sections(0).Name(), "XML");
        EXPECT_EQ(doc.Sections(1).Name(), "/DATA/Level");
        EXPECT_EQ(doc.Sections(1).Bytes(), std::string("\x01\x02", 2));
    }
    TDocument doc;
    // The prefix's case does not change the failure message either.
    EXPECT_FALSE(doc.LoadFromFile("RES:Missing"));
    EXPECT_EQ(doc.ErrorText, "Cannot open Missing.");
}
