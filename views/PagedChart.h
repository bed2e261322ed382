// A line chart in pages: each series holds every point it was given (X, Y
// and the value's text), and the chart shows one page of at most
// MaxPointsPerPage points per series at a time. The last page keeps the
// horizontal span of the page before it. The left axis has fixed limits and
// an increment; the axis labels use the program's float formatter with a
// pattern. A point under the mouse cursor can be asked for, and its label
// (the series' label prefix and the point's text) is made only then.
//
// Points are added one sample at a time: AddPoint for every series, then
// SetPage (or LastPage), which scales the bottom axis once for the sample.
//
// Main thread only.
#pragma once

#include <QChartView>
#include <QColor>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

class QCategoryAxis;
class QLineSeries;

enum class TMarkerStyle { Diamond, Rectangle, Circle, Triangle, DownTriangle, Star, DiagCross, Cross };

// A point's text: one copy of each distinct text is kept by the chart (a
// recording repeats the same few values), and the point refers to it.
class TChartText {
public:
    TChartText() = default;
    explicit TChartText(const std::string* text) : FText(text) {}
    const std::string& Str() const { return FText != nullptr ? *FText : Empty(); }
    operator const std::string&() const { return Str(); }
    friend bool operator==(const TChartText& a, const std::string& b) { return a.Str() == b; }
    friend bool operator==(const TChartText& a, const char* b) { return a.Str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const TChartText& text) { return out << text.Str(); }

private:
    static const std::string& Empty();
    const std::string* FText = nullptr;
};

struct TChartPoint {
    double X = 0;
    double Y = 0;
    // The value as shown (short: the series holds the common label prefix).
    TChartText Text;
};

class TPagedChart : public QChartView {
    Q_OBJECT
public:
    explicit TPagedChart(QWidget* parent = nullptr);
    ~TPagedChart() override;

    // ---- Series ----
    int SeriesCount() const { return int(FSeries.size()); }
    // A line series with visible point markers of MarkerSize x MarkerSize
    // pixels; labelPrefix goes before each point's text in its label.
    // Returns the series' index.
    int AddSeries(const std::string& title, const QColor& color, TMarkerStyle marker,
                  const std::string& labelPrefix = std::string());
    void RemoveAllSeries();
    std::string SeriesTitle(int series) const;
    QColor SeriesColor(int series) const;
    TMarkerStyle SeriesMarker(int series) const;
    // Every point of a series (empty for an index out of range).
    const std::vector<TChartPoint>& Points(int series) const;
    // Appends a point; the shown page is not changed, and its bottom axis
    // follows at the next SetPage. A point of the shown page is on its line
    // at once; the chart draws the lines anew at most every kLineUpdateMs,
    // not once per point of every sample: 25 drawings a second follow a
    // recording as well as more would, and a drawing of many series with
    // their markers takes milliseconds.
    void AddPoint(int series, double x, double y, const std::string& text);
    // The series' label prefix followed by the point's text; empty outside.
    std::string PointLabel(int series, int index) const;

    static constexpr int kLineUpdateMs = 40;
    // Draws the points added since the lines were last drawn (the timer
    // does it otherwise).
    void UpdateLines();

    // ---- Pages ----
    int MaxPointsPerPage = 50;
    int MarkerSize = 3;
    int Page() const { return FPage; }
    // At least 1.
    int PageCount() const;
    // Shows the page (clamped to 1..PageCount) and calls OnPageChange when
    // it differs from the one shown. The page shown before is only rescaled
    // when points were added to it.
    void SetPage(int page);
    void LastPage() { SetPage(PageCount()); }
    std::function<void()> OnPageChange;

    // ---- Axes ----
    void SetLeftAxis(double minimum, double maximum, double increment);
    double LeftMinimum() const { return FLeftMin; }
    double LeftMaximum() const { return FLeftMax; }
    // Float patterns of the axis labels.
    std::string LeftLabelFormat = "#,##0.###";
    std::string BottomLabelFormat = "#,##0.###";
    void SetBottomTitle(const QString& title);
    // The X range of the page shown.
    double BottomMinimum() const { return FBottomMin; }
    double BottomMaximum() const { return FBottomMax; }
    // Back from a zoom to the page's own scale.
    void UndoZoom();

    // ---- Mouse ----
    // The first series (in series order) with a shown point within a few
    // pixels of pos (viewport coordinates); false when there is none.
    bool PointAt(const QPoint& pos, int& series, int& index) const;
    // The viewport position of a shown point (for tests and hints).
    QPoint PointPosition(int series, int index) const;
    std::function<void(const QPoint& pos)> OnMouseMove;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct TSeries {
        QLineSeries* Line = nullptr;
        std::vector<TChartPoint> Points;
        TMarkerStyle Marker = TMarkerStyle::Diamond;
        std::string LabelPrefix;
        // Points went on the line without the chart being told.
        bool LineStale = false;
    };
    // Puts the page's points into the line series and scales the bottom axis.
    void ShowPage();
    void UpdateBottomAxis();
    static void SetTicks(QCategoryAxis* axis, double minimum, double maximum, double increment,
                         const std::string& pattern);
    // The labels of SetTicks; false (no labels) for an empty range.
    static bool ReplaceLabels(QCategoryAxis* axis, double minimum, double maximum, double increment,
                              const std::string& pattern);
    // The pooled copy of a point's text.
    TChartText Pooled(const std::string& text);

    std::vector<TSeries> FSeries;
    QCategoryAxis* FAxisX = nullptr;
    QCategoryAxis* FAxisY = nullptr;
    int FPage = 1;
    double FLeftMin = 0;
    double FLeftMax = 100;
    double FLeftIncrement = 10;
    double FBottomMin = 0;
    double FBottomMax = 1;
    // Points were added to the shown page since its axis was scaled.
    bool FAxisStale = false;
    // The bottom axis as last scaled: a sample that leaves it so (the last
    // page keeps the span of the one before) does not lay the chart out anew.
    struct TScale {
        double Minimum = 0, Maximum = 0, Increment = 0;
        std::string Pattern;
        bool operator==(const TScale&) const = default;
    };
    TScale FBottomScale;
    QTimer FLineTimer;
    bool FBottomScaled = false;
    // Every distinct point text of the chart, once (nodes keep their place).
    std::unordered_set<std::string> FTexts;
};

// The marker image of a style: size x size pixels, the colour drawn on a
// transparent ground.
QImage MarkerImage(TMarkerStyle style, const QColor& color, int size);
