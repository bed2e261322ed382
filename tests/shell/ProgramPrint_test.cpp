// The main window's Print command in the program as started by `main`: the
// report exists from start-up, the print dialog is made on first use for the
// active document window, kept for later uses and freed when the main
// window closes.
#include "shell/ChildDocument.h"
#include "shell/FormLogin.h"
#include "shell/FormPrint.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "support/DialogRecorder.h"
#include "support/EventLoop.h"
#include "views/report/Report.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/EcuLayout.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ProgramHelpers.h"

namespace {

using namespace programtest;

// Returns the folder the demo installation comes from: the KESTRUNE_BIN_DIR environment variable
// when it is set, otherwise the build-time KESTRUNE_DEMO_DIR.
std::string DemoInstallation()
{
    if (const char* bin = std::getenv("KESTRUNE_BIN_DIR"))
        return bin;
    return KESTRUNE_DEMO_DIR;
}

TEST(ProgramPrint, PrintDialogMadeOnFirstUseAndFreedAtClose)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The program folder is pointed at the temporary folder only after an installation has been
    // made there from the demo one.
    ASSERT_TRUE(MakeInstallation(QString::fromStdString(DemoInstallation()), folder.path()));
    SetProgramFolder(folder.path());
    TDialogRecorder dialogs;
    {
        const std::string file = folder.filePath(QStringLiteral("Ecu Files/engine.ecu")).toStdString();
        {
            // The document lives in its own scope, so it is gone before the program starts and
            // only the saved file carries over.
            TEcuDocument doc;
            ASSERT_TRUE(doc.OwnEcu->LoadDatabase("CA12-ENGINE_A", true));
            ASSERT_TRUE(doc.SaveToFile(file)) << doc.ErrorText;
        }
        // Report is null before start-up and again once the program object has gone, so the
        // program makes and frees it.
        EXPECT_EQ(Report, nullptr);
        TProgram program;
        // The logon answer is arranged before Start, which shows the logon while it runs.
        LogOnWhenAsked("Technician", "service");
        ASSERT_TRUE(program.Start(std::string(), false));
        ASSERT_NE(Report, nullptr);
        TFormMain* main = program.Main();
        QAction* print = main->Action("ActionPrint");
        // TimerTimer refreshes the commands, so visibility is only checked after calling it, here
        // and after each change below.
        main->TimerTimer();
        EXPECT_FALSE(print->isVisible()); // no document window

        TChildDocument* window = main->NewDocumentWindow();
        ASSERT_TRUE(window->OpenFile(file));
        main->TimerTimer();
        EXPECT_TRUE(print->isVisible());
        // Having a document window does not make the print dialog; that waits for the first
        // trigger.
        EXPECT_EQ(program.Print(), nullptr);

        TFormPrint* shown = nullptr;
        std::vector<std::string> tables;
        // The handler notes the modal Print shows and its table names, then rejects it so trigger
        // returns.
        OnNextModal([&](QWidget* modal) {
            shown = qobject_cast<TFormPrint*>(modal);
            if (shown)
                tables = shown->TableNames();
            static_cast<QDialog*>(modal)->reject();
        });
        print->trigger();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown, program.Print());
        EXPECT_EQ(shown->Window(), window);
        EXPECT_EQ(tables, (std::vector<std::string>{"Fuel map", "Injection curve", "Injector trim"}));

        // Kept for the next use.
        OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        // A second trigger reuses the dialog made by the first.
        print->trigger();
        EXPECT_EQ(program.Print(), shown);

        // The document's ShowPrint option hides the command.
        window->Module()->Find(std::string(EcuLayout::kOptions) + "/" + EcuLayout::kOptShowPrint, true)
            ->SetValue("false");
        main->TimerTimer();
        EXPECT_FALSE(print->isVisible());

        // Closing the main window frees the print dialog while the program object still exists.
        main->close();
        EXPECT_EQ(program.Print(), nullptr);
    }
    EXPECT_EQ(Report, nullptr);
    // The program folder is cleared before the temporary folder is removed at the end of the test.
    SetProgramFolder(QString());
}

} // namespace
