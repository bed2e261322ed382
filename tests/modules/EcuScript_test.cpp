// The module script functions against a small recording host: buffer,
// database, S-record, file and sync functions.
#include "modules/EcuScript.h"
#include "ScriptText.h"

#include "tree/ProgramFolder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using cscript::Variant;

namespace {

// A module's database as the engine sees it: values by name and byte blocks.
struct THost {
    // Read through ValueOp with operator[], so an unknown name is added with 0 and reads as 0.0;
    // SetValueOp overwrites the entry.
    std::map<std::string, double> values;
    // Byte blocks by database path: DataToStreamOp reads them, DataFromStreamOp replaces them
    // whole, and DataSizeOp takes its size from them, adding an empty block for an unknown path.
    std::map<std::string, std::string> blocks;
    // Backing store for the engine's ReadAccess and WriteAccess in the sync test, holding every
    // value as text.
    std::map<std::string, std::string> shared;
    // One entry per block transfer, "get <path> <index>" or "set <path> <index>", so a test can
    // check the order and table index of each database call.
    std::vector<std::string> calls;
    // Returned by ModuleErrorTextOp in the database test, where a failing LoadDataBase must copy
    // it into the engine's last error.
    std::string errorText = "Database XY not found";
};

// Wires the engine's database operations to the host; every lambda holds the host by reference, so
// the host must stay alive for as long as the engine calls them.
void BindDatabase(TEcuScript& engine, THost& host)
{
    engine.ValueOp = [&host](const std::string& name) { return host.values[name]; };
    engine.SetValueOp = [&host](const std::string& name, double value) { host.values[name] = value; };
    engine.DataToStreamOp = [&host](TStream& stream, const std::string& path, int index) {
        // Logged before the lookup, so a request for a missing block still shows up in calls.
        host.calls.push_back("get " + path + " " + std::to_string(index));
        const auto it = host.blocks.find(path);
        // An unknown path writes nothing to the stream and reports failure to the engine.
        if (it == host.blocks.end())
            return false;
        stream.WriteBuffer(it->second.data(), std::int64_t(it->second.size()));
        return true;
    };
    engine.DataFromStreamOp = [&host](TStream& stream, const std::string& path, int index) {
        // Takes every byte from the stream's current position to its end; for Back's buffer [2,
        // 0xAA, 0xBB] the block ends up as the two bytes AA BB, with no count byte.
        std::string bytes(static_cast<std::size_t>(stream.Size() - stream.Position()), '\0');
        stream.Read(bytes.data(), std::int64_t(bytes.size()));
        host.blocks[path] = bytes;
        host.calls.push_back("set " + path + " " + std::to_string(index));
        return true;
    };
    // The table index is ignored, and the size is the whole block's length.
    engine.DataSizeOp = [&host](const std::string& path, int) { return int(host.blocks[path].size()); };
}

// Each function exercises one group of module functions; an array written into the buffer starts
// with its element count, so [4, 1, 2, 3, 4] is four bytes, and results read from the buffer come
// back in the same shape.
const char* const kScript = R"(
variant Fill() { SetBuffer([4, 1, 2, 3, 4]); return [ReadFromBuffer(2), ReadFromBuffer(-1)]; }
variant Over() { SetBuffer([4, 1, 2, 3, 4]); return ReadFromBuffer(10); }
variant Rest() { return GetBuffer(); }
variant Table() { TableToBuffer("/DATA/T16"); return GetBuffer(); }
void Back() { SetBuffer([2, 0xAA, 0xBB]); BufferToTable("/DATA/OUT", 3); }
void Put() { SetData([3, 7, 8, 9], "/DATA/PUT"); }
variant Get() { return GetData("/DATA/T16", -1, 4); }
double Dbl() { SetValueDouble("X", 2.5); return GetValueDouble("X"); }
int S19() { return LoadS19("/FILES/FW"); }
variant Sections() { return [SectionCount(), SectionFrom(1), SectionSize(0), SectionToBuffer(2), SectionFrom(3), SectionToBuffer(-1)]; }
variant SectionBytes() { SectionToBuffer(2); return GetBuffer(); }
variant High() { return [SectionFrom(0), SectionDelete(0x80000001, 0x80000001), SectionCount()]; }
variant Defaults() { return [GetFormat("X"), GetName("X"), GetText("X"), GetValue("X"), LoadDataBase("CA12"), NewThread("/A", "Init"), GetVarOffset("/T", "V")]; }
bool Db() { return LoadDataBase("XY"); }
bool Export(string name) { return ExportData(name, "/DATA"); }
bool Import(string name) { return ImportData(name, "/DATA"); }
string Sync() { Caption = "Front"; return HWSN; }
void Bad() { Connected = "abc"; Caption = "Rear"; }
void Show() { ShowCanvas("/CANVAS/Page1"); ShowPicture("logo.jpg"); }
)";

