// The dashboard's label, image and chart items: what each shows, the image
// strip's frames and decoding, the chart's trimming and time axis, and the
// stored properties.
#include "CanvasKindsFixture.h"

#include "shell/PictureHelpers.h"
#include "views/Image.h"
#include "views/ImageLoader.h"
#include "tree/Stream.h"
#include "views/dashboard/actions/FrameCanvasButtons.h"
#include "views/dashboard/display/FrameCanvasChart.h"
#include "views/dashboard/display/FrameCanvasImage.h"
#include "views/dashboard/display/FrameCanvasLabel.h"

#include <QBuffer>
#include <QChart>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <QValueAxis>

using namespace canvaskinds;

namespace {

const char* const kSpeed = "/DATA/MONITORING/Speed";
const char* const kRpm = "/DATA/MONITORING/Rpm";
const char* const kState = "/DATA/CALIBRATION/State";
const char* const kCount = "/DATA/CALIBRATION/Count";

// A 400 x 100 bitmap of four solid quarters: red, green, blue, white.
std::string StripBitmap()
{
    QImage image(400, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
    for (int i = 0; i < 4; ++i)
        painter.fillRect(i * 100, 0, 100, 100, colours[i]);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes.toStdString();
}

} // namespace

class CanvasDisplaysTest : public CanvasKindsTest {
protected:
    // A "/FILES" entry holding the bytes in its DATA variable.
    void AddFile(const std::string& name, const std::string& bytes)
    {
        AddNodes(*Module, "<FILES><" + name + "><VAR><NAME>DATA</NAME><TYPE>UINT8</TYPE></VAR></" +
                                          name + "></FILES>");
        Module->Reindex();
        TDbVar* var = Var("/FILES/" + name + "/DATA");
        ASSERT_TRUE(var);
        var->SetCount(static_cast<std::int64_t>(bytes.size()));
        TMemoryStream stream;
        stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        stream.Seek(0, soBeginning);
        var->LoadData(stream);
    }
    QColor CentrePixel(TFrameCanvasImage* item)
    {
        const QImage& bitmap = item->Image()->Bitmap();
        return bitmap.isNull() ? QColor() : bitmap.pixelColor(bitmap.width() / 2, bitmap.height() / 2);
    }
};

// ---- Label --------------------------------------------------------------------------------

TEST_F(CanvasDisplaysTest, LabelAlignmentIsReadInAnyCaseAndWrittenInItsOwn)
{
    struct TCase {
        const char* Stored;
        Qt::Alignment Shown;
        const char* Written;
    };
    const TCase cases[] = {
        {"TACENTER", Qt::AlignHCenter, "taCenter"},
        {"taRightJustify", Qt::AlignRight, "taRightJustify"},
        {"taleftjustify", Qt::AlignLeft, "taLeftJustify"},
        {"middle", Qt::AlignLeft, "taLeftJustify"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Stored);
        StartPage(Item("TFrameCanvasLabel", "", std::string("<Alignment>") + c.Stored + "</Alignment>"));
        auto* label = ItemAt<TFrameCanvasLabel>(0);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->Label()->alignment() & Qt::AlignHorizontal_Mask, c.Shown);
        EXPECT_TRUE(label->Label()->wordWrap());
        label->SaveProperties();
        EXPECT_EQ(label->ReadText("Alignment", ""), c.Written);
    }
}

TEST_F(CanvasDisplaysTest, LabelShowsItsCaptionOrTheBoundValue)
{
    StartPage(Item("TFrameCanvasLabel", "") + Item("TFrameCanvasLabel", "", "<Caption>Oil &amp; <b>x</b></Caption>") +
                  Item("TFrameCanvasLabel", kCount, "<Caption>Count</Caption>"),
              true);
    EXPECT_EQ(ItemAt<TFrameCanvasLabel>(0)->Label()->text(), QStringLiteral("Caption"));
    // Plain text: no markup is interpreted.
    EXPECT_EQ(ItemAt<TFrameCanvasLabel>(1)->Label()->textFormat(), Qt::PlainText);
    auto* bound = ItemAt<TFrameCanvasLabel>(2);
    EXPECT_EQ(bound->Label()->text(), QStringLiteral("12"));
    SetFloat(kCount, -4321);
    Page->Refresh(5);
    EXPECT_EQ(bound->Label()->text(), QStringLiteral("-4321"));
    // Saved in design mode, the bound label stores what it shows.
    bound->SaveProperties();
    EXPECT_EQ(bound->ReadText("Caption", ""), "-4321");
}

