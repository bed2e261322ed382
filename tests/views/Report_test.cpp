// The service report's layout model: placement in columns, headings, the
// shared column/alignment bits, rows, page breaks, word wrap, pictures and the
// recorded calls (pages kept out of memory and the output: ReportOutput_test).
#include "views/report/Report.h"
#include "support/ReportPages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double F = TReport::F;

int Round(double v)
{
    return int(std::lround(v));
}

// The size a label gets: its text measured at its size, times F, the width
// rounded up so that the box holds the whole text.
QSize LabelSize(const std::string& text, int size, bool bold)
{
    const QSizeF natural = TReport::MeasureText(text, size, bold);
    return QSize(int(std::ceil(natural.width() * F)), Round(natural.height() * F));
}

const TReportItem& LastItem(const TReport& report)
{
    return report.LastPage().Items.back();
}

std::vector<std::string> CallTexts(const TReport& report)
{
    std::vector<std::string> texts;
    for (const TReportCall& call : report.Calls())
        texts.push_back(call.ToString());
    return texts;
}

TEST(ReportModel, ResetGivesOnePageOfTheFixedGeometry)
{
    TReport report;
    report.AddText("old", 0, 0);
    report.NewPage();
    report.ResetReport();
    EXPECT_EQ(report.PageWidth(), 740);
    EXPECT_EQ(report.BodyHeight(), 1056 - 83 - 44 - (2 * 38 + 38 / 2));
    EXPECT_EQ(report.BodyHeight(), 834);
    ASSERT_EQ(ReportPages(report).size(), 1u);
    EXPECT_TRUE(report.Page(0).Items.empty());
    EXPECT_EQ(report.RunningLine(), 0);
    EXPECT_EQ(report.LastRowHeight(), 0);
    EXPECT_EQ(CallTexts(report), std::vector<std::string>{"ResetReport()"});

    // The header's right-hand texts and the page number end at 96 % of the width.
    const int right = Round(0.96 * 740);
    int rightAligned = 0;
    for (const TReportItem& item : report.HeaderItems())
        if (item.Alignment == TReportItem::Right) {
            EXPECT_EQ(item.Rect.x() + item.Rect.width(), right) << item.Text;
            ++rightAligned;
        }
    EXPECT_EQ(rightAligned, 2);
    bool pageNumber = false;
    for (const TReportItem& item : report.FooterItems())
        if (item.Kind == TReportItem::KindPageNumber) {
            pageNumber = true;
            EXPECT_EQ(item.Text, "Page ");
            EXPECT_EQ(item.Rect.x() + item.Rect.width(), right);
        }
    EXPECT_TRUE(pageNumber);
}

TEST(ReportModel, TextInAColumnIsPlacedScaledAtTheRunningLine)
{
    TReport report;
    report.NewLine(50);
    report.AddText("x", TReport::Column(1), 0);
    const TReportItem& item = LastItem(report);
    EXPECT_EQ(item.Rect.x(), 235); // round((260 + 20) x 0.84)
    EXPECT_EQ(item.Rect.y(), Round(50 * F));
    EXPECT_EQ(item.Rect.size(), LabelSize("x", 8, false));
    EXPECT_FALSE(item.Bold);
    EXPECT_FALSE(item.Underline);
    EXPECT_DOUBLE_EQ(item.FontSize, 8 * F);
    EXPECT_EQ(report.RunningLine(), Round(50 * F)); // a label does not move the line
    EXPECT_EQ(report.LastRowHeight(), Round(item.Rect.height() * 1.1 / F));
}

