// Module documents saved and opened again over databases whose names and
// display names overlap: every value must come back in the variable it was
// saved from, or the save must be refused with a message that names the
// variables that cannot be told apart. Each shape goes through File > Save
// and File > Open of a module document (the module's index answering), and
// through a tree document's save and load of the data sections with and
// without an index.
#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "support/DialogRecorder.h"
#include "TreeText.h"

#include "tree/DbTable.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"
#include "tree/Stream.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Var(const std::string& name, int bytes = 1)
{
    return "<VAR><NAME>" + name + "</NAME><TYPE>UINT8</TYPE><ARRAY>" + std::to_string(bytes) + "</ARRAY></VAR>";
}

std::string Group(const std::string& tag, const std::string& display, const std::string& inside)
{
    return "<" + tag + ">" + (display.empty() ? "" : "<NAME>" + display + "</NAME>") + inside + "</" + tag + ">";
}

std::string Chain(int groups)
{
    std::string text;
    for (int i = 0; i < groups; ++i)
        text += Group("g" + std::to_string(i), "g" + std::to_string(i + 1), Var("v"));
    return text;
}

struct TShape {
    const char* Name;
    std::string Data; // the elements below /DATA
    // Empty: the document reopens with every value. Otherwise the save is
    // refused and its message holds each of these texts.
    std::vector<std::string> Refusal;
};

std::vector<TShape> Shapes()
{
    return {
        {"group named like another's display name",
         Group("Injection", "Idle", Var("Trim", 3)) + Group("Idle", "Idle control", Var("Trim", 3)),
         {}},
        {"chain of display names", Chain(20), {}},
        {"display name of an earlier variable", Var("X", 2) + Group("G", "X", Var("v")), {}},
        // The group's display name takes the variable's only path.
        {"display name of a later variable", Group("G", "X", Var("v")) + Var("X", 2), {"/DATA/X", "/DATA/G"}},
        {"display name of a table copy",
         "<TABLE><NAME>T</NAME><ARRAY>2</ARRAY>" + Var("a") + Var("b") + "</TABLE>" + Group("G", "T[0]", Var("a")),
         {}},
        {"copy's group shown as a sibling's name",
         "<TABLE><NAME>T</NAME><ARRAY>2</ARRAY>" + Var("a") + Group("P", "a", Var("w")) + "</TABLE>", {}},
        {"variable named NAME in a group",
         Group("H", "", Var("NAME") + Var("v")) + Group("Disp", "", Var("v")) + Group("NAME", "", Var("v")), {}},
        // The variable's only path is that of the group's NAME node.
        {"variable named NAME beside a display name",
         Group("G", "Disp", Var("NAME") + Var("v")) + Group("Disp", "", Var("v")), {"/DATA/G/NAME"}},
        {"display name holding a slash", Group("G", "a/b", Var("v")) + Group("a", "", Group("b", "", Var("v"))), {}},
        {"plain node inside a table saved as one image",
         "<TABLE><NAME>T</NAME>" + Var("v") + Var("v", 2) + Group("P", "", Var("w", 3)) + "</TABLE>", {}},
        {"display name holding a slash alone", Group("G", "a/b", Var("v")) + Group("H", "Idle/DATA>", Var("w")), {}},
        {"table of two variables of one name (one image)",
         "<TABLE><NAME>T</NAME>" + Var("v") + Var("v", 2) + "</TABLE>", {}},
        {"two variables of one name", Group("G", "", Var("v") + Var("v", 2)), {"/DATA/G/v"}},
        // The group's display path is the variable's path: only the index
        // finds either by it, and it answers with the group's variable.
        {"variable named like a path below a later group", Var("a/b/v") + Group("GROUP", "a/b", Var("v")),
         {"/DATA/a/b/v", "/DATA/GROUP/v"}},
        {"group shown as a table copy before it",
         Group("G", "T[0]", Var("a")) + "<TABLE><NAME>T</NAME><ARRAY>2</ARRAY>" + Var("a") + "</TABLE>",
         {"/DATA/T[0]", "/DATA/T[0]/a"}},
    };
}

