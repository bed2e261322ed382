// The views' sections of the service report, read from the calls a report
// records: information, faults and tables, as a table of cases.
#include "views/DbFrameSelectComboBox.h"
#include "views/EcuFrameEditTable.h"
#include "views/EcuFrameTablesCalib.h"
#include "views/FrameFaults.h"
#include "views/FrameInformation.h"
#include "views/StringGrid.h"
#include "views/report/Report.h"
#include "support/ReportPages.h"

#include "ViewModules.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>

#include <algorithm>
#include <functional>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace frameviews;
using TCalls = std::vector<std::string>;

TCalls CallTexts(const TReport& report)
{
    TCalls texts;
    for (const TReportCall& call : report.Calls())
        texts.push_back(call.ToString());
    return texts;
}

std::string Row(const std::string& a, const std::string& b = {})
{
    return "AddRow(\"" + a + "\", \"" + b + "\", \"\", \"\", \"\", \"\", \"\", \"\", \"\")";
}

// ---- Information ----------------------------------------------------------------------

const char* const kInfoTree = R"(
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>INFORMATION</NAME>
    <VAR><NAME>PartNumber</NAME><TYPE>CHAR</TYPE><ARRAY>8</ARRAY><HINT>Part number</HINT></VAR>
    <VAR><NAME>Cylinders</NAME><TYPE>UINT8</TYPE></VAR>
  </TABLE>
</TABLE>)";

TCalls InformationCalls(TCalls& expected)
{
    TModulePtr module = NewModule(kInfoTree);
    VarAt(*module, "/DATA/INFORMATION/PartNumber")->SetText("PN-77", 0);
    VarAt(*module, "/DATA/INFORMATION/Cylinders")->SetFloat(0, 6, false);
    TDbNode* header = module->FileInfo();
    header->WriteString("VERSION", "1.0", true);
    header->WriteString("DATE", "2026-01-02", true);
    header->WriteString("USERNAME", "tech", true);
    TFrameInformation frame;
    frame.SetDocument(module.get());
    frame.Rebuild();
    TReport report;
    frame.Print(report);
    expected = {R"(AddText("GENERAL", 1, 0))", "NewLine(0)",
                Row("Date", "2026-01-02"), Row("Time"), Row("Application"), Row("Database"),
                Row("User name", "tech"), Row("VCI name"), Row("VCI number"),
                R"(AddText("MODULE INFORMATION", 1, 0))", "NewLine(0)",
                Row("Part number", "PN-77"), Row("Cylinders", "6 ")};
    return CallTexts(report);
}

TCalls UnboundInformationCalls(TCalls& expected)
{
    TFrameInformation frame;
    TReport report;
    frame.Print(report);
    expected = {R"(AddText("GENERAL", 1, 0))", "NewLine(0)", R"(AddText("MODULE INFORMATION", 1, 0))", "NewLine(0)"};
    return CallTexts(report);
}

// ---- Faults -------------------------------------------------------------------------------

const char* const kFaultTree = R"(
<DTC-INFO>
  <COL><NAME>CODE</NAME><CAPTION>DTC</CAPTION></COL>
  <COL><NAME>HINT</NAME><CAPTION>Description</CAPTION></COL>
  <DTC><CODE>0123</CODE><HINT>Coolant sensor high</HINT></DTC>
  <DTC><CODE>0456</CODE><HINT>Small leak</HINT></DTC>
  <DTC><CODE>0AAA</CODE><HINT>Inactive one</HINT></DTC>
</DTC-INFO>
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>FAULTS</NAME>
    <VAR><NAME>NbOfDTC</NAME><TYPE>UINT8</TYPE></VAR>
    <VAR><NAME>DTC</NAME><TYPE>UINT24</TYPE><ARRAY>4</ARRAY></VAR>
  </TABLE>
</TABLE>)";