// The engine compiles kScript in SetUp; TearDown clears the process-wide file dialog, because a
// test's dialog lambda holds locals by reference and must not outlive that test.
class EcuScriptTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Load(engine, kScript)) << TScriptEngine::GetLastError(); }
    void TearDown() override { TEcuScript::SetFileDialog(nullptr); }

    // Runs the command text, which may carry arguments after the name, such as Export "", and
    // returns its result; the failure message names the command and the engine's last error.
    Variant Call(const std::string& command)
    {
        Variant result;
        EXPECT_TRUE(engine.Call(command, result)) << command << ": " << TScriptEngine::GetLastError();
        return result;
    }

    TEcuScript engine;
    THost host;
};

} // namespace

TEST_F(EcuScriptTest, RegistersItsFunctionsVerbatimThenTheVariablesThenTheCommGroup)
{
    // The exact declaration text and category of each registered function in registration order,
    // including the odd spacing and separators, since the comparison below is verbatim.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"procedure Refresh(All: boolean)", "Orlix - Utils"},
        {"function NewThread(ScriptsPath:string; InitCmd:string):boolean", "Orlix - System"},
        {"procedure ShowPicture(PicPath:string; Ext:string='')", "Orlix - Forms"},
        {"procedure ShowCanvas(CanvasPath:string)", "Orlix - Forms"},
        {"function LocaleToGmt(LocaleTime:TDateTime):TdateTime", "Orlix - Utils"},
        {"function GmtToLocale(GmtTime:TDateTime):TdateTime", "Orlix - Utils"},
        {"function GmtNow():TdateTime", "Orlix - Utils"},
        {"procedure ClrBuffer()", "Orlix - Buffer"},
        {"procedure BufferPos(Position:integer)", "Orlix - Buffer"},
        {"function GetBuffer(Size:integer=-1):array", "Orlix - Buffer"},
        {"procedure SetBuffer(Data:array)", "Orlix - Buffer"},
        {"procedure WriteToBuffer(Data:array)", "Orlix - Buffer"},
        {"function ReadFromBuffer(Size:integer):array", "Orlix - Buffer"},
        {"procedure BufferToTable(TableName:string; TableIndex: integer=-1)", "Orlix - Buffer"},
        {"procedure TableToBuffer(TableName:string; TableIndex: integer=-1)", "Orlix - Buffer"},
        {"function GetDataSize(TableName: string; TableIndex: integer=-1):integer", "Orlix - Database"},
        {"function GetData(TableName: string; TableIndex: integer=-1; Size: integer=-1):array", "Orlix - Database"},
        {"procedure SetData(Data: array; TableName: string; TableIndex: integer=-1)", "Orlix - Database"},
        {"function GetValue(VarName: string):string", "Orlix - Database"},
        {"procedure SetValue(VarName: string; Value: string)", "Orlix - Database"},
        {"function GetValueDouble(VarName: string;):double", "Orlix - Database"},
        {"procedure SetValueDouble(VarName: string; Value: double)", "Orlix - Database"},
        {"function GetVarOffset(TableName: string, VarName: string):integer", "Orlix - Database"},
        {"function GetFormat(VarName: string):string", "Orlix - Database"},
        {"function GetName(VarName: string):string", "Orlix - Database"},
        {"function GetText(VarName: string):string", "Orlix - Database"},
        {"function GetReadCounter(VarName: string):integer", "Orlix - Database"},
        {"function GetChangeCounter(VarName: string):integer", "Orlix - Database"},
        {"function LoadDataBase(BaseName: string):boolean", "Orlix - Database"},
        {"function LoadDataBaseFromBuffer():boolean", "Orlix - Database"},
        {"function ImportData(FileName: string; NodeName: string):boolean", "Orlix - Database"},
        {"function ExportData(FileName: string; NodeName: string):boolean", "Orlix - Database"},
        {"function LoadS19(VarName: string):integer", "Orlix - HexS19"},
        {"function SectionDelete(From: integer, To: integer):boolean", "Orlix - HexS19"},
        {"function SectionCount():integer", "Orlix - HexS19"},
        {"function SectionSize(Index: integer):integer", "Orlix - HexS19"},
        {"function SectionFrom(Index: integer):integer", "Orlix - HexS19"},
        {"function SectionToBuffer(Index: integer):boolean", "Orlix - HexS19"},
        {"function  Execute(EcuIndex:integer; Cmd:string):integer", "Orlix - Network"},
        {"function  SetCan(BaudRate: integer; CanIdMode: integer):integer", "Orlix - Comm"},
    };
    TEcuScript fresh;
    EXPECT_EQ(fresh.Name, "Ecu");
    const cscript::SymbolList symbols = fresh.GetScript()->Symbols();
    const auto& functions = symbols.functions;
    std::size_t first = 0;
    // Skips the functions registered before ours by locating the first expected declaration.
    while (first < functions.size() && functions[first].declaration != expected[0].first)
        ++first;
    ASSERT_GT(first, 0u); // the threaded engine's functions come first
    ASSERT_EQ(functions.size(), first + 38 + 10); // 38 of ours, Execute and 9 Comm functions
    // Checks position, declaration and category for every listed function, and that none has a
    // description.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(functions[first + i].declaration, expected[i].first);
        EXPECT_EQ(functions[first + i].category, expected[i].second);
        EXPECT_EQ(functions[first + i].description, "");
    }
    // No declaration may mention NewECU or SetECU anywhere among the engine's functions.
    for (const auto& f : functions) {
        EXPECT_EQ(f.declaration.find("NewECU"), std::string::npos);
        EXPECT_EQ(f.declaration.find("SetECU"), std::string::npos);
    }
    // The four info variables must appear with these types and in this order.
    std::vector<std::pair<std::string, std::string>> variables;
    for (const auto& v : symbols.variables)
        variables.emplace_back(v.name, v.typeName);
    EXPECT_EQ(variables, (std::vector<std::pair<std::string, std::string>>{
                             {"Connected", "boolean"}, {"Locked", "boolean"}, {"Caption", "string"}, {"HWSN", "string"}}));
}

