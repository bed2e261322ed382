// The data-log view: series from the user's parameter list, samples on the
// chart and in the tab-separated log file, start and stop, the 32-bit time
// base, paging, the vertical axis and the per-user, per-database list.
#include "views/FrameDataLog.h"

#include "views/FilenameEdit.h"
#include "views/FormParamsSelect.h"
#include "views/PagedChart.h"

#include "MonitoringModule.h"
#include "support/DialogRecorder.h"
#include "support/EventLoop.h"

#include "tree/DbNumbers.h"

#include <QAction>
#include <QCategoryAxis>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace viewtest;

namespace {

// Path of the parameter list under the user entry. Its first part is the database file name with
// each character outside letters, digits, "-" and "_" turned into "_", as the per-user,
// per-database test shows. DATALOGGING follows it.
const std::string kList = "CA12-ENGINE_A_edb/DATALOGGING";

// Gives "<missing>" when the file cannot be opened, so a missing log never compares equal to the
// expected file text.
std::string ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

// The enabled state of the record, stop, previous-page and next-page buttons. The defaulted
// equality lets a test check all four in one comparison.
struct Buttons {
    bool Rec, Stop, Prev, Next;
    bool operator==(const Buttons&) const = default;
};

class DataLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every log path is built inside this temporary folder, so the test stops if the folder
        // could not be made.
        ASSERT_TRUE(Folder.isValid());
        // Expected numbers are written with '.', and one test changes the separator, so each test
        // starts again from '.'.
        SetDecimalSeparator('.');
        Module = NewModule();
    }
    // Binds the module with these parameters, as the document window does.
    void Bind(const std::vector<std::string>& params)
    {
        // The list is stored before the document is set, because Rebuild reads it from the user
        // entry.
        User.SetValues(kList, params);
        // Clearing the document first makes the frame drop its old series and recording state
        // before binding again.
        Frame.SetDocument(nullptr);
        Frame.SetDocument(Module.get());
        Frame.Rebuild();
    }
    Buttons State() const
    {
        return {Frame.SpeedButtonRec->isEnabled(), Frame.SpeedButtonStop->isEnabled(),
                Frame.SpeedButtonPrev->isEnabled(), Frame.SpeedButtonNext->isEnabled()};
    }
    QString LogPath(const char* name = "log.txt") const { return Folder.path() + "/" + name; }

    QTemporaryDir Folder;
    TUserEntry User;
    std::unique_ptr<TECU> Module;
    TFrameDataLog Frame;
};

} // namespace