TEST(ReportModel, HeadingMovesDownFirstAndCountsTenHigher)
{
    TReport report;
    report.NewLine(100);
    const int before = report.RunningLine();
    report.AddText("GENERAL", TReport::kHeading, 0);
    const TReportItem& item = LastItem(report);
    EXPECT_EQ(report.RunningLine(), before + Round(10 * F));
    EXPECT_EQ(item.Rect.y(), before + Round(10 * F));
    EXPECT_EQ(item.Rect.x(), Round((10 + 20) * F));
    EXPECT_TRUE(item.Bold);
    EXPECT_TRUE(item.Underline);
    EXPECT_DOUBLE_EQ(item.FontSize, 10 * F);
    EXPECT_EQ(item.Rect.size(), LabelSize("GENERAL", 10, true));
    EXPECT_EQ(report.LastRowHeight(), Round(item.Rect.height() * 1.1 / F) + 10);

    report.AddText("tiny", TReport::kSmall, 0);
    EXPECT_TRUE(LastItem(report).Bold);
    EXPECT_TRUE(LastItem(report).Underline);
    EXPECT_DOUBLE_EQ(LastItem(report).FontSize, 6 * F);
    EXPECT_EQ(LastItem(report).Rect.x(), Round((16 + 20) * F));
}

struct TAlignCase {
    int Flags;
    TReportItem::TAlign Alignment;
    int Left; // design units before the move of 20
};

class ReportAlignment : public ::testing::TestWithParam<TAlignCase> {};

TEST_P(ReportAlignment, FlagsGiveAlignmentAndColumn)
{
    TReport report;
    report.AddText("cell", GetParam().Flags, 0);
    EXPECT_EQ(LastItem(report).Alignment, GetParam().Alignment);
    EXPECT_EQ(LastItem(report).Rect.x(), Round((GetParam().Left + 20) * F));
}

INSTANTIATE_TEST_SUITE_P(
    SharedBit, ReportAlignment,
    ::testing::Values(TAlignCase{TReport::Column(8), TReportItem::Right, 638},                        // 256
                      TAlignCase{TReport::Column(9), TReportItem::Right, 692},                        // 288
                      TAlignCase{TReport::Column(2) + TReport::kAlignCentred, TReportItem::Centred, 314}, // 576
                      TAlignCase{TReport::Column(8) + TReport::kAlignCentred, TReportItem::Left, 638},    // 768
                      TAlignCase{TReport::Column(1), TReportItem::Left, 260},
                      TAlignCase{8, TReportItem::Left, 16})); // bit 3 means nothing: normal text

TEST(ReportModel, FlagEightIsPlainNormalText)
{
    TReport report;
    report.AddText("Code", 8, 0);
    EXPECT_FALSE(LastItem(report).Bold);
    EXPECT_FALSE(LastItem(report).Underline);
    EXPECT_DOUBLE_EQ(LastItem(report).FontSize, 8 * F);
}

TEST(ReportModel, ColumnsTenToFifteenTakeTheCallersLeft)
{
    TReport report;
    report.AddText("free", TReport::Column(12), 100);
    EXPECT_EQ(LastItem(report).Rect.x(), Round(120 * F));
}

TEST(ReportModel, RowPlacesColumnZeroAlwaysAndSkipsEmptyCells)
{
    TReport report;
    report.AddRow("", "a", "", "", "", "", "", "", "");
    const std::vector<TReportItem> items = report.Page(0).Items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Text, "");
    EXPECT_EQ(items[0].Rect.x(), Round(36 * F));
    EXPECT_EQ(items[1].Text, "a");
    EXPECT_EQ(items[1].Rect.x(), 235);
    EXPECT_EQ(report.RunningLine(), Round(F * report.LastRowHeight()));
    EXPECT_EQ(CallTexts(report), (std::vector<std::string>{R"(AddRow("", "a", "", "", "", "", "", "", ""))"}));
}

TEST(ReportModel, RowOfNineCellsPlacesEachAtItsColumnsLeft)
{
    TReport report;
    report.AddRow("c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8");
    const int lefts[] = {16, 260, 314, 368, 422, 476, 530, 584, 638};
    const std::vector<TReportItem> items = report.Page(0).Items;
    ASSERT_EQ(items.size(), 9u);
    for (int column = 0; column < 9; ++column) {
        const TReportItem& item = items[std::size_t(column)];
        EXPECT_EQ(item.Text, "c" + std::to_string(column));
        EXPECT_EQ(item.Rect.x(), Round((lefts[column] + 20) * F)) << "column " << column;
        EXPECT_EQ(item.Rect.y(), 0) << "column " << column;
    }
    // Column 8 shares its bit with right alignment.
    EXPECT_EQ(items[8].Alignment, TReportItem::Right);
}

