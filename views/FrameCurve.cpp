#include "views/FrameCurve.h"

#include "views/DbFrameSelectComboBox.h"
#include "views/PagedChart.h"
#include "views/report/Report.h"

#include "modules/DbEcu.h"
#include "tree/DbFormat.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDataStream>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr const char* kSorry = "Sorry! 3D charts are not yet available.";
constexpr const char* kBottomPattern = "##0";
constexpr const char* kLeftPattern = "#,##0.##";
constexpr double kBottomIncrement = 10;
constexpr double kLeftIncrement = 0.25;
constexpr int kMaxLabels = 10;
constexpr int kMinLabels = 3;
// Values come from single-precision variables (1.5 is read as 1.5000000223):
// a value this close to a multiple of the step, in steps, is on it.
constexpr double kOnStep = 1e-6;
constexpr int kMarkerSize = 3;
constexpr int kMargin = 2;

// The number of multiples of step within [minimum, maximum].
double LabelCount(double minimum, double maximum, double step)
{
    return std::floor(maximum / step + kOnStep) - std::ceil(minimum / step - kOnStep) + 1;
}

// The smallest difference a label pattern shows: 1 for "##0", 0.01 for
// "#,##0.##".
double PatternResolution(const char* pattern)
{
    const char* point = std::strchr(pattern, '.');
    int decimals = 0;
    for (const char* c = point ? point + 1 : pattern + std::strlen(pattern); *c == '0' || *c == '#'; ++c)
        ++decimals;
    return std::pow(10.0, -decimals);
}

// The largest step of the 1-2-5 series below `step`, and no finer than the
// labels show, that puts at least kMinLabels multiples inside the span;
// `step` itself when none does.
double FinerStep(double minimum, double maximum, double step, double finest)
{
    double power = std::pow(10.0, std::floor(std::log10(step)));
    for (int decade = 0; decade < 700 && power >= finest * (1 - kOnStep); ++decade, power /= 10)
        for (const double m : {5.0, 2.0, 1.0})
            if (const double candidate = m * power; candidate < step * (1 - kOnStep) &&
                                                    candidate >= finest * (1 - kOnStep) &&
                                                    LabelCount(minimum, maximum, candidate) >= kMinLabels)
                return candidate;
    return step;
}

// Variable lookups that a missing path must not turn into the document's
// "not found" report. The module's shared Quiet flag is left alone: script
// threads read it, and setting it here would silence their own misses.
TDbVar* QuietVar(TDbEcu& document, const std::string& path)
{
    int index = 0;
    return document.FindVarQuiet(path, index);
}

std::string AxisTitle(const std::string& hint, TDbVar& var)
{
    return hint + " [" + var.UnitsText(0) + "]";
}

// Everything DrawCurve reads for a curve of the document, in one text: two
// curves of equal keys draw alike. Empty for a curve not found.
std::string CurveInputs(TDbEcu& document, const std::string& name)
{
    TDbNode* node = document.Find("/MAPS-INFO/" + name, false);
    if (!node)
        return std::string();
    std::string key = std::to_string(node->ReadInteger("DIM", 0));
    key += '\0' + node->ReadString("HINT", std::string());
    for (const char* axis : {"MAP-X", "MAP-Y"}) {
        const std::string path = node->ReadString(std::string(axis) + "/DATA", std::string());
        key += '\0' + node->ReadString(std::string(axis) + "/HINT", std::string()) + '\0' + path + '\0';
        TDbVar* var = QuietVar(document, path);
        if (!var)
            continue;
        key += std::to_string(reinterpret_cast<std::uintptr_t>(var)) + ' ' + var->UnitsText(0);
        TGlobalLock lock;
        const int count = var->ElementCount();
        key += ' ' + std::to_string(count) + ' ';
        for (int i = 0; i < count && count <= TFrameCurve::kMaxPoints; ++i) {
            const double value = var->GetFloat(i, true);
            key.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
    }
    return key;
}

} // namespace

