#include "tree/DbTable.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/DbXml.h"
#include "tree/Document.h"
#include "tree/Stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// A module tree: defined and undefined variables, a table with two children
// of one name (stored as one packed image) and one with distinct names.
const std::string kModule = std::string(kProlog) +
    "<ECU><FILE-INFO><CLIENT>Fleet</CLIENT></FILE-INFO><DATA>"
    "<VAR><NAME>Speed</NAME><TYPE>UINT16</TYPE><UNITS>km/h</UNITS>04D2</VAR>"
    "<VAR><NAME>Idle</NAME><TYPE>UINT8</TYPE></VAR>"
    "<TABLE><NAME>Pair</NAME><VAR><NAME>v</NAME><TYPE>UINT8</TYPE>11</VAR><VAR><NAME>v</NAME><TYPE>UINT8</TYPE>22</VAR></TABLE>"
    "<TABLE><NAME>Limits</NAME><VAR><NAME>Low</NAME><TYPE>UINT8</TYPE>05</VAR><VAR><NAME>High</NAME><TYPE>UINT8</TYPE></VAR></TABLE>"
    "<GROUP><NAME>Cal</NAME><VAR><NAME>Gain</NAME><TYPE>UINT8</TYPE><EDITABLE>0</EDITABLE>07</VAR></GROUP>"
    "</DATA></ECU>";

void LoadXml(TDbTree& tree, const std::string& text)
{
    TMemoryStream m;
    m.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    m.SetPosition(0);
    tree.LoadFromStream(m, true);
    tree.Reindex();
}

std::string XmlOf(TDbTree& tree)
{
    TMemoryStream m;
    tree.SaveToStream(m, true);
    return std::string(m.Bytes().begin(), m.Bytes().end());
}

TDbVar* VarAt(TDbTree& tree, const std::string& path)
{
    return dynamic_cast<TDbVar*>(tree.Find(path, false));
}

std::vector<std::string> SectionNames(const std::string& path)
{
    TDocument doc;
    EXPECT_TRUE(doc.LoadFromFile(path)) << doc.ErrorText;
    std::vector<std::string> names;
    for (int i = 0; i < doc.SectionCount(); ++i)
        names.push_back(doc.Sections(i).Name());
    return names;
}

std::string Fixture(const char* name)
{
    return std::string(KESTRUNE_TREE_FIXTURES) + "/" + name;
}

} // namespace

TEST(DbTreeDocument, RoundTripStoresDefinedDataOnly)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("t.ecu").toStdString();
    TDbTreeDocument tree("", 64);
    LoadXml(tree, kModule);
    ASSERT_TRUE(tree.SaveToFile(path, true, true)) << tree.ErrorText();
    EXPECT_EQ(tree.ChangeCount(), 0);

    const std::vector<std::string> expected = {"XML", "/DATA/Speed", "/DATA/Pair", "/DATA/Limits/Low", "/DATA/Cal/Gain"};
    EXPECT_EQ(SectionNames(path), expected);

    TDbTreeDocument loaded("", 64);
    ASSERT_TRUE(loaded.LoadFromFile(path)) << loaded.ErrorText();
    EXPECT_EQ(XmlOf(loaded), XmlOf(tree));
    EXPECT_TRUE(VarAt(loaded, "/DATA/Idle")->Undefined());
    EXPECT_TRUE(VarAt(loaded, "/DATA/Limits/High")->Undefined());
    EXPECT_FALSE(VarAt(loaded, "/DATA/Limits/Low")->Undefined());
    EXPECT_EQ(VarAt(loaded, "/DATA/Speed")->GetByte(0), 0x04);
    EXPECT_EQ(VarAt(loaded, "/DATA/Speed")->GetByte(1), 0xD2);
    EXPECT_EQ(loaded.ChangeCount(), 0);
    EXPECT_EQ(loaded.DataChangeCount(), 0);
    EXPECT_EQ(loaded.Name(), "ECU");
}

