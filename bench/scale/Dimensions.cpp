/*
 * Builds a scratch installation for the scale benchmarks, in which one file of the demo is grown
 * along one dimension. Dimensions() lists each dimension with its name, a description, the file it
 * grows, a count and a function that edits that file's XML text. MakeInstallation links the
 * entries of the bin folder into the new folder and copies the files the program writes or the
 * bench grows. It then grows the chosen file: a stored tree file is unpacked to XML, edited as
 * text and packed again, and the road document has sections appended. It returns the grown file's
 * size, or -1 once anything throws.
 */
#include "Dimensions.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "tree/DbTreeDocument.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// ---- Pieces of tree XML ---------------------------------------------------------

std::size_t Found(const std::string& xml, const std::string& marker, std::size_t from = 0)
{
    // Every edit finds its anchor through this function, so a demo file without the marker throws
    // here, and MakeInstallation reports it as a failure.
    const std::size_t at = xml.find(marker, from);
    if (at == std::string::npos)
        throw std::runtime_error("no \"" + marker + "\" in the demo file");
    return at;
}

void InsertBefore(std::string& xml, const std::string& marker, const std::string& piece)
{
    xml.insert(Found(xml, marker), piece);
}

void InsertAfter(std::string& xml, const std::string& marker, const std::string& piece)
{
    // Inserts just past the marker, so the new piece comes first inside the element that the
    // marker opens.
    xml.insert(Found(xml, marker) + marker.size(), piece);
}

// The element from `open` (its first occurrence at or after `from`) to its
// end tag, which must follow before another element of that name opens.
std::pair<std::size_t, std::size_t> Element(const std::string& xml, const std::string& name, std::size_t from = 0)
{
    const std::size_t begin = Found(xml, "<" + name + ">", from);
    const std::string end = "</" + name + ">";
    // Takes the first end tag after the open tag, and the range includes that tag.
    return {begin, Found(xml, end, begin) + end.size()};
}

template <class TPiece>
std::string Repeat(int count, TPiece piece)
{
    std::string text;
    for (int k = 0; k < count; ++k)
        text += piece(k);
    return text;
}

std::string Var(const std::string& name)
{
    return "<VAR><NAME>" + name + "</NAME><TYPE>UINT16</TYPE></VAR>";
}

// A text of `bytes` bytes of words, as a long description is written.
std::string Prose(int bytes)
{
    static const char* const words[] = {"engine ", "module ", "calibration ", "of the ", "speed ", "limit "};
    std::string text;
    for (int k = 0; int(text.size()) < bytes; ++k)
        text += words[(k * 7 + k / 5) % 6];
    // The loop can overshoot by up to one word, so the text is cut to exactly `bytes`, possibly in
    // the middle of a word.
    text.resize(std::size_t(bytes));
    return text;
}

void ReplaceContent(std::string& xml, const std::string& name, const std::string& content, std::size_t from = 0)
{
    const auto [begin, end] = Element(xml, name, from);
    // Skips the open tag "<name>", which is name.size() + 2 characters long.
    const std::size_t open = begin + name.size() + 2;
    // The end tag is name.size() + 3 characters long. For example, for "<HINT>ab</HINT>" at 0,
    // open is 6 and end is 15, so the length is 15 − 4 − 3 − 6 = 2, which replaces exactly "ab".
    xml.replace(open, end - name.size() - 3 - open, content);
}

// ---- The Engine database -------------------------------------------------------------

constexpr char kFaultsTable[] = "<TABLE><NAME>FAULTS</NAME>";

void GrowGroupVars(std::string& xml, int n)
{
    // The n variables go into one <EXTRA> group placed just before the FAULTS table. They are
    // named V0 to V(n−1).
    InsertBefore(xml, kFaultsTable, "<EXTRA>" + Repeat(n, [](int k) { return Var("V" + std::to_string(k)); }) + "</EXTRA>");
}

void GrowTableVars(std::string& xml, int n)
{
    InsertBefore(xml, kFaultsTable,
                 "<TABLE><NAME>EXTRA</NAME>" + Repeat(n, [](int k) { return Var("V" + std::to_string(k)); }) +
                     "</TABLE>");
}

