// Shapes of module databases with many maps, printed: a document of the
// database opened in a document window, the print dialog with every section
// and table ticked, the report laid out and written as a PDF file, as
// File > Print does. What the report holds grows with its pages; its memory
// must not.
#include "Shapes.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "shell/ChildDocument.h"
#include "shell/FormPrint.h"
#include "tree/Dialogs.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"
#include "views/report/Report.h"

#include <QPushButton>
#include <QString>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

// This file needs its own copy of the prolog because Shapes.cpp keeps its copy in an unnamed
// namespace.
constexpr const char* kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Boxes are counted, never shown.
class TSilentDialogs : public TDialogService {
public:
    QMessageBox::StandardButton Message(const TMessageRequest& request) override
    {
        // Every message box is answered with its default button, or with Ok when it has none, so a
        // run never waits for a click.
        return request.DefaultButton != QMessageBox::NoButton ? request.DefaultButton : QMessageBox::Ok;
    }
    // Every input request returns false without touching the text.
    bool Input(const TInputRequest&, QString&) override { return false; }
};

std::string DatabasePath(const std::string& folder, const std::string& name)
{
    return folder + "/Databases/" + name + ".edb";
}

// The demo engine's values and its fuel map, with `maps` as its maps.
std::string EngineBody(const std::string& extraCalibration, const std::string& maps)
{
    // The map paths, such as /DATA/CALIBRATION/FuelMap, name variables of this body.
    // extraCalibration lands inside CALIBRATION, which is where MakeTableMaps puts its Rows table.
    return "<TABLE><NAME>DATA</NAME>"
           "<TABLE><NAME>CALIBRATION</NAME>"
           "<VAR><NAME>IdleSpeed</NAME><TYPE>UINT16</TYPE><UNITS>rpm</UNITS><MIN>500</MIN><MAX>1500</MAX></VAR>"
           "<VAR><NAME>MapX</NAME><TYPE>UINT8</TYPE><ARRAY>4</ARRAY><GAIN>100</GAIN><UNITS>rpm</UNITS></VAR>"
           "<VAR><NAME>MapY</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY><UNITS>%</UNITS></VAR>"
           "<VAR><NAME>FuelMap</NAME><TYPE>UINT8</TYPE><ARRAY>12</ARRAY><GAIN>0.1</GAIN><UNITS>ms</UNITS></VAR>" +
           extraCalibration +
           "</TABLE>"
           "<TABLE><NAME>INFORMATION</NAME><VAR><NAME>PartNumber</NAME><TYPE>CHAR</TYPE><ARRAY>16</ARRAY>"
           "<HINT>Part number</HINT></VAR></TABLE>"
           "<TABLE><NAME>MONITORING</NAME><VAR><NAME>EngineSpeed</NAME><TYPE>UINT16</TYPE><UNITS>rpm</UNITS></VAR>"
           "<VAR><NAME>EngineLoad</NAME><TYPE>UINT8</TYPE><UNITS>%</UNITS></VAR></TABLE>"
           "<TABLE><NAME>FAULTS</NAME><VAR><NAME>NbOfDTC</NAME><TYPE>UINT8</TYPE></VAR>"
           "<VAR><NAME>DTC</NAME><TYPE>UINT24</TYPE><ARRAY>8</ARRAY></VAR></TABLE>"
           "</TABLE><MAPS-INFO>" +
           maps + "</MAPS-INFO>";
}

void WriteDatabase(const std::string& folder, const std::string& name, const std::string& body)
{
    std::filesystem::create_directories(folder + "/Databases");
    // "Ecu Files" is made here because PrintReport saves its document there as report.ecu.
    std::filesystem::create_directories(folder + "/Ecu Files");
    TDocument document;
    {
        // The text lives in its own block, so it is freed once added and before the save.
        const std::string text =
            std::string(kProlog) + "<ECU><FILE-INFO><FILENAME>" + name + ".edb</FILENAME></FILE-INFO>" + body + "</ECU>";
        document.AddSectionData("XML", text.data(), static_cast<std::int64_t>(text.size()));
    }
    const std::int64_t content = document.DataStream().Size();
    if (!document.SaveToFile(DatabasePath(folder, name), true))
        throw std::runtime_error(document.ErrorText);
    // Writes the same "content" note as Shapes.cpp, which PrintReport reads back; this version
    // does not check whether the write succeeded.
    std::ofstream(folder + "/content") << content;
}

// The report road: a document saved from the database (not measured), then
// opened in its window, laid out and (withPdf) written as a PDF file.
void PrintReport(const std::string& folder, const std::string& name, TMeasure& measure, bool withPdf = true)
{
    std::int64_t content = -1;
    // If the note is missing, the read fails and content stays -1.
    std::ifstream(folder + "/content") >> content;
    SetProgramFolder(QString::fromStdString(folder));
    TSilentDialogs dialogs;
    // Installed before any window opens, so boxes raised while opening or printing go to
    // TSilentDialogs. The window, declared later, is destroyed before dialogs.
    SetDialogService(&dialogs);
    const std::string file = folder + "/Ecu Files/report.ecu";
    {
        // The document is built and saved in its own block, so it is gone before Begin and the
        // measured step opens the file anew.
        TEcuDocument document;
        if (!document.OwnEcu->LoadDatabase(name, false) || !document.SaveToFile(file))
            throw std::runtime_error("cannot make the document");
    }
    // The input bytes reported are the database's, although the measured step opens report.ecu.
    measure.Begin(FileBytes(DatabasePath(folder, name)), content);
    auto window = std::make_unique<TChildDocument>();
    window->resize(900, 600);
    if (!window->OpenFile(file)) {
        measure.End("refused: the document did not open");
        return;
    }
    TReport report;
    TFormPrint form(report);
    form.SetDocument(window.get());
    // click() emits the button's signal at once, so the items are ticked before BuildReport runs.
    form.ButtonSelectAll->click();
    form.BuildReport();
    // The page count is read after BuildReport and is reported in both outcomes.
    const int pages = report.PageCount();
    // The layout-only shapes stop here, so what they measure excludes the PDF.
    if (!withPdf) {
        measure.End("laid out " + std::to_string(pages) + " pages");
        return;
    }
    const bool saved = report.SaveToPdf(folder + "/report.pdf");
    measure.End(saved ? "printed " + std::to_string(pages) + " pages" : "refused: the PDF was not written");
}

