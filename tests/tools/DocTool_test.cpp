/*
 * Tests the document command-line tool by running it as a separate process in a fresh temporary
 * folder that holds the sample source XML. The tests drive the tool's pack, unpack, info and
 * sections commands through RunTool. They check its exit code, its error output or the files it
 * writes, comparing them with what TDbTreeDocument and TDocument produce or read in process.
 * Covered are round trips without loss, the header listing, sections built from files, usage and
 * file errors, refused documents, and the work of matching many sections to variables.
 */
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/Document.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Plain and nested nodes with values, escapes, a Windows-1252 byte, variables
// of several types (defined and not), a table with two children of one name
// and one with distinct names, an expanded-array table.
const char kSource[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<ECU>top<FILE-INFO><CLIENT>Fleet &#38; Co</CLIENT><NOTE>25 &#176;C</NOTE><EMPTY></EMPTY></FILE-INFO>"
    "<DATA><GROUP><NAME>Engine</NAME>"
    "<VAR><NAME>Speed</NAME><TYPE>IUINT16</TYPE><UNITS>km/h</UNITS><GAIN>1.0E-1</GAIN><MIN>0.0E0</MIN><MAX>2.5E2</MAX>D204</VAR>"
    "<VAR><NAME>Label</NAME><TYPE>CHAR</TYPE><ARRAY>4</ARRAY>41424344</VAR>"
    "<VAR><NAME>Idle</NAME><TYPE>UINT8</TYPE><ENUM>0:Off|1:On</ENUM></VAR>"
    "</GROUP>"
    "<TABLE><NAME>Pair</NAME><VAR><NAME>v</NAME><TYPE>UINT4</TYPE>01</VAR><VAR><NAME>v</NAME><TYPE>UINT4</TYPE>02</VAR></TABLE>"
    "<TABLE><NAME>Limits</NAME><VAR><NAME>Low</NAME><TYPE>UINT8</TYPE>05</VAR><VAR><NAME>High</NAME><TYPE>UINT8</TYPE></VAR></TABLE>"
    "</DATA></ECU>";

// The tool's path is compiled in through a preprocessor definition; SetUp checks that the file
// exists before any test runs it.
QString Tool()
{
    return QStringLiteral(KESTRUNE_DOCTOOL);
}

struct TRun {
    int Code = -1;
    std::string Out;
    std::string Err;
};

// Code stays -1 when the tool crashes, or when it does not finish within 60 seconds, in which case
// its output is not read; otherwise Code is the tool's exit code.
TRun RunTool(const QStringList& args)
{
    QProcess p;
    p.start(Tool(), args);
    TRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput().toStdString();
    r.Err = p.readAllStandardError().toStdString();
    return r;
}

// A file that cannot be opened reads as empty.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed open fails the test and returns from this helper without writing.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class DocToolTest : public ::testing::Test {
protected:
    // Each test gets its own QTemporaryDir, removed with the fixture, so files written by one test
    // are not seen by the next.
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(Tool())) << Tool().toStdString();
        Write(Path("source.xml"), kSource);
    }
    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir FDir;
};

} // namespace

TEST_F(DocToolTest, XmlToDocumentAndBackLosesNothing)
{
    // pack turns the source into a document; unpack turns that document back into XML.
    ASSERT_EQ(RunTool({"pack", Path("source.xml"), Path("Module.ecu")}).Code, 0);
    ASSERT_EQ(RunTool({"unpack", Path("Module.ecu"), Path("back.xml")}).Code, 0);

    // What the tree itself writes from the source, with data.
    TDbTreeDocument direct("", 64);
    ASSERT_TRUE(direct.LoadFromXmlFile(Path("source.xml").toStdString()));
    // back.xml must equal the tree's own output of the same source byte for byte, so unpack writes
    // exactly the text the tree writes.
    ASSERT_TRUE(direct.SaveToXmlFile(Path("direct.xml").toStdString(), true));
    EXPECT_EQ(Read(Path("back.xml")), Read(Path("direct.xml")));

    // And once more round: byte for byte the same.
    ASSERT_EQ(RunTool({"pack", Path("back.xml"), Path("again.edb")}).Code, 0);
    ASSERT_EQ(RunTool({"unpack", Path("again.edb"), Path("again.xml")}).Code, 0);
    EXPECT_EQ(Read(Path("again.xml")), Read(Path("back.xml")));

    // The program reads the tool's document.
    TDbTreeDocument loaded("", 64);
    ASSERT_TRUE(loaded.LoadFromFile(Path("Module.ecu").toStdString()));
    auto* speed = dynamic_cast<TDbVar*>(loaded.Find("/DATA/Engine/Speed", false));
    ASSERT_NE(speed, nullptr);
    // 0xD2 is the first byte of the value text of Speed in kSource.
    EXPECT_EQ(speed->GetByte(0), 0xD2);
    // The character reference in NOTE comes back as a single Windows-1252 byte.
    EXPECT_EQ(loaded.ReadString("/FILE-INFO/NOTE", ""), "25 \xB0" "C");
}

