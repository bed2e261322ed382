#include "views/report/Report.h"

#include "tree/TextCodec.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <utility>

TReport* Report = nullptr;

namespace {

// Design-unit lefts of columns 0 (text) to 8; column 9 is fixed.
constexpr std::array<int, 9> kDefaultLefts = {16, 260, 314, 368, 422, 476, 530, 584, 638};
constexpr int kHeadingLeft0 = 10;
constexpr int kColumn9Left = 692;
constexpr int kLabelShift = 20;

int Round(double value)
{
    return static_cast<int>(std::lround(value));
}

std::string Quote(const std::string& text)
{
    return "\"" + text + "\"";
}

// A 96 dpi surface for text measurement, whatever the screen.
const QImage& MeasureSurface()
{
    static const QImage surface = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780); // 96.01 dpi, taken as 96
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return surface;
}

} // namespace

std::string TReportCall::ToString() const
{
    std::string text = Operation + "(";
    for (std::size_t i = 0; i < Args.size(); ++i)
        text += (i ? ", " : "") + Args[i];
    return text + ")";
}

// Records a call made from outside; the calls the report makes on itself
// (AddRow placing its cells) are not recorded.
class TReport::TRecordScope {
public:
    TRecordScope(TReport& report, TReportCall call) : FReport(report)
    {
        if (FReport.FDepth++ == 0)
            FReport.Record(std::move(call));
    }
    ~TRecordScope() { --FReport.FDepth; }
    TRecordScope(const TRecordScope&) = delete;
    TRecordScope& operator=(const TRecordScope&) = delete;

private:
    TReport& FReport;
};

TReport::TReport()
{
    ResetReport();
    FCalls.clear();
}

TReport::~TReport() = default;

void TReport::Record(TReportCall call)
{
    FCalls.push_back(std::move(call));
}

QSizeF TReport::MeasureText(const std::string& text, double points, bool bold, bool italic)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    const QFontMetricsF metrics(font, &MeasureSurface());
    return QSizeF(metrics.horizontalAdvance(ToQt(text)), metrics.height());
}

// ---- Page geometry -------------------------------------------------------------------

void TReport::BuildBands()
{
    FHeader.clear();
    FFooter.clear();
    const int right = Round(0.96 * FPageWidth);
    auto label = [](const std::string& text, double px, bool bold, bool italic, int left, int top, bool alignRight) {
        TReportItem item;
        item.Text = text;
        item.FontSize = px * 72.0 / 96.0;
        item.Bold = bold;
        item.Italic = italic;
        const QSizeF size = MeasureText(text, item.FontSize, bold, italic);
        const int width = int(std::ceil(size.width()));
        item.Rect = QRect(alignRight ? left - width : left, top, width, int(std::ceil(size.height())));
        item.Alignment = alignRight ? TReportItem::Right : TReportItem::Left;
        return item;
    };
    FHeader.push_back(label("SERVICE REPORT", 32, true, false, 0, 8, false));
    FHeader.push_back(label("ORLIX", 32, true, false, right, 0, true));
    FHeader.push_back(label("Orlix", 19, false, true, right, 40, true));
    TReportItem line;
    line.Kind = TReportItem::KindLine;
    line.Rect = QRect(0, 78, FPageWidth, 1);
    FHeader.push_back(line);

    line.Rect = QRect(0, 2, FPageWidth, 1);
    FFooter.push_back(line);
    const int textHeight = int(std::ceil(MeasureText("0", kFontSizeNormal, false).height()));
    TReportItem date;
    date.Kind = TReportItem::KindDateTime;
    date.FontSize = kFontSizeNormal;
    date.Rect = QRect(0, 14, 300, textHeight);
    FFooter.push_back(date);
    TReportItem page;
    page.Kind = TReportItem::KindPageNumber;
    page.Text = "Page ";
    page.FontSize = kFontSizeNormal;
    page.Alignment = TReportItem::Right;
    page.Rect = QRect(right - 200, 14, 200, textHeight);
    FFooter.push_back(page);
}

void TReport::ResetReport()
{
    FCalls.clear();
    TRecordScope scope(*this, {"ResetReport", {}});
    FPages.clear();
    FPageWidth = kPageWidthUnits - 2 * kMargin;
    FBodyHeight = kPageHeightUnits - kHeaderHeight - kFooterHeight - (2 * kMargin + kMargin / 2);
    BuildBands();
    StartPage();
}

void TReport::SetColumns(int c0, int c1, int c2, int c3, int c4, int c5, int c6, int c7, int c8)
{
    FColumns = {c0, c1, c2, c3, c4, c5, c6, c7, c8};
    TReportCall call{"SetColumns", {}};
    for (int c : FColumns)
        call.Args.push_back(std::to_string(c));
    TRecordScope scope(*this, std::move(call));
}

void TReport::SetColumnLeft(int column, int left)
{
    TRecordScope scope(*this, {"SetColumnLeft", {std::to_string(column), std::to_string(left)}});
    if (column >= 0 && column < int(FColumns.size()))
        FColumns[std::size_t(column)] = left;
}

