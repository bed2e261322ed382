#include "views/dashboard/display/FrameCanvasChart.h"

#include "tree/DbVar.h"
#include "tree/TextCodec.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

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
    FSeries->clear();
    TimeOrigin = 0;
    FAxisX->setRange(0, 1);
    FitAxes();
}

void TFrameCanvasChart::Trim()
{
    const auto points = FSeries->points();
    const qsizetype count = points.size();
    qsizetype drop = 0;
    if (NbPts > 0 && count > NbPts)
        drop = count - NbPts;
    if (NbSecs > 0)
        while (count - drop > 1 && points[count - 1].x() - points[drop].x() > NbSecs)
            ++drop;
    // The hard bound, room for the point about to come.
    if (count - drop >= MaxPoints)
        drop = count - MaxPoints + 1;
    if (drop > 0)
        FSeries->removePoints(0, int(drop));
}

void TFrameCanvasChart::FitAxes()
{
    const auto points = FSeries->points();
    if (!points.isEmpty()) {
        const double first = points.first().x(), last = points.last().x();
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
    const double margin = high > low ? (high - low) * 0.05 : std::max(1.0, std::fabs(high) * 0.05);
    FAxisY->setRange(low - margin, high + margin);
}

void TFrameCanvasChart::RefreshItem(std::uint64_t stamp)
{
    if (stamp == 0)
        return;
    if (TimeOrigin == 0)
        TimeOrigin = stamp;
    Trim();
    if (BoundVar) {
        const double x = (static_cast<double>(stamp) - static_cast<double>(TimeOrigin)) * 0.0001;
        FSeries->append(x, BoundVar->GetFloat(BoundIndex, true));
    }
    FitAxes();
}
