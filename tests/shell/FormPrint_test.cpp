// The print dialog: the table list from the document's maps, the report
// built section by section in its fixed order, the calibration and
// monitoring rows, the comments, the state kept between showings, and the
// PDF of a whole report.
#include "shell/FormPrint.h"

#include "shell/ChildDocument.h"
#include "views/DbFrameSelectComboBox.h"
#include "views/FrameCurve.h"
#include "views/report/Report.h"
#include "support/ReportPages.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/TreeText.h"
#include "support/DialogRecorder.h"
#include "support/EventLoop.h"
#include "support/PdfLayout.h"

#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kDatabaseXml = R"(<ECU>
<FILE-INFO><FILENAME>PRN.edb</FILENAME></FILE-INFO>
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>INFORMATION</NAME>
    <VAR><NAME>Serial</NAME><TYPE>UINT16</TYPE><HINT>Serial number</HINT></VAR>
  </TABLE>
  <TABLE><NAME>CALIBRATION</NAME>
    <VAR><NAME>Level</NAME><TYPE>UINT8</TYPE><UNITS>%</UNITS></VAR>
    <VAR><NAME>Gains</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY></VAR>
    <TABLE><NAME>Idle</NAME>
      <VAR><NAME>Speed</NAME><TYPE>UINT16</TYPE><UNITS>rpm</UNITS></VAR>
    </TABLE>
    <VAR><NAME>AxisX</NAME><TYPE>UINT16</TYPE><ARRAY>3</ARRAY><UNITS>rpm</UNITS></VAR>
    <VAR><NAME>AxisY</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY><UNITS>deg</UNITS></VAR>
  </TABLE>
  <TABLE><NAME>MONITORING</NAME>
    <VAR><NAME>Pressure</NAME><TYPE>UINT8</TYPE><UNITS>kPa</UNITS></VAR>
    <VAR><NAME>Temps</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY><UNITS>C</UNITS></VAR>
  </TABLE>
  <TABLE><NAME>FAULTS</NAME>
    <VAR><NAME>NbOfDTC</NAME><TYPE>UINT8</TYPE></VAR>
    <VAR><NAME>DTC</NAME><TYPE>UINT24</TYPE><ARRAY>2</ARRAY></VAR>
  </TABLE>
</TABLE>
<DTC-INFO>
  <COL><NAME>HINT</NAME><CAPTION>Description</CAPTION></COL>
  <DTC><CODE>0123</CODE><HINT>Coolant sensor high</HINT></DTC>
</DTC-INFO>
<MAPS-INFO>
  <MAP><NAME>Timing</NAME><HINT>Ignition timing</HINT><DIM>2</DIM>
    <MAP-X><HINT>RPM</HINT><DATA>/DATA/CALIBRATION/AxisX</DATA></MAP-X>
    <MAP-Y><HINT>Advance</HINT><DATA>/DATA/CALIBRATION/AxisY</DATA></MAP-Y>
  </MAP>
  <MAP><NAME>alpha</NAME><HINT>Gain list</HINT><DIM>1</DIM>
    <MAP-X><HINT>Gain</HINT><DATA>/DATA/CALIBRATION/Gains</DATA></MAP-X>
  </MAP>
  <MAP><NAME>Zeta</NAME><HINT>Unused</HINT></MAP>
  <MAP><HINT>No name</HINT></MAP>
</MAPS-INFO>
</ECU>)";

// A database without calibration or monitoring values.
const char* const kBareXml = R"(<ECU>
<FILE-INFO><FILENAME>BARE.edb</FILENAME></FILE-INFO>
<TABLE><NAME>DATA</NAME><TABLE><NAME>INFORMATION</NAME></TABLE></TABLE>
</ECU>)";

// Flattens the report's recorded calls into text, in the order they were made, so that a whole
// sequence can be compared with EXPECT_EQ and searched with std::find.
std::vector<std::string> CallTexts(const TReport& report)
{
    std::vector<std::string> texts;
    for (const TReportCall& call : report.Calls())
        texts.push_back(call.ToString());
    return texts;
}

// Builds the expected text of an AddRow call with nine cells, the last six empty. For example,
// Row("/Level", "7", "%") gives AddRow("/Level", "7", "%", "", "", "", "", "", "").
std::string Row(const std::string& a, const std::string& b, const std::string& c)
{
    return "AddRow(\"" + a + "\", \"" + b + "\", \"" + c + "\", \"\", \"\", \"\", \"\", \"\", \"\")";
}

