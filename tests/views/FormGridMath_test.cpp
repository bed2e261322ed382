// The grid-math dialog: macro rewriting, evaluation over a selection by math
// mode, and errors that keep the dialog open.
#include "views/FormGridMath.h"

#include "support/DialogRecorder.h"
#include "tree/DbNumbers.h"
#include "views/StringGridMath.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ExpandMacrosTest, RewritesCallsInPlace)
{
    // hintp(a,b) becomes a + (b-a)*(col-left)/(right-left) with each argument in parentheses;
    // vintp does the same with row, top and bottom.
    const std::string h01 = "((0)+((1)-(0))*(col-left)/(right-left))";
    const std::string v23 = "((2)+((3)-(2))*(row-top)/(bottom-top))";
    struct Case {
        const char* Input;
        std::string Expected;
    };
    // Macro names match in any case, and the argument text, including its spaces, is copied
    // verbatim.
    const Case cases[] = {
        {"hintp(0,1)", h01},
        {"vintp(2,3)", v23},
        {"HINTP( 1 , 2 )", "(( 1 )+(( 2 )-( 1 ))*(col-left)/(right-left))"},
        {"2*hintp(0,1)+vintp(2,3)", "2*" + h01 + "+" + v23},
        {"intp(a,b,c,d)", "((((a)+((b)-(a))*(col-left)/(right-left)))+((((c)+((d)-(c))*(col-left)/(right-left)))-(((a)+"
                          "((b)-(a))*(col-left)/(right-left))))*(row-top)/(bottom-top))"},
        {"xhintp(0,1)", "xhintp(0,1)"},                  // preceded by a letter
        {"hintp (0,1)", "hintp (0,1)"},                  // not followed directly by "("
        {"hintp(0,1,9)", h01},                           // extra argument dropped
        {"hintp(0)", "((0)+(()-(0))*(col-left)/(right-left))"}, // missing argument empty
        {"hintp(0,(1,2))", "((0)+(((1,2))-(0))*(col-left)/(right-left))"},
        {"hintp(0,1", h01},                              // unclosed: the rest is the call
        {"hintp(hintp(0,1),1)", "((" + h01 + ")+((1)-(" + h01 + "))*(col-left)/(right-left))"},
        {"cell*2", "cell*2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandMacros(c.Input), c.Expected) << c.Input;
}

TEST(ExpandMacrosTest, TwoIntpCallsAndHintpBeforeIntpExpandEachCall)
{
    const std::string one = ExpandMacros("intp(0,1,2,3)");
    const std::string two = ExpandMacros("intp(4,5,6,7)");
    // Each intp call is expanded separately, and no "intp" text remains afterwards.
    EXPECT_EQ(ExpandMacros("intp(0,1,2,3)+intp(4,5,6,7)"), one + "+" + two);
    EXPECT_EQ(ExpandMacros("hintp(0,1)-intp(0,1,2,3)"), ExpandMacros("hintp(0,1)") + "-" + one);
    EXPECT_EQ(one.find("intp"), std::string::npos);
}

TEST(GridMathCellValueTest, ReadsHexDecimalAndNothing)
{
    // Cell text is read as hex with a 0x or 0X prefix, as decimals with a dot or a comma, or with
    // an exponent; unreadable text, including "0xZZ", reads as 0.
    const std::pair<const char*, double> cases[] = {
        {"0x1A", 26}, {"0X10", 16}, {"12.5", 12.5}, {"12,5", 12.5}, {"-3", -3}, {"", 0}, {"abc", 0}, {"0xZZ", 0},
        {"1e3", 1000},
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(GridMathCellValue(text), value) << text;
}

class GridMathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDecimalSeparator('.');
        Grid = std::make_unique<TStringGrid>();
        // An 8-by-6 grid with one fixed column and one fixed row; EditAllowed is set so that
        // results can be written.
        Grid->SetColCount(8);
        Grid->SetRowCount(6);
        Grid->SetFixedCols(1);
        Grid->SetFixedRows(1);
        Manager = std::make_unique<TStringGridMath>();
        Manager->AttachMath(Grid.get(), 1);
        Manager->EditAllowed = true;
        Form = std::make_unique<TFormGridMath>();
        Form->SetGridManager(Manager.get());
    }

    // Set writes straight into the grid, while Cell reads back through the manager.
    void Set(int col, int row, const char* text) { Grid->SetCell(col, row, text); }
    std::string Cell(int col, int row) const { return Manager->GetCell(col, row); }

    // Runs OK with the expression over the rectangle.
    void Apply(const char* expression, TGridRect selection)
    {
        // TGridRect is given as left, top, right, bottom; OK is run through ButtonOkClick
        // directly, without a modal loop.
        Grid->SetSelection(selection);
        Form->EditExpression->setText(expression);
        Form->ButtonOkClick();
    }

    std::unique_ptr<TStringGrid> Grid;
    std::unique_ptr<TStringGridMath> Manager;
    std::unique_ptr<TFormGridMath> Form;
    // The recorder counts the message boxes the dialog raises, so a count of 0 means that no error
    // was shown.
    TDialogRecorder Recorder;
};

TEST_F(GridMathTest, DialogLooksAsDesigned)
{
    EXPECT_EQ(Form->windowTitle(), QString("Apply Math Expression"));
    EXPECT_EQ(Form->Label1->text(), QString("cell = "));
    EXPECT_EQ(Form->EditExpression->text(), QString("cell"));
    EXPECT_EQ(Form->EditExpression->toolTip(), QString("Enter cell math expression"));
    EXPECT_EQ(Form->ButtonOk->text(), QString("&Ok"));
    EXPECT_EQ(Form->ButtonCancel->text(), QString("&Cancel"));
    EXPECT_GE(Form->width(), 497);
    EXPECT_GE(Form->height(), 100);
}

TEST_F(GridMathTest, CellKeepsNumbersInShortestForm)
{
    Set(1, 1, "0x1A");
    Set(1, 2, "1.50");
    Set(1, 3, "abc");
    Set(1, 4, "1,5");
    // "1.50" is shortened to "1.5", "abc" becomes 0, and "1,5" is read with its comma.
    Apply("cell", {1, 1, 1, 4});
    EXPECT_EQ(Cell(1, 1), "26");
    EXPECT_EQ(Cell(1, 2), "1.5");
    EXPECT_EQ(Cell(1, 3), "0");
    EXPECT_EQ(Cell(1, 4), "1.5");
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_EQ(Recorder.Count(), 0);
}

TEST_F(GridMathTest, ResultsOverTheSelection)
{
    struct Case {
        const char* Expression;
        TGridRect Selection;
        std::map<std::pair<int, int>, std::string> Expected;
    };
    // For hintp(0,100) over columns 2 to 6, column 3 gives 0+100*(3-2)/(6-2) = 25; at column 2,
    // row 3 the next-to-last case gives 30+2+200+3000 = 3232.
    const Case cases[] = {
        {"hintp(0,100)", {2, 1, 6, 1}, {{{2, 1}, "0"}, {{3, 1}, "25"}, {{4, 1}, "50"}, {{5, 1}, "75"}, {{6, 1}, "100"}}},
        {"intp(0,10,20,30)", {2, 2, 3, 3}, {{{2, 2}, "0"}, {{3, 2}, "10"}, {{2, 3}, "20"}, {{3, 3}, "30"}}},
        {"INTP( 0 , 10 , 20 , 30 )", {4, 4, 5, 5}, {{{4, 4}, "0"}, {{5, 4}, "10"}, {{4, 5}, "20"}, {{5, 5}, "30"}}},
        {"vintp(1,2)", {1, 1, 1, 5}, {{{1, 1}, "1"}, {{1, 3}, "1.5"}, {{1, 5}, "2"}}},
        {"row*10+col+left*100+top*1000", {2, 3, 3, 4}, {{{2, 3}, "3232"}, {{3, 4}, "3243"}}},
        {"Right - Left + Bottom - Top", {1, 1, 3, 2}, {{{1, 1}, "3"}}},
        {"2^3^2/8", {1, 1, 1, 1}, {{{1, 1}, "64"}}},
        {"1/3", {1, 1, 1, 1}, {{{1, 1}, "0.333333333333333"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expression);
        Apply(c.Expression, c.Selection);
        for (const auto& [cell, text] : c.Expected)
            EXPECT_EQ(Cell(cell.first, cell.second), text) << cell.first << "," << cell.second;
    }
    EXPECT_EQ(Recorder.Count(), 0);
}

TEST_F(GridMathTest, AxisValuesByMathMode)
{
    // Map: X axis in row 0, Y axis in column 0.
    Set(2, 0, "10");
    Set(3, 0, "0x14");
    Set(0, 2, "3");
    Set(0, 3, "4");
    // Mode 3 reads x from row 0 of the cell's column and y from column 0 of its row; at (3,2) that
    // gives 0x14 = 20 times 3 = 60.
    Manager->MathMode = 3;
    Apply("x*y", {2, 2, 3, 3});
    EXPECT_EQ(Cell(2, 2), "30");
    EXPECT_EQ(Cell(3, 2), "60");
    EXPECT_EQ(Cell(2, 3), "40");
    EXPECT_EQ(Cell(3, 3), "80");

    // Two rows: x in row 0 and y in row 1 of the cell's column.
    Set(4, 0, "2");
    Set(4, 1, "5");
    // Mode 2 reads x = 2 and y = 5 from rows 0 and 1, and the empty cell counts as 0, giving 7.
    Manager->MathMode = 2;
    Apply("x+y+cell", {4, 2, 4, 2});
    EXPECT_EQ(Cell(4, 2), "7");

    Manager->MathMode = 1;
    // Here x+y+1 gives 1, so x and y both read as 0 in mode 1.
    Apply("x+y+1", {4, 2, 4, 2});
    EXPECT_EQ(Cell(4, 2), "1");

    // As the help text writes them: "[x]" and "[y]", any case.
    Manager->MathMode = 3;
    // At (2,2), [x]*[Y]+[X] = 10*3+10 = 40; at (3,2), 20*3+20 = 80.
    Apply("[x]*[Y] + [X]", {2, 2, 3, 2});
    EXPECT_EQ(Cell(2, 2), "40");
    EXPECT_EQ(Cell(3, 2), "80");
    EXPECT_EQ(Recorder.Count(), 0) << Recorder.Last().Text.toStdString();
}

// Nested macros copy their arguments: the expansion stops at its cap with
// the dialog's error, and nothing is written.
TEST_F(GridMathTest, MacroExpansionIsCapped)
{
    std::string nested = "1";
    // Each level copies the whole previous text into its first argument, and the expansion uses
    // that argument twice, so 40 levels go far past the cap.
    for (int i = 0; i < 40; ++i)
        nested = "hintp(" + nested + "," + nested.substr(0, 1) + ")";
    std::string text;
    // When the cap is hit, the two-argument form returns false and leaves text empty, and the
    // one-argument form returns "".
    EXPECT_FALSE(ExpandMacros(nested, text));
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(ExpandMacros(nested), "");
    // A few levels stay below the cap.
    EXPECT_TRUE(ExpandMacros("hintp(hintp(hintp(1,2),3),4)", text));
    EXPECT_LE(text.size(), kMaxExpandedExpression);

    Set(1, 1, "keep");
    // Over the grid, the capped expansion raises one error, leaves the cell unchanged and keeps
    // the dialog from being accepted.
    Apply(nested.c_str(), {1, 1, 1, 1});
    ASSERT_EQ(Recorder.Count(), 1);
    EXPECT_EQ(Recorder.Last().Caption, "Error");
    EXPECT_EQ(Recorder.Last().Text, "The expression is too long once its macros are expanded.");
    EXPECT_EQ(Cell(1, 1), "keep");
    EXPECT_NE(Form->result(), QDialog::Accepted);
}

TEST_F(GridMathTest, WritesPassTheGridsValidation)
{
    // The validation hook refuses column 2 and appends " V" to every other write, which shows that
    // results pass through it.
    Manager->OnValidateEdit = [](TStringGrid*, int col, bool& allow, std::string& text, int) {
        if (col == 2)
            allow = false;
        else
            text += " V";
    };
    Set(2, 1, "keep");
    Apply("7", {1, 1, 2, 1});
    EXPECT_EQ(Cell(1, 1), "7 V");
    EXPECT_EQ(Cell(2, 1), "keep");
}

TEST_F(GridMathTest, AGridThatForbidsEditsTakesNoResults)
{
    // With edits forbidden, neither cell in the selection changes.
    Manager->EditAllowed = false;
    Set(1, 1, "3");
    Set(2, 1, "keep");
    Apply("cell*2+7", {1, 1, 2, 1});
    EXPECT_EQ(Cell(1, 1), "3");
    EXPECT_EQ(Cell(2, 1), "keep");
}

TEST_F(GridMathTest, ParserErrorsAreShownAndKeepTheDialogOpen)
{
    struct Case {
        const char* Expression;
        TGridRect Selection;
        std::map<std::pair<int, int>, std::string> Expected; // cells after the error
    };
    const Case cases[] = {
        // One column: right - left is zero.
        {"hintp(0,100)", {2, 1, 2, 3}, {{{2, 1}, "old"}, {{2, 2}, "old"}}},
        {"cell+", {2, 1, 2, 3}, {{{2, 1}, "old"}}},
        {"nosuchname*2", {2, 1, 2, 3}, {{{2, 1}, "old"}}},
        // Cells before the failing one keep their new values.
        {"10/(row-2)", {2, 1, 2, 3}, {{{2, 1}, "-10"}, {{2, 2}, "old"}, {{2, 3}, "old"}}},
        {"10^400", {2, 1, 2, 1}, {{{2, 1}, "old"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expression);
        for (int r = 1; r <= 3; ++r)
            Set(2, r, "old");
        Recorder.Clear();
        // The result is reset so that an acceptance in an earlier case cannot carry over.
        Form->setResult(0);
        Apply(c.Expression, c.Selection);
        ASSERT_EQ(Recorder.Count(), 1);
        EXPECT_EQ(Recorder.Last().Caption, QString("Error"));
        EXPECT_EQ(Recorder.Last().Icon, QMessageBox::Critical);
        EXPECT_FALSE(Recorder.Last().Text.isEmpty());
        EXPECT_NE(Form->result(), QDialog::Accepted);
        for (const auto& [cell, text] : c.Expected)
            EXPECT_EQ(Cell(cell.first, cell.second), text) << cell.first << "," << cell.second;
    }
    Recorder.Clear();
    Apply("hintp(0,100)", {2, 1, 2, 1});
    // The divide-by-zero message contains the word "zero".
    EXPECT_TRUE(Recorder.Last().Text.contains("zero")) << Recorder.Last().Text.toStdString();
}

TEST_F(GridMathTest, NothingWithoutABoundGrid)
{
    Set(1, 1, "5");
    // Without a bound manager, OK neither writes to the grid nor shows an error.
    Form->SetGridManager(nullptr);
    Apply("cell*2", {1, 1, 1, 1});
    EXPECT_EQ(Cell(1, 1), "5");
    EXPECT_EQ(Recorder.Count(), 0);
}

} // namespace