TEST_F(DocToolTest, InfoShowsHeaderAndSections)
{
    // --type 3 must come back as "Type: 3" in the header that info lists.
    ASSERT_EQ(RunTool({"pack", Path("source.xml"), Path("users.dat"), "--no-compress", "--type", "3"}).Code, 0);
    const TRun r = RunTool({"info", Path("users.dat")});
    EXPECT_EQ(r.Code, 0) << r.Err;
    // "Sections: 5" is the XML text plus one section each for Speed, Label, Pair and Limits/Low,
    // the variables and table that hold a value.
    for (const char* expected : {"Layout:     1 (data at 32)", "document key accepted", "(flag 1)", "Type:       3",
                                 "Version:    0", "Flags:      0x00", "Sections:   5", "XML", "/DATA/Engine/Speed",
                                 "/DATA/Engine/Label", "/DATA/Pair", "/DATA/Limits/Low"})
        EXPECT_NE(r.Out.find(expected), std::string::npos) << expected << "\n" << r.Out;
    // Idle holds no value in kSource, so it gets no section.
    EXPECT_EQ(r.Out.find("/DATA/Engine/Idle"), std::string::npos);
}

TEST_F(DocToolTest, SectionsFromFiles)
{
    Write(Path("a.bin"), QByteArray("\x00\x01\x02", 3));
    Write(Path("b.txt"), "hello");
    // Each name=file argument adds that file's bytes as one section, in argument order; a name may
    // contain a blank.
    ASSERT_EQ(RunTool({"sections", Path("raw.dat"), "first=" + Path("a.bin"), "second one=" + Path("b.txt")}).Code, 0);
    TDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(Path("raw.dat").toStdString()));
    ASSERT_EQ(doc.SectionCount(), 2);
    // The bytes come back whole, the zero byte included.
    EXPECT_EQ(doc.Sections(0).Bytes(), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(doc.Sections(1).Name(), "second one");
    EXPECT_EQ(doc.Sections(1).Bytes(), "hello");
}