TEST_F(DataLogTest, RecordsHeaderAndOneTabSeparatedLinePerSample)
{
    Bind({"EngineSpeed", "Group/Pressure", "Trim[1]", "Gone"});
    ASSERT_EQ(Frame.Chart->SeriesCount(), 4);
    EXPECT_EQ(Frame.Chart->SeriesTitle(0), "EngineSpeed");
    EXPECT_EQ(Frame.Chart->SeriesTitle(1), "Pressure");
    EXPECT_EQ(Frame.Chart->SeriesTitle(2), "Trim");
    EXPECT_EQ(Frame.Chart->SeriesTitle(3), "Gone"); // unresolved: the stored path

    Frame.FilenameEdit->SetFileName(LogPath());
    Frame.SpeedButtonStartClick();
    ASSERT_TRUE(Frame.Recording());
    EXPECT_TRUE(Frame.LogFileOpen());
    EXPECT_EQ(State(), (Buttons{false, true, false, false}));

    Frame.AddSample(50000);
    Module->SetText("/DATA/MONITORING/EngineSpeed", "1200");
    Frame.AddSample(52000);
    Module->SetText("/DATA/MONITORING/EngineSpeed", "3000");
    Frame.AddSample(62345);
    Frame.SpeedButtonStopClick();
    EXPECT_FALSE(Frame.Recording());
    EXPECT_FALSE(Frame.LogFileOpen());
    EXPECT_EQ(State().Rec, true);
    EXPECT_EQ(State().Stop, false);

    // Header: "Time(s)", then each stored path as given. Each line starts with the time since the
    // first sample in seconds, at 0.0001 s per stamp unit: (52000 - 50000) * 0.0001 = 0.2 and
    // (62345 - 50000) * 0.0001 = 1.2345. The unresolved "Gone" leaves an empty field before the
    // line end.
    EXPECT_EQ(ReadFile(LogPath()), "Time(s)\tEngineSpeed\tGroup/Pressure\tTrim[1]\tGone\r\n"
                                   "0\t800\t3.5\t2.5\t\r\n"
                                   "0.2\t1200\t3.5\t2.5\t\r\n"
                                   "1.2345\t3000\t3.5\t2.5\t\r\n");

    // The chart: seconds since the first sample against percent of the range.
    const auto& speed = Frame.Chart->Points(0);
    ASSERT_EQ(speed.size(), 3u);
    EXPECT_DOUBLE_EQ(speed[0].X, 0);
    EXPECT_DOUBLE_EQ(speed[1].X, 0.2);
    // 3000 rpm plots at 50 percent of that series' range. The unresolved series plots at 0, and
    // its label ends with an empty value.
    EXPECT_DOUBLE_EQ(speed[2].Y, 50);
    EXPECT_EQ(Frame.Chart->PointLabel(0, 2), "/DATA/MONITORING/EngineSpeed: 3000 rpm");
    EXPECT_NEAR(Frame.Chart->Points(1)[0].Y, 35, 1e-5);
    EXPECT_DOUBLE_EQ(Frame.Chart->Points(3)[0].Y, 0);
    EXPECT_EQ(Frame.Chart->PointLabel(3, 0), "/DATA/MONITORING/Gone: ");

    // Samples after stop go nowhere.
    Frame.AddSample(70000);
    // After stop, AddSample changes neither the chart nor the closed file.
    EXPECT_EQ(Frame.Chart->Points(0).size(), 3u);
}

TEST_F(DataLogTest, NumbersFollowTheProcessDecimalSeparator)
{
    SetDecimalSeparator(',');
    Bind({"Trim[1]"});
    Frame.FilenameEdit->SetFileName(LogPath());
    Frame.SpeedButtonStartClick();
    Frame.AddSample(100);
    Frame.AddSample(2600);
    Frame.SpeedButtonStopClick();
    SetDecimalSeparator('.');
    // With ',' as the separator, both the value and the time use it: (2600 - 100) * 0.0001 gives
    // "0,25".
    EXPECT_EQ(ReadFile(LogPath()), "Time(s)\tTrim[1]\r\n0\t2,5\r\n0,25\t2,5\r\n");
}

// Seconds past a thousand are written like every other number of the
// program: without a thousands separator.
TEST_F(DataLogTest, TheTimeAxisHasNoThousandsSeparator)
{
    Bind({"Trim[1]"});
    Frame.SpeedButtonStartClick();
    Frame.AddSample(0);
    Frame.AddSample(10180000); // 1018 s (the stamp counts tenths of a millisecond)
    Frame.SpeedButtonStopClick();
    Frame.Chart->UpdateLines();
    auto* axis = qobject_cast<QCategoryAxis*>(Frame.Chart->chart()->axes(Qt::Horizontal).at(0));
    ASSERT_NE(axis, nullptr);
    const QStringList labels = axis->categoriesLabels();
    // The labels must include "1000" exactly, not "1,000" or a form with another grouping
    // character.
    EXPECT_TRUE(labels.contains("1000")) << labels.join(" ").toStdString();
    for (const QString& label : labels)
        EXPECT_FALSE(label.contains(',')) << label.toStdString();
}