TEST(DbTreeDocument, TreeOrDataAlone)
{
    QTemporaryDir dir;
    TDbTreeDocument tree("", 64);
    LoadXml(tree, kModule);
    const std::string treeOnly = dir.filePath("tree.edb").toStdString();
    const std::string dataOnly = dir.filePath("data.ecu").toStdString();
    ASSERT_TRUE(tree.SaveToFile(treeOnly, true, false));
    ASSERT_TRUE(tree.SaveToFile(dataOnly, false, true));
    EXPECT_EQ(SectionNames(treeOnly), std::vector<std::string>{"XML"});
    EXPECT_EQ(SectionNames(dataOnly).front(), "/DATA/Speed");

    // The structure from one file, the data from the other.
    TDbTreeDocument loaded("", 64);
    ASSERT_TRUE(loaded.LoadFromFile(treeOnly));
    EXPECT_TRUE(VarAt(loaded, "/DATA/Speed")->Undefined());
    TDocument data;
    ASSERT_TRUE(data.LoadFromFile(dataOnly));
    EXPECT_TRUE(loaded.LoadFromDocument(data, true, true, -1)); // no "XML": the tree stays
    EXPECT_EQ(XmlOf(loaded), XmlOf(tree));
}

TEST(DbTreeDocument, XmlExtensionInAnyCaseMeansPlainXml)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("T.XML").toStdString();
    TDbTreeDocument tree("", 64);
    LoadXml(tree, kModule);
    ASSERT_TRUE(tree.SaveToFile(path, true, true));
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("<?xml"));
    TDbTreeDocument loaded("", 64);
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_FALSE(VarAt(loaded, "/DATA/Speed")->Undefined());
    EXPECT_EQ(XmlOf(loaded), XmlOf(tree));
}

