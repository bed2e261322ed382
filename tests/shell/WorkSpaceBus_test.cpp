// The workspace window and the main window's module commands on the demo
// installation with the simulated adapters and the module simulator: the
// board lines and HWSN, module names and variable lines, a hidden module's
// refresh request, double-clicks, the selection across ticks and across a
// reload of the network, and Read, Read All and Write on module documents.
#include "shell/ChildDocument.h"
#include "shell/ChildRealTime.h"
#include "shell/ChildWorkSpace.h"
#include "shell/MainForm.h"
#include "shell/Users.h"
#include "shell/WorkSpace.h"

#include "PictureHelpers.h"
#include "ShellFixture.h"
#include "tree/DbTreeDocument.h"
#include "modules/BoardProxy.h"
#include "modules/DemoVehicle.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/inputs/FrameCanvasInputs.h"
#include "modules/EcuCan.h"
#include "platform/canbus/TempBus.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/EcuScript.h"
#include "modules/Network.h"
#include "modules/ScriptList.h"
#include "platform/script/Variant.h"
#include "tree/DbTree.h"
#include "tree/ThreadSafe.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

constexpr const char* kReadQuestion = "Document contains unsaved changes. Do you want to read it again and lose them?";

// The standard adapters, the Dearborn one unplugged.
std::string Adapters()
{
    std::string text = simtest::kStandardAdapters;
    const std::string plugged = "devices = 150:250\npresent = yes";
    const std::size_t at = text.find(plugged);
    if (at != std::string::npos)
        text.replace(at, plugged.size(), "devices = 150:250\npresent = no");
    return text;
}

class WorkSpaceOnBus : public TShellFolderTest {
protected:
    void SetUp() override
    {
        TShellFolderTest::SetUp();
        const std::string bin = simtest::BinDir();
        Bus = std::make_unique<simtest::TTempBus>(Adapters());
        Sim = std::make_unique<simtest::TSimProcess>(std::vector<std::string>{bin + "/demo-vehicle.xml"});
        ASSERT_TRUE(Sim->Ready()) << Sim->Output();
        // The installation's libraries and databases, read where they are;
        // users.dat and the configuration are this test's own.
        const QDir from(QString::fromStdString(bin));
        for (const QString& name : from.entryList({"*.dll"}, QDir::Files))
            ASSERT_TRUE(QFile::link(from.filePath(name), Folder.filePath(name)));
        ASSERT_TRUE(QFile::link(from.filePath("Databases"), Folder.filePath("Databases")));
        // The demo's configuration, with test commands that leave the
        // modules' Connected, Caption and Locked to this test (the demo's
        // own keep them up to date every second).
        {
            TDbTreeDocument config;
            ASSERT_TRUE(config.LoadFromFile(DemoFolder() + "/config1.dat")) << config.ErrorText();
            TDbNode* network = config.Find("/NETWORK", false);
            ASSERT_TRUE(network);
            for (int i = 0; i < network->Count(); ++i)
                if (TDbNode* test = network->Items(i)->Name() == "ECU" ? network->Items(i)->Find("TEST", false) : nullptr)
                    test->SetValue("Test");
            ASSERT_TRUE(config.SaveToFile(Path("config1.dat"), true, true)) << config.ErrorText();
        }
        WriteDocument("users.dat", "<USERS><USER><NAME>Administrator</NAME><BOARD_NAME>USB LINK CAN #1</BOARD_NAME>"
                                   "</USER><USER><NAME>Tech</NAME></USER></USERS>");
        Space = std::make_unique<TWorkSpace>();
        Space->SelectUser(0);

        TFormMain::TDialogs dialogs;
        dialogs.VciInformation = [this] { ++VciShown; };
        // Firmware: the command is shown and enabled by the module's state.
        dialogs.Update = [](TECU*) { return false; };
        dialogs.WorkSpaceWindow = [this](TFormMain* frame) {
            auto* window = new TChildWorkSpace;
            window->ShowVci = [this] { ++VciShown; };
            window->NewDocument = [frame] { return frame->NewDocumentWindow(); };
            frame->AddWindow(window);
            return window;
        };
        Main = std::make_unique<TFormMain>(dialogs);
        Main->resize(1000, 700);
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
        ASSERT_NE(WorkSpaceWindow, nullptr);
        Window = WorkSpaceWindow;
        ASSERT_TRUE(GlobalNetwork->Loaded());
        ASSERT_TRUE(WaitFor([] { return GlobalNetwork->Count() == 2; }, 60, [this] { Tick(); }))
            << "boards: " << GlobalNetwork->BoardCount();
        Engine = GlobalNetwork->Items(0);
        Dashboard = GlobalNetwork->Items(1);
        // The demo's module scripts leave their caption to the network; as
        // a module script would, they name their modules.
        SetScriptVariable(Engine, "Caption", cscript::Variant("Engine"));
        SetScriptVariable(Dashboard, "Caption", cscript::Variant("Dashboard"));
    }
    void TearDown() override
    {
        Main.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Space.reset();
        Sim.reset();
        Bus.reset();
        TShellFolderTest::TearDown();
    }

