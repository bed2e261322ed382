// The service report: a layout model of pages of placed items, filled by
// the print dialog and by the views' Print operations, and rendered with a
// QPainter for the preview, the printer or a PDF file.
//
// Units: one model unit is 1/96 inch on paper. The page is Letter (816 x
// 1056) with 10 mm margins (38); the header band (83 high) starts at the top
// margin, the footer band (44 high) ends at the bottom margin, and the page
// bands in between carry the content. Callers give lefts and heights in
// design units, which are placed scaled by F = 0.84 (the report form's zoom
// of 80 x 1.05 at 96 dpi; the form is never scaled with the screen), so a
// text in column 1 lands at round((260 + 20) x 0.84) = 235.
//
//     Report->ResetReport();
//     Report->AddText("GENERAL", TReport::kHeading, 0);
//     Report->NewLine(0);
//     Report->AddRow("Date", "2026-01-02");
//     if (!Report->FitsOnPage(350)) Report->NewPage();
//     Report->AddImageLine(std::move(picture), 45);
//     Report->Preview();
//
// Text style flags of AddText (16 bits):
//     bits 0-1  1 heading (a NewLine(10) first, bold, size 10, row 10 higher),
//               3 small (size 6), 0 normal (size 8); bit 0 set: bold, underlined
//     bits 5-8  column 0 to 15 (10 to 15 take the caller's left)
//     bits 8-9  alignment: 1 right, 2 centred, else left
// Column and alignment share bit 8: text in columns 8 and 9 is right-aligned,
// and "centred" there gives left. Stored reports rely on that, so it stays.
//
// Text is measured as a printer draws it (outlines unhinted, at printer
// resolution), so a label's box holds its text on every device; a wrapped
// label keeps the lines it was laid out in, and the renderer draws those.
// Pictures are made at PictureScale() pixels per design unit (at least 300
// dots per inch on paper) and carry that as their device pixel ratio: their
// size in the layout is their device-independent size.
//
// Pages are laid out one at a time: the page being filled is held in
// memory, and each finished page goes to a spool on disk (ReportSpool.h)
// from which the renderer reads the pages back one by one, so a report of
// any length holds about one page and its pictures in memory.
//
// Every public call made from outside is recorded (operation and arguments,
// in order) until the next ResetReport; tests of the views read it.
// Main thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSizeF>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPagedPaintDevice;
class QPrinter;
class TReportSpool;

// One placed thing of a band.
struct TReportItem {
    enum TKind { KindText, KindImage, KindLine, KindDateTime, KindPageNumber };
    enum TAlign { Left = 0, Right = 1, Centred = 2 };

    TKind Kind = KindText;
    QRect Rect;              // model units, relative to its band
    std::string Text;        // Windows-1252; the prefix of a page number
    double FontSize = 8;     // points, as drawn (placed labels: already x F)
    bool Bold = false;
    bool Underline = false;
    bool Italic = false;
    TAlign Alignment = Left;
    bool WordWrap = false;
    std::vector<std::string> Lines; // a wrapped label's lines as laid out, top to bottom
    QImage Picture;          // drawn stretched over Rect
};

struct TReportPage {
    std::vector<TReportItem> Items;
};

// One recorded call: the operation and its arguments as texts.
struct TReportCall {
    std::string Operation;
    std::vector<std::string> Args;
    // `AddText("GENERAL", 1, 0)`: texts quoted, numbers bare.
    std::string ToString() const;
};

class TReport {
public:
    // ---- Units and geometry ------------------------------------------------------
    static constexpr double F = 96.0 * (80.0 * 1.05 / 100.0) / 96.0;
    static constexpr int kPageWidthUnits = 816;
    static constexpr int kPageHeightUnits = 1056;
    static constexpr int kMargin = 38; // 10 mm
    static constexpr int kHeaderHeight = 83;
    static constexpr int kFooterHeight = 44;
    static constexpr int kFontSizeNormal = 8;
    static constexpr int kFontSizeHeading = 10;
    static constexpr int kFontSizeSmall = 6;