TCalls FaultCalls(TCalls& expected)
{
    TModulePtr module = NewModule(kFaultTree);
    VarAt(*module, "/DATA/FAULTS/NbOfDTC")->SetFloat(0, 2, false);
    TDbVar* dtc = VarAt(*module, "/DATA/FAULTS/DTC");
    dtc->SetFloat(0, 0x012340, false); // active
    dtc->SetFloat(1, 0x045620, false); // occurred
    dtc->SetFloat(2, 0x0AAA00, false); // inactive
    TFrameFaults frame;
    frame.SetDocument(module.get());
    frame.Filter()->setCurrentIndex(TFrameFaults::kFilterAll); // printing lists active and occurred only
    TReport report;
    frame.Print(report);

    // The table's columns from the grid's widths (the report keeps every
    // header in its column), then one row per grid row.
    const TStringGrid* grid = frame.Grid();
    EXPECT_GT(grid->ColWidth(0) + grid->ColWidth(1) + grid->ColWidth(2), 0);
    expected = {R"(AddText("FAULTS", 1, 0))", "NewLine(0)",
                "SetTableColumns({" + std::to_string(grid->ColWidth(0)) + " " + std::to_string(grid->ColWidth(1)) + " " +
                    std::to_string(grid->ColWidth(2)) + R"(}, {"DTC", "Status", "Description"}, 8))",
                R"(AddTableRow("DTC", "Status", "Description", 8))",
                R"(AddTableRow("0123", "Active", "Coolant sensor high", 3))",
                R"(AddTableRow("0456", "Occured", "Small leak", 3))",
                "SetColumns(-1, -1, -1, -1, -1, -1, -1, -1, -1)"};
    EXPECT_EQ(frame.Filter()->currentIndex(), TFrameFaults::kFilterActiveAndOccurred);
    return CallTexts(report);
}

// A grid whose columns add up to no width at all (here: both columns of a
// list without extra columns hidden) hands its widths over all the same:
// the report spreads such columns evenly.
const char* const kBareFaultTree = R"(
<DTC-INFO>
  <DTC><CODE>0123</CODE><HINT>Coolant sensor high</HINT></DTC>
</DTC-INFO>
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>FAULTS</NAME>
    <VAR><NAME>NbOfDTC</NAME><TYPE>UINT8</TYPE></VAR>
    <VAR><NAME>DTC</NAME><TYPE>UINT24</TYPE><ARRAY>4</ARRAY></VAR>
  </TABLE>
</TABLE>)";

TCalls FaultCallsWithoutWidths(TCalls& expected)
{
    TModulePtr module = NewModule(kBareFaultTree);
    VarAt(*module, "/DATA/FAULTS/NbOfDTC")->SetFloat(0, 1, false);
    VarAt(*module, "/DATA/FAULTS/DTC")->SetFloat(0, 0x012340, false); // active
    TFrameFaults frame;
    frame.SetDocument(module.get());
    EXPECT_EQ(frame.Grid()->ColCount(), 2);
    for (int c = 0; c < frame.Grid()->ColCount(); ++c)
        frame.Grid()->setColumnHidden(c, true);
    TReport report;
    frame.Print(report);
    EXPECT_EQ(frame.Grid()->ColWidth(0) + frame.Grid()->ColWidth(1), 0);
    expected = {R"(AddText("FAULTS", 1, 0))", "NewLine(0)", R"(SetTableColumns({0 0}, {"Code", "Status"}, 8))",
                R"(AddTableRow("Code", "Status", 8))", R"(AddTableRow("0123", "Active", 3))",
                "SetColumns(-1, -1, -1, -1, -1, -1, -1, -1, -1)"};
    return CallTexts(report);
}