TEST_F(DataLogTest, WithoutFileNameRecordsOnTheChartOnly)
{
    Bind({"EngineSpeed"});
    Frame.SpeedButtonStartClick();
    ASSERT_TRUE(Frame.Recording());
    EXPECT_FALSE(Frame.LogFileOpen());
    Frame.AddSample(7);
    Frame.AddSample(17);
    EXPECT_EQ(Frame.Chart->Points(0).size(), 2u);
    EXPECT_DOUBLE_EQ(Frame.Chart->Points(0)[0].X, 0);
    // With no file name, nothing is created in the folder, yet the chart still receives points.
    EXPECT_TRUE(QDir(Folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(DataLogTest, StampWrapShowsModuloTimeInFileAndNegativeTimeOnChart)
{
    Bind({"EngineSpeed"});
    Frame.FilenameEdit->SetFileName(LogPath());
    Frame.SpeedButtonStartClick();
    Frame.AddSample(0xFFFFFF00u);
    Frame.AddSample(0x100u);
    Frame.SpeedButtonStopClick();
    // The file time takes the unsigned 32-bit difference: 0x100 - 0xFFFFFF00 wraps to 0x200 = 512
    // units, which is 0.0512 s.
    EXPECT_EQ(ReadFile(LogPath()), "Time(s)\tEngineSpeed\r\n0\t800\r\n0.0512\t800\r\n");
    ASSERT_EQ(Frame.Chart->Points(0).size(), 2u);
    // The chart instead subtracts the stamps as doubles, so the second point lands far to the left
    // of the first.
    EXPECT_DOUBLE_EQ(Frame.Chart->Points(0)[1].X, (double(0x100) - double(0xFFFFFF00u)) * 0.0001);
}

TEST_F(DataLogTest, MoreThan256ParametersNameAllButLogTheFirst256)
{
    std::vector<std::string> params(300, "EngineSpeed");
    params[299] = "CoolantTemp";
    Bind(params);
    // Only the first kMaxSeries parameters get a series. The header still names all 300.
    ASSERT_EQ(Frame.Chart->SeriesCount(), TFrameDataLog::kMaxSeries);
    Frame.FilenameEdit->SetFileName(LogPath());
    Frame.SpeedButtonStartClick();
    Frame.AddSample(1);
    Frame.SpeedButtonStopClick();
    const std::string text = ReadFile(LogPath());
    const auto header = text.substr(0, text.find("\r\n"));
    const auto line = text.substr(header.size() + 2);
    EXPECT_EQ(std::count(header.begin(), header.end(), '\t'), 300);
    EXPECT_NE(header.find("\tCoolantTemp"), std::string::npos);
    // 256 tabs means the time plus 256 values. The header has 300 tabs, for 300 names.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 256);
    // CoolantTemp reads 85, as the rebuild test's file shows. So the absence of "85" proves the
    // parameter past the limit was never sampled.
    EXPECT_EQ(line.find("85"), std::string::npos); // the 300th has no series
}

TEST_F(DataLogTest, SeriesTakeColourAndMarkerByTheirNumber)
{
    // Colour and marker are static functions of the series number alone, so they can be checked
    // without binding a document.
    EXPECT_EQ(TFrameDataLog::SeriesColor(0), QColor(0, 255, 0));
    EXPECT_EQ(TFrameDataLog::SeriesMarkerIndex(0), 0); // diamond
    EXPECT_EQ(TFrameDataLog::SeriesColor(30), QColor(255, 153, 255));
    EXPECT_EQ(TFrameDataLog::SeriesColor(31), QColor(255, 0, 0));
    EXPECT_EQ(TFrameDataLog::SeriesMarkerIndex(31), 1); // rectangle
    EXPECT_EQ(TFrameDataLog::SeriesMarkerIndex(254), 7); // cross
    // Index 255 gives the same marker as index 0, so the marker table wraps.
    EXPECT_EQ(TFrameDataLog::SeriesMarkerIndex(255), 0); // past the table: starts again

    Bind({"EngineSpeed", "CoolantTemp"});
    // A bound chart applies the same colour and marker as the static functions for each series
    // number.
    EXPECT_EQ(Frame.Chart->SeriesColor(0), QColor(0, 255, 0));
    EXPECT_EQ(Frame.Chart->SeriesMarker(0), TMarkerStyle::Diamond);
    EXPECT_EQ(Frame.Chart->SeriesColor(1), QColor(0, 0, 255));
}

TEST_F(DataLogTest, FileThatCannotBeWrittenLeavesRecordingOff)
{
    Bind({"EngineSpeed"});
    // A path inside a folder that does not exist, and the folder path itself, both fail to open as
    // files.
    QStringList names{Folder.path() + "/missing/folder/log.txt", Folder.path()};
    if (QFile::exists("/dev/full"))
        names << "/dev/full"; // opens, but the header cannot be written
    for (const QString& name : names) {
        Frame.FilenameEdit->SetFileName(name);
        Frame.SpeedButtonStartClick();
        EXPECT_FALSE(Frame.Recording()) << name.toStdString();
        EXPECT_FALSE(Frame.LogFileOpen());
        // After each failure, only the record button stays enabled, so the next name can be tried
        // at once.
        EXPECT_EQ(State(), (Buttons{true, false, false, false}));
    }
    // A failed start must not create the missing folders.
    EXPECT_FALSE(QFile::exists(Folder.path() + "/missing"));
}

TEST_F(DataLogTest, StartWithoutUserOrDocumentDoesNothing)
{
    // Without a database file name, there is no key to keep a list under, so ParamList stays null.
    Module->DatabaseFileName.clear(); // no database: nothing to keep choices under
    Frame.SetDocument(Module.get());
    Frame.Rebuild();
    EXPECT_EQ(Frame.ParamList(), nullptr);
    Frame.FilenameEdit->SetFileName(LogPath());
    Frame.SpeedButtonStartClick();
    EXPECT_FALSE(Frame.Recording());
    // Start with no list creates no file, even though a name is set.
    EXPECT_FALSE(QFile::exists(LogPath()));

    Frame.SetDocument(nullptr);
    Frame.SpeedButtonStartClick();
    Frame.AddSample(1);
    EXPECT_FALSE(Frame.Recording());
    // With no document there are no series, and samples are ignored.
    EXPECT_EQ(Frame.Chart->SeriesCount(), 0);
}

TEST_F(DataLogTest, LogFileOnlyKeepsTheChartEmpty)
{
    Bind({"EngineSpeed"});
    // Triggering the action toggles it, so the second trigger below switches chart drawing back on
    // mid-recording.
    Frame.LogFileOnly1->trigger();
    ASSERT_TRUE(Frame.LogFileOnly1->isChecked());
    Frame.FilenameEdit->SetFileName(LogPath());
    Frame.SpeedButtonStartClick();
    Frame.AddSample(10);
    Frame.AddSample(20);
    EXPECT_TRUE(Frame.Chart->Points(0).empty());
    Frame.LogFileOnly1->trigger();
    Frame.AddSample(30);
    Frame.SpeedButtonStopClick();
    // Only the sample taken after switching back reaches the chart. The file got all three: 10
    // stamp units = 0.001 s apart.
    EXPECT_EQ(Frame.Chart->Points(0).size(), 1u);
    EXPECT_EQ(ReadFile(LogPath()), "Time(s)\tEngineSpeed\r\n0\t800\r\n0.001\t800\r\n0.002\t800\r\n");
}

TEST_F(DataLogTest, SetDocumentAndRebuildEndRecordingAndTimeBase)
{
    Bind({"EngineSpeed"});
    Frame.FilenameEdit->SetFileName(LogPath());
    Frame.SpeedButtonStartClick();
    Frame.AddSample(1000);
    EXPECT_EQ(Frame.FirstStamp(), 1000u);
    // A new parameter list while recording: new series and time base, the
    // file keeps its header and goes on.
    User.SetValues(kList, {"EngineSpeed", "CoolantTemp"});
    Frame.Rebuild();
    // Rebuild while recording resets the time base to kNoStamp, so the next sample becomes time 0.
    EXPECT_EQ(Frame.FirstStamp(), TFrameDataLog::kNoStamp);
    Frame.AddSample(5000);
    EXPECT_EQ(Frame.Chart->Points(0).size(), 1u);
    EXPECT_DOUBLE_EQ(Frame.Chart->Points(0)[0].X, 0);

    // Setting the document again, even to the same module, ends recording, closes the file and
    // clears the series.
    Frame.SetDocument(Module.get());
    EXPECT_FALSE(Frame.Recording());
    EXPECT_FALSE(Frame.LogFileOpen());
    EXPECT_EQ(Frame.Chart->SeriesCount(), 0);
    EXPECT_EQ(State(), (Buttons{true, false, false, false}));
    // The header keeps the first list. The line after the rebuild restarts at time 0 and carries
    // the new second parameter, which reads 85.
    EXPECT_EQ(ReadFile(LogPath()), "Time(s)\tEngineSpeed\r\n0\t800\r\n0\t800\t85\r\n");
}

// A path that does not resolve is shown as nothing and reported nowhere:
// the document window would otherwise show its missing-variable box.
TEST_F(DataLogTest, UnresolvedPathsAreNotReported)
{
    // The error text is emptied first, so the later empty check shows that sampling added no
    // error.
    Module->SetErrorText("");
    Bind({"EngineSpeed", "Gone", "Trim[9]"});
    Frame.SpeedButtonStartClick();
    Frame.AddSample(0);
    Frame.AddSample(1000);
    EXPECT_FALSE(Module->VarNotFound);
    EXPECT_EQ(Module->VarNotFoundPath, "");
    EXPECT_EQ(Module->ErrorText(), "");
    // Quiet reads false afterwards, whatever the frame set while resolving.
    EXPECT_FALSE(Module->Quiet);
    EXPECT_EQ(Frame.Chart->SeriesTitle(1), "Gone");
    // "Trim[9]" is also unresolved, yet it produces no missing-variable report either.
    EXPECT_EQ(Frame.Chart->PointLabel(1, 1), "/DATA/MONITORING/Gone: ");
    EXPECT_EQ(Frame.Chart->PointLabel(0, 1), "/DATA/MONITORING/EngineSpeed: 800 rpm");
}

TEST_F(DataLogTest, SamplesPageByFiftyAndStayOnTheLastPage)
{
    Bind({"EngineSpeed"});
    Frame.SpeedButtonStartClick();
    for (int i = 0; i < 120; ++i)
        Frame.AddSample(std::uint32_t(i * 1000));
    // At 50 samples a page, 120 samples make 3 pages. Adding samples moves the view to the last
    // page, so only Prev is enabled there.
    EXPECT_EQ(Frame.Chart->PageCount(), 3);
    EXPECT_EQ(Frame.Chart->Page(), 3);
    EXPECT_EQ(State(), (Buttons{false, true, true, false}));
    // The last page keeps the scale of a full page: 49 intervals of 0.1 s.
    EXPECT_DOUBLE_EQ(Frame.Chart->BottomMinimum(), 10.0);
    EXPECT_NEAR(Frame.Chart->BottomMaximum(), 14.9, 1e-9);

    Frame.SpeedButtonPrevClick();
    EXPECT_EQ(Frame.Chart->Page(), 2);
    EXPECT_EQ(State(), (Buttons{false, true, true, true}));
    Frame.SpeedButtonPrevClick();
    Frame.SpeedButtonPrevClick();
    EXPECT_EQ(Frame.Chart->Page(), 1);
    // On the first page Prev is disabled and Next enabled. Record stays disabled throughout, since
    // recording goes on.
    EXPECT_EQ(State(), (Buttons{false, true, false, true}));
    // A new sample jumps back to the last page, wherever the user had paged to.
    Frame.AddSample(200000); // back to the last page
    EXPECT_EQ(Frame.Chart->Page(), 3);
    EXPECT_EQ(State().Next, false);
}

TEST_F(DataLogTest, VerticalAxisFromTwoInputBoxes)
{
    TDialogRecorder dialogs;
    dialogs.Enter("-20");
    // The maximum is typed with ',' while the process separator is '.', and it is still read as
    // 150.5.
    dialogs.Enter("150,5");
    Frame.Change1Click();
    ASSERT_EQ(dialogs.Count(), 2);
    EXPECT_EQ(dialogs.Entries()[0].Caption, "Vertical axis");
    EXPECT_EQ(dialogs.Entries()[0].Prompt, "Enter new minimum (%)");
    // The boxes are prefilled with the current axis limits: 0 and 100 before any change.
    EXPECT_EQ(dialogs.Entries()[0].Text, "0");
    EXPECT_EQ(dialogs.Entries()[1].Prompt, "Enter new maximum (%)");
    EXPECT_EQ(dialogs.Entries()[1].Text, "100");
    EXPECT_DOUBLE_EQ(Frame.Chart->LeftMinimum(), -20);
    EXPECT_DOUBLE_EQ(Frame.Chart->LeftMaximum(), 150.5);

    // Cancelled boxes keep their prefilled (truncated) values; text that is
    // no number takes the default.
    dialogs.Clear();
    dialogs.Cancel();
    dialogs.Enter("lots");
    Frame.Change1Click();
    // Prefills are truncated to whole numbers: 150.5 shows as "150". Cancelling the minimum box
    // keeps its prefilled -20.
    EXPECT_EQ(dialogs.Entries()[1].Text, "150");
    EXPECT_DOUBLE_EQ(Frame.Chart->LeftMinimum(), -20);
    // The unparsable "lots" falls back to the default maximum of 100.
    EXPECT_DOUBLE_EQ(Frame.Chart->LeftMaximum(), 100);

    // A maximum not above the minimum leaves the axis as it is.
    dialogs.Clear();
    dialogs.Enter("50");
    dialogs.Enter("50");
    Frame.Change1Click();
    // Equal limits add a third dialog, "Input Error", and the axis keeps -20 as its minimum.
    EXPECT_EQ(dialogs.Count(), 3);
    EXPECT_EQ(dialogs.Last().Caption, "Input Error");
    EXPECT_DOUBLE_EQ(Frame.Chart->LeftMinimum(), -20);
}

TEST_F(DataLogTest, ParameterListIsKeptPerUserAndDatabase)
{
    Bind({"CoolantTemp"});
    // Another document of the same database, and one whose file name differs
    // only in characters outside letters, digits, "-" and "_".
    for (const char* name : {"CA12-ENGINE_A.edb", "CA12-ENGINE A.edb", "CA12-ENGINE_A_edb"}) {
        auto other = NewModule(name);
        TFrameDataLog frame;
        frame.SetDocument(other.get());
        frame.Rebuild();
        // Each frame resolves the same node, so all three file names share one stored list.
        EXPECT_EQ(frame.ParamList(), Frame.ParamList()) << name;
        ASSERT_EQ(frame.Chart->SeriesCount(), 1) << name;
        EXPECT_EQ(frame.Chart->SeriesTitle(0), "CoolantTemp");
    }
    auto different = NewModule("CA12-ENGINE_B.edb");
    TFrameDataLog frame;
    frame.SetDocument(different.get());
    frame.Rebuild();
    // A different database starts with no parameters. Rebuild still creates its list node under
    // the user entry.
    EXPECT_EQ(frame.Chart->SeriesCount(), 0);
    EXPECT_NE(User.Entry.FindRelative("CA12-ENGINE_B_edb/DATALOGGING", false), nullptr);
}

TEST_F(DataLogTest, SelectWritesTheTickedParametersAndRebuilds)
{
    Bind({"CoolantTemp"});
    TFormParamsSelect form;
    // The frame opens the form through this pointer, so it is set for the call and cleared right
    // after.
    FormParamsSelect = &form;
    OnNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<TFormParamsSelect*>(modal);
        ASSERT_NE(dialog, nullptr);
        const auto texts = dialog->ItemTexts();
        // Sorted, without regard to case; the array by element.
        EXPECT_EQ(texts, (std::vector<std::string>{"CoolantTemp", "EngineSpeed", "Group/Pressure", "Trim[0]",
                                                   "Trim[1]", "Trim[2]"}));
        // Ticks start from the stored list. Ticking index 4 adds "Trim[1]".
        EXPECT_EQ(dialog->ItemChecks(), (std::vector<bool>{true, false, false, false, false, false}));
        dialog->SetItemChecked(4, true);
        dialog->ButtonOK->click();
    });
    Frame.ButtonSelectClick();
    FormParamsSelect = nullptr;
    // OK writes the ticked items in the dialog's order and rebuilds the chart. The new series is
    // titled without its index.
    EXPECT_EQ(User.Values(kList), (std::vector<std::string>{"CoolantTemp", "Trim[1]"}));
    ASSERT_EQ(Frame.Chart->SeriesCount(), 2);
    EXPECT_EQ(Frame.Chart->SeriesTitle(1), "Trim");
}

TEST_F(DataLogTest, HintShowsTheLabelOfThePointUnderTheMouse)
{
    Bind({"EngineSpeed"});
    Frame.resize(800, 500);
    Frame.show();
    // Points have screen positions only once the chart is shown and laid out, so the test waits
    // for visibility and then processes events.
    ASSERT_TRUE(SpinUntil([&] { return Frame.isVisible(); }));
    Frame.SpeedButtonStartClick();
    Frame.AddSample(0);
    Module->SetText("/DATA/MONITORING/EngineSpeed", "4500");
    Frame.AddSample(10000);
    QCoreApplication::processEvents();
    const QPoint at = Frame.Chart->PointPosition(0, 1);
    Frame.ChartMouseMove(at);
    EXPECT_EQ(Frame.Chart->toolTip(), "/DATA/MONITORING/EngineSpeed: 4500 rpm");
    Frame.ChartMouseMove(at + QPoint(0, 60));
    // 60 pixels below the point, no point is under the mouse, and the hint is cleared.
    EXPECT_EQ(Frame.Chart->toolTip(), "");
}

TEST_F(DataLogTest, ResizePlacesSelectButtonFromTheRightEdge)
{
    Frame.resize(900, 400);
    Frame.show();
    ASSERT_TRUE(SpinUntil([&] { return Frame.isVisible(); }));
    Frame.FrameResize();
    // The button's left edge stays 114 pixels left of Panel2's right edge.
    EXPECT_EQ(Frame.ButtonSelect->x(), Frame.Panel2->width() - 114);
    EXPECT_EQ(Frame.ButtonSelect->text(), "&Select...");
}

TEST_F(DataLogTest, ReplacedUserEntryIsFollowedNotKept)
{
    auto before = std::make_unique<TDbNode>("USER");
    before->FindRelative(kList, true)->AddNode("PARAM", "EngineSpeed");
    // The frame reads the list through User.Current, not through a node it keeps.
    User.Current = before.get();
    Frame.SetDocument(Module.get());
    Frame.Rebuild();
    Frame.SpeedButtonStartClick();
    Frame.AddSample(0);

    // The user list replaces its entries when the list is edited and applied.
    auto after = std::make_unique<TDbNode>("USER");
    after->Assign(before.get());
    User.Current = after.get();
    // The node used when recording started is destroyed. The next sample must still work, which
    // shows the frame finds the list again through the new entry.
    before.reset();
    Frame.AddSample(1000);
    EXPECT_EQ(Frame.Chart->Points(0).size(), 2u);
    EXPECT_EQ(Frame.ParamList(), after->FindRelative(kList, false));
    // Points Current back at the fixture's own entry before `after` is destroyed at the end of the
    // test.
    User.Current = &User.Entry;
}

TEST_F(DataLogTest, BrowseAsksForATextFileToSave)
{
    TDialogRecorder dialogs;
    Frame.FilenameEdit->SetFileName(LogPath("old.txt"));
    dialogs.ChooseFile(Folder.path() + "/run1");
    Frame.FilenameEdit->Browse();
    ASSERT_EQ(dialogs.Count(), 1);
    const TFileRequest request = dialogs.Last().File;
    EXPECT_TRUE(request.Save);
    EXPECT_EQ(request.Filter, "Text (*.txt)");
    EXPECT_EQ(request.DefaultSuffix, "txt");
    EXPECT_EQ(request.Folder, Folder.path());
    // The folder and name in the request come from the current file name.
    EXPECT_EQ(request.FileName, "old.txt");
    // A chosen name without a suffix gets ".txt" appended.
    EXPECT_EQ(Frame.FilenameEdit->FileName(), Folder.path() + "/run1.txt");

    dialogs.CancelFile();
    Frame.FilenameEdit->Browse();
    // Cancelling the dialog leaves the earlier name in place.
    EXPECT_EQ(Frame.FilenameEdit->FileName(), Folder.path() + "/run1.txt");
}

// Recording into a file that exists replaces it only after a question, as
// saving over a file asks: "Warning", Yes and No, No the default. No (or
// Enter) records nothing and leaves the earlier recording whole. A file the
// browse button's save dialog chose was asked about there already.
TEST_F(DataLogTest, RecordingOverAnExistingFileAsksFirst)
{
    TDialogRecorder dialogs;
    Bind({"EngineSpeed"});
    Frame.FilenameEdit->SetFileName(LogPath());
    Frame.SpeedButtonStartClick();
    Frame.AddSample(0);
    Frame.AddSample(1000);
    Frame.SpeedButtonStopClick();
    const std::string first = ReadFile(LogPath());
    ASSERT_EQ(first, "Time(s)\tEngineSpeed\r\n0\t800\r\n0.1\t800\r\n");
    // The first recording into a new file asks nothing.
    EXPECT_EQ(dialogs.Count(), 0);

    struct TAnswer {
        const char* Name;
        bool Scripted;
        QMessageBox::StandardButton Button;
    };
    for (const TAnswer& answer : {TAnswer{"No", true, QMessageBox::No}, TAnswer{"Enter", false, QMessageBox::No}}) {
        SCOPED_TRACE(answer.Name);
        dialogs.Clear();
        if (answer.Scripted)
            dialogs.Press(answer.Button);
        Frame.SpeedButtonStartClick();
        ASSERT_EQ(dialogs.Count(), 1);
        EXPECT_EQ(dialogs.Last().Caption, "Warning");
        EXPECT_EQ(dialogs.Last().Text, "log.txt already exists.\nDo you want to replace it?");
        EXPECT_EQ(dialogs.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(dialogs.Last().DefaultButton, QMessageBox::No);
        EXPECT_FALSE(Frame.Recording());
        EXPECT_FALSE(Frame.LogFileOpen());
        EXPECT_EQ(State(), (Buttons{true, false, false, false}));
        Frame.AddSample(2000);
        // Declining leaves the earlier file byte for byte. Samples taken while not recording do
        // not reach it.
        EXPECT_EQ(ReadFile(LogPath()), first);
    }

    // Yes: a new recording in its place.
    dialogs.Clear();
    dialogs.Press(QMessageBox::Yes);
    Frame.SpeedButtonStartClick();
    EXPECT_EQ(dialogs.Count(), 1);
    ASSERT_TRUE(Frame.Recording());
    Frame.AddSample(5000);
    Frame.SpeedButtonStopClick();
    // Yes replaces the file: the old lines are gone, and the new first sample is time 0.
    EXPECT_EQ(ReadFile(LogPath()), "Time(s)\tEngineSpeed\r\n0\t800\r\n");

    // Chosen with the browse button: its save dialog asked; the recording
    // after that one asks again.
    dialogs.Clear();
    dialogs.ChooseFile(LogPath());
    Frame.FilenameEdit->Browse();
    Frame.SpeedButtonStartClick();
    // A file picked through Browse was already confirmed by the save dialog, so start asks nothing
    // more.
    EXPECT_EQ(dialogs.Count(), 1) << dialogs.Last().Text.toStdString(); // the file dialog only
    EXPECT_TRUE(Frame.Recording());
    Frame.SpeedButtonStopClick();
    dialogs.Press(QMessageBox::No);
    Frame.SpeedButtonStartClick();
    // That confirmation covers one start only: the next start on the same file asks again.
    EXPECT_EQ(dialogs.Count(), 2);
    EXPECT_FALSE(Frame.Recording());

    // A new file is made without a word.
    dialogs.Clear();
    Frame.FilenameEdit->SetFileName(LogPath("new.txt"));
    Frame.SpeedButtonStartClick();
    EXPECT_TRUE(Frame.Recording());
    // A name that does not exist yet starts recording with no dialog.
    EXPECT_EQ(dialogs.Count(), 0);
}