// The calls from the one equal to `first` up to (not including) the first
// later call that starts with `stop`; empty when `first` is missing.
std::vector<std::string> Section(const std::vector<std::string>& calls, const std::string& first,
                                 const std::string& stop)
{
    // The match must be exact, so `first` has to be a whole call text such as
    // AddText("CALIBRATION", 1, 0).
    auto begin = std::find(calls.begin(), calls.end(), first);
    if (begin == calls.end())
        return {};
    // rfind(stop, 0) == 0 is a prefix test. The search starts after `begin` because the first call
    // is itself usually an AddText, and that would otherwise end the section at once. When nothing
    // matches, the section runs to the end of the calls.
    auto end = std::find_if(begin + 1, calls.end(), [&](const std::string& c) { return c.rfind(stop, 0) == 0; });
    return std::vector<std::string>(begin, end);
}

// Runs an external tool and returns what it wrote to standard output. It returns an empty string
// when the tool does not finish within 60 seconds, or fails to start, so the text checks that
// follow fail instead of hanging.
QString RunTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Each test gets a fresh temporary program folder whose Databases folder holds PRN.edb and
// BARE.edb. It also gets a dialog recorder and a report, Sheet, that the form writes into. Windows
// owns every document window that OpenDocument creates.
class FormPrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        // The program folder is set before the databases are written into its Databases folder,
        // and OpenDocument later loads them from there by name.
        SetProgramFolder(Folder.path());
        ASSERT_TRUE(QDir(Folder.path()).mkdir("Databases"));
        for (const auto& [name, xml] : {std::pair{"PRN.edb", kDatabaseXml}, std::pair{"BARE.edb", kBareXml}}) {
            TDbTreeDocument db("ECU", 0);
            LoadTreeText(db, xml);
            // The test databases are saved from the XML above through a tree document, so a
            // malformed text fails here with the document's own error text.
            ASSERT_TRUE(db.SaveToFile(Path(std::string("Databases/") + name), true, true)) << db.ErrorText();
        }
        // The form is made last, once the databases exist, and is bound to Sheet for the whole
        // test.
        Form = std::make_unique<TFormPrint>(Sheet);
    }

    void TearDown() override
    {
        // The form is dropped first, then the windows, and the program folder is cleared last so
        // that no later test inherits it. Member destruction alone would drop the windows before
        // the form.
        Form.reset();
        Windows.clear();
        SetProgramFolder(QString());
    }

    std::string Path(const std::string& name) const { return Folder.path().toStdString() + "/" + name; }

    // A bound window on a document saved from the test database.
    TChildDocument* OpenDocument(const std::string& database = "PRN.edb")
    {
        // Loads the database into a fresh document, fills in known values, saves the document as
        // "<database>.ecu" and opens that file in a new window.
        TEcuDocument doc;
        EXPECT_TRUE(doc.OwnEcu->LoadDatabase(database, false));
        TECU& m = *doc.OwnEcu;
        auto set = [&m](const std::string& path, const std::vector<double>& values) {
            // Paths missing from the database are skipped, so BARE.edb gets only its information
            // values and the calibration and monitoring writes do nothing.
            if (TDbVar* var = m.GetVar(path))
                for (std::size_t i = 0; i < values.size(); ++i)
                    var->SetFloat(int(i), values[i], false);
        };
        set("/DATA/INFORMATION/Serial", {4711});
        set("/DATA/CALIBRATION/Level", {7});
        set("/DATA/CALIBRATION/Gains", {1, 2, 3});
        set("/DATA/CALIBRATION/Idle/Speed", {750});
        set("/DATA/CALIBRATION/AxisX", {3000, 1000, 2000});
        set("/DATA/CALIBRATION/AxisY", {10, 20, 30});
        set("/DATA/MONITORING/Pressure", {95});
        set("/DATA/MONITORING/Temps", {20, 21, 22});
        set("/DATA/FAULTS/NbOfDTC", {0});
        set("/DATA/FAULTS/DTC", {0x012340});
        // For example, "PRN.edb" is saved as PRN.edb.ecu in the temporary folder. A second call
        // for the same database overwrites that file and opens it in another window.
        const std::string file = Path(database + ".ecu");
        EXPECT_TRUE(doc.SaveToFile(file)) << doc.ErrorText;
        auto window = std::make_unique<TChildDocument>();
        window->resize(900, 600);
        EXPECT_TRUE(window->OpenFile(file));
        Windows.push_back(std::move(window));
        // The window stays alive until Windows is cleared, so the raw pointer may be handed to the
        // form.
        return Windows.back().get();
    }

    QTemporaryDir Folder;
    TDialogRecorder Dialogs;
    TReport Sheet;
    std::unique_ptr<TFormPrint> Form;
    std::vector<std::unique_ptr<TChildDocument>> Windows;
};