// Containers made by the document tool at build time (another program
// writing, this one reading).
TEST(DbTreeDocument, TypeAndVersionOfBuiltFixtures)
{
    struct Case {
        const char* file;
        bool ok;
        bool data;
    } cases[] = {
        {"module.ecu", true, true},
        {"plain.ecu", true, true},
        {"version1.ecu", true, true}, // data inside the XML
        {"type1.ecu", false, true},
        {"version2.ecu", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TDbTreeDocument tree("", 64);
        tree.SetErrorText("before");
        EXPECT_EQ(tree.LoadFromFile(Fixture(c.file)), c.ok);
        EXPECT_EQ(tree.ErrorText(), c.ok ? "before" : "Unknown document type/version");
        // The tree was loaded in every case.
        TDbVar* speed = VarAt(tree, "/DATA/Speed");
        ASSERT_NE(speed, nullptr);
        EXPECT_EQ(speed->Undefined(), !c.data);
        EXPECT_EQ(speed->GetByte(1), 0xD2);
        EXPECT_TRUE(VarAt(tree, "/DATA/Idle")->Undefined());
        EXPECT_EQ(tree.ChangeCount(), 0);
    }
}

TEST(DbTreeDocument, FailuresKeepCountersAndTexts)
{
    QTemporaryDir dir;
    TDbTreeDocument tree("", 64);
    const std::string missing = dir.filePath("missing.ecu").toStdString();
    EXPECT_FALSE(tree.LoadFromFile(missing));
    EXPECT_EQ(tree.ErrorText(), "Cannot open " + missing + ".");
    EXPECT_EQ(tree.ChangeCount(), 0);

    // A good file, then a save that cannot be made.
    const std::string path = dir.filePath("keep.ecu").toStdString();
    LoadXml(tree, kModule);
    ASSERT_TRUE(tree.SaveToFile(path, true, true));
    const std::string bad = dir.filePath("no/folder/x.ecu").toStdString();
    tree.WriteString("/FILE-INFO/CLIENT", "Changed", false);
    EXPECT_FALSE(tree.SaveToFile(bad, true, true));
    EXPECT_EQ(tree.ErrorText(), "Cannot create file " + bad + ".");
    EXPECT_EQ(tree.ChangeCount(), 1);

    // Section data that is not a readable tree XML.
    TDocument garbage;
    garbage.AddSectionData("XML", "\x01\x02", 2);
    const std::string broken = dir.filePath("broken.ecu").toStdString();
    ASSERT_TRUE(garbage.SaveToFile(broken, true));
    TDbTreeDocument other("", 64);
    other.LoadFromFile(broken); // whatever the reader makes of it, no crash
    EXPECT_EQ(other.ChangeCount(), 0);
}

TEST(DbTreeDocument, MaskDecidesWhichVariablesTakeStoredBytes)
{
    // Stored: every variable defined with 0x99.
    TDocument doc;
    const std::uint8_t stored = 0x99;
    for (const char* path : {"/DATA/Locked", "/DATA/LockedEmpty", "/DATA/Free", "/DATA/Masked"})
        doc.AddSectionData(path, &stored, 1);
    doc.AddSectionData("/DATA/Nowhere", &stored, 1); // no such node: ignored

    TDbTreeDocument tree("", 64);
    LoadXml(tree, std::string(kProlog) + "<ECU><DATA>"
                  "<VAR><NAME>Locked</NAME><EDITABLE>0</EDITABLE>01</VAR>"
                  "<VAR><NAME>LockedEmpty</NAME><EDITABLE>0</EDITABLE></VAR>"
                  "<VAR><NAME>Free</NAME>01</VAR>"
                  "<VAR><NAME>Masked</NAME><EDITABLE>2</EDITABLE>01</VAR>"
                  "</DATA></ECU>");
    ASSERT_TRUE(tree.LoadFromDocument(doc, true, true, -1));
    EXPECT_EQ(VarAt(tree, "/DATA/Locked")->GetByte(0), 0x01);
    EXPECT_EQ(VarAt(tree, "/DATA/LockedEmpty")->GetByte(0), 0x99);
    EXPECT_FALSE(VarAt(tree, "/DATA/LockedEmpty")->Undefined());
    EXPECT_EQ(VarAt(tree, "/DATA/Free")->GetByte(0), 0x99);
    EXPECT_EQ(VarAt(tree, "/DATA/Masked")->GetByte(0), 0x99);

    // A narrower mask: EDITABLE 2 has no bit in common with 1.
    VarAt(tree, "/DATA/Masked")->SetByte(0, 0x01);
    ASSERT_TRUE(tree.LoadFromDocument(doc, false, true, 1));
    EXPECT_EQ(VarAt(tree, "/DATA/Masked")->GetByte(0), 0x01);
    EXPECT_EQ(tree.ChangeCount(), 0);
}

// Data sections are named by display path. Two variables with one path
// cannot be told apart in a saved document: the save is refused and says
// which. A NAME holding "/" names its section whole: a walk splits it and
// finds nothing, the index is keyed by the whole display path.
TEST(DbTreeDocument, DataSectionsAreMatchedByDisplayPath)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("dup.ecu").toStdString();
    TDbTreeDocument tree("", 64);
    LoadXml(tree, std::string(kProlog) + "<ECU><DATA>"
                  "<VAR><NAME>Twin</NAME>01</VAR><VAR><NAME>Twin</NAME>02</VAR>"
                  "<VAR><NAME>a/b</NAME>03</VAR>"
                  "</DATA></ECU>");
    TDocument refused;
    try {
        tree.SaveToDocument(refused, true, true);
        ADD_FAILURE() << "saved";
    } catch (const EWriteError& e) {
        EXPECT_NE(std::string(e.what()).find("/DATA/Twin"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(tree.SaveToFile(path, true, true));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));

    // Without the twin.
    tree.Items(0)->Items(1)->Delete();
    ASSERT_TRUE(tree.SaveToFile(path, true, true));
    EXPECT_EQ(SectionNames(path), (std::vector<std::string>{"XML", "/DATA/Twin", "/DATA/a/b"}));
    TDbTreeDocument loaded("", 64);
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(VarAt(loaded, "/DATA/Twin")->GetByte(0), 0x01);
    // A NAME with "/" is found only through the index, which is keyed by the
    // whole display path; a tree without an index drops that section.
    auto* slash = dynamic_cast<TDbVar*>(loaded.Items(0)->Items(1));
    ASSERT_NE(slash, nullptr);
    EXPECT_FALSE(slash->Undefined());
    EXPECT_EQ(slash->GetByte(0), 0x03);
    TDbTreeDocument unindexed("", 0);
    ASSERT_TRUE(unindexed.LoadFromFile(path));
    EXPECT_TRUE(dynamic_cast<TDbVar*>(unindexed.Items(0)->Items(1))->Undefined());
}

namespace {

// A document whose tree text, padded with blanks that compress to nothing,
// gives a table "DATA" `count` CHAR variables of `elements` bytes each, and
// whose only data is a one-byte section "/DATA".
void WritePaddedDocument(const std::string& path, int count, int elements, std::size_t padding)
{
    std::string xml = std::string(kProlog) + "<ECU>" + std::string(padding, ' ') + "<TABLE><NAME>DATA</NAME>";
    for (int i = 0; i < count; ++i)
        xml += "<VAR><NAME>C" + std::to_string(i) + "</NAME><TYPE>CHAR</TYPE><ARRAY>" + std::to_string(elements) +
               "</ARRAY></VAR>";
    xml += "</TABLE></ECU>";
    TDocument document;
    document.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
    document.AddSectionData("/DATA", "\x01", 1);
    ASSERT_TRUE(document.SaveToFile(path, true));
}

} // namespace

TEST(DbTreeDocument, PaddingBuysNoClaimAndTheRefusalNamesItsReason)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("padded.edb").toStdString();
    // Three variables of 24 MiB: together beyond what the text may claim
    // beyond its one byte of data, however long its blanks make it.
    WritePaddedDocument(path, 3, 24 << 20, 40000);
    ASSERT_LT(QFileInfo(QString::fromStdString(path)).size(), 4096);

    TDbTreeDocument tree("", 64);
    EXPECT_FALSE(tree.LoadFromFile(path));
    EXPECT_EQ(tree.ErrorText(), "Cannot open " + path +
                                    ". The variables of the text claim more than 64 MiB beyond the data they hold.");
    EXPECT_LE(tree.LoadClaimedBytes(), kXmlClaimCeiling + 1);
    EXPECT_EQ(tree.ChangeCount(), 0);

    // Two of them stay within the ceiling and load, each taking the byte
    // there is and zeros for the rest.
    WritePaddedDocument(path, 2, 24 << 20, 40000);
    TDbTreeDocument two("", 64);
    ASSERT_TRUE(two.LoadFromFile(path)) << two.ErrorText();
    // Each variable held its one byte before.
    EXPECT_EQ(two.LoadClaimedBytes(), 2 * ((std::int64_t(24) << 20) - 1));
    auto* first = dynamic_cast<TDbVar*>(two.Find("/DATA/C0", false));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetByte(0), 1);
    EXPECT_EQ(first->GetByte(1), 0);
}

