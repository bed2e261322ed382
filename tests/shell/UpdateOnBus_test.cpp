// The program on the demo installation against the module simulator as a
// process of its own: the Faults tab with the simulator's fault memory and
// "Clear All Faults", a calibration value typed and written, and firmware
// updates through the main window's Update command, from the document's
// update file and from a disk file, that land in the simulator's memory.
//
// KESTRUNE_E2E_SHOTS names a folder that receives pictures of the Faults tab
// and of the update dialog.
#include "shell/ChildDocument.h"
#include "shell/ChildRealTime.h"
#include "shell/ChildWorkSpace.h"
#include "shell/FormLogin.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "support/DialogRecorder.h"
#include "support/EventLoop.h"
#include "modules/DemoVehicle.h"

#include "modules/EcuCan.h"
#include "modules/FormProgress.h"
#include "modules/ThreadedScript.h"
#include "platform/canbus/TempBus.h"
#include "tree/ProgramFolder.h"
#include "tree/ThreadSafe.h"
#include "views/EcuFormUpdate.h"
#include "views/FrameEditTreeValues.h"
#include "views/FrameFaults.h"
#include "views/StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ProgramHelpers.h"

namespace {

using namespace programtest;

using UpdateOnBus = TDemoVehicleTest;

// The data records ("S2": 24-bit address) of an S-record text: address ->
// bytes.
std::map<std::uint32_t, std::vector<std::uint8_t>> DataRecords(const QByteArray& text)
{
    std::map<std::uint32_t, std::vector<std::uint8_t>> records;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("S2") || line.size() < 12)
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.mid(2));
        const int count = static_cast<std::uint8_t>(bytes[0]);
        const std::uint32_t address = (std::uint32_t(std::uint8_t(bytes[1])) << 16)
                                      | (std::uint32_t(std::uint8_t(bytes[2])) << 8) | std::uint8_t(bytes[3]);
        records[address] = std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + count);
    }
    return records;
}

// Notes the progress window as it is when the script says that the
// firmware update has ended.
class TUpdateEndWatcher : public TDialogRecorder {
public:
    QMessageBox::StandardButton Message(const TMessageRequest& request) override
    {
        if (request.Text.startsWith(QLatin1String("The firmware update has ended"))) {
            TFormProgress* progress = TThreadedScript::ProgressWindow();
            Ends.push_back({progress && progress->isVisible(), progress ? progress->Position() : -1,
                            progress ? progress->windowTitle() : QString()});
        }
        return TDialogRecorder::Message(request);
    }
    struct TEnd {
        bool ProgressShown = false;
        int Position = -1;
        QString Caption;
    };
    std::vector<TEnd> Ends;
};

} // namespace

