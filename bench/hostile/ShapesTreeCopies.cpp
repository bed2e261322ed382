// Shapes of module databases whose expanded tables copy what sits below plain
// nodes, and whose display names are long: loaded as a module loads the
// database it connects with (tables expanded, the index built).
#include "Shapes.h"

#include "modules/DbEcu.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"

#include <QString>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

constexpr const char* kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

std::int64_t FileBytes(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

std::string DatabasePath(const std::string& folder, const std::string& name)
{
    return folder + "/Databases/" + name + ".edb";
}

// The body as the tree text of a database named `name`, stored compressed in
// the program folder's "Databases" as a document of `version` (1: the data
// of the variables inside the tree text). The content's bytes are noted
// beside it.
void WriteDatabase(const std::string& folder, const std::string& name, const std::string& body, int version)
{
    std::filesystem::create_directories(folder + "/Databases");
    TDocument document;
    document.Version = version;
    {
        const std::string text =
            std::string(kProlog) + "<ECU><FILE-INFO><FILENAME>" + name + ".edb</FILENAME></FILE-INFO>" + body + "</ECU>";
        document.AddSectionData("XML", text.data(), static_cast<std::int64_t>(text.size()));
    }
    const std::int64_t content = document.DataStream().Size();
    if (!document.SaveToFile(DatabasePath(folder, name), true))
        throw std::runtime_error(document.ErrorText);
    std::ofstream(folder + "/content") << content;
}

void LoadDatabase(const std::string& folder, const std::string& name, TMeasure& measure)
{
    std::int64_t content = -1;
    std::ifstream(folder + "/content") >> content;
    SetProgramFolder(QString::fromStdString(folder));
    TDbEcu database(true);
    measure.Begin(FileBytes(DatabasePath(folder, name)), content);
    const bool loaded = database.LoadDatabase(name, false);
    measure.End(loaded ? "loaded" : "refused: " + database.ErrorText());
}

// A variable of `bytes` UINT8 elements with its data, all zeros.
std::string VarWithZeros(const std::string& name, std::size_t bytes)
{
    std::string text = "<VAR><NAME>" + name + "</NAME><TYPE>UINT8</TYPE><ARRAY>" + std::to_string(bytes) + "</ARRAY>";
    text.append(2 * bytes, '0');
    return text + "</VAR>";
}

constexpr char kPlainCopiesName[] = "plaincopies";
constexpr char kNestedCopiesName[] = "nestedcopies";
constexpr char kDisplayNamesName[] = "displaynames";

// A table of ARRAY 1000 holding a plain node with four variables of
// 1,000,000 bytes and their data: 4 GB of copies from about 8 KB of file.
void MakePlainCopies(const std::string& folder)
{
    std::string body = "<TABLE><NAME>T</NAME><ARRAY>1000</ARRAY><GROUP>";
    for (int i = 0; i < 4; ++i)
        body += VarWithZeros("V" + std::to_string(i), 1000000);
    body += "</GROUP></TABLE>";
    WriteDatabase(folder, kPlainCopiesName, body, 1);
}

// The same variables three plain nodes and a table of ARRAY 2 deep.
void MakeNestedCopies(const std::string& folder)
{
    std::string body = "<TABLE><NAME>T</NAME><ARRAY>1000</ARRAY><A><B><TABLE><NAME>U</NAME><ARRAY>2</ARRAY><C>";
    for (int i = 0; i < 2; ++i)
        body += VarWithZeros("V" + std::to_string(i), 1000000);
    body += "</C></TABLE></B></A></TABLE>";
    WriteDatabase(folder, kNestedCopiesName, body, 1);
}

// 50,000 groups whose NAME children hold 2,400 bytes each: 120 MB of names,
// each shown as its group's display name and entered in the index.
void MakeDisplayNames(const std::string& folder)
{
    constexpr int kGroups = 50000;
    constexpr std::size_t kName = 2400;
    std::string body;
    body.reserve(kGroups * (kName + 40));
    for (int i = 0; i < kGroups; ++i) {
        std::string name = "G" + std::to_string(i) + "-";
        name.resize(kName, 'n');
        body += "<G><NAME>" + name + "</NAME></G>";
    }
    WriteDatabase(folder, kDisplayNamesName, body, 0);
}

template <const char* Name>
void Load(const std::string& folder, TMeasure& measure)
{
    LoadDatabase(folder, Name, measure);
}

static TShapeGroup gTreeCopies({
    {"table-plain-copies",
     "a TABLE with ARRAY 1000 holding a plain node with four 1 MB variables and their data (about 8 KB of file)",
     MakePlainCopies, Load<kPlainCopiesName>},
    {"table-nested-copies",
     "a TABLE with ARRAY 1000 holding plain nodes, a TABLE with ARRAY 2 and two 1 MB variables with their data",
     MakeNestedCopies, Load<kNestedCopiesName>},
    {"long-display-names", "50,000 groups with NAME children of 2,400 bytes (120 MB of display names)",
     MakeDisplayNames, Load<kDisplayNamesName>},
});

} // namespace
