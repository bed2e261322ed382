// The "Curve" tab of a document window: one curve described under
// "/MAPS-INFO" drawn as a line chart (blue, "Timing Curve"), the curve of
// the same name of the compare document over it (red, "Compared Timing
// Curve"), and a selector of the curves (maps whose DIM is "2") below.
//
// A curve node: DIM (1 a single axis, points (x_i, i); 2 an X/Y curve;
// 3 and more a table, not drawn here), HINT (the chart title), MAP-X and
// MAP-Y with HINT (axis caption) and DATA (path of the array variable).
//
// The document window calls, on the main thread:
//     SetDocument(document, compare)   binding (null: none); then Rebuild()
//     Rebuild()                        after binding
// and keeps this selector and the tables view's on the same map with
// FrameSelectTable->SelectItem(name). The print dialog calls
// Print(report, names).
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QWidget>

#include <string>
#include <vector>

class QCategoryAxis;
class QChartView;
class QLabel;
class QLineSeries;
class TDbEcu;
class TFrameSelectComboBox;
class TReport;

class TFrameCurve : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPrintWidth = 625;
    static constexpr int kPrintHeight = 312;

    explicit TFrameCurve(QWidget* parent = nullptr);
    ~TFrameCurve() override;

    // Stores both documents (not owned), then clears the selector; with a
    // document, fills it with the curves and selects the first. The change
    // notification is attached after that first selection and then stays.
    void SetDocument(TDbEcu* document, TDbEcu* compare);
    // Zoom on, both series cleared, the selected curve of the document into
    // series 0 and of the compare document into series 1.
    void Rebuild();
    // Fills one series from the curve of a document; true when drawn (or
    // nothing to draw), false for a missing node or variable or DIM >= 3.
    bool DrawCurve(TDbEcu* document, const std::string& name, int series);
    // The most points a curve is drawn with: every point is a marker of its
    // own, drawn at each repaint. A longer curve is not drawn (DrawCurve is
    // false) and the chart's title says why.
    static constexpr int kMaxPoints = 65536;
    // A "CURVES" section: each named curve of the document (not the compare
    // one) with its hint and a 625 x 312 picture of the chart.
    void Print(TReport& report, const std::vector<std::string>& names);

    TDbEcu* Document() const { return FDocument; }
    TDbEcu* CompareDocument() const { return FCompare; }
    // The points of a series (0 or 1), in the order drawn.
    std::vector<QPointF> Points(int series) const;
    QString Title() const;
    QString BottomTitle() const;
    QString LeftTitle() const;
    // The axis labels shown now, left to right / bottom to top.
    QStringList BottomLabels() const;
    QStringList LeftLabels() const;
    // The chart as a 625 x 312 picture on white, made at the report's
    // picture scale (its device pixel ratio).
    QImage ChartImage();
    // The pictures ChartImage drew, since the view was made.
    int ChartImagesDrawn() const { return FChartImagesDrawn; }

    QWidget* BottomPanelCurve = nullptr;
    TFrameSelectComboBox* FrameSelectTable = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* LabelSorry = nullptr;
    QChartView* Chart2D = nullptr;
    QLineSeries* LineSeries1 = nullptr;
    QLineSeries* LineSeries2 = nullptr;

    // The tick step for a span: the desired increment (a minimum), grown
    // through 1, 2 and 5 times powers of ten until at most 10 labels show.
    static double TickStep(double minimum, double maximum, double desired);

private:
    // All that a picture of the chart shows and that differs between
    // curves: titles, axes, points, the chart's size.
    QByteArray PictureKey() const;
    // Both axes spanning the points of both series.
    void UpdateAxes();
    void SetAxis(QCategoryAxis* axis, double minimum, double maximum, double desired, const char* pattern);

    TDbEcu* FDocument = nullptr;
    TDbEcu* FCompare = nullptr;
    QCategoryAxis* FAxisX = nullptr;
    QCategoryAxis* FAxisY = nullptr;
    double FBottomIncrement = 0;
    double FLeftIncrement = 0;
    int FChartImagesDrawn = 0;
    // Print is drawing its pictures: the chart keeps the print size between
    // them.
    bool FPrinting = false;
};