void GrowTables(std::string& xml, int n)
{
    InsertBefore(xml, kFaultsTable, "<EXTRA>" + Repeat(n, [](int k) {
                     return "<TABLE><NAME>T" + std::to_string(k) + "</NAME>" + Var("A") + Var("B") + "</TABLE>";
                 }) + "</EXTRA>");
}

void GrowTableCopies(std::string& xml, int n)
{
    // Only the ARRAY number grows here, so the file stays the same size whatever the count; what
    // grows is the number of rows the table is read as.
    InsertBefore(xml, kFaultsTable,
                 "<TABLE><NAME>ROWS</NAME><ARRAY>" + std::to_string(n) + "</ARRAY>" + Var("A") + Var("B") + "</TABLE>");
}

std::string Map(int k, int dim)
{
    std::string map = "<MAP><NAME>Map " + std::to_string(k) + "</NAME><HINT>Injection time</HINT><DIM>" +
                      std::to_string(dim) + "</DIM><MAP-X><HINT>Engine speed</HINT><DATA>/DATA/CALIBRATION/MapX</DATA>"
                      "<REF>/DATA/MONITORING/EngineSpeed</REF><REF-TYPE>FLOOR</REF-TYPE></MAP-X>";
    // A map of three axes adds a Load axis and puts the fuel map on Z. A curve puts the fuel map
    // on Y instead.
    if (dim == 3)
        map += "<MAP-Y><HINT>Load</HINT><DATA>/DATA/CALIBRATION/MapY</DATA></MAP-Y>"
               "<MAP-Z><HINT>Injection time</HINT><DATA>/DATA/CALIBRATION/FuelMap</DATA></MAP-Z>";
    else
        map += "<MAP-Y><HINT>Injection time</HINT><DATA>/DATA/CALIBRATION/FuelMap</DATA></MAP-Y>";
    return map + "</MAP>";
}

void GrowMaps(std::string& xml, int n)
{
    // Inserting just after the open tag places the new maps before the demo's own maps.
    InsertAfter(xml, "<MAPS-INFO>", Repeat(n, [](int k) { return Map(k, 3); }));
}

void GrowCurves(std::string& xml, int n)
{
    InsertAfter(xml, "<MAPS-INFO>", Repeat(n, [](int k) { return Map(k, 2); }));
}

void GrowInstruments(std::string& xml, int n)
{
    // All n instruments show the same value, and they are added at the top of the "Engine
    // dashboard" page.
    InsertAfter(xml, "<TabCaption>Engine dashboard</TabCaption>", Repeat(n, [](int) {
                    return std::string("<TFrameCanvasLED><Source>/DATA/MONITORING/EngineSpeed</Source></TFrameCanvasLED>");
                }));
}

void GrowPages(std::string& xml, int n)
{
    InsertAfter(xml, "<CANVAS>", Repeat(n, [](int k) {
                    return "<TFrameCanvas><TabCaption>Page " + std::to_string(k) +
                           "</TabCaption><TFrameCanvasLED><Source>/DATA/MONITORING/EngineSpeed</Source>"
                           "</TFrameCanvasLED></TFrameCanvas>";
                }));
}

void GrowFaults(std::string& xml, int n)
{
    InsertBefore(xml, "</DTC-INFO>", Repeat(n, [](int k) {
                     // Numbering starts at k + 4, so the first added fault is DTC4 with code 4.
                     const std::string i = std::to_string(k + 4);
                     return "<DTC><NAME>DTC" + i + "</NAME><CODE>" + i + "</CODE><TEXT>Fault " + i +
                            "</TEXT><LAMP>On</LAMP></DTC>";
                 }));
}

void GrowColumns(std::string& xml, int n)
{
    InsertAfter(xml, "<DTC-INFO>", Repeat(n, [](int k) {
                    return "<COL><NAME>C" + std::to_string(k) + "</NAME><CAPTION>Column " + std::to_string(k) +
                           "</CAPTION></COL>";
                }));
}