    // One turn of the network and of the workspace window.
    void Tick()
    {
        GlobalNetwork->Tick();
        Window->TimerTimer();
    }
    bool TickUntil(const std::function<bool()>& done, int seconds = 30)
    {
        return WaitFor(done, seconds, [this] { Tick(); });
    }
    // The module engine's own variable, handed to the shared variables by
    // the engine's next run.
    static void SetScriptVariable(TECU* module, const char* name, const cscript::Variant& value)
    {
        module->CfgScript->SetVariable(name, value);
    }
    bool Connect(TECU* module)
    {
        SetScriptVariable(module, "Connected", cscript::Variant(true));
        return TickUntil([module] { return module->Connected.load(); });
    }

    QTreeWidgetItem* Interfaces() const { return Window->TreeView()->topLevelItem(0); }
    QTreeWidgetItem* CurrentBoardNode() const
    {
        for (int i = 0; i < Interfaces()->childCount(); ++i)
            if (Interfaces()->child(i)->text(0).startsWith("NEXIQ - USB LINK CAN #1"))
                return Interfaces()->child(i);
        return nullptr;
    }
    QTreeWidgetItem* ModuleNode(const QString& text) const
    {
        QTreeWidgetItem* board = CurrentBoardNode();
        for (int i = 0; board && i < board->childCount(); ++i)
            if (board->child(i)->text(0) == text)
                return board->child(i);
        return nullptr;
    }
    static QStringList Texts(const QTreeWidgetItem* node)
    {
        QStringList texts;
        for (int i = 0; node && i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    }
    int DocumentCount() const { return DocumentWindows ? static_cast<int>(DocumentWindows->size()) : 0; }

    std::unique_ptr<simtest::TTempBus> Bus;
    std::unique_ptr<simtest::TSimProcess> Sim;
    std::unique_ptr<TWorkSpace> Space;
    std::unique_ptr<TFormMain> Main;
    TChildWorkSpace* Window = nullptr;
    TECU* Engine = nullptr;
    TECU* Dashboard = nullptr;
    int VciShown = 0;
};

} // namespace