TFrameCurve::TFrameCurve(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrameCurve"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(0, 0, 0, 0);
    LabelSorry = new QLabel(ToQt(kSorry), Panel1);
    LabelSorry->setObjectName(QStringLiteral("LabelSorry"));
    LabelSorry->setTextFormat(Qt::PlainText);
    LabelSorry->setAlignment(Qt::AlignCenter);
    LabelSorry->hide();
    panel->addWidget(LabelSorry);

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(kMargin, kMargin, kMargin, kMargin));
    chart->setBackgroundBrush(palette().color(QPalette::Button));
    Chart2D = new QChartView(chart, Panel1);
    Chart2D->setObjectName(QStringLiteral("Chart2D"));
    Chart2D->setRubberBand(QChartView::NoRubberBand); // zoom comes with the first rebuild
    panel->addWidget(Chart2D, 1);
    layout->addWidget(Panel1, 1);

    FAxisX = new QCategoryAxis;
    FAxisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    FAxisY = new QCategoryAxis;
    FAxisY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart->addAxis(FAxisX, Qt::AlignBottom);
    chart->addAxis(FAxisY, Qt::AlignLeft);
    auto makeSeries = [&](const char* title, const QColor& color) {
        auto* series = new QLineSeries;
        series->setName(QString::fromLatin1(title));
        series->setColor(color);
        series->setPointsVisible(true);
        series->setMarkerSize(kMarkerSize);
        series->setLightMarker(MarkerImage(TMarkerStyle::Diamond, color, kMarkerSize));
        series->setPointLabelsVisible(false);
        chart->addSeries(series);
        series->attachAxis(FAxisX);
        series->attachAxis(FAxisY);
        return series;
    };
    LineSeries1 = makeSeries("Timing Curve", Qt::blue);
    LineSeries2 = makeSeries("Compared Timing Curve", Qt::red);
    UpdateAxes();

    BottomPanelCurve = new QWidget(this);
    BottomPanelCurve->setObjectName(QStringLiteral("BottomPanelCurve"));
    BottomPanelCurve->setFixedHeight(32);
    auto* bottom = new QHBoxLayout(BottomPanelCurve);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch(1);
    FrameSelectTable = new TFrameSelectComboBox(BottomPanelCurve);
    FrameSelectTable->setFixedWidth(362);
    bottom->addWidget(FrameSelectTable);
    layout->addWidget(BottomPanelCurve);
}

TFrameCurve::~TFrameCurve() = default;

void TFrameCurve::SetDocument(TDbEcu* document, TDbEcu* compare)
{
    FDocument = document;
    FCompare = compare;
    FrameSelectTable->Clear();
    if (!document)
        return;
    FrameSelectTable->SetOptions(false, false, true);
    FrameSelectTable->Fill(document->Find("/MAPS-INFO", false), "DIM=2");
    FrameSelectTable->SelectItem(std::string());
    if (!FrameSelectTable->OnChange)
        FrameSelectTable->OnChange = [this](TFrameSelectComboBox*) { Rebuild(); };
}

void TFrameCurve::Rebuild()
{
    Chart2D->setRubberBand(QChartView::RectangleRubberBand);
    Chart2D->chart()->zoomReset();
    LineSeries1->clear();
    LineSeries2->clear();
    const std::string name = FrameSelectTable->SelectedText();
    if (FDocument)
        DrawCurve(FDocument, name, 0);
    if (FCompare)
        DrawCurve(FCompare, name, 1);
    UpdateAxes();
}

