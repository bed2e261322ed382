// The report's output: the pages drawn with a QPainter on a Letter device
// (the preview, the printer, a PDF file), model units scaled by the device's
// resolution / 96.
#include "views/report/Report.h"

#include "tree/Dialogs.h"
#include "tree/TextCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr const char* kNoPrinter =
    "No printer is installed. Choose a printer or a PDF file in \"Printer Setup...\".";

// The program keeps large freed blocks in its heap (tree/HeapThresholds), and
// the pictures of each page, the buffers the PDF writer converts and deflates
// them in, and the small records it keeps of every object it wrote, leave
// holes in it that later pages' pictures do not fit: without giving the free
// pages back after each page, a report of pictures grew by about the size of
// one picture per page printed.
void ReleaseFreedPages()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

class TPageDrawer {
public:
    TPageDrawer(QPainter& painter, double scale) : FPainter(painter), FScale(scale) {}

    void Band(const std::vector<TReportItem>& items, int left, int top, int page)
    {
        for (const TReportItem& item : items)
            Item(item, left, top, page);
    }

private:
    QRectF Place(const QRect& rect, int left, int top) const
    {
        return QRectF((rect.x() + left) * FScale, (rect.y() + top) * FScale, rect.width() * FScale,
                      rect.height() * FScale);
    }

    void Item(const TReportItem& item, int left, int top, int page)
    {
        const QRectF target = Place(item.Rect, left, top);
        switch (item.Kind) {
        case TReportItem::KindLine:
            FPainter.setPen(QPen(Qt::black, FScale));
            FPainter.drawLine(QPointF(target.left(), target.top()), QPointF(target.right(), target.top()));
            return;
        case TReportItem::KindImage:
            if (!item.Picture.isNull())
                FPainter.drawImage(target, item.Picture);
            return;
        case TReportItem::KindDateTime:
            Text(item, target, QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
            return;
        case TReportItem::KindPageNumber:
            Text(item, target, ToQt(item.Text) + QString::number(page));
            return;
        case TReportItem::KindText:
            Text(item, target, ToQt(item.Text));
            return;
        }
    }

    void Text(const TReportItem& item, const QRectF& target, const QString& text)
    {
        QFont font = TReport::LabelFont(item.FontSize, item.Bold, item.Italic);
        font.setUnderline(item.Underline);
        FPainter.setFont(font);
        FPainter.setPen(Qt::black);
        int align = Qt::AlignLeft;
        if (item.Alignment == TReportItem::Right)
            align = Qt::AlignRight;
        else if (item.Alignment == TReportItem::Centred)
            align = Qt::AlignHCenter;
        // Not clipped: a box a hair narrower than the device's glyphs must not
        // cut a letter off.
        const int flags = align | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine;
        if (item.Lines.empty()) {
            FPainter.drawText(target, flags, text);
            return;
        }
        // The lines the layout counted, each at its share of the box.
        const double pitch = target.height() / double(item.Lines.size());
        for (std::size_t i = 0; i < item.Lines.size(); ++i)
            FPainter.drawText(QRectF(target.left(), target.top() + pitch * double(i), target.width(), pitch), flags,
                              ToQt(item.Lines[i]));
    }

    QPainter& FPainter;
    double FScale;
};

} // namespace

bool TReport::Render(QPagedPaintDevice& device)
{
    if (auto* printer = dynamic_cast<QPrinter*>(&device))
        printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Pictures of tables and curves are line art: JPEG, which a PDF file
    // would use otherwise, blurs their text and lines.
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    TPageDrawer drawer(painter, device.logicalDpiX() / 96.0);
    // One page in memory at a time, read back from the spool as it is drawn.
    const int count = PageCount();
    TReportPage body;
    for (int i = 0; i < count; ++i) {
        if (!ReadPage(i, body) || (i > 0 && !device.newPage())) {
            painter.end();
            return false;
        }
        const int page = i + 1;
        drawer.Band(HeaderItems(), kMargin, kHeaderTop, page);
        drawer.Band(body.Items, kMargin, kBodyTop, page);
        drawer.Band(FooterItems(), kMargin, kFooterTop, page);
        ReleaseFreedPages();
    }
    body = TReportPage();
    return painter.end();
}

void TReport::Preview()
{
    QPrintPreviewDialog dialog(&Printer());
    dialog.setWindowTitle(QStringLiteral("Report"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, [this](QPrinter* printer) { Render(*printer); });
    dialog.setWindowState(Qt::WindowMaximized);
    dialog.exec();
}

bool TReport::Print()
{
    QPrinter& printer = Printer();
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    if ((toFile && printer.outputFileName().isEmpty()) || (!toFile && printer.printerName().isEmpty())) {
        ShowError(kNoPrinter);
        return false;
    }
    if (!Render(printer)) {
        const QString target = toFile ? printer.outputFileName() : printer.printerName();
        ShowError("The report could not be printed on \"" + FromQt(target) + "\".");
        return false;
    }
    return true;
}

void TReport::PrinterSetup()
{
    QPrintDialog dialog(&Printer());
    dialog.exec();
}

bool TReport::SaveToPdf(const std::string& path)
{
    // Written beside the target and renamed, so a failed write leaves an
    // older file whole.
    const QString target = ToQt(path);
    const QString temporary = target + QStringLiteral(".part");
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(temporary);
    pdf.setPageSize(QPageSize(QPageSize::Letter));
    pdf.setPageOrientation(QPageLayout::Portrait);
    pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    pdf.setDocName(QStringLiteral("Report"));
    if (!Render(pdf)) {
        QFile::remove(temporary);
        return false;
    }
    QFile::remove(target);
    return QFile::rename(temporary, target);
}