TEST(ReportModel, SetColumnsMovesColumnsOneToEightButNeverNine)
{
    TReport report;
    report.SetColumns(0, 400, 500, 0, 0, 0, 0, 0, 100);
    const std::vector<std::pair<int, int>> cases = {{1, 400}, {2, 500}, {3, 368}, {8, 100}, {9, 692}, {0, 16}};
    for (const auto& [column, left] : cases) {
        report.AddText("v", TReport::Column(column), 0);
        EXPECT_EQ(LastItem(report).Rect.x(), Round((left + 20) * F)) << "column " << column;
    }
    report.SetColumns(-1, -1, -1, -1, -1, -1, -1, -1, -1);
    report.AddText("v", TReport::Column(1), 0);
    EXPECT_EQ(LastItem(report).Rect.x(), 235);
    report.SetColumnLeft(0, 50);
    report.AddText("h", TReport::kHeading, 0);
    EXPECT_EQ(LastItem(report).Rect.x(), Round(70 * F)); // a set column 0 holds for headings too
}

TEST(ReportModel, NewLinePastTheBodyHeightOpensAPage)
{
    TReport report;
    // Steps of round(100 x 0.84) = 84: the tenth passes 834.
    for (int i = 0; i < 9; ++i)
        report.NewLine(100);
    EXPECT_EQ(report.RunningLine(), 9 * 84);
    EXPECT_EQ(ReportPages(report).size(), 1u);
    EXPECT_TRUE(report.FitsOnPage(92));   // 77 + 756 = 833
    EXPECT_FALSE(report.FitsOnPage(100)); // 84 + 756 = 840
    report.NewLine(100);
    ASSERT_EQ(ReportPages(report).size(), 2u);
    EXPECT_EQ(report.CurrentPage(), 1);
    EXPECT_EQ(report.RunningLine(), 84);
    report.AddText("next", 0, 0);
    EXPECT_TRUE(report.Page(0).Items.empty());
    ASSERT_EQ(report.Page(1).Items.size(), 1u);
    EXPECT_EQ(report.Page(1).Items[0].Rect.y(), 84);

    report.NewPage();
    EXPECT_EQ(ReportPages(report).size(), 3u);
    EXPECT_EQ(report.RunningLine(), 0);
}

// A heading that ends a page with nothing after it goes to the next page
// with the block that follows, whether a view starts that page because the
// block does not fit or the block's first row runs past the body.
struct THeadingBreakCase {
    const char* Name;
    std::function<void(TReport&)> Fill;   // what comes before the heading
    std::function<void(TReport&)> After;  // what follows it
};

void PrintTo(const THeadingBreakCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ReportHeadingBreak : public ::testing::TestWithParam<THeadingBreakCase> {};

TEST_P(ReportHeadingBreak, HeadingMovesWithItsFirstBlock)
{
    TReport report;
    report.AddRow("filler");
    GetParam().Fill(report);
    ASSERT_EQ(ReportPages(report).size(), 1u);
    report.AddText("CURVES", TReport::kHeading, 0);
    report.NewLine(0);
    GetParam().After(report);

    ASSERT_EQ(ReportPages(report).size(), 2u);
    for (const TReportItem& item : report.Page(0).Items)
        EXPECT_NE(item.Text, "CURVES");
    const std::vector<TReportItem> second = report.Page(1).Items;
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[0].Text, "CURVES");
    EXPECT_EQ(second[0].Rect.y(), 0);
    EXPECT_EQ(second[1].Text, "first row");
    EXPECT_GE(second[1].Rect.y(), second[0].Rect.bottom()); // below the heading, not over it
}

