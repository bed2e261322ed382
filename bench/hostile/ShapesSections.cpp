// Documents of many data sections: each section is matched to the node its
// name finds, among as many siblings, or finds none. Each shape goes through
// one of the loaders that match sections: the user list, the document tool's
// unpack (a tree without an index), the program's module database (with its
// index) and the update utility's date of a package database.
#include "Shapes.h"

#include "modules/DbEcu.h"
#include "tree/DbTreeConfig.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"
#include "updater/PackageFiles.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

constexpr int kUserVariables = 50000;
constexpr int kUnpackSections = 500000;
constexpr int kAbsentSections = 40000;
constexpr int kDatedVariables = 50000;

std::int64_t SizeOfFile(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// The content a compressed document inflates to, beside it.
void NoteInflated(const std::string& folder, std::int64_t bytes)
{
    const std::string text = std::to_string(bytes);
    if (FILE* file = std::fopen((folder + "/content").c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

std::int64_t NotedInflated(const std::string& folder)
{
    char text[32] = {};
    FILE* file = std::fopen((folder + "/content").c_str(), "rb");
    if (!file)
        return -1;
    const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    return got ? std::stoll(text) : -1;
}

void Save(TDocument& document, const std::string& folder, const std::string& name)
{
    NoteInflated(folder, document.DataStream().Size());
    if (!document.SaveToFile(folder + "/" + name, true))
        throw std::runtime_error(document.ErrorText);
}

// A tree text "ECU" with its file information, `count` one-byte variables V0,
// V1, ... below `parent` (the root when empty), and a data section for each
// variable under its display path; with `absent`, sections naming variables
// that are not there instead.
void WriteVariables(const std::string& folder, const std::string& fileName, const std::string& databaseName,
                    const std::string& parent, int count, bool absent)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ECU><FILE-INFO><FILENAME>" + databaseName +
                      "</FILENAME><DATE>2024-05-06</DATE></FILE-INFO>";
    xml.reserve(xml.size() + std::size_t(count) * 48 + 64);
    if (!parent.empty())
        xml += "<" + parent + ">";
    for (int i = 0; i < count; ++i)
        xml += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>UINT8</TYPE></VAR>";
    if (!parent.empty())
        xml += "</" + parent + ">";
    xml += "</ECU>";
    TDocument document;
    document.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
    xml = std::string();
    const std::string prefix = (parent.empty() ? "" : "/" + parent) + (absent ? "/Gone" : "/V");
    for (int i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(i);
        document.AddSectionData(prefix + std::to_string(i), &byte, 1);
    }
    Save(document, folder, fileName);
}

// ---- The user list ---------------------------------------------------------------

// users.dat as the program writes it, with data: the administrator, whose
// settings are many one-byte variables.
void MakeUserVariables(const std::string& folder)
{
    TDbTreeDocument users("USERS", 0);
    TDbNode* user = users.AddNode("USER");
    user->WriteString("NAME", "Administrator", true);
    for (int i = 0; i < kUserVariables; ++i) {
        auto* var = new TDbVar("V" + std::to_string(i));
        var->SetType("UINT8");
        var->SetCount(1);
        var->SetByte(0, static_cast<std::uint8_t>(i));
        var->SetUndefined(false);
        user->Add(var);
    }
    TDocument document;
    users.SaveToDocument(document, true, true);
    Save(document, folder, "users.dat");
}

void LoadUserVariables(const std::string& folder, TMeasure& measure)
{
    SetProgramFolder(QString::fromStdString(folder));
    measure.Begin(SizeOfFile(folder + "/users.dat"), NotedInflated(folder));
    TDbTreeConfig users("USERS", "USER", "users.dat");
    measure.End("entries kept: " + std::to_string(users.Count()) + ", settings of the first: " +
                std::to_string(users.Items(0)->Count()));
}

// ---- The document tool -------------------------------------------------------------

void MakeUnpackSections(const std::string& folder)
{
    WriteVariables(folder, "many.ecu", "many.edb", "DATA", kUnpackSections, false);
}

// What "doctool unpack" does: a tree document without an index, loaded with
// its data and written as tree XML with the data.
void Unpack(const std::string& folder, TMeasure& measure)
{
    const std::string source = folder + "/many.ecu";
    measure.Begin(SizeOfFile(source), NotedInflated(folder));
    TDbTreeDocument tree;
    if (!tree.LoadFromFile(source)) {
        measure.End("refused: " + tree.ErrorText());
        return;
    }
    const bool saved = tree.SaveToXmlFile(folder + "/many.xml", true);
    measure.End(saved ? "unpacked, " + std::to_string(SizeOfFile(folder + "/many.xml")) + " bytes"
                      : "not saved: " + tree.ErrorText());
}

// ---- The module database --------------------------------------------------------------

void MakeAbsentSections(const std::string& folder)
{
    std::filesystem::create_directories(folder + "/Databases");
    WriteVariables(folder, "Databases/absent.edb", "absent.edb", std::string(), kAbsentSections, true);
}

void LoadAbsentSections(const std::string& folder, TMeasure& measure)
{
    SetProgramFolder(QString::fromStdString(folder));
    TDbEcu database(true);
    measure.Begin(SizeOfFile(folder + "/Databases/absent.edb"), NotedInflated(folder));
    const bool loaded = database.LoadDatabase("absent", false);
    measure.End(loaded ? "loaded" : "refused: " + database.ErrorText());
}

// ---- The update utility ---------------------------------------------------------------

void MakeDatedDatabase(const std::string& folder)
{
    WriteVariables(folder, "CA12.edb", "CA12.edb", std::string(), kDatedVariables, false);
}

// The date rule reads the package database's date.
void DateOfDatabase(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/CA12.edb";
    measure.Begin(SizeOfFile(path), NotedInflated(folder));
    const QString date = DocumentDate(QString::fromStdString(path));
    measure.End(date.isEmpty() ? "no date" : "dated " + date.toStdString());
}

} // namespace

static TShapeGroup sectionShapes({
    {"users-variables", "users.dat: one USER with 50,000 one-byte variables, each in a section of its own",
     MakeUserVariables, LoadUserVariables},
    {"unpack-sections", "document tool unpack of 500,000 one-byte variables side by side, each in a section",
     MakeUnpackSections, Unpack},
    {"absent-sections", "module database of 40,000 variables and 40,000 sections naming absent ones",
     MakeAbsentSections, LoadAbsentSections},
    {"dated-sections", "update date of a package database of 50,000 variables, each in a section",
     MakeDatedDatabase, DateOfDatabase},
});
