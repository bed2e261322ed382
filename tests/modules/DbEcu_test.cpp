// Module databases: lookup in the database folder, failure texts, typed
// access by path, data export and import, and the refresh stamp. Fixtures are
// written by the tree document's own SaveToFile into a temporary program
// folder.
#include "modules/DbEcu.h"

#include "tree/DbTable.h"
#include "tree/DbVar.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"
#include "tree/ThreadSafe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TDbVar* NewVar(TDbNode* parent, const std::string& name, const std::string& type, int count)
{
    auto* var = new TDbVar(name);
    var->SetType(type);
    var->SetCount(count);
    parent->Add(var);
    return var;
}

// A database tree: FILE-INFO/FILENAME = `stored`, variables and a table under /DATA.
void BuildDatabase(TDbTree& tree, const std::string& stored)
{
    // The FILENAME stored inside the file is `stored`, which may differ from the file's own name;
    // the failure test writes copy.edb claiming original.edb to reach the name check.
    tree.AddNode("FILE-INFO")->AddNode("FILENAME", stored);
    TDbNode* data = tree.AddNode("DATA");
    // Speed has gain 0.5 and maximum 200 and holds 50 in display units, so the tests expect a raw
    // value of 50 / 0.5 = 100 and a percentage of 50 / 200 = 25.
    TDbVar* speed = NewVar(data, "Speed", "UINT16", 1);
    speed->SetGain(0.5f);
    speed->SetMax(200);
    speed->SetCount(1);
    speed->SetFloat(0, 50, false);
    // Arr has two UINT8 elements and only element 1 is set to 7, so a block read of Arr gives the
    // bytes {0, 7}.
    NewVar(data, "Arr", "UINT8", 2)->SetFloat(1, 7, false);
    // A 12-bit variable takes two bytes of data and accepts up to 4095 raw.
    NewVar(data, "V12", "UINT12", 1);
    // The text "ABC" sits in an 8-character buffer, and the size test expects the buffer's 8, not
    // the text's 3.
    NewVar(data, "Text", "CHAR", 8)->SetText("ABC", 0);
    // Flat has gain 0, the case in which GetPercent must return 0 instead of dividing.
    TDbVar* flat = NewVar(data, "Flat", "UINT8", 1);
    flat->SetGain(0);
    flat->SetCount(1);
    // Inside table T the children lie in order A (1 byte), B (2 bytes) and C, so B has size 2 and
    // C sits at offset 1 + 2 = 3.
    auto* table = new TDbTable("T");
    data->Add(table);
    NewVar(table, "A", "UINT8", 1)->SetFloat(0, 1, false);
    NewVar(table, "B", "UINT16", 1)->SetFloat(0, 2, false);
    NewVar(table, "C", "UINT4", 1)->SetFloat(0, 3, false);
    // CAL and CALX each hold a K with different values (11 and 22), so tests can tell scoped keys
    // apart and check that "/DATA/CALX" is not taken as lying below "/DATA/CAL".
    TDbNode* cal = data->AddNode("CAL");
    NewVar(cal, "K", "UINT8", 1)->SetFloat(0, 11, false);
    TDbNode* calx = data->AddNode("CALX");
    NewVar(calx, "K", "UINT8", 1)->SetFloat(0, 22, false);
    // Reindex runs once, after every node is in place.
    tree.Reindex();
}

// Each test gets its own temporary folder as the program folder, with an empty Databases folder
// inside it, so database lookups only see files the test wrote.
class DbEcuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        SetProgramFolder(folder.path());
        ASSERT_TRUE(QDir(folder.path()).mkdir("Databases"));
    }
    // The program folder is cleared before the temporary folder is removed, so nothing keeps
    // pointing into a deleted folder.
    void TearDown() override { SetProgramFolder(QString()); }

    // Writes a database file named `fileName` whose FILENAME is `stored`.
    void WriteDatabase(const std::string& fileName, const std::string& stored)
    {
        TDbTreeDocument doc("ECU", 0);
        BuildDatabase(doc, stored);
        // A failing ASSERT here only leaves this helper; the calling test goes on and fails at its
        // later checks.
        ASSERT_TRUE(doc.SaveToFile(DbPath(fileName), true, true)) << doc.ErrorText();
    }
    std::string DbPath(const std::string& fileName) const
    {
        return folder.filePath("Databases/" + QString::fromStdString(fileName)).toStdString();
    }
    std::string FilePath(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }

    // A module with the standard database loaded.
    void LoadStandard(TDbEcu& db)
    {
        // The file name and the stored FILENAME agree, so the name check passes; an exact lookup
        // of "std" finds std.edb.
        WriteDatabase("std.edb", "std.edb");
        ASSERT_TRUE(db.LoadDatabase("std", false)) << db.ErrorText();
    }

    QTemporaryDir folder;
};

} // namespace

