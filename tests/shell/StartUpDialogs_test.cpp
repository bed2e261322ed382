// The program's start-up: the dialogs that the views and the main window's
// commands share are made once, and go with the program.
#include "shell/StartUp.h"

#include "ShellFixture.h"

#include "shell/FormAbout.h"
#include "shell/FormUsers.h"
#include "shell/FormVCI.h"
#include "shell/MainForm.h"
#include "views/EcuFormUpdate.h"
#include "views/dashboard/FormEditCanvasEditor.h"
#include "views/FormParamsSelect.h"
#include "shell/FormLogin.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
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

// The dialogs made before the logon box make their grids only when first
// reached or shown; the grid a caller reaches is the dialog's one grid.
TEST_F(StartUpDialogsTest, DialogsMakeTheirGridsWhenFirstNeeded)
{
    TProgram program;
    QTimer::singleShot(0, [&program] {
        if (program.Login())
            program.Login()->reject();
    });
    EXPECT_FALSE(program.Start(std::string(), false));
    TFormMain* main = program.Main();
    ASSERT_NE(main, nullptr);
    struct Case {
        const char* Name;
        QDialog* Dialog;
        std::function<TStringGrid*()> Reach;
    };
    auto* about = main->findChild<TFormAbout*>();
    auto* users = main->findChild<TFormUsers*>();
    auto* vci = main->findChild<TFormVCI*>();
    ASSERT_TRUE(about && users && vci && FormUpdate && FormEditCanvasEditor);
    const Case cases[] = {
        {"about", about, [about] { return about->ValueList.get(); }},
        {"users", users, [users] { return users->StringGridUsers.get(); }},
        {"interface", vci, [vci] { return vci->StringGridInfo.get(); }},
        {"update", FormUpdate, [] { return FormUpdate->Grid(); }},
        {"item editor", FormEditCanvasEditor, [] { return FormEditCanvasEditor->StringGrid.get(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(c.Dialog->findChildren<TStringGrid*>().isEmpty()) << "no grid before it is needed";
        TStringGrid* grid = c.Reach();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(c.Dialog->findChildren<TStringGrid*>(), QList<TStringGrid*>{grid});
        EXPECT_EQ(c.Reach(), grid) << "made once";
    }
    // Shown first: made before it shows.
    TFormVCI later(main);
    EXPECT_TRUE(later.findChildren<TStringGrid*>().isEmpty());
    later.show();
    EXPECT_EQ(later.findChildren<TStringGrid*>().size(), 1);
    EXPECT_EQ(later.StringGridInfo->RowCount(), 5) << "filled as it showed";
    later.hide();
}

} // namespace
