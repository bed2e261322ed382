// The service report's pages kept out of memory (the page spool and the
// pictures it shares) and its output: the rendered PDF, printing without a
// printer, the preview and the printer setup.
#include "views/report/Report.h"
#include "support/ReportPages.h"

#include "support/DialogRecorder.h"
#include "support/EventLoop.h"

#include <QDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>

#include <QFile>
#include <QPrinterInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// The text of a PDF file, through pdftotext.
QString PdfText(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!process.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// ---- Pages out of memory ---------------------------------------------------------------

void ExpectSameItems(const std::vector<TReportItem>& got, const std::vector<TReportItem>& laidOut)
{
    ASSERT_EQ(got.size(), laidOut.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const TReportItem& a = got[i];
        const TReportItem& b = laidOut[i];
        SCOPED_TRACE("item " + std::to_string(i) + " \"" + b.Text + "\"");
        EXPECT_EQ(a.Kind, b.Kind);
        EXPECT_EQ(a.Rect, b.Rect);
        EXPECT_EQ(a.Text, b.Text);
        EXPECT_EQ(a.FontSize, b.FontSize);
        EXPECT_EQ(a.Bold, b.Bold);
        EXPECT_EQ(a.Underline, b.Underline);
        EXPECT_EQ(a.Italic, b.Italic);
        EXPECT_EQ(a.Alignment, b.Alignment);
        EXPECT_EQ(a.WordWrap, b.WordWrap);
        EXPECT_EQ(a.Lines, b.Lines);
        EXPECT_EQ(a.Picture, b.Picture); // pixels, format and colour table
        EXPECT_EQ(a.Picture.devicePixelRatio(), b.Picture.devicePixelRatio());
    }
}

// A picture of its own pixels (none shared with another), as the views make
// them: at the report's picture scale.
QImage MadePicture(int width, int height, int seed)
{
    const int scale = TReport::PictureScale();
    QImage picture(width * scale, height * scale, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixelColor(seed % picture.width(), seed % picture.height(), QColor(Qt::blue));
    picture.setDevicePixelRatio(scale);
    return picture;
}

// Pictures come back from the spool pixel for pixel whatever their runs:
// noise (no two pixels alike), runs of every short and middle length, long runs, and
// pictures of 32 bits with and without alpha beside one of 8.
TEST(ReportPages, PicturesOfEveryShapeComeBackPixelForPixel)
{
    std::vector<QImage> pictures;
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        QImage picture(157, 61, format);
        std::uint32_t noise = 12345;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                noise = noise * 1103515245u + 12345u;
                const int band = y % 4;
                // Noise, runs of 1 to 5 pixels, runs of 17 to 39 (ending
                // anywhere in a block the packer compares at once), and
                // whole rows of one value.
                const QRgb value = band == 0   ? QRgb(noise >> 8)
                                   : band == 1 ? QRgb(x / (1 + y % 5))
                                   : band == 2 ? QRgb(x / (17 + y % 23))
                                               : QRgb(0xFFFFFFFFu);
                picture.setPixel(x, y, format == QImage::Format_RGB32 ? (value | 0xFF000000u) : value);
            }
        pictures.push_back(picture);
    }
    QImage gray(33, 7, QImage::Format_Grayscale8);
    gray.fill(200);
    gray.setPixel(5, 5, 3);
    pictures.push_back(gray);

    TReport report;
    for (const QImage& picture : pictures) {
        report.AddImageLine(QImage(picture), 0);
        report.NewPage();
    }
    ASSERT_EQ(report.PageCount(), int(pictures.size()) + 1);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const TReportPage page = report.Page(int(i));
        ASSERT_EQ(page.Items.size(), 1u);
        EXPECT_EQ(page.Items[0].Picture, pictures[i]);
    }
}