// With latest set, the highest version among .edb files whose names begin with the given name is
// chosen, ignoring case. Without it, the exact name is used, with .edb added when the name has no
// extension.
TEST_F(DbEcuTest, FindsTheLatestOrTheExactDatabaseWithoutRegardToCase)
{
    WriteDatabase("ca12_v1.edb", "ca12_v1.edb");
    WriteDatabase("CA12_V2.edb", "CA12_V2.edb");
    WriteDatabase("CA12.bin", "CA12.bin");
    WriteDatabase("CB1.edb", "CB1.edb");
    struct Case {
        const char* name;
        bool latest;
        const char* fileName; // "" when the load must fail
    };
    // For example, "CA12" with latest finds CA12_V2.edb ahead of ca12_v1.edb, and does not pick
    // CA12.bin.
    const Case cases[] = {
        {"CA12", true, "CA12_V2.edb"},
        {"ca12", true, "CA12_V2.edb"},
        {"CA12_V1", true, "ca12_v1.edb"},
        {"CA12.bin", false, "CA12.bin"},
        {"CA12_V1.EDB", false, "ca12_v1.edb"},
        {"ca12_v2", false, "CA12_V2.edb"},
        {"C?12", true, ""},        // wildcards stand for themselves
        {"C*", true, ""},
        {"../Databases/CB1", false, ""}, // never a path
        {"Databases/CB1", true, ""},
        {"..", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDbEcu db;
        // An empty fileName means the load must fail. DatabaseName keeps the requested name
        // whether the load succeeds or fails.
        EXPECT_EQ(db.LoadDatabase(c.name, c.latest), *c.fileName != '\0') << db.ErrorText();
        EXPECT_EQ(db.DatabaseFileName, c.fileName);
        EXPECT_EQ(db.DatabaseName, c.name);
        EXPECT_EQ(bool(db.LoadFailed), *c.fileName == '\0');
        if (*c.fileName) {
            EXPECT_TRUE(db.DatabaseLoaded);
            EXPECT_TRUE(db.DatabaseChanged);
            EXPECT_EQ(db.GetText("/DATA/Speed"), "50");
        } else {
            // A failed load leaves an empty tree behind.
            EXPECT_EQ(db.Count(), 0);
        }
    }
}

TEST_F(DbEcuTest, FailuresNameTheirReasonAndLeaveTheTreeEmpty)
{
    WriteDatabase("copy.edb", "original.edb");
    QFile broken(QString::fromStdString(DbPath("broken.edb")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is no database");
    broken.close();
    // A document the loader refuses for a reason of its own: variables that
    // claim far more than the data it holds.
    {
        // Two CHAR arrays of 50,000,000 elements each claim 100,000,000 bytes, but the file holds
        // no data sections at all.
        std::string xml = "<ECU>";
        for (int i = 0; i < 2; ++i)
            xml += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>CHAR</TYPE><ARRAY>50000000</ARRAY></VAR>";
        xml += "</ECU>";
        // The file is saved with only the XML section, so nothing pays for the claimed variables.
        TDocument claiming;
        claiming.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
        ASSERT_TRUE(claiming.SaveToFile(DbPath("claiming.edb"), true));
    }

    struct Case {
        const char* name;
        bool latest;
        std::string text;
    };
    // A latest search that finds nothing gives a longer advisory text. An exact name that is
    // missing, or a file that is not a database, gives "Cannot open" with the full path.
    const Case cases[] = {
        {"", true, "Empty database name."},
        {"XY", true,
         "KESTRUNE cannot find the database file \"XY.edb\" required to connect to this control module.\n"
         "Please download and run the latest KESTRUNE updater from your Brovika Solutions dealer support website."},
        {"XY", false, "Cannot open database file (Cannot open " + DbPath("XY.edb") + ".)"},
        {"broken", false, "Cannot open database file (Cannot open " + DbPath("broken.edb") + ".)"},
        {"claiming", false,
         "Cannot open database file (Cannot open " + DbPath("claiming.edb") +
             ". The variables of the text claim more than 64 MiB beyond the data they hold.)"},
        {"copy", true, "Internal database filename verification failure."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDbEcu db;
        // Each case starts from a loaded database, so the checks below show that a failed load
        // also clears what was loaded before.
        LoadStandard(db);
        EXPECT_FALSE(db.LoadDatabase(c.name, c.latest));
        EXPECT_EQ(db.ErrorText(), c.text);
        EXPECT_EQ(db.Count(), 0);
        EXPECT_TRUE(db.LoadFailed);
        EXPECT_FALSE(db.DatabaseLoaded);
        EXPECT_EQ(db.DatabaseFileName, "");
    }
}

TEST_F(DbEcuTest, LookupsKeepTheNotFoundBookkeeping)
{
    TDbEcu db;
    LoadStandard(db);
    // An index past the elements gives an empty text without marking the path as not found. A
    // negative index reads element 0, which is 0.
    EXPECT_EQ(db.GetText("Arr[1]"), "7");
    EXPECT_EQ(db.GetText("Arr[3]"), ""); // beyond the elements: no message
    EXPECT_FALSE(db.VarNotFound);
    EXPECT_EQ(db.GetText("Arr[-2]"), "0"); // raised to element 0

    // In quiet mode a missing path still sets the error text but leaves VarNotFound unset.
    db.Quiet = true;
    EXPECT_EQ(db.GetText("/DATA/Nope"), "");
    EXPECT_FALSE(db.VarNotFound);
    EXPECT_EQ(db.ErrorText(), "Table/Variable not found. (/DATA/Nope)");
    db.Quiet = false;

    // The error text is cleared first, so the empty-path lookup shows that FindVar sets no text of
    // its own.
    db.SetErrorText("");
    TDbVar* var = nullptr;
    int index = 0;
    EXPECT_FALSE(db.FindVar("", var, index));
    EXPECT_EQ(db.ErrorText(), "");

    // Outside quiet mode, a missing path sets VarNotFound and records the path. A table path
    // counts as not found, since only variables answer GetText.
    EXPECT_EQ(db.GetText("/DATA/Nope"), "");
    EXPECT_TRUE(db.VarNotFound);
    EXPECT_EQ(db.VarNotFoundPath, "/DATA/Nope");
    EXPECT_EQ(db.GetText("/DATA/T"), ""); // a table is no variable
    EXPECT_EQ(db.VarNotFoundPath, "/DATA/T");

    // Scoped keys work wherever a path is accepted.
    EXPECT_EQ(db.GetText("[CAL]K"), "11");
    // "[CALX]K" has to reach CALX's K (22) rather than CAL's (11).
    EXPECT_EQ(db.GetText("[CALX]K"), "22");
    EXPECT_EQ(db.GetName("[CALX]K"), "K");
    EXPECT_EQ(db.GetNodeText("/FILE-INFO/FILENAME"), "std.edb");
}

TEST_F(DbEcuTest, ValuesAreReadAndWrittenInDisplayUnits)
{
    TDbEcu db;
    LoadStandard(db);
    EXPECT_DOUBLE_EQ(db.GetFloat("/DATA/Speed"), 50.0);
    EXPECT_EQ(db.GetRaw("/DATA/Speed"), 100);
    EXPECT_DOUBLE_EQ(db.GetPercent("/DATA/Speed"), 25.0);
    EXPECT_DOUBLE_EQ(db.GetPercent("/DATA/Flat"), 0.0); // empty display range: no division
    // Writing a value moves RefreshTime forward.
    const std::uint64_t before = db.RefreshTime;
    db.SetFloat("/DATA/Speed", 2.5);
    EXPECT_DOUBLE_EQ(db.GetFloat("/DATA/Speed"), 2.5);
    EXPECT_GT(db.RefreshTime, before);
    db.SetText("/DATA/Arr[1]", "9");
    EXPECT_EQ(db.GetRaw("/DATA/Arr[1]"), 9);
    // 4095 is the largest value that fits in 12 bits.
    db.SetInteger("/DATA/V12", 4095);
    EXPECT_EQ(db.GetRaw("/DATA/V12"), 4095);
}

TEST_F(DbEcuTest, SizesOffsetsAndTableChanges)
{
    TDbEcu db;
    LoadStandard(db);
    EXPECT_EQ(db.GetDataSize("/DATA/V12", -1), 2);
    EXPECT_EQ(db.GetDataSize("/DATA/Text", -1), 8); // the buffer's size
    EXPECT_EQ(db.GetDataSize("/DATA/Arr", -1), 2);
    EXPECT_EQ(db.GetDataSize("/DATA/T", 1), 2);     // child B
    // An absent node has size 0 rather than raising an error.
    EXPECT_EQ(db.GetDataSize("/DATA/Nope", -1), 0);
    EXPECT_EQ(db.GetVarOffset("/DATA/T", "C"), 3);
    // Both an unknown child and an unknown table give -1.
    EXPECT_EQ(db.GetVarOffset("/DATA/T", "D"), -1);
    EXPECT_EQ(db.GetVarOffset("/DATA/Nope", "C"), -1);

    // The first call only records the table's current change state in `last`, so the call after it
    // reports no change.
    int last = -1;
    db.TableChanged("/DATA/T", last);
    EXPECT_FALSE(db.TableChanged("/DATA/T", last));
    db.SetText("/DATA/T/B", "5");
    // A change written through B is seen through A's path, since a child's path stands for its
    // table. Once reported, it is not reported again.
    EXPECT_TRUE(db.TableChanged("/DATA/T/A", last)); // a child names its table
    EXPECT_FALSE(db.TableChanged("/DATA/T", last));
    EXPECT_GT(db.GetChangeCounter("/DATA/T"), 0);
}

TEST_F(DbEcuTest, DataBlocksMoveUnderTheirRules)
{
    TDbEcu db;
    LoadStandard(db);
    TMemoryStream bytes;
    ASSERT_TRUE(db.GetData(bytes, "/DATA/Arr", -1));
    EXPECT_EQ(bytes.Bytes(), (std::vector<std::uint8_t>{0, 7}));

    // A plain node hands over its first variable or table.
    bytes.Clear();
    // CAL is a plain node, so it hands over the data of its first child K, which is 11.
    ASSERT_TRUE(db.GetData(bytes, "/DATA/CAL", -1));
    EXPECT_EQ(bytes.Bytes(), (std::vector<std::uint8_t>{11}));

    TMemoryStream in;
    in.WriteBuffer("\x05\x06", 2);
    in.SetPosition(0);
    // Child 0 of /DATA is Speed and child 1 is Arr, so the bytes 5 and 6 fill Arr[0] and Arr[1].
    ASSERT_TRUE(db.SetData(in, "/DATA", 1)); // child 1 of /DATA: Arr
    EXPECT_EQ(db.GetRaw("/DATA/Arr[1]"), 6);

    const std::uint64_t before = db.RefreshTime;
    in.SetPosition(0);
    // Index 5 is past Arr's two elements and is refused, yet RefreshTime still rises.
    EXPECT_FALSE(db.SetData(in, "/DATA/Arr", 5));
    EXPECT_EQ(db.ErrorText(), "Invalid parameter");
    EXPECT_GT(db.RefreshTime, before); // a refresh is requested in every case
    EXPECT_FALSE(db.GetData(bytes, "/DATA/Nope", -1));
    EXPECT_EQ(db.ErrorText(), "Table/Variable not found. (/DATA/Nope)");
}

TEST_F(DbEcuTest, ExportedDataHoldsFileInfoAndImportsBack)
{
    TDbEcu source;
    LoadStandard(source);
    source.FileInfo()->AddNode("CLIENT", "Workshop");
    const std::string out = FilePath("out.ecu");
    // Exporting rewrites FILE-INFO/FILENAME in the source to the exported file's name and keeps
    // the other FILE-INFO entries, such as CLIENT.
    ASSERT_TRUE(source.ExportData(out, "/DATA")) << source.ErrorText();
    EXPECT_EQ(source.FileInfo()->ReadString("FILENAME", ""), "out.ecu");

    // The tree section holds only FILE-INFO; the data sections lie below /DATA.
    TDbTreeDocument file("ECU", 0);
    // The exported tree section holds only FILE-INFO as a single top node. The variables travel as
    // separate sections named by their paths.
    ASSERT_TRUE(file.LoadFromFile(out)) << file.ErrorText();
    ASSERT_EQ(file.Count(), 1);
    EXPECT_EQ(file.Items(0)->Name(), "FILE-INFO");
    EXPECT_EQ(file.ReadString("/FILE-INFO/FILENAME", ""), "out.ecu");
    EXPECT_EQ(file.ReadString("/FILE-INFO/CLIENT", ""), "Workshop");
    TDocument document;
    ASSERT_TRUE(document.LoadFromFile(out));
    EXPECT_GE(document.IndexOf("/DATA/Speed"), 0);
    EXPECT_GE(document.IndexOf("/DATA/CAL/K"), 0);

    TDbEcu target;
    LoadStandard(target);
    // The target's values are changed first, so the checks after the import show they were
    // overwritten from the file.
    target.SetFloat("/DATA/Speed", 1);
    target.SetText("/DATA/CAL/K", "99");
    ASSERT_TRUE(target.ImportData(out, "/DATA")) << target.ErrorText();
    EXPECT_DOUBLE_EQ(target.GetFloat("/DATA/Speed"), 50.0);
    EXPECT_EQ(target.GetText("/DATA/CAL/K"), "11");

    // "/DATA/CALX" does not lie below "/DATA/CAL".
    target.SetText("/DATA/CALX/K", "99");
    // Only sections below /DATA/CAL may be imported here, so CALX/K keeps the 99 written above.
    target.SetText("/DATA/CAL/K", "98");
    ASSERT_TRUE(target.ImportData(out, "/DATA/CAL"));
    EXPECT_EQ(target.GetText("/DATA/CAL/K"), "11");
    EXPECT_EQ(target.GetText("/DATA/CALX/K"), "99");

    // Sections under another node: nothing loaded.
    EXPECT_FALSE(target.ImportData(out, "/OTHER"));
    TDbEcu other;
    LoadStandard(other);
    const std::string cal = FilePath("cal.ecu");
    ASSERT_TRUE(source.ExportData(cal, "/DATA/CAL"));
    // A file whose sections lie under /DATA/CAL gives nothing to import at /DATA/T, and the error
    // names /DATA/T.
    EXPECT_FALSE(other.ImportData(cal, "/DATA/T"));
    EXPECT_EQ(other.ErrorText(), "Table/Variable not found. (/DATA/T)");

    EXPECT_FALSE(target.ImportData(FilePath("missing.ecu"), "/DATA"));
    EXPECT_FALSE(target.ErrorText().empty());
    // Exporting a node that does not exist fails with the not-found text.
    EXPECT_FALSE(source.ExportData(FilePath("out2.ecu"), "/NOPE"));
    EXPECT_EQ(source.ErrorText(), "Table/Variable not found. (/NOPE)");
}

TEST_F(DbEcuTest, ADatabaseFromAStreamNamesItsFile)
{
    WriteDatabase("CA12_V2.edb", "CA12_V2.edb");
    TMemoryStream stream;
    // A stream carries no path, so the file name the database reports can only come from what the
    // stream holds.
    stream.LoadFromFile(DbPath("CA12_V2.edb"));
    TDbEcu db;
    ASSERT_TRUE(db.LoadDatabaseFromStream(stream)) << db.ErrorText();
    EXPECT_TRUE(db.DatabaseLoaded);
    EXPECT_TRUE(db.DatabaseChanged);
    EXPECT_EQ(db.DatabaseFileName, "CA12_V2.edb");
    EXPECT_EQ(db.GetText("/DATA/Speed"), "50");

    TMemoryStream junk;
    junk.WriteBuffer("junk", 4);
    junk.SetPosition(0);
    // A stream that fails to load also empties a database that was loaded before, and clears its
    // file name.
    EXPECT_FALSE(db.LoadDatabaseFromStream(junk));
    EXPECT_FALSE(db.DatabaseLoaded);
    EXPECT_EQ(db.DatabaseFileName, "");
    EXPECT_EQ(db.Count(), 0);
}

TEST_F(DbEcuTest, RefreshRequestsReplaceEachOtherAndAreSeenAcrossThreads)
{
    TDbEcu db;
    const std::uint64_t start = db.RefreshTime;
    // A later request replaces an earlier one: a full request followed by a partial one leaves a
    // partial request pending.
    db.Refresh(true);
    db.Refresh(false);
    EXPECT_TRUE(db.RefreshPending);
    EXPECT_FALSE(db.RefreshAll);
    EXPECT_GT(db.RefreshTime, start);

    std::atomic<bool> done{false};
    // The writer alternates full and partial requests. Its last request (i = 9999) is partial,
    // which the checks after the loop rely on.
    std::thread writer([&] {
        for (int i = 0; i < 10000; ++i)
            db.Refresh(i % 2 == 0);
        done = true;
    });
    std::uint64_t seen = 0;
    bool monotonic = true;
    while (!done) {
        // RefreshTime is read under TGlobalLock; any read that finds it lower than the one before
        // marks it as not monotonic.
        TGlobalLock lock;
        if (db.RefreshTime < seen)
            monotonic = false;
        seen = db.RefreshTime;
    }
    writer.join();
    EXPECT_TRUE(monotonic);
    TGlobalLock lock;
    EXPECT_TRUE(db.RefreshPending);
    EXPECT_FALSE(db.RefreshAll); // the last request was partial
    // The two earlier requests plus the writer's 10,000 each raise RefreshTime by at least one.
    EXPECT_GE(db.RefreshTime, start + 10002);
}

TEST_F(DbEcuTest, LookupsWithoutAnIndexEndAtThePathWalk)
{
    TDbEcu db;
    LoadStandard(db);
    db.ReindexSize(0); // as while a loader reads
    // Even without an index, a path that exists still resolves. Missing names, plain or scoped,
    // return null.
    EXPECT_NE(db.Find("/DATA/Arr", false), nullptr);
    EXPECT_EQ(db.Find("Nope", false), nullptr);
    EXPECT_EQ(db.Find("/DATA/Nope", false), nullptr);
    int index = -1;
    EXPECT_EQ(db.FindScoped("[CAL]Nope", index), nullptr);
}

// Dashboard items are widgets each, built for every document window: a
// database past the bound is refused at load, naming the bound and the file;
// one at it loads. Nested items and pages count alike.
TEST_F(DbEcuTest, DashboardItemsPastTheBoundAreRefusedAtLoad)
{
    // With 4 fixed nodes, 1020 items give exactly 1024 and load, while 1021 give 1025 and are
    // refused.
    const int limit = 1024;
    struct Case {
        const char* file;
        int items; // below the pages, besides a group box holding one more
        bool loads;
    };
    // Two pages, a group box and the item in it: 4 nodes besides `items`.
    const Case cases[] = {{"atlimit.edb", limit - 4, true}, {"past.edb", limit - 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        {
            TDbTreeDocument doc("ECU", 0);
            BuildDatabase(doc, c.file);
            TDbNode* canvas = doc.AddNode("CANVAS");
            TDbNode* first = canvas->AddNode("TFrameCanvas");
            // The second page holds a group box with one LED inside it. The group box and that
            // nested LED count as items, alike with the pages.
            canvas->AddNode("TFrameCanvas")->AddNode("TFrameCanvasGroupBox")->AddNode("TFrameCanvasLED");
            // Each LED gets a Source child, which is not among the 4 counted nodes.
            for (int i = 0; i < c.items; ++i)
                first->AddNode("TFrameCanvasLED")->AddNode("Source", "/DATA/Speed");
            doc.Reindex();
            ASSERT_TRUE(doc.SaveToFile(DbPath(c.file), true, true)) << doc.ErrorText();
        }
        TDbEcu db;
        EXPECT_EQ(db.LoadDatabase(c.file, false), c.loads);
        if (c.loads) {
            EXPECT_TRUE(db.DatabaseLoaded);
            EXPECT_NE(db.Find("/CANVAS", false), nullptr);
        } else {
            EXPECT_TRUE(db.LoadFailed);
            EXPECT_EQ(db.Count(), 0);
            // The refusal names both the bound and the file.
            EXPECT_EQ(db.ErrorText(), "The database file \"past.edb\" is refused: its dashboard pages hold more than "
                                      "1024 items.");
        }
    }
}