// ---- Image ----------------------------------------------------------------------------------

TEST_F(CanvasDisplaysTest, ImageStripShowsTheFrameOfTheIndex)
{
    AddFile("strip", StripBitmap());
    StartPage(Item("TFrameCanvasImage", "/FILES/strip/DATA",
                   std::string("<FileExt>BMP</FileExt><IndexSource>") + kCount + "</IndexSource><IndexCount>4</IndexCount>"));
    auto* image = ItemAt<TFrameCanvasImage>(0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->FileExt, "bmp");
    struct TCase {
        int Index;
        QColor Centre;
        int Shown;
    };
    // Count is 12 at start: out of the strip, the first frame.
    EXPECT_EQ(image->ShownIndex, 0);
    EXPECT_EQ(CentrePixel(image), QColor(Qt::red));
    const TCase cases[] = {{2, Qt::blue, 2}, {1, Qt::green, 1}, {3, Qt::white, 3}, {4, Qt::red, 0},
                           {-1, Qt::red, 0}, {2, Qt::blue, 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Index);
        SetFloat(kCount, c.Index);
        Page->Refresh(10);
        EXPECT_EQ(image->ShownIndex, c.Shown);
        EXPECT_EQ(image->Image()->Bitmap().size(), QSize(100, 100));
        EXPECT_EQ(CentrePixel(image), c.Centre);
    }
    // The same frame again: nothing decoded.
    const int decoded = image->DecodeCount;
    Page->Refresh(11);
    Page->Refresh(0);
    EXPECT_EQ(image->DecodeCount, decoded);
}

