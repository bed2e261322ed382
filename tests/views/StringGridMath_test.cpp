// The grid companion's math command: the popup item, the Insert key and the
// expression kept between uses, with the dialog driven as the user would.
#include "views/StringGridMath.h"

#include "views/FormGridMath.h"
#include "support/EventLoop.h"
#include "tree/DbNumbers.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class GridMathCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the decimal separator before any cell text is parsed or printed, so expected texts
        // such as "22" do not depend on the machine's locale.
        SetDecimalSeparator('.');
        Grid = std::make_unique<TStringGrid>();
        Grid->resize(400, 200);
        Grid->SetColCount(4);
        Grid->SetRowCount(4);
        // Editing is left out of the options, which is what makes Manager->Editable read false
        // once math is attached.
        Grid->SetOptions(goRangeSelect | goLines); // not editable
        Manager = std::make_unique<TStringGridMath>();
    }

    void ShowAndSelect()
    {
        // Cell (c, r) holds r*10+c, e.g. (2,1) is "12", so each doubled or untouched cell can be
        // checked by its number.
        for (int r = 1; r < 4; ++r)
            for (int c = 1; c < 4; ++c)
                Grid->SetCell(c, r, QString::number(r * 10 + c));
        Grid->show();
        // Activation and focus make the Insert click below land on a live, focused grid.
        QApplication::setActiveWindow(Grid.get());
        Grid->setFocus();
        Grid->SetSelection({1, 1, 2, 2});
    }

    // Presses Insert; when the dialog opens, types the expression and ends
    // with the key. Returns whether a dialog opened.
    bool InsertAndAnswer(const QString& expression, Qt::Key key)
    {
        bool opened = false;
        // The callback runs while the modal dialog is executing inside the key click below, so it
        // must type and close the dialog itself or the click never returns.
        QTimer* watch = OnNextModal([&](QWidget* modal) {
            opened = true;
            auto* edit = modal->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->selectedText(), edit->text()); // whole text selected on show
            edit->setText(expression);
            QTest::keyClick(edit, key);
        });
        QTest::keyClick(Grid.get(), Qt::Key_Insert);
        // When no dialog appeared the watch never fired; stopping and deleting it keeps it from
        // catching a modal in a later test.
        if (!opened) {
            watch->stop();
            watch->deleteLater();
        }
        return opened;
    }

    std::unique_ptr<TStringGrid> Grid;
    std::unique_ptr<TStringGridMath> Manager;
};

TEST_F(GridMathCommandTest, InsertWithoutMathModeDoesNothing)
{
    // With 0 as the second argument no math command is attached: Insert opens nothing, the
    // expression keeps its default "cell" and the popup gains no item.
    Manager->AttachMath(Grid.get(), 0);
    ShowAndSelect();
    EXPECT_FALSE(InsertAndAnswer("cell*2", Qt::Key_Return));
    EXPECT_EQ(Manager->GetCell(1, 1), "11");
    EXPECT_EQ(Manager->Expression, "cell");
    ASSERT_NE(Grid->PopupMenu(), nullptr);
    EXPECT_EQ(Grid->PopupMenu()->actions().size(), 2); // no math item
}

TEST_F(GridMathCommandTest, InsertOpensTheDialogEvenOnAReadOnlyGrid)
{
    Manager->AttachMath(Grid.get(), 1);
    ASSERT_FALSE(Manager->Editable);
    ASSERT_FALSE(Manager->EditAllowed);
    ShowAndSelect();
    // The dialog opens, but a grid whose owner forbids edits keeps its texts.
    ASSERT_TRUE(InsertAndAnswer("cell*2", Qt::Key_Return));
    EXPECT_EQ(Manager->GetCell(1, 1), "11");
    EXPECT_EQ(Manager->GetCell(2, 2), "22");
    EXPECT_EQ(Manager->Expression, "cell*2");
    // Not Editable but allowed: the results land.
    Manager->EditAllowed = true;
    ASSERT_TRUE(InsertAndAnswer("cell*2", Qt::Key_Return));
    EXPECT_EQ(Manager->GetCell(1, 1), "22");
    EXPECT_EQ(Manager->GetCell(2, 2), "44");
    EXPECT_EQ(Manager->GetCell(3, 3), "33"); // outside the selection
}

TEST_F(GridMathCommandTest, EscapeClosesWithoutChangeButKeepsTheExpression)
{
    Manager->AttachMath(Grid.get(), 1);
    ShowAndSelect();
    // Escape rejects the dialog, yet the typed expression is still stored for the next use.
    ASSERT_TRUE(InsertAndAnswer("cell+1", Qt::Key_Escape));
    EXPECT_EQ(Manager->GetCell(1, 1), "11");
    EXPECT_EQ(Manager->Expression, "cell+1");
}

TEST_F(GridMathCommandTest, TheProgramsDialogIsUsedWhenItExists)
{
    TFormGridMath program;
    // The global form pointer makes EditMath reuse this form instead of its own; it is cleared
    // again before the stack object dies.
    FormGridMath = &program;
    Manager->AttachMath(Grid.get(), 1);
    Manager->Expression = "cell-1";
    ShowAndSelect();
    TFormGridMath* seen = nullptr;
    QString preset;
    QTimer* watch = OnNextModal([&](QWidget* modal) {
        seen = qobject_cast<TFormGridMath*>(modal);
        preset = static_cast<TFormGridMath*>(modal)->EditExpression->text();
        // Rejecting ends the modal loop so EditMath returns.
        static_cast<TFormGridMath*>(modal)->reject();
    });
    Manager->EditMath();
    FormGridMath = nullptr;
    (void)watch;
    EXPECT_EQ(seen, &program);
    EXPECT_EQ(preset, QString("cell-1"));
    EXPECT_EQ(program.GridManager(), nullptr); // unbound after use
}

TEST_F(GridMathCommandTest, MathItemInOwnAndForeignPopups)
{
    Manager->AttachMath(Grid.get(), 1);
    QMenu* popup = Grid->PopupMenu();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 3);
    QAction* math = popup->actions()[2];
    EXPECT_EQ(math->text(), QString("Math expression"));
    Manager->EditAllowed = true;
    // A two-cell selection shows the math item, while a single cell hides it.
    Grid->SetSelection({1, 1, 2, 1});
    // Emitting aboutToShow runs the visibility update without actually opening the menu.
    emit popup->aboutToShow();
    EXPECT_TRUE(math->isVisible());
    Grid->SetSelection({1, 1, 1, 1});
    emit popup->aboutToShow();
    EXPECT_FALSE(math->isVisible());

    // A grid with a popup of its own gets the item, and loses it again.
    Manager.reset();
    QMenu own;
    own.addAction("Mine");
    Grid->SetPopupMenu(&own);
    Manager = std::make_unique<TStringGridMath>();
    Manager->AttachMath(Grid.get(), 3);
    ASSERT_EQ(own.actions().size(), 2);
    QAction* added = own.actions()[1];
    EXPECT_EQ(added->text(), QString("Math expression"));
    Manager->EditAllowed = false;
    Grid->SetSelection({1, 1, 2, 2});
    emit own.aboutToShow();
    EXPECT_FALSE(added->isVisible());
    Manager->EditAllowed = true;
    emit own.aboutToShow();
    EXPECT_TRUE(added->isVisible());
    // Destroying the manager removes only the item it added and leaves the grid's own popup
    // attached.
    Manager.reset();
    EXPECT_EQ(own.actions().size(), 1);
    EXPECT_EQ(Grid->PopupMenu(), &own);
}

} // namespace
