// The printed service report of a demo document, every section and table
// ticked, read back from its PDF file as a reader gets it: no text runs over
// other text, every heading is whole and on the page of its first row, and
// every picture is as sharp as a printer prints.
#include "shell/FormPrint.h"

#include "shell/ChildDocument.h"
#include "views/report/Report.h"
#include "support/ReportPages.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "support/DialogRecorder.h"
#include "support/PdfLayout.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const char* const kHeadings[] = {"GENERAL", "MODULE INFORMATION", "CALIBRATION", "TABLES",
                                 "CURVES", "FAULTS", "MONITORING", "TECHNICIAN COMMENTS"};

std::string DemoFolder()
{
    if (const char* bin = std::getenv("KESTRUNE_BIN_DIR"))
        return bin;
    return KESTRUNE_DEMO_DIR;
}

class DemoReportPdf : public ::testing::Test {
protected:
    // One report for every test: the demo engine's document with the values
    // a connected engine gives (the map axes of the simulator, a fuel map),
    // built as Tools > Print builds it and saved as PDF.
    static void SetUpTestSuite()
    {
        Folder = new QTemporaryDir;
        Layout = new TPdfLayout;
        Pages = new std::vector<TReportPage>;
        TDialogRecorder dialogs;
        SetProgramFolder(QString::fromStdString(DemoFolder()));
        const std::string file = Folder->filePath(QStringLiteral("engine.ecu")).toStdString();
        {
            TEcuDocument doc;
            if (!doc.OwnEcu->LoadDatabase("CA12-ENGINE_A", true))
                return;
            TECU& m = *doc.OwnEcu;
            m.GetVar("/DATA/CALIBRATION/IdleSpeed")->SetFloat(0, 820, false);
            for (int i = 0; i < 4; ++i)
                m.GetVar("/DATA/CALIBRATION/MapX")->SetFloat(i, 800.0 * (i + 1), false);
            for (int i = 0; i < 12; ++i)
                m.GetVar("/DATA/CALIBRATION/FuelMap")->SetFloat(i, 2.25 + 0.75 * i, false);
            if (!doc.SaveToFile(file))
                return;
        }
        auto window = std::make_unique<TChildDocument>();
        window->resize(900, 600);
        if (!window->OpenFile(file))
            return;
        TReport report;
        TFormPrint form(report);
        form.SetDocument(window.get());
        for (QCheckBox* box : {form.CheckBoxPrintCalibration, form.CheckBoxPrintCurves, form.CheckBoxPrintFault,
                               form.CheckBoxPrintMonitoring})
            box->setChecked(true);
        form.ButtonSelectAll->click();
        form.RichEditPrint->setPlainText("Idle speed raised to 820 rpm.\nFuel map checked at idle and at 3200 rpm.");
        form.BuildReport();
        Pdf = Folder->filePath(QStringLiteral("demo.pdf"));
        if (report.SaveToPdf(Pdf.toStdString()))
            *Layout = ReadPdfLayout(Pdf);
        *Pages = ReportPages(report);
        window.reset();
        SetProgramFolder(QString());
        const QString shots = qEnvironmentVariable("KESTRUNE_VIEW_SHOTS");
        if (!shots.isEmpty() && QDir().mkpath(shots)) {
            QFile::remove(shots + QStringLiteral("/demo-report.pdf"));
            QFile::copy(Pdf, shots + QStringLiteral("/demo-report.pdf"));
        }
    }

    static void TearDownTestSuite()
    {
        delete Pages;
        delete Layout;
        delete Folder;
    }

    void SetUp() override
    {
        ASSERT_TRUE(Layout->Read) << Layout->Error.toStdString();
        ASSERT_GE(Layout->PageCount, 2); // the demo report fills more than a page
    }

    // The lines of the report's body (below the header's rule, 5 units above
    // the body band, and above the footer), on a page.
    static std::vector<TPdfLine> BodyLines(int page)
    {
        constexpr double kPoints = 72.0 / 96.0;
        const double headerEnd = (TReport::kBodyTop - 5) * kPoints;
        std::vector<TPdfLine> lines;
        for (const TPdfLine& line : Layout->LinesOf(page))
            if (line.Box.top() >= headerEnd && line.Box.bottom() <= TReport::kFooterTop * kPoints)
                lines.push_back(line);
        return lines;
    }

    static QTemporaryDir* Folder;
    static TPdfLayout* Layout;
    static std::vector<TReportPage>* Pages; // the report's layout behind the file
    static QString Pdf;
};

QTemporaryDir* DemoReportPdf::Folder = nullptr;
TPdfLayout* DemoReportPdf::Layout = nullptr;
std::vector<TReportPage>* DemoReportPdf::Pages = nullptr;
QString DemoReportPdf::Pdf;