bool TFrameCurve::DrawCurve(TDbEcu* document, const std::string& name, int series)
{
    if (!document)
        return false;
    TDbNode* node = document->Find("/MAPS-INFO/" + name, false);
    if (!node)
        return false;
    const int dim = node->ReadInteger("DIM", 0);
    Chart2D->chart()->setTitle(ToQt(node->ReadString("HINT", std::string())));
    Chart2D->setVisible(dim < 3);
    LabelSorry->setVisible(dim > 2);
    if (dim >= 3)
        return false;
    if (dim < 1)
        return true;

    TDbVar* x = QuietVar(*document, node->ReadString("MAP-X/DATA", std::string()));
    if (!x)
        return false;
    if (const int count = x->ElementCount(); count > kMaxPoints) {
        Chart2D->chart()->setTitle(ToQt("The curve has " + std::to_string(count) +
                                        " points, too many to draw: a curve may have " + std::to_string(kMaxPoints) + "."));
        return false;
    }
    FAxisX->setTitleText(ToQt(AxisTitle(node->ReadString("MAP-X/HINT", std::string()), *x)));
    FBottomIncrement = kBottomIncrement;
    TDbVar* y = nullptr;
    if (dim >= 2) {
        y = QuietVar(*document, node->ReadString("MAP-Y/DATA", std::string()));
        if (!y)
            return false;
        FAxisY->setTitleText(ToQt(AxisTitle(node->ReadString("MAP-Y/HINT", std::string()), *y)));
        FLeftIncrement = kLeftIncrement;
    }

    // The X count alone bounds the curve: Y elements past the Y variable's
    // end read through its index check (the value of a raw 0).
    QList<QPointF> points;
    {
        TGlobalLock lock;
        const int count = x->ElementCount();
        for (int i = 0; i < count; ++i) {
            const double px = x->GetFloat(i, true);
            const double py = dim == 1 ? double(i) : y->GetFloat(i, true);
            if (std::isfinite(px) && std::isfinite(py))
                points.append(QPointF(px, py));
        }
    }
    // A line series draws in the order given: kept by ascending X.
    std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    (series == 0 ? LineSeries1 : LineSeries2)->replace(points);
    UpdateAxes();
    return true;
}

// ---- Axes ---------------------------------------------------------------------------------

