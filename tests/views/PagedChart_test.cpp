// The paged line chart of the data log: pages, the bottom axis, markers and
// the labels of points.
#include "views/PagedChart.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QImage>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class PagedChartTest : public ::testing::Test {
protected:
    // One sample: a point for every series at x, then the last page.
    void Sample(double x)
    {
        for (int k = 0; k < Chart.SeriesCount(); ++k)
            Chart.AddPoint(k, x, 50, std::to_string(k));
        Chart.LastPage();
    }
    QLineSeries* Line(int series) const
    {
        return qobject_cast<QLineSeries*>(Chart.chart()->series().at(series));
    }

    TPagedChart Chart;
};

// The axis is scaled once per sample, after every series has its point,
// not once per point.
TEST_F(PagedChartTest, TheBottomAxisFollowsAtTheNextPageChoice)
{
    for (int k = 0; k < 3; ++k)
        Chart.AddSeries("S" + std::to_string(k), Qt::red, TMarkerStyle::Diamond);
    Sample(0);
    Sample(2);
    EXPECT_DOUBLE_EQ(Chart.BottomMinimum(), 0);
    EXPECT_DOUBLE_EQ(Chart.BottomMaximum(), 2);
    for (int k = 0; k < 3; ++k)
        Chart.AddPoint(k, 4, 10, "x");
    // The points are on the line already; the scale waits for the sample's end.
    EXPECT_EQ(Line(2)->count(), 3);
    EXPECT_DOUBLE_EQ(Chart.BottomMaximum(), 2);
    Chart.LastPage();
    EXPECT_DOUBLE_EQ(Chart.BottomMaximum(), 4);
}

// The last page keeps the span of the page before it, not of the first.
TEST_F(PagedChartTest, TheLastPageTakesThePreviousPagesSpan)
{
    Chart.MaxPointsPerPage = 5;
    Chart.AddSeries("S", Qt::red, TMarkerStyle::Diamond);
    for (double x : {0.0, 1.0, 2.0, 3.0, 4.0, 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 61.0})
        Sample(x);
    ASSERT_EQ(Chart.PageCount(), 3);
    EXPECT_EQ(Chart.Page(), 3);
    EXPECT_DOUBLE_EQ(Chart.BottomMinimum(), 60);
    EXPECT_DOUBLE_EQ(Chart.BottomMaximum(), 100);
    EXPECT_EQ(Line(0)->count(), 2);
    // A full page has its own span.
    Chart.SetPage(2);
    EXPECT_DOUBLE_EQ(Chart.BottomMinimum(), 10);
    EXPECT_DOUBLE_EQ(Chart.BottomMaximum(), 50);
    EXPECT_EQ(Line(0)->count(), 5);
    Chart.SetPage(1);
    EXPECT_DOUBLE_EQ(Chart.BottomMaximum(), 4);
}

TEST_F(PagedChartTest, MarkersAreThreeByThreePixels)
{
    Chart.AddSeries("S", Qt::blue, TMarkerStyle::Rectangle);
    EXPECT_EQ(Line(0)->markerSize(), 3);
    EXPECT_EQ(Line(0)->lightMarker().size(), QSize(3, 3));
    const QImage marker = MarkerImage(TMarkerStyle::Rectangle, Qt::blue, 3);
    EXPECT_EQ(marker.size(), QSize(3, 3));
    EXPECT_EQ(marker.pixelColor(1, 1), QColor(Qt::blue));
}

// A point keeps its value's text; the label is made when asked for.
TEST_F(PagedChartTest, PointLabelsAreMadeFromTheStoredText)
{
    Chart.AddSeries("Speed", Qt::red, TMarkerStyle::Diamond, "/DATA/MONITORING/Speed: ");
    Chart.AddSeries("Plain", Qt::red, TMarkerStyle::Diamond);
    Chart.AddPoint(0, 0, 10, "800 rpm");
    Chart.AddPoint(1, 0, 10, "12");
    EXPECT_EQ(Chart.Points(0)[0].Text, "800 rpm");
    EXPECT_EQ(Chart.PointLabel(0, 0), "/DATA/MONITORING/Speed: 800 rpm");
    EXPECT_EQ(Chart.PointLabel(1, 0), "12");
    EXPECT_EQ(Chart.PointLabel(0, 1), "");
    EXPECT_EQ(Chart.PointLabel(5, 0), "");
}

