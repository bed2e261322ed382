/*
 * Draws the bound value against time as a line that breaks into separate series at pauses in
 * sampling. RefreshItem fixes TimeOrigin at the first nonzero stamp, trims the oldest points, asks
 * AfterPause whether the new sample starts a new part, records the spacing when it does not,
 * appends the point and refits both axes. FParts holds the parts oldest first and FSeries is
 * always its last entry. FSpacings keeps the recent spacings between joined samples that
 * AfterPause takes its median from. StartItem drops every part but one and empties it.
 */
#include "views/dashboard/display/FrameCanvasChart.h"

#include "tree/DbVar.h"
#include "tree/TextCodec.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {
// The spacings the usual one is taken from.
constexpr std::size_t kSpacingsKept = 15;
} // namespace

TFrameCanvasChart::TFrameCanvasChart(QWidget* owner)
    // The view is made with its chart: a view made without one makes a chart
    // of its own, which setChart would leave to its caller to free.
    : TFrameCanvas(owner, "FrameCanvasChart"), FView(new QChartView(new QChart)), FChart(FView->chart()),
      FSeries(new QLineSeries),
      FAxisX(new QValueAxis), FAxisY(new QValueAxis)
{
    SourceKind = 8;
    DoubleClickEdits = true;
    InnerWindowed = false;
    FChart->legend()->hide();
    FChart->setMargins(QMargins(2, 2, 2, 2));
    FSeries->setName(QStringLiteral("Series1"));
    FSeries->setPointsVisible(true);
    FSeries->setPointLabelsVisible(false);
    FChart->addSeries(FSeries);
    FChart->addAxis(FAxisX, Qt::AlignBottom);
    FChart->addAxis(FAxisY, Qt::AlignLeft);
    FSeries->attachAxis(FAxisX);
    FSeries->attachAxis(FAxisY);
    // The constructor's series is the first part; FParts is never left empty, so FParts.front()
    // and FSeries stay valid.
    FParts.push_back(FSeries);
    FAxisX->setRange(0, 1);
    FView->setRenderHint(QPainter::Antialiasing, true);
    SetInnerControl(FView);
}

void TFrameCanvasChart::LoadProperties()
{
    Title = ReadText("Title", "");
    NbPts = ReadInt("NbPts", 0);
    NbSecs = ReadInt("NbSecs", 0);
    AutoScale = ReadBoolean("AutoScale", true);
    MinY = ReadReal("MinY", 0);
    MaxY = ReadReal("MaxY", 0);
    FChart->setTitle(ToQt(Title));
}

void TFrameCanvasChart::SaveProperties()
{
    WriteText("Title", Title);
    WriteInt("NbPts", NbPts);
    WriteInt("NbSecs", NbSecs);
    WriteBoolean("AutoScale", AutoScale);
    WriteReal("MinY", MinY);
    WriteReal("MaxY", MaxY);
}

void TFrameCanvasChart::StartItem()
{
    ClearParts();
    TimeOrigin = 0;
    FAxisX->setRange(0, 1);
    FitAxes();
}

// ---- Parts of the line --------------------------------------------------------------

void TFrameCanvasChart::ClearParts()
{
    // Deletes the older parts, so the one left is the newest, which was FSeries.
    while (FParts.size() > 1) {
        QLineSeries* part = FParts.front();
        FParts.erase(FParts.begin());
        FChart->removeSeries(part);
        delete part;
    }
    // Reset in any case, since the deleted parts may have included an earlier FSeries.
    FSeries = FParts.front();
    FSeries->clear();
    FSpacings.clear();
}

void TFrameCanvasChart::StartPart()
{
    auto* part = new QLineSeries;
    part->setName(FSeries->name());
    part->setPointsVisible(true);
    part->setPointLabelsVisible(false);
    FChart->addSeries(part);
    part->attachAxis(FAxisX);
    part->attachAxis(FAxisY);
    // After adding: the chart gives a new series the theme's next colour.
    part->setPen(FSeries->pen());
    part->setBrush(FSeries->brush());
    FParts.push_back(part);
    FSeries = part;
}

int TFrameCanvasChart::PointCount() const
{
    int count = 0;
    for (const QLineSeries* part : FParts)
        count += part->count();
    return count;
}

