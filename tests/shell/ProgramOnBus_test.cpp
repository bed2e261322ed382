// The program itself on the demo installation, as a technician uses it: the
// module simulator runs the demo vehicle as a process of its own on a
// simulated bus; the program starts through the same start-up as `main`,
// the technician logs on, finds the modules by name and connected in the
// workspace, reads the engine module with the main window's Read command,
// looks at every tab, clears a fault, changes and writes a calibration
// value, saves the document and opens it again.
//
// KESTRUNE_E2E_SHOTS names a folder that receives a picture of each tab.
#include "shell/ChildDocument.h"
#include "shell/ChildWorkSpace.h"
#include "shell/FormLogin.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "support/DialogRecorder.h"
#include "support/PdfLayout.h"
#include "modules/DemoVehicle.h"

#include "modules/EcuCan.h"
#include "modules/EcuDocument.h"
#include "platform/canbus/TempBus.h"
#include "tree/ProgramFolder.h"
#include "tree/TextCodec.h"
#include "views/DbFrameSelectComboBox.h"
#include "views/EcuFrameEditTable.h"
#include "views/EcuFrameTablesCalib.h"
#include "views/FrameDataLog.h"
#include "views/FrameEditTreeValues.h"
#include "views/FrameFaults.h"
#include "views/FrameInformation.h"
#include "views/FrameMonitoring.h"
#include "views/PagedChart.h"
#include "views/StringGrid.h"
#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/inputs/FrameCanvasCursors.h"
#include "views/dashboard/inputs/FrameCanvasInputs.h"
#include "views/dashboard/instruments/FloatSlider.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ProgramHelpers.h"

namespace {

using namespace programtest;

using ProgramOnBus = TDemoVehicleTest;

// The workspace's node of a module by its caption, connected, locked or
// offline; null when absent.
QTreeWidgetItem* ModuleNode(TChildWorkSpace& workspace, const QString& caption)
{
    for (QTreeWidgetItemIterator it(workspace.TreeView()); *it; ++it) {
        const TChildWorkSpace::TImage image = TChildWorkSpace::ImageOf(*it);
        if ((*it)->text(0) == caption
            && (image == TChildWorkSpace::imgModuleConnected || image == TChildWorkSpace::imgModuleLocked
                || image == TChildWorkSpace::imgModuleOffline))
            return *it;
    }
    return nullptr;
}

} // namespace