void GrowActivations(std::string& xml, int n)
{
    InsertBefore(xml, "</SERVICES>", Repeat(n, [](int k) {
                     return "<ACTIVATION><NAME>Action " + std::to_string(k) +
                            "</NAME><CMD>StopMonitoring()</CMD></ACTIVATION>";
                 }));
}

void GrowDescription(std::string& xml, int bytes)
{
    // The search starts at <FILE-INFO>, so the DESCRIPTION replaced is the first one inside or
    // after it, not any earlier one.
    ReplaceContent(xml, "DESCRIPTION", Prose(bytes), Found(xml, "<FILE-INFO>"));
}

void GrowComments(std::string& xml, int bytes)
{
    ReplaceContent(xml, "COMMENTS", Prose(bytes), Found(xml, "<FILE-INFO>"));
}

void GrowHint(std::string& xml, int bytes)
{
    // This replaces the first HINT after IdleSpeed's name, which is the hint of that variable's
    // entry.
    ReplaceContent(xml, "HINT", Prose(bytes), Found(xml, "<NAME>IdleSpeed</NAME>"));
}

void GrowFaultText(std::string& xml, int bytes)
{
    // This replaces the first TEXT after DTC0's name, which is that fault's text.
    ReplaceContent(xml, "TEXT", Prose(bytes), Found(xml, "<NAME>DTC0</NAME>"));
}

// ---- config1.dat and users.dat -------------------------------------------------------

void GrowNetworks(std::string& xml, int n)
{
    // The first NETWORK element is the template, and the copies go straight after it, ahead of any
    // other networks.
    const auto [begin, end] = Element(xml, "NETWORK");
    const std::string network = xml.substr(begin, end - begin);
    const std::size_t name = Found(network, "<NAME>");
    xml.insert(end, Repeat(n, [&](int k) {
                   std::string copy = network;
                   // The offset name + 6 is just past "<NAME>", so each copy's name gets a prefix.
                   // For example, a network "X" becomes "Network 0 X" for k = 0.
                   copy.insert(name + 6, "Network " + std::to_string(k) + " ");
                   return copy;
               }));
}

// The technician's entry, whom the road logs on.
std::pair<std::size_t, std::size_t> Technician(const std::string& xml)
{
    const std::size_t name = Found(xml, "<NAME>Technician</NAME>");
    // Searches back from the name to the USER open tag that encloses it. The end offset adds 7 for
    // the length of "</USER>".
    const std::size_t begin = xml.rfind("<USER>", name);
    return {begin, Found(xml, "</USER>", name) + 7};
}

void AddUsers(std::string& xml, int n, bool clearText)
{
    const auto [begin, end] = Technician(xml);
    const std::string user = xml.substr(begin, end - begin);
    xml.insert(end, Repeat(n, [&](int k) {
                   std::string copy = user;
                   // Only the first NAME element of each copy is renamed, to "User k".
                   ReplaceContent(copy, "NAME", "User " + std::to_string(k));
                   // Without clearText, each copy keeps the technician's PASSWORD element as it
                   // stands.
                   if (clearText)
                       ReplaceContent(copy, "PASSWORD", "secret" + std::to_string(k));
                   return copy;
               }));
}

void GrowUsers(std::string& xml, int n)
{
    AddUsers(xml, n, false);
}

void GrowClearTextUsers(std::string& xml, int n)
{
    AddUsers(xml, n, true);
}

void GrowMonitoringList(std::string& xml, int n)
{
    const std::size_t user = Technician(xml).first;
    // The search goes from the technician's entry to its CA12-ENGINE_A_edb element, and then into
    // the LEFT list inside it. The + 6 steps past "<LEFT>".
    const std::size_t left = Found(xml, "<LEFT>", Found(xml, "<CA12-ENGINE_A_edb>", user)) + 6;
    // Every entry is the same parameter, so the list grows by n duplicates of EngineSpeed.
    xml.insert(left, Repeat(n, [](int) { return std::string("<PARAM>EngineSpeed</PARAM>"); }));
}

