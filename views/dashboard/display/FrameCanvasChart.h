// The chart item of the dashboard: one line of the bound value over time.
//
// Properties, in the order written: Title (empty), NbPts (the most points
// kept; 0 no limit), NbSecs (the longest span kept, in seconds; 0 no limit),
// AutoScale (true), MinY, MaxY (the fixed range of the value axis; 0).
//
// Start sets the value axis and empties the line. Every periodic refresh
// first drops the oldest points over NbPts and over a span of NbSecs, then
// adds the value in display units at x = (stamp - TimeOrigin) x 0.0001 s,
// TimeOrigin being the first sample's stamp since Start. A full refresh
// (stamp 0) adds nothing and keeps the origin, so that the time axis goes on
// rising across the refreshes that follow every user action on the page.
// However set, the line keeps at most MaxPoints points, oldest first out.
//
// Samples come while the module is monitored. A pause in them much longer
// than their usual spacing (monitoring stopped, then started again) breaks
// the line: no line is drawn across a time when nothing was measured. The
// line is then drawn as parts, each a series of its own that looks the same.
#pragma once

#include "views/dashboard/FrameCanvas.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

class TFrameCanvasChart : public TFrameCanvas {
    Q_OBJECT
public:
    static constexpr int MaxPoints = 100000;
    // A pause breaks the line when it is longer than GapFactor times the
    // usual spacing of the samples (the median of the last few) and longer
    // than MinGapSeconds: jitter of a loaded machine stays joined.
    static constexpr double GapFactor = 5;
    static constexpr double MinGapSeconds = 1;

    explicit TFrameCanvasChart(QWidget* owner = nullptr);
    QChartView* ChartView() const { return FView; }
    QChart* Chart() const { return FChart; }
    // The part of the line the next sample goes to (the only one while no
    // pause broke the line).
    QLineSeries* Series() const { return FSeries; }
    QValueAxis* AxisX() const { return FAxisX; }
    QValueAxis* AxisY() const { return FAxisY; }
    void LoadProperties() override;
    void SaveProperties() override;

    std::string Title;
    int NbPts = 0;
    int NbSecs = 0;
    bool AutoScale = true;
    double MinY = 0;
    double MaxY = 0;
    std::uint64_t TimeOrigin = 0;

protected:
    void StartItem() override;
    void RefreshItem(std::uint64_t stamp) override;

private:
    void Trim();
    void FitAxes();
    int PointCount() const;
    // Whether a sample at x follows the last point after a pause.
    bool AfterPause(double x) const;
    void StartPart();
    void ClearParts();

    QChartView* FView;
    QChart* FChart;
    QLineSeries* FSeries;
    std::vector<QLineSeries*> FParts; // oldest first; the last is FSeries
    std::deque<double> FSpacings;     // the last spacings between joined samples
    QValueAxis* FAxisX;
    QValueAxis* FAxisY;
};