TEST_F(ProgramOnBus, TechnicianReadsWatchesWritesAndSaves)
{
    TDialogRecorder dialogs;
    {
        TProgram program;
        TFormMain* main = StartAsTechnician(program);
        ASSERT_NE(main, nullptr);
        TChildWorkSpace* workspace = Workspace;

        // The workspace shows both modules by name, connected.
        QTreeWidgetItem* engineNode = nullptr;
        ASSERT_TRUE(WaitFor(
            [&] {
                engineNode = ConnectedModule(*workspace, "Engine");
                return engineNode && ConnectedModule(*workspace, "Dashboard");
            },
            60));
        Shot(main, "workspace");

        // Read through the main window's command.
        workspace->TreeView()->setCurrentItem(engineNode);
        main->TimerTimer();
        QAction* read = main->Action("ActionRead");
        ASSERT_NE(read, nullptr);
        ASSERT_TRUE(read->isEnabled());
        read->trigger();
        TChildDocument* window = main->ActiveDocument();
        ASSERT_NE(window, nullptr);
        TECU* engine = window->Module();
        ASSERT_TRUE(engine->Opened);
        auto* kwp = dynamic_cast<TEcuKwp2000*>(engine);
        ASSERT_NE(kwp, nullptr);
        window->TimerTimer();
        EXPECT_TRUE(window->windowTitle() == "Engine" || window->windowTitle() == "*Engine")
            << window->windowTitle().toStdString();
        // The module's name reaches everything that names the window: its
        // frame in the area (and so the Window menu), its document button,
        // and the main caption, which does not end in an empty name.
        main->TimerTimer();
        auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->windowTitle().endsWith("Engine")) << frame->windowTitle().toStdString();
        // (the demo technician keeps the document shortcuts off: shown here
        // for the check, then off again)
        main->Action("ViewDocShortcutsItem")->trigger();
        main->TimerTimer();
        ASSERT_NE(main->DocumentButton(0), nullptr);
        EXPECT_EQ(main->DocumentButton(0)->text(), "Engine");
        EXPECT_FALSE(main->DocumentButton(0)->isHidden());
        main->Action("ViewDocShortcutsItem")->trigger();
        main->TimerTimer();
        EXPECT_FALSE(main->windowTitle().trimmed().endsWith("-")) << main->windowTitle().toStdString();
        QTabWidget* tabs = window->PageControl();
        auto showTab = [&](QWidget* tab) {
            tabs->setCurrentWidget(tab);
            QApplication::processEvents();
        };

        // Information: the simulator's identification.
        showTab(window->TabSheetInfo);
        TFrameInformation* info = window->FrameInformation1;
        EXPECT_EQ(FromQt(info->ModuleGrid()->Cell(1, 0)), "CA12-ENGINE-0042");
        EXPECT_EQ(FromQt(info->ModuleGrid()->Cell(1, 1)), "SN 20261212-0815");
        EXPECT_EQ(FromQt(info->ModuleGrid()->Cell(1, 2)), "SW 1.4.2");
        EXPECT_EQ(FromQt(info->DocumentGrid()->Cell(1, 5)), "Technician");
        Shot(window, "information");

        // Calibration: the module's values.
        showTab(window->TabSheetCalibration);
        TStringGridManager& calibration = window->FrameCalibration1->Manager();
        const int idleRow = RowOf(calibration, 0, "> IdleSpeed");
        ASSERT_GT(idleRow, 0);
        EXPECT_EQ(calibration.GetCell(1, idleRow), "800");
        EXPECT_EQ(calibration.GetCell(1, RowOf(calibration, 0, "> FanMode")), "Auto");
        EXPECT_EQ(calibration.GetCell(1, RowOf(calibration, 0, "> > TempLimit")), "95");
        Shot(window, "calibration");

        // Monitoring: values that change between two refreshes.
        showTab(window->TabSheetMonitoring);
        TFrameMonitoring* monitoring = window->FrameMonitoring1;
        EXPECT_FALSE(monitoring->GroupBoxActions->isHidden());
        EXPECT_EQ(monitoring->ComboBoxAction[0]->currentText(), "Start monitoring");
        EXPECT_EQ(monitoring->ComboBoxAction[1]->currentText(), "Stop monitoring");
        ASSERT_EQ(monitoring->ManagerLeft.GetCell(0, 1), "EngineSpeed");
        ASSERT_TRUE(WaitFor([&] { return monitoring->ManagerLeft.GetCell(1, 1) != ""; }, 20));
        const std::string speed = monitoring->ManagerLeft.GetCell(1, 1);
        EXPECT_NE(speed, "-1");
        ASSERT_TRUE(WaitFor([&] { return monitoring->ManagerLeft.GetCell(1, 1) != speed; }, 20));
        EXPECT_EQ(monitoring->ManagerRight.GetCell(0, 1), "CoolantTemp");
        EXPECT_EQ(monitoring->ManagerRight.GetCell(2, 1), "C");
        Shot(window, "monitoring");

        // The actions stop and start monitoring again.
        monitoring->ButtonAction[1]->click();
        EXPECT_FALSE(dialogs.Count() > 0 && dialogs.Last().Caption == "Error") << dialogs.Last().Text.toStdString();
        monitoring->ButtonAction[0]->click();

        // Data log: recording adds points.
        showTab(window->TabSheetDataLog);
        TFrameDataLog* log = window->FrameDataLog1;
        log->SpeedButtonStartClick();
        ASSERT_GE(log->Chart->SeriesCount(), 1);
        EXPECT_EQ(log->Chart->SeriesTitle(0), "EngineSpeed");
        ASSERT_TRUE(WaitFor([&] { return log->Chart->Points(0).size() >= 3; }, 20));
        Shot(window, "datalog");
        log->SpeedButtonStopClick();

        // Tables: the working point follows the engine speed.
        showTab(window->TabSheetTables);
        TFrameTablesCalib* tables = window->FrameTablesCalib1;
        EXPECT_EQ(tables->FrameSelectTable->SelectedText(), "Fuel map");
        std::set<std::string> legendValues;
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::string cell = tables->LegendManager.GetCell(3, 0);
                if (cell.size() > 2 && cell != "(-1)")
                    legendValues.insert(cell);
                return legendValues.size() >= 2;
            },
            20));
        EXPECT_NE(tables->FrameTableCalib->MarkedCells().Right, -1);
        Shot(window, "tables");

        // Faults: the simulator's faults with their statuses.
        showTab(window->TabSheetFaults);
        TFrameFaults* faults = window->FrameFaults1;
        EXPECT_FALSE(faults->ReadFaultsButton()->isHidden());
        EXPECT_TRUE(faults->ClearAllButton()->isEnabled());
        TStringGridManager& faultGrid = faults->Manager();
        const int active = RowOf(faultGrid, 0, "0123");
        const int occurred = RowOf(faultGrid, 0, "0456");
        ASSERT_GT(active, 0);
        ASSERT_GT(occurred, 0);
        EXPECT_EQ(faultGrid.GetCell(1, active), "Active");
        EXPECT_EQ(faultGrid.GetCell(2, active), "Coolant temperature sensor circuit high");
        EXPECT_EQ(faultGrid.GetCell(1, occurred), "Occured");
        EXPECT_EQ(faultGrid.GetCell(1, RowOf(faultGrid, 0, "0562")), "Occured");
        Shot(window, "faults");

        // "Clear Fault" on the occurred fault clears it in the simulator.
        faults->Grid()->setCurrentCell(occurred, 0);
        emit faults->Grid()->cellClicked(occurred, 0);
        ASSERT_TRUE(faults->ClearFaultButton()->isEnabled());
        dialogs.Press(QMessageBox::Yes);
        faults->ClearFaultButton()->click();
        EXPECT_EQ(dialogs.Last().Text, "Are you sure that you want to clear selected fault?");
        const std::map<int, int> left = SimulatorFaults(*kwp);
        EXPECT_EQ(left, (std::map<int, int>{{0x0123, 0xE0}, {0x0562, 0x20}}));
        ASSERT_TRUE(WaitFor([&] { return RowOf(faultGrid, 0, "0456") < 0; }, 20));
        // A double-click shows the fault memory as the module holds it.
        faults->FaultDoubleClick(1);
        ASSERT_TRUE(WaitFor([&] { return dialogs.Last().Text.startsWith("Fault memory of the engine module"); }, 20));
        EXPECT_EQ(dialogs.Last().Text.toStdString(),
                  "Fault memory of the engine module: 2 fault(s)\nP0123  status $E0\nP0562  status $20");

        // A calibration value changed and written: the module's memory holds it.
        showTab(window->TabSheetCalibration);
        ASSERT_TRUE(calibration.TrySetCell(1, idleRow, "950"));
        main->TimerTimer();
        QAction* write = main->Action("ActionWrite");
        ASSERT_TRUE(write->isEnabled());
        write->trigger();
        for (const auto& e : dialogs.Entries())
            EXPECT_NE(e.Caption, "Error") << e.Text.toStdString();
        const std::vector<std::uint8_t> memory = ReadMemory(*kwp, 0x010000, 2);
        EXPECT_EQ(memory, (std::vector<std::uint8_t>{0x03, 0xB6}));
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/IdleSpeed"), "950");

        // Read again: the module is closed and read anew, its monitoring
        // goes on.
        main->TimerTimer();
        read->trigger();
        ASSERT_EQ(main->ActiveDocument(), window);
        EXPECT_TRUE(engine->Opened);
        EXPECT_EQ(window->FrameCalibration1->Manager().GetCell(1, idleRow), "950");
        showTab(window->TabSheetMonitoring);
        const std::string again = monitoring->ManagerLeft.GetCell(1, 1);
        ASSERT_TRUE(WaitFor([&] { return monitoring->ManagerLeft.GetCell(1, 1) != again; }, 20));

        // The engine dashboard: the idle speed slider and the speed limit
        // spin box moved there show on the Calibration tab, Write sends
        // them, and reading again gives back what was shown.
        ASSERT_NE(window->Pages[0], nullptr);
        showTab(window->Pages[0]);
        TFrameCanvas* page = window->Canvases[0];
        auto* slider = page->findChild<TFrameCanvasHSlider*>();
        auto* spin = page->findChild<TFrameCanvasSpinEdit*>();
        ASSERT_TRUE(slider && spin);
        EXPECT_FLOAT_EQ(slider->Slider()->Value(), 950);
        const int speedLimit = std::stoi(engine->GetText("/DATA/CALIBRATION/MaxSpeed"));
        ASSERT_TRUE(slider->Slider()->UserSetValue(1056));
        spin->SpinBox()->stepUp(); // written when the page is left
        showTab(window->TabSheetCalibration);
        const int limitRow = RowOf(calibration, 0, "> MaxSpeed");
        EXPECT_EQ(calibration.GetCell(1, idleRow), "1056");
        EXPECT_EQ(calibration.GetCell(1, limitRow), std::to_string(speedLimit + 5));
        Shot(window, "calibration-after-dashboard");
        main->TimerTimer();
        write->trigger();
        EXPECT_EQ(ReadMemory(*kwp, 0x010000, 3),
                  (std::vector<std::uint8_t>{0x04, 0x20, static_cast<std::uint8_t>(speedLimit + 5)}));
        main->TimerTimer();
        read->trigger();
        ASSERT_EQ(main->ActiveDocument(), window);
        EXPECT_EQ(window->FrameCalibration1->Manager().GetCell(1, idleRow), "1056");
        EXPECT_EQ(window->FrameCalibration1->Manager().GetCell(1, limitRow), std::to_string(speedLimit + 5));
        showTab(window->Pages[0]);
        slider = window->Canvases[0]->findChild<TFrameCanvasHSlider*>();
        ASSERT_NE(slider, nullptr);
        EXPECT_FLOAT_EQ(slider->Slider()->Value(), 1056);
        Shot(window, "dashboard-after-read");

        // Save, and open the saved document again.
        const QString saved = Folder.filePath("Ecu Files/engine.ecu");
        dialogs.ChooseFile(saved);
        main->Action("FileSave")->trigger();
        ASSERT_TRUE(QFile::exists(saved));
        dialogs.ChooseFile(saved);
        main->Action("FileOpen")->trigger();
        TChildDocument* opened = main->ActiveDocument();
        ASSERT_NE(opened, nullptr);
        ASSERT_NE(opened, window);
        EXPECT_EQ(opened->Module()->GetText("/DATA/CALIBRATION/IdleSpeed"), "1056");
        EXPECT_EQ(opened->Module()->GetText("/DATA/INFORMATION/PartNumber"), "CA12-ENGINE-0042");
        opened->TimerTimer();
        EXPECT_EQ(opened->windowTitle().toStdString(), "File: " + saved.toStdString());

        // The dashboard, opened by a double-click in the workspace: its
        // status and its live values.
        QTreeWidgetItem* dashNode = ModuleNode(*workspace, "Dashboard");
        ASSERT_NE(dashNode, nullptr);
        workspace->TreeViewDblClick(dashNode);
        TChildDocument* dashWindow = main->ActiveDocument();
        ASSERT_NE(dashWindow, nullptr);
        ASSERT_NE(dashWindow, opened);
        dashWindow->TimerTimer();
        EXPECT_EQ(dashWindow->windowTitle().toStdString(), "Dashboard");
        EXPECT_EQ(FromQt(dashWindow->FrameInformation1->ModuleGrid()->Cell(1, 0)), "Ready "); // no units
        dashWindow->PageControl()->setCurrentWidget(dashWindow->TabSheetMonitoring);
        TFrameMonitoring* dashMonitoring = dashWindow->FrameMonitoring1;
        ASSERT_EQ(dashMonitoring->ManagerRight.GetCell(0, 1), "DisplayedSpeed");
        const std::string shown = dashMonitoring->ManagerRight.GetCell(1, 1);
        ASSERT_TRUE(WaitFor([&] { return dashMonitoring->ManagerRight.GetCell(1, 1) != shown; }, 20));
        Shot(dashWindow, "dashboard-monitoring");

        // Live values are what the module reports, not the technician's
        // edits: once both changed since the read, the document nobody
        // touched is still not marked modified, and closes without a word.
        TECU* dash = dashWindow->Module();
        const std::string lamp = dash->GetText("/DATA/MONITORING/LampLevel");
        ASSERT_TRUE(WaitFor([&] { return dash->GetText("/DATA/MONITORING/LampLevel") != lamp; }, 30));
        dashWindow->TimerTimer();
        EXPECT_EQ(dashWindow->windowTitle().toStdString(), "Dashboard");
        EXPECT_EQ(dash->DataChangeCount(), 0);
        const int asked = dialogs.Count();
        const QPointer<TChildDocument> dashClosed = dashWindow;
        main->FileClose();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dashClosed.isNull());
        EXPECT_EQ(dialogs.Count(), asked);
    }
    for (const auto& e : dialogs.Entries())
        EXPECT_NE(e.Caption, "Error") << e.Text.toStdString();
}