TEST(DbTreeDocument, DataThatComesWithTheTextPaysForWhatItClaims)
{
    // Three variables of 24 MiB (each holding its one byte before): refused
    // on their own, allowed when data sections carry what lies beyond the
    // ceiling.
    std::string xml = "<ECU>";
    for (int i = 0; i < 3; ++i)
        xml += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>UINT8</TYPE><ARRAY>25165824</ARRAY></VAR>";
    xml += "</ECU>";
    const std::int64_t each = (std::int64_t(24) << 20) - 1;
    const std::int64_t beyond = 3 * each - kXmlClaimCeiling;
    struct Case {
        std::int64_t carried;
        bool loads;
    };
    const Case cases[] = {{0, false}, {beyond - 1, false}, {beyond, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carried);
        TDbTree tree("", 0);
        TMemoryStream text;
        text.WriteBuffer(xml.data(), static_cast<std::int64_t>(xml.size()));
        if (c.loads) {
            EXPECT_NO_THROW(tree.LoadFromStream(text, false, c.carried));
            EXPECT_EQ(tree.LoadClaimedBytes(), 3 * each);
        } else {
            EXPECT_THROW(tree.LoadFromStream(text, false, c.carried), EReadError);
            EXPECT_EQ(tree.LoadClaimedBytes(), 2 * each) << "the refused claim takes nothing";
        }
    }
}