TEST_F(FormPrintTest, TableListHoldsTheMapNamesSortedAndUnchecked)
{
    TChildDocument* window = OpenDocument();
    Form->SetDocument(window);
    // Every map is listed, even Zeta, which has no DIM, and the unnamed one, which shows as an
    // empty name. The empty name comes first, and "alpha" sorts ahead of "Timing", so the order is
    // not plain byte order, where uppercase letters come before lowercase ones.
    EXPECT_EQ(Form->TableNames(), (std::vector<std::string>{"", "alpha", "Timing", "Zeta"}));
    EXPECT_TRUE(Form->CheckedTables().empty());
    Form->ButtonSelectAll->click();
    // Select all checks all four entries, the empty-named one included.
    EXPECT_EQ(Form->CheckedTables().size(), 4u);
    Form->ButtonUnSelectAll->click();
    EXPECT_TRUE(Form->CheckedTables().empty());

    // A document without maps empties the list.
    Form->SetDocument(OpenDocument("BARE.edb"));
    // BARE.edb has no MAPS-INFO, so switching documents clears the entries left from the previous
    // one.
    EXPECT_TRUE(Form->TableNames().empty());
}

TEST_F(FormPrintTest, ReportSectionsComeInTheirFixedOrder)
{
    Form->SetDocument(OpenDocument());
    Form->RichEditPrint->setPlainText("Checked the idle.\nAll fine.");
    // The comments are two lines, and they are expected back as two separate texts.
    Form->BuildReport();
    const std::vector<std::string> calls = CallTexts(Sheet);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "ResetReport()");
    std::vector<std::size_t> at;
    for (const char* heading : {"GENERAL", "MODULE INFORMATION", "CALIBRATION", "TABLES", "CURVES", "FAULTS",
                                "MONITORING", "TECHNICIAN COMMENTS"}) {
        // A section heading is recognised only in this exact form, AddText with the arguments 1
        // and 0. Body text, such as the comment lines, uses 0 and 0 instead.
        const auto it = std::find(calls.begin(), calls.end(), "AddText(\"" + std::string(heading) + "\", 1, 0)");
        ASSERT_NE(it, calls.end()) << heading;
        at.push_back(std::size_t(it - calls.begin()));
    }
    // The positions are those of the first match for each heading, so sorted positions mean the
    // eight sections appear in the listed order.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));

    // Calibration: one row per variable (its path below the section), an
    // array as one row, tables walked.
    EXPECT_EQ(Section(calls, R"(AddText("CALIBRATION", 1, 0))", "AddText"),
              (std::vector<std::string>{R"(AddText("CALIBRATION", 1, 0))", "NewLine(0)",
                                        "SetColumns(0, 400, 500, 0, 0, 0, 0, 0, 0)", Row("/Level", "7", "%"),
                                        Row("/Gains", "1; 2; 3", ""), Row("/Idle/Speed", "750", "rpm"),
                                        Row("/AxisX", "3000; 1000; 2000", "rpm"), Row("/AxisY", "10; 20; 30", "deg")}));
    // Monitoring: an array element by element, a single value as one row
    // without an index.
    EXPECT_EQ(Section(calls, R"(AddText("MONITORING", 1, 0))", "AddText"),
              (std::vector<std::string>{R"(AddText("MONITORING", 1, 0))", "NewLine(0)",
                                        "SetColumns(0, 400, 500, 0, 0, 0, 0, 0, 0)", Row("/Pressure", "95", "kPa"),
                                        Row("/Temps[0]", "20", "C"), Row("/Temps[1]", "21", "C"),
                                        Row("/Temps[2]", "22", "C")}));
    // No table checked: the tables and curves sections hold no table.
    EXPECT_EQ(Section(calls, R"(AddText("TABLES", 1, 0))", "AddText(\"FAULTS\""),
              (std::vector<std::string>{R"(AddText("TABLES", 1, 0))", "NewLine(0)", R"(AddText("CURVES", 1, 0))",
                                        "NewLine(0)"}));
    // Comments, line by line, last.
    const std::vector<std::string> tail(calls.end() - 6, calls.end());
    // The last six calls are the comments section. Each line of the comments becomes its own
    // AddText followed by NewLine(0), so the heading and two lines take six calls.
    EXPECT_EQ(tail, (std::vector<std::string>{R"(AddText("TECHNICIAN COMMENTS", 1, 0))", "NewLine(0)",
                                              R"(AddText("Checked the idle.", 0, 0))", "NewLine(0)",
                                              R"(AddText("All fine.", 0, 0))", "NewLine(0)"}));

    // Calibration rows place path, value and unit at columns 0, 400 and 500.
    bool found = false;
    // ReportPages lays the report out, and the items of a row are expected next to each other:
    // path, then value, then unit.
    for (const TReportPage& page : ReportPages(Sheet))
        for (std::size_t i = 0; i + 2 < page.Items.size(); ++i)
            if (page.Items[i].Text == "/Idle/Speed") {
                found = true;
                EXPECT_EQ(page.Items[i + 1].Text, "750");
                // The columns were set at 400 and 500, yet the value and unit are expected at 420
                // and 520, scaled by TReport::F and rounded with lround. Each column thus lands 20
                // units further right than its set position.
                EXPECT_EQ(page.Items[i + 1].Rect.x(), int(std::lround(420 * TReport::F)));
                EXPECT_EQ(page.Items[i + 2].Rect.x(), int(std::lround(520 * TReport::F)));
            }
    // Guards against the loop passing by never finding the row at all.
    EXPECT_TRUE(found);
}