// Without a display, the command-line demonstration walks the same road
// through the program's own windows, drawn off screen.
TEST_F(ProgramOnBus, CommandLineDemonstrationWalksTheSameRoad)
{
    ASSERT_TRUE(MakeInstallation(QString::fromStdString(simtest::BinDir()), Folder.path(), {"vehicledemo"}));
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    demo.setProcessEnvironment(environment);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(Folder.filePath("vehicledemo"), {"Technician", "service", "1000"});
    ASSERT_TRUE(demo.waitForFinished(240000));
    const std::string output = demo.readAll().toStdString();
    EXPECT_EQ(demo.exitCode(), 0) << output;
    for (const char* line : {"  Engine: connected", "  Dashboard: connected", "Document window \"Engine\"",
                             "Part number | CA12-ENGINE-0042", "0123 | Active | Coolant temperature sensor circuit high",
                             "Clear Fault 0456", "IdleSpeed set to 1000; Write", "Read again: IdleSpeed = 1000 rpm",
                             "Document saved as "})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    EXPECT_TRUE(QFile::exists(Folder.filePath("Ecu Files/vehicledemo.ecu")));
}

// The demonstration works after the machine restarts, whatever the last
// boot left in the bus folder: a bus file made on another boot, its times
// three days ahead of the new clock.
TEST_F(ProgramOnBus, CommandLineDemonstrationWorksAfterARestart)
{
    Sim.reset();
    Bus.Bus()->LeaveAsIfFrom("00000000-1111-2222-3333-444444444444", 3 * 86'400'000'000'000);
    Bus.Detach();
    Sim = std::make_unique<simtest::TSimProcess>(std::vector<std::string>{simtest::BinDir() + "/demo-vehicle.xml"});
    ASSERT_TRUE(Sim->Ready()) << Sim->Output();
    ASSERT_TRUE(MakeInstallation(QString::fromStdString(simtest::BinDir()), Folder.path(), {"vehicledemo"}));
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    demo.setProcessEnvironment(environment);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(Folder.filePath("vehicledemo"), {"Technician", "service", "1000"});
    ASSERT_TRUE(demo.waitForFinished(240000));
    const std::string output = demo.readAll().toStdString();
    EXPECT_EQ(demo.exitCode(), 0) << output;
    for (const char* line : {"  Engine: connected", "Read again: IdleSpeed = 1000 rpm", "Document saved as "})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

// The demonstration frees everything its windows made, charts included.
// Leak detection (in the sanitizer build) runs with the suppressions of the
// system libraries that fontconfig, D-Bus and GLib leak, but without the one
// for Qt Gui: a leak of ours whose shallow stack happens to end in Qt Gui
// passed for one of Qt's own in some runs and not in others.
TEST_F(ProgramOnBus, CommandLineDemonstrationLeaksNothing)
{
    ASSERT_TRUE(MakeInstallation(QString::fromStdString(simtest::BinDir()), Folder.path(), {"vehicledemo"}));
    const QString suppressions = Folder.filePath("system-leaks.supp");
    {
        QFile file(suppressions);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("leak:libfontconfig\nleak:libdbus\nleak:libglib\n");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0");
    environment.insert("LSAN_OPTIONS", "suppressions=" + suppressions);
    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(Folder.filePath("vehicledemo"), {"Technician", "service", "900"});
    ASSERT_TRUE(demo.waitForFinished(240000));
    const std::string output = demo.readAll().toStdString();
    EXPECT_EQ(demo.exitCode(), 0) << output;
    EXPECT_EQ(output.find("LeakSanitizer"), std::string::npos) << output;
    EXPECT_NE(output.find("Document saved as "), std::string::npos) << output;
}

// With --report, the demonstration ends by printing the document's service
// report, every section and table ticked, to a PDF file: the live module's
// values, readable (no text over text), its pictures at printer resolution.
TEST_F(ProgramOnBus, CommandLineDemonstrationPrintsTheServiceReport)
{
    ASSERT_TRUE(MakeInstallation(QString::fromStdString(simtest::BinDir()), Folder.path(), {"vehicledemo"}));
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    demo.setProcessEnvironment(environment);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    const QString pdf = Folder.filePath("service report.pdf");
    demo.start(Folder.filePath("vehicledemo"), {"--report", pdf});
    ASSERT_TRUE(demo.waitForFinished(240000));
    const std::string output = demo.readAll().toStdString();
    ASSERT_EQ(demo.exitCode(), 0) << output;
    EXPECT_NE(output.find("Service report printed to " + pdf.toStdString()), std::string::npos) << output;

    const TPdfLayout layout = ReadPdfLayout(pdf);
    ASSERT_TRUE(layout.Read) << layout.Error.toStdString();
    QStringList lines;
    for (const TPdfLine& line : layout.Lines)
        lines << line.Text;
    for (const char* expected : {"GENERAL", "MODULE INFORMATION", "CALIBRATION", "TABLES", "CURVES", "FAULTS",
                                 "MONITORING", "Part number", "/IdleSpeed", "Injection time by engine speed and load"})
        EXPECT_TRUE(lines.contains(QLatin1String(expected))) << expected << "\n" << lines.join('\n').toStdString();
    // The module's own values, as read.
    for (const char* expected : {"CA12-ENGINE-0042", "950", "0123", "Coolant"}) {
        const bool found = std::any_of(layout.Words.begin(), layout.Words.end(),
                                       [&](const TPdfWord& w) { return w.Text == QLatin1String(expected); });
        EXPECT_TRUE(found) << expected;
    }
    const QStringList overlaps = layout.OverlappingWords();
    EXPECT_TRUE(overlaps.isEmpty()) << overlaps.join('\n').toStdString();
    EXPECT_GE(layout.Pictures.size(), 3u);
    for (const TPdfPicture& picture : layout.Pictures)
        EXPECT_GE(std::min(picture.XPpi, picture.YPpi), 300) << "picture on page " << picture.Page;

    // Without a file name nothing runs.
    QProcess bare;
    bare.setProcessEnvironment(environment);
    bare.start(Folder.filePath("vehicledemo"), {"--report"});
    ASSERT_TRUE(bare.waitForFinished(60000));
    EXPECT_EQ(bare.exitCode(), 1);
}

// A damaged configuration loads as an empty network: the demonstration says
// which module it needed instead of waiting for one, and fails.
TEST_F(ProgramOnBus, CommandLineDemonstrationWithoutModulesSaysWhichItNeeded)
{
    ASSERT_TRUE(MakeInstallation(QString::fromStdString(simtest::BinDir()), Folder.path(), {"vehicledemo"}));
    const QString config = Folder.filePath("config1.dat");
    ASSERT_TRUE(QFile::remove(config));
    QFile damaged(config);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a document");
    damaged.close();
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    demo.setProcessEnvironment(environment);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(Folder.filePath("vehicledemo"), {"Technician", "service"});
    ASSERT_TRUE(demo.waitForFinished(240000));
    const std::string output = demo.readAll().toStdString();
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_NE(demo.exitCode(), 0) << output;
    EXPECT_NE(output.find("The network configuration holds no module; the road needs the module \"Engine\"."),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Waiting for the modules"), std::string::npos) << output;
}
