// The curve view: the selector of DIM 2 curves, the points of DIM 1 and 2
// curves sorted by X, the compare curve drawn last, the axes, and printing.
#include "views/FrameCurve.h"

#include "ViewModules.h"

#include "views/DbFrameSelectComboBox.h"
#include "views/report/Report.h"

#include "tree/DbNumbers.h"
#include "tree/DbUnits.h"
#include "tree/TextCodec.h"

#include <QApplication>
#include <QChart>
#include <QFontMetrics>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QAbstractAxis>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace frameviews;

const char* const kCurveTree = R"(
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>CALIBRATION</NAME>
    <VAR><NAME>SpeedAxis</NAME><TYPE>UINT16</TYPE><ARRAY>3</ARRAY><UNITS>rpm</UNITS></VAR>
    <VAR><NAME>Advance</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY><UNITS>deg</UNITS></VAR>
    <VAR><NAME>ShortY</NAME><TYPE>UINT8</TYPE><ARRAY>2</ARRAY><OFFSET>7</OFFSET><UNITS>deg</UNITS></VAR>
    <VAR><NAME>RoadSpeed</NAME><TYPE>UINT8</TYPE><ARRAY>2</ARRAY><UNITS>km/h</UNITS></VAR>
  </TABLE>
</TABLE>
<MAPS-INFO>
  <CURVE-A><NAME>Timing</NAME><HINT>Ignition timing</HINT><DIM>2</DIM>
    <MAP-X><HINT>RPM</HINT><DATA>/DATA/CALIBRATION/SpeedAxis</DATA></MAP-X>
    <MAP-Y><HINT>Advance</HINT><DATA>/DATA/CALIBRATION/Advance</DATA></MAP-Y>
  </CURVE-A>
  <CURVE-B><NAME>Short</NAME><HINT>Short Y</HINT><DIM>2</DIM>
    <MAP-X><HINT>RPM</HINT><DATA>/DATA/CALIBRATION/SpeedAxis</DATA></MAP-X>
    <MAP-Y><HINT>Trim</HINT><DATA>/DATA/CALIBRATION/ShortY</DATA></MAP-Y>
  </CURVE-B>
  <CURVE-C><NAME>Xmissing</NAME><DIM>2</DIM>
    <MAP-X><HINT>Nothing</HINT><DATA>/DATA/CALIBRATION/Missing</DATA></MAP-X>
  </CURVE-C>
  <CURVE-D><NAME>Ymissing</NAME><DIM>2</DIM>
    <MAP-X><HINT>Road</HINT><DATA>/DATA/CALIBRATION/RoadSpeed</DATA></MAP-X>
    <MAP-Y><HINT>Nothing</HINT><DATA>/DATA/CALIBRATION/Missing</DATA></MAP-Y>
  </CURVE-D>
  <LIST><NAME>List</NAME><HINT>Road speeds</HINT><DIM>1</DIM>
    <MAP-X><HINT>Speed</HINT><DATA>/DATA/CALIBRATION/RoadSpeed</DATA></MAP-X>
  </LIST>
  <PADDED><NAME>Padded</NAME><DIM>02</DIM></PADDED>
  <FLAT><NAME>Flat</NAME><HINT>No dimension</HINT></FLAT>
  <TABLE3><NAME>Fuel</NAME><HINT>Fuel table</HINT><DIM>3</DIM></TABLE3>
</MAPS-INFO>)";

void SetValues(TECU& module, const std::string& path, const std::vector<double>& values)
{
    TDbVar* var = VarAt(module, path);
    ASSERT_NE(var, nullptr) << path;
    for (std::size_t i = 0; i < values.size(); ++i)
        var->SetFloat(int(i), values[i], false);
}

std::vector<QPointF> Pts(std::initializer_list<std::pair<double, double>> list)
{
    std::vector<QPointF> points;
    for (const auto& [x, y] : list)
        points.emplace_back(x, y);
    return points;
}

