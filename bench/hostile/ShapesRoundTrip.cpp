// Module documents opened against their database as File > Open applies
// them (the database loaded with its tables expanded and its index, then the
// document's data sections matched and loaded), and documents saved and
// opened again over databases whose display names overlap.
#include "Shapes.h"

#include "modules/DbEcu.h"
#include "tree/DbVar.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr int kTableBytes = 1 << 20;
constexpr int kTableSections = 2000;
constexpr int kPlainSections = 800000;
constexpr int kCopies = 10000;
constexpr int kScopedSections = 200000;
constexpr int kChainGroups = 20000;
constexpr int kDuplicates = 20000;

// The database "SHAPE" of the given body below the root, without data.
void WriteDatabase(const std::string& folder, const std::string& body)
{
    std::filesystem::create_directories(folder + "/Databases");
    TDocument document;
    const std::string text = "<ECU><FILE-INFO><FILENAME>SHAPE.edb</FILENAME></FILE-INFO>" + body + "</ECU>";
    document.AddSectionData("XML", text.data(), static_cast<std::int64_t>(text.size()));
    if (!document.SaveToFile(folder + "/Databases/SHAPE.edb", true))
        throw std::runtime_error(document.ErrorText);
}

// A module document of `count` empty data sections named `name`, its
// content's bytes noted beside it.
void WriteSections(const std::string& folder, const std::string& name, int count)
{
    TDocument document;
    const std::string info = "<ECU><FILE-INFO><DATABASE>SHAPE.edb</DATABASE></FILE-INFO></ECU>";
    document.AddSectionData("XML", info.data(), static_cast<std::int64_t>(info.size()));
    for (int i = 0; i < count; ++i)
        document.AddSectionData(name, nullptr, 0);
    // The records the container inflates to: a header and a name each.
    std::ofstream(folder + "/content") << document.DataStream().Size() +
                                              std::int64_t(count + 1) * TDocument::kRecordHeaderSize +
                                              std::int64_t(count) * std::int64_t(name.size()) + 3;
    if (!document.SaveToFile(folder + "/shape.ecu", true))
        throw std::runtime_error(document.ErrorText);
}

std::int64_t Content(const std::string& folder)
{
    std::int64_t content = -1;
    std::ifstream(folder + "/content") >> content;
    return content;
}

// File > Open of shape.ecu: the database first (not measured), then the
// document read and its data applied.
void OpenDocument(const std::string& folder, TMeasure& measure)
{
    SetProgramFolder(QString::fromStdString(folder));
    TDbEcu module(true);
    if (!module.LoadDatabase("SHAPE", false))
        throw std::runtime_error(module.ErrorText());
    const std::string file = folder + "/shape.ecu";
    measure.Begin(FileBytes(file), Content(folder));
    TDocument document;
    if (!document.LoadFromFile(file)) {
        measure.End("refused: " + document.ErrorText);
        return;
    }
    module.LoadFromDocument(document, false, true, -1);
    measure.End("opened");
}

// ---- Many sections naming one node -------------------------------------------------

void MakeTableSections(const std::string& folder)
{
    WriteDatabase(folder, "<DATA><TABLE><NAME>FLASH</NAME><VAR><NAME>B</NAME><TYPE>UINT8</TYPE><ARRAY>" +
                              std::to_string(kTableBytes) + "</ARRAY></VAR><VAR><NAME>B</NAME><TYPE>UINT8</TYPE>"
                              "</VAR></TABLE></DATA>");
    WriteSections(folder, "/DATA/FLASH", kTableSections);
}

void MakePlainSections(const std::string& folder)
{
    std::string body = "<DATA>";
    for (int i = 0; i < 300; ++i)
        body += "<G" + std::to_string(i) + "><VAR><NAME>V</NAME><TYPE>UINT16</TYPE><ARRAY>8</ARRAY></VAR></G" +
                std::to_string(i) + ">";
    WriteDatabase(folder, body + "</DATA>");
    WriteSections(folder, "/DATA", kPlainSections);
}

// ---- Scoped sections that match nothing ----------------------------------------------

void MakeScopedMisses(const std::string& folder)
{
    WriteDatabase(folder, "<DATA><TABLE><NAME>T</NAME><ARRAY>" + std::to_string(kCopies) +
                              "</ARRAY><VAR><NAME>Value</NAME><TYPE>UINT8</TYPE></VAR></TABLE></DATA>");
    WriteSections(folder, "[zz]Value", kScopedSections);
}

// ---- Save and open again ---------------------------------------------------------------

// Every variable below /DATA of the module given bytes, saved as File > Save
// does, and the document applied to the database loaded again.
void SaveAndReopen(const std::string& folder, TMeasure& measure)
{
    SetProgramFolder(QString::fromStdString(folder));
    const std::string file = folder + "/shape.ecu";
    measure.Begin(FileBytes(folder + "/Databases/SHAPE.edb"), -1);
    TDbEcu module(true);
    if (!module.LoadDatabase("SHAPE", false)) {
        measure.End("refused: " + module.ErrorText());
        return;
    }
    TDbNode* data = module.Find("/DATA", false);
    int filled = 0;
    for (int i = 0; data && i < data->Count(); ++i)
        for (int j = 0; j < data->Items(i)->Count(); ++j)
            if (auto* var = dynamic_cast<TDbVar*>(data->Items(i)->Items(j))) {
                var->SetByte(0, static_cast<std::uint8_t>(++filled));
                var->SetUndefined(false);
            }
    if (!module.ExportData(file, "/DATA")) {
        measure.End("save refused: " + module.ErrorText().substr(0, 160));
        return;
    }
    TDbEcu reopened(true);
    TDocument document;
    if (!reopened.LoadDatabase("SHAPE", false) || !document.LoadFromFile(file)) {
        measure.End("not reopened");
        return;
    }
    reopened.LoadFromDocument(document, false, true, -1);
    measure.End("saved " + std::to_string(filled) + " variables and opened again");
}

void MakeChain(const std::string& folder)
{
    std::string body = "<DATA>";
    for (int i = 0; i < kChainGroups; ++i)
        body += "<g" + std::to_string(i) + "><NAME>g" + std::to_string(i + 1) +
                "</NAME><VAR><NAME>v</NAME><TYPE>UINT8</TYPE></VAR></g" + std::to_string(i) + ">";
    WriteDatabase(folder, body + "</DATA>");
}

void MakeDuplicates(const std::string& folder)
{
    std::string body = "<DATA><G>";
    for (int i = 0; i < kDuplicates; ++i)
        body += "<VAR><NAME>v</NAME><TYPE>UINT8</TYPE></VAR>";
    WriteDatabase(folder, body + "</G></DATA>");
}

} // namespace

static TShapeGroup roundTripShapes({
    {"document-table-sections", "module document of 2,000 empty sections all naming a 1 MB table",
     MakeTableSections, OpenDocument},
    {"document-plain-sections", "module document of 800,000 empty sections all naming the plain node /DATA",
     MakePlainSections, OpenDocument},
    {"document-scoped-misses", "module document of 200,000 sections \"[zz]Value\" against 10,000 copies of Value",
     MakeScopedMisses, OpenDocument},
    {"roundtrip-display-chain", "save and reopen of 20,000 groups each shown under the next one's name",
     MakeChain, SaveAndReopen},
    {"roundtrip-duplicates", "save of 20,000 variables of one name under one group (refused)", MakeDuplicates,
     SaveAndReopen},
});