TEST_F(WorkSpaceOnBus, BoardsModulesVariablesAndHwsn)
{
    // The stand-in adapters of this family report no serial; other families
    // do: the PDM none, the current board "N/A", the second link a real one.
    for (int i = 0; i < GlobalNetwork->BoardCount(); ++i) {
        TBoard* board = GlobalNetwork->Boards(i);
        if (board->Name == "USB LINK CAN #1")
            board->Serial = "N/A";
        else if (board->Name == "USB LINK CAN #2")
            board->Serial = " UL-2 ";
    }
    Window->RefreshTree(true, false);
    // Board lines: vendor - name [serial] (Offline); the current one bold
    // and expanded. HWSN skips the current board's "N/A" and the PDM's empty
    // serial for the first real one, trimmed.
    const QStringList boards = Texts(Interfaces());
    EXPECT_TRUE(boards.contains("NEXIQ - PDM")) << boards.join(" | ").toStdString();
    EXPECT_TRUE(boards.contains("NEXIQ - USB LINK CAN #1 [N/A]")) << boards.join(" | ").toStdString();
    EXPECT_TRUE(boards.contains("NEXIQ - USB LINK CAN #2 [ UL-2 ]")) << boards.join(" | ").toStdString();
    for (const QString& line : boards)
        EXPECT_FALSE(line.endsWith(" (Offline)")) << line.toStdString();
    ASSERT_NE(CurrentBoardNode(), nullptr);
    EXPECT_TRUE(CurrentBoardNode()->font(0).bold());
    EXPECT_TRUE(CurrentBoardNode()->isExpanded());
    EXPECT_EQ(TChildWorkSpace::ImageOf(CurrentBoardNode()), TChildWorkSpace::imgBoard);
    EXPECT_EQ(HwsnText, "UL-2");
    Tick();
    {
        TGlobalLock lock;
        EXPECT_EQ(Engine->Scripts->Variables()->ReadString("HWSN", ""), "UL-2");
    }

    // Modules under the current board, by caption; not connected yet.
    ASSERT_TRUE(TickUntil([this] { return Texts(CurrentBoardNode()) == QStringList({"Engine", "Dashboard"}); }))
        << Texts(CurrentBoardNode()).join(" | ").toStdString();
    EXPECT_EQ(TChildWorkSpace::ImageOf(ModuleNode("Engine")), TChildWorkSpace::imgModuleOffline);
    // Each listed module's script list reaches the script console.
    TChildRealTime* console = Window->RealTime();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->ListCount(), 2);
    const std::vector<TThreadedScript*> known = console->Engines();
    for (TECU* module : {Engine, Dashboard})
        for (int i = 0; i < module->Scripts->Count(); ++i)
            EXPECT_NE(std::find(known.begin(), known.end(), module->Scripts->Items(i)), known.end()) << i;
    ASSERT_TRUE(Connect(Engine));
    ASSERT_TRUE(TickUntil([this] {
        return TChildWorkSpace::ImageOf(ModuleNode("Engine")) == TChildWorkSpace::imgModuleConnected;
    }));

    // A module whose caption the script empties shows "ECU[index]".
    SetScriptVariable(Dashboard, "Caption", cscript::Variant(std::string()));
    ASSERT_TRUE(TickUntil([this] { return ModuleNode("ECU[1]") != nullptr; }))
        << Texts(CurrentBoardNode()).join(" | ").toStdString();

    // Custom variable lines, in child order, and trimmed when one goes.
    Engine->Scripts->WriteVariable("Speed", "42");
    Engine->Scripts->WriteVariable("Gear", "3");
    ASSERT_TRUE(TickUntil([this] {
        return Texts(ModuleNode("Engine")) == QStringList({"Speed: 42", "Gear: 3"});
    })) << Texts(ModuleNode("Engine")).join(" | ").toStdString();
    EXPECT_EQ(TChildWorkSpace::ImageOf(ModuleNode("Engine")->child(0)), TChildWorkSpace::imgVariable);
    Screenshot(*Main, "WorkSpaceOnBus");
    {
        TGlobalLock lock;
        TDbNode* gear = Engine->Scripts->Variables()->FindRelative("Gear", false);
        ASSERT_NE(gear, nullptr);
        gear->Delete();
    }
    Window->Refresh = true;
    Tick();
    EXPECT_EQ(Texts(ModuleNode("Engine")), QStringList({"Speed: 42"}));

    // A hidden module is not listed, but its connection change still asks
    // its document window to redraw.
    Dashboard->Visible = false;
    Window->Rebuild = true;
    Tick();
    EXPECT_EQ(Texts(CurrentBoardNode()), QStringList({"Engine"}));
    {
        TGlobalLock lock;
        Dashboard->RefreshPending = false;
    }
    ASSERT_TRUE(Connect(Dashboard));
    Window->RefreshTree(false, true);
    TGlobalLock lock;
    EXPECT_TRUE(Dashboard->RefreshPending);
}

