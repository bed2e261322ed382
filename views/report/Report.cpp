/*
 * Builds a printable report as pages of placed items (labels, lines, images, date and page number
 * fields) in design units scaled by F. Callers reset, set columns, then add text, rows, table rows
 * and images. Each placement writes at the current line FLine, and advancing past the body height
 * opens a new page that may carry trailing headings along. Finished pages go to FSpool and the
 * open page stays in FPage, so the page count is the spooled pages plus one. Every outside call is
 * recorded as a TReportCall through TRecordScope, whose depth count keeps nested calls out. Header
 * and footer bands are built on first use and kept until the next reset.
 */
#include "views/report/Report.h"
#include "views/report/ReportSpool.h"

#include "tree/TextCodec.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPrinter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

TReport* Report = nullptr;

namespace {

// Design-unit lefts of columns 0 (text) to 8; column 9 is fixed.
constexpr std::array<int, 9> kDefaultLefts = {16, 260, 314, 368, 422, 476, 530, 584, 638};
// Unset column 0 starts headings at 10 and other text at 16.
constexpr int kHeadingLeft0 = 10;
constexpr int kColumn9Left = 692;
// Added to every column's left before scaling by F.
constexpr int kLabelShift = 20;

int Round(double value)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::lround(value));
}

std::string Quote(const std::string& text)
{
    // Wraps a text in double quotes as it stands, for recorded call arguments.
    return "\"" + text + "\"";
}

// Text is measured at printer resolution, whatever the screen: glyph
// advances hinted to whole pixels of a 96 dpi surface come out narrower than
// the same text printed, and labels sized that way cut their last letters.
constexpr int kMeasureDpi = 1200;
// 12.5 pixels at 1200 dpi for each 96 dpi pixel.
constexpr double kMeasureScale = kMeasureDpi / 96.0;

const QImage& MeasureSurface()
{
    // Made once, on first use, and shared by every measurement.
    static const QImage surface = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(47244); // 1200 dpi
        image.setDotsPerMeterY(47244);
        return image;
    }();
    return surface;
}

// Room between a row's cells, in model units.
constexpr int kCellGap = 4;

} // namespace

std::string TReportCall::ToString() const
{
    // Example: Operation "NewLine" with Args {"5"} gives "NewLine(5)"; further arguments are
    // joined by ", ".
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
        // Every scope raises the depth, but only the outermost one records. AddImageLine, for
        // example, is recorded while the AddImage it calls is not. The destructor lowers the depth
        // again, so exceptions keep it balanced.
        if (FReport.FDepth++ == 0)
            FReport.Record(std::move(call));
    }
    ~TRecordScope() { --FReport.FDepth; }
    TRecordScope(const TRecordScope&) = delete;
    TRecordScope& operator=(const TRecordScope&) = delete;

private:
    TReport& FReport;
};

TReport::TReport() : FSpool(std::make_unique<TReportSpool>())
{
    // ResetReport records its own call, which is cleared here so that a new report starts with an
    // empty record.
    ResetReport();
    FCalls.clear();
}

TReport::~TReport() = default;

void TReport::Record(TReportCall call)
{
    FCalls.push_back(std::move(call));
}

QFont TReport::LabelFont(double points, bool bold, bool italic)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    // Without hinting, advances scale linearly, so measuring at 1200 dpi and dividing matches
    // other resolutions.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QSizeF TReport::MeasureText(const std::string& text, double points, bool bold, bool italic)
{
    const QFontMetricsF metrics(LabelFont(points, bold, italic), &MeasureSurface());
    // Measured at 1200 dpi and divided by 12.5 to give 96 dpi pixels; an advance of 1250 gives
    // 100.
    return QSizeF(metrics.horizontalAdvance(ToQt(text)) / kMeasureScale, metrics.height() / kMeasureScale);
}

