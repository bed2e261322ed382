// The Tables tab of a document window showing a 64 x 64 map, the window
// refreshing at its fastest rate (200 per second) with new values from the
// simulator at every refresh: first a map whose working point moves to
// another cell at every refresh, then one whose working point stays.
// Target: the main thread under 10% of one core for both; a refresh that
// leaves the outline where it was repaints nothing.
//
//   bench_tables [seconds per map, 10]
#include "LiveViewBench.h"

#include "views/DbFrameSelectComboBox.h"
#include "views/EcuFrameEditTable.h"
#include "views/EcuFrameTablesCalib.h"

namespace {

constexpr int kSide = 64;

std::string MapInfo(const char* name, const char* refX, const char* refY)
{
    return std::string("<") + name + "><HINT>" + name + " map</HINT><DIM>3</DIM>"
           "<MAP-X><HINT>Speed</HINT><DATA>/DATA/CALIBRATION/AxisX</DATA><REF>/DATA/MONITORING/" + refX +
           "</REF><REF-TYPE>BOTH</REF-TYPE></MAP-X>"
           "<MAP-Y><HINT>Load</HINT><DATA>/DATA/CALIBRATION/AxisY</DATA><REF>/DATA/MONITORING/" + refY +
           "</REF><REF-TYPE>BOTH</REF-TYPE></MAP-Y>"
           "<MAP-Z><HINT>Advance</HINT><DATA>/DATA/CALIBRATION/Values</DATA></MAP-Z></" + name + ">";
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    livebench::TTimedApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    livebench::TLiveBench bench(app);
    const std::string xml =
        "<ECU><TABLE><NAME>DATA</NAME>"
        "<TABLE><NAME>MONITORING</NAME>"
        "<VAR><NAME>MovingX</NAME><TYPE>UINT16</TYPE><UNITS>rpm</UNITS><MIN>0</MIN><MAX>6400</MAX></VAR>"
        "<VAR><NAME>MovingY</NAME><TYPE>UINT16</TYPE><UNITS>%</UNITS><MIN>0</MIN><MAX>640</MAX></VAR>"
        "<VAR><NAME>StillX</NAME><TYPE>UINT16</TYPE><UNITS>rpm</UNITS><MIN>0</MIN><MAX>6400</MAX></VAR>"
        "<VAR><NAME>StillY</NAME><TYPE>UINT16</TYPE><UNITS>%</UNITS><MIN>0</MIN><MAX>640</MAX></VAR>"
        "<VAR><NAME>Other</NAME><TYPE>UINT16</TYPE><MIN>0</MIN><MAX>60000</MAX></VAR>"
        "</TABLE>"
        "<TABLE><NAME>CALIBRATION</NAME>"
        "<VAR><NAME>AxisX</NAME><TYPE>UINT16</TYPE><ARRAY>64</ARRAY><UNITS>rpm</UNITS><MIN>0</MIN><MAX>6400</MAX></VAR>"
        "<VAR><NAME>AxisY</NAME><TYPE>UINT16</TYPE><ARRAY>64</ARRAY><UNITS>%</UNITS><MIN>0</MIN><MAX>640</MAX></VAR>"
        "<VAR><NAME>Values</NAME><TYPE>SINT16</TYPE><ARRAY>4096</ARRAY><GAIN>0.1</GAIN><UNITS>deg</UNITS>"
        "<MIN>-100</MIN><MAX>100</MAX></VAR>"
        "</TABLE></TABLE>"
        "<MAPS-INFO>" + MapInfo("Moving", "MovingX", "MovingY") + MapInfo("Still", "StillX", "StillY") +
        "</MAPS-INFO></ECU>";
    // The moving point walks over the first ten columns and rows (the cells
    // in view), one cell further at each sample; the still one stays between
    // the same four cells while the other value of the table changes.
    auto fill = [](std::vector<std::uint8_t>& image, std::uint32_t n) {
        livebench::PutWord(image, 0, (n % 10) * 100 + 50);
        livebench::PutWord(image, 1, ((n / 10) % 10) * 10 + 5);
        livebench::PutWord(image, 2, 350);
        livebench::PutWord(image, 3, 45);
        livebench::PutWord(image, 4, n & 0xFFFF);
    };
    if (!bench.Start(xml, fill))
        return 1;
    {
        auto* calibration = AsTable(bench.Module->Find("/DATA/CALIBRATION", false));
        std::vector<std::uint8_t> image(std::size_t(calibration->ByteSize()), 0);
        for (int j = 0; j < kSide; ++j) {
            livebench::PutWord(image, j, unsigned(j) * 100);
            livebench::PutWord(image, kSide + j, unsigned(j) * 10);
        }
        for (int k = 0; k < kSide * kSide; ++k)
            livebench::PutWord(image, 2 * kSide + k, unsigned((k * 37) % 1000));
        calibration->Unpack(image.data(), int(image.size()));
    }
    if (!bench.Open())
        return 1;
    TFrameTablesCalib* tables = bench.Window->FrameTablesCalib1;
    bench.Window->PageControl()->setCurrentWidget(bench.Window->TabSheetTables);

    std::printf("Tables tab, %d x %d map, 200 samples and refreshes per second\n", kSide, kSide);
    bench.PrintMachine();
    bool met = true;
    for (const char* map : {"Moving", "Still"}) {
        tables->FrameSelectTable->SelectItem(map);
        tables->SelectionChanged();
        const auto reference = bench.Run(std::min(seconds, 5.0), false);
        const auto figures = bench.Run(seconds, true);
        std::printf(" %s working point (%d cells marked at the end)\n", map,
                    tables->FrameTableCalib->MarkedCells().Right - tables->FrameTableCalib->MarkedCells().Left + 1);
        livebench::TLiveBench::Print("reference, no value changing", reference);
        livebench::TLiveBench::Print("values changing", figures);
        bench.PrintPaints();
        bench.Shot(map);
        std::printf("  share: %.1f%% of one core (target under 10%%: %s), %.1f%% above the reference\n",
                    figures.CpuShare * 100, figures.CpuShare < 0.10 ? "met" : "not met",
                    (figures.CpuShare - reference.CpuShare) * 100);
        met = met && figures.CpuShare < 0.10;
    }
    std::printf("  both: %s\n", met ? "met" : "not met");
    return 0;
}