class CurveView : public ::testing::Test {
protected:
    void SetUp() override
    {
        Module = NewModule(kCurveTree);
        ASSERT_TRUE(Module);
        SetValues(*Module, "/DATA/CALIBRATION/SpeedAxis", {30, 10, 20});
        SetValues(*Module, "/DATA/CALIBRATION/Advance", {1, 2, 3});
        SetValues(*Module, "/DATA/CALIBRATION/ShortY", {8, 9});
        SetValues(*Module, "/DATA/CALIBRATION/RoadSpeed", {100, 50});
        Frame = std::make_unique<TFrameCurve>();
        Frame->resize(800, 480);
    }

    void TearDown() override { ImperialUnits = false; }

    TModulePtr Module;
    std::unique_ptr<TFrameCurve> Frame;
};

TEST_F(CurveView, SelectorListsOnlyDimTwoAndBindingDoesNotDraw)
{
    Frame->SetDocument(Module.get(), nullptr);
    EXPECT_EQ(Frame->FrameSelectTable->Items(), (std::vector<std::string>{"Short", "Timing", "Xmissing", "Ymissing"}));
    EXPECT_EQ(Frame->FrameSelectTable->SelectedText(), "Short");
    EXPECT_TRUE(Frame->Points(0).empty()); // the window rebuilds after binding
    EXPECT_EQ(Frame->Chart2D->rubberBand(), QChartView::NoRubberBand);

    Frame->Rebuild();
    EXPECT_EQ(Frame->Points(0).size(), 3u);
    EXPECT_EQ(Frame->Chart2D->rubberBand(), QChartView::RectangleRubberBand);

    // After the first selection a change redraws; the caption finds its map.
    EXPECT_TRUE(Frame->FrameSelectTable->SelectItem("Timing"));
    EXPECT_EQ(Frame->Title(), QStringLiteral("Ignition timing"));

    // Unbound: an empty selector and nothing drawn.
    Frame->SetDocument(nullptr, nullptr);
    EXPECT_TRUE(Frame->FrameSelectTable->Items().empty());
    Frame->Rebuild();
    EXPECT_TRUE(Frame->Points(0).empty());
}

TEST_F(CurveView, DimTwoPointsAreSortedByXWithAxisTitles)
{
    ASSERT_TRUE(Frame->DrawCurve(Module.get(), "Timing", 0));
    EXPECT_EQ(Frame->Points(0), Pts({{10, 2}, {20, 3}, {30, 1}}));
    EXPECT_TRUE(Frame->Points(1).empty());
    EXPECT_EQ(Frame->Title(), QStringLiteral("Ignition timing"));
    EXPECT_EQ(Frame->BottomTitle(), QStringLiteral("RPM [rpm]"));
    EXPECT_EQ(Frame->LeftTitle(), QStringLiteral("Advance [deg]"));
    EXPECT_EQ(Frame->BottomLabels(), (QStringList{"10", "20", "30"}));
    const QStringList left = Frame->LeftLabels(); // 1 to 3 by the desired 0.25
    ASSERT_EQ(left.size(), 9);
    EXPECT_EQ(left.front(), QStringLiteral("1"));
    EXPECT_EQ(left.back(), QStringLiteral("3"));
}

TEST_F(CurveView, DimOnePlotsTheIndexAndKeepsTheLeftTitle)
{
    ASSERT_TRUE(Frame->DrawCurve(Module.get(), "Timing", 0));
    Frame->LineSeries1->clear();
    ASSERT_TRUE(Frame->DrawCurve(Module.get(), "List", 0));
    // Elements 100 and 50 at Y 0 and 1, then ordered by X.
    EXPECT_EQ(Frame->Points(0), Pts({{50, 1}, {100, 0}}));
    EXPECT_EQ(Frame->BottomTitle(), QStringLiteral("Speed [km/h]"));
    EXPECT_EQ(Frame->LeftTitle(), QStringLiteral("Advance [deg]"));
    EXPECT_EQ(Frame->LeftLabels().size(), 5); // 0 to 1 by the previous curve's 0.25
}

