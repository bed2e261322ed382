/*
 * A line chart that keeps every point of its series but shows only one page, MaxPointsPerPage
 * points per series, on its line series. Points are added through AddPoint: only those that fall
 * on the shown page go into the line, and the chart hears of them once, when the single-shot timer
 * runs UpdateLines. Rescaling the bottom axis is deferred to the next SetPage. Both axes are
 * category axes whose labels ReplaceLabels rebuilds from a format pattern. Point texts are pooled
 * so that equal texts share one copy.
 */
#include "views/PagedChart.h"

#include "tree/DbFormat.h"
#include "tree/TextCodec.h"

#include <QCategoryAxis>
#include <QChart>
#include <QImage>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

const std::vector<TChartPoint> kNoPoints;

// A tick increment of 1, 2 or 5 times a power of ten giving at most about
// `count` ticks over the span.
double NiceIncrement(double span, int count)
{
    // Zero, negative, NaN or infinite spans fall back to an increment of 1.
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    const double raw = span / count;
    // Example: span 95, count 10 gives raw 9.5, power 1, increment 10. Span 37, count 8 gives raw
    // 4.625, increment 5.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (raw <= step * power)
            return step * power;
    return 10 * power;
}

} // namespace

QImage MarkerImage(TMarkerStyle style, const QColor& color, int size)
{
    // At least 3 pixels, so that the centre and the corners are distinct.
    size = std::max(size, 3);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Antialiasing is off so the small marker keeps sharp pixel edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(color, 1));
    painter.setBrush(color);
    // Shapes span 0 to size - 1, keeping the 1-pixel pen inside the image.
    const double m = size - 1;
    const double c = m / 2;
    switch (style) {
    case TMarkerStyle::Diamond:
        painter.drawPolygon(QPolygonF({QPointF(c, 0), QPointF(m, c), QPointF(c, m), QPointF(0, c)}));
        break;
    case TMarkerStyle::Rectangle:
        painter.drawRect(QRectF(0, 0, m, m));
        break;
    case TMarkerStyle::Circle:
        painter.drawEllipse(QRectF(0, 0, m, m));
        break;
    case TMarkerStyle::Triangle:
        painter.drawPolygon(QPolygonF({QPointF(c, 0), QPointF(m, m), QPointF(0, m)}));
        break;
    case TMarkerStyle::DownTriangle:
        painter.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(m, 0), QPointF(c, m)}));
        break;
    case TMarkerStyle::Star:
        painter.drawLine(QPointF(c, 0), QPointF(c, m));
        painter.drawLine(QPointF(0, c), QPointF(m, c));
        painter.drawLine(QPointF(0, 0), QPointF(m, m));
        painter.drawLine(QPointF(0, m), QPointF(m, 0));
        break;
    case TMarkerStyle::DiagCross:
        painter.drawLine(QPointF(0, 0), QPointF(m, m));
        painter.drawLine(QPointF(0, m), QPointF(m, 0));
        break;
    case TMarkerStyle::Cross:
        painter.drawLine(QPointF(c, 0), QPointF(c, m));
        painter.drawLine(QPointF(0, c), QPointF(m, c));
        break;
    }
    return image;
}

const std::string& TChartText::Empty()
{
    // A static lifetime, so a reference to it never dangles.
    static const std::string empty;
    return empty;
}

// Made with its chart: a view made without one makes a chart of its own,
// and setChart would leave that one to its caller to free.
TPagedChart::TPagedChart(QWidget* parent) : QChartView(new QChart, parent)
{
    QChart* chart = this->chart();
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignRight);
    setRenderHint(QPainter::Antialiasing, false);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setRubberBand(QChartView::RectangleRubberBand);

    FAxisX = new QCategoryAxis;
    FAxisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    FAxisY = new QCategoryAxis;
    FAxisY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart->addAxis(FAxisX, Qt::AlignBottom);
    chart->addAxis(FAxisY, Qt::AlignLeft);
    // The left axis starts at 0..100 with ticks of 10, and the bottom axis at 0..1 while there are
    // no points.
    SetLeftAxis(0, 100, 10);
    UpdateBottomAxis();
    FLineTimer.setSingleShot(true);
    FLineTimer.setInterval(kLineUpdateMs);
    // Runs UpdateLines kLineUpdateMs after the first point queued since the last update.
    connect(&FLineTimer, &QTimer::timeout, this, [this] { UpdateLines(); });
}