TEST_F(FormPrintTest, UncheckedSectionsAndEmptyCommentsPrintNothing)
{
    Form->SetDocument(OpenDocument());
    for (QCheckBox* box : {Form->CheckBoxPrintCalibration, Form->CheckBoxPrintCurves, Form->CheckBoxPrintFault,
                           Form->CheckBoxPrintMonitoring})
        box->setChecked(false);
    // The list is sorted as "", "alpha", "Timing", "Zeta", so index 2 is Timing.
    Form->CheckListBoxTables->item(2)->setCheckState(Qt::Checked); // Timing
    Form->BuildReport();
    const std::vector<std::string> calls = CallTexts(Sheet);
    // The comments are left empty here, so their heading must be missing as well as those of the
    // four unchecked sections.
    for (const char* heading : {"CALIBRATION", "CURVES", "FAULTS", "MONITORING", "TECHNICIAN COMMENTS"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "AddText(\"" + std::string(heading) + "\", 1, 0)"), 0)
            << heading;
    // Information always, tables whatever the boxes say.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), R"(AddText("GENERAL", 1, 0))"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), R"(AddText("TABLES", 1, 0))"), 1);
    // A checked table is listed under TABLES as a row holding its map's HINT text, with the other
    // cells empty.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Row("Ignition timing", "", "")), 1);

    // A second build holds only itself.
    Form->BuildReport();
    // The second build starts again from ResetReport, so its calls match the first build exactly
    // instead of being added after them.
    EXPECT_EQ(CallTexts(Sheet), calls);
}

TEST_F(FormPrintTest, MissingCalibrationAndMonitoringLeaveTheirHeadingsAlone)
{
    Form->SetDocument(OpenDocument("BARE.edb"));
    Form->BuildReport();
    const std::vector<std::string> calls = CallTexts(Sheet);
    // BARE.edb has no calibration or monitoring values. Each of those sections therefore stops
    // after its heading, NewLine and column setup, with no rows.
    EXPECT_EQ(Section(calls, R"(AddText("CALIBRATION", 1, 0))", "AddText"),
              (std::vector<std::string>{R"(AddText("CALIBRATION", 1, 0))", "NewLine(0)",
                                        "SetColumns(0, 400, 500, 0, 0, 0, 0, 0, 0)"}));
    EXPECT_EQ(Section(calls, R"(AddText("MONITORING", 1, 0))", "AddText"),
              (std::vector<std::string>{R"(AddText("MONITORING", 1, 0))", "NewLine(0)",
                                        "SetColumns(0, 400, 500, 0, 0, 0, 0, 0, 0)"}));
}