    // ---- Style flags -------------------------------------------------------------
    static constexpr int kNormal = 0;
    static constexpr int kHeading = 1;
    static constexpr int kSmall = 3;
    static constexpr int kAlignRight = 1 << 8;
    static constexpr int kAlignCentred = 2 << 8;
    static constexpr int Column(int column) { return column << 5; }

    TReport();
    ~TReport();
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    // ---- Layout --------------------------------------------------------------------
    // Drops the previous report and starts the first page.
    void ResetReport();
    // Lefts of columns 0 to 8 in design units (0 or less: the default).
    void SetColumns(int c0, int c1, int c2, int c3, int c4, int c5, int c6, int c7, int c8);
    // One column's left (0 or less: the default); the faults view sets them
    // from the page width.
    void SetColumnLeft(int column, int left);
    void StartPage();
    // A heading that would be left last on the page (nothing placed after
    // it yet) moves to the new page, as it does when NewLine passes the body.
    void NewPage();
    // Moves the running line down by round(F x height) (height 0 or less:
    // the last row height); past the body height a new page starts with the
    // running line at round(F x height).
    void NewLine(int height);
    bool FitsOnPage(int height);
    // Places a label at the running line; the line does not move.
    void AddText(const std::string& text, int flags, int left);
    // A label in column 0 always, then each non-empty cell in its column,
    // each wrapping before the next cell placed; then NewLine with the
    // height of the row's tallest label.
    void AddRow(const std::string& t0, const std::string& t1 = {}, const std::string& t2 = {},
                const std::string& t3 = {}, const std::string& t4 = {}, const std::string& t5 = {},
                const std::string& t6 = {}, const std::string& t7 = {}, const std::string& t8 = {});
    // ---- Tables ----------------------------------------------------------------------
    // A table of up to nine columns (a screen grid printed): the lefts of
    // columns 0 to n - 1 from 16 over the page width less 32, in the
    // proportions of `widths` (the grid's column widths on screen; zero or
    // negative counts as nothing, all nothing as even), every column at
    // least as wide as its header in `headerFlags`' style. The grid's widths
    // on screen depend on the window (a last column stretched over a wide
    // window, a tab never shown), so only their proportions are taken. The
    // lefts, in design units.
    std::vector<int> SetTableColumns(const std::vector<int>& widths, const std::vector<std::string>& headers,
                                     int headerFlags);
    // One row of the table: cell i in column i with the style of `flags`,
    // wrapping within its column (the last one within the page); then
    // NewLine with the height of the row's tallest cell.
    void AddTableRow(const std::vector<std::string>& cells, int flags);

    // Places the picture 5 below the running line at the given left (design
    // units), stretched to its size x F. The picture is taken: the caller's
    // image is empty afterwards. Returns the last row height (its height +
    // 10).
    int AddImage(QImage&& image, int left);
    // AddImage, then NewLine(last row height + 5).
    void AddImageLine(QImage&& image, int left);

    // ---- Output --------------------------------------------------------------------
    // The preview window ("Report", maximised), modal.
    void Preview();
    // Prints on the printer chosen in PrinterSetup (the default printer
    // until then); a print that cannot start shows the reason in an "Error"
    // box. False then.
    bool Print();
    // Qt's print dialog on the report's printer (it offers a PDF file too).
    void PrinterSetup();
    // The report as a PDF file; false when the file cannot be written.
    bool SaveToPdf(const std::string& path);
    // Draws every page on a Letter device (a printer, a PDF writer).
    bool Render(QPagedPaintDevice& device);