// The printed list takes its columns from the grid's widths on screen, and
// those depend on the window: a grid in a wide window stretches its last
// column over the spare width, a narrow one squeezes none below its text.
// Whatever they are, no label of the list runs over another: every column
// holds its header and its cells wrap inside it.
const char* const kWideFaultTree = R"(
<DTC-INFO>
  <COL><NAME>CODE</NAME><CAPTION>Code</CAPTION></COL>
  <COL><NAME>TEXT</NAME><CAPTION>Description</CAPTION></COL>
  <COL><NAME>LAMP</NAME><CAPTION>Warning lamp</CAPTION></COL>
  <DTC><CODE>0123</CODE><TEXT>Coolant temperature sensor circuit high</TEXT><LAMP>On</LAMP></DTC>
  <DTC><CODE>0456</CODE><TEXT>Evaporative system small leak</TEXT><LAMP>Off</LAMP></DTC>
</DTC-INFO>
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>FAULTS</NAME>
    <VAR><NAME>NbOfDTC</NAME><TYPE>UINT8</TYPE></VAR>
    <VAR><NAME>DTC</NAME><TYPE>UINT24</TYPE><ARRAY>4</ARRAY></VAR>
  </TABLE>
</TABLE>)";

class FaultsPrintedInAWindow : public ::testing::TestWithParam<int> {};

TEST_P(FaultsPrintedInAWindow, NoLabelRunsOverAnother)
{
    TModulePtr module = NewModule(kWideFaultTree);
    VarAt(*module, "/DATA/FAULTS/NbOfDTC")->SetFloat(0, 1, false);
    TDbVar* dtc = VarAt(*module, "/DATA/FAULTS/DTC");
    dtc->SetFloat(0, 0x012340, false); // active
    dtc->SetFloat(1, 0x045620, false); // occurred
    TFrameFaults frame;
    frame.resize(GetParam(), 400);
    frame.show();
    frame.SetDocument(module.get());
    frame.Rebuild();
    QCoreApplication::processEvents();
    TReport report;
    frame.Print(report);

    std::vector<const TReportItem*> labels;
    const std::vector<TReportPage> pages = ReportPages(report);
    for (const TReportPage& page : pages)
        for (const TReportItem& item : page.Items)
            if (item.Kind == TReportItem::KindText && item.Text != "FAULTS")
                labels.push_back(&item);
    ASSERT_EQ(labels.size(), 3u * 4u);
    for (std::size_t i = 0; i < labels.size(); ++i)
        for (std::size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(labels[i]->Rect.intersects(labels[j]->Rect))
                << "\"" << labels[i]->Text << "\" runs over \"" << labels[j]->Text << "\" with a grid "
                << GetParam() << " wide";
    // Every label within the page's body width.
    for (const TReportItem* label : labels)
        EXPECT_LE(label->Rect.right(), report.PageWidth()) << label->Text;
}

INSTANTIATE_TEST_SUITE_P(GridWidths, FaultsPrintedInAWindow, ::testing::Values(60, 400, 1280, 1920, 6000));

// ---- Tables -------------------------------------------------------------------------------

const char* const kTablesTree = R"(
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>CALIBRATION</NAME>
    <VAR><NAME>MapX</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY></VAR>
    <VAR><NAME>MapY</NAME><TYPE>UINT8</TYPE><ARRAY>2</ARRAY></VAR>
    <VAR><NAME>MapZ</NAME><TYPE>UINT8</TYPE><ARRAY>6</ARRAY></VAR>
    <VAR><NAME>BigX</NAME><TYPE>UINT8</TYPE><ARRAY>1000</ARRAY></VAR>
    <VAR><NAME>BigY</NAME><TYPE>UINT8</TYPE><ARRAY>1000</ARRAY></VAR>
  </TABLE>
</TABLE>
<MAPS-INFO>
  <MAP><NAME>Fuel</NAME><HINT>Fuel table</HINT><DIM>3</DIM>
    <MAP-X><HINT>Speed</HINT><DATA>/DATA/CALIBRATION/MapX</DATA></MAP-X>
    <MAP-Y><HINT>Load</HINT><DATA>/DATA/CALIBRATION/MapY</DATA></MAP-Y>
    <MAP-Z><HINT>Time</HINT><DATA>/DATA/CALIBRATION/MapZ</DATA></MAP-Z>
  </MAP>
  <MAP><NAME>Idle</NAME><HINT>Idle list</HINT>
    <MAP-X><HINT>Speed</HINT><DATA>/DATA/CALIBRATION/MapX</DATA></MAP-X>
  </MAP>
  <MAP><NAME>Big</NAME><HINT>Too wide</HINT><DIM>2</DIM>
    <MAP-X><HINT>Wide</HINT><DATA>/DATA/CALIBRATION/BigX</DATA></MAP-X>
    <MAP-Y><HINT>Tall</HINT><DATA>/DATA/CALIBRATION/BigY</DATA></MAP-Y>
  </MAP>
</MAPS-INFO>)";