TEST_F(UpdateOnBus, FaultsClearedValueTypedAndFirmwareSent)
{
    TUpdateEndWatcher dialogs;
    {
        TProgram program;
        TFormMain* main = StartAsTechnician(program);
        ASSERT_NE(main, nullptr);
        TChildWorkSpace* workspace = Workspace;
        QTreeWidgetItem* engineNode = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (engineNode = ConnectedModule(*workspace, "Engine")) != nullptr; }, 60));
        workspace->TreeView()->setCurrentItem(engineNode);
        main->TimerTimer();
        ASSERT_TRUE(main->Action("ActionRead")->isEnabled());
        main->Action("ActionRead")->trigger();
        TChildDocument* window = main->ActiveDocument();
        ASSERT_NE(window, nullptr);
        TECU* engine = window->Module();
        ASSERT_TRUE(engine->Opened);
        auto* kwp = dynamic_cast<TEcuKwp2000*>(engine);
        ASSERT_NE(kwp, nullptr);
        window->TimerTimer();
        QTabWidget* tabs = window->PageControl();

        // ---- Faults: the simulator's memory, active rows in bold ----
        tabs->setCurrentWidget(window->TabSheetFaults);
        QApplication::processEvents();
        TFrameFaults* faults = window->FrameFaults1;
        TStringGridManager& grid = faults->Manager();
        const int active = RowOf(grid, 0, "0123");
        const int occurred = RowOf(grid, 0, "0456");
        ASSERT_GT(active, 0);
        ASSERT_GT(occurred, 0);
        EXPECT_EQ(grid.GetCell(1, active), "Active");
        EXPECT_EQ(grid.GetCell(1, occurred), "Occured");
        for (int c = 0; c < faults->Grid()->ColCount(); ++c) {
            EXPECT_EQ(grid.GetCellMarkup(c, active), "<B>") << c;
            EXPECT_EQ(grid.GetCellMarkup(c, occurred), "") << c;
        }
        Shot(window, "faults-bold");
        // The candidate without a code in the database has it from the
        // scripts; it is not in the fault memory.
        faults->Filter()->setCurrentIndex(TFrameFaults::kFilterAll);
        const int scripted = RowOf(grid, 0, "0335");
        ASSERT_GT(scripted, 0);
        EXPECT_EQ(grid.GetCell(1, scripted), "Inactive");
        EXPECT_EQ(grid.GetCell(2, scripted), "Crankshaft position sensor intermittent");

        // "Clear All Faults" clears the occurred faults; the active one,
        // whose condition lasts, is stored again at once with its status.
        ASSERT_TRUE(faults->ClearAllButton()->isEnabled());
        dialogs.Press(QMessageBox::Yes);
        faults->ClearAllButton()->click();
        EXPECT_EQ(SimulatorFaults(*kwp), (std::map<int, int>{{0x0123, 0xE0}}));
        ASSERT_TRUE(WaitFor([&] { return grid.GetCell(1, RowOf(grid, 0, "0456")) == "Inactive"; }, 20));
        EXPECT_EQ(grid.GetCell(1, RowOf(grid, 0, "0123")), "Active");
        EXPECT_EQ(grid.GetCellMarkup(0, RowOf(grid, 0, "0123")), "<B>");
        // Nothing occurred is left to clear.
        EXPECT_FALSE(faults->ClearAllButton()->isEnabled());
        // Read Faults brings the active fault again, with its status.
        faults->Filter()->setCurrentIndex(0); // "Active and Occurred Faults"
        faults->ReadFaultsButton()->click();
        ASSERT_TRUE(WaitFor([&] { return RowOf(grid, 0, "0123") == 1 && RowOf(grid, 0, "0456") < 0; }, 20));
        EXPECT_EQ(grid.GetCell(1, 1), "Active");
        EXPECT_EQ(grid.GetCellMarkup(0, 1), "<B>");
        EXPECT_EQ(faults->Grid()->RowCount(), 2);
        EXPECT_FALSE(faults->ClearAllButton()->isEnabled());
        Shot(window, "faults-after-clear");

        // ---- Calibration: a value typed into the grid and written ----
        tabs->setCurrentWidget(window->TabSheetCalibration);
        QApplication::setActiveWindow(main);
        QApplication::processEvents();
        TFrameEditTreeValues* calibration = window->FrameCalibration1;
        const int speedRow = RowOf(calibration->Manager(), 0, "> MaxSpeed");
        ASSERT_GT(speedRow, 0);
        TStringGrid* calibrationGrid = calibration->Grid();
        calibrationGrid->setFocus();
        calibrationGrid->setCurrentCell(speedRow, 1);
        QApplication::processEvents();
        for (const char key : std::string("130")) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : calibrationGrid;
            QTest::keyClick(target, key);
        }
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : calibrationGrid, Qt::Key_Return);
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/MaxSpeed"), "130");
        main->TimerTimer();
        ASSERT_TRUE(main->Action("ActionWrite")->isEnabled());
        main->Action("ActionWrite")->trigger();
        EXPECT_EQ(ReadMemory(*kwp, 0x010002, 1), (std::vector<std::uint8_t>{130}));

        // ---- Firmware: the document's update file, then a disk file ----
        const QString diskFile = QString::fromStdString(simtest::BinDir()) + "/Update Files/CA12-ENGINE-0043.s19";
        QFile disk(diskFile);
        ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
        const auto diskRecords = DataRecords(disk.readAll());
        ASSERT_FALSE(diskRecords.empty());
        // A value changed in the document only: the read after a successful
        // update asks first, and on Yes brings the module's own value back.
        engine->SetText("/DATA/CALIBRATION/MaxSpeed", "100");
        ASSERT_EQ(engine->GetText("/DATA/CALIBRATION/MaxSpeed"), "100");
        main->TimerTimer();
        // The script console, brought to the front while the dialog was up
        // (as the platform may do when a modal window closes).
        const auto consoleToFront = [&] {
            TChildRealTime* console = main->findChild<TChildRealTime*>();
            ASSERT_NE(console, nullptr);
            auto* frame = qobject_cast<QMdiSubWindow*>(console->parentWidget());
            ASSERT_NE(frame, nullptr);
            frame->mdiArea()->setActiveSubWindow(frame);
            ASSERT_EQ(main->ActiveDocument(), nullptr);
        };
        const auto asked = [&](const QString& text) {
            int n = 0;
            for (const auto& e : dialogs.Entries())
                n += e.Text == text;
            return n;
        };
        // Named, as every question about unsaved work is.
        const QString question =
            "Document contains unsaved changes. Do you want to read the updated module again and lose them?\n" +
            QString::fromStdString(window->DocumentName());
        const QString notice = "The module has been updated: the document no longer shows its contents.";
        ASSERT_TRUE(main->Action("ActionRead")->isEnabled());
        QAction* update = main->Action("ActionUpdate");
        ASSERT_TRUE(update->isVisible());
        std::vector<std::string> listed;
        bool handled = false;
        OnNextModal([&](QWidget* modal) {
            auto* form = qobject_cast<TFormUpdate*>(modal);
            if (form) {
                for (int r = 1; r < form->Grid()->RowCount(); ++r)
                    listed.push_back(form->Manager().GetCell(0, r));
                Shot(form, "update-dialog");
                form->Grid()->SetSelection({0, 1, 5, 1});
                dialogs.Press(QMessageBox::Yes);
                form->ApplySelected();
                dialogs.ChooseFile(diskFile);
                dialogs.Press(QMessageBox::Yes);
                form->SelectUpdateFile();
                handled = true;
                dialogs.Press(QMessageBox::Yes); // read again
            }
            modal->close();
            consoleToFront();
        });
        update->trigger();
        ASSERT_TRUE(handled);
        EXPECT_EQ(asked(question), 1);
        EXPECT_EQ(dialogs.Unused(), 0); // the read itself asked nothing more
        for (const auto& e : dialogs.Entries())
            if (e.Text == question)
                EXPECT_EQ(e.DefaultButton, QMessageBox::No);
        EXPECT_EQ(main->ActiveDocument(), window);
        EXPECT_EQ(listed, (std::vector<std::string>{"CA12-ENGINE-0042A"}));
        // Each update says that it has ended, its progress window still up
        // and full.
        ASSERT_EQ(dialogs.Ends.size(), 2u);
        for (const TUpdateEndWatcher::TEnd& end : dialogs.Ends) {
            EXPECT_TRUE(end.ProgressShown);
            EXPECT_EQ(end.Position, 100);
            EXPECT_EQ(end.Caption, "Firmware update");
        }
        for (const auto& e : dialogs.Entries())
            EXPECT_NE(e.Caption, "Error") << e.Text.toStdString();
        std::vector<std::uint8_t> patch;
        for (int b = 0xA0; b <= 0xAF; ++b)
            patch.push_back(std::uint8_t(b));
        EXPECT_EQ(ReadMemory(*kwp, 0x011100, 16), patch);
        for (const auto& [address, bytes] : diskRecords)
            EXPECT_EQ(ReadMemory(*kwp, address, int(bytes.size())), bytes) << std::hex << address;
        // Nothing of the disk file stays in the document.
        EXPECT_EQ(engine->Find("/FILES/TempUpdate.s19", false), nullptr);
        EXPECT_NE(engine->Find("/FILES/CA12-ENGINE-0042A/DATA", false), nullptr);
        // Read again after the update (the database's DownAfterUpdate).
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/MaxSpeed"), "130");


        // Unsaved edits again, and "No": the document stays as it was and
        // the user is told that the module has changed.
        engine->SetText("/DATA/CALIBRATION/MaxSpeed", "100");
        main->TimerTimer();
        handled = false;
        OnNextModal([&](QWidget* modal) {
            if (auto* form = qobject_cast<TFormUpdate*>(modal)) {
                form->Grid()->SetSelection({0, 1, 5, 1});
                dialogs.Press(QMessageBox::Yes);
                form->ApplySelected();
                handled = form->Updated;
                dialogs.Press(QMessageBox::No); // keep the document
            }
            modal->close();
            consoleToFront();
        });
        update->trigger();
        ASSERT_TRUE(handled);
        EXPECT_EQ(asked(question), 2);
        EXPECT_EQ(asked(notice), 1);
        EXPECT_EQ(dialogs.Last().Caption, "Information");
        EXPECT_EQ(dialogs.Last().Icon, QMessageBox::Information);
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/MaxSpeed"), "100");
        EXPECT_EQ(main->ActiveDocument(), window);

        // With DownAfterUpdate "false" the document stays as it was.
        {
            TGlobalLock lock;
            ASSERT_TRUE(engine->WriteBool("/OPTIONS/DownAfterUpdate", false, true));
        }
        engine->SetText("/DATA/CALIBRATION/MaxSpeed", "100");
        main->TimerTimer();
        handled = false;
        OnNextModal([&](QWidget* modal) {
            if (auto* form = qobject_cast<TFormUpdate*>(modal)) {
                form->Grid()->SetSelection({0, 1, 5, 1});
                dialogs.Press(QMessageBox::Yes);
                form->ApplySelected();
                handled = form->Updated;
            }
            modal->close();
        });
        update->trigger();
        ASSERT_TRUE(handled);
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/MaxSpeed"), "100");
    }
    for (const auto& e : dialogs.Entries())
        EXPECT_NE(e.Caption, "Error") << e.Text.toStdString();
}
