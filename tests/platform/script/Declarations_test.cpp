// Every declaration text that the script engines register parses, registers
// and can be called from a script with its defaults filled in.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/script/Declaration.h"
#include "platform/script/Interpreter.h"

using cscript::Declaration;
using cscript::Interpreter;
using cscript::TypeKind;
using cscript::Variant;

namespace {

// Pairs a declaration text with the category passed to AddMethod. The same pair is later looked
// for, unchanged, among the interpreter's registered symbols.
struct DeclCase {
  const char* text;
  const char* category;
};

// The declaration texts of the engines, character for character.
const DeclCase kDeclarations[] = {
    {"procedure Terminate(ErrorMessage: string)", "Orlix - System"},
    {"procedure Sleep(Delay: integer)", "Orlix - System"},
    {"function  NewTimer(Cmd: string; Delay: integer; FineAdjust: boolean=true):integer", "Orlix - System"},
    {"function  NewTimer2(Cmd: string; Delay: integer; Count: integer; FineAdjust: boolean=true):integer", "Orlix - System"},
    {"procedure DeleteTimer(Handle: integer)", "Orlix - System"},
    {"procedure DeleteTimers()", "Orlix - System"},
    {"function  Call(CmdLine: string; ThreadIndex: integer = 0):boolean", "Orlix - System"},
    {"procedure LogLine(Line: string)", "Orlix - System"},
    {"function Floor(e: extended):integer", "Orlix - System"},
    {"procedure InitProgress(From: integer; To: integer; Title: string=''; Msg: string='')", "Orlix - Forms"},
    {"procedure Progress(Percent: integer; Msg: string='')", "Orlix - Forms"},
    {"procedure ShowMessage(Msg: string='')", "Orlix - Forms"},
    {"function  ShowYesNo(Prompt: string):boolean", "Orlix - Forms"},
    {"function  ShowOkCancel(Prompt: string):boolean", "Orlix - Forms"},
    {"function  ShowInputBox(Caption: string; Prompt: string; Default: string)", "Orlix - Forms"},
    {"procedure SetProperty(Name: string; Value: string)", "Orlix - Forms"},
    {"function NewECU(Type:string; Hint:string; Visible:boolean=true):integer", "Orlix - Network"},
    {"function SetECU(EcuIndex:integer; TxCanId:integer; RxCanId:integer; RxMask:integer; Source:integer=0; Target:integer=0):integer", "Orlix - Network"},
    {"function  Execute(EcuIndex:integer; Cmd:string):integer", "Orlix - Network"},
    {"function  SetCan(BaudRate: integer; CanIdMode: integer):integer", "Orlix - Comm"},
    {"function  OpenCanChannel(TxCanId: integer; RxCanId: integer; RxMask: integer; CanIdMode: integer=-1):integer", "Orlix - Comm"},
    {"function  OpenKwpChannel(TxCanId: integer; RxCanId: integer; RxMask: integer; Source: integer; Target: integer):integer", "Orlix - Comm"},
    {"procedure SetChannel(Channel: integer; TimeOut: integer; IncRxCanId: boolean; RxQueueSize: integer=-1)", "Orlix - Comm"},
    {"procedure AcquireChannel(Channel: integer)", "Orlix - Comm"},
    {"procedure ReleaseChannel(Channel: integer)", "Orlix - Comm"},
    {"function  Send(Channel: integer; BufferOut: array):boolean", "Orlix - Comm"},
    {"function  Receive(Channel: integer):array", "Orlix - Comm"},
    {"function  SendReceive(Channel: integer; BufferOut: array):array", "Orlix - Comm"},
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
};

// Each engine text must parse with no error and give a non-empty name. The count check keeps the
// table in step with the 66 that the callable test expects from the handler map and the symbol
// list.
TEST(Declarations, AllEngineTextsParse) {
  for (const auto& c : kDeclarations) {
    Declaration d;
    std::string err;
    // The text and the parser's error are streamed, so a failure names the declaration that broke
    // and the reason.
    EXPECT_TRUE(cscript::ParseDeclaration(c.text, d, err)) << c.text << ": " << err;
    EXPECT_FALSE(d.name.empty()) << c.text;
  }
  // std::size counts the table's entries at compile time, so adding or removing a row without
  // updating the other 66s fails here first.
  EXPECT_EQ(std::size(kDeclarations), 66u);
}

// Registers every text with one shared handler and builds a script function "all" that calls each
// method once. Only the parameters without defaults are passed, so the handler's arguments show
// which defaults the interpreter filled in.
TEST(Declarations, AllEngineTextsRegisterAndAreCallable) {
  Interpreter in;
  // Keyed by the name the handler receives, so map size counts distinct names. A later call to the
  // same name replaces the earlier arguments.
  std::map<std::string, std::vector<Variant>> calls;
  std::string script = "void all() {\n";
  for (const auto& c : kDeclarations) {
    // ASSERT stops at the first text that fails to register, and ErrorMessage gives the reason.
    // The empty last argument is passed as it stands.
    ASSERT_TRUE(in.AddMethod(
        c.text,
        [&calls](const std::string& name, std::span<Variant> args) {
          // A span does not own its elements, so the arguments are copied into the map to be
          // checked after the script returns.
          calls[name].assign(args.begin(), args.end());
          // The same value is returned whatever result the declaration names; only the arguments
          // are checked.
          return Variant(0);
        },
        c.category, ""))
        << c.text << ": " << in.ErrorMessage();
    // Parsed again to get the name and the parameter list from which the call text is built.
    Declaration d;
    std::string err;
    ASSERT_TRUE(cscript::ParseDeclaration(c.text, d, err));
    // Pass only the arguments without a default.
    std::string call = "  " + d.name + "(";
    bool first = true;
    for (const auto& p : d.params) {
      // Stopping at the first default relies on defaults only coming last, which the malformed
      // case "a = 1; b" enforces. NewTimer(Cmd, Delay, FineAdjust=true) becomes NewTimer("s", 7).
      if (p.hasDefault) break;
      if (!first) call += ", ";
      first = false;
      // Gives one literal per parameter kind. Kinds not listed, integer among them, get 7.
      // TDateTime and extended parameters take 1.5 when they parse as Double.
      switch (p.type) {
        case TypeKind::String: call += "\"s\""; break;
        case TypeKind::Bool: call += "true"; break;
        case TypeKind::Double: call += "1.5"; break;
        case TypeKind::Array: call += "[1, 2]"; break;
        default: call += "7"; break;
      }
    }
    // Each call goes on its own line inside the body of "all".
    script += call + ");\n";
  }
  script += "}\n";
  // The whole script is pushed as one entry of Lines.
  in.Lines().push_back(script);
  // ErrorPosition locates a compile failure within the generated script.
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage() << " at " << in.ErrorPosition();
  // Runs the 66 calls in table order; every handler call overwrites its own map entry.
  in.CallFunction("all");
  // Sixty-six distinct names means every method was reached and no two texts share a name.
  EXPECT_EQ(calls.size(), 66u);
  // The handler receives the name in capitals and every declared argument.
  ASSERT_TRUE(calls.count("NEWTIMER"));
  // Cmd and Delay were passed, and the third argument is FineAdjust's default, true.
  ASSERT_EQ(calls["NEWTIMER"].size(), 3u);
  EXPECT_TRUE(calls["NEWTIMER"][2].IsBoolean());
  EXPECT_TRUE(calls["NEWTIMER"][2].RawBool());
  // From and To were passed; Title and Msg default to '', so element 2 is an empty string.
  ASSERT_EQ(calls["INITPROGRESS"].size(), 4u);
  EXPECT_EQ(calls["INITPROGRESS"][2].RawString(), "");
  // CanIdMode was not passed, so element 3 is its default of -1.
  EXPECT_EQ(calls["OPENCANCHANNEL"][3].RawInt(), -1);
  // The comma between parameters still gives two arguments.
  EXPECT_EQ(calls["GETVAROFFSET"].size(), 2u);
  EXPECT_EQ(calls["SECTIONDELETE"].size(), 2u);
  // The stray semicolon in "VarName: string;" adds no parameter.
  EXPECT_EQ(calls["GETVALUEDOUBLE"].size(), 1u);
  EXPECT_EQ(calls["CALL"][1].RawInt(), 0);
  EXPECT_EQ(calls["DELETETIMERS"].size(), 0u);
  // Floor's extended parameter is received as a double, because the literal 1.5 was sent for it.
  EXPECT_TRUE(calls["FLOOR"][0].IsDouble());
  EXPECT_TRUE(calls["SEND"][1].IsArray());
  EXPECT_EQ(calls["GETDATA"][2].RawInt(), -1);
  // The texts are kept unchanged for the function tree.
  auto symbols = in.Symbols();
  std::size_t found = 0;
  // A function counts only if both its text and its category match, character for character.
  for (const auto& c : kDeclarations)
    for (const auto& f : symbols.functions)
      if (f.declaration == c.text && f.category == c.category) ++found;
  EXPECT_EQ(found, 66u);
}

// Checks, for each text, whether it is a function, its name, its result kind and its parameter
// names in order.
TEST(Declarations, ParsedDetails) {
  struct Expect {
    const char* text;
    bool isFunction;
    const char* name;
    std::vector<std::string> params;
    TypeKind result;
  };
  // Beyond the engine texts, this covers "a, b: integer" sharing one type, a const parameter, and
  // a function with no parentheses. integer maps to Int, TDateTime and double to Double, a
  // function with no result to Variant, and a procedure to Void.
  const Expect cases[] = {
      {"procedure Terminate(ErrorMessage: string)", false, "Terminate", {"ErrorMessage"}, TypeKind::Void},
      {"function  ShowInputBox(Caption: string; Prompt: string; Default: string)", true, "ShowInputBox",
       {"Caption", "Prompt", "Default"}, TypeKind::Variant},
      {"function NewECU(Type:string; Hint:string; Visible:boolean=true):integer", true, "NewECU",
       {"Type", "Hint", "Visible"}, TypeKind::Int},
      {"function LocaleToGmt(LocaleTime:TDateTime):TdateTime", true, "LocaleToGmt", {"LocaleTime"},
       TypeKind::Double},
      {"function GmtNow():TdateTime", true, "GmtNow", {}, TypeKind::Double},
      {"function GetValueDouble(VarName: string;):double", true, "GetValueDouble", {"VarName"}, TypeKind::Double},
      {"function SectionDelete(From: integer, To: integer):boolean", true, "SectionDelete", {"From", "To"},
       TypeKind::Bool},
      {"function  Receive(Channel: integer):array", true, "Receive", {"Channel"}, TypeKind::Array},
      {"procedure Pair(a, b: integer; const c: string)", false, "Pair", {"a", "b", "c"}, TypeKind::Void},
      {"function Now: TDateTime", true, "Now", {}, TypeKind::Double},
  };
  for (const auto& c : cases) {
    Declaration d;
    std::string err;
    ASSERT_TRUE(cscript::ParseDeclaration(c.text, d, err)) << c.text << ": " << err;
    EXPECT_EQ(d.isFunction, c.isFunction) << c.text;
    EXPECT_EQ(d.name, c.name) << c.text;
    EXPECT_EQ(d.result, c.result) << c.text;
    // ASSERT before the loop, so the indexing below never reads past d.params.
    ASSERT_EQ(d.params.size(), c.params.size()) << c.text;
    for (std::size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(d.params[i].name, c.params[i]) << c.text;
  }
}

// Each malformed text must fail with a non-empty error, and AddMethod must refuse it too.
TEST(Declarations, MalformedTextsAreRejected) {
  // In order: empty text, an unknown keyword, no name, no colon, an unknown type, an unclosed
  // parenthesis, a procedure with a result, an unterminated string default, a default before a
  // plain parameter, a repeated name, and trailing words.
  const char* bad[] = {
      "",
      "proc Foo()",
      "function (a: integer)",
      "function F(a integer)",
      "function F(a: widget)",
      "function F(a: integer",
      "procedure P():integer",
      "function F(a: integer = 'x)",
      "function F(a: integer = 1; b: integer)",
      "function F(a: integer; a: string)",
      "function F() trailing",
  };
  for (const char* t : bad) {
    Declaration d;
    std::string err;
    EXPECT_FALSE(cscript::ParseDeclaration(t, d, err)) << t;
    EXPECT_FALSE(err.empty()) << t;
    Interpreter in;
    // Called with only the text and a handler; registration must fail before the handler is ever
    // used.
    EXPECT_FALSE(in.AddMethod(t, [](const std::string&, std::span<Variant>) { return Variant(); })) << t;
  }
}

}  // namespace