TEST_F(CurveView, AxisNarrowerThanItsStepTakesAFinerOne)
{
    // 1 to 3 holds no multiple of 10: labelled by 1, not at its ends alone.
    SetValues(*Module, "/DATA/CALIBRATION/SpeedAxis", {3, 1, 2});
    ASSERT_TRUE(Frame->DrawCurve(Module.get(), "Timing", 0));
    EXPECT_EQ(Frame->BottomLabels(), (QStringList{"1", "2", "3"}));
}

// The value axis carries at least three labels to read the values by: a
// step of 0.25 over 1.6 to 2.2 ms labelled only 1.75 and 2, with the curve's
// ends beyond them. Too few multiples inside the span take the axis out to
// the multiples around it; a span narrower than the step takes a finer one.
struct TLeftAxisCase {
    std::vector<double> Values; // the Y values, at the desired step of 0.25
    QStringList Labels;
};

class CurveLeftAxis : public CurveView, public ::testing::WithParamInterface<TLeftAxisCase> {};

TEST_P(CurveLeftAxis, EnoughLabelsToReadTheValues)
{
    const TLeftAxisCase& c = GetParam();
    SetDecimalSeparator('.');
    VarAt(*Module, "/DATA/CALIBRATION/Advance")->SetGain(0.1f);
    SetValues(*Module, "/DATA/CALIBRATION/Advance", c.Values);
    ASSERT_TRUE(Frame->DrawCurve(Module.get(), "Timing", 0));
    EXPECT_EQ(Frame->LeftLabels(), c.Labels);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, CurveLeftAxis,
    ::testing::Values(TLeftAxisCase{{1.6, 2.2, 1.8}, {"1.5", "1.75", "2", "2.25"}}, // two multiples inside
                      TLeftAxisCase{{1.6, 1.9, 1.7}, {"1.5", "1.75", "2"}},         // one multiple inside
                      TLeftAxisCase{{1.5, 2, 1.8}, {"1.5", "1.75", "2"}},           // three: as they are
                      TLeftAxisCase{{1.1, 2.4, 1.8}, {"1.25", "1.5", "1.75", "2", "2.25"}},
                      TLeftAxisCase{{1.6, 1.8, 1.7}, {"1.6", "1.7", "1.8"}})); // narrower than a step

TEST_F(CurveView, ValuesAndUnitsFollowTheImperialChoice)
{
    ImperialUnits = true;
    ASSERT_TRUE(Frame->DrawCurve(Module.get(), "List", 0));
    EXPECT_EQ(Frame->BottomTitle(), QStringLiteral("Speed [mph]"));
    const std::vector<QPointF> points = Frame->Points(0);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].x(), 50 * 0.62137, 1e-3);
    EXPECT_NEAR(points[1].x(), 100 * 0.62137, 1e-3);
}

TEST_F(CurveView, ShorterYReadsTheValueOfARawZeroPastItsEnd)
{
    ASSERT_TRUE(Frame->DrawCurve(Module.get(), "Short", 0));
    // X 30, 10, 20 with Y 8, 9 and, past the end, 7 (offset of raw 0).
    EXPECT_EQ(Frame->Points(0), Pts({{10, 9}, {20, 7}, {30, 8}}));
}

TEST_F(CurveView, PointsWithoutAFiniteValueAreLeftOut)
{
    // Y 0, 5, 0 scaled by 10^400: the middle element is beyond a double.
    SetValues(*Module, "/DATA/CALIBRATION/Advance", {0, 5, 0});
    VarAt(*Module, "/DATA/CALIBRATION/Advance")->SetExp(400);
    ASSERT_FALSE(std::isfinite(VarAt(*Module, "/DATA/CALIBRATION/Advance")->GetFloat(1, true)));
    ASSERT_TRUE(Frame->DrawCurve(Module.get(), "Timing", 0));
    EXPECT_EQ(Frame->Points(0), Pts({{20, 0}, {30, 0}}));
    EXPECT_FALSE(Frame->LeftLabels().isEmpty());
    for (const QString& label : Frame->BottomLabels() + Frame->LeftLabels())
        EXPECT_FALSE(label.contains(QStringLiteral("inf"), Qt::CaseInsensitive)) << label.toStdString();
}