// One image handed to many items (a view printing many curves that draw
// alike) goes to the spool once; each page still gives it back whole, read
// in any order, beside pictures of their own and a copy changed afterwards,
// which goes out anew.
TEST(ReportPages, APictureSharedByManyItemsIsSpooledOnce)
{
    const QImage shared = MadePicture(200, 100, 3);
    QImage changed = shared;
    changed.setPixelColor(0, 0, QColor(Qt::red)); // detaches: pixels of its own
    std::vector<QImage> expected;
    TReport report;
    for (int i = 0; i < 24; ++i) {
        // Two on one page, a picture of its own every fifth, the changed copy
        // once.
        const QImage picture = i == 13 ? changed : i % 5 == 4 ? MadePicture(200, 100, i) : shared;
        expected.push_back(picture);
        report.AddImageLine(QImage(picture), 35);
        if (i % 2)
            report.NewPage();
    }
    ASSERT_EQ(report.PageCount(), 13); // twelve written out, an empty one open
    EXPECT_EQ(report.SpooledPictureCount(), 1 + 1 + 4); // the shared one, the changed one, four of their own

    auto picturesOf = [&report](int page) {
        std::vector<QImage> pictures;
        for (const TReportItem& item : report.Page(page).Items)
            pictures.push_back(item.Picture);
        return pictures;
    };
    std::vector<int> order(std::size_t(report.PageCount() - 1));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    for (const bool backwards : {false, true}) {
        if (backwards)
            std::reverse(order.begin(), order.end());
        for (const int page : order) {
            SCOPED_TRACE(page);
            const std::vector<QImage> pictures = picturesOf(page);
            ASSERT_EQ(pictures.size(), 2u);
            for (std::size_t k = 0; k < 2; ++k) {
                const QImage& wanted = expected[std::size_t(page) * 2 + k];
                EXPECT_TRUE(pictures[k] == wanted);
                EXPECT_EQ(pictures[k].devicePixelRatio(), wanted.devicePixelRatio());
            }
        }
    }
    // A new report writes the picture again.
    report.ResetReport();
    report.AddImageLine(QImage(shared), 35);
    report.NewPage();
    EXPECT_EQ(report.SpooledPictureCount(), 1);
    EXPECT_TRUE(report.Page(0).Items.at(0).Picture == shared);
}

// A page that is finished leaves memory; read back, it holds what was laid
// out on it, every kind of item and style.
TEST(ReportPages, FinishedPagesComeBackAsLaidOut)
{
    TReport report;
    report.AddText("HEADING", TReport::kHeading, 0);
    report.NewLine(0);
    report.AddText(std::string(120, 'w') + " " + std::string(200, 'v'), TReport::kNormal, 0);
    report.NewLine(0);
    report.AddText("small right", TReport::kSmall | TReport::Column(8), 0);
    report.AddText("centred", TReport::kAlignCentred | TReport::Column(3), 0);
    report.AddRow("Temperature", "85", "\xB0" "C");
    report.AddImageLine(MadePicture(40, 20, 7), 35);
    QImage indexed(9, 5, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 255, 255), qRgb(255, 0, 0)});
    indexed.fill(0);
    indexed.setPixel(2, 3, 1);
    report.AddImage(std::move(indexed), 0);
    const std::vector<TReportItem> first = report.LastPage().Items;
    ASSERT_EQ(first.size(), 9u);
    ASSERT_TRUE(first[1].WordWrap);

    report.NewPage();
    report.AddRow("second");
    report.NewPage();
    ASSERT_EQ(report.PageCount(), 3);
    ExpectSameItems(report.Page(0).Items, first);
    ASSERT_EQ(report.Page(1).Items.size(), 1u);
    EXPECT_EQ(report.Page(1).Items[0].Text, "second");
    EXPECT_TRUE(report.Page(2).Items.empty());
    EXPECT_EQ(report.HeldPictureBytes(), 0);

    // A new report starts from nothing.
    report.ResetReport();
    EXPECT_EQ(report.PageCount(), 1);
    EXPECT_TRUE(report.Page(0).Items.empty());
}

// However many pages of pictures a report runs to, it holds the pictures of
// the page being laid out only; the PDF still gets every page.
TEST(ReportPages, ALongReportHoldsOnePageOfPicturesInMemory)
{
    constexpr int kPictures = 90;
    TReport report;
    for (int i = 0; i < kPictures; ++i) {
        report.AddRow("Map " + std::to_string(i));
        report.AddImageLine(MadePicture(200, 100, i), 35);
    }
    const std::vector<TReportPage> pages = ReportPages(report);
    ASSERT_GE(pages.size(), 10u);
    int pictures = 0;
    std::int64_t mostOnOnePage = 0;
    for (const TReportPage& page : pages) {
        std::int64_t bytes = 0;
        for (const TReportItem& item : page.Items)
            if (item.Kind == TReportItem::KindImage) {
                ++pictures;
                bytes += item.Picture.sizeInBytes();
                EXPECT_EQ(item.Picture.size(), MadePicture(200, 100, 0).size());
            }
        mostOnOnePage = std::max(mostOnOnePage, bytes);
    }
    EXPECT_EQ(pictures, kPictures);
    EXPECT_LE(report.HeldPictureBytes(), mostOnOnePage);
    EXPECT_GT(kPictures * MadePicture(200, 100, 0).sizeInBytes(), 8 * mostOnOnePage);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    ASSERT_TRUE(report.SaveToPdf(path.toStdString()));
    const QString text = PdfText(path);
    for (const std::string& expected : {std::string("Map 0"), "Map " + std::to_string(kPictures - 1),
                                       "Page " + std::to_string(pages.size())})
        EXPECT_TRUE(text.contains(QString::fromStdString(expected))) << expected;
}