TEST_F(FormPrintTest, NothingIsBuiltWithoutADocumentWindow)
{
    Sheet.AddText("kept", 0, 0);
    // No document has been set, so BuildReport leaves the report as it was: the "kept" item is
    // still there and no ResetReport has run.
    Form->BuildReport();
    EXPECT_EQ(Sheet.Page(0).Items.size(), 1u);
    // A window that closed is not used.
    TChildDocument* window = OpenDocument();
    Form->SetDocument(window);
    // Clearing Windows destroys the window the form was given. The next build must notice that and
    // again leave the report alone.
    Windows.clear();
    Form->BuildReport();
    EXPECT_EQ(Sheet.Page(0).Items.size(), 1u);
}

TEST_F(FormPrintTest, BoxesAndCommentsAreKeptBetweenShowings)
{
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Print Report"));
    // The information box is disabled yet checked, so the user cannot leave out the general
    // section.
    EXPECT_FALSE(Form->CheckBoxPrintInformation->isEnabled());
    EXPECT_TRUE(Form->CheckBoxPrintInformation->isChecked());
    EXPECT_EQ(Form->CheckBoxPrintCalibration->toolTip(), QStringLiteral("Print Keys Informations."));
    EXPECT_EQ(Form->CheckListBoxTables->toolTip(),
              QStringLiteral("List all tables available for printing. \r\nCheck the tables you want to print."));

    Form->SetDocument(OpenDocument());
    Form->CheckBoxPrintCurves->setChecked(false);
    Form->RichEditPrint->setPlainText("Seen twice.");
    Form->CheckListBoxTables->item(1)->setCheckState(Qt::Checked);
    Form->resize(560, 480);
    Form->show();
    // The screenshot is taken only when the environment variable names a folder to save it in.
    if (!qEnvironmentVariable("KESTRUNE_VIEW_SHOTS").isEmpty())
        Form->grab().save(qEnvironmentVariable("KESTRUNE_VIEW_SHOTS") + "/print-dialog.png");

    // The handler rejects the dialog once exec has made it modal. The form is hidden first, so
    // exec is the one that shows it.
    OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    Form->hide();
    EXPECT_EQ(Form->exec(), QDialog::Rejected);

    // Opening a new document keeps the boxes and the comments from before, but the table checks
    // are lost.
    Form->SetDocument(OpenDocument());
    EXPECT_FALSE(Form->CheckBoxPrintCurves->isChecked());
    EXPECT_TRUE(Form->CheckBoxPrintCalibration->isChecked());
    EXPECT_EQ(Form->RichEditPrint->toPlainText(), QStringLiteral("Seen twice."));
    EXPECT_TRUE(Form->CheckedTables().empty()); // the list is rebuilt

    // Cancel closes the dialog.
    OnNextModal([this](QWidget*) { Form->BitBtnCancelPrint->click(); });
    EXPECT_EQ(Form->exec(), QDialog::Rejected);
}

TEST_F(FormPrintTest, PrintWithoutPrinterReportsTheReasonAfterBuilding)
{
    // The test is skipped where a printer exists, because clicking print would really print.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed here; the test would print on it";
    Form->SetDocument(OpenDocument());
    // Clicking print builds the report first. With no printer available, it then shows an error,
    // which the recorder catches instead of displaying.
    Form->BitBtnOkToPrint->click();
    const std::vector<std::string> calls = CallTexts(Sheet);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "ResetReport()"); // built before printing
    EXPECT_NE(std::find(calls.begin(), calls.end(), R"(AddText("GENERAL", 1, 0))"), calls.end());
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, QStringLiteral("Error"));
    EXPECT_TRUE(Dialogs.Last().Text.contains(QStringLiteral("Printer Setup")));
}