TEST_F(EcuScriptTest, TheBufferIsBuiltAndTakenApartWithinOneCall)
{
    BindDatabase(engine, host);
    // ReadFromBuffer(2) on bytes 1 2 3 4 gives [2, 1, 2], and ReadFromBuffer(-1) then gives the
    // rest, [2, 3, 4].
    const Variant parts = Call("Fill");
    EXPECT_EQ(ArrayInts(parts.At(0)), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(ArrayInts(parts.At(1)), (std::vector<int>{2, 3, 4}));

    // Asking for 10 of 4 bytes still reports a count of 4, but the array has slots up to index 10,
    // with the missing bytes set to zero.
    const Variant over = Call("Over");
    EXPECT_EQ(over.At(0).ToInt32(), 4);
    EXPECT_EQ(over.HighBound(), 10);
    EXPECT_EQ(ArrayInts(over), (std::vector<int>{4, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));

    // Every call starts with an empty buffer.
    EXPECT_EQ(ArrayInts(Call("Rest")), (std::vector<int>{0, 0, 0}));

    // Sixteen bytes of 5: TableToBuffer fills the buffer from this block, so GetBuffer reports a
    // count of 16 and a high bound of 16.
    host.blocks["/DATA/T16"] = std::string(16, '\x05');
    const Variant table = Call("Table");
    EXPECT_EQ(table.At(0).ToInt32(), 16);
    EXPECT_EQ(table.HighBound(), 16);

    // BufferToTable hands the buffer's data bytes to DataFromStreamOp with table index 3.
    Call("Back");
    EXPECT_EQ(host.blocks["/DATA/OUT"], "\xAA\xBB");
    Call("Put");
    EXPECT_EQ(host.blocks["/DATA/PUT"], "\x07\x08\x09");
    // GetData with a size of 4 returns only the first four of the block's sixteen bytes, after the
    // count.
    EXPECT_EQ(ArrayInts(Call("Get")), (std::vector<int>{4, 5, 5, 5, 5}));
    // Table and Get each read the block with index -1; Back writes with index 3 and Put with -1.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"get /DATA/T16 -1", "set /DATA/OUT 3", "set /DATA/PUT -1",
                                                    "get /DATA/T16 -1"}));
}

TEST_F(EcuScriptTest, ValuesTravelInDisplayUnits)
{
    BindDatabase(engine, host);
    // SetValueDouble stores 2.5 through SetValueOp, and GetValueDouble reads the same value back
    // through ValueOp.
    EXPECT_DOUBLE_EQ(Call("Dbl").ToDouble(), 2.5);
    EXPECT_DOUBLE_EQ(host.values["X"], 2.5);
}

