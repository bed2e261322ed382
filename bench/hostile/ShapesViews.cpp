// Module databases of a few KB whose pictures, maps or dashboard pages are
// costly to show: each is read as text into a module (not measured), then
// shown the way the document window shows it, off screen: the tables and
// curve views on every map, a dashboard page started and refreshed.
#include "Shapes.h"

#include "modules/Ecu.h"
#include "tree/DbNode.h"
#include "tree/DbTree.h"
#include "tree/DbVar.h"
#include "tree/Stream.h"
#include "tree/ThreadSafe.h"
#include "views/DbFrameSelectComboBox.h"
#include "views/EcuFrameEditTable.h"
#include "views/EcuFrameTablesCalib.h"
#include "views/FrameCurve.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/display/FrameCanvasImage.h"

// The arithmetic-coded pictures the tests make.
#include "tests/shell/PictureHelpers.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reads the whole file as raw bytes; a missing file gives an empty string, which Load takes as "no
// picture" when a shape writes no "picture.hex".
std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Two uppercase hex digits per byte, high nibble first (0xA5 gives "A5"), the form Load turns back
// into bytes.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The module of the shape: its tree text in "module.txt", and the picture
// bytes, when there are any, in hex in "picture.hex".
struct TViewsModule {
    // Registers the dashboard kinds and sets up GlobalThreadSafe before the module is made, so
    // both are in place before any view is built from it.
    TViewsModule()
    {
        RegisterDashboardKinds();
        GlobalThreadSafe = new TThreadSafe;
        Module = new TECU;
        Module->AddRef();
    }
    // Parses the tree text into a throwaway tree, then moves its top nodes into the module. The
    // picture bytes are loaded afterwards into a variable the tree text declares.
    void Load(const std::string& folder)
    {
        const std::string text = ReadText(folder + "/module.txt");
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), std::int64_t(text.size()));
        TDbTree source("");
        source.ReindexSize(0);
        source.LoadFromStream(stream, true);
        // Always takes item 0, so the loop ends only because Add takes each node out of `source`.
        while (source.Count() > 0)
            Module->Add(source.Items(0));
        Module->Reindex();
        // Each pair of hex digits is one byte; an odd last digit is dropped by the halving.
        const std::string hex = ReadText(folder + "/picture.hex");
        if (!hex.empty()) {
            std::vector<std::uint8_t> bytes(hex.size() / 2);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = std::uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
            TDbVar* data = AsVar(Module->Find("/FILES/picture/DATA", false));
            if (!data)
                throw std::runtime_error("no picture variable");
            // The variable is sized to the byte count first so that LoadData reads exactly that
            // many bytes; the stream is rewound because WriteBuffer leaves its position at the
            // end.
            data->SetCount(std::int64_t(bytes.size()));
            TMemoryStream picture;
            picture.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
            picture.Seek(0, soBeginning);
            data->LoadData(picture);
        }
    }
    TECU* Module;
};

// ---- Pictures -----------------------------------------------------------------------

void WritePictureModule(const std::string& folder, const std::vector<std::uint8_t>& picture, bool strip)
{
    // A module with a one-byte Frame variable, a picture variable under /FILES and one image item
    // of 400 x 300 that draws from "picture".
    std::string text = "<ROOT><DATA><CALIBRATION><VAR><NAME>Frame</NAME><TYPE>UINT8</TYPE></VAR></CALIBRATION></DATA>"
                       "<FILES><picture><VAR><NAME>DATA</NAME><TYPE>UINT8</TYPE></VAR></picture></FILES>"
                       "<CANVAS><TFrameCanvas><TFrameCanvasImage><Source>picture</Source>"
                       "<Left>0</Left><Top>0</Top><Width>400</Width><Height>300</Height>";
    // With `strip`, the item picks its frame by the value of Frame, out of four.
    if (strip)
        text += "<IndexSource>/DATA/CALIBRATION/Frame</IndexSource><IndexCount>4</IndexCount>";
    text += "</TFrameCanvasImage></TFrameCanvas></CANVAS></ROOT>";
    WriteText(folder + "/module.txt", text);
    WriteText(folder + "/picture.hex", Hex(picture));
}

void MakeHugePicture(const std::string& folder)
{
    // 8192 x 8192 encodes to a few hundred bytes, so the cost lies in decoding, not in the file.
    WritePictureModule(folder, ArithmeticJpeg(8192, 8192, 3, true), true);
}

void MakeLargestPicture(const std::string& folder)
{
    WritePictureModule(folder, ArithmeticJpeg(2048, 2048, 3, true), true);
}

void MakeManyScansPicture(const std::string& folder)
{
    // Same size as the largest picture, but 4 as the third argument, which the registration
    // describes as CMYK in 18 scans.
    WritePictureModule(folder, ArithmeticJpeg(2048, 2048, 4, true), true);
}

