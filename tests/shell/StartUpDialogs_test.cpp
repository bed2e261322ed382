// The program's start-up: the dialogs that the views and the main window's
// commands share are made once, and go with the program.
#include "shell/StartUp.h"

#include "ShellFixture.h"

#include "shell/MainForm.h"
#include "views/EcuFormUpdate.h"
#include "views/FormParamsSelect.h"
#include "shell/FormLogin.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

class StartUpDialogsTest : public TShellFolderTest {};

// The logon is cancelled as soon as it shows: the windows exist by then.
TEST_F(StartUpDialogsTest, SharedDialogsAreMadeOnceAndGoWithTheProgram)
{
    QPointer<TFormParamsSelect> select;
    QPointer<TFormUpdate> update;
    {
        TProgram program;
        QTimer::singleShot(0, [&program] {
            if (program.Login())
                program.Login()->reject();
        });
        EXPECT_FALSE(program.Start(std::string(), false));
        ASSERT_NE(FormParamsSelect, nullptr);
        ASSERT_NE(FormUpdate, nullptr);
        select = FormParamsSelect;
        update = FormUpdate;
        EXPECT_EQ(FormUpdate->windowTitle(), "Control Module Updates ");
        EXPECT_EQ(FormUpdate->parent(), program.Main());
        EXPECT_EQ(FormParamsSelect->parent(), program.Main());
        // The firmware command is offered once the dialog is wired.
        program.Main()->TimerTimer();
        EXPECT_TRUE(program.Main()->Action("ActionUpdate")->isVisible());
    }
    EXPECT_EQ(FormParamsSelect, nullptr);
    EXPECT_EQ(FormUpdate, nullptr);
    EXPECT_TRUE(select.isNull());
    EXPECT_TRUE(update.isNull());
}

} // namespace