TPagedChart::~TPagedChart() = default;

void TPagedChart::SetTicks(QCategoryAxis* axis, double minimum, double maximum, double increment,
                           const std::string& pattern)
{
    // On an invalid range the labels are cleared and the axis range is left as it was.
    if (!ReplaceLabels(axis, minimum, maximum, increment, pattern))
        return;
    axis->setRange(minimum, maximum);
}

bool TPagedChart::ReplaceLabels(QCategoryAxis* axis, double minimum, double maximum, double increment,
                                const std::string& pattern)
{
    // Each label removed or added would lay the axis out again: the chart
    // hears of the new labels once, when they are all in place.
    struct TOneChange {
        QCategoryAxis* Axis;
        bool Blocked;
        ~TOneChange()
        {
            // Runs on both returns: it restores the axis's earlier blocking. It emits the one
            // change only if the axis was not already blocked by a caller, who is then the one to
            // announce it.
            Axis->blockSignals(Blocked);
            if (!Blocked)
                Q_EMIT Axis->categoriesChanged();
        }
    } oneChange{axis, axis->blockSignals(true)};
    // Old labels are removed even when the new range turns out to be invalid.
    for (const QString& label : axis->categoriesLabels())
        axis->remove(label);
    if (!(maximum > minimum) || !std::isfinite(minimum) || !std::isfinite(maximum))
        return false;
    // Not more than about twenty labels, whatever the increment asked for.
    if (!(increment > 0) || (maximum - minimum) / increment > 20)
        increment = NiceIncrement(maximum - minimum, 10);
    // The first category starts one increment below the minimum.
    axis->setStartValue(minimum - increment);
    std::set<QString> used;
    // The first multiple of the increment at or above the minimum. The tolerance keeps a value
    // like 0.3000000001 / 0.1 from skipping to the next step. Example: minimum 0.3, increment 0.5
    // gives ceil(0.6) = 1, so 0.5.
    const double first = std::ceil(minimum / increment - 1e-9) * increment;
    for (int k = 0;; ++k) {
        const double value = first + k * increment;
        // The tolerance keeps the maximum itself as a label despite rounding. The cap of 1000
        // bounds the loop for any input.
        if (value > maximum + increment * 1e-9 || k > 1000)
            break;
        // A value that is zero within rounding is formatted as 0.0, so the label never shows a
        // tiny or negative zero.
        QString label = ToQt(FormatFloat(pattern, std::abs(value) < increment * 1e-9 ? 0.0 : value));
        // The axis keys its categories by label text. A value that the pattern formats the same as
        // an earlier one is skipped.
        if (!used.insert(label).second)
            continue;
        axis->append(label, value);
    }
    return true;
}

void TPagedChart::SetLeftAxis(double minimum, double maximum, double increment)
{
    FLeftMin = minimum;
    FLeftMax = maximum;
    FLeftIncrement = increment;
    SetTicks(FAxisY, minimum, maximum, increment, LeftLabelFormat);
    FAxisY->setRange(minimum, maximum);
}

void TPagedChart::SetBottomTitle(const QString& title)
{
    FAxisX->setTitleText(title);
}

int TPagedChart::AddSeries(const std::string& title, const QColor& color, TMarkerStyle marker,
                           const std::string& labelPrefix)
{
    TSeries series;
    series.Line = new QLineSeries;
    series.Line->setName(ToQt(title));
    series.Line->setColor(color);
    series.Line->setPointsVisible(true);
    series.Line->setMarkerSize(MarkerSize);
    // The marker image is drawn at the same size as the series' marker.
    series.Line->setLightMarker(MarkerImage(marker, color, MarkerSize));
    series.Marker = marker;
    series.LabelPrefix = labelPrefix;
    chart()->addSeries(series.Line);
    series.Line->attachAxis(FAxisX);
    series.Line->attachAxis(FAxisY);
    FSeries.push_back(std::move(series));
    // The returned index is the series' position in FSeries and stays valid until RemoveAllSeries.
    return int(FSeries.size()) - 1;
}