// The grid picture's size for a map, from a grid of its own.
std::pair<int, int> GridPictureSize(TECU& module, const std::string& name)
{
    TFrameEditTable table;
    table.Load(&module, module.Find("/MAPS-INFO/" + name, false));
    table.Fill();
    return {table.StringGrid->ColCount() * 35 + 1, table.StringGrid->RowCount() * 20 + 1};
}

TCalls TableCalls(TCalls& expected)
{
    TModulePtr module = NewModule(kTablesTree);
    TFrameTablesCalib frame;
    frame.SetDocument(module.get());
    frame.FrameSelectTable->SelectItem("Idle");
    TReport report;
    frame.Print(report, {"Fuel", "missing", "Idle", "Big"});

    expected = {R"(AddText("TABLES", 1, 0))", "NewLine(0)"};
    const auto fuel = GridPictureSize(*module, "Fuel");
    const auto idle = GridPictureSize(*module, "Idle");
    const auto big = GridPictureSize(*module, "Big");
    EXPECT_EQ(fuel, std::make_pair(4 * 35 + 1, 3 * 20 + 1));
    auto size = [](std::pair<int, int> s) { return std::to_string(s.first) + "x" + std::to_string(s.second); };
    for (const auto& [hint, picture, axes] :
         {std::tuple{"Fuel table", fuel, "x: Speed   y: Load   z: Time"}, std::tuple{"Idle list", idle, "x: Speed   "},
          std::tuple{"Too wide", big, "x: Wide   y: Tall   "}}) {
        expected.push_back("FitsOnPage(" + std::to_string(picture.second + 60) + ")");
        expected.push_back("NewLine(20)");
        expected.push_back(Row(hint));
        if (picture != big) // 1001 columns: too wide for a picture, its captions stay
            expected.push_back("AddImageLine(" + size(picture) + ", 35)");
        expected.push_back(Row(axes));
    }
    // The selected map is shown again.
    EXPECT_EQ(frame.TopPanelTable->text(), QStringLiteral("Idle list"));
    return CallTexts(report);
}

