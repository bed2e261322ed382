// The frame window: the busy rule of the long commands, the state timer's
// enabling and visibility rules, document shortcut buttons, the extended
// options rule, the Users command with documents open and the Help menu.
#include "shell/MainForm.h"

#include "ShellFixture.h"
#include "shell/ChildDocument.h"
#include "shell/WorkSpace.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/TreeText.h"

#include "tree/DbUnits.h"
#include "tree/ThreadSafe.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolButton>

#include <memory>

namespace {

const char* const kDatabaseXml = R"(<ECU>
<FILE-INFO><FILENAME>MAIN.edb</FILENAME></FILE-INFO>
<TABLE><NAME>DATA</NAME><TABLE><NAME>CALIBRATION</NAME>
  <VAR><NAME>Level</NAME><TYPE>UINT8</TYPE></VAR>
</TABLE></TABLE>
OPTIONS_HERE
</ECU>)";

class MainFormTest : public TShellFolderTest {
protected:
    void SetUp() override
    {
        TShellFolderTest::SetUp();
        ASSERT_TRUE(QDir(Folder.path()).mkdir("Databases"));
        WriteDocument("users.dat", "<USERS><USER><NAME>Administrator</NAME></USER><USER><NAME>Tech</NAME></USER></USERS>");
        Space = std::make_unique<TWorkSpace>();
        Space->SelectUser(0);
        Main = std::make_unique<TFormMain>(Dialogs_);
        Main->resize(1000, 700);
    }
    void TearDown() override
    {
        Main.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Space.reset();
        TShellFolderTest::TearDown();
    }

    // A saved document of the database, with the options given (XML).
    std::string SaveDocument(const std::string& name, const std::string& options = std::string())
    {
        std::string xml = kDatabaseXml;
        xml.replace(xml.find("OPTIONS_HERE"), 12, options);
        WriteDocument("Databases/MAIN.edb", xml);
        TEcuDocument doc;
        EXPECT_TRUE(doc.OwnEcu->LoadDatabase("MAIN.edb", false)) << doc.OwnEcu->ErrorText();
        doc.OwnEcu->SetText("/DATA/CALIBRATION/Level", "1");
        EXPECT_TRUE(doc.SaveToFile(Path(name))) << doc.ErrorText;
        return Path(name);
    }

    TChildDocument* OpenDocument(const std::string& path)
    {
        TChildDocument* window = Main->NewDocumentWindow();
        EXPECT_TRUE(window->OpenFile(path));
        return window;
    }

    bool Enabled(const char* name) { return Main->Action(name)->isEnabled(); }
    bool Visible(const char* name) { return Main->Action(name)->isVisible(); }

    TFormMain::TDialogs Dialogs_;
    std::unique_ptr<TWorkSpace> Space;
    std::unique_ptr<TFormMain> Main;
    int UsersShown = 0;
};

} // namespace

TEST_F(MainFormTest, CaptionAndTheStateWithoutADocument)
{
    EXPECT_TRUE(Main->windowTitle().startsWith("KESTRUNE "));
    Main->TimerTimer();
    EXPECT_TRUE(Enabled("FileOpen"));
    for (const char* name : {"ActionWrite", "FileSave", "FileImport", "ActionUpdate"})
        EXPECT_FALSE(Enabled(name)) << name;
    for (const char* name : {"FileCompare", "FileCloseCompare", "ActionExportS19", "ActionPrint"})
        EXPECT_FALSE(Visible(name)) << name;
    EXPECT_FALSE(Enabled("ActionRead")); // nothing selected
    EXPECT_FALSE(Enabled("ActionReadAll"));
    EXPECT_FALSE(Main->RefreshRateMenu()->menuAction()->isVisible());
}

TEST_F(MainFormTest, TheStateFollowsTheActiveDocument)
{
    OpenDocument(SaveDocument("a.ecu"));
    Main->TimerTimer();
    EXPECT_TRUE(Enabled("FileSave"));
    EXPECT_FALSE(Enabled("ActionWrite")); // a file document has no module to write to
    EXPECT_TRUE(Visible("FileCompare"));
    EXPECT_FALSE(Visible("FileCloseCompare"));
    EXPECT_TRUE(Visible("ActionExportS19"));
    EXPECT_TRUE(Main->RefreshRateMenu()->menuAction()->isVisible());

    // Comparing swaps the two compare commands.
    Main->ActiveDocument()->CompareWith(SaveDocument("b.ecu"));
    Main->TimerTimer();
    EXPECT_FALSE(Visible("FileCompare"));
    EXPECT_TRUE(Visible("FileCloseCompare"));
}