constexpr char kFuelMapsName[] = "fuelmaps";
constexpr char kTableMapsName[] = "tablemaps";

std::string FuelMap(int i)
{
    // Every copy points at the same three variables and differs only in its name, for example
    // "Fuel map 0".
    return "<MAP><NAME>Fuel map " + std::to_string(i) +
           "</NAME><HINT>Injection time</HINT><DIM>3</DIM>"
           "<MAP-X><HINT>Engine speed</HINT><DATA>/DATA/CALIBRATION/MapX</DATA></MAP-X>"
           "<MAP-Y><HINT>Load</HINT><DATA>/DATA/CALIBRATION/MapY</DATA></MAP-Y>"
           "<MAP-Z><HINT>Injection time</HINT><DATA>/DATA/CALIBRATION/FuelMap</DATA></MAP-Z></MAP>";
}

// `count` copies of the demo engine's fuel map, every one ticked.
void MakeFuelMaps(const std::string& folder, int count)
{
    std::string maps;
    for (int i = 0; i < count; ++i)
        maps += FuelMap(i);
    WriteDatabase(folder, kFuelMapsName, EngineBody("", maps));
}

// Maps whose MAP-Z names a table of 24 rows and whose DIMs are odd (1, 3,
// 5, ...): each prints as a large grid.
void MakeTableMaps(const std::string& folder, int count)
{
    const std::string table = "<TABLE><NAME>Rows</NAME><ARRAY>24</ARRAY>"
                              "<VAR><NAME>Cell</NAME><TYPE>UINT16</TYPE><ARRAY>16</ARRAY></VAR></TABLE>";
    std::string maps;
    // DIM cycles 1, 3, 5, 7: i = 5 gives 2 * (5 % 4) + 1 = 3.
    for (int i = 0; i < count; ++i)
        maps += "<MAP><NAME>Table map " + std::to_string(i) + "</NAME><HINT>Rows</HINT><DIM>" +
                std::to_string(2 * (i % 4) + 1) +
                "</DIM><MAP-X><HINT>x</HINT><DATA>/DATA/CALIBRATION/MapX</DATA></MAP-X>"
                "<MAP-Y><HINT>y</HINT><DATA>/DATA/CALIBRATION/MapY</DATA></MAP-Y>"
                "<MAP-Z><HINT>z</HINT><DATA>/DATA/CALIBRATION/Rows</DATA></MAP-Z></MAP>";
    // Unlike the fuel maps, this adds the Rows table into CALIBRATION.
    WriteDatabase(folder, kTableMapsName, EngineBody(table, maps));
}

// Count is a template argument so that each count becomes a plain function for TShape::Make, such
// as MakeFuel<700>.
template <int Count>
void MakeFuel(const std::string& folder)
{
    MakeFuelMaps(folder, Count);
}

template <int Count>
void MakeTables(const std::string& folder)
{
    MakeTableMaps(folder, Count);
}

void RunFuel(const std::string& folder, TMeasure& measure)
{
    PrintReport(folder, kFuelMapsName, measure);
}

void RunTables(const std::string& folder, TMeasure& measure)
{
    PrintReport(folder, kTableMapsName, measure);
}

void LayOutFuel(const std::string& folder, TMeasure& measure)
{
    PrintReport(folder, kFuelMapsName, measure, false);
}

void LayOutTables(const std::string& folder, TMeasure& measure)
{
    PrintReport(folder, kTableMapsName, measure, false);
}

// The trailing true marks each Run as needing widgets, since printing opens a TChildDocument
// window. This group follows Shapes.cpp's own shapes in HostileShapes.
static TShapeGroup ReportShapes({
    {"report-fuelmaps-700", "700 copies of the demo fuel map, printed", MakeFuel<700>, RunFuel, true},
    {"report-fuelmaps-1400", "1,400 copies of the demo fuel map, printed", MakeFuel<1400>, RunFuel, true},
    {"report-tablemaps-700", "700 maps of odd DIM whose MAP-Z is a table, printed", MakeTables<700>, RunTables, true},
    {"report-tablemaps-1400", "1,400 maps of odd DIM whose MAP-Z is a table, printed", MakeTables<1400>, RunTables, true},
    {"layout-fuelmaps-1400", "1,400 copies of the demo fuel map, the report laid out (no output)", MakeFuel<1400>,
     LayOutFuel, true},
    {"layout-tablemaps-1400", "1,400 maps of odd DIM whose MAP-Z is a table, the report laid out (no output)",
     MakeTables<1400>, LayOutTables, true},
});

} // namespace
