// vehicledemo: the README's road through the program itself, for a machine
// without a display. It starts the program on the installation beside it
// (the same start-up as Kestrune, windows drawn off screen), logs on, waits
// until the workspace shows the engine module connected by its test script,
// reads it with the main window's Read command, prints what each tab shows,
// clears an occurred fault, changes the idle speed in the Calibration tab,
// writes it with the Write command, reads again and saves the document in
// "Ecu Files" with the Save command. With --report FILE.pdf it then prints
// the service report of the document through File > Print, every section
// and table ticked, to that PDF file.
//
//   vehicledemo [--report FILE.pdf] [USER [PASSWORD [IDLE SPEED]]]
//                                                   (default: Technician service 950)
//
// Boxes are printed and answered with their default button; the save dialog
// is answered with "Ecu Files/vehicledemo.ecu". The exit code is 0 when
// every step succeeded.
#include "shell/ChildDocument.h"
#include "shell/ChildWorkSpace.h"
#include "shell/FormLogin.h"
#include "shell/FormPrint.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "shell/WorkSpace.h"

#include "modules/Ecu.h"
#include "modules/NetworkConfig.h"
#include "tree/DbTreeConfig.h"
#include "tree/Dialogs.h"
#include "tree/ProgramFolder.h"
#include "tree/TextCodec.h"
#include "views/EcuFrameTablesCalib.h"
#include "views/FrameEditTreeValues.h"
#include "views/FrameFaults.h"
#include "views/FrameInformation.h"
#include "views/FrameMonitoring.h"
#include "views/StringGrid.h"
#include "views/report/Report.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Boxes become lines on the console, answered with their default; file
// dialogs are answered with the path given beforehand.
class TConsoleDialogs : public TDialogService {
public:
    QString NextFile;

    QMessageBox::StandardButton Message(const TMessageRequest& request) override
    {
        std::printf("  [%s] %s\n", FromQt(request.Caption).c_str(), FromQt(request.Text).c_str());
        if (request.Caption == "Error")
            ++Errors;
        return request.DefaultButton != QMessageBox::NoButton ? request.DefaultButton
               : request.Buttons & QMessageBox::Yes           ? QMessageBox::Yes
                                                               : QMessageBox::Ok;
    }
    bool Input(const TInputRequest&, QString&) override { return false; }
    bool ChooseFile(const TFileRequest&, QString& path, int& filterIndex) override
    {
        path = NextFile;
        filterIndex = 1;
        NextFile.clear();
        return !path.isEmpty();
    }
    int Errors = 0;
};