// Calls visit(var) for every variable below the node, in tree order.
void ForEachVar(TDbNode* node, const std::function<void(TDbVar*)>& visit)
{
    for (int i = 0; i < node->Count(); ++i) {
        TDbNode* child = node->Items(i);
        if (auto* var = dynamic_cast<TDbVar*>(child))
            visit(var);
        ForEachVar(child, visit);
    }
}

// Gives every variable its own bytes.
void Fill(TDbNode* data)
{
    int n = 0;
    ForEachVar(data, [&n](TDbVar* var) {
        ++n;
        for (int k = 0; k < var->Size(); ++k)
            var->SetByte(k, static_cast<std::uint8_t>(n * 16 + k + 1));
        var->SetUndefined(false);
    });
}

// The variables, in tree order, with their bytes ("-" when undefined).
std::vector<std::string> Values(TDbNode* data)
{
    std::vector<std::string> values;
    ForEachVar(data, [&values](TDbVar* var) {
        std::string text = var->DisplayPath() + "=";
        if (var->Undefined())
            text += "-";
        else
            for (int k = 0; k < var->Size(); ++k)
                text += std::to_string(var->GetByte(k)) + " ";
        values.push_back(text);
    });
    return values;
}

std::string DatabaseText(const TShape& shape)
{
    return "<ECU><FILE-INFO><FILENAME>SHAPE.edb</FILENAME></FILE-INFO><DATA>" + shape.Data + "</DATA></ECU>";
}

class DocumentShapesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        SetProgramFolder(Folder.path());
        ASSERT_TRUE(QDir(Folder.path()).mkdir("Databases"));
    }
    void TearDown() override { SetProgramFolder(QString()); }

    std::string Path(const std::string& name) const { return Folder.path().toStdString() + "/" + name; }

    QTemporaryDir Folder;
    TDialogRecorder Dialogs;
};

} // namespace

TEST_F(DocumentShapesTest, SavedModuleDocumentsReopenWithEachValueInItsVariable)
{
    for (const TShape& shape : Shapes()) {
        SCOPED_TRACE(shape.Name);
        {
            TDbTreeDocument database("ECU", 0);
            LoadTreeText(database, DatabaseText(shape));
            ASSERT_TRUE(database.SaveToFile(Path("Databases/SHAPE.edb"), true, false)) << database.ErrorText();
        }
        const std::string file = Path("shape.ecu");
        QFile::remove(QString::fromStdString(file));
        std::vector<std::string> saved;
        bool savedOk = false;
        std::string saveError;
        {
            TEcuDocument doc;
            TECU& module = *doc.OwnEcu;
            ASSERT_TRUE(module.LoadDatabase("SHAPE.edb", false)) << module.ErrorText();
            module.FileInfo()->WriteString("DATABASE", module.DatabaseFileName, true);
            Fill(module.Find("/DATA", false));
            saved = Values(module.Find("/DATA", false));
            savedOk = doc.SaveToFile(file);
            saveError = doc.ErrorText;
        }
        if (!shape.Refusal.empty()) {
            EXPECT_FALSE(savedOk);
            for (const std::string& text : shape.Refusal)
                EXPECT_NE(saveError.find(text), std::string::npos) << saveError;
            EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
            continue;
        }
        ASSERT_TRUE(savedOk) << saveError;
        TEcuDocument opened;
        ASSERT_TRUE(opened.LoadFromFile(file)) << opened.ErrorText;
        EXPECT_EQ(Values(opened.OwnEcu->Find("/DATA", false)), saved);
    }
}