TEST(DbTreeDocument, SectionsThatFillNoNodePayForNothing)
{
    // A of 8 MiB and B of 64 MiB, never filled: 8 MiB beyond the ceiling,
    // which only a section that fills A may pay for.
    const std::string xml = "<ECU><VAR><NAME>A</NAME><TYPE>UINT8</TYPE><ARRAY>8388608</ARRAY></VAR>"
                            "<VAR><NAME>B</NAME><TYPE>UINT8</TYPE><ARRAY>67108864</ARRAY></VAR></ECU>";
    const std::string data(8 << 20, '\x5A');
    QTemporaryDir dir;
    const std::string path = dir.filePath("sections.ecu").toStdString();
    for (const char* name : {"/NOTHING", "/A"}) {
        SCOPED_TRACE(name);
        TDocument document;
        document.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
        document.AddSectionData(name, data.data(), static_cast<std::int64_t>(data.size()));
        ASSERT_TRUE(document.SaveToFile(path, true));
        TDbTreeDocument tree("", 64);
        const bool fills = std::string(name) == "/A";
        ASSERT_EQ(tree.LoadFromFile(path), fills) << tree.ErrorText();
        if (!fills) {
            EXPECT_EQ(tree.ErrorText(), "Cannot open " + path + ". " + XmlClaimRefusal());
            continue;
        }
        EXPECT_EQ(VarAt(tree, "/A")->GetByte(0), 0x5A);
        EXPECT_TRUE(VarAt(tree, "/B")->Undefined());
        // Saved again, it loads again.
        ASSERT_TRUE(tree.SaveToFile(path, true, true));
        TDbTreeDocument again("", 64);
        EXPECT_TRUE(again.LoadFromFile(path)) << again.ErrorText();
    }
}

TEST(DbTreeDocument, ASectionPaysNoMoreThanTheNodeItFillsHolds)
{
    // Variable A of 8 MiB, table P whose packed image is 2 MiB, and never
    // filled, B of 64 MiB: 74 MiB claimed, 10 MiB beyond the ceiling, which
    // A and P filled pay for exactly. A section pays for the node it fills up
    // to that node's size: what a longer section has beyond it fills nothing
    // and pays for nothing.
    const std::string xml = "<ECU><VAR><NAME>A</NAME><TYPE>UINT8</TYPE><ARRAY>8388608</ARRAY></VAR>"
                            "<TABLE><NAME>P</NAME><ARRAY>1048576</ARRAY>"
                            "<VAR><NAME>v</NAME><TYPE>UINT8</TYPE></VAR><VAR><NAME>v</NAME><TYPE>UINT8</TYPE></VAR>"
                            "</TABLE>"
                            "<VAR><NAME>B</NAME><TYPE>UINT8</TYPE><ARRAY>67108864</ARRAY></VAR></ECU>";
    const std::int64_t mib = std::int64_t(1) << 20;
    struct TCase {
        const char* What;
        std::int64_t A, P; // section sizes, 0: no section
        bool Loads;
    };
    const TCase cases[] = {
        {"both filled exactly", 8 * mib, 2 * mib, true},
        {"A filled alone", 8 * mib, 0, false},
        {"A's section twice its size", 16 * mib, 0, false},
        {"P's section six times its image", 0, 12 * mib, false},
        {"both longer than they fill", 12 * mib, 4 * mib, true},
    };
    QTemporaryDir dir;
    const std::string path = dir.filePath("overfull.ecu").toStdString();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDocument document;
        document.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
        for (const auto& [name, size] : {std::pair<const char*, std::int64_t>{"/A", c.A}, {"/P", c.P}}) {
            if (size == 0)
                continue;
            const std::string data(static_cast<std::size_t>(size), '\x5A');
            document.AddSectionData(name, data.data(), size);
        }
        ASSERT_TRUE(document.SaveToFile(path, true));
        TDbTreeDocument tree("", 64);
        EXPECT_EQ(tree.LoadFromFile(path), c.Loads) << tree.ErrorText();
        if (!c.Loads)
            EXPECT_EQ(tree.ErrorText(), "Cannot open " + path + ". " + XmlClaimRefusal());
    }
}