TEST_F(CurveView, LastBottomLabelStaysInsideTheChart)
{
    // A wide last label at the right end of the axis ("4,000"-like values).
    SetValues(*Module, "/DATA/CALIBRATION/SpeedAxis", {40000, 10000, 20000});
    Frame->SetDocument(Module.get(), nullptr);
    Frame->FrameSelectTable->SelectItem("Timing");
    Frame->Rebuild();
    Frame->show();
    QApplication::processEvents();
    QChart* chart = Frame->Chart2D->chart();
    const QStringList labels = Frame->BottomLabels();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.back(), QStringLiteral("40000"));
    // The label is centred on the plot's right end; its right half must lie
    // inside the chart.
    const double half = QFontMetrics(Frame->Chart2D->chart()->axes(Qt::Horizontal).front()->labelsFont())
                            .horizontalAdvance(labels.back()) / 2.0;
    EXPECT_LE(chart->plotArea().right() + half, chart->size().width());
}

// A list's values plotted against their index set no left title of their
// own: printed after a curve, its picture showed that curve's left title
// ("Advance [deg]") over the index. Its picture is the same whatever the
// view showed before.
TEST_F(CurveView, PrintedListCarriesNothingOfTheCurveShownBefore)
{
    auto printed = [&](TFrameCurve& frame) {
        TReport report;
        frame.Print(report, {"List"});
        for (const TReportItem& item : report.LastPage().Items)
            if (item.Kind == TReportItem::KindImage)
                return item.Picture;
        return QImage();
    };
    Frame->SetDocument(Module.get(), nullptr);
    Frame->FrameSelectTable->SelectItem("Timing"); // the timing curve, with its titles
    ASSERT_EQ(Frame->LeftTitle(), QStringLiteral("Advance [deg]"));
    const QImage afterCurve = printed(*Frame);

    TFrameCurve fresh; // bound, nothing drawn yet
    fresh.resize(Frame->size());
    fresh.SetDocument(Module.get(), nullptr);
    const QImage alone = printed(fresh);
    ASSERT_FALSE(alone.isNull());
    EXPECT_TRUE(afterCurve == alone);
    // The view shows its curve again, titles included.
    EXPECT_EQ(Frame->LeftTitle(), QStringLiteral("Advance [deg]"));
}

struct TDrawCase {
    const char* Name;
    bool Result;
    bool ChartShown;
    std::size_t Points;
};

class CurveDraw : public CurveView, public ::testing::WithParamInterface<TDrawCase> {};

TEST_P(CurveDraw, ResultVisibilityAndPoints)
{
    const TDrawCase& c = GetParam();
    EXPECT_EQ(Frame->DrawCurve(Module.get(), c.Name, 0), c.Result);
    EXPECT_EQ(!Frame->Chart2D->isHidden(), c.ChartShown);
    EXPECT_EQ(!Frame->LabelSorry->isHidden(), !c.ChartShown);
    EXPECT_EQ(Frame->Points(0).size(), c.Points);
}

INSTANTIATE_TEST_SUITE_P(Cases, CurveDraw,
                         ::testing::Values(TDrawCase{"Timing", true, true, 3}, TDrawCase{"Missing", false, true, 0},
                                           TDrawCase{"Fuel", false, false, 0}, TDrawCase{"Flat", true, true, 0},
                                           TDrawCase{"Xmissing", false, true, 0}, TDrawCase{"Ymissing", false, true, 0}));

TEST_F(CurveView, MissingYLeavesTheBottomTitleSet)
{
    EXPECT_FALSE(Frame->DrawCurve(Module.get(), "Ymissing", 0));
    EXPECT_EQ(Frame->BottomTitle(), QStringLiteral("Road [km/h]"));
    EXPECT_TRUE(Frame->Points(0).empty());
}