// The page started, then the strip's frame moved through its four frames
// twice, a refresh each.
void ShowPicturePage(const std::string& folder, TMeasure& measure)
{
    TViewsModule views;
    views.Load(folder);
    // Half the hex length is the picture's own size, used as both sizes of the measure.
    const auto pictureBytes = std::int64_t(ReadText(folder + "/picture.hex").size() / 2);
    measure.Begin(pictureBytes, pictureBytes);
    TFrameCanvas page;
    page.resize(640, 480);
    page.SetDocument(views.Module, views.Module->Find("/CANVAS/TFrameCanvas", false), false, true);
    page.Start();
    TDbVar* frame = AsVar(views.Module->Find("/DATA/CALIBRATION/Frame", false));
    // Frame runs 0, 1, 2, 3, 0, 1, 2, 3, each refresh given a rising value from 10 to 17;
    // DecodeCount then shows how many of the eight refreshes decoded the picture again.
    for (int i = 0; i < 8; ++i) {
        frame->SetFloat(0, i % 4, false);
        page.Refresh(std::uint64_t(10 + i));
    }
    // The page holds a single item, so the first sub item is the image when it was built at all.
    auto* image = page.SubItems.empty() ? nullptr : dynamic_cast<TFrameCanvasImage*>(page.SubItems[0]);
    if (!image)
        measure.End("no image item");
    else if (!image->PictureError.empty())
        measure.End("refused: " + image->PictureError);
    else
        measure.End("shown, " + std::to_string(image->DecodeCount) + " decode(s)");
}

// ---- Maps ---------------------------------------------------------------------------

// One map of nX x nY values over its axes and, when points is above 0, a
// curve of that many points.
void WriteMaps(const std::string& folder, int nX, int nY, int points)
{
    // MapZ holds one value per grid point, and its length is written as a 64-bit product (4096 x
    // 4096 gives 16,777,216). The curve and the list both read CurveX, so a points count adds two
    // maps.
    std::ostringstream text;
    text << "<ROOT><DATA><CALIBRATION>"
         << "<VAR><NAME>MapX</NAME><TYPE>UINT16</TYPE><ARRAY>" << nX << "</ARRAY></VAR>"
         << "<VAR><NAME>MapY</NAME><TYPE>UINT16</TYPE><ARRAY>" << nY << "</ARRAY></VAR>"
         << "<VAR><NAME>MapZ</NAME><TYPE>UINT8</TYPE><ARRAY>" << std::int64_t(nX) * nY << "</ARRAY></VAR>";
    if (points > 0)
        text << "<VAR><NAME>CurveX</NAME><TYPE>UINT16</TYPE><ARRAY>" << points << "</ARRAY></VAR>"
             << "<VAR><NAME>CurveY</NAME><TYPE>UINT16</TYPE><ARRAY>" << points << "</ARRAY></VAR>";
    text << "</CALIBRATION></DATA><MAPS-INFO>"
         << "<MAP><NAME>Big map</NAME><HINT>Map</HINT><DIM>3</DIM>"
         << "<MAP-X><HINT>x</HINT><DATA>/DATA/CALIBRATION/MapX</DATA></MAP-X>"
         << "<MAP-Y><HINT>y</HINT><DATA>/DATA/CALIBRATION/MapY</DATA></MAP-Y>"
         << "<MAP-Z><HINT>z</HINT><DATA>/DATA/CALIBRATION/MapZ</DATA></MAP-Z></MAP>";
    if (points > 0)
        text << "<MAP><NAME>Long curve</NAME><HINT>Curve</HINT><DIM>2</DIM>"
             << "<MAP-X><HINT>x</HINT><DATA>/DATA/CALIBRATION/CurveX</DATA></MAP-X>"
             << "<MAP-Y><HINT>y</HINT><DATA>/DATA/CALIBRATION/CurveY</DATA></MAP-Y></MAP>"
             << "<MAP><NAME>Long list</NAME><HINT>List</HINT><DIM>1</DIM>"
             << "<MAP-X><HINT>x</HINT><DATA>/DATA/CALIBRATION/CurveX</DATA></MAP-X></MAP>";
    text << "</MAPS-INFO></ROOT>";
    WriteText(folder + "/module.txt", text.str());
}

void MakeHugeMaps(const std::string& folder)
{
    // A 4096 x 4096 map and a 1,000,000-point curve and list, each far beyond the largest shape's
    // 127 x 127 and 8,191.
    WriteMaps(folder, 4096, 4096, 1000000);
}

void MakeLargeMap(const std::string& folder)
{
    WriteMaps(folder, 512, 512, 0);
}

void MakeLargestMap(const std::string& folder)
{
    WriteMaps(folder, 127, 127, 8191);
}