TEST_F(WorkSpaceOnBus, DoubleClickOnModulesAndBoards)
{
    ASSERT_TRUE(TickUntil([this] { return ModuleNode("Engine") != nullptr; }));
    // Not connected, no document: nothing.
    Window->TreeViewDblClick(ModuleNode("Engine"));
    EXPECT_EQ(DocumentCount(), 0);

    // Connected, but a busy command holds the flag: no read starts.
    ASSERT_TRUE(Connect(Engine));
    ASSERT_TRUE(GlobalThreadSafe->BeginBusy(false));
    Window->TreeViewDblClick(ModuleNode("Engine"));
    EXPECT_EQ(DocumentCount(), 0);
    GlobalThreadSafe->EndBusy();

    // A read that ends in an exception lets the flag go all the same.
    const TChildWorkSpace::TNewDocument newDocument = Window->NewDocument;
    Window->NewDocument = []() -> TChildDocument* { throw std::runtime_error("no window"); };
    EXPECT_THROW(Window->TreeViewDblClick(ModuleNode("Engine")), std::runtime_error);
    EXPECT_TRUE(GlobalThreadSafe->BeginBusy(false)) << "the flag was released";
    GlobalThreadSafe->EndBusy();
    Window->NewDocument = newDocument;

    // Free: a document window reads the module.
    Window->TreeViewDblClick(ModuleNode("Engine"));
    ASSERT_EQ(DocumentCount(), 1) << Dialogs.Last().Text.toStdString();
    TChildDocument* document = DocumentWindows->front();
    EXPECT_EQ(document->Document->GetEcu(), Engine);
    EXPECT_TRUE(Engine->Opened);
    EXPECT_EQ(Engine->GetText("/DATA/CALIBRATION/IdleSpeed"), "800");
    EXPECT_TRUE(GlobalThreadSafe->BeginBusy(false)) << "the flag was released";
    GlobalThreadSafe->EndBusy();
    // Opened: the same window comes to the front, no second one.
    Main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(Window->parentWidget()));
    Window->TreeViewDblClick(ModuleNode("Engine"));
    EXPECT_EQ(DocumentCount(), 1);
    EXPECT_EQ(Main->ActiveDocument(), document);

    // The current board opens the interface information.
    Window->TreeViewDblClick(CurrentBoardNode());
    EXPECT_EQ(VciShown, 1);
    // A board that went away is listed "(Offline)" with its own picture; a
    // double-click on it does nothing, not even the refusal.
    TBoard* pdm = nullptr;
    for (int i = 0; i < GlobalNetwork->BoardCount(); ++i)
        if (GlobalNetwork->Boards(i)->Name == "PDM")
            pdm = GlobalNetwork->Boards(i);
    ASSERT_NE(pdm, nullptr);
    pdm->Present = false;
    Window->RefreshTree(false, false);
    QTreeWidgetItem* offline = nullptr;
    for (int i = 0; i < Interfaces()->childCount(); ++i)
        if (Interfaces()->child(i)->text(0).startsWith("NEXIQ - PDM"))
            offline = Interfaces()->child(i);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->text(0), "NEXIQ - PDM (Offline)");
    EXPECT_EQ(TChildWorkSpace::ImageOf(offline), TChildWorkSpace::imgBoardOffline);
    const int boxes = Dialogs.Count();
    Window->TreeViewDblClick(offline);
    EXPECT_EQ(Dialogs.Count(), boxes);
    EXPECT_EQ(VciShown, 1);
    EXPECT_EQ(GlobalNetwork->CurrentBoard->Name, "USB LINK CAN #1");
    pdm->Present = true;
    Window->RefreshTree(false, false);
    // Another board while a document is open: refused.
    QTreeWidgetItem* other = nullptr;
    for (int i = 0; i < Interfaces()->childCount(); ++i)
        if (Interfaces()->child(i)->text(0).startsWith("NEXIQ - USB LINK CAN #2"))
            other = Interfaces()->child(i);
    ASSERT_NE(other, nullptr);
    Window->TreeViewDblClick(other);
    EXPECT_EQ(Dialogs.Last().Text, "All documents must be closed if you want to change the configuration.");
    EXPECT_EQ(GlobalNetwork->CurrentBoard->Name, "USB LINK CAN #1");

    // With every document closed the board becomes current and is kept as
    // the user's board.
    Main->MdiArea()->closeAllSubWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(DocumentCount(), 0);
    for (int i = 0; i < Interfaces()->childCount(); ++i)
        if (Interfaces()->child(i)->text(0).startsWith("NEXIQ - USB LINK CAN #2"))
            other = Interfaces()->child(i);
    Window->TreeViewDblClick(other);
    EXPECT_EQ(GlobalNetwork->CurrentBoard->Name, "USB LINK CAN #2");
    EXPECT_EQ(UserList->Current()->ReadString(UserKeys::kBoardName, ""), "USB LINK CAN #2");
}