TEST(DocumentShapes, DataSectionsReopenInTheirVariablesWithAndWithoutAnIndex)
{
    for (const TShape& shape : Shapes()) {
        for (const int hashSize : {0, 8192}) {
            SCOPED_TRACE(std::string(shape.Name) + ", index size " + std::to_string(hashSize));
            TDbTreeDocument source("ECU", hashSize);
            source.SetExpandTables(true);
            LoadTreeText(source, DatabaseText(shape));
            Fill(source.Find("/DATA", false));
            TDocument document;
            std::string refusal;
            try {
                source.SaveNodeToDocument(document, source.Find("/DATA", false), false, true);
            } catch (const std::exception& e) {
                refusal = e.what();
            }
            if (!shape.Refusal.empty()) {
                for (const std::string& text : shape.Refusal)
                    EXPECT_NE(refusal.find(text), std::string::npos) << refusal;
                continue;
            }
            ASSERT_EQ(refusal, "");
            TDbTreeDocument target("ECU", hashSize);
            target.SetExpandTables(true);
            LoadTreeText(target, DatabaseText(shape));
            target.LoadFromDocument(document, false, true, -1);
            EXPECT_EQ(Values(target.Find("/DATA", false)), Values(source.Find("/DATA", false)));
        }
    }
}

// The index answers a path that a walk finds with the node of the walk,
// whatever names and display names the nodes share; a display name that
// reads like a path answers no path.
TEST(DocumentShapes, TheIndexAnswersAPathWithTheNodeOfItsWalk)
{
    for (const TShape& shape : Shapes()) {
        SCOPED_TRACE(shape.Name);
        TDbTreeDocument indexed("ECU", 8192);
        indexed.SetExpandTables(true);
        LoadTreeText(indexed, DatabaseText(shape));
        std::vector<std::string> paths;
        ForEachVar(indexed.Find("/DATA", false), [&paths](TDbVar* var) {
            paths.push_back(var->Path());
            paths.push_back(var->DisplayPath());
        });
        for (const std::string& path : paths)
            if (TDbNode* walked = indexed.FindRelative(path.substr(1), false))
                EXPECT_EQ(indexed.Find(path, false), walked) << path;
    }
    auto tree = TreeFromText("<ECU><DATA>" + Var("v") + "</DATA>" + Group("Other", "/DATA/v", Var("w")) + "</ECU>",
                             64);
    EXPECT_EQ(tree->Find("/DATA/v", false), tree->FindRelative("DATA/v", false));
}

// ---- Many sections naming one node -----------------------------------------------

namespace {

// A module database tree with its tables expanded and its index.
std::unique_ptr<TDbEcu> Database(const std::string& data)
{
    auto db = std::make_unique<TDbEcu>(true);
    LoadTreeText(*db, "<ECU><DATA>" + data + "</DATA></ECU>");
    return db;
}

} // namespace

// Each node named by many sections is filled once, with what loading every
// section in turn would leave: the last section's bytes, or the first's for a
// variable that keeps its bytes once it has some (EDITABLE 0). The change
// counters tell how often a node was loaded.
TEST(DocumentShapes, ANodeNamedByManySectionsIsFilledOnce)
{
    constexpr int kSections = 2000;
    struct TCase {
        const char* Name;
        std::string Data;
        const char* Path;
        bool KeepsFirst;
    };
    const TCase cases[] = {
        {"table image", "<TABLE><NAME>FLASH</NAME>" + Var("B", 4096) + Var("B") + "</TABLE>", "/DATA/FLASH", false},
        {"variable", Var("B", 4096), "/DATA/B", false},
        {"variable that keeps its bytes",
         "<VAR><NAME>B</NAME><TYPE>UINT8</TYPE><ARRAY>4096</ARRAY><EDITABLE>0</EDITABLE></VAR>", "/DATA/B", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto db = Database(c.Data);
        TDocument document;
        std::vector<std::uint8_t> bytes(4097);
        for (int i = 0; i < kSections; ++i) {
            std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(i % 250 + 1));
            document.AddSectionData(c.Path, bytes.data(), static_cast<std::int64_t>(bytes.size()));
        }
        // A section of a plain node and of a node that is not there change nothing.
        document.AddSectionData("/DATA", bytes.data(), 1);
        document.AddSectionData("/DATA/Gone", bytes.data(), 1);
        const auto counter = [&c](TDbEcu& tree) {
            TDbNode* node = tree.Find(c.Path, false);
            return node->Kind() == TDbNode::KindTable ? dynamic_cast<TDbTable*>(node)->ChangeCounter()
                                                      : int(dynamic_cast<TDbVar*>(node)->ChangeCounter());
        };
        // What one section does to the counter.
        auto once = Database(c.Data);
        TDocument single;
        single.AddSectionData(c.Path, bytes.data(), 1);
        once->LoadFromDocument(single, false, true, -1);

        db->LoadFromDocument(document, false, true, -1);
        EXPECT_EQ(counter(*db), counter(*once));
        TMemoryStream stored;
        ASSERT_TRUE(db->GetData(stored, c.Path, -1));
        const std::uint8_t expected = c.KeepsFirst ? 1 : static_cast<std::uint8_t>((kSections - 1) % 250 + 1);
        ASSERT_GE(stored.Size(), 4096);
        EXPECT_EQ(static_cast<std::uint8_t>(stored.Bytes()[0]), expected);
        EXPECT_EQ(static_cast<std::uint8_t>(stored.Bytes()[4095]), expected);
    }
}