// Moving through the strip's frames cuts each from the picture decoded when
// the strip was first shown: the bytes are decoded once.
TEST_F(CanvasDisplaysTest, ImageStripIsDecodedOnceForAllItsFrames)
{
    AddFile("strip", StripBitmap());
    const std::int64_t before = PicturesDecoded();
    StartPage(Item("TFrameCanvasImage", "strip",
                   std::string("<FileExt>bmp</FileExt><IndexSource>") + kCount + "</IndexSource><IndexCount>4</IndexCount>"));
    auto* image = ItemAt<TFrameCanvasImage>(0);
    ASSERT_TRUE(image);
    const QColor centres[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
    for (int round = 0; round < 2; ++round)
        for (int index = 0; index < 4; ++index) {
            SetFloat(kCount, index);
            Page->Refresh(10 + index);
            EXPECT_EQ(image->ShownIndex, index);
            EXPECT_EQ(CentrePixel(image), centres[index]);
        }
    EXPECT_EQ(PicturesDecoded() - before, 1);
    EXPECT_EQ(image->PictureError, "");
}

// A picture too large for the program is refused before it is decoded; the
// image says why in its tool tip.
TEST_F(CanvasDisplaysTest, ImageTooLargeSaysWhy)
{
    const std::vector<std::uint8_t> huge = ArithmeticJpeg(8192, 8192, 1, false);
    AddFile("huge", std::string(huge.begin(), huge.end()));
    StartPage(Item("TFrameCanvasImage", "huge", ""));
    auto* image = ItemAt<TFrameCanvasImage>(0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->Image()->Bitmap().isNull());
    EXPECT_EQ(image->PictureError,
              "The picture has 8192 x 8192 pixels; a picture may have at most 4194304 pixels and 16384 on a side.");
    EXPECT_EQ(image->Image()->toolTip().toStdString(), image->PictureError);
}

TEST_F(CanvasDisplaysTest, ImageOfABareFileNameLoadsOnlyOnFullRefreshes)
{
    AddFile("strip", StripBitmap());
    StartPage(Item("TFrameCanvasImage", "strip", "<FileExt>bmp</FileExt>"));
    auto* image = ItemAt<TFrameCanvasImage>(0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Image()->Bitmap().size(), QSize(400, 100));
    EXPECT_EQ(image->DecodeCount, 1);
    Page->Refresh(10);
    Page->Refresh(0);
    EXPECT_EQ(image->DecodeCount, 1);
}

TEST_F(CanvasDisplaysTest, ACorruptPictureShowsNothingAndEndsNothing)
{
    AddFile("broken", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00garbage that is no picture", 34));
    StartPage(Item("TFrameCanvasImage", "broken", "<FileExt></FileExt>"));
    auto* image = ItemAt<TFrameCanvasImage>(0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->FileExt, "jpg");
    EXPECT_TRUE(image->Image()->Empty());
    // The frame counts as shown all the same.
    EXPECT_EQ(image->ShownIndex, 0);
    EXPECT_EQ(Dialogs.Count(), 0);
}

TEST_F(CanvasDisplaysTest, StripPercentsStayWholeForHugeCounts)
{
    struct TCase {
        int Index, Count, Left, Right;
    };
    const TCase cases[] = {{0, 4, 0, 25}, {3, 4, 75, 100}, {1, 3, 33, 66}, {0, 0, 0, 100},
                           {2147483646, 2147483647, 99, 100}};
    for (const TCase& c : cases) {
        int left = -1, right = -1;
        TFrameCanvasImage::FramePercents(c.Index, c.Count, left, right);
        EXPECT_EQ(left, c.Left) << c.Index << "/" << c.Count;
        EXPECT_EQ(right, c.Right) << c.Index << "/" << c.Count;
    }
}

// ---- Chart ------------------------------------------------------------------------------------

TEST_F(CanvasDisplaysTest, ChartTrimsByPointsAndBySeconds)
{
    struct TCase {
        const char* Settings;
        int Samples;
        int After; // points after each addition once full
    };
    const TCase cases[] = {
        {"<NbPts>100</NbPts>", 150, 101},
        {"<NbSecs>10</NbSecs>", 150, 22},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Settings);
        StartPage(Item("TFrameCanvasChart", kSpeed, c.Settings));
        auto* chart = ItemAt<TFrameCanvasChart>(0);
        ASSERT_TRUE(chart);
        EXPECT_EQ(chart->Series()->count(), 0);
        for (int i = 1; i <= c.Samples; ++i)
            Page->Refresh(std::uint64_t(i) * 5000);
        EXPECT_EQ(chart->Series()->count(), c.After);
        // The oldest points went first.
        EXPECT_DOUBLE_EQ(chart->Series()->at(0).x(), (c.Samples - c.After) * 0.5);
        EXPECT_DOUBLE_EQ(chart->Series()->at(c.After - 1).x(), (c.Samples - 1) * 0.5);
    }
}

TEST_F(CanvasDisplaysTest, ChartTimeAxisStartsAtTheFirstSampleAndSurvivesFullRefreshes)
{
    SetFloat(kRpm, 80);
    StartPage(Item("TFrameCanvasChart", kRpm, "<AutoScale>false</AutoScale><MinY>0</MinY><MaxY>200</MaxY>"));
    auto* chart = ItemAt<TFrameCanvasChart>(0);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->AxisY()->min(), 0);
    EXPECT_EQ(chart->AxisY()->max(), 200);
    EXPECT_FALSE(chart->Chart()->legend()->isVisible());
    EXPECT_TRUE(chart->Series()->pointsVisible());
    Page->Refresh(70000);
    SetFloat(kRpm, 90);
    Page->Refresh(75000);
    ASSERT_EQ(chart->Series()->count(), 2);
    EXPECT_EQ(chart->Series()->at(0), QPointF(0, 80));
    EXPECT_EQ(chart->Series()->at(1), QPointF(0.5, 90));
    // A full refresh (as after every click on the page) adds nothing and the
    // next sample goes on from the same origin.
    Page->Refresh(0);
    EXPECT_EQ(chart->Series()->count(), 2);
    Page->Refresh(80000);
    EXPECT_DOUBLE_EQ(chart->Series()->at(2).x(), 1.0);
    // Start empties the line and the next sample starts the axis again.
    Page->Start();
    chart = ItemAt<TFrameCanvasChart>(0);
    EXPECT_EQ(chart->Series()->count(), 0);
    Page->Refresh(90000);
    EXPECT_EQ(chart->Series()->at(0).x(), 0);
}