double TFrameCurve::TickStep(double minimum, double maximum, double desired)
{
    const double span = maximum - minimum;
    if (!std::isfinite(span) || !(span > 0))
        return desired > 0 ? desired : 1;
    double step = desired;
    if (!(step > 0) || !std::isfinite(step))
        step = std::pow(10.0, std::floor(std::log10(span / kMaxLabels)));
    if (LabelCount(minimum, maximum, step) <= kMaxLabels)
        return step;
    double power = std::pow(10.0, std::floor(std::log10(step)));
    for (int decade = 0; decade < 700 && std::isfinite(power); ++decade, power *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (const double candidate = m * power;
                candidate > step * (1 + 1e-12) && LabelCount(minimum, maximum, candidate) <= kMaxLabels)
                return candidate;
    return span;
}

void TFrameCurve::SetAxis(QCategoryAxis* axis, double minimum, double maximum, double desired, const char* pattern)
{
    for (const QString& label : axis->categoriesLabels())
        axis->remove(label);
    if (maximum <= minimum) {
        minimum -= 1;
        maximum += 1;
    }
    double step = TickStep(minimum, maximum, desired);
    // Fewer than three labels are too few to read the values by. A span
    // narrower than the step (the demo's injector trims, -1 to 1 % by 10)
    // takes a finer step, as fine as the labels show.
    if (step > maximum - minimum)
        step = FinerStep(minimum, maximum, step, PatternResolution(pattern));
    // A step that leaves fewer than three labels inside the span leaves the
    // curve's ends beyond them, where no value can be read (the demo's light
    // load row, 1.6 to 2.2 ms by 0.25, labelled only 1.75 and 2): the axis
    // then reaches out to the multiples around the span, so that every point
    // lies between two labels. A span finer than the labels show keeps its
    // own ends, labelled below.
    if (step <= maximum - minimum && LabelCount(minimum, maximum, step) < kMinLabels) {
        minimum = std::floor(minimum / step + kOnStep) * step;
        maximum = std::ceil(maximum / step - kOnStep) * step;
    }
    axis->setStartValue(minimum - step);
    const double first = std::ceil(minimum / step - kOnStep) * step;
    double low = minimum, high = maximum;
    for (int k = 0; k <= kMaxLabels; ++k) {
        const double value = first + k * step;
        if (value > maximum + step * kOnStep)
            break;
        const QString label = ToQt(FormatFloat(pattern, std::abs(value) < step * kOnStep ? 0.0 : value));
        if (!axis->categoriesLabels().contains(label))
            axis->append(label, value);
        // A label on an end that the value only nearly reaches stays inside.
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // A step wider than the span leaves no multiple inside it: the ends are
    // labelled instead, so the axis never goes bare.
    if (axis->count() < 2) {
        for (const QString& label : axis->categoriesLabels())
            axis->remove(label);
        axis->setStartValue(minimum - (maximum - minimum));
        low = minimum;
        high = maximum;
        for (const double value : {minimum, maximum}) {
            const QString label = ToQt(FormatFloat(pattern, value));
            if (!axis->categoriesLabels().contains(label))
                axis->append(label, value);
        }
    }
    axis->setRange(low, high);
}

void TFrameCurve::UpdateAxes()
{
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -minX;
    double minY = minX;
    double maxY = -minX;
    for (QLineSeries* series : {LineSeries1, LineSeries2})
        for (const QPointF& p : series->points()) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
    if (!std::isfinite(minX)) {
        minX = minY = 0;
        maxX = maxY = 1;
    }
    SetAxis(FAxisX, minX, maxX, FBottomIncrement, kBottomPattern);
    SetAxis(FAxisY, minY, maxY, FLeftIncrement, kLeftPattern);
    // A bottom label sits centred on its value; the chart leaves no room for
    // the half of the last one past the plot, so "4000" at the right end
    // would print as "400". The right margin keeps that half in view.
    const QStringList labels = FAxisX->categoriesLabels();
    const int overhang =
        labels.isEmpty() ? 0 : (QFontMetrics(FAxisX->labelsFont()).horizontalAdvance(labels.back()) + 1) / 2;
    Chart2D->chart()->setMargins(QMargins(kMargin, kMargin, kMargin + overhang, kMargin));
}

// ---- Printing -------------------------------------------------------------------------------

QImage TFrameCurve::ChartImage()
{
    QChart* chart = Chart2D->chart();
    const bool laidOut = Chart2D->isVisible() && Chart2D->width() > 0 && Chart2D->height() > 0;
    const QSize size = laidOut ? Chart2D->size() : QSize(kPrintWidth, kPrintHeight);
    const QRectF shown = chart->geometry();
    if (!laidOut) {
        // A chart never laid out is given the print size for this picture.
        chart->setGeometry(QRectF(QPointF(0, 0), size));
        if (QGraphicsLayout* chartLayout = chart->layout())
            chartLayout->activate();
    }
    ++FChartImagesDrawn;
    const QBrush background = chart->backgroundBrush();
    chart->setBackgroundBrush(Qt::white);
    // Drawn straight at the print size and the report's picture scale, so
    // that lines and labels print sharp; the chart is stretched to the print
    // size as the picture of the shown chart was.
    const int scale = TReport::PictureScale();
    QImage image(QSize(kPrintWidth, kPrintHeight) * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        chart->scene()->render(&painter, QRectF(0, 0, kPrintWidth, kPrintHeight), chart->geometry(),
                               Qt::IgnoreAspectRatio);
    }
    chart->setBackgroundBrush(background);
    // A print of many pictures gives the chart back its geometry once, at
    // its end: each change of size lays the whole chart out again.
    if (!laidOut && !FPrinting)
        chart->setGeometry(shown);
    return image;
}

QByteArray TFrameCurve::PictureKey() const
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    const QChart* chart = Chart2D->chart();
    out << chart->title() << chart->margins() << Chart2D->isVisible() << Chart2D->size();
    for (QCategoryAxis* axis : {FAxisX, FAxisY}) {
        out << axis->titleText() << axis->min() << axis->max() << axis->startValue();
        for (const QString& label : axis->categoriesLabels())
            out << label << axis->endValue(label);
    }
    for (const QLineSeries* series : {LineSeries1, LineSeries2})
        out << series->points();
    return key;
}

void TFrameCurve::Print(TReport& report, const std::vector<std::string>& names)
{
    report.AddText("CURVES", TReport::kHeading, 0);
    report.NewLine(0);
    // Curves that draw alike (many over the same variables) share the one
    // picture: it is drawn once, and the report's spool writes it once.
    QByteArray lastKey;
    QImage lastPicture;
    // A curve that reads what the one before it read draws what it drew, and
    // is not drawn into the chart again.
    std::string lastInputs;
    bool lastDrawn = false;
    QString lastTitle;
    const QRectF shown = Chart2D->chart()->geometry();
    FPrinting = true;
    for (const std::string& name : names) {
        std::string inputs = FDocument ? CurveInputs(*FDocument, name) : std::string();
        if (!inputs.empty() && inputs == lastInputs) {
            if (!lastDrawn)
                continue;
            if (!report.FitsOnPage(350))
                report.NewPage();
            report.AddRow(FromQt(lastTitle));
            report.AddImage(QImage(lastPicture), 45);
            report.NewLine(0);
            continue;
        }
        lastInputs = std::move(inputs);
        lastDrawn = false;
        LineSeries1->clear();
        LineSeries2->clear();
        // Each picture stands alone: a list (DIM 1) sets no left title or
        // step of its own, and those left by the curve drawn before it would
        // name that curve's values on the list's picture. A title the curve
        // sets itself is left alone: a title changed twice is laid out twice.
        TDbNode* node = FDocument ? FDocument->Find("/MAPS-INFO/" + name, false) : nullptr;
        const int dim = node ? node->ReadInteger("DIM", 0) : 0;
        if (dim < 1) {
            FAxisX->setTitleText(QString());
            FBottomIncrement = 0;
        }
        if (dim < 2)
            FAxisY->setTitleText(QString());
        FLeftIncrement = 0;
        if (!DrawCurve(FDocument, name, 0))
            continue;
        lastDrawn = true;
        // A map of no DIM draws nothing, nor its axes: those of the curve
        // before it would stay on its picture.
        if (dim < 1)
            UpdateAxes();
        QByteArray key = PictureKey();
        if (lastPicture.isNull() || key != lastKey) {
            lastPicture = ChartImage();
            lastKey = std::move(key);
        }
        QImage picture = lastPicture;
        lastTitle = Chart2D->chart()->title();
        if (!report.FitsOnPage(350))
            report.NewPage();
        report.AddRow(FromQt(lastTitle));
        report.AddImage(std::move(picture), 45);
        report.NewLine(0);
    }
    FPrinting = false;
    Chart2D->chart()->setGeometry(shown);
    Rebuild();
}

// ---- Reading -------------------------------------------------------------------------------

std::vector<QPointF> TFrameCurve::Points(int series) const
{
    const QList<QPointF> points = (series == 0 ? LineSeries1 : LineSeries2)->points();
    return std::vector<QPointF>(points.begin(), points.end());
}

QString TFrameCurve::Title() const
{
    return Chart2D->chart()->title();
}

QString TFrameCurve::BottomTitle() const
{
    return FAxisX->titleText();
}

QString TFrameCurve::LeftTitle() const
{
    return FAxisY->titleText();
}

QStringList TFrameCurve::BottomLabels() const
{
    return FAxisX->categoriesLabels();
}

QStringList TFrameCurve::LeftLabels() const
{
    return FAxisY->categoriesLabels();
}