TEST_F(CurveView, CompareCurveIsDrawnLastInRed)
{
    TModulePtr compare = NewModule(kCurveTree);
    ASSERT_TRUE(compare);
    SetValues(*compare, "/DATA/CALIBRATION/SpeedAxis", {15, 25, 35});
    SetValues(*compare, "/DATA/CALIBRATION/Advance", {2, 4, 1});
    compare->Find("/MAPS-INFO/Timing/HINT", false)->SetValue("Compared timing");
    Frame->SetDocument(Module.get(), compare.get());
    Frame->FrameSelectTable->SelectItem("Timing");
    EXPECT_EQ(Frame->Points(0), Pts({{10, 2}, {20, 3}, {30, 1}}));
    EXPECT_EQ(Frame->Points(1), Pts({{15, 2}, {25, 4}, {35, 1}}));
    EXPECT_EQ(Frame->Title(), QStringLiteral("Compared timing")); // titles of the curve drawn last
    EXPECT_EQ(Frame->LineSeries1->color(), QColor(Qt::blue));
    EXPECT_EQ(Frame->LineSeries2->color(), QColor(Qt::red));
    EXPECT_EQ(Frame->LineSeries1->name(), QStringLiteral("Timing Curve"));
    EXPECT_EQ(Frame->LineSeries2->name(), QStringLiteral("Compared Timing Curve"));
    EXPECT_FALSE(Frame->Chart2D->chart()->legend()->isVisible());
    EXPECT_EQ(Frame->BottomLabels(), (QStringList{"10", "20", "30"})); // 10 to 35 by 10
    Frame->show();
    SaveShot(*Frame, QStringLiteral("curve-compare"));
}

TEST_F(CurveView, ThreeDimensionalCompareCurveHidesTheChart)
{
    TModulePtr compare = NewModule(kCurveTree);
    ASSERT_TRUE(compare);
    compare->Find("/MAPS-INFO/Timing/DIM", false)->SetValue("3");
    Frame->SetDocument(Module.get(), compare.get());
    Frame->FrameSelectTable->SelectItem("Timing");
    EXPECT_EQ(Frame->Points(0).size(), 3u);
    EXPECT_TRUE(Frame->Chart2D->isHidden());
    EXPECT_FALSE(Frame->LabelSorry->isHidden());
    EXPECT_EQ(Frame->LabelSorry->text(), QStringLiteral("Sorry! 3D charts are not yet available."));
}

struct TStepCase {
    double Minimum, Maximum, Desired, Step;
};

class CurveTicks : public ::testing::TestWithParam<TStepCase> {};

TEST_P(CurveTicks, DesiredIncrementIsAMinimumStep)
{
    const TStepCase& c = GetParam();
    EXPECT_DOUBLE_EQ(TFrameCurve::TickStep(c.Minimum, c.Maximum, c.Desired), c.Step);
}

INSTANTIATE_TEST_SUITE_P(Steps, CurveTicks,
                         ::testing::Values(TStepCase{10, 30, 10, 10},       // 3 labels
                                           TStepCase{0, 100, 10, 20},       // 11 labels at 10
                                           TStepCase{1, 3, 0.25, 0.25},     // 9 labels
                                           TStepCase{0, 1000, 0.25, 200},   // 100 would give 11
                                           TStepCase{1000, 6000, 10, 1000}, // 500 would give 11
                                           TStepCase{5, 5, 0.25, 0.25},     // no span
                                           TStepCase{0, 1e9, 0.25, 2e8}));