// The chart's points in time order, each with whether a line joins it to
// the point before.
struct TDrawnPoint {
    QPointF Point;
    bool Joined = false;
};
std::vector<TDrawnPoint> DrawnPoints(const TFrameCanvasChart& chart)
{
    std::vector<TDrawnPoint> drawn;
    for (QAbstractSeries* series : chart.Chart()->series()) {
        const auto* line = qobject_cast<QLineSeries*>(series);
        if (!line)
            continue;
        for (int i = 0; i < line->count(); ++i)
            drawn.push_back({line->at(i), i > 0});
    }
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const TDrawnPoint& a, const TDrawnPoint& b) { return a.Point.x() < b.Point.x(); });
    return drawn;
}

// Samples that stop (monitoring stopped) and come again some seconds later
// leave a gap: no line is drawn across the time nothing was measured, while
// the samples on either side stay joined, whatever their jitter. Trimming
// by points and by seconds goes on across the gap, oldest first.
TEST_F(CanvasDisplaysTest, ChartLeavesAGapWhereTheSamplesStopped)
{
    struct TCase {
        const char* Name;
        const char* Settings;
        std::vector<double> Seconds; // sample times
        std::vector<double> Gaps;    // the first sample after each gap
        double First;                // the oldest point kept
    };
    std::vector<double> steady, jittery, twoStops, trimmed;
    for (int i = 0; i < 10; ++i)
        steady.push_back(i * 0.2);
    for (int i = 0; i < 10; ++i)
        steady.push_back(6.0 + i * 0.2);
    // Late by up to 0.1 s, and one hiccup of 0.7 s.
    for (int i = 0; i < 20; ++i)
        jittery.push_back(i * 0.2 + (i % 3 == 0 ? 0.1 : 0.0) + (i >= 7 ? 0.6 : 0.0));
    twoStops = {0, 0.5, 1.0, 1.5, 2.0, 20.0, 20.5, 21.0, 21.5, 60.0, 60.5};
    for (int i = 0; i < 10; ++i)
        trimmed.push_back(i * 0.2);
    for (int i = 0; i < 30; ++i)
        trimmed.push_back(5.0 + i * 0.3);
    const TCase cases[] = {
        {"stopped for four seconds", "", steady, {6.0}, 0},
        {"steady samples with jitter", "", jittery, {}, 0},
        {"stopped twice", "", twoStops, {20.0, 60.0}, 0},
        // 13.4 s was the last point before the last sample: what lay more
        // than 5 s before it went, the whole first part with it.
        {"trimmed by seconds across the gap", "<NbSecs>5</NbSecs>", trimmed, {}, 8.6},
        // 35 points before the last sample: the first four went.
        {"trimmed by points across the gap", "<NbPts>35</NbPts>", trimmed, {5.0}, 0.8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartPage(Item("TFrameCanvasChart", kSpeed, c.Settings));
        auto* chart = ItemAt<TFrameCanvasChart>(0);
        ASSERT_TRUE(chart);
        for (const double t : c.Seconds) {
            // A stamp counts 0.1 ms; the first is not 0, which asks for a full refresh.
            Page->Refresh(std::uint64_t(std::llround(t * 10000)) + 10000);
            // A click on the page between two samples refreshes it all.
            Page->Refresh(0);
        }
        const std::vector<TDrawnPoint> drawn = DrawnPoints(*chart);
        ASSERT_FALSE(drawn.empty());
        EXPECT_NEAR(drawn.front().Point.x(), c.First, 1e-9);
        EXPECT_NEAR(drawn.back().Point.x(), c.Seconds.back() - c.Seconds.front(), 1e-9);
        for (std::size_t i = 1; i < drawn.size(); ++i) {
            const double x = drawn[i].Point.x();
            const bool gap = std::any_of(c.Gaps.begin(), c.Gaps.end(), [&](double g) {
                return std::fabs(g - c.Seconds.front() - x) < 1e-9;
            });
            EXPECT_EQ(drawn[i].Joined, !gap) << "point at " << x << " s";
        }
        // Every part of the line looks the same.
        for (QAbstractSeries* series : chart->Chart()->series()) {
            auto* line = qobject_cast<QLineSeries*>(series);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->color(), chart->Series()->color());
            EXPECT_TRUE(line->pointsVisible());
            EXPECT_EQ(line->attachedAxes().size(), 2);
        }
        // Start empties the whole line.
        Page->Start();
        chart = ItemAt<TFrameCanvasChart>(0);
        EXPECT_TRUE(DrawnPoints(*chart).empty());
    }
}