void GrowDataLogList(std::string& xml, int n)
{
    const std::size_t user = Technician(xml).first;
    // The + 13 steps past "<DATALOGGING>", so the entries open the list.
    const std::size_t list = Found(xml, "<DATALOGGING>", Found(xml, "<CA12-ENGINE_A_edb>", user)) + 13;
    xml.insert(list, Repeat(n, [](int) { return std::string("<PARAM>EngineSpeed</PARAM>"); }));
}

// ---- Files ----------------------------------------------------------------------------

long long FileBytes(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // Returns -1 when the size cannot be read, the same value MakeInstallation returns on failure.
    return error ? -1 : static_cast<long long>(size);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stored tree document `from` grown and written as `to`, as the
// document tool packs its sources.
void GrowStored(const std::string& from, const std::string& to, const TDimension& dimension, int count)
{
    const std::string xmlPath = to + ".xml";
    {
        // This tree is scoped so that it is gone before the XML file is read back and rewritten.
        TDbTreeDocument tree;
        if (!tree.LoadFromFile(from) || !tree.SaveToXmlFile(xmlPath, true))
            throw std::runtime_error(tree.ErrorText());
    }
    std::string xml = ReadText(xmlPath);
    dimension.Grow(xml, count);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reload on the next lines reads the file.
    std::ofstream(xmlPath, std::ios::binary | std::ios::trunc) << xml;
    TDbTreeDocument tree;
    if (!tree.LoadFromXmlFile(xmlPath))
        throw std::runtime_error(tree.ErrorText());
    TDocument document;
    // If any step throws, the intermediate .xml file is left next to `to`, because the remove on
    // the last line is never reached.
    tree.SaveToDocument(document, true, true);
    if (!document.SaveToFile(to, true))
        throw std::runtime_error(document.ErrorText);
    fs::remove(xmlPath);
}

// The road's document saved from the demo database, with `count` further
// sections that all fill one live value.
void GrowDocument(const std::string& folder, int count)
{
    const std::string path = folder + "/Ecu Files/" + kRoadDocument;
    {
        // The program folder is set only for this save. If it throws, the reset to an empty folder
        // below is skipped.
        SetProgramFolder(QString::fromStdString(folder));
        TEcuDocument saved;
        if (!saved.OwnEcu->LoadDatabase(kEngineDatabase, false) || !saved.SaveToFile(path))
            throw std::runtime_error("cannot save the demo document: " + saved.ErrorText);
        SetProgramFolder(QString());
    }
    TDocument document;
    if (!document.LoadFromFile(path))
        throw std::runtime_error(document.ErrorText);
    const char value[2] = {0x10, 0x20};
    // All `count` sections are the same two bytes, added under one path.
    for (int k = 0; k < count; ++k)
        document.AddSectionData("/DATA/MONITORING/EngineSpeed", value, 2);
    if (!document.SaveToFile(path, true))
        throw std::runtime_error(document.ErrorText);
}

} // namespace

const std::vector<TDimension>& Dimensions()
{
    using F = TGrownFile;
    // The table is built once, on the first call. "sections" has no grow function, because
    // MakeInstallation grows the document through GrowDocument instead.
    static const std::vector<TDimension> dimensions = {
        {"vars-group", "plain UINT16 variables in a group", F::Database, 40000, GrowGroupVars},
        {"vars-table", "plain UINT16 variables in one table", F::Database, 40000, GrowTableVars},
        {"tables", "tables of two variables each", F::Database, 20000, GrowTables},
        {"table-copies", "copies of a table of two variables (its ARRAY)", F::Database, 50000, GrowTableCopies},
        {"maps", "maps of three axes, as the fuel map", F::Database, 5000, GrowMaps},
        {"curves", "curves (maps of two axes)", F::Database, 5000, GrowCurves},
        {"dash-items", "instruments on one dashboard page", F::Database, 20000, GrowInstruments},
        {"dash-pages", "dashboard pages of one instrument", F::Database, 5000, GrowPages},
        {"faults", "fault codes in DTC-INFO", F::Database, 10000, GrowFaults},
        {"dtc-columns", "DTC-INFO columns", F::Database, 3000, GrowColumns},
        {"activations", "activation services", F::Database, 20000, GrowActivations},
        {"description", "bytes of the database's description", F::Database, 2000000, GrowDescription},
        {"comments", "bytes of the database's comments", F::Database, 2000000, GrowComments},
        {"hint", "bytes of a variable's hint", F::Database, 2000000, GrowHint},
        {"fault-text", "bytes of a fault's text", F::Database, 2000000, GrowFaultText},
        {"networks", "enabled networks in config1.dat", F::Configuration, 25000, GrowNetworks},
        {"users", "users in users.dat", F::Users, 5000, GrowUsers},
        {"cleartext-users", "users with clear-text passwords in users.dat", F::Users, 300, GrowClearTextUsers},
        {"monitoring-list", "entries of the technician's monitoring list", F::Users, 50000, GrowMonitoringList},
        {"datalog-list", "entries of the technician's data log list", F::Users, 50000, GrowDataLogList},
        {"sections", "sections of the document opened", F::Document, 800000, nullptr},
    };
    return dimensions;
}