bool WaitFor(const std::function<bool()>& done, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

int Fail(const std::string& step)
{
    std::printf("%s failed.\n", step.c_str());
    return 1;
}

// Prints the rows of a grid, columns separated by " | ".
void PrintGrid(TStringGrid* grid, int firstRow = 0)
{
    for (int r = firstRow; r < grid->RowCount(); ++r) {
        std::string line = "   ";
        for (int c = 0; c < grid->ColCount(); ++c)
            line += (c ? " | " : " ") + FromQt(grid->Cell(c, r));
        std::printf("%s\n", line.c_str());
    }
}

QTreeWidgetItem* ModuleNode(TChildWorkSpace& workspace, const QString& caption)
{
    for (QTreeWidgetItemIterator it(workspace.TreeView()); *it; ++it)
        if ((*it)->text(0) == caption && TChildWorkSpace::ImageOf(*it) == TChildWorkSpace::imgModuleConnected)
            return *it;
    return nullptr;
}

// File > Print on the active document: the print dialog, shown modally, is
// answered once it shows: every section and every table ticked, the report
// built and saved as a PDF file, the dialog closed. False when the dialog
// never showed or the file could not be written.
bool PrintReport(TFormMain& main, const QString& pdf)
{
    bool saved = false;
    bool shown = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* form = qobject_cast<TFormPrint*>(QApplication::activeModalWidget());
        if (!form || !form->isVisible())
            return;
        answer.stop();
        shown = true;
        for (QCheckBox* box : {form->CheckBoxPrintCalibration, form->CheckBoxPrintCurves, form->CheckBoxPrintFault,
                               form->CheckBoxPrintMonitoring})
            box->setChecked(true);
        form->ButtonSelectAll->click();
        form->BuildReport();
        saved = Report && Report->SaveToPdf(FromQt(pdf));
        form->BitBtnCancelPrint->click();
    });
    answer.start(50);
    QAction* print = main.Action("ActionPrint");
    if (!print || !print->isVisible() || !print->isEnabled())
        return false;
    print->trigger();
    return shown && saved;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display the program's windows are drawn off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QString reportFile;
    std::vector<QString> arguments;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--report")) {
            if (i + 1 >= argc)
                return Fail("Reading the command line (--report needs a file name)");
            reportFile = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        } else {
            arguments.push_back(argument);
        }
    }
    auto argument = [&arguments](std::size_t i, const char* fallback) {
        return i < arguments.size() ? arguments[i] : QString::fromLatin1(fallback);
    };
    const QString user = argument(0, "Technician");
    const QString password = argument(1, "service");
    const QString idleSpeed = argument(2, "950");
    TConsoleDialogs dialogs;
    SetDialogService(&dialogs);
    struct TRestore {
        ~TRestore() { SetDialogService(nullptr); }
    } restore;
    int result = 0;
    {
        TProgram program;
        // The logon, answered as the technician does once it shows.
        QTimer logon;
        QObject::connect(&logon, &QTimer::timeout, [&] {
            auto* login = qobject_cast<TFormLogin*>(QApplication::activeModalWidget());
            if (!login || !login->isVisible())
                return;
            logon.stop();
            std::printf("Logon as %s\n", FromQt(user).c_str());
            login->ComboBoxUser->setCurrentIndex(login->ComboBoxUser->findText(user));
            login->EditPassword->setText(password);
            login->BitBtnOK->click();
            if (login->isVisible())
                login->reject();
        });
        logon.start(50);
        if (!program.Start(std::string(), false))
            return Fail("Logon");
        TFormMain* main = program.Main();
        main->resize(1200, 800);
        auto* workspace = main->findChild<TChildWorkSpace*>();
        if (!workspace)
            return Fail("Opening the workspace window");

        // A damaged configuration loads as an empty network: no module
        // would ever connect, so there is nothing to wait for.
        if (!NetworkConfigs || TNetworkConfigView(*NetworkConfigs->Current()).Ecus().empty()) {
            std::printf("The network configuration holds no module; the road needs the module \"Engine\".\n");
            return Fail("Connecting the engine module");
        }
        // The engine's test script connects it and gives it its name.
        std::printf("Waiting for the modules on the interface...\n");
        QTreeWidgetItem* engineNode = nullptr;
        // Both modules of the demo vehicle connect within a second or two of
        // each other; the road needs the engine, the list shows both.
        constexpr int kConnectSeconds = 60;
        WaitFor([&] {
            engineNode = ModuleNode(*workspace, "Engine");
            return engineNode && ModuleNode(*workspace, "Dashboard");
        }, kConnectSeconds);
        if (!engineNode) {
            std::printf("The module \"Engine\" did not connect within %d s (is the simulator running?).\n",
                        kConnectSeconds);
            return Fail("Connecting the engine module");
        }
        for (QTreeWidgetItemIterator it(workspace->TreeView()); *it; ++it)
            if (TChildWorkSpace::ImageOf(*it) == TChildWorkSpace::imgModuleConnected)
                std::printf("  %s: connected\n", FromQt((*it)->text(0)).c_str());

        // Read.
        workspace->TreeView()->setCurrentItem(engineNode);
        main->TimerTimer();
        std::printf("Read\n");
        main->Action("ActionRead")->trigger();
        TChildDocument* window = main->ActiveDocument();
        if (!window || !window->Module()->Opened)
            return Fail("Read");
        window->TimerTimer();
        std::printf("Document window \"%s\"\n", FromQt(window->windowTitle()).c_str());
        std::printf(" Information:\n");
        PrintGrid(window->FrameInformation1->ModuleGrid());
        std::printf(" Calibration (first rows):\n");
        TStringGridManager& calibration = window->FrameCalibration1->Manager();
        for (int r = 1; r < 6 && r < calibration.Grid()->RowCount(); ++r)
            std::printf("    %s = %s %s\n", calibration.GetCell(0, r).c_str(), calibration.GetCell(1, r).c_str(),
                        calibration.GetCell(2, r).c_str());

        // Live values: two samples of the Monitoring tab a second apart.
        TFrameMonitoring* monitoring = window->FrameMonitoring1;
        for (int sample = 0; sample < 2; ++sample) {
            WaitFor([] { return false; }, 1);
            std::printf(" Monitoring:");
            for (TStringGridManager* list : {&monitoring->ManagerLeft, &monitoring->ManagerRight})
                for (int r = 1; r < list->Grid()->RowCount(); ++r)
                    std::printf("  %s %s %s", list->GetCell(0, r).c_str(), list->GetCell(1, r).c_str(),
                                list->GetCell(2, r).c_str());
            std::printf("\n");
        }
        TFrameTablesCalib* tables = window->FrameTablesCalib1;
        std::printf(" Tables: %s, working point at %s %s\n", tables->LegendManager.GetCell(1, 0).c_str(),
                    tables->LegendManager.GetCell(3, 0).c_str(), tables->LegendManager.GetCell(2, 0).c_str());

        // Faults, and "Clear Fault" on the first occurred one.
        TFrameFaults* faults = window->FrameFaults1;
        std::printf(" Faults:\n");
        PrintGrid(faults->Grid());
        for (int r = 1; r < faults->Grid()->RowCount(); ++r) {
            if (faults->Manager().GetCell(1, r) != "Occured")
                continue;
            std::printf("Clear Fault %s\n", faults->Manager().GetCell(0, r).c_str());
            faults->Grid()->setCurrentCell(r, 0);
            emit faults->Grid()->cellClicked(r, 0);
            faults->ClearFaultButton()->click();
            WaitFor([] { return false; }, 1);
            PrintGrid(faults->Grid(), 1);
            break;
        }

        // Write a changed idle speed.
        int idleRow = -1;
        for (int r = 0; r < calibration.Grid()->RowCount() && idleRow < 0; ++r)
            if (calibration.GetCell(0, r) == "> IdleSpeed")
                idleRow = r;
        if (idleRow < 0 || !calibration.TrySetCell(1, idleRow, FromQt(idleSpeed)))
            return Fail("Changing the idle speed");
        std::printf("IdleSpeed set to %s; Write\n", calibration.GetCell(1, idleRow).c_str());
        main->TimerTimer();
        const int errors = dialogs.Errors;
        main->Action("ActionWrite")->trigger();
        if (dialogs.Errors != errors)
            return Fail("Write");
        std::printf("  calibration checksum %s\n", window->Module()->GetText("ChecksumCalibration").c_str());

        // Read again, and save.
        main->Action("ActionRead")->trigger();
        if (dialogs.Errors != errors)
            return Fail("Reading again");
        std::printf("Read again: IdleSpeed = %s\n", window->Module()->GetTextWithUnits("/DATA/CALIBRATION/IdleSpeed").c_str());
        const QString saved = ProgramPath(QStringLiteral("Ecu Files/vehicledemo.ecu"));
        dialogs.NextFile = saved;
        main->Action("FileSave")->trigger();
        if (dialogs.Errors != errors)
            return Fail("Save");
        std::printf("Document saved as %s\n", FromQt(saved).c_str());
        if (!reportFile.isEmpty()) {
            main->TimerTimer();
            if (!PrintReport(*main, reportFile) || dialogs.Errors != errors)
                return Fail("Printing the report");
            std::printf("Service report printed to %s\n", FromQt(reportFile).c_str());
        }
        result = dialogs.Errors == 0 ? 0 : 1;
    }
    return result;
}