TEST_F(DocToolTest, ErrorsAreReported)
{
    // Usage errors exit with 2 and every other failure with 1; each case's text must appear in the
    // error output.
    struct Case {
        QStringList args;
        int code;
        const char* text;
    } cases[] = {
        {{}, 2, "usage"},
        {{"frobnicate"}, 2, "usage"},
        {{"pack", "only-one"}, 1, "pack needs"},
        {{"pack", "/no/such/file.xml", "/tmp/x.ecu"}, 1, "Cannot open file /no/such/file.xml."},
        {{"unpack", "/no/such/file.ecu", "/tmp/x.xml"}, 1, "Cannot open /no/such/file.ecu."},
        {{"info", "/no/such/file.ecu"}, 1, "Cannot open /no/such/file.ecu."},
        {{"pack", "a", "b", "--type", "300"}, 1, "bad value"},
        {{"sections", "x.dat", "nofile"}, 1, "<name>=<file>"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the arguments of a failing case in the report.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TRun r = RunTool(c.args);
        EXPECT_EQ(r.Code, c.code);
        EXPECT_NE(r.Err.find(c.text), std::string::npos) << r.Err;
    }
}

TEST_F(DocToolTest, ARefusedDocumentIsReportedWithTheLoadersReason)
{
    // Blanks that compress to nothing and variables that claim far more than
    // the document holds.
    std::string xml = "<ECU>" + std::string(20000, ' ');
    // Each array claims 50,000,000 bytes, which alone is below 64 MiB (67,108,864). The two
    // together claim 100,000,000, over that limit.
    for (int i = 0; i < 2; ++i)
        xml += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>CHAR</TYPE><ARRAY>50000000</ARRAY></VAR>";
    xml += "</ECU>";
    TDocument claiming;
    // The same text goes into a document written in process and into a plain XML file, so both
    // unpack and pack meet the claim.
    claiming.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
    ASSERT_TRUE(claiming.SaveToFile(Path("claiming.ecu").toStdString(), true));
    Write(Path("claiming.xml"), QByteArray::fromStdString(xml));

    const std::string reason = "The variables of the text claim more than 64 MiB beyond the data they hold.";
    const TRun unpacked = RunTool({"unpack", Path("claiming.ecu"), Path("out.xml")});
    EXPECT_EQ(unpacked.Code, 1);
    // The loader's reason follows the tool's own "Cannot open" message after a full stop and a
    // blank.
    EXPECT_NE(unpacked.Err.find("Cannot open " + Path("claiming.ecu").toStdString() + ". " + reason),
              std::string::npos)
        << unpacked.Err;
    // A refused document leaves no output file behind.
    EXPECT_FALSE(QFile::exists(Path("out.xml")));
    const TRun packed = RunTool({"pack", Path("claiming.xml"), Path("out.ecu")});
    EXPECT_EQ(packed.Code, 1);
    EXPECT_NE(packed.Err.find("Cannot open file " + Path("claiming.xml").toStdString() + ". " + reason),
              std::string::npos)
        << packed.Err;
}

TEST_F(DocToolTest, TreeTextNestedTooDeepIsRefusedNotCut)
{
    // Everything after the 1000th level, a later variable included, would
    // be lost from the packed document.
    std::string xml = "<ECU>";
    for (int i = 0; i < 1200; ++i)
        xml += "<A>";
    for (int i = 0; i < 1200; ++i)
        xml += "</A>";
    xml += "<VAR><NAME>After</NAME><TYPE>UINT8</TYPE>01</VAR></ECU>";
    Write(Path("deep.xml"), QByteArray::fromStdString(xml));
    const TRun packed = RunTool({"pack", Path("deep.xml"), Path("deep.ecu")});
    EXPECT_EQ(packed.Code, 1);
    // Byte 3005 is the 5 bytes of <ECU> plus 1000 tags of 3 bytes each.
    EXPECT_NE(packed.Err.find("Cannot open file " + Path("deep.xml").toStdString() +
                              ". The elements nest deeper than 1000 levels at byte 3005."),
              std::string::npos)
        << packed.Err;
    // The refused source produces no document at all, rather than a cut one.
    EXPECT_FALSE(QFile::exists(Path("deep.ecu")));
}

TEST_F(DocToolTest, UnpackOfManySectionsMatchesEachInLinearWork)
{
    // Many one-byte variables side by side, each with a section, and as many
    // sections naming variables that are not there. Comparing each name with
    // the children one by one would cost about n * n / 2 children.
    constexpr int kMany = 20000;
    std::string xml = "<ECU><DATA>";
    for (int i = 0; i < kMany; ++i)
        xml += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>UINT8</TYPE></VAR>";
    xml += "</DATA></ECU>";
    TDocument many;
    many.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
    for (int i = 0; i < kMany; ++i) {
        // Each variable gets a byte derived from its index and truncated to 8 bits: index 40 gives
        // 283, stored as 27.
        const auto byte = static_cast<std::uint8_t>(i * 7 + 3);
        many.AddSectionData("/DATA/V" + std::to_string(i), &byte, 1);
        // Every Gone section names a variable that does not exist, so the load must pass over as
        // many unmatched names as matched ones.
        many.AddSectionData("/DATA/Gone" + std::to_string(i), &byte, 1);
    }
    ASSERT_TRUE(many.SaveToFile(Path("many.ecu").toStdString(), true));

    // The tool's own load: a tree document without an index.
    TDbTreeDocument tree;
    // PathWalkWork is read before and after the load, so only this load's walking is counted.
    const std::uint64_t before = TDbNode::PathWalkWork();
    ASSERT_TRUE(tree.LoadFromFile(Path("many.ecu").toStdString())) << tree.ErrorText();
    // The bound is 8 × 20,000 = 160,000 steps, where comparing each name with the children one by
    // one would take about 200,000,000.
    EXPECT_LE(TDbNode::PathWalkWork() - before, 8u * kMany);
    ASSERT_TRUE(tree.SaveToXmlFile(Path("direct.xml").toStdString(), true));

    const TRun r = RunTool({"unpack", Path("many.ecu"), Path("many.xml")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // unpack's output must equal the tree's own XML of the same document.
    EXPECT_EQ(Read(Path("many.xml")), Read(Path("direct.xml")));
    TDbTreeDocument back("", 64);
    ASSERT_TRUE(back.LoadFromXmlFile(Path("many.xml").toStdString()));
    // Counts variables that are missing, undefined or hold the wrong byte, so a failure reports
    // one total instead of 20,000 messages.
    int wrong = 0;
    for (int i = 0; i < kMany; ++i) {
        auto* var = dynamic_cast<TDbVar*>(back.Find("/DATA/V" + std::to_string(i), false));
        if (!var || var->Undefined() || var->GetByte(0) != static_cast<std::uint8_t>(i * 7 + 3))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}