// The selection holds its module across ticks; a reload of the network lets
// it go (Read then does nothing), and the module of the same name is
// selected again when it comes back (Read then reads the new module).
TEST_F(WorkSpaceOnBus, SelectionAcrossTicksAndReload)
{
    ASSERT_TRUE(Connect(Engine));
    ASSERT_TRUE(TickUntil([this] { return ModuleNode("Engine") != nullptr; }));
    QTreeWidgetItem* node = ModuleNode("Engine");
    Window->TreeView()->setCurrentItem(node);
    ASSERT_EQ(SelectedModule.Get(), Engine);
    for (int i = 0; i < 4; ++i)
        Tick();
    EXPECT_EQ(SelectedModule.Get(), Engine);
    EXPECT_EQ(Window->TreeView()->currentItem(), node);
    Main->TimerTimer();
    EXPECT_TRUE(Main->Action("ActionRead")->isEnabled());

    // The network lets its modules go: so does the selection, keeping the
    // name; Read then does nothing.
    GlobalNetwork->Clear();
    EXPECT_EQ(GlobalNetwork->Count(), 0);
    EXPECT_EQ(SelectedModule.Get(), nullptr);
    EXPECT_EQ(SelectedModule.Name(), "Engine");
    // The network reports its change before it is loaded again: the
    // module's node goes, the name stays.
    GlobalNetwork->OnChange(false, true);
    EXPECT_EQ(ModuleNode("Engine"), nullptr);
    EXPECT_EQ(SelectedModule.Name(), "Engine");
    Main->TimerTimer();
    EXPECT_FALSE(Main->Action("ActionRead")->isEnabled());
    Main->ActionRead();
    EXPECT_EQ(DocumentCount(), 0);
    EXPECT_EQ(Dialogs.Count(), 0) << Dialogs.Last().Text.toStdString();

    // Reloaded: the module of the same name is selected again, on its node.
    GlobalNetwork->Load(GlobalNetwork->Config);
    ASSERT_TRUE(TickUntil([] { return GlobalNetwork->Count() == 2; }));
    TECU* engine = GlobalNetwork->Items(0);
    ASSERT_TRUE(TickUntil([engine] { return SelectedModule.Get() == engine; }));
    EXPECT_EQ(Window->TreeView()->currentItem(), ModuleNode("Engine"));
    SetScriptVariable(engine, "Caption", cscript::Variant("Engine"));
    ASSERT_TRUE(Connect(engine));
    Main->TimerTimer();
    ASSERT_TRUE(Main->Action("ActionRead")->isEnabled());
    Main->Action("ActionRead")->trigger();
    ASSERT_EQ(DocumentCount(), 1);
    EXPECT_EQ(DocumentWindows->front()->Document->GetEcu(), engine);
    EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/IdleSpeed"), "800");

    // Another node kind forgets the selection and its name.
    Window->TreeView()->setCurrentItem(Window->TreeView()->topLevelItem(1)->child(0));
    EXPECT_EQ(SelectedModule.Get(), nullptr);
    EXPECT_TRUE(SelectedModule.Name().empty());
}