int TReport::ColumnLeft(int column, bool heading, int left) const
{
    if (column == 0)
        return FColumns[0] > 0 ? FColumns[0] : (heading ? kHeadingLeft0 : kDefaultLefts[0]);
    if (column >= 1 && column <= 8) {
        const int set = FColumns[std::size_t(column)];
        return set > 0 ? set : kDefaultLefts[std::size_t(column)];
    }
    if (column == 9)
        return kColumn9Left;
    return left;
}

void TReport::OpenPage()
{
    FPages.emplace_back();
    FCurrent = int(FPages.size()) - 1;
    FLine = 0;
}

void TReport::StartPage()
{
    TRecordScope scope(*this, {"StartPage", {}});
    FPages.clear();
    OpenPage();
    FLastRowHeight = 0;
}

void TReport::NewPage()
{
    TRecordScope scope(*this, {"NewPage", {}});
    OpenPage();
}

void TReport::AdvanceLine(int height)
{
    if (height <= 0)
        height = FLastRowHeight;
    const int step = Round(F * height);
    FLine += step;
    if (FLine > FBodyHeight) {
        OpenPage();
        FLine = step;
    }
}

void TReport::NewLine(int height)
{
    TRecordScope scope(*this, {"NewLine", {std::to_string(height)}});
    AdvanceLine(height);
}

bool TReport::FitsOnPage(int height)
{
    TRecordScope scope(*this, {"FitsOnPage", {std::to_string(height)}});
    return Round(F * height) + FLine <= FBodyHeight;
}

// ---- Labels and pictures -------------------------------------------------------------------

void TReport::PlaceText(const std::string& text, int flags, int left)
{
    const int style = flags & 3;
    const bool heading = style == kHeading;
    if (heading)
        AdvanceLine(10);
    const int column = (flags >> 5) & 15;
    const int alignment = (flags >> 8) & 3;

    TReportItem item;
    item.Text = text;
    item.Bold = heading || (flags & 1);
    item.Underline = (flags & 1) != 0;
    const int size = heading ? kFontSizeHeading : style == kSmall ? kFontSizeSmall : kFontSizeNormal;
    item.FontSize = size * F;
    item.Alignment = alignment == 1 ? TReportItem::Right : alignment == 2 ? TReportItem::Centred : TReportItem::Left;

    const QSizeF natural = MeasureText(text, size, item.Bold);
    const int x = Round((ColumnLeft(column, heading, left) + kLabelShift) * F);
    int width = Round(natural.width() * F);
    int height = Round(natural.height() * F);
    // Past 95 % of the page width the label wraps; with (nearly) no room
    // left it stays on one line rather than dividing by nothing.
    const double room = 0.95 * FPageWidth - x;
    if (width > room && room >= 1) {
        const int lines = int(std::ceil(width / room));
        width = int(std::floor(room));
        height *= lines;
        item.WordWrap = true;
    }
    item.Rect = QRect(x, FLine, width, height);
    FPages[std::size_t(FCurrent)].Items.push_back(std::move(item));
    FLastRowHeight = Round(height * 1.1 / F) + (heading ? 10 : 0);
}

void TReport::AddText(const std::string& text, int flags, int left)
{
    TRecordScope scope(*this, {"AddText", {Quote(text), std::to_string(flags), std::to_string(left)}});
    PlaceText(text, flags, left);
}

void TReport::AddRow(const std::string& t0, const std::string& t1, const std::string& t2, const std::string& t3,
                     const std::string& t4, const std::string& t5, const std::string& t6, const std::string& t7,
                     const std::string& t8)
{
    const std::string* cells[] = {&t0, &t1, &t2, &t3, &t4, &t5, &t6, &t7, &t8};
    TReportCall call{"AddRow", {}};
    for (const std::string* cell : cells)
        call.Args.push_back(Quote(*cell));
    TRecordScope scope(*this, std::move(call));
    PlaceText(t0, kNormal, 0);
    for (int i = 1; i < 9; ++i)
        if (!cells[i]->empty())
            PlaceText(*cells[i], Column(i), 0);
    AdvanceLine(FLastRowHeight);
}

int TReport::AddImage(QImage&& image, int left)
{
    QImage picture = std::move(image);
    image = QImage();
    TRecordScope scope(*this, {"AddImage", {std::to_string(picture.width()) + "x" + std::to_string(picture.height()),
                                            std::to_string(left)}});
    TReportItem item;
    item.Kind = TReportItem::KindImage;
    item.Rect = QRect(Round(left * F), FLine + 5, Round(picture.width() * F), Round(picture.height() * F));
    FLastRowHeight = picture.height() + 10;
    item.Picture = std::move(picture);
    FPages[std::size_t(FCurrent)].Items.push_back(std::move(item));
    return FLastRowHeight;
}

void TReport::AddImageLine(QImage&& image, int left)
{
    TRecordScope scope(*this, {"AddImageLine", {std::to_string(image.width()) + "x" + std::to_string(image.height()),
                                                std::to_string(left)}});
    AddImage(std::move(image), left);
    AdvanceLine(FLastRowHeight + 5);
}

QPrinter& TReport::Printer()
{
    if (!FPrinter) {
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        FPrinter->setPageSize(QPageSize(QPageSize::Letter));
        FPrinter->setPageOrientation(QPageLayout::Portrait);
        FPrinter->setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        FPrinter->setDuplex(QPrinter::DuplexLongSide);
        FPrinter->setDocName(QStringLiteral("Report"));
    }
    return *FPrinter;
}