// Sections of scoped keys that name no node are told so without a scan of
// every node of their short name for each section; one that names a node
// still loads it. PathWalkWork counts the nodes compared.
TEST(DocumentShapes, ScopedSectionsThatMatchNothingCostTheirTexts)
{
    constexpr int kCopies = 1000;
    constexpr int kSections = 4000;
    auto db = Database("<TABLE><NAME>T</NAME><ARRAY>" + std::to_string(kCopies) + "</ARRAY>" + Var("Value") +
                       "</TABLE>");
    TDocument document;
    const std::uint8_t byte = 7;
    for (int i = 0; i < kSections; ++i)
        document.AddSectionData(i % 2 ? "[zz]Value" : "[DATA][zz]Value", &byte, 1);
    document.AddSectionData("[DATA]Value", &byte, 1);
    const std::uint64_t before = TDbNode::PathWalkWork();
    db->LoadFromDocument(document, false, true, -1);
    EXPECT_LE(TDbNode::PathWalkWork() - before, 20u * (kCopies + kSections));
    int index = -1;
    // The newest of the variables of that name.
    auto* loaded = dynamic_cast<TDbVar*>(db->FindScoped("[DATA]Value", index));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Path(), "/DATA/T[" + std::to_string(kCopies - 1) + "]/Value");
    EXPECT_FALSE(loaded->Undefined());
    EXPECT_EQ(loaded->GetByte(0), 7);
    EXPECT_TRUE(dynamic_cast<TDbVar*>(db->Find("/DATA/T[4]/Value", false))->Undefined());
}