TEST_F(DemoReportPdf, NoTextRunsOverOtherText)
{
    const QStringList overlaps = Layout->OverlappingWords();
    EXPECT_TRUE(overlaps.isEmpty()) << overlaps.join(QLatin1Char('\n')).toStdString();
    // The joined values of an array stay readable beside their unit.
    for (const char* value : {"800;", "1600;", "2400;", "3200", "rpm", "ms"}) {
        const bool found = std::any_of(Layout->Words.begin(), Layout->Words.end(),
                                       [&](const TPdfWord& w) { return w.Text == QLatin1String(value); });
        EXPECT_TRUE(found) << value;
    }
}

TEST_F(DemoReportPdf, EveryHeadingIsWholeOnItsOwnLine)
{
    for (const char* heading : kHeadings) {
        int found = 0;
        for (const TPdfLine& line : Layout->Lines)
            found += line.Text == QLatin1String(heading);
        EXPECT_EQ(found, 1) << heading;
    }
}

// A label's box is as wide as its text in the font the file was written
// with: the box is what the layout keeps free for it, and a narrower one cut
// the last letters of the headings.
TEST_F(DemoReportPdf, EveryHeadingsBoxHoldsItsText)
{
    constexpr double kPoints = 72.0 / 96.0;
    constexpr double kTolerance = 0.05; // points
    for (const char* heading : kHeadings) {
        int found = 0;
        for (std::size_t p = 0; p < Pages->size(); ++p)
            for (const TReportItem& item : (*Pages)[p].Items) {
                if (item.Kind != TReportItem::KindText || item.Text != heading)
                    continue;
                const double left = (TReport::kMargin + item.Rect.x()) * kPoints;
                const double right = (TReport::kMargin + item.Rect.x() + item.Rect.width()) * kPoints;
                for (const TPdfLine& line : Layout->LinesOf(int(p) + 1))
                    if (line.Text == QLatin1String(heading)) {
                        ++found;
                        EXPECT_GE(line.Box.left(), left - kTolerance) << heading;
                        EXPECT_LE(line.Box.right(), right + kTolerance) << heading << ": the text is "
                                                                        << line.Box.width() << " pt wide";
                    }
            }
        EXPECT_EQ(found, 1) << heading;
    }
}

TEST_F(DemoReportPdf, EveryHeadingSharesItsPageWithItsFirstRow)
{
    for (const char* heading : kHeadings) {
        bool placed = false;
        for (int page = 1; page <= Layout->PageCount && !placed; ++page) {
            const std::vector<TPdfLine> lines = BodyLines(page);
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i].Text == QLatin1String(heading)) {
                    placed = true;
                    EXPECT_LT(i + 1, lines.size()) << heading << " ends page " << page;
                }
        }
        EXPECT_TRUE(placed) << heading;
    }
}

TEST_F(DemoReportPdf, PicturesAreAtPrinterResolution)
{
    // The fuel map, the injector trims and the injection curve.
    ASSERT_GE(Layout->Pictures.size(), 3u);
    for (const TPdfPicture& picture : Layout->Pictures) {
        EXPECT_GE(picture.XPpi, 300) << picture.Width << "x" << picture.Height << " on page " << picture.Page;
        EXPECT_GE(picture.YPpi, 300) << picture.Width << "x" << picture.Height << " on page " << picture.Page;
        // Stored without loss: JPEG blurs the text and lines of line art.
        EXPECT_NE(picture.Encoding, QStringLiteral("jpeg")) << "picture on page " << picture.Page;
    }
}

// The fuel map's corner cell "Y  \  X", read back from the picture in the
// file: one line of text inside the cell, not lines printed over each other.
TEST_F(DemoReportPdf, TablesCornerCellIsOneLine)
{
    ASSERT_FALSE(Layout->Pictures.empty());
    const TPdfPicture& map = Layout->Pictures.front(); // the fuel map: 4 x 3 values, 5 x 4 cells
    QProcess extract;
    const QString prefix = Folder->filePath(QStringLiteral("picture"));
    extract.start(QStringLiteral("pdfimages"), {QStringLiteral("-png"), QStringLiteral("-f"),
                                               QString::number(map.Page), QStringLiteral("-l"),
                                               QString::number(map.Page), Pdf, prefix});
    ASSERT_TRUE(extract.waitForFinished(60000));
    const QImage picture(prefix + QStringLiteral("-000.png"));
    ASSERT_FALSE(picture.isNull());
    const int scale = picture.width() / (5 * 35 + 1);
    ASSERT_GE(scale, 1);
    ASSERT_EQ(picture.height() / scale, 4 * 20 + 1);

    // Dark pixels inside the cell, 2 units off its borders.
    int top = picture.height(), bottom = -1;
    for (int y = 2 * scale; y < 19 * scale; ++y)
        for (int x = 2 * scale; x < 34 * scale; ++x)
            if (qGray(picture.pixel(x, y)) < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, top); // the corner text is there
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    EXPECT_LT(bottom - top + 1, QFontMetrics(font).height() * scale);
    const QString shots = qEnvironmentVariable("KESTRUNE_VIEW_SHOTS");
    if (!shots.isEmpty())
        picture.save(shots + QStringLiteral("/demo-report-fuel-map.png"));
}

} // namespace