TEST_F(CanvasDisplaysTest, UnlimitedChartKeepsAtMostItsHardBound)
{
    StartPage(Item("TFrameCanvasChart", kSpeed));
    auto* chart = ItemAt<TFrameCanvasChart>(0);
    QList<QPointF> points;
    for (int i = 0; i < TFrameCanvasChart::MaxPoints; ++i)
        points.append(QPointF(i, 1));
    chart->Series()->replace(points);
    chart->TimeOrigin = 1;
    Page->Refresh(std::uint64_t(TFrameCanvasChart::MaxPoints) * 10000 + 1);
    EXPECT_EQ(chart->Series()->count(), TFrameCanvasChart::MaxPoints);
    EXPECT_EQ(chart->Series()->at(0).x(), 1);
}

TEST_F(CanvasDisplaysTest, DisplayKindsWriteTheirPropertiesInOrder)
{
    struct TCase {
        const char* Kind;
        std::vector<std::string> Own;
        std::vector<std::pair<std::string, std::string>> Values;
        std::uint8_t SourceKind;
    };
    const TCase cases[] = {
        {"TFrameCanvasLabel", {"Caption", "Alignment"}, {{"Caption", "Caption"}, {"Alignment", "taLeftJustify"}}, 3},
        {"TFrameCanvasImage",
         {"FileExt", "Stretch", "IndexSource", "IndexCount"},
         {{"FileExt", "jpg"}, {"Stretch", "false"}, {"IndexCount", "1"}},
         4},
        {"TFrameCanvasChart",
         {"Title", "NbPts", "NbSecs", "AutoScale", "MinY", "MaxY"},
         {{"NbPts", "0"}, {"AutoScale", "true"}, {"MaxY", "0"}},
         8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        StartPage(std::string());
        TFrameCanvas* item = Page->AddKindClick(c.Kind);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->SourceKind, c.SourceKind);
        std::vector<std::string> expected = c.Own;
        expected.insert(expected.end(), CommonProperties().begin(), CommonProperties().end());
        EXPECT_EQ(ChildNames(item->Node), expected);
        for (const auto& [name, value] : c.Values)
            EXPECT_EQ(item->Node->ReadString(name, ""), value) << name;
    }
}

TEST_F(CanvasDisplaysTest, ScreenshotOfAPageOfDisplays)
{
    AddFile("strip", StripBitmap());
    SetFloat(kState, 2);
    auto at = [](int left, int top, int width, int height) {
        return "<Left>" + std::to_string(left) + "</Left><Top>" + std::to_string(top) + "</Top><Width>" +
               std::to_string(width) + "</Width><Height>" + std::to_string(height) + "</Height>";
    };
    const std::string elements =
        Item("TFrameCanvasButton", "Start", "<Caption>Start pump</Caption>", at(10, 10, 120, 34).c_str()) +
        Item("TFrameCanvasLabel", kRpm, "<Alignment>taCenter</Alignment>", at(140, 10, 120, 34).c_str()) +
        Item("TFrameCanvasImage", "strip",
             std::string("<FileExt>bmp</FileExt><Stretch>true</Stretch><IndexSource>") + kState +
                 "</IndexSource><IndexCount>4</IndexCount>",
             at(270, 10, 80, 80).c_str()) +
        Item("TFrameCanvasChart", kRpm, "<Title>Engine speed</Title><NbPts>50</NbPts>", at(10, 100, 340, 220).c_str());
    StartPage(AddPageNode(elements), 360, 330);
    for (int i = 1; i <= 30; ++i) {
        SetFloat(kRpm, std::round(800 + 300 * std::sin(i / 4.0)));
        Page->Refresh(std::uint64_t(i) * 2500);
    }
    frameviews::SaveShot(*Page, "canvas-displays");
    EXPECT_EQ(CentrePixel(ItemAt<TFrameCanvasImage>(2)), QColor(Qt::blue));
    EXPECT_EQ(ItemAt<TFrameCanvasChart>(3)->Series()->count(), 30);
}