// Without a temporary folder to write pages to (TMPDIR missing, or naming
// a file), the report keeps them in memory and stays whole.
class ReportWithoutTemporaryFolder : public ::testing::TestWithParam<bool> {};

TEST_P(ReportWithoutTemporaryFolder, PagesStayInMemory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    {
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QByteArray temporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", (GetParam() ? notAFolder : dir.filePath(QStringLiteral("missing"))).toLocal8Bit());
    TReport report;
    report.AddRow("first");
    report.AddImageLine(MadePicture(20, 10, 1), 0);
    const std::vector<TReportItem> first = report.LastPage().Items;
    report.NewPage();
    report.AddRow("second");
    report.NewPage();
    const bool hadTemporary = !temporary.isNull();
    hadTemporary ? qputenv("TMPDIR", temporary) : qunsetenv("TMPDIR");
    ASSERT_EQ(report.PageCount(), 3);
    ExpectSameItems(report.Page(0).Items, first);
    EXPECT_EQ(report.Page(1).Items.at(0).Text, "second");
    EXPECT_EQ(report.HeldPictureBytes(), MadePicture(20, 10, 1).sizeInBytes());
    const QString path = dir.filePath(QStringLiteral("held.pdf"));
    ASSERT_TRUE(report.SaveToPdf(path.toStdString()));
    const QString text = PdfText(path);
    for (const char* expected : {"first", "second", "Page 3"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;
}

INSTANTIATE_TEST_SUITE_P(ReportPages, ReportWithoutTemporaryFolder, ::testing::Bool());

TEST(ReportOutput, PdfHoldsHeaderFooterAndEveryPage)
{
    TReport report;
    report.AddText("CALIBRATION", TReport::kHeading, 0);
    report.NewLine(0);
    report.AddRow("Idle/Speed", "750", "rpm");
    report.NewPage();
    report.AddRow("second page row");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(report.SaveToPdf(path.toStdString()));
    const QString text = PdfText(path);
    for (const char* expected : {"SERVICE REPORT", "ORLIX", "Page 1", "Page 2", "CALIBRATION", "Idle/Speed", "750",
                                 "rpm", "second page row"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));
}

TEST(ReportOutput, PdfIntoAMissingFolderFails)
{
    TReport report;
    QTemporaryDir dir;
    EXPECT_FALSE(report.SaveToPdf(dir.filePath(QStringLiteral("missing/report.pdf")).toStdString()));
}

TEST(ReportOutput, PrintWithoutAPrinterShowsTheReason)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed here";
    TDialogRecorder recorder;
    TReport report;
    report.AddRow("row");
    EXPECT_FALSE(report.Print());
    ASSERT_EQ(recorder.Count(), 1);
    EXPECT_EQ(recorder.Last().Caption, QStringLiteral("Error"));
    EXPECT_TRUE(recorder.Last().Text.contains(QStringLiteral("Printer Setup")));
}

TEST(ReportOutput, PreviewAndPrinterSetupOpenModallyAndClose)
{
    TReport report;
    report.AddRow("row");
    QString title;
    bool maximised = false;
    bool hasPages = false;
    QPageLayout layout;
    OnNextModal([&](QWidget* modal) {
        title = modal->windowTitle();
        maximised = modal->windowState().testFlag(Qt::WindowMaximized);
        if (auto* preview = modal->findChild<QPrintPreviewWidget*>())
            hasPages = preview->pageCount() == 1;
        if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(modal))
            layout = dialog->printer()->pageLayout();
        static_cast<QDialog*>(modal)->reject();
    });
    report.Preview();
    EXPECT_EQ(title, QStringLiteral("Report"));
    EXPECT_TRUE(maximised);
    EXPECT_TRUE(hasPages);
    // The report's paper: Letter, portrait, margins of 10 mm. (Printing on
    // both sides is asked of the printer too, but a machine without a
    // printer prints to PDF, which has no sides to keep it.)
    EXPECT_EQ(layout.pageSize().id(), QPageSize::Letter);
    EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    EXPECT_NEAR(margins.left(), 10, 0.1);
    EXPECT_NEAR(margins.top(), 10, 0.1);

    bool setupShown = false;
    OnNextModal([&](QWidget* modal) {
        setupShown = true;
        static_cast<QDialog*>(modal)->reject();
    });
    report.PrinterSetup();
    EXPECT_TRUE(setupShown);
}

} // namespace