TEST_F(EcuScriptTest, SRecordSectionsAreReadFromAVariable)
{
    BindDatabase(engine, host);
    // Three S1 records with gaps between them: three sections.
    host.blocks["/FILES/FW"] = "S0030000FC\r\nS1061000010203E3\r\nS1062000040506CA\r\nS10530000708BB\r\nS9030000FC\r\n";
    // The loader returns the number of sections found.
    EXPECT_EQ(Call("S19").ToInt32(), 3);
    // The array holds the section count, the second section's start, the first section's size, and
    // further section results; SectionFrom(3) and SectionToBuffer(-1) name sections that do not
    // exist and give 0.
    EXPECT_EQ(ArrayInts(Call("Sections")), (std::vector<int>{3, 0x2000, 3, 2, 0, 0}));
    // Section 2 copied to the buffer reads back as a count of 2 followed by its bytes.
    EXPECT_EQ(ArrayInts(Call("SectionBytes")), (std::vector<int>{2, 7, 8}));

    // High addresses come back non-negative and go in unchanged.
    host.blocks["/FILES/FW"] = "S30980000000AABBCCDD68\r\n";
    EXPECT_EQ(Call("S19").ToInt32(), 1);
    const Variant high = Call("High");
    // Read as a 64-bit value, so a start at or above 0x80000000 does not turn negative.
    EXPECT_EQ(high.At(0).ToInt64(), 0x80000000LL);
    EXPECT_TRUE(high.At(1).ToBool());
    // Deleting one address inside the only section leaves a part before and a part after it, so
    // the count rises from 1 to 2.
    EXPECT_EQ(high.At(2).ToInt32(), 2);

    // A damaged image is refused even when a termination record follows.
    host.blocks["/FILES/FW"] = "S0030000FC\r\nS1061000010203E3\r\nS1062000040506CB\r\nS9030000FC\r\n";
    // One bad checksum makes the whole load return 0, and the error names the damaged line.
    EXPECT_EQ(Call("S19").ToInt32(), 0);
    EXPECT_EQ(TScriptEngine::GetLastError(), "Bad S-record checksum (line 3)");
    // A failed load leaves no sections behind from the previous image.
    EXPECT_EQ(ArrayInts(Call("Sections")).at(0), 0);

    // A line that begins like a record but cannot be read names its line,
    // also when a bad checksum follows it; a byte-order mark and a lower-case
    // record before it are read.
    host.blocks["/FILES/FW"] =
        "\xEF\xBB\xBFS0030000FC\r\ns1061000010203E3\r\nSX062000040506CA\r\nS1062000040506CB\r\n";
    EXPECT_EQ(Call("S19").ToInt32(), 0);
    EXPECT_EQ(TScriptEngine::GetLastError(), "Bad S-record (line 3)");
    host.blocks["/FILES/FW"] = "\xEF\xBB\xBFs1061000010203E3\r\n S1062000040506CA \r\n";
    // Spaces before and after a record and a lower-case type letter are accepted, so both records
    // load.
    EXPECT_EQ(Call("S19").ToInt32(), 2);
}