std::vector<std::string> TReport::WrapText(const std::string& text, double points, bool bold, double width)
{
    const QString shown = ToQt(text);
    QTextLayout layout(shown, LabelFont(points, bold), &MeasureSurface());
    QTextOption option;
    // Breaks at word boundaries and splits a word only when it is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<std::string> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is given in 96 dpi units and scaled up to the measuring surface.
        line.setLineWidth(width * kMeasureScale);
        // The blanks a line breaks at stay behind at its end.
        lines.push_back(FromQt(shown.mid(line.textStart(), line.textLength()).trimmed()));
    }
    layout.endLayout();
    // An empty text still yields one empty line, so a caller multiplying by the line count keeps
    // one line of height.
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

int TReport::PictureScale()
{
    // A design unit is F / 96 inch on paper.
    return int(std::ceil(kPictureDpi * F / 96.0));
}

// ---- Pages ---------------------------------------------------------------------------------

int TReport::PageCount() const
{
    // The open page always counts, so a fresh report has one page.
    return FSpool->Count() + 1;
}

bool TReport::ReadPage(int index, TReportPage& page) const
{
    // The index one past the spool is the open page; the others come from the spool, with its
    // success as the result.
    if (index == FSpool->Count()) {
        page = FPage;
        return true;
    }
    return FSpool->Read(index, page);
}

TReportPage TReport::Page(int index) const
{
    TReportPage page;
    // A failed read is ignored and gives a default page.
    ReadPage(index, page);
    return page;
}

int TReport::SpooledPictureCount() const
{
    return FSpool->PicturesWritten();
}

std::int64_t TReport::HeldPictureBytes() const
{
    std::int64_t bytes = 0;
    auto add = [&bytes](const TReportPage& page) {
        for (const TReportItem& item : page.Items)
            bytes += item.Picture.sizeInBytes();
    };
    add(FPage);
    // Only the pages the spool marks as held count; each is read out by value through Page.
    for (int i = 0; i < FSpool->Count(); ++i)
        if (FSpool->IsHeld(i))
            add(Page(i));
    return bytes;
}

// ---- Page geometry -------------------------------------------------------------------

const std::vector<TReportItem>& TReport::HeaderItems() const
{
    // Bands are built lazily on first request; BuildBands is const, so the cached lists are
    // refilled through members it may change.
    BuildBands();
    return FHeader;
}

const std::vector<TReportItem>& TReport::FooterItems() const
{
    BuildBands();
    return FFooter;
}