// Read, Read All and Write from the main window on module documents, and the
// enabling rules that follow the module's state.
TEST_F(WorkSpaceOnBus, ModuleDocumentCommands)
{
    ASSERT_TRUE(Connect(Engine));
    Main->TimerTimer();
    EXPECT_TRUE(Main->Action("ActionReadAll")->isEnabled());

    Main->Action("ActionReadAll")->trigger();
    ASSERT_EQ(DocumentCount(), 1) << "only the connected module";
    TChildDocument* document = DocumentWindows->front();
    EXPECT_EQ(document->Document->GetEcu(), Engine);
    Main->TimerTimer();
    ASSERT_EQ(Main->ActiveDocument(), document);
    for (const char* name : {"ActionRead", "ActionWrite", "ActionUpdate", "FileImport", "FileSave"})
        EXPECT_TRUE(Main->Action(name)->isEnabled()) << name;

    // Write: the changed value reaches the module's memory.
    Engine->SetFloat("/DATA/CALIBRATION/IdleSpeed", 950);
    Main->Action("ActionWrite")->trigger();
    EXPECT_EQ(Dialogs.Count(), 0) << Dialogs.Last().Text.toStdString();
    EXPECT_EQ(ReadMemory(*dynamic_cast<TEcuCan*>(Engine), 0x010000, 2), (std::vector<std::uint8_t>{0x03, 0xB6}));
    // Read again from the module, the change of 700 given up: the written
    // value.
    Engine->SetFloat("/DATA/CALIBRATION/IdleSpeed", 700);
    Dialogs.Press(QMessageBox::Yes);
    Main->Action("ActionRead")->trigger();
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Text.toStdString(), std::string(kReadQuestion) + "\nEngine");
    EXPECT_EQ(Engine->GetText("/DATA/CALIBRATION/IdleSpeed"), "950");

    // Locked: Read, Write and Import are disabled; Save stays.
    SetScriptVariable(Engine, "Locked", cscript::Variant(true));
    ASSERT_TRUE(TickUntil([this] { return Engine->Locked.load(); }));
    Main->TimerTimer();
    for (const char* name : {"ActionRead", "ActionWrite", "ActionUpdate", "FileImport"})
        EXPECT_FALSE(Main->Action(name)->isEnabled()) << name;
    EXPECT_TRUE(Main->Action("FileSave")->isEnabled());
    // Read All also reads locked modules; the old windows are closed first.
    Main->Action("ActionReadAll")->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(DocumentCount(), 1);
}