// The tables view on each map in turn, and the curve view.
void ShowMaps(const std::string& folder, TMeasure& measure)
{
    TViewsModule views;
    views.Load(folder);
    measure.Begin(FileBytes(folder + "/module.txt"), FileBytes(folder + "/module.txt"));
    TFrameTablesCalib tables;
    tables.resize(800, 600);
    tables.show();
    tables.SetDocument(views.Module);
    std::string refusals;
    // Each map is selected by its name in turn; processEvents lets the view's queued work run
    // before its refusal is read, and refusals are joined with "; ".
    for (const char* name : {"Big map", "Long curve", "Long list"}) {
        tables.FrameSelectTable->SelectItem(name); // rebuilds the view
        QCoreApplication::processEvents();
        if (!tables.FrameTableCalib->Refusal().empty())
            refusals += std::string(refusals.empty() ? "" : "; ") + name + ": " + tables.FrameTableCalib->Refusal();
    }
    // The curve view is built once more on its own after the tables, so its cost falls within the
    // same measure.
    TFrameCurve curve;
    curve.resize(800, 600);
    curve.show();
    curve.SetDocument(views.Module, nullptr);
    curve.Rebuild();
    QCoreApplication::processEvents();
    measure.End(refusals.empty() ? std::string("shown") : "refused: " + refusals);
}

// ---- Dashboard pages ----------------------------------------------------------------

void WritePage(const std::string& folder, const std::string& items)
{
    // One UINT16 variable, Speed, for the instruments to read; `items` goes straight inside the
    // page node.
    WriteText(folder + "/module.txt",
              "<ROOT><DATA><MONITORING><VAR><NAME>Speed</NAME><TYPE>UINT16</TYPE></VAR></MONITORING></DATA>"
              "<CANVAS><TFrameCanvas>" + items + "</TFrameCanvas></CANVAS></ROOT>");
}

void WriteInstruments(const std::string& folder, int count)
{
    std::string items;
    // Every instrument reads the same Speed, so the page's size alone sets the cost.
    for (int i = 0; i < count; ++i)
        items += "<TFrameCanvasLED><Source>/DATA/MONITORING/Speed</Source></TFrameCanvasLED>";
    WritePage(folder, items);
}

void MakeManyInstruments(const std::string& folder)
{
    WriteInstruments(folder, 20000);
}

// The reference the 20,000 are compared with: a fifth of them.
void MakeSomeInstruments(const std::string& folder)
{
    WriteInstruments(folder, 4000);
}

void MakeNestedGroups(const std::string& folder)
{
    std::string items;
    // All 900 opening tags come before any closing one, so each box lies inside the one before it,
    // 900 deep, with nothing in the innermost.
    for (int i = 0; i < 900; ++i)
        items += "<TFrameCanvasGroupBox>";
    for (int i = 0; i < 900; ++i)
        items += "</TFrameCanvasGroupBox>";
    WritePage(folder, items);
}

// The page started and refreshed twice, as the document window does.
void ShowPage(const std::string& folder, TMeasure& measure)
{
    // The page is shown before it is started, then refreshed with 10 and with 0; processEvents
    // then runs the paints the refreshes queued, inside the measure.
    TViewsModule views;
    views.Load(folder);
    measure.Begin(FileBytes(folder + "/module.txt"), FileBytes(folder + "/module.txt"));
    TFrameCanvas page;
    page.resize(800, 600);
    page.show();
    page.SetDocument(views.Module, views.Module->Find("/CANVAS/TFrameCanvas", false), false, true);
    page.Start();
    page.Refresh(10);
    page.Refresh(0);
    QCoreApplication::processEvents();
    // The count is that of the page's SubItems, as built.
    measure.End("shown, " + std::to_string(page.SubItems.size()) + " item(s) on the page");
}

} // namespace

// Each entry gives a name, a description, the function that writes the shape's files and the one
// that loads and shows them under the measure.
static TShapeGroup kViewsShapes({
    {"views-picture-huge", "a 8192 x 8192 arithmetic-coded JPEG strip (a few hundred bytes) on a dashboard image",
     MakeHugePicture, ShowPicturePage, true},
    {"views-picture-largest", "the largest picture taken, 2048 x 2048 in ten progressive arithmetic scans, as a strip",
     MakeLargestPicture, ShowPicturePage, true},
    {"views-picture-scans", "a 2048 x 2048 CMYK picture in 18 progressive arithmetic scans, as a strip",
     MakeManyScansPicture, ShowPicturePage, true},
    {"views-maps-huge", "a 4096 x 4096 map and a 1,000,000-point curve and list in the tables and curve views",
     MakeHugeMaps, ShowMaps, true},
    {"views-map-512", "a 512 x 512 map in the tables view", MakeLargeMap, ShowMaps, true},
    {"views-maps-largest", "the largest map and list shown, 127 x 127 and 8,191 values", MakeLargestMap, ShowMaps, true},
    {"views-page-4000", "a dashboard page of 4,000 instruments", MakeSomeInstruments, ShowPage, true},
    {"views-page-20000", "a dashboard page of 20,000 instruments", MakeManyInstruments, ShowPage, true},
    {"views-page-nested-900", "900 group boxes nested in each other on a dashboard page", MakeNestedGroups, ShowPage, true},
});