// Every point is on its line at once, but the chart lays the lines out once
// per update, not once per point: a sample of many series at a fast refresh
// would otherwise redo every line per point.
TEST_F(PagedChartTest, LinesAreDrawnOncePerUpdateNotPerPoint)
{
    for (int k = 0; k < 3; ++k)
        Chart.AddSeries("S" + std::to_string(k), Qt::red, TMarkerStyle::Diamond);
    std::vector<std::unique_ptr<QSignalSpy>> added, replaced;
    for (int k = 0; k < 3; ++k) {
        added.push_back(std::make_unique<QSignalSpy>(Line(k), &QXYSeries::pointAdded));
        replaced.push_back(std::make_unique<QSignalSpy>(Line(k), &QXYSeries::pointsReplaced));
    }
    for (double x : {0.0, 1.0, 2.0})
        Sample(x);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Line(k)->count(), 3);
        EXPECT_EQ(added[k]->count(), 0);
        EXPECT_EQ(replaced[k]->count(), 0);
    }
    Chart.UpdateLines();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(replaced[k]->count(), 1);
    // Nothing new: nothing drawn again.
    Chart.UpdateLines();
    EXPECT_EQ(replaced[0]->count(), 1);
    // Without being asked, the lines follow on the update timer (waited for
    // with room for a machine with every core busy).
    Sample(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return replaced[2]->count() == 2; }, 30000));
    EXPECT_EQ(Line(2)->points().back(), QPointF(3, 50));
}

// Once the last page keeps the span of the page before it, a sample leaves
// the bottom axis' labels as they are.
TEST_F(PagedChartTest, ASampleThatKeepsTheScaleLeavesTheAxisLabels)
{
    Chart.MaxPointsPerPage = 5;
    Chart.AddSeries("S", Qt::red, TMarkerStyle::Diamond);
    for (int i = 0; i < 6; ++i)
        Sample(i);
    ASSERT_EQ(Chart.Page(), 2);
    auto* axis = qobject_cast<QCategoryAxis*>(Chart.chart()->axes(Qt::Horizontal).at(0));
    ASSERT_NE(axis, nullptr);
    const QStringList labels = axis->categoriesLabels();
    QSignalSpy changed(axis, &QCategoryAxis::categoriesChanged);
    for (int i = 6; i < 9; ++i)
        Sample(i);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(axis->categoriesLabels(), labels);
    EXPECT_DOUBLE_EQ(Chart.BottomMinimum(), 5);
    EXPECT_DOUBLE_EQ(Chart.BottomMaximum(), 9);
    // A zoom moved the range: the next sample puts the page's range back.
    axis->setRange(6, 7);
    Sample(9);
    EXPECT_DOUBLE_EQ(axis->min(), 5);
    EXPECT_DOUBLE_EQ(axis->max(), 9);
}

// A new scale replaces the bottom axis' labels in one change, not one per
// label removed and added (each would lay the axis out again).
TEST_F(PagedChartTest, ANewScaleChangesTheLabelsAtOnce)
{
    Chart.MaxPointsPerPage = 5;
    Chart.AddSeries("S", Qt::red, TMarkerStyle::Diamond);
    Sample(0);
    Sample(1);
    auto* axis = qobject_cast<QCategoryAxis*>(Chart.chart()->axes(Qt::Horizontal).at(0));
    ASSERT_NE(axis, nullptr);
    const QStringList before = axis->categoriesLabels();
    QSignalSpy changed(axis, &QCategoryAxis::categoriesChanged);
    Sample(100); // a much wider page: other labels
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NE(axis->categoriesLabels(), before);
    EXPECT_GT(axis->categoriesLabels().size(), 2);
    EXPECT_DOUBLE_EQ(axis->min(), 0);
    EXPECT_DOUBLE_EQ(axis->max(), 100);
}

// Points with the same text share one copy of it, and keep it after others
// are added.
TEST_F(PagedChartTest, EqualTextsAreKeptOnce)
{
    Chart.AddSeries("A", Qt::red, TMarkerStyle::Diamond, "a: ");
    Chart.AddSeries("B", Qt::red, TMarkerStyle::Diamond, "b: ");
    Chart.AddPoint(0, 0, 1, "800 rpm");
    Chart.AddPoint(1, 0, 1, "800 rpm");
    for (int i = 0; i < 100; ++i)
        Chart.AddPoint(0, i + 1, 1, std::to_string(i) + " rpm");
    const std::string& first = Chart.Points(0)[0].Text;
    const std::string& second = Chart.Points(1)[0].Text;
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(Chart.PointLabel(0, 0), "a: 800 rpm");
    EXPECT_EQ(Chart.PointLabel(1, 0), "b: 800 rpm");
    EXPECT_EQ(Chart.PointLabel(0, 100), "a: 99 rpm");
    Chart.RemoveAllSeries();
    EXPECT_TRUE(Chart.Points(0).empty());
}

} // namespace