void TPagedChart::RemoveAllSeries()
{
    chart()->removeAllSeries();
    // The series' line objects belong to the chart and were freed by removeAllSeries. Points go
    // before the text pool they point into.
    FSeries.clear();
    FTexts.clear();
    // Back to the first page, with the bottom axis reset to its empty scale.
    FPage = 1;
    UpdateBottomAxis();
}

std::string TPagedChart::SeriesTitle(int series) const
{
    return series >= 0 && series < SeriesCount() ? FromQt(FSeries[series].Line->name()) : std::string();
}

QColor TPagedChart::SeriesColor(int series) const
{
    return series >= 0 && series < SeriesCount() ? FSeries[series].Line->color() : QColor();
}

TMarkerStyle TPagedChart::SeriesMarker(int series) const
{
    return series >= 0 && series < SeriesCount() ? FSeries[series].Marker : TMarkerStyle::Diamond;
}

const std::vector<TChartPoint>& TPagedChart::Points(int series) const
{
    return series >= 0 && series < SeriesCount() ? FSeries[series].Points : kNoPoints;
}

void TPagedChart::AddPoint(int series, double x, double y, const std::string& text)
{
    if (series < 0 || series >= SeriesCount())
        return;
    TSeries& s = FSeries[series];
    // The full list keeps every point, whatever page is shown.
    s.Points.push_back({x, y, Pooled(text)});
    const int index = int(s.Points.size()) - 1;
    const int per = std::max(1, MaxPointsPerPage);
    // The point's page: with 100 per page, index 250 is on page 3. Only points of the shown page
    // go into the line.
    if (index / per + 1 == FPage) {
        {
            // Telling the chart of every point lays its line out again per
            // point: it is told once for all the points of its next update.
            const QSignalBlocker quiet(s.Line);
            s.Line->append(x, y);
        }
        s.LineStale = true;
        if (!FLineTimer.isActive())
            FLineTimer.start();
        // Scaled once for the whole sample, at the next SetPage: rescaling
        // here would scan every series once per series.
        FAxisStale = true;
    }
}

void TPagedChart::UpdateLines()
{
    FLineTimer.stop();
    for (TSeries& s : FSeries)
        if (s.LineStale) {
            s.LineStale = false;
            // The appends above were made with signals blocked. Replacing the points with
            // themselves tells the chart of all of them at once.
            s.Line->replace(s.Line->points());
        }
}

std::string TPagedChart::PointLabel(int series, int index) const
{
    if (series < 0 || series >= SeriesCount())
        return {};
    const TSeries& s = FSeries[series];
    if (index < 0 || index >= int(s.Points.size()))
        return {};
    return s.LabelPrefix + s.Points[std::size_t(index)].Text.Str();
}

TChartText TPagedChart::Pooled(const std::string& text)
{
    // Inserting returns the existing entry for a text already pooled, so equal texts share one
    // stored string.
    return TChartText(&*FTexts.insert(text).first);
}

int TPagedChart::PageCount() const
{
    const int per = std::max(1, MaxPointsPerPage);
    std::size_t most = 0;
    for (const TSeries& s : FSeries)
        most = std::max(most, s.Points.size());
    // Pages are counted for the longest series: 250 points at 100 per page give 3. With no points
    // there is still 1 page.
    return std::max(1, int((most + per - 1) / per));
}

void TPagedChart::SetPage(int page)
{
    // Out-of-range pages are clamped to 1..PageCount().
    page = std::clamp(page, 1, PageCount());
    const bool changed = page != FPage;
    FPage = page;
    // The lines always hold the shown page: staying on it needs at most a
    // new scale.
    if (changed)
        ShowPage();
    else if (FAxisStale)
        UpdateBottomAxis();
    if (changed && OnPageChange)
        OnPageChange();
}

void TPagedChart::ShowPage()
{
    const int per = std::max(1, MaxPointsPerPage);
    // Example: page 3 at 100 per page shows indices 200..299 of each series, or fewer where a
    // series is shorter.
    const std::size_t from = std::size_t(FPage - 1) * per;
    for (TSeries& s : FSeries) {
        QList<QPointF> shown;
        for (std::size_t i = from; i < s.Points.size() && i < from + per; ++i)
            shown.append(QPointF(s.Points[i].X, s.Points[i].Y));
        s.Line->replace(shown);
        s.LineStale = false;
    }
    UpdateBottomAxis();
}