void TReport::BuildBands() const
{
    if (FBandsBuilt)
        return;
    FBandsBuilt = true;
    FHeader.clear();
    FFooter.clear();
    // The right edge is 96 % of the body width; right-aligned items end there.
    const int right = Round(0.96 * FPageWidth);
    auto label = [](const std::string& text, double px, bool bold, bool italic, int left, int top, bool alignRight) {
        TReportItem item;
        item.Text = text;
        // Sizes are given in pixels and turned into points (times 72/96), so 32 gives 24 points. A
        // right-aligned label's box ends at `left`.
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
    // The header ends with a full-width rule at 78; the footer begins with one at 2.
    line.Rect = QRect(0, 78, FPageWidth, 1);
    FHeader.push_back(line);

    line.Rect = QRect(0, 2, FPageWidth, 1);
    FFooter.push_back(line);
    // Date and page number boxes are one normal text line tall, measured on "0".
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
    // The record is cleared before this call's own scope, so it starts with "ResetReport"; the
    // nested StartPage is not recorded.
    FCalls.clear();
    TRecordScope scope(*this, {"ResetReport", {}});
    FSpool->Clear();
    FPage = TReportPage();
    FPageWidth = kPageWidthUnits - 2 * kMargin;
    // The body is the page less header, footer and two and a half margins.
    FBodyHeight = kPageHeightUnits - kHeaderHeight - kFooterHeight - (2 * kMargin + kMargin / 2);
    FBandsBuilt = false;
    FTableColumns = 0;
    StartPage();
}

void TReport::SetColumns(int c0, int c1, int c2, int c3, int c4, int c5, int c6, int c7, int c8)
{
    // Setting columns directly means they no longer come from SetTableColumns, so the table column
    // count goes back to 0.
    FColumns = {c0, c1, c2, c3, c4, c5, c6, c7, c8};
    FTableColumns = 0;
    TReportCall call{"SetColumns", {}};
    for (int c : FColumns)
        call.Args.push_back(std::to_string(c));
    TRecordScope scope(*this, std::move(call));
}

void TReport::SetColumnLeft(int column, int left)
{
    TRecordScope scope(*this, {"SetColumnLeft", {std::to_string(column), std::to_string(left)}});
    // An out-of-range column is ignored, but the call is still recorded.
    if (column >= 0 && column < int(FColumns.size()))
        FColumns[std::size_t(column)] = left;
    FTableColumns = 0;
}

int TReport::ColumnLeft(int column, bool heading, int left) const
{
    // A left of 0 or less means unset and takes the default. Example: unset column 3 gives 368;
    // unset column 0 gives 10 for a heading and 16 otherwise. Column 9 is always 692, and any
    // other column returns `left`.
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
    // The finished page leaves memory.
    if (FPageOpen)
        FSpool->Append(std::move(FPage));
    FPage = TReportPage();
    FPageOpen = true;
    // The new page's index equals the spool count once the old page is spooled.
    FCurrent = FSpool->Count();
    FLine = 0;
    FPendingHeading = -1;
}

int TReport::BreakPage(int reached)
{
    // A heading first on its page stays: moving it would leave that page
    // empty.
    std::vector<TReportItem> heading;
    int top = 0;
    // Only a pending heading after index 0 moves; at index 0 it is already first on its page. It
    // moves only if the space from its top to `reached` fits a page body.
    if (FPendingHeading > 0) {
        std::vector<TReportItem>& items = FPage.Items;
        top = items[std::size_t(FPendingHeading)].Rect.y();
        if (reached - top <= FBodyHeight) {
            heading.assign(std::make_move_iterator(items.begin() + FPendingHeading),
                           std::make_move_iterator(items.end()));
            items.erase(items.begin() + FPendingHeading, items.end());
        }
    }
    OpenPage();
    if (heading.empty())
        return -1;
    for (TReportItem& item : heading) {
        item.Rect.translate(0, -top);
        FPage.Items.push_back(std::move(item));
    }
    FPendingHeading = 0;
    // The line on the new page continues below the moved headings. Example: heading top 900,
    // reached 1010, body 1000: the headings shift up by 900 and the line continues at 110. With
    // nothing moved the result is -1.
    return reached - top;
}

void TReport::StartPage()
{
    TRecordScope scope(*this, {"StartPage", {}});
    // Discards every spooled page and the open page's items.
    FSpool->Clear();
    FPage = TReportPage();
    FPageOpen = false;
    OpenPage();
    FLastRowHeight = 0;
}

void TReport::NewPage()
{
    TRecordScope scope(*this, {"NewPage", {}});
    FLine = std::max(0, BreakPage(FLine));
}

void TReport::AdvanceLine(int height)
{
    // Height 0 or less repeats the last row's height.
    if (height <= 0)
        height = FLastRowHeight;
    const int step = Round(F * height);
    FLine += step;
    if (FLine > FBodyHeight) {
        const int below = BreakPage(FLine);
        FLine = below >= 0 ? below : step;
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
    // Only asks and is recorded; no state changes.
    return Round(F * height) + FLine <= FBodyHeight;
}

// ---- Labels and pictures -------------------------------------------------------------------

void TReport::PlaceText(const std::string& text, int flags, int left, int room)
{
    // The low two bits give the style, and bit 0 also makes the text bold and underlined. The
    // column and alignment come from higher bit fields.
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
    // Example at F 1: column 1 by default is (260 + 20), so x is 280.
    const int x = Round((ColumnLeft(column, heading, left) + kLabelShift) * F);
    // Rounded up: a box rounded down would cut the last letter.
    int width = int(std::ceil(natural.width() * F));
    int height = Round(natural.height() * F);
    // Past 95 % of the page width, or past the room the caller leaves, the
    // label wraps; with (nearly) no room left it stays on one line rather
    // than dividing by nothing.
    const double limit = room > 0 ? double(room) : 0.95 * FPageWidth - x;
    // Example: no room given, a body width of 700 and x 300 give a limit of 365, so a 400-wide
    // label wraps in 365. The height is the single-line height times the lines WrapText returns.
    if (width > limit && limit >= 1) {
        width = int(std::floor(limit));
        // As many lines as the words need: a count from the widths alone
        // can come out short, and the last words then run into the next row.
        item.Lines = WrapText(text, size, item.Bold, width / F);
        height *= int(item.Lines.size());
        item.WordWrap = true;
    }
    item.Rect = QRect(x, FLine, width, height);
    FPage.Items.push_back(std::move(item));
    // Any other label ends a run of headings; the first heading of a run is remembered so that
    // BreakPage can move the whole run.
    if (!heading)
        FPendingHeading = -1;
    else if (FPendingHeading < 0)
        FPendingHeading = int(FPage.Items.size()) - 1;
    // Converted back to design units with 10 % leading, plus 10 for headings. Example at F 1:
    // height 20 gives 22, or 32 for a heading.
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
    // Each cell wraps within its column, up to the next cell placed, so that
    // a long value never runs over its neighbour; the row then ends below its
    // tallest cell.
    auto left = [this](int i) { return Round((ColumnLeft(i, false, 0) + kLabelShift) * F); };
    int rowHeight = 0;
    for (int i = 0; i < 9; ++i) {
        // Cell 0 is always placed, even when empty; empty cells after it are skipped.
        if (i > 0 && cells[i]->empty())
            continue;
        int next = i + 1;
        while (next < 9 && cells[next]->empty())
            ++next;
        // Example with only cells 0 and 3 filled at F 1: room is (368+20) - (16+20) - 4 = 348. The
        // last placed cell gets 0 and falls back to the 95 % limit.
        const int room = next < 9 ? left(next) - left(i) - kCellGap : 0;
        PlaceText(*cells[i], Column(i), 0, std::max(room, 0));
        rowHeight = std::max(rowHeight, FLastRowHeight);
    }
    FLastRowHeight = rowHeight;
    AdvanceLine(FLastRowHeight);
}

// ---- Tables -----------------------------------------------------------------------------

std::vector<int> TReport::SetTableColumns(const std::vector<int>& widths, const std::vector<std::string>& headers,
                                          int headerFlags)
{
    TReportCall call{"SetTableColumns", {}};
    std::string shares, titles;
    for (std::size_t i = 0; i < widths.size(); ++i)
        shares += (i ? " " : "") + std::to_string(widths[i]);
    for (std::size_t i = 0; i < headers.size(); ++i)
        titles += (i ? ", " : "") + Quote(headers[i]);
    call.Args = {"{" + shares + "}", "{" + titles + "}", std::to_string(headerFlags)};
    TRecordScope scope(*this, std::move(call));

    // The column count is the longer of the two lists, capped at the 9 columns.
    const std::size_t n = std::min<std::size_t>(std::max(widths.size(), headers.size()), FColumns.size());
    if (n == 0)
        return {};
    // The least width of a column in design units: its header's label and
    // the gap before the next column, rounded as PlaceText rounds.
    const int style = headerFlags & 3;
    const int size = style == kHeading ? kFontSizeHeading : style == kSmall ? kFontSizeSmall : kFontSizeNormal;
    const bool bold = style == kHeading || (headerFlags & 1);
    std::vector<double> least(n), share(n);
    double shareTotal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string header = i < headers.size() ? headers[i] : std::string();
        const double label = std::ceil(MeasureText(header, size, bold).width() * F);
        // Each column's least width is its header label rounded up, plus the gap and 2, converted
        // back to design units and rounded up.
        least[i] = std::ceil((label + kCellGap + 2) / F);
        share[i] = i < widths.size() ? std::max(0.0, double(widths[i])) : 0.0;
        shareTotal += share[i];
    }
    // Negative shares count as 0; if all are 0 the columns share equally.
    if (shareTotal <= 0)
        std::fill(share.begin(), share.end(), 1.0);

    // Proportional widths; a column below its least width gets that, and
    // the others share what is left, until none is below.
    const double usable = FPageWidth - 32;
    std::vector<bool> held(n, false);
    std::vector<double> width(n, 0);
    // Each pass holds, at their least width, the columns that fell short and shares the rest
    // again. The loop ends once no column falls short. Example: usable 600, shares 1,1,4, least
    // 150,50,50: the first pass gives 100,100,400 and holds column 0; the second gives 150,90,360.
    for (bool again = true; again;) {
        again = false;
        double left = usable, free = 0;
        for (std::size_t i = 0; i < n; ++i)
            held[i] ? left -= least[i] : free += share[i];
        for (std::size_t i = 0; i < n; ++i) {
            if (held[i]) {
                width[i] = least[i];
                continue;
            }
            width[i] = free > 0 ? std::max(0.0, left) * share[i] / free : 0;
            if (width[i] < least[i]) {
                held[i] = true;
                again = true;
            }
        }
    }
    std::vector<int> lefts(n);
    // Lefts accumulate from 16, floored, and are written into FColumns, so later rows and text use
    // them. The example above gives 16, 166 and 256.
    double x = 16;
    for (std::size_t i = 0; i < n; ++i) {
        lefts[i] = int(std::floor(x));
        FColumns[i] = lefts[i];
        x += width[i];
    }
    FTableColumns = int(n);
    return lefts;
}

void TReport::AddTableRow(const std::vector<std::string>& cells, int flags)
{
    TReportCall call{"AddTableRow", {}};
    for (const std::string& cell : cells)
        call.Args.push_back(Quote(cell));
    call.Args.push_back(std::to_string(flags));
    TRecordScope scope(*this, std::move(call));
    // Cells past the 9 columns are dropped. Unlike AddRow, empty cells are placed too.
    const int columns = std::min<int>(int(cells.size()), int(FColumns.size()));
    auto left = [this](int i) { return Round((ColumnLeft(i, false, 0) + kLabelShift) * F); };
    // The caller's column field is cleared and replaced by each cell's own column.
    const int style = flags & ~(15 << 5);
    int rowHeight = 0;
    for (int i = 0; i < columns; ++i) {
        // Within its column when the table has a column after it; the last
        // one up to 95 % of the page.
        const int room = i + 1 < FTableColumns ? std::max(1, left(i + 1) - left(i) - kCellGap) : 0;
        PlaceText(cells[std::size_t(i)], style + Column(i), 0, room);
        rowHeight = std::max(rowHeight, FLastRowHeight);
    }
    FLastRowHeight = rowHeight;
    AdvanceLine(FLastRowHeight);
}

int TReport::AddImage(QImage&& image, int left)
{
    QImage picture = std::move(image);
    // The caller's image is left empty.
    image = QImage();
    // A picture made at printer resolution takes its place by its size at
    // 96 dots per inch.
    const QSize size = picture.deviceIndependentSize().toSize();
    TRecordScope scope(*this, {"AddImage", {std::to_string(size.width()) + "x" + std::to_string(size.height()),
                                            std::to_string(left)}});
    TReportItem item;
    item.Kind = TReportItem::KindImage;
    // Placed 5 units below the line and scaled by F. The line is not advanced here; the returned
    // height is the unscaled height plus 10.
    item.Rect = QRect(Round(left * F), FLine + 5, Round(size.width() * F), Round(size.height() * F));
    FLastRowHeight = size.height() + 10;
    item.Picture = std::move(picture);
    FPage.Items.push_back(std::move(item));
    // A picture ends any run of headings.
    FPendingHeading = -1;
    return FLastRowHeight;
}

void TReport::AddImageLine(QImage&& image, int left)
{
    // The size is taken before the move so that the record shows the picture.
    const QSize shownSize = image.deviceIndependentSize().toSize();
    TRecordScope scope(*this, {"AddImageLine", {std::to_string(shownSize.width()) + "x" + std::to_string(shownSize.height()),
                                                std::to_string(left)}});
    AddImage(std::move(image), left);
    // Steps down the picture height plus 15.
    AdvanceLine(FLastRowHeight + 5);
}

QPrinter& TReport::Printer()
{
    // Made and set up once, on first use, as Letter portrait with 10 mm margins and long-side
    // duplex; later calls return the same printer with any changes kept.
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
