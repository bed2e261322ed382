// The program's start-up as main() runs it: the logon (automatic for an
// account without password, cancelled ends the program with 0), the frame
// window's caption with the version, the command line's document name in the
// locale's encoding, and exceptions that reach the event loop shown through
// the dialog service.
#include "shell/StartUp.h"

#include "ShellFixture.h"
#include "shell/ChildDocument.h"
#include "shell/ChildRealTime.h"
#include "shell/FormLogin.h"
#include "shell/FormSplash.h"
#include "shell/MainForm.h"
#include "shell/Users.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/TreeText.h"
#include "tree/AppInfo.h"
#include "tree/Pictures.h"
#include "tree/TextCodec.h"
#include "views/dashboard/FormEditCanvasEditor.h"
#include "views/dashboard/FrameCanvas.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {

class StartUpTest : public TShellFolderTest {
protected:
    void TearDown() override
    {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TShellFolderTest::TearDown();
    }
};

// Answers the logon dialog with Cancel once it shows.
void CancelLogonWhenShown()
{
    QTimer::singleShot(50, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        else
            CancelLogonWhenShown();
    });
}

} // namespace

TEST_F(StartUpTest, AccountWithoutPasswordLogsOnByItself)
{
    WriteDocument("users.dat", "<USERS><USER><NAME>Chief</NAME></USER><USER><NAME>Tech</NAME></USER></USERS>");
    TProgram program;
    ASSERT_TRUE(program.Start(std::string(), false));
    EXPECT_EQ(UserList->CurrentIndex(), 0);
    ASSERT_NE(program.Main(), nullptr);
    EXPECT_TRUE(program.Main()->isVisible());
    // "KESTRUNE " and the program's trimmed file version.
    ASSERT_NE(AppInfo, nullptr);
    const std::string version = AppInfo->GetFileVersion();
    EXPECT_FALSE(version.empty());
    // (The area adds the maximised window's name after " - ".)
    const QString expected = "KESTRUNE " + ToQt(version);
    const QString title = program.Main()->windowTitle();
    EXPECT_TRUE(title == expected || title.startsWith(expected + " - [")) << title.toStdString();
    EXPECT_EQ(QApplication::applicationDisplayName(), "KESTRUNE");
    EXPECT_EQ(Dialogs.Count(), 0);
    // The script console sits minimised in the frame window's area, so the
    // Window menu lists it.
    ASSERT_NE(ChildRealTime, nullptr);
    int consoles = 0;
    for (QMdiSubWindow* sub : program.Main()->MdiArea()->subWindowList()) {
        if (sub->widget() != ChildRealTime)
            continue;
        ++consoles;
        EXPECT_EQ(sub->windowTitle(), "Real Time");
        EXPECT_TRUE(sub->isMinimized());
    }
    EXPECT_EQ(consoles, 1);
}

// The program sets the dashboard items' editor: "Edit..." of an item opens
// the item property window on the item's node.
TEST_F(StartUpTest, DashboardItemsEditInTheProgramsItemEditor)
{
    WriteDocument("users.dat", "<USERS><USER><NAME>Chief</NAME></USER></USERS>");
    TProgram program;
    ASSERT_TRUE(program.Start(std::string(), false));
    ASSERT_NE(FormEditCanvasEditor, nullptr);
    TECU* module = new TECU;
    module->AddRef();
    AddNodes(*module, "<CANVAS><TFrameCanvas><TFrameCanvasPanel><Caption>Pumps</Caption></TFrameCanvasPanel>"
                      "</TFrameCanvas></CANVAS>");
    {
        TFrameCanvas page;
        page.SetDocument(module, module->Find("/CANVAS/TFrameCanvas", false), true, true);
        page.Start();
        ASSERT_EQ(page.SubItems.size(), 1u);
        QString title;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!FormEditCanvasEditor->isVisible())
                return;
            title = FormEditCanvasEditor->windowTitle();
            FormEditCanvasEditor->reject();
        });
        watch.start();
        page.SubItems[0]->Edit1Click();
        EXPECT_EQ(title, QStringLiteral("Item Properties (TFrameCanvasPanel)"));
        page.SetDocument(nullptr, nullptr, false, true);
    }
    module->Release();
    EXPECT_EQ(Dialogs.Count(), 0);
}

TEST_F(StartUpTest, CancelledLogonEndsTheProgramWithZero)
{
    WriteDocument("users.dat", "<USERS><USER><NAME>Chief</NAME><PASSWORD>Abc1</PASSWORD></USER></USERS>");
    TProgram program;
    CancelLogonWhenShown();
    // Run returns without entering the event loop.
    EXPECT_EQ(program.Run(std::string(), false), 0);
    EXPECT_FALSE(program.Main()->isVisible());
    EXPECT_EQ(UserList->CurrentIndex(), -1) << "nobody logged on";
}