void TPagedChart::UpdateBottomAxis()
{
    const int per = std::max(1, MaxPointsPerPage);
    const std::size_t from = std::size_t(FPage - 1) * per;
    double lo = 0, hi = 0;
    bool any = false;
    const TSeries* longest = nullptr;
    // The bottom range is the lowest and highest X among the shown page's points of all series.
    for (const TSeries& s : FSeries) {
        if (longest == nullptr || s.Points.size() > longest->Points.size())
            longest = &s;
        for (std::size_t i = from; i < s.Points.size() && i < from + per; ++i) {
            const double x = s.Points[i].X;
            lo = any ? std::min(lo, x) : x;
            hi = any ? std::max(hi, x) : x;
            any = true;
        }
    }
    if (!any) {
        // With no points on the page, the range falls back to 0..1.
        lo = 0;
        hi = 1;
    }
    // A page keeps at least the span of the page before it, so that the
    // last page is not stretched while it fills.
    if (any && FPage > 1 && longest != nullptr && longest->Points.size() >= from) {
        const double full = longest->Points[from - 1].X - longest->Points[from - per].X;
        if (full > hi - lo)
            hi = lo + full;
    }
    // Equal ends, from a single point or identical X values, are widened to a span of 1.
    if (!(hi > lo))
        hi = lo + 1;
    FAxisStale = false;
    FBottomMin = lo;
    FBottomMax = hi;
    const TScale scale{lo, hi, NiceIncrement(hi - lo, 8), BottomLabelFormat};
    // Labels are rebuilt only when the range, the increment or the format changes. Otherwise the
    // range is set again only if a zoom moved it.
    if (FBottomScaled && scale == FBottomScale) {
        // Same labels; only a zoom may have moved the range.
        if (FAxisX->min() != lo || FAxisX->max() != hi)
            FAxisX->setRange(lo, hi);
        return;
    }
    FBottomScale = scale;
    FBottomScaled = true;
    SetTicks(FAxisX, lo, hi, scale.Increment, BottomLabelFormat);
    FAxisX->setRange(lo, hi);
}

void TPagedChart::UndoZoom()
{
    // The zoom is reset first. The left axis then gets back its set range, and ShowPage refills
    // the lines and rescales the bottom axis.
    chart()->zoomReset();
    FAxisY->setRange(FLeftMin, FLeftMax);
    ShowPage();
}

QPoint TPagedChart::PointPosition(int series, int index) const
{
    if (series < 0 || series >= SeriesCount())
        return {};
    const TSeries& s = FSeries[series];
    if (index < 0 || index >= int(s.Points.size()))
        return {};
    // Data values are mapped to chart coordinates through the series' axes, then to the scene,
    // then to the view's own widget coordinates.
    const QPointF inChart = chart()->mapToPosition(QPointF(s.Points[index].X, s.Points[index].Y), s.Line);
    return mapFromScene(chart()->mapToScene(inChart));
}

bool TPagedChart::PointAt(const QPoint& pos, int& series, int& index) const
{
    const int per = std::max(1, MaxPointsPerPage);
    const int from = (FPage - 1) * per;
    // A hit is within a square of at least 3 pixels each way around the point. The first series
    // and index found, in order, win.
    const int reach = std::max(3, MarkerSize + 1);
    for (int k = 0; k < SeriesCount(); ++k) {
        const int count = int(FSeries[k].Points.size());
        // Only points of the shown page are tested, since only those are drawn.
        for (int i = from; i < count && i < from + per; ++i) {
            const QPoint p = PointPosition(k, i);
            if (std::abs(p.x() - pos.x()) <= reach && std::abs(p.y() - pos.y()) <= reach) {
                series = k;
                index = i;
                return true;
            }
        }
    }
    return false;
}

void TPagedChart::mouseMoveEvent(QMouseEvent* event)
{
    // The base handler runs first, so rubber-band zooming keeps working.
    QChartView::mouseMoveEvent(event);
    if (OnMouseMove)
        OnMouseMove(event->position().toPoint());
}