TEST_F(MainFormTest, WithoutExtendedOptionsTheViewSettingsAreForcedOnce)
{
    RefreshRate = 50;
    ViewRawValues = true;
    ViewDocShortcuts = false;
    OpenDocument(SaveDocument("a.ecu", "<OPTIONS><ShowExtOptions>false</ShowExtOptions></OPTIONS>"));
    Main->TimerTimer();
    EXPECT_EQ(RefreshRate, 50);
    EXPECT_FALSE(ViewRawValues);
    EXPECT_TRUE(ViewDocShortcuts);
    EXPECT_FALSE(Main->RefreshRateMenu()->menuAction()->isVisible());
    EXPECT_FALSE(Visible("ViewRawValuesItem"));
}

TEST_F(MainFormTest, DocumentShortcutButtons)
{
    ViewDocShortcuts = true;
    std::vector<TChildDocument*> windows;
    for (int i = 0; i < 8; ++i)
        windows.push_back(OpenDocument(SaveDocument("d" + std::to_string(i) + ".ecu")));
    Main->TimerTimer();
    for (int i = 0; i < 7; ++i) {
        QToolButton* button = Main->DocumentButton(i);
        EXPECT_FALSE(button->isHidden()) << i;
        EXPECT_EQ(button->property("Tag").toInt(), i);
        EXPECT_EQ(button->text().toStdString(), "d" + std::to_string(i) + ".ecu");
    }
    EXPECT_FALSE(Main->WorkSpaceButton()->isHidden());

    // Closing the first window moves the later ones down one button.
    qobject_cast<QMdiSubWindow*>(windows[0]->parentWidget())->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Main->TimerTimer();
    EXPECT_EQ(Main->DocumentButton(0)->text(), "d1.ecu");
    EXPECT_EQ(Main->DocumentButton(6)->text(), "d7.ecu");

    // Shortcuts off: every button hidden, tags cleared.
    ViewDocShortcuts = false;
    Main->TimerTimer();
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(Main->DocumentButton(i)->isHidden());
        EXPECT_EQ(Main->DocumentButton(i)->property("Tag").toInt(), -1);
    }
    EXPECT_TRUE(Main->WorkSpaceButton()->isHidden());
}

TEST_F(MainFormTest, LongCommandsAreDroppedWhileBusy)
{
    const std::string file = SaveDocument("a.ecu");
    OpenDocument(file);
    ASSERT_TRUE(GlobalThreadSafe->BeginBusy(false));
    Dialogs.ChooseFile(QString::fromStdString(file));
    Main->Action("FileCompare")->trigger(); // busy: nothing happens, not even the dialog
    EXPECT_FALSE(Main->ActiveDocument()->Comparing);
    EXPECT_EQ(Dialogs.Unused(), 1);
    GlobalThreadSafe->EndBusy();
    Main->Action("FileCompare")->trigger();
    EXPECT_TRUE(Main->ActiveDocument()->Comparing);
    // The flag was given back.
    EXPECT_TRUE(GlobalThreadSafe->BeginBusy(false));
    GlobalThreadSafe->EndBusy();
}

TEST_F(MainFormTest, UsersNeedEveryDocumentClosed)
{
    TFormMain::TDialogs dialogs;
    dialogs.Users = [this] { ++UsersShown; };
    Main = std::make_unique<TFormMain>(dialogs);
    Main->TimerTimer();
    EXPECT_TRUE(Visible("ToolUsers")); // the administrator
    OpenDocument(SaveDocument("a.ecu"));
    Main->ToolUsers();
    EXPECT_EQ(UsersShown, 0);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_EQ(Dialogs.Last().Text, "All documents must be closed if you want to change user accounts.");
    Main->MdiArea()->closeAllSubWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Main->ToolUsers();
    EXPECT_EQ(UsersShown, 1);

    Space->SelectUser(1);
    Main->TimerTimer();
    EXPECT_FALSE(Visible("ToolUsers"));
}

TEST_F(MainFormTest, TheCommandLineDocumentWaitsForAnInterface)
{
    const std::string file = SaveDocument("cmd.ecu");
    Main = std::make_unique<TFormMain>(Dialogs_, file);
    Main->TimerTimer();
    Main->TimerTimer();
    // No interface online here (no communication library): never opened.
    EXPECT_TRUE(Main->OpenCommandLine);
    EXPECT_TRUE(Main->MdiArea()->subWindowList().isEmpty());
}

TEST(MainFormHelp, OneItemPerHelpFile)
{
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    {
        TFormMain bare;
        // No Help folder: only About, the separator hidden.
        const auto actions = bare.HelpMenu()->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_FALSE(actions[1]->isVisible());
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir("Help"));
    for (const char* name : {"Manual.pdf", "Kestrune.html"}) {
        QFile file(folder.filePath(QString("Help/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    {
        TFormMain withHelp;
        const auto actions = withHelp.HelpMenu()->actions();
        ASSERT_EQ(actions.size(), 4);
        EXPECT_TRUE(actions[1]->isVisible());
        EXPECT_EQ(actions[2]->text(), "Kestrune.html");
        EXPECT_EQ(actions[3]->text(), "Manual.pdf");
    }
    SetProgramFolder(QString());
}