TEST_F(FormPrintTest, WholeReportAsPdf)
{
    Form->SetDocument(OpenDocument());
    Form->ButtonSelectAll->click();
    // A single comment line of 2000 characters is far wider than a page. The check below shows
    // that the line after it still reaches the PDF.
    Form->RichEditPrint->setPlainText(QString(2000, QLatin1Char('w')) + "\nSecond line of the comments.");
    Form->BuildReport();
    ASSERT_GE(Sheet.PageCount(), 1);
    const std::string pdf = Path("report.pdf");
    ASSERT_TRUE(Sheet.SaveToPdf(pdf));
    // The "-" argument makes pdftotext write the text to standard output, where RunTool reads it.
    const QString text = RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(pdf), QStringLiteral("-")});
    // "Page 1" and "SERVICE REPORT" are not among the recorded calls, so they come from the layout
    // of the PDF pages. "x: Gain" shows that the X axis hint of the one-dimensional map is
    // printed.
    for (const char* expected : {"SERVICE REPORT", "Page 1", "GENERAL", "MODULE INFORMATION", "Serial number",
                                 "CALIBRATION", "Idle/Speed", "750", "TABLES", "Gain list", "x: Gain", "CURVES",
                                 "Ignition timing", "FAULTS", "MONITORING", "Temps[2]", "TECHNICIAN COMMENTS",
                                 "Second line of the comments."})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;

    const QString shots = qEnvironmentVariable("KESTRUNE_VIEW_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        // Renders only the first two pages at 60 dpi into PNG files named after the "report-page"
        // prefix.
        RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                             QStringLiteral("-l"), QStringLiteral("2"), QString::fromStdString(pdf),
                                             shots + QStringLiteral("/report-page")});
    }
}

// A report of many maps, laid out by the dialog and its views, keeps about
// one page of pictures in memory, and its PDF holds every map.
TEST_F(FormPrintTest, ManyMapsHoldAboutOnePageInMemory)
{
    // The number of extra copies of the Timing map that are added to the database.
    constexpr int kCopies = 60;
    std::string xml = kDatabaseXml;
    const std::string fileName = "<FILENAME>PRN.edb</FILENAME>";
    // A new file name keeps this database apart from PRN.edb in the same Databases folder.
    xml.replace(xml.find(fileName), fileName.size(), "<FILENAME>MANY.edb</FILENAME>");
    std::string maps;
    for (int i = 0; i < kCopies; ++i)
        maps += "<MAP><NAME>Copy" + std::to_string(100 + i) + "</NAME><HINT>Timing copy " + std::to_string(i) +
                "</HINT><DIM>2</DIM><MAP-X><HINT>RPM</HINT><DATA>/DATA/CALIBRATION/AxisX</DATA></MAP-X>"
                "<MAP-Y><HINT>Advance</HINT><DATA>/DATA/CALIBRATION/AxisY</DATA></MAP-Y></MAP>";
    // The copies go just before the closing tag, after the four original maps.
    xml.insert(xml.find("</MAPS-INFO>"), maps);
    {
        TDbTreeDocument db("ECU", 0);
        LoadTreeText(db, xml);
        ASSERT_TRUE(db.SaveToFile(Path("Databases/MANY.edb"), true, true)) << db.ErrorText();
    }
    Form->SetDocument(OpenDocument("MANY.edb"));
    // With curves left out, each picture in the report comes from the tables section.
    Form->CheckBoxPrintCurves->setChecked(false); // the tables' pictures are enough
    Form->ButtonSelectAll->click();
    Form->BuildReport();

    int pictures = 0;
    std::int64_t total = 0, mostOnOnePage = 0;
    // Counts the image items on each page and adds up their sizes, keeping both the grand total
    // and the largest total on any one page.
    for (const TReportPage& page : ReportPages(Sheet)) {
        std::int64_t bytes = 0;
        for (const TReportItem& item : page.Items)
            if (item.Kind == TReportItem::KindImage) {
                ++pictures;
                bytes += item.Picture.sizeInBytes();
            }
        total += bytes;
        mostOnOnePage = std::max(mostOnOnePage, bytes);
    }
    EXPECT_GE(Sheet.PageCount(), 8);
    // At least the 60 copies plus Timing must be drawn as pictures.
    EXPECT_GE(pictures, kCopies + 1);
    // The report may hold no more picture bytes than the fullest page has. Together with the next
    // check, where the total is more than six times that page, this shows that the pictures are
    // not all kept in memory at once.
    EXPECT_LE(Sheet.HeldPictureBytes(), mostOnOnePage);
    EXPECT_GT(total, 6 * mostOnOnePage);

    const std::string pdf = Path("many.pdf");
    ASSERT_TRUE(Sheet.SaveToPdf(pdf));
    const TPdfLayout layout = ReadPdfLayout(QString::fromStdString(pdf));
    ASSERT_TRUE(layout.Read) << layout.Error.toStdString();
    EXPECT_EQ(layout.PageCount, Sheet.PageCount());
    // Every image laid out in the report must appear in the PDF, one for one.
    EXPECT_EQ(int(layout.Pictures.size()), pictures);
    const QString text = RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(pdf), QStringLiteral("-")});
    for (const char* expected : {"Timing copy 0", "Timing copy 59", "Ignition timing", "MONITORING"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;
}

} // namespace