long long MakeInstallation(const std::string& bin, const std::string& folder, const TDimension* dimension, int count)
{
    try {
        // With no dimension, the kind is taken as Document only for naming, and the early return
        // below leaves the document untouched.
        const TGrownFile grown = dimension ? dimension->File : TGrownFile::Document;
        // A name is set only for config1.dat and users.dat. Those are the bin entries that are
        // skipped below and written by GrowStored instead.
        const std::string grownName = grown == TGrownFile::Configuration ? "config1.dat"
                                      : grown == TGrownFile::Users       ? "users.dat"
                                                                         : "";
        for (const auto& entry : fs::directory_iterator(bin)) {
            const std::string name = entry.path().filename().string();
            if (name == "Ecu Files" || name == "Databases" || name == "users.dat" || name == grownName)
                continue;
            // Every other entry is linked, not copied. Ecu Files and Databases become real folders
            // so that files written there stay out of bin.
            fs::create_symlink(entry.path(), folder + "/" + name);
        }
        fs::create_directories(folder + "/Ecu Files");
        fs::create_directories(folder + "/Databases");
        // Every database except the engine one is linked from bin.
        for (const auto& entry : fs::directory_iterator(bin + "/Databases"))
            if (entry.path().filename().string() != std::string(kEngineDatabase) + ".edb")
                fs::create_symlink(entry.path(), folder + "/Databases/" + entry.path().filename().string());
        const std::string engine = "/Databases/" + std::string(kEngineDatabase) + ".edb";
        // The program writes users.dat: a copy of its own in every case.
        if (grown != TGrownFile::Users)
            fs::copy_file(bin + "/users.dat", folder + "/users.dat");
        // The engine database is copied unless it is the file being grown. In that case GrowStored
        // writes it.
        if (!dimension || grown != TGrownFile::Database)
            fs::copy_file(bin + engine, folder + engine);
        // A plain demo installation returns the size of the engine database.
        if (!dimension)
            return FileBytes(folder + engine);
        switch (grown) {
        case TGrownFile::Database:
            GrowStored(bin + engine, folder + engine, *dimension, count);
            return FileBytes(folder + engine);
        case TGrownFile::Configuration:
        case TGrownFile::Users:
            // For example, "users" skips users.dat in the linking and copying above, grows
            // bin/users.dat into the folder, and returns the size of the grown file.
            GrowStored(bin + "/" + grownName, folder + "/" + grownName, *dimension, count);
            return FileBytes(folder + "/" + grownName);
        case TGrownFile::Document:
            GrowDocument(folder, count);
            return FileBytes(folder + "/Ecu Files/" + kRoadDocument);
        }
    } catch (const std::exception& e) {
        // Filesystem errors are caught here too, for example a link whose name already exists in
        // the folder. The dimension's name, or "demo", prefixes the message.
        std::fprintf(stderr, "%s: %s\n", dimension ? dimension->Name : "demo", e.what());
    }
    return -1;
}