TEST_F(CurveView, PrintAddsEachCurveOfTheDocumentAndRestoresTheView)
{
    TModulePtr compare = NewModule(kCurveTree);
    ASSERT_TRUE(compare);
    Frame->SetDocument(Module.get(), compare.get());
    Frame->Rebuild();
    TReport report;
    Frame->Print(report, {"Timing", "missing", "Fuel"});
    std::vector<std::string> calls;
    for (const TReportCall& call : report.Calls())
        calls.push_back(call.ToString());
    EXPECT_EQ(calls, (std::vector<std::string>{
                         R"(AddText("CURVES", 1, 0))",
                         "NewLine(0)",
                         "FitsOnPage(350)",
                         R"(AddRow("Ignition timing", "", "", "", "", "", "", "", ""))",
                         "AddImage(625x312, 45)",
                         "NewLine(0)",
                     }));
    // The picture shows the blue curve on white.
    const TReportItem* picture = nullptr;
    for (const TReportItem& item : report.LastPage().Items)
        if (item.Kind == TReportItem::KindImage)
            picture = &item;
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Picture.pixelColor(0, 0), QColor(Qt::white));
    int blue = 0;
    for (int y = 0; y < picture->Picture.height(); ++y)
        for (int x = 0; x < picture->Picture.width(); ++x) {
            const QColor c = picture->Picture.pixelColor(x, y);
            blue += c.blue() > 200 && c.red() < 80 && c.green() < 80;
        }
    EXPECT_GT(blue, 50);
    if (!qEnvironmentVariable("KESTRUNE_VIEW_SHOTS").isEmpty())
        picture->Picture.save(qEnvironmentVariable("KESTRUNE_VIEW_SHOTS") + "/curve-print.png");

    // The selected curve is shown again, compare curve included.
    EXPECT_EQ(Frame->Points(0).size(), 3u);
    EXPECT_EQ(Frame->Points(1).size(), 3u);

    // No curve at all: the heading alone.
    TReport empty;
    Frame->Print(empty, {});
    EXPECT_EQ(empty.Calls().size(), 2u);
}

// Curves that draw alike (a database of many curves over the same
// variables) share one picture: drawn once for a run of them, anew for one
// that differs in anything shown (its title alone, its values), and every
// printed picture is the one the curve prints alone, a list's and a flat
// map's after curves included.
TEST(CurvePrintShared, CurvesThatDrawAlikeAreDrawnOnce)
{
    auto curve = [](const std::string& name, const std::string& hint, const std::string& y) {
        return "<CURVE><NAME>" + name + "</NAME><HINT>" + hint + "</HINT><DIM>2</DIM>"
               "<MAP-X><HINT>RPM</HINT><DATA>/DATA/CALIBRATION/SpeedAxis</DATA></MAP-X>"
               "<MAP-Y><HINT>Advance</HINT><DATA>/DATA/CALIBRATION/" + y + "</DATA></MAP-Y></CURVE>";
    };
    const std::string tree = R"(<TABLE><NAME>DATA</NAME><TABLE><NAME>CALIBRATION</NAME>
        <VAR><NAME>SpeedAxis</NAME><TYPE>UINT16</TYPE><ARRAY>3</ARRAY><UNITS>rpm</UNITS></VAR>
        <VAR><NAME>Advance</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY><UNITS>deg</UNITS></VAR>
        <VAR><NAME>Retard</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY><UNITS>deg</UNITS></VAR>
        <VAR><NAME>Copy</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY><UNITS>deg</UNITS></VAR>
        </TABLE></TABLE><MAPS-INFO>)" + curve("A1", "Timing", "Advance") + curve("A2", "Timing", "Advance") +
                             curve("A3", "Timing", "Advance") + curve("C", "Timing", "Copy") +
                             curve("T", "Timing at idle", "Advance") +
                             curve("A4", "Timing", "Advance") + curve("R", "Timing", "Retard") +
                             // A list and a map of no DIM after them name none of their titles.
                             "<LIST><NAME>L</NAME><HINT>Timing</HINT><DIM>1</DIM><MAP-X><HINT>Speed</HINT>"
                             "<DATA>/DATA/CALIBRATION/Retard</DATA></MAP-X></LIST>"
                             "<FLAT><NAME>F</NAME><HINT>Timing</HINT></FLAT></MAPS-INFO>";
    TModulePtr module = NewModule(tree.c_str());
    ASSERT_TRUE(module);
    SetValues(*module, "/DATA/CALIBRATION/SpeedAxis", {30, 10, 20});
    SetValues(*module, "/DATA/CALIBRATION/Advance", {1, 2, 3});
    SetValues(*module, "/DATA/CALIBRATION/Retard", {3, 2, 1});
    SetValues(*module, "/DATA/CALIBRATION/Copy", {1, 2, 3}); // another variable, the same values

    std::vector<std::string> rows; // the calls of every print, in order
    auto printed = [&](const std::vector<std::string>& names, int& drawn) {
        TFrameCurve frame;
        frame.resize(800, 480);
        frame.SetDocument(module.get(), nullptr);
        const int before = frame.ChartImagesDrawn();
        TReport report;
        frame.Print(report, names);
        drawn = frame.ChartImagesDrawn() - before;
        for (const TReportCall& call : report.Calls())
            if (call.Operation == "AddRow" || call.Operation == "AddImage")
                rows.push_back(call.ToString());
        std::vector<QImage> pictures;
        for (int page = 0; page < report.PageCount(); ++page)
            for (const TReportItem& item : report.Page(page).Items)
                if (item.Kind == TReportItem::KindImage)
                    pictures.push_back(item.Picture);
        return pictures;
    };
    const std::vector<std::string> names = {"A1", "A2", "A3", "C", "T", "A4", "R", "L", "F"};
    int drawn = 0;
    const std::vector<QImage> all = printed(names, drawn);
    EXPECT_EQ(drawn, 6); // A1 for the first three and C, T, A4, R, L, F
    ASSERT_EQ(all.size(), names.size());
    const std::vector<std::string> allRows = std::exchange(rows, {});
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        int alone = 0;
        const std::vector<QImage> own = printed({names[i]}, alone);
        EXPECT_EQ(alone, 1);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_TRUE(all[i] == own[0]);
    }
    // Every curve's title row and picture, as each prints alone.
    EXPECT_EQ(allRows, rows);
    EXPECT_FALSE(all[0] == all[4]); // the title alone tells them apart
    EXPECT_FALSE(all[0] == all[6]);
}

} // namespace