// The demo installation's databases save and open again whole.
TEST(DocumentShapes, TheDemoDatabasesRoundTrip)
{
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    if (!source)
        GTEST_SKIP() << "KESTRUNE_SOURCE_DIR is not set";
    for (const char* name : {"CA12-ENGINE_A.xml", "DASH-01.xml"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(source) + "/demo/sources/" + name;
        TDbEcu saved(true);
        ASSERT_TRUE(saved.LoadFromXmlFile(path)) << saved.ErrorText();
        Fill(&saved);
        TDocument document;
        ASSERT_NO_THROW(saved.SaveNodeToDocument(document, &saved, false, true));
        TDbEcu opened(true);
        ASSERT_TRUE(opened.LoadFromXmlFile(path)) << opened.ErrorText();
        opened.LoadFromDocument(document, false, true, -1);
        const std::vector<std::string> values = Values(&saved);
        EXPECT_FALSE(values.empty());
        EXPECT_EQ(Values(&opened), values);
    }
}

// ---- Packed images and short sections ----------------------------------------------

namespace {

std::string Field(const std::string& name, const std::string& type)
{
    return "<VAR><NAME>" + name + "</NAME><TYPE>" + type + "</TYPE></VAR>";
}

// A record table saved as one image (two fields of one name) whose record
// ends in a field of fewer than 8 bits, with the values of its fields.
struct TRecordCase {
    const char* Name;
    std::string Fields;
    std::vector<int> Values;
};

std::vector<TRecordCase> RecordCases()
{
    return {
        {"UINT8, UINT8, UINT4", Field("f", "UINT8") + Field("f", "UINT8") + Field("c", "UINT4"), {0x5A, 0xA5, 0x0F}},
        {"UINT4, UINT4, UINT3", Field("g", "UINT4") + Field("g", "UINT4") + Field("t", "UINT3"), {0x0A, 0x05, 0x02}},
        {"UINT8, UINT8, UINT1", Field("f", "UINT8") + Field("f", "UINT8") + Field("b", "UINT1"), {0x01, 0x02, 0x01}},
    };
}

std::vector<TDbVar*> RecordFields(TECU& module)
{
    std::vector<TDbVar*> fields;
    ForEachVar(module.Find("/DATA/REC", false), [&fields](TDbVar* var) { fields.push_back(var); });
    return fields;
}

} // namespace

// Every field of the record comes back, the last one of fewer than 8 bits
// too: a document stores the bits that module memory packs into the next
// record in a byte of their own.
TEST_F(DocumentShapesTest, ARecordEndingInAFieldOfFewerThanEightBitsReopensWhole)
{
    for (const TRecordCase& c : RecordCases()) {
        SCOPED_TRACE(c.Name);
        {
            TDbTreeDocument database("ECU", 0);
            LoadTreeText(database, DatabaseText({c.Name, "<TABLE><NAME>REC</NAME>" + c.Fields + "</TABLE>", {}}));
            ASSERT_TRUE(database.SaveToFile(Path("Databases/SHAPE.edb"), true, false)) << database.ErrorText();
        }
        const std::string file = Path("record.ecu");
        {
            TEcuDocument doc;
            TECU& module = *doc.OwnEcu;
            ASSERT_TRUE(module.LoadDatabase("SHAPE.edb", false)) << module.ErrorText();
            module.FileInfo()->WriteString("DATABASE", module.DatabaseFileName, true);
            const std::vector<TDbVar*> fields = RecordFields(module);
            ASSERT_EQ(fields.size(), c.Values.size());
            for (std::size_t i = 0; i < fields.size(); ++i) {
                fields[i]->SetByte(0, static_cast<std::uint8_t>(c.Values[i]));
                fields[i]->SetUndefined(false);
            }
            ASSERT_TRUE(doc.SaveToFile(file)) << doc.ErrorText;
        }
        TEcuDocument opened;
        ASSERT_TRUE(opened.LoadFromFile(file)) << opened.ErrorText;
        const std::vector<TDbVar*> fields = RecordFields(*opened.OwnEcu);
        ASSERT_EQ(fields.size(), c.Values.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_FALSE(fields[i]->Undefined()) << i;
            EXPECT_EQ(fields[i]->GetByte(0), c.Values[i]) << i;
        }
        EXPECT_TRUE(Dialogs.Entries().empty());
    }
}

// A data section shorter than its variable or table fills what it holds
// whole (fields of a record, elements of a variable) and leaves the rest as
// it was (undefined and zero here), and the open names the variables it did
// not fill. A section as long as its node fills it without a word.
TEST_F(DocumentShapesTest, ASectionShorterThanItsVariableLeavesItAndTheOpenSaysSo)
{
    {
        TDbTreeDocument database("ECU", 0);
        LoadTreeText(database, DatabaseText({"record", "<TABLE><NAME>REC</NAME>" + Var("f") + Var("f") + Var("c") +
                                                           "</TABLE>" + Var("X", 4),
                                             {}}));
        ASSERT_TRUE(database.SaveToFile(Path("Databases/SHAPE.edb"), true, false)) << database.ErrorText();
    }
    const std::string full = Path("full.ecu");
    std::vector<std::vector<int>> saved; // REC/f, REC/f, REC/c, X
    {
        TEcuDocument doc;
        TECU& module = *doc.OwnEcu;
        ASSERT_TRUE(module.LoadDatabase("SHAPE.edb", false)) << module.ErrorText();
        module.FileInfo()->WriteString("DATABASE", module.DatabaseFileName, true);
        Fill(module.Find("/DATA", false));
        ForEachVar(module.Find("/DATA", false), [&saved](TDbVar* var) {
            saved.emplace_back();
            for (int k = 0; k < var->Size(); ++k)
                saved.back().push_back(var->GetByte(k));
        });
        ASSERT_TRUE(doc.SaveToFile(full)) << doc.ErrorText;
    }
    struct TCase {
        const char* Name;
        int RecordBytes;          // of the record's section; -1: as saved
        int XBytes;               // of X's section; -1: as saved
        std::vector<int> Held;    // bytes of each variable the open fills
    };
    const TCase cases[] = {
        {"as saved", -1, -1, {1, 1, 1, 4}},
        {"record section empty", 0, -1, {0, 0, 0, 4}},
        {"one byte of a 3-byte record", 1, -1, {1, 0, 0, 4}},
        {"variable's section short", -1, 3, {1, 1, 1, 3}},
        {"both short", 2, 0, {1, 1, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDocument stored;
        ASSERT_TRUE(stored.LoadFromFile(full));
        TDocument cut;
        cut.DocType = stored.DocType;
        cut.Version = stored.Version;
        for (int i = 0; i < stored.SectionCount(); ++i) {
            TDocumentSection& section = stored.Sections(i);
            const std::string& name = section.Name();
            const int keep = name == "/DATA/REC" ? c.RecordBytes : name == "/DATA/X" ? c.XBytes : -1;
            std::vector<char> bytes(static_cast<std::size_t>(section.Stream().Size()));
            section.Stream().SetPosition(0);
            section.Stream().Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            if (keep >= 0)
                bytes.resize(static_cast<std::size_t>(keep));
            cut.AddSectionData(name, bytes.data(), static_cast<std::int64_t>(bytes.size()));
        }
        const std::string file = Path("cut.ecu");
        ASSERT_TRUE(cut.SaveToFile(file, true));
        const std::size_t before = Dialogs.Entries().size();
        TEcuDocument opened;
        ASSERT_TRUE(opened.LoadFromFile(file)) << opened.ErrorText;
        std::vector<TDbVar*> vars;
        ForEachVar(opened.OwnEcu->Find("/DATA", false), [&vars](TDbVar* var) { vars.push_back(var); });
        ASSERT_EQ(vars.size(), c.Held.size());
        std::vector<std::string> notFilled;
        for (std::size_t i = 0; i < vars.size(); ++i) {
            SCOPED_TRACE(vars[i]->DisplayPath());
            const int held = c.Held[i];
            EXPECT_EQ(vars[i]->Undefined(), held == 0);
            for (int k = 0; k < vars[i]->Size(); ++k)
                EXPECT_EQ(vars[i]->GetByte(k), k < held ? saved[i][static_cast<std::size_t>(k)] : 0) << k;
            if (held < vars[i]->Size())
                notFilled.push_back(vars[i]->DisplayPath());
        }
        const auto entries = Dialogs.Entries();
        if (notFilled.empty()) {
            EXPECT_EQ(entries.size(), before);
            continue;
        }
        ASSERT_EQ(entries.size(), before + 1);
        EXPECT_EQ(entries.back().Caption, "Warning");
        for (const std::string& path : notFilled)
            EXPECT_TRUE(entries.back().Text.contains(QString::fromStdString(path))) << entries.back().Text.toStdString();
        // Only those.
        EXPECT_EQ(entries.back().Text.count("/DATA/"), static_cast<int>(notFilled.size()));
    }
}