INSTANTIATE_TEST_SUITE_P(
    Report, ReportHeadingBreak,
    ::testing::Values(
        THeadingBreakCase{"BlockThatDoesNotFit",
                          [](TReport& r) {
                              for (int i = 0; i < 50; ++i)
                                  r.AddRow("filler " + std::to_string(i));
                          },
                          [](TReport& r) {
                              if (!r.FitsOnPage(350))
                                  r.NewPage();
                              r.AddRow("first row");
                          }},
        // The heading's block (a step of 10 and its row) ends just above the
        // body's end; the step of 20 before the next row passes it.
        THeadingBreakCase{"RowPastTheBody",
                          [](TReport& r) {
                              while (r.RunningLine() < r.BodyHeight() - 41)
                                  r.NewLine(1);
                          },
                          [](TReport& r) {
                              r.NewLine(20);
                              r.AddRow("first row");
                          }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ReportModel, HeadingFirstOnItsPageStaysThere)
{
    TReport report;
    report.AddText("TABLES", TReport::kHeading, 0);
    report.NewLine(0);
    report.NewPage();
    report.AddRow("first row");
    ASSERT_EQ(ReportPages(report).size(), 2u);
    ASSERT_EQ(report.Page(0).Items.size(), 1u); // no page left empty
    EXPECT_EQ(report.Page(0).Items[0].Text, "TABLES");
}

// The cells of a row wrap within their columns: a long value ends before
// the next cell, and the row ends below its tallest cell.
TEST(ReportModel, RowCellsWrapWithinTheirColumns)
{
    TReport report;
    report.SetColumns(0, 400, 500, 0, 0, 0, 0, 0, 0);
    report.AddRow("/FuelMap", "2.25; 3; 3.75; 4.5; 5.25; 6; 6.75; 7.5; 8.25; 9; 9.75; 10.5", "ms");
    report.AddRow("/Next", "1", "rpm");
    const std::vector<TReportItem> items = report.Page(0).Items;
    ASSERT_EQ(items.size(), 6u);
    const TReportItem& value = items[1];
    const TReportItem& unit = items[2];
    EXPECT_TRUE(value.WordWrap);
    EXPECT_GT(value.Lines.size(), 1u);
    EXPECT_LT(value.Rect.right(), unit.Rect.left());
    EXPECT_FALSE(value.Rect.intersects(unit.Rect));
    for (const std::string& line : value.Lines)
        EXPECT_LE(TReport::MeasureText(line, 8, false).width() * F, value.Rect.width()) << line;
    EXPECT_FALSE(unit.WordWrap);
    for (std::size_t i = 3; i < items.size(); ++i)
        EXPECT_GE(items[i].Rect.top(), value.Rect.bottom()) << items[i].Text;
}

// ---- Tables from a screen grid's widths ----------------------------------------------------

struct TTableCase {
    const char* Name;
    std::vector<int> Widths;
};

std::ostream& operator<<(std::ostream& out, const TTableCase& c)
{
    return out << c.Name;
}

class ReportTable : public ::testing::TestWithParam<TTableCase> {};

// Whatever widths the grid had on screen (never laid out, hidden columns,
// a last column stretched over a wide window, absurd values), every column
// holds its header, the cells wrap within their columns and nothing runs
// over anything else.
TEST_P(ReportTable, EveryColumnHoldsItsHeaderAndItsCellsWrapInside)
{
    const std::vector<std::string> header = {"Code", "Status", "Description", "Warning lamp"};
    const std::vector<std::vector<std::string>> rows = {
        {"0123", "Active", "Coolant temperature sensor circuit high", "On"},
        {"0456", "Occured", "Evaporative system small leak", "Off"},
        {"P0A0F-Hybrid-battery-pack-deterioration", "Unknown", "", "Blinking slowly at idle"}};
    TReport report;
    const std::vector<int> lefts = report.SetTableColumns(GetParam().Widths, header, 8);
    ASSERT_EQ(lefts.size(), header.size());
    EXPECT_EQ(lefts[0], 16);
    for (std::size_t i = 0; i < lefts.size(); ++i)
        EXPECT_EQ(report.ColumnLefts()[i], lefts[i]);
    report.AddTableRow(header, 8);
    for (const auto& row : rows)
        report.AddTableRow(row, TReport::kSmall);
    report.SetColumns(-1, -1, -1, -1, -1, -1, -1, -1, -1);

    const std::vector<TReportItem> items = report.Page(0).Items;
    ASSERT_EQ(items.size(), header.size() * (rows.size() + 1));
    const auto leftOf = [&](std::size_t c) { return Round((lefts[c] + 20) * F); };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t column = i % header.size();
        const TReportItem& item = items[i];
        EXPECT_EQ(item.Rect.left(), leftOf(column)) << item.Text;
        if (column + 1 < header.size())
            EXPECT_LT(item.Rect.right(), leftOf(column + 1)) << item.Text;
        else
            EXPECT_LE(item.Rect.right(), report.PageWidth()) << item.Text;
        if (i < header.size())
            EXPECT_FALSE(item.WordWrap) << "the header " << item.Text << " is cut into lines";
        for (std::size_t j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(item.Rect.intersects(items[j].Rect)) << item.Text << " / " << items[j].Text;
    }
    // A wrapped cell keeps all its words, and the next row starts below it.
    for (std::size_t i = header.size(); i < items.size(); ++i)
        if (items[i].WordWrap) {
            const auto letters = [](std::string text) {
                text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
                return text;
            };
            std::string joined;
            for (const std::string& line : items[i].Lines)
                joined += line;
            EXPECT_EQ(letters(joined), letters(items[i].Text));
        }
}

INSTANTIATE_TEST_SUITE_P(
    GridWidths, ReportTable,
    ::testing::Values(TTableCase{"AsLaidOut", {46, 58, 250, 90}},
                      TTableCase{"LastStretchedOverAWideWindow", {46, 58, 250, 1600}},
                      TTableCase{"Tiny", {1, 1, 1, 1}},
                      TTableCase{"Zero", {0, 0, 0, 0}},
                      TTableCase{"Negative", {-5, 0, -100, 3}},
                      TTableCase{"Huge", {2000000000, 2000000000, 2000000000, 2000000000}},
                      TTableCase{"OneHuge", {1, 1, 1, 2147483647}},
                      TTableCase{"FewerWidthsThanHeaders", {30}}),
    [](const ::testing::TestParamInfo<TTableCase>& info) { return std::string(info.param.Name); });

// Proportions are kept where the headers leave room: widths of 1:1:2 over
// the page width less 32 (708), and all-zero widths as even ones.
TEST(ReportModel, TableColumnsFollowTheGridsProportions)
{
    TReport report;
    EXPECT_EQ(report.SetTableColumns({100, 100, 200}, {"A", "B", "C"}, 8), (std::vector<int>{16, 193, 370}));
    EXPECT_EQ(report.SetTableColumns({0, 0}, {"A", "B"}, 8), (std::vector<int>{16, 370}));
    // The table ends with the next SetColumns: a row then places as before.
    report.SetColumns(-1, -1, -1, -1, -1, -1, -1, -1, -1);
    EXPECT_EQ(report.ColumnLefts()[1], -1);
    EXPECT_EQ(CallTexts(report).front(), R"(SetTableColumns({100 100 200}, {"A", "B", "C"}, 8))");
}

TEST(ReportModel, NewLineOfZeroTakesTheLastRowHeight)
{
    TReport report;
    report.NewLine(0); // nothing placed yet: no move
    EXPECT_EQ(report.RunningLine(), 0);
    report.AddText("row", 0, 0);
    const int last = report.LastRowHeight();
    report.NewLine(-5);
    EXPECT_EQ(report.RunningLine(), Round(F * last));
}

TEST(ReportModel, LongLineWrapsWithinTheBodyAndTheNextLineStartsBelow)
{
    TReport report;
    std::string comment;
    while (comment.size() < 2000)
        comment += "word ";
    comment.resize(2000);
    report.AddText(comment, 0, 0);
    const TReportItem wrapped = LastItem(report);
    const QSize natural = LabelSize(comment, 8, false);
    const double room = 0.95 * 740 - wrapped.Rect.x();
    EXPECT_EQ(wrapped.Rect.x(), 30);
    EXPECT_EQ(wrapped.Rect.width(), 673);
    EXPECT_TRUE(wrapped.WordWrap);
    // Breaking at blanks takes at least as many lines as the widths alone
    // say, and the box is as high as all of them.
    const int lines = int(wrapped.Lines.size());
    EXPECT_GE(lines, int(std::ceil(natural.width() / room)));
    EXPECT_GT(lines, 5);
    EXPECT_EQ(wrapped.Rect.height(), natural.height() * lines);
    std::string joined;
    for (const std::string& line : wrapped.Lines) {
        EXPECT_LE(TReport::MeasureText(line, 8, false).width() * F, wrapped.Rect.width()) << line;
        joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, comment.substr(0, comment.find_last_not_of(' ') + 1));
    report.NewLine(0);
    report.AddText("after", 0, 0);
    EXPECT_GE(LastItem(report).Rect.y(), wrapped.Rect.y() + wrapped.Rect.height());
}

TEST(ReportModel, NoRoomLeftMeansNoWrap)
{
    TReport report;
    // Left 900 lies past 95 % of the page width: the label stays one line.
    report.AddText("a long text that would not fit anyway", TReport::Column(10), 900);
    const TReportItem& item = LastItem(report);
    EXPECT_FALSE(item.WordWrap);
    EXPECT_EQ(item.Rect.size(), LabelSize("a long text that would not fit anyway", 8, false));
    EXPECT_GT(report.LastRowHeight(), 0);
    // Column 9 near the edge: a short text does not wrap either.
    report.AddText("9", TReport::Column(9), 0);
    EXPECT_FALSE(LastItem(report).WordWrap);
}

TEST(ReportModel, PictureIsTakenAndPlacedBelowTheLine)
{
    TReport report;
    report.NewLine(10);
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(Qt::red);
    EXPECT_EQ(report.AddImage(std::move(picture), 45), 60);
    EXPECT_TRUE(picture.isNull()); // NOLINT(bugprone-use-after-move): the report takes it
    const TReportItem& item = LastItem(report);
    EXPECT_EQ(item.Kind, TReportItem::KindImage);
    EXPECT_EQ(item.Rect, QRect(Round(45 * F), Round(10 * F) + 5, 84, 42));
    EXPECT_EQ(item.Picture.size(), QSize(100, 50));
    EXPECT_EQ(report.LastRowHeight(), 60);

    const int line = report.RunningLine();
    QImage second(10, 20, QImage::Format_RGB32);
    report.AddImageLine(std::move(second), 0);
    EXPECT_EQ(report.RunningLine(), line + Round(F * (30 + 5)));
}

TEST(ReportModel, CallsAreRecordedInOrderWithoutTheReportsOwn)
{
    TReport report;
    report.ResetReport();
    report.AddText("CURVES", TReport::kHeading, 0);
    report.NewLine(0);
    report.FitsOnPage(350);
    report.AddImage(QImage(625, 312, QImage::Format_RGB32), 45);
    report.SetColumns(-1, 400, 500, -1, -1, -1, -1, -1, -1);
    EXPECT_EQ(CallTexts(report), (std::vector<std::string>{
                                     "ResetReport()",
                                     R"(AddText("CURVES", 1, 0))",
                                     "NewLine(0)",
                                     "FitsOnPage(350)",
                                     "AddImage(625x312, 45)",
                                     "SetColumns(-1, 400, 500, -1, -1, -1, -1, -1, -1)",
                                 }));
}

} // namespace