bool TFrameCanvasChart::AfterPause(double x) const
{
    if (FSeries->count() == 0 || FSpacings.empty())
        return false;
    std::vector<double> spacings(FSpacings.begin(), FSpacings.end());
    // The median of the kept spacings: with 15 spacings, element 7 after the partial sort.
    std::nth_element(spacings.begin(), spacings.begin() + std::ptrdiff_t(spacings.size() / 2), spacings.end());
    const double usual = spacings[spacings.size() / 2];
    const double pause = x - FSeries->at(FSeries->count() - 1).x();
    // Example: usual spacing 0.1 s and a pause of 3 s exceeds both 1 s and 0.5 s, so the line
    // breaks; a pause of 0.8 s stays joined because it is not above MinGapSeconds.
    return pause > MinGapSeconds && pause > GapFactor * usual;
}

void TFrameCanvasChart::Trim()
{
    // The oldest points first, across the parts of the line.
    const auto dropOldest = [this] {
        QLineSeries* oldest = FParts.front();
        oldest->remove(0);
        // The only remaining part is FSeries, and it is kept even when empty.
        if (oldest->count() == 0 && FParts.size() > 1) {
            FParts.erase(FParts.begin());
            FChart->removeSeries(oldest);
            delete oldest;
        }
    };
    const auto firstX = [this] { return FParts.front()->at(0).x(); };
    int count = PointCount();
    int drop = 0;
    if (NbPts > 0 && count > NbPts)
        drop = count - NbPts;
    // The hard bound, room for the point about to come.
    if (count - drop >= MaxPoints)
        drop = count - MaxPoints + 1;
    // Whole runs of a part go at once.
    while (drop > 0) {
        QLineSeries* oldest = FParts.front();
        const int n = std::min(drop, oldest->count());
        oldest->removePoints(0, n);
        drop -= n;
        count -= n;
        if (oldest->count() == 0 && FParts.size() > 1) {
            FParts.erase(FParts.begin());
            FChart->removeSeries(oldest);
            delete oldest;
        }
    }
    if (NbSecs > 0 && count > 1) {
        const double last = FSeries->at(FSeries->count() - 1).x();
        // Example: NbSecs 10 with the last x at 25 drops points until the first x is at least 15;
        // at least one point always stays.
        while (count > 1 && last - firstX() > NbSecs) {
            dropOldest();
            --count;
        }
    }
}

void TFrameCanvasChart::FitAxes()
{
    QList<QPointF> points;
    for (const QLineSeries* part : FParts)
        points.append(part->points());
    if (!points.isEmpty()) {
        const double first = points.first().x(), last = points.last().x();
        // A single point or equal x values gives a one-second axis from the first x.
        FAxisX->setRange(first, last > first ? last : first + 1);
    }
    if (!AutoScale) {
        FAxisY->setRange(MinY, MaxY > MinY ? MaxY : MinY + 1);
        return;
    }
    if (points.isEmpty()) {
        FAxisY->setRange(0, 1);
        return;
    }
    double low = points.first().y(), high = low;
    for (const QPointF& p : points) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    // A flat line still gets a visible band: all values 40 give 38..42, and all values 3 give 2..4
    // (margin at least 1).
    const double margin = high > low ? (high - low) * 0.05 : std::max(1.0, std::fabs(high) * 0.05);
    FAxisY->setRange(low - margin, high + margin);
}

void TFrameCanvasChart::RefreshItem(std::uint64_t stamp)
{
    // A full refresh adds no point and keeps TimeOrigin, so x keeps rising afterwards.
    if (stamp == 0)
        return;
    if (TimeOrigin == 0)
        TimeOrigin = stamp;
    // Trim runs before the append so that MaxPoints still holds once the point is added.
    Trim();
    if (BoundVar) {
        // Stamps count ticks of 0.0001 s: 25000 ticks after the origin gives x = 2.5.
        const double x = (static_cast<double>(stamp) - static_cast<double>(TimeOrigin)) * 0.0001;
        if (AfterPause(x)) {
            StartPart();
        } else if (FSeries->count() > 0) {
            // Only spacings between joined samples are recorded, so a pause never raises the
            // median that later pauses are judged against.
            FSpacings.push_back(x - FSeries->at(FSeries->count() - 1).x());
            if (FSpacings.size() > kSpacingsKept)
                FSpacings.pop_front();
        }
        FSeries->append(x, BoundVar->GetFloat(BoundIndex, true));
    }
    FitAxes();
}
