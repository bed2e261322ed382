/*
 * Builds the list of hostile inputs. Each shape pairs a Make function with a Run function. Make
 * writes a small file in one of the program's formats: a compressed module database, a user list,
 * script text or stored script code. Run reads that file through the program's own loader,
 * compiler or saver between TMeasure::Begin and End. Database makers build tree text in a
 * TDatabaseText, and WriteDatabase stores it and notes its inflated size in a "content" file that
 * the Run side reads back for Begin. Shapes from other files join through TShapeGroup
 * constructors, which append to one static list that HostileShapes copies after its own entries.
 */
#include "Shapes.h"

#include "modules/DbEcu.h"
#include "platform/script/Interpreter.h"
#include "tree/DbTreeConfig.h"
#include "tree/DbNode.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbXml.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

// ---- Files -------------------------------------------------------------------

std::int64_t FileBytes(const std::string& path)
{
    // file_size reports failure through the error code instead of throwing, so an unreadable or
    // missing file gives -1 rather than an exception.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

void WriteText(const std::string& path, const std::string& text)
{
    // Binary mode writes the text byte for byte. The stream is checked only once, after the write,
    // so a failed open and a failed write end in the same exception.
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> ScriptLines(const std::string& path)
{
    std::vector<std::string> lines;
    // getline drops each newline. A file that cannot be opened gives an empty list, not an error.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file through stream iterators; a missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes a compressed input inflates to, noted beside it when it is made,
// so that the measured process need not inflate it twice.
void NoteContent(const std::string& folder, std::int64_t bytes)
{
    // There is one note per folder, and a later note overwrites an earlier one.
    WriteText(folder + "/content", std::to_string(bytes));
}

std::int64_t NotedContent(const std::string& folder)
{
    const std::string text = ReadText(folder + "/content");
    // A missing or empty note gives -1. Text that does not start with a number makes stoll throw.
    return text.empty() ? -1 : std::stoll(text);
}

// ---- Module databases ----------------------------------------------------------

constexpr const char* kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The tree text of a module database named `name`: the root, the file
// information the loader checks, then the body and the root's end.
class TDatabaseText {
public:
    TDatabaseText(const std::string& name, std::size_t reserve)
    {
        // The 256 spare bytes cover the prolog, the file information and the closing tag on top of
        // the maker's estimate for its body.
        Text.reserve(reserve + 256);
        Text += kProlog;
        // FILENAME is the name plus ".edb", the same file name that DatabasePath builds, so the
        // information matches the file the text is stored in.
        Text += "<ECU><FILE-INFO><FILENAME>" + name + ".edb</FILENAME></FILE-INFO>";
    }
    std::string Text;
};

// Stores the text as the "XML" section of a compressed, enciphered container
// in the program folder's "Databases", where the program looks for it.
void WriteDatabase(const std::string& folder, const std::string& name, std::string text)
{
    // The root is closed here, so makers append only body elements to Text.
    text += "</ECU>";
    std::filesystem::create_directories(folder + "/Databases");
    TDocument document;
    document.AddSectionData("XML", text.data(), static_cast<std::int64_t>(text.size()));
    // The content size is read from the document's data stream once the section is added and
    // before the save; it is the figure later passed to Begin as contentBytes.
    const std::int64_t content = document.DataStream().Size();
    // Gives up the tree text's memory before the save, so the large string is not held while the
    // file is written.
    text = std::string();
    if (!document.SaveToFile(folder + "/Databases/" + name + ".edb", true))
        throw std::runtime_error(document.ErrorText);
    // The note is written only after a successful save, so a throw above leaves no content file.
    NoteContent(folder, content);
}

std::string DatabasePath(const std::string& folder, const std::string& name)
{
    return folder + "/Databases/" + name + ".edb";
}

// The module's own loader: a module database with its tables expanded and its
// index, as a module reads the database it connects with.
void LoadDatabase(const std::string& folder, const std::string& name, TMeasure& measure)
{
    // LoadDatabase is given only the database's name, so the program folder is pointed at the
    // shape's folder first.
    SetProgramFolder(QString::fromStdString(folder));
    TDbEcu database(true);
    // Begin comes after the TDbEcu is constructed, so only the LoadDatabase call falls inside the
    // measure.
    measure.Begin(FileBytes(DatabasePath(folder, name)), NotedContent(folder));
    const bool loaded = database.LoadDatabase(name, false);
    // A refusal is reported as an outcome carrying the database's reason, not thrown.
    measure.End(loaded ? "loaded" : "refused: " + database.ErrorText());
}

// A good load of the database, then its Clear measured (what every refused,
// failed or replaced database goes through).
void ClearDatabase(const std::string& folder, const std::string& name, TMeasure& measure)
{
    SetProgramFolder(QString::fromStdString(folder));
    TDbEcu database(true);
    // The setup load runs outside the measure. If it fails, Begin and End are still called so the
    // shape reports why rather than nothing.
    if (!database.LoadDatabase(name, false)) {
        measure.Begin(FileBytes(DatabasePath(folder, name)), NotedContent(folder));
        measure.End("not loaded: " + database.ErrorText());
        return;
    }
    measure.Begin(FileBytes(DatabasePath(folder, name)), NotedContent(folder));
    database.Clear();
    // A Count of zero after Clear is what marks the clear as done.
    measure.End(database.Count() == 0 ? "cleared" : "NOT CLEARED");
}

std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    // Reserving the final size lets the loop append without reallocating; "<A></A>" 300,000 times
    // reserves 2,100,000 bytes.
    text.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// `levels` nested elements named with `nameBytes` letters, each closed by the
// short end tag the reader takes ("</>": end tags are not compared), with
// `inner` at the bottom.
void AppendDeep(std::string& text, int levels, std::size_t nameBytes, const std::string& inner)
{
    // Every level uses the same name of nameBytes 'N's.
    const std::string name(nameBytes, 'N');
    // With levels 2, nameBytes 1 and inner "x", the text is "<N><N>x</></>".
    for (int i = 0; i < levels; ++i) {
        text += '<';
        text += name;
        text += '>';
    }
    text += inner;
    for (int i = 0; i < levels; ++i)
        text += "</>";
}

// Counts for the database shapes. Each maker's reserve multiplies its count by the bytes of its
// repeated piece, as kChildren * 7 does for "<A></A>".
constexpr int kChildren = 300000;
constexpr int kGoodChildren = 100000;
constexpr int kTables = 100000;
constexpr int kDeepLevels = 990;
constexpr int kDeepSiblings = 2000;
constexpr int kManySiblings = 1000000;

void MakeChildrenThenClaim(const std::string& folder)
{
    TDatabaseText db("children", kChildren * 7);
    db.Text += Repeated("<A></A>", kChildren);
    // 100,000,000 bytes: beyond what one variable may claim.
    db.Text += "<VAR><NAME>Claim</NAME><TYPE>UINT8</TYPE><ARRAY>100000000</ARRAY></VAR>";
    WriteDatabase(folder, "children", std::move(db.Text));
}

void MakeGoodChildren(const std::string& folder)
{
    TDatabaseText db("children", kGoodChildren * 7);
    db.Text += Repeated("<A></A>", kGoodChildren);
    WriteDatabase(folder, "children", std::move(db.Text));
}

void MakeTables(const std::string& folder)
{
    // "<TABLE><ARRAY>2</ARRAY></TABLE>" is 31 bytes, hence kTables * 31.
    TDatabaseText db("tables", kTables * 31);
    db.Text += Repeated("<TABLE><ARRAY>2</ARRAY></TABLE>", kTables);
    WriteDatabase(folder, "tables", std::move(db.Text));
}

// One table of a hundred variables repeated 999 times: near what one table's
// repeats may claim.
void MakeTableCopies(const std::string& folder)
{
    // Each "<VAR><NAME>V</NAME><TYPE>UINT8</TYPE></VAR>" is 43 bytes, under the 60 allowed per
    // variable; the 4096 covers the table's own tags.
    TDatabaseText db("copies", 100 * 60 + 4096);
    db.Text += "<TABLE><NAME>T</NAME><ARRAY>999</ARRAY>";
    db.Text += Repeated("<VAR><NAME>V</NAME><TYPE>UINT8</TYPE></VAR>", 100);
    db.Text += "</TABLE>";
    WriteDatabase(folder, "copies", std::move(db.Text));
}

void MakeDeepNames(const std::string& folder)
{
    TDatabaseText db("deep", kDeepLevels * 204 + kDeepSiblings * 7);
    // The 2,000 empty siblings sit under all 990 levels of 200-letter names.
    AppendDeep(db.Text, kDeepLevels, 200, Repeated("<S></S>", kDeepSiblings));
    WriteDatabase(folder, "deep", std::move(db.Text));
}

void MakeManySiblings(const std::string& folder)
{
    TDatabaseText db("siblings", std::size_t(kManySiblings) * 7 + 4096);
    // Ten levels of 200-letter names above 1,000,000 seven-byte siblings make a body of about
    // 7,000,000 bytes.
    AppendDeep(db.Text, 10, 200, Repeated("<S></S>", kManySiblings));
    WriteDatabase(folder, "siblings", std::move(db.Text));
}

// As many one-letter siblings as a tree text may make: the most nodes a small
// compressed file can bring in.
void MakeMostNodes(const std::string& folder)
{
    // Divides the tree text's node-byte limit by what one node costs (one byte, the per-node
    // upkeep and the node itself). It keeps 16 below that quotient to leave room for the text's
    // other nodes: the root, the file information and the one-letter wrapper.
    const std::size_t count = std::size_t(kXmlMaxNodeBytes / (1 + kXmlNodeUpkeep + std::int64_t(sizeof(TDbNode)))) - 16;
    TDatabaseText db("mostnodes", count * 7 + 4096);
    // A single level with a one-letter name wraps all the siblings.
    AppendDeep(db.Text, 1, 1, Repeated("<S></S>", int(count)));
    WriteDatabase(folder, "mostnodes", std::move(db.Text));
}

void MakeHintCopies(const std::string& folder)
{
    TDatabaseText db("hint", 1 << 20);
    db.Text += "<TABLE><NAME>T</NAME><ARRAY>1000</ARRAY><VAR><NAME>V</NAME><TYPE>UINT8</TYPE><HINT>";
    // 1 << 20 is 1,048,576 'H's, the 1 MB HINT that ARRAY 1000 repeats.
    db.Text += std::string(1 << 20, 'H');
    db.Text += "</HINT></VAR></TABLE>";
    WriteDatabase(folder, "hint", std::move(db.Text));
}

void MakeLongText(const std::string& folder)
{
    constexpr std::size_t kBytes = 200 * 1000 * 1000;
    TDatabaseText db("text", kBytes + 32);
    db.Text += "<TEXT>";
    // append fills the 200,000,000 bytes in place, with no temporary string of that size.
    db.Text.append(kBytes, 'T');
    db.Text += "</TEXT>";
    WriteDatabase(folder, "text", std::move(db.Text));
}

void MakeDeepLongNames(const std::string& folder)
{
    constexpr int kLevels = 880;
    // Each level is its 262,144-byte name plus five bytes of tags ("<", ">" and "</>"). The body
    // is 880 × 262,149 = 230,691,120 bytes.
    constexpr std::size_t kName = 256 * 1024;
    TDatabaseText db("longnames", kLevels * (kName + 5));
    AppendDeep(db.Text, kLevels, kName, std::string());
    WriteDatabase(folder, "longnames", std::move(db.Text));
}

void MakeTextsOnCopies(const std::string& folder)
{
    // 16 << 20 is 16,777,216 bytes per text.
    constexpr std::size_t kText = 16 << 20;
    TDatabaseText db("texts", 4 * kText + 256);
    db.Text += "<TABLE><NAME>T</NAME><ARRAY>250</ARRAY><VAR><NAME>V</NAME><TYPE>UINT8</TYPE>";
    // Each attribute's text repeats its own first letter, for example 16 MB of 'H' for HINT and of
    // 'E' for ENUM.
    for (const char* attribute : {"HINT", "UNITS", "FORMAT", "ENUM"}) {
        db.Text += std::string("<") + attribute + ">";
        db.Text.append(kText, attribute[0]);
        db.Text += std::string("</") + attribute + ">";
    }
    db.Text += "</VAR></TABLE>";
    WriteDatabase(folder, "texts", std::move(db.Text));
}

// ---- Saving a deep tree ----------------------------------------------------------

void MakeDeepVariables(const std::string& folder)
{
    // One-character names: the deepest tree whose variables' paths a document
    // can still name (a longer path is refused at load).
    TDatabaseText db("deepvars", kDeepLevels * 8 + kDeepSiblings * 64);
    std::string variables;
    for (int i = 0; i < kDeepSiblings; ++i)
        variables += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>UINT8</TYPE></VAR>";
    AppendDeep(db.Text, kDeepLevels, 1, variables);
    WriteDatabase(folder, "deepvars", std::move(db.Text));
}

// The tree is read as a document that keeps no index (as the document tool
// reads it), then saved as a module document is.
void SaveDeepTree(const std::string& folder, TMeasure& measure)
{
    const std::string source = DatabasePath(folder, "deepvars");
    // The tree is built with an empty root name and 0, then loaded straight from the stored .edb
    // file, outside the measure.
    TDbTreeDocument tree("", 0);
    if (!tree.LoadFromFile(source)) {
        measure.Begin(FileBytes(source), NotedContent(folder));
        measure.End("not loaded: " + tree.ErrorText());
        return;
    }
    measure.Begin(FileBytes(source), NotedContent(folder));
    // Only the save into saved.ecu is timed.
    const bool saved = tree.SaveToFile(folder + "/saved.ecu", true, true);
    // On success, the outcome reports the saved file's size, read back after the save.
    measure.End(saved ? "saved, " + std::to_string(FileBytes(folder + "/saved.ecu")) + " bytes"
                      : "not saved: " + tree.ErrorText());
}

// ---- The user list ---------------------------------------------------------------

constexpr int kJunkEntries = 200000;

// users.dat as the program writes it (tree without data), holding the
// administrator and then entries of another name.
void MakeUsersWithJunk(const std::string& folder)
{
    // Built as a tree in memory, not as text: one USER entry carrying its NAME, then kJunkEntries
    // nodes named "X".
    TDbTreeDocument users("USERS", 0);
    users.AddNode("USER")->WriteString("NAME", "Administrator", true);
    for (int i = 0; i < kJunkEntries; ++i)
        users.AddNode("X");
    TDocument document;
    users.SaveToDocument(document, true, false);
    // Notes the document's data size before the save, the same figure WriteDatabase records for
    // databases.
    NoteContent(folder, document.DataStream().Size());
    if (!document.SaveToFile(folder + "/users.dat", true))
        throw std::runtime_error(document.ErrorText);
}

// The program's user list: the "USER" entries of "users.dat" in the program
// folder (what the shell's TUsers is).
void LoadUsers(const std::string& folder, TMeasure& measure)
{
    SetProgramFolder(QString::fromStdString(folder));
    // Begin comes before the TDbTreeConfig is constructed from the file name, so that construction
    // is what End closes. Count then reports how many entries it kept.
    measure.Begin(FileBytes(folder + "/users.dat"), NotedContent(folder));
    TDbTreeConfig users("USERS", "USER", "users.dat");
    measure.End("entries kept: " + std::to_string(users.Count()));
}

// ---- Scripts ---------------------------------------------------------------------

constexpr int kLocals = 60000;

std::string Locals(const std::string& function)
{
    std::string text = "void " + function + "()\n{\n";
    // One line "  int vN;" per local, so the body declares v0 to v59999.
    for (int i = 0; i < kLocals; ++i)
        text += "  int v" + std::to_string(i) + ";\n";
    return text + "}\n";
}

void MakeLocals(const std::string& folder)
{
    WriteText(folder + "/script.txt", Locals("Many"));
}

void MakeParameters(const std::string& folder)
{
    std::string text = "void Many(";
    for (int i = 0; i < kLocals; ++i)
        text += (i ? ",\n  int p" : "int p") + std::to_string(i);
    WriteText(folder + "/script.txt", text + ")\n{\n}\n");
}

void MakeBlocks(const std::string& folder)
{
    std::string text = "void Many()\n{\n";
    for (int i = 0; i < kLocals; ++i)
        text += "  {int a;}\n";
    WriteText(folder + "/script.txt", text + "}\n");
}

void MakeFunctions(const std::string& folder)
{
    std::string text;
    // Eight functions, Many0 to Many7, together hold 480,000 declarations spread across functions
    // rather than in one.
    for (int f = 0; f < 8; ++f)
        text += Locals("Many" + std::to_string(f));
    WriteText(folder + "/script.txt", text);
}

void CompileScript(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/script.txt";
    cscript::Interpreter interpreter;
    // The lines are read before Begin, so only Compile is timed. Both Begin figures are the file
    // size because script text is not compressed.
    interpreter.Lines() = ScriptLines(path);
    measure.Begin(FileBytes(path), FileBytes(path));
    const bool compiled = interpreter.Compile();
    measure.End(compiled ? "compiled" : "refused: " + interpreter.ErrorMessage());
}

// Sources of 6 to 12 MB whose size lies in one function body, or in the top
// level: compiling them holds the syntax of a statement at a time.
constexpr int kStatements = 480000;

std::string OneFunction(const std::string& head, int count, const std::string& before, const std::string& after)
{
    // head comes before the loop and holds declarations the repeated lines use.
    std::string text = "void Many()\n{\n" + head;
    for (int i = 0; i < count; ++i)
        text += before + std::to_string(i) + after;
    return text + "}\n";
}

void MakeStatements(const std::string& folder)
{
    WriteText(folder + "/script.txt", OneFunction("  int a = 1;\n  int b = 2;\n", kStatements, "  a = b + ", " * a;\n"));
}

void MakeBranches(const std::string& folder)
{
    std::string text = "void Many()\n{\n  int a = 1;\n";
    // Half of kStatements gives 240,000 if/else lines.
    for (int i = 0; i < kStatements / 2; ++i)
        text += "  if (a) { a = 1; } else { a = 2; }\n";
    WriteText(folder + "/script.txt", text + "}\n");
}

void MakeGlobals(const std::string& folder)
{
    std::string text;
    // Every declaration is at the top level, outside any function.
    for (int i = 0; i < kStatements; ++i)
        text += "int g" + std::to_string(i) + ";\n";
    WriteText(folder + "/script.txt", text);
}

void MakeOneFunction(const std::string& folder)
{
    // Each line is "  int v" + i + ";", making 480,000 locals in one body.
    WriteText(folder + "/script.txt", OneFunction("", kStatements, "  int v", ";\n"));
}

// The stored code of the 60,000 locals, as a database may carry a script.
void MakeStoredLocals(const std::string& folder)
{
    cscript::Interpreter interpreter;
    std::string text = Locals("Many");
    std::vector<std::string> lines;
    // Splits on '\n' by hand so the lines match what ScriptLines reads. Locals ends with a
    // newline, so no text remains after the last find.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    interpreter.Lines() = lines;
    std::vector<std::uint8_t> code;
    // A failure to compile throws with the interpreter's message, which fails the Make step.
    if (!interpreter.CompileToIL(code))
        throw std::runtime_error(interpreter.ErrorMessage());
    // The code bytes are written unchanged, and LoadStoredCode reads them back.
    WriteText(folder + "/code.bin", std::string(code.begin(), code.end()));
}

void LoadStoredCode(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/code.bin";
    const std::string bytes = ReadText(path);
    // Reading the file and copying it into a byte vector happen before Begin, so only LoadIL is
    // timed.
    const std::vector<std::uint8_t> code(bytes.begin(), bytes.end());
    cscript::Interpreter interpreter;
    measure.Begin(FileBytes(path), FileBytes(path));
    const bool loaded = interpreter.LoadIL(code);
    measure.End(loaded ? "loaded" : "refused: " + interpreter.ErrorMessage());
}

// TShape::Run is a plain function pointer with no room for an argument, so the database name is
// bound as a template parameter; Load<kTablesName> loads "tables".
template <const char* Name>
void Load(const std::string& folder, TMeasure& measure)
{
    LoadDatabase(folder, Name, measure);
}

template <const char* Name>
void Clear(const std::string& folder, TMeasure& measure)
{
    ClearDatabase(folder, Name, measure);
}

// These are named arrays rather than literals because a const char* template argument must name an
// object with static storage.
constexpr char kChildrenName[] = "children";
constexpr char kTablesName[] = "tables";
constexpr char kDeepName[] = "deep";
constexpr char kSiblingsName[] = "siblings";
constexpr char kMostNodesName[] = "mostnodes";
constexpr char kCopiesName[] = "copies";
constexpr char kHintName[] = "hint";
constexpr char kTextName[] = "text";
constexpr char kLongNamesName[] = "longnames";
constexpr char kTextsName[] = "texts";

} // namespace

namespace {

std::vector<TShape>& GroupShapes()
{
    // A function-local static is built on first use, so TShapeGroup objects in other files can
    // append to it whichever static is constructed first.
    static std::vector<TShape> shapes;
    return shapes;
}

} // namespace

TShapeGroup::TShapeGroup(std::vector<TShape> shapes)
{
    auto& all = GroupShapes();
    // Shapes are appended in constructor order, which across files follows their static
    // initialisation.
    all.insert(all.end(), shapes.begin(), shapes.end());
}

const std::vector<TShape>& HostileShapes()
{
    // The list is built once, on the first call. Shape groups constructed after that call are not
    // in it.
    static const std::vector<TShape> shapes = [] {
        std::vector<TShape> own = {
            {"children-claim", "300,000 empty root children, then a variable that claims 100 MB (refused)",
             MakeChildrenThenClaim, Load<kChildrenName>},
            {"clear-children", "Clear of a good load of 100,000 empty root children", MakeGoodChildren,
             Clear<kChildrenName>},
            {"tables", "100,000 <TABLE><ARRAY>2</ARRAY></TABLE> side by side", MakeTables, Load<kTablesName>},
            {"table-copies", "a TABLE with ARRAY 999 holding 100 variables, expanded (near its claim limit)", MakeTableCopies,
             Load<kCopiesName>},
            {"clear-tables", "Clear of those 100,000 tables, expanded", MakeTables, Clear<kTablesName>},
            {"users-junk", "users.dat: one USER, then 200,000 entries of another name", MakeUsersWithJunk, LoadUsers},
            {"deep-names", "990 nested levels of 200-character names, 2,000 siblings at the bottom", MakeDeepNames,
             Load<kDeepName>},
            {"million-siblings", "10 levels of 200-character names, 1,000,000 siblings at the bottom",
             MakeManySiblings, Load<kSiblingsName>},
            {"most-nodes", "as many one-letter siblings as a tree text may make (about 1.5 million)", MakeMostNodes,
             Load<kMostNodesName>},
            {"hint-copies", "a TABLE with ARRAY 1000 holding a variable with a 1 MB HINT", MakeHintCopies,
             Load<kHintName>},
            {"long-text", "one text value of 200,000,000 bytes", MakeLongText, Load<kTextName>},
            {"long-names", "880 nested levels of 256 KB names", MakeDeepLongNames, Load<kLongNamesName>},
            {"texts-copies", "HINT, UNITS, FORMAT and ENUM of 16 MB each on a variable of a TABLE with ARRAY 250",
             MakeTextsOnCopies, Load<kTextsName>},
            {"save-deep", "save of 990 nested levels of one-character names with 2,000 variables at the bottom",
             MakeDeepVariables, SaveDeepTree},
            {"script-locals", "a script function of 60,000 locals, compiled", MakeLocals, CompileScript},
            {"script-params", "a script function of 60,000 parameters, compiled", MakeParameters, CompileScript},
            {"script-blocks", "60,000 sibling {int a;} blocks in one function, compiled", MakeBlocks, CompileScript},
            {"script-functions", "8 functions of 60,000 locals each, compiled", MakeFunctions, CompileScript},
            {"stored-locals", "the stored code of the 60,000 locals, loaded", MakeStoredLocals, LoadStoredCode},
            {"script-statements", "one function of 480,000 assignments, compiled", MakeStatements, CompileScript},
            {"script-branches", "one function of 240,000 if/else statements, compiled", MakeBranches, CompileScript},
            {"script-globals", "480,000 global declarations, compiled", MakeGlobals, CompileScript},
            {"script-one-function", "one function of 480,000 locals, refused past 60,000", MakeOneFunction, CompileScript},
        };
        // Group shapes are appended after this file's own, so these keep their positions at the
        // front.
        own.insert(own.end(), GroupShapes().begin(), GroupShapes().end());
        return own;
    }();
    return shapes;
}