// The splash stays on top of every window; while the logon box is open it
// must not cover it (under a window manager that honours "on top" the logon
// was hidden behind it). After the logon it comes back for its two seconds.
TEST_F(StartUpTest, TheSplashStepsAsideWhileTheLogonIsOpen)
{
    WriteDocument("users.dat", "<USERS><USER><NAME>Chief</NAME><PASSWORD>Abc1</PASSWORD></USER></USERS>");
    {
        TProgram program;
        auto* splash = new TFormSplash;
        splash->show();
        bool logonShown = false;
        bool splashShownMeanwhile = true;
        std::function<void()> whenShown = [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                logonShown = dialog->isVisible();
                splashShownMeanwhile = FormSplash && FormSplash->isVisible();
                dialog->reject();
            } else {
                QTimer::singleShot(20, whenShown);
            }
        };
        QTimer::singleShot(20, whenShown);
        EXPECT_FALSE(program.Start(std::string(), false));
        EXPECT_TRUE(logonShown);
        EXPECT_FALSE(splashShownMeanwhile);
        EXPECT_EQ(FormSplash, nullptr) << "a cancelled logon frees the splash";
    }

    WriteDocument("users.dat", "<USERS><USER><NAME>Chief</NAME></USER></USERS>");
    TProgram program;
    auto* splash = new TFormSplash;
    splash->show();
    ASSERT_TRUE(program.Start(std::string(), false));
    ASSERT_EQ(FormSplash, splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->Timer->isActive());
    EXPECT_EQ(splash->Timer->interval(), 2000);
    delete splash;
    // The frame window and the windows it opens carry our own icon.
    const QImage icon = ApplicationIcon().pixmap(32, 32).toImage();
    EXPECT_EQ(program.Main()->windowIcon().pixmap(32, 32).toImage(), icon);
    EXPECT_EQ(program.Main()->NewDocumentWindow()->windowIcon().pixmap(32, 32).toImage(), icon);
}

// main gives the application its icon before the splash exists; the
// start-up leaves an icon already set alone and sets ours when none is.
TEST(StartUpIcon, ApplicationIconIsSetOnce)
{
    const QIcon before = QApplication::windowIcon();
    QPixmap other(16, 16);
    other.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(other));
    SetApplicationIcon();
    EXPECT_EQ(QApplication::windowIcon().pixmap(16, 16).toImage(), other.toImage());
    QApplication::setWindowIcon(QIcon());
    SetApplicationIcon();
    EXPECT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage(), ApplicationIcon().pixmap(32, 32).toImage());
    QApplication::setWindowIcon(before);
}

TEST_F(StartUpTest, CommandLineDocumentIsReadInTheLocaleEncoding)
{
    // "Bücher/Prüfung.ecu" as a UTF-8 command line gives the program's text
    // with the single bytes of ü.
    char program[] = "Kestrune";
    char path[] = "/data/B\xC3\xBC" "cher/Pr\xC3\xBC" "fung.ecu";
    char* argv[] = {program, path, nullptr};
    EXPECT_EQ(CommandLineDocument(2, argv), "/data/B\xFC" "cher/Pr\xFC" "fung.ecu");
    EXPECT_EQ(CommandLineDocument(1, argv), "");

    // Such a document opens.
    const QString folder = Folder.filePath(QString::fromUtf8("B\u00FCcher"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir(Folder.path()).mkdir("Databases"));
    WriteDocument("Databases/MAIN.edb", "<ECU><FILE-INFO><FILENAME>MAIN.edb</FILENAME></FILE-INFO>"
                                        "<TABLE><NAME>DATA</NAME></TABLE></ECU>");
    WriteDocument("users.dat", "<USERS><USER><NAME>Chief</NAME></USER></USERS>");
    TProgram started;
    ASSERT_TRUE(started.Start(std::string(), false));
    {
        TEcuDocument doc;
        ASSERT_TRUE(doc.OwnEcu->LoadDatabase("MAIN.edb", false)) << doc.OwnEcu->ErrorText();
        ASSERT_TRUE(doc.SaveToFile(FromQt(folder + QString::fromUtf8("/Pr\u00FCfung.ecu")))) << doc.ErrorText;
    }
    const QByteArray utf8 = (folder + QString::fromUtf8("/Pr\u00FCfung.ecu")).toUtf8();
    std::string bytes(utf8.constData(), std::size_t(utf8.size()));
    char* fileArgv[] = {program, bytes.data(), nullptr};
    TChildDocument* window = started.Main()->NewDocumentWindow();
    EXPECT_TRUE(window->OpenFile(CommandLineDocument(2, fileArgv))) << window->Document->ErrorText;
    EXPECT_EQ(Dialogs.Count(), 0) << Dialogs.Last().Text.toStdString();
}

TEST(StartUpExceptions, EscapingExceptionsAreShownThroughTheDialogService)
{
    TDialogRecorder dialogs;
    EXPECT_TRUE(DeliverShowingExceptions([] { return true; }));
    EXPECT_EQ(dialogs.Count(), 0);

    EXPECT_FALSE(DeliverShowingExceptions([]() -> bool { throw std::runtime_error("Disk full"); }));
    ASSERT_EQ(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Caption, QApplication::applicationDisplayName());
    EXPECT_EQ(dialogs.Last().Text, "Disk full");
    EXPECT_EQ(dialogs.Last().Icon, QMessageBox::Critical);

    EXPECT_FALSE(DeliverShowingExceptions([]() -> bool { throw 42; }));
    EXPECT_EQ(dialogs.Last().Text, "Unknown error");
}