// Maps whose grids read alike (many over the same variables) share one
// grid filled and one picture: drawn once for a run of them, anew for a
// map of other variables, and every printed picture is the one the map
// prints alone, between its own hint and captions.
TEST(TablesPrintShared, MapsThatReadAlikeAreDrawnOnce)
{
    auto map = [](const std::string& name, const std::string& hint, const std::string& z) {
        return "<MAP><NAME>" + name + "</NAME><HINT>" + hint + "</HINT><DIM>3</DIM>"
               "<MAP-X><HINT>Speed</HINT><DATA>/DATA/CALIBRATION/MapX</DATA></MAP-X>"
               "<MAP-Y><HINT>Load</HINT><DATA>/DATA/CALIBRATION/MapY</DATA></MAP-Y>"
               "<MAP-Z><HINT>Time</HINT><DATA>/DATA/CALIBRATION/" + z + "</DATA></MAP-Z></MAP>";
    };
    const std::string tree = R"(<TABLE><NAME>DATA</NAME><TABLE><NAME>CALIBRATION</NAME>
        <VAR><NAME>MapX</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY></VAR>
        <VAR><NAME>MapY</NAME><TYPE>UINT8</TYPE><ARRAY>2</ARRAY></VAR>
        <VAR><NAME>MapZ</NAME><TYPE>UINT8</TYPE><ARRAY>6</ARRAY></VAR>
        <VAR><NAME>OtherZ</NAME><TYPE>UINT8</TYPE><ARRAY>6</ARRAY></VAR>
        </TABLE></TABLE><MAPS-INFO>)" + map("F1", "Fuel", "MapZ") + map("F2", "Fuel again", "MapZ") +
                             map("O", "Other", "OtherZ") + map("F3", "Fuel", "MapZ") + map("F4", "Fuel", "MapZ") +
                             "</MAPS-INFO>";
    TModulePtr module = NewModule(tree.c_str());
    ASSERT_TRUE(module);
    for (int i = 0; i < 6; ++i) {
        VarAt(*module, "/DATA/CALIBRATION/MapZ")->SetFloat(i, 10 + i, false);
        VarAt(*module, "/DATA/CALIBRATION/OtherZ")->SetFloat(i, 60 - i, false);
    }

    struct TPrinted {
        std::vector<QImage> Pictures;
        std::vector<std::string> Rows;
        int Drawn = 0;
    };
    auto printed = [&](const std::vector<std::string>& names) {
        TFrameTablesCalib frame;
        frame.SetDocument(module.get());
        frame.FrameSelectTable->SelectItem("O");
        TReport report;
        frame.Print(report, names);
        TPrinted result;
        result.Drawn = frame.GridPicturesDrawn();
        for (int page = 0; page < report.PageCount(); ++page)
            for (const TReportItem& item : report.Page(page).Items)
                if (item.Kind == TReportItem::KindImage)
                    result.Pictures.push_back(item.Picture);
        for (const TReportCall& call : report.Calls())
            if (call.Operation == "AddRow")
                result.Rows.push_back(call.Args.at(0));
        // The selected map is shown again.
        EXPECT_EQ(frame.TopPanelTable->text(), QStringLiteral("Other"));
        EXPECT_EQ(frame.FrameTableCalib->VarZ(), VarAt(*module, "/DATA/CALIBRATION/OtherZ"));
        return result;
    };
    const std::vector<std::string> names = {"F1", "F2", "O", "F3", "F4"};
    const TPrinted all = printed(names);
    EXPECT_EQ(all.Drawn, 3); // F1 for F2 too, O, F3 for F4 too
    ASSERT_EQ(all.Pictures.size(), names.size());
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const TPrinted alone = printed({names[i]});
        EXPECT_EQ(alone.Drawn, 1);
        ASSERT_EQ(alone.Pictures.size(), 1u);
        EXPECT_TRUE(all.Pictures[i] == alone.Pictures[0]);
        rows.insert(rows.end(), alone.Rows.begin(), alone.Rows.end());
    }
    EXPECT_EQ(all.Rows, rows);
    EXPECT_FALSE(all.Pictures[0] == all.Pictures[2]);
}

TCalls UnboundTableCalls(TCalls& expected)
{
    TFrameTablesCalib frame;
    TReport report;
    frame.Print(report, {"Fuel"});
    expected = {};
    return CallTexts(report);
}

struct TPrintCase {
    const char* Name;
    std::function<TCalls(TCalls& expected)> Run;
};

class ViewPrint : public ::testing::TestWithParam<TPrintCase> {};

TEST_P(ViewPrint, CallsOnTheReport)
{
    TCalls expected;
    const TCalls actual = GetParam().Run(expected);
    EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Views, ViewPrint,
    ::testing::Values(TPrintCase{"Information", InformationCalls},
                      TPrintCase{"InformationUnbound", UnboundInformationCalls},
                      TPrintCase{"Faults", FaultCalls},
                      TPrintCase{"FaultsWithoutColumnWidths", FaultCallsWithoutWidths},
                      TPrintCase{"Tables", TableCalls}, TPrintCase{"TablesUnbound", UnboundTableCalls}),
    [](const ::testing::TestParamInfo<TPrintCase>& info) { return std::string(info.param.Name); });

} // namespace