TEST(DbTreeDocument, TablesNestedToTheReadersLimitSaveCopyAndGo)
{
    // The walks after reading (packing tables, their data sections, copies,
    // deletion) recurse along the nesting, which the reader cuts at its limit.
    std::string xml = "<ECU>";
    for (int i = 1; i < kXmlMaxDepth; ++i)
        xml += "<TABLE><NAME>T</NAME>";
    xml += "<VAR><NAME>v</NAME><TYPE>UINT8</TYPE>01</VAR><VAR><NAME>v</NAME><TYPE>UINT8</TYPE>02</VAR>";
    for (int i = 1; i < kXmlMaxDepth; ++i)
        xml += "</TABLE>";
    xml += "</ECU>";
    TDbTreeDocument tree("", 64);
    LoadXml(tree, xml);
    int depth = 0;
    for (const TDbNode* n = &tree; n->Count() > 0; n = n->Items(0))
        ++depth;
    EXPECT_EQ(depth, kXmlMaxDepth);

    TDocument document;
    tree.SaveToDocument(document, true, true);
    ASSERT_EQ(document.SectionCount(), 2) << "the tree text and the outer table's packed image";
    EXPECT_EQ(document.Sections(1).Bytes(), std::string("\x01\x02", 2));
    std::unique_ptr<TDbNode> copy(tree.Items(0)->Clone());
    TDbTreeDocument back("", 64);
    back.LoadFromDocument(document, true, true, -1);
    EXPECT_EQ(XmlOf(back), XmlOf(tree));
}

TEST(DbTreeDocument, SectionsOfADeepTreeAreNamedByTheirDisplayPaths)
{
    // One path text grows and shrinks along the walk: every section still
    // gets its node's whole display path, from the whole tree and from a
    // branch, and loads back into its node.
    TDbTreeDocument tree("ECU", 64);
    tree.AddNode("NAME", "Module"); // the root's own name is no part of the paths
    TDbNode* node = &tree;
    std::vector<TDbVar*> vars;
    for (int level = 0; level < 60; ++level) {
        node = node->AddNode("L" + std::to_string(level));
        if (level % 3 == 0)
            node->AddNode("NAME", "Level " + std::to_string(level));
        auto* var = new TDbVar("V" + std::to_string(level));
        var->SetType("UINT8");
        var->SetByte(0, static_cast<std::uint8_t>(level));
        var->SetUndefined(false);
        vars.push_back(static_cast<TDbVar*>(node->Add(var)));
        auto* undefined = new TDbVar("U");
        undefined->SetType("UINT8");
        undefined->SetUndefined(true);
        node->Add(undefined);
    }
    const auto sectionsFrom = [&](TDbNode* start) {
        TDocument document;
        tree.SaveNodeToDocument(document, start, false, true);
        std::vector<std::string> names;
        for (int i = 0; i < document.SectionCount(); ++i)
            names.push_back(document.Sections(i).Name());
        return names;
    };
    std::vector<std::string> expected;
    for (TDbVar* var : vars)
        expected.push_back(var->DisplayPath());
    EXPECT_EQ(sectionsFrom(&tree), expected);
    TDbNode* branch = vars[30]->Parent();
    EXPECT_EQ(sectionsFrom(branch), std::vector<std::string>(expected.begin() + 30, expected.end()));
    EXPECT_EQ(expected[3], "/Level 0/L1/L2/Level 3/V3");

    QTemporaryDir dir;
    const std::string path = dir.filePath("deep.ecu").toStdString();
    ASSERT_TRUE(tree.SaveToFile(path, true, true));
    TDbTreeDocument loaded("", 64);
    ASSERT_TRUE(loaded.LoadFromFile(path));
    for (std::size_t i = 0; i < vars.size(); ++i) {
        TDbVar* back = VarAt(loaded, expected[i]);
        ASSERT_NE(back, nullptr) << expected[i];
        EXPECT_FALSE(back->Undefined());
        EXPECT_EQ(back->GetByte(0), static_cast<std::uint8_t>(i));
    }
}