    // ---- Model (read by the renderer and tests) ----------------------------------
    int PageCount() const;
    // Page `index` (0 first): the last one from memory, a finished one read
    // back from the spool; empty when the spool cannot give it back.
    TReportPage Page(int index) const;
    // The page being laid out, always the last one.
    const TReportPage& LastPage() const { return FPage; }
    // The pixel bytes of the pictures the report holds in memory: those of
    // the page being laid out, and of finished pages the spool could not
    // write out.
    std::int64_t HeldPictureBytes() const;
    // The pictures whose pixels went to the spool: one image handed to many
    // items goes once.
    int SpooledPictureCount() const;
    // The bands are laid out on first use: measuring their labels loads the
    // report's fonts, which the program's start-up would otherwise pay for
    // before anything is printed.
    const std::vector<TReportItem>& HeaderItems() const;
    const std::vector<TReportItem>& FooterItems() const;
    int CurrentPage() const { return FCurrent; }
    int RunningLine() const { return FLine; }
    int LastRowHeight() const { return FLastRowHeight; }
    int BodyHeight() const { return FBodyHeight; }
    int PageWidth() const { return FPageWidth; }
    // The band tops on the page, in model units.
    static constexpr int kHeaderTop = kMargin;
    static constexpr int kBodyTop = kMargin + kHeaderHeight;
    static constexpr int kFooterTop = kPageHeightUnits - kMargin - kFooterHeight;
    const std::array<int, 9>& ColumnLefts() const { return FColumns; }
    // The left of a column (0..15) in design units before the +20 move;
    // columns 10 to 15 take `left`.
    int ColumnLeft(int column, bool heading, int left) const;
    // The size of a text in points at 96 dpi, unscaled.
    static QSizeF MeasureText(const std::string& text, double points, bool bold, bool italic = false);
    // The font labels are measured and drawn with.
    static QFont LabelFont(double points, bool bold, bool italic = false);
    // A text broken into lines no wider than `width` (96 dpi units, unscaled),
    // at blanks where it can, anywhere in a word too long for a line.
    static std::vector<std::string> WrapText(const std::string& text, double points, bool bold, double width);
    // Pixels per design unit of the pictures the views print, so that they
    // print at 300 dots per inch or more.
    static constexpr double kPictureDpi = 300;
    static int PictureScale();

    const std::vector<TReportCall>& Calls() const { return FCalls; }
    void ClearCalls() { FCalls.clear(); }

private:
    class TRecordScope;
    void Record(TReportCall call);
    // room: the width the label may take before it wraps, in model units
    // (0: up to 95 % of the page width).
    void PlaceText(const std::string& text, int flags, int left, int room = 0);
    void AdvanceLine(int height);
    void OpenPage();
    // Opens the next page once the running line reached `reached`; a
    // heading left last on the page moves along to the new one. The running
    // line on the new page below the moved heading, or -1 when none moved.
    int BreakPage(int reached);
    void BuildBands() const;
    bool ReadPage(int index, TReportPage& page) const;
    QPrinter& Printer();

    // The page being laid out (the last one) and the finished ones before it.
    TReportPage FPage;
    std::unique_ptr<TReportSpool> FSpool;
    bool FPageOpen = false;
    mutable std::vector<TReportItem> FHeader;
    mutable std::vector<TReportItem> FFooter;
    mutable bool FBandsBuilt = false;
    int FCurrent = 0;
    int FLine = 0;
    int FLastRowHeight = 0;
    // The first of the headings that end the current page with nothing after
    // them yet (index in its items), or -1.
    int FPendingHeading = -1;
    int FBodyHeight = 0;
    int FPageWidth = 0;
    std::array<int, 9> FColumns{};
    // The columns of the table SetTableColumns laid out (0: no table); the
    // next SetColumns, SetColumnLeft or ResetReport ends it.
    int FTableColumns = 0;
    std::vector<TReportCall> FCalls;
    int FDepth = 0;
    std::unique_ptr<QPrinter> FPrinter;
};

// The program's report, created at start-up; null before and after.
extern TReport* Report;