namespace {

// The folder the demo installation was built into.
std::string DemoInstallation()
{
    // The environment variable takes precedence. Otherwise the KESTRUNE_DEMO_DIR value given at
    // build time is used.
    if (const char* bin = std::getenv("KESTRUNE_BIN_DIR"))
        return bin;
    return KESTRUNE_DEMO_DIR;
}

TEST(DemoReport, PdfOfADemoDocumentHoldsEverySection)
{
    const std::string demo = DemoInstallation();
    // The test needs the demo database in the installation and fails at once when it is missing.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(demo + "/Databases/CA12-ENGINE_A.edb")));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TDialogRecorder dialogs;
    // The program folder points at the demo installation, so the demo's database is loaded from
    // there by name.
    SetProgramFolder(QString::fromStdString(demo));
    const std::string file = folder.filePath(QStringLiteral("engine.ecu")).toStdString();
    {
        TEcuDocument doc;
        ASSERT_TRUE(doc.OwnEcu->LoadDatabase("CA12-ENGINE_A", true)) << doc.OwnEcu->ErrorText();
        TECU& m = *doc.OwnEcu;
        m.GetVar("/DATA/CALIBRATION/IdleSpeed")->SetFloat(0, 820, false);
        // MapX becomes 1000, 2000, 3000 and 4000. FuelMap's twelve values run from 2 up to 7.5 in
        // steps of 0.5, so index 11 is 2 + 0.5 × 11 = 7.5.
        for (int i = 0; i < 4; ++i)
            m.GetVar("/DATA/CALIBRATION/MapX")->SetFloat(i, 1000.0 * (i + 1), false);
        for (int i = 0; i < 12; ++i)
            m.GetVar("/DATA/CALIBRATION/FuelMap")->SetFloat(i, 2 + 0.5 * i, false);
        // The document is saved inside its own scope, so it is gone before the window opens the
        // file.
        ASSERT_TRUE(doc.SaveToFile(file)) << doc.ErrorText;
    }
    auto window = std::make_unique<TChildDocument>();
    window->resize(900, 600);
    ASSERT_TRUE(window->OpenFile(file));

    // The Curve tab draws the demo's curve.
    EXPECT_EQ(window->FrameCurve1->FrameSelectTable->SelectedText(), "Injection curve");
    // The curve shown on the Curve tab, "Injection curve", has four points.
    EXPECT_EQ(window->FrameCurve1->Points(0).size(), 4u);

    TReport report;
    TFormPrint form(report);
    form.SetDocument(window.get());
    // The demo lists three maps, sorted by name.
    EXPECT_EQ(form.TableNames(), (std::vector<std::string>{"Fuel map", "Injection curve", "Injector trim"}));
    form.ButtonSelectAll->click();
    form.RichEditPrint->setPlainText("Idle speed raised to 820 rpm.");
    form.BuildReport();
    const std::string pdf = folder.filePath(QStringLiteral("demo.pdf")).toStdString();
    ASSERT_TRUE(report.SaveToPdf(pdf));
    const QString text = RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(pdf), QStringLiteral("-")});
    // The text is printed on failure, so a missing section can be seen in what pdftotext returned.
    for (const char* expected : {"SERVICE REPORT", "Page 1", "CALIBRATION", "/IdleSpeed", "820", "TABLES",
                                 "Injection time by engine speed and load", "CURVES",
                                 "Injection time at light load by engine speed", "FAULTS", "TECHNICIAN COMMENTS",
                                 "Idle speed raised to 820 rpm."})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n" << text.toStdString();

    const QString shots = qEnvironmentVariable("KESTRUNE_VIEW_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                             QStringLiteral("-l"), QStringLiteral("2"), QString::fromStdString(pdf),
                                             shots + QStringLiteral("/demo-page")});
        // Switches to the Curve tab, so the screenshot shows the curve.
        window->PageControl()->setCurrentWidget(window->TabSheetCurve);
        window->show();
        window->grab().save(shots + QStringLiteral("/demo-curve-tab.png"));
    }
    // The window is closed before the program folder is cleared.
    window.reset();
    SetProgramFolder(QString());
}

} // namespace