// Read replaces the document with what the module holds. Unsaved changes, an
// edit still open in a dashboard spin box among them, are asked about first
// on every road of the command, the question saying what a Yes does and No the
// answer to Enter: No reads nothing and keeps the change, Yes reads.
TEST_F(WorkSpaceOnBus, ReadAsksBeforeUnsavedChangesAreLost)
{
    RegisterDashboardKinds();
    ASSERT_TRUE(Connect(Engine));
    ASSERT_TRUE(TickUntil([this] { return ModuleNode("Engine") != nullptr; }));
    Window->TreeView()->setCurrentItem(ModuleNode("Engine"));
    ASSERT_EQ(SelectedModule.Get(), Engine);
    Window->TreeViewDblClick(ModuleNode("Engine"));
    ASSERT_EQ(DocumentCount(), 1) << Dialogs.Last().Text.toStdString();
    TChildDocument* document = DocumentWindows->front();
    auto* documentWindow = qobject_cast<QMdiSubWindow*>(document->parentWidget());
    auto* workspaceWindow = qobject_cast<QMdiSubWindow*>(Window->parentWidget());
    ASSERT_TRUE(documentWindow && workspaceWindow);
    Main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));

    QAction* read = Main->Action("ActionRead");
    QToolButton* button = nullptr;
    for (QToolButton* b : Main->findChildren<QToolButton*>())
        if (b->defaultAction() == read)
            button = b;
    ASSERT_NE(button, nullptr);
    QAction* menuItem = nullptr;
    for (QAction* top : Main->menuBar()->actions())
        if (top->menu() && top->text() == "&Control Module")
            for (QAction* item : top->menu()->actions())
                if (item->text() == "&Read")
                    menuItem = item;
    ASSERT_NE(menuItem, nullptr);

    struct TRoad {
        const char* Name;
        std::function<void()> Read;
    };
    const TRoad roads[] = {
        {"the tool bar's Read", [&] { button->click(); }},
        {"Control Module > Read", [&] { menuItem->trigger(); }},
        {"Ctrl+D", [&] { QTest::keySequence(Main.get(), QKeySequence("Ctrl+D")); }},
        // The workspace window in front with the module selected, before the
        // state timer's next tick: the read would go to a new window, and the
        // window open on the module would lose what it holds.
        {"the workspace window's Read of the module",
         [&] {
             Main->MdiArea()->setActiveSubWindow(workspaceWindow);
             ASSERT_EQ(Main->ActiveDocument(), nullptr);
             read->trigger();
         }},
    };
    const std::string question = std::string(kReadQuestion) + "\nEngine";
    for (const TRoad& road : roads) {
        SCOPED_TRACE(road.Name);
        Main->MdiArea()->setActiveSubWindow(documentWindow);
        Main->TimerTimer();
        ASSERT_EQ(Main->ActiveDocument(), document);
        ASSERT_TRUE(read->isEnabled());
        // The spin box of the dashboard page (in its group box), one step
        // up: an edit still open.
        TFrameCanvasSpinEdit* spin = nullptr;
        std::vector<TFrameCanvas*> items(document->Canvases.begin(), document->Canvases.end());
        while (!items.empty() && !spin) {
            TFrameCanvas* item = items.back();
            items.pop_back();
            if (!item)
                continue;
            spin = dynamic_cast<TFrameCanvasSpinEdit*>(item);
            items.insert(items.end(), item->SubItems.begin(), item->SubItems.end());
        }
        ASSERT_NE(spin, nullptr);
        ASSERT_EQ(Engine->GetText("/DATA/CALIBRATION/MaxSpeed"), "120");
        spin->SpinBox()->stepBy(1);
        ASSERT_EQ(Engine->DataChangeCount(), 0);
        Dialogs.Clear();

        Dialogs.Press(QMessageBox::No);
        road.Read();
        ASSERT_EQ(Dialogs.Count(), 1);
        EXPECT_EQ(Dialogs.Last().Caption, "Warning");
        EXPECT_EQ(Dialogs.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(Dialogs.Last().DefaultButton, QMessageBox::No);
        EXPECT_EQ(Dialogs.Last().Text.toStdString(), question);
        EXPECT_EQ(Engine->GetText("/DATA/CALIBRATION/MaxSpeed"), "125");
        EXPECT_EQ(DocumentCount(), 1);
        document->TimerTimer();
        EXPECT_EQ(document->windowTitle(), "*Engine");

        Dialogs.Press(QMessageBox::Yes);
        road.Read();
        // Asked once more (the window left on the module after the last
        // road may report a variable it missed while the module was read).
        int asked = 0;
        for (const auto& e : Dialogs.Entries())
            asked += e.Text.toStdString() == question;
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(Dialogs.Unused(), 0);
        EXPECT_EQ(Engine->GetText("/DATA/CALIBRATION/MaxSpeed"), "120");
        EXPECT_EQ(Engine->DataChangeCount(), 0);
        EXPECT_TRUE(Engine->Opened);
        ASSERT_NE(Main->ActiveDocument(), nullptr);
        Main->ActiveDocument()->TimerTimer();
        EXPECT_EQ(Main->ActiveDocument()->windowTitle(), "Engine");
    }
    // The last road read into a window of its own.
    EXPECT_EQ(DocumentCount(), 2);

    // Nothing unsaved: a read asks nothing.
    Dialogs.Clear();
    Main->MdiArea()->setActiveSubWindow(documentWindow);
    Main->TimerTimer();
    read->trigger();
    EXPECT_EQ(Dialogs.Count(), 0) << Dialogs.Last().Text.toStdString();
}