TEST_F(EcuScriptTest, FunctionsWithoutTheirOperationAnswerTheIntegerZero)
{
    // An engine with the database operations only, as NewThread makes.
    BindDatabase(engine, host);
    // Format, name, text, value, database load, thread start and variable offset have no operation
    // bound here, so each must answer the integer 0, not false or an empty string.
    const Variant defaults = Call("Defaults");
    for (std::int64_t i = 0; i <= defaults.HighBound(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(defaults.At(i).IsInteger());
        EXPECT_EQ(defaults.At(i).ToInt32(), 0);
    }
    // With no image loaded, every section query gives 0.
    EXPECT_EQ(ArrayInts(Call("Sections")), (std::vector<int>{0, 0, 0, 0, 0, 0})); // no image loaded
}

TEST_F(EcuScriptTest, LoadDataBaseFailureCopiesTheModulesErrorText)
{
    // Accepts only the name "CA12" with the second argument true, so loading "XY" fails.
    engine.LoadDatabaseOp = [](const std::string& name, bool latest) { return name == "CA12" && latest; };
    engine.ModuleErrorTextOp = [this] { return host.errorText; };
    EXPECT_FALSE(Call("Db").ToBool());
    EXPECT_EQ(TScriptEngine::GetLastError(), "Database XY not found");
}

TEST_F(EcuScriptTest, FileDataAsksForANameAndCancelMeansSuccess)
{
    std::vector<std::string> exported;
    engine.ExportOp = [&](const std::string& file, const std::string& node) {
        exported.push_back(file + "|" + node);
        return true;
    };
    engine.ImportOp = [](const std::string&, const std::string&) { return false; };
    engine.ModuleErrorTextOp = [] { return std::string("Table/Variable not found. (/DATA)"); };
    std::vector<bool> asked;
    // A dialog that returns an empty name is a cancel: Export then succeeds without calling
    // ExportOp, and the dialog is asked with true for saving.
    TEcuScript::SetFileDialog([&](bool save) {
        asked.push_back(save);
        return std::string();
    });
    EXPECT_TRUE(Call("Export \"\"").ToBool());
    EXPECT_TRUE(exported.empty());
    EXPECT_EQ(asked, (std::vector<bool>{true}));

    // With an empty name argument, the dialog's choice is passed to ExportOp unchanged.
    TEcuScript::SetFileDialog([&](bool save) {
        asked.push_back(save);
        return std::string("/tmp/chosen.ecu");
    });
    EXPECT_TRUE(Call("Export \"\"").ToBool());
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    // A name starting with ".\" is resolved against the program folder, and its backslashes become
    // slashes.
    EXPECT_TRUE(Call("Export \".\\Ecu Files\\a.ecu\"").ToBool());
    // Clears the program folder again so later tests do not resolve names against the temporary
    // directory.
    SetProgramFolder(QString());
    EXPECT_EQ(exported, (std::vector<std::string>{"/tmp/chosen.ecu|/DATA",
                                                  folder.path().toStdString() + "/Ecu Files/a.ecu|/DATA"}));

    // A name given in the call skips the dialog, so asked keeps its two entries, and the failure
    // copies the module's error text.
    EXPECT_FALSE(Call("Import \"in.ecu\"").ToBool());
    EXPECT_EQ(TScriptEngine::GetLastError(), "Table/Variable not found. (/DATA)");
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(EcuScriptTest, SharedVariablesAreExchangedOncePerSyncRequest)
{
    // Both accessors go through host.shared, so the test can see exactly what the engine
    // exchanged.
    engine.ReadAccess = [this](const std::string& name) { return host.shared[name]; };
    engine.WriteAccess = [this](const std::string& name, const std::string& value) { host.shared[name] = value; };
    host.shared["HWSN"] = "SN1";

    // No sync pending: nothing travels.
    EXPECT_EQ(Call("Sync").ToString(), "");
    EXPECT_EQ(host.shared.count("Caption"), 0u);

    // With a sync pending, the call reads HWSN from the shared values, writes back Caption and
    // both booleans as "false", and then clears the flag.
    engine.SyncFlag = true;
    EXPECT_EQ(Call("Sync").ToString(), "SN1");
    EXPECT_EQ(host.shared["Caption"], "Front");
    EXPECT_EQ(host.shared["Connected"], "false");
    EXPECT_EQ(host.shared["Locked"], "false");
    EXPECT_FALSE(engine.SyncFlag);

    // A value that is no boolean keeps the shared values as they were.
    engine.SyncFlag = true;
    // The return value is ignored, since Bad assigns a non-boolean, and the test only checks the
    // shared values and the flag afterwards.
    Variant result;
    engine.Call("Bad", result);
    EXPECT_EQ(host.shared["Caption"], "Front");
    EXPECT_EQ(host.shared["Connected"], "false");
    EXPECT_FALSE(engine.SyncFlag);
}

TEST_F(EcuScriptTest, PagesAndPicturesGoToTheMainThread)
{
    BindDatabase(engine, host);
    // The picture's bytes are read from the "/FILES/<name>/DATA" block, and the viewer gets them
    // together with the extension ".jpg".
    host.blocks["/FILES/logo.jpg/DATA"] = "JPEGBYTES";
    std::vector<std::string> shown;
    engine.ShowPageOp = [&](const std::string& path) { shown.push_back("page " + path); };
    TEcuScript::SetPictureViewer([&](const std::vector<std::uint8_t>& bytes, const std::string& ext) {
        shown.push_back("picture " + std::string(bytes.begin(), bytes.end()) + " " + ext);
    });
    Call("Show"); // on the main thread without a queue: shown at once
    // Removes the process-wide viewer before its lambda's captured vector goes out of scope.
    TEcuScript::SetPictureViewer(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{"page /CANVAS/Page1", "picture JPEGBYTES .jpg"}));
}