// A curve of more points than the view draws is not drawn: its series stays
// empty and the title says why; one of the most points allowed is drawn whole.
TEST(CurveSizeTest, CurvesBeyondThePointLimitAreRefusedWithTheirSize)
{
    struct TCase {
        int Points;
        bool Drawn;
    };
    for (const TCase& c : {TCase{TFrameCurve::kMaxPoints, true}, TCase{TFrameCurve::kMaxPoints + 1, false}}) {
        SCOPED_TRACE(c.Points);
        const std::string count = std::to_string(c.Points);
        TModulePtr module = NewModule(
            "<DATA><CALIBRATION><VAR><NAME>X</NAME><TYPE>UINT8</TYPE><ARRAY>" + count +
            "</ARRAY></VAR><VAR><NAME>Y</NAME><TYPE>UINT8</TYPE><ARRAY>" + count + "</ARRAY></VAR></CALIBRATION></DATA>"
            "<MAPS-INFO><CURVE><NAME>Long</NAME><HINT>Long curve</HINT><DIM>2</DIM>"
            "<MAP-X><DATA>/DATA/CALIBRATION/X</DATA></MAP-X><MAP-Y><DATA>/DATA/CALIBRATION/Y</DATA></MAP-Y>"
            "</CURVE></MAPS-INFO>");
        ASSERT_TRUE(module);
        TFrameCurve frame;
        frame.SetDocument(module.get(), nullptr);
        EXPECT_EQ(frame.DrawCurve(module.get(), "Long", 0), c.Drawn);
        EXPECT_EQ(frame.LineSeries1->count(), c.Drawn ? c.Points : 0);
        EXPECT_EQ(frame.Chart2D->chart()->title().toStdString(),
                  c.Drawn ? std::string("Long curve")
                          : "The curve has " + count + " points, too many to draw: a curve may have 65536.");
    }
}