TEST(DbTreeDocument, ATreeWhoseDataNoDocumentCouldHoldIsRefusedAtLoad)
{
    // A section name holds at most 2047 bytes: a variable or table whose
    // path is longer could never be saved, so its tree is refused at once.
    auto deep = [](int levels, const std::string& inner) {
        std::string xml;
        for (int i = 0; i < levels; ++i)
            xml += "<Level>";
        xml += inner;
        for (int i = 0; i < levels; ++i)
            xml += "</Level>";
        return xml;
    };
    const std::string longName(2100, 'n');
    std::string levels = "/DATA";
    for (int i = 0; i < 500; ++i)
        levels += "/Level";
    auto refusal = [](const std::string& kind, const std::string& path) {
        return kind + " " + path.substr(0, 64) + "... has a path of " + std::to_string(path.size()) +
               " bytes; a document stores at most 2047.";
    };
    struct TCase {
        const char* What;
        std::string Data;    // inside <DATA>
        std::string Refusal; // empty: loads
    } cases[] = {
        {"long variable name", "<VAR><NAME>" + longName + "</NAME><TYPE>UINT8</TYPE>01</VAR>",
         refusal("Variable", "/DATA/" + longName)},
        {"500 levels", deep(500, "<VAR><NAME>v</NAME><TYPE>UINT8</TYPE>01</VAR>"), refusal("Variable", levels + "/v")},
        {"long table name", "<TABLE><NAME>" + longName + "</NAME><VAR><NAME>v</NAME><TYPE>UINT8</TYPE></VAR></TABLE>",
         refusal("Table", "/DATA/" + longName)},
        {"long display name", "<GROUP><NAME>" + longName + "</NAME><VAR><NAME>v</NAME><TYPE>UINT8</TYPE></VAR></GROUP>",
         refusal("Variable", "/DATA/" + longName + "/v")},
        {"exactly 2047 bytes", "<VAR><NAME>" + std::string(2041, 'n') + "</NAME><TYPE>UINT8</TYPE>01</VAR>", ""},
        {"2048 bytes", "<VAR><NAME>" + std::string(2042, 'n') + "</NAME><TYPE>UINT8</TYPE>01</VAR>",
         refusal("Variable", "/DATA/" + std::string(2042, 'n'))},
        {"2048 bytes by a display name below a table",
         "<TABLE><NAME>t</NAME><GROUP><NAME>" + std::string(2038, 'g') +
             "</NAME><VAR><NAME>v</NAME><TYPE>UINT8</TYPE></VAR></GROUP></TABLE>",
         refusal("Variable", "/DATA/t/" + std::string(2038, 'g') + "/v")},
        {"long plain node holding no data", "<" + longName + "/>", ""},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase& c : cases) {
        const std::string xml = std::string(kProlog) + "<ECU><DATA>" + c.Data + "</DATA></ECU>";
        // As plain XML and inside a document.
        const std::string xmlPath = dir.filePath("db.xml").toStdString();
        {
            QFile f(QString::fromStdString(xmlPath));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(xml.data(), static_cast<qint64>(xml.size()));
        }
        const std::string docPath = dir.filePath("db.edb").toStdString();
        {
            TDocument doc;
            doc.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
            ASSERT_TRUE(doc.SaveToFile(docPath, true)) << doc.ErrorText;
        }
        for (const std::string& path : {xmlPath, docPath}) {
            TDbTreeDocument tree("", 64);
            const bool loaded = tree.LoadFromFile(path);
            EXPECT_EQ(loaded, c.Refusal.empty()) << c.What << " " << path;
            if (!c.Refusal.empty()) {
                EXPECT_EQ(tree.ErrorText(), "Cannot open " + path + ". " + c.Refusal) << c.What;
                continue;
            }
            // What loads saves, and loads again with its data.
            const std::string saved = dir.filePath("saved.ecu").toStdString();
            ASSERT_TRUE(tree.SaveToFile(saved, true, true)) << c.What << ": " << tree.ErrorText();
            TDbTreeDocument again("", 64);
            ASSERT_TRUE(again.LoadFromFile(saved)) << c.What << ": " << again.ErrorText();
            EXPECT_EQ(XmlOf(again), XmlOf(tree)) << c.What;
        }
    }
}

TEST(DbTreeDocument, ASaveThatNoFileCanHoldSaysWhy)
{
    // A name made too long after loading (a script may rename) fails the save
    // with its reason, not only "Cannot create file".
    TDbTreeDocument tree("", 64);
    LoadXml(tree, kModule);
    VarAt(tree, "/DATA/Speed")->SetName(std::string(2100, 's'));
    QTemporaryDir dir;
    const std::string path = dir.filePath("x.ecu").toStdString();
    EXPECT_FALSE(tree.SaveToFile(path, true, true));
    EXPECT_EQ(tree.ErrorText(), "Cannot create file " + path + ". Section name too long: /DATA/" +
                                    std::string(58, 's') + "...");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}
