// The calibration view: columns, rows of groups and variables, the tree,
// edits through the grid with their validation, the compare columns and
// imperial units, on small module trees and on the demo engine database.
#include "views/FrameEditTreeValues.h"
#include "tree/DbNumbers.h"

#include "ViewModules.h"
#include "support/DialogRecorder.h"

#include "shell/WorkSpace.h"
#include "tree/DbUnits.h"
#include "tree/TextCodec.h"
#include "views/UserSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace frameviews;

// The branch holds Idle (UINT16, 500 to 1500), four SINT8 Trim elements at gain 0.01 within -1 to
// 1, and a Limits group with Temp (offset -40) and Speed. Inside the raw string the hint's
// backslash-n stays two characters. The Temp units are spliced in as an ordinary literal, so their
// escape is decoded.
const char* const kCalibration = R"(
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>CALIBRATION</NAME>
    <VAR><NAME>Idle</NAME><TYPE>UINT16</TYPE><UNITS>rpm</UNITS><MIN>500</MIN><MAX>1500</MAX><HINT>Idle speed\nat rest</HINT></VAR>
    <VAR><NAME>Trim</NAME><TYPE>SINT8</TYPE><ARRAY>4</ARRAY><GAIN>0.01</GAIN><UNITS>%</UNITS><MIN>-1</MIN><MAX>1</MAX><HINT>Trim</HINT></VAR>
    <TABLE><NAME>Limits</NAME>
      <VAR><NAME>Temp</NAME><TYPE>UINT8</TYPE><OFFSET>-40</OFFSET><UNITS>)" "\xB0" R"(C</UNITS><MIN>0</MIN><MAX>200</MAX></VAR>
      <VAR><NAME>Speed</NAME><TYPE>UINT8</TYPE><UNITS>km/h</UNITS><MIN>0</MIN><MAX>250</MAX></VAR>
    </TABLE>
  </TABLE>
</TABLE>)";

class CalibrationView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts are written with a point, whatever the machine's language.
        SetDecimalSeparator('.');
        // The global raw and imperial settings are saved here and restored in TearDown, so every
        // test may change them.
        SetRawValuesSource({});
        SavedRaw = ViewRawValues;
        SavedImperial = ImperialUnits.load();
        ViewRawValues = false;
        ImperialUnits = false;
        Module = NewModule(kCalibration);
        ASSERT_TRUE(Module);
        // Idle is 1000, Trim is 0.05, -0.5, 0 and 1, Temp is 60 and Speed is 120.
        SetValues(*Module, 1000, {0.05, -0.5, 0, 1}, 60, 120);
        Frame = std::make_unique<TFrameEditTreeValues>();
        Frame->resize(900, 500);
    }
    void TearDown() override
    {
        Frame.reset();
        ViewRawValues = SavedRaw;
        ImperialUnits = SavedImperial;
    }

    // Only as many Trim elements are set as values are given.
    static void SetValues(TECU& module, double idle, const std::vector<double>& trims, double temp, double speed)
    {
        VarAt(module, "/DATA/CALIBRATION/Idle")->SetFloat(0, idle, false);
        for (std::size_t i = 0; i < trims.size(); ++i)
            VarAt(module, "/DATA/CALIBRATION/Trim")->SetFloat(static_cast<int>(i), trims[i], false);
        VarAt(module, "/DATA/CALIBRATION/Limits/Temp")->SetFloat(0, temp, false);
        VarAt(module, "/DATA/CALIBRATION/Limits/Speed")->SetFloat(0, speed, false);
    }

    // The arguments go in order: module, compare module, captions, tree shown, read-only, root
    // node. Rebuild is needed to fill the grid after binding.
    void Bind(TECU* compare = nullptr, bool readOnly = false, bool captions = false)
    {
        Frame->SetDocument(Module.get(), compare, captions, true, readOnly,
                           Module->Find("/DATA/CALIBRATION", false));
        Frame->Rebuild();
    }

    // Column comes first, then row. Row 0 is the header.
    std::string Cell(int col, int row) { return Frame->Manager().GetCell(col, row); }
    std::string Markup(int col, int row) { return Frame->Manager().GetCellMarkup(col, row); }
    // The grid row of a name (column 0); -1 when none.
    int RowOf(const std::string& name)
    {
        for (int r = 0; r < Frame->Grid()->RowCount(); ++r)
            if (Cell(0, r) == name)
                return r;
        return -1;
    }
    std::vector<std::string> Column(int col)
    {
        std::vector<std::string> texts;
        for (int r = 0; r < Frame->Grid()->RowCount(); ++r)
            texts.push_back(Cell(col, r));
        return texts;
    }

    // Activation and focus let the key clicks reach the grid, and processing events lets show and
    // focus take effect before typing.
    void ShowAndSelect(int col, int row)
    {
        Frame->show();
        QApplication::setActiveWindow(Frame.get());
        Frame->Grid()->setFocus();
        Frame->Grid()->SetSelection({col, row, col, row});
        QApplication::processEvents();
    }
    void Type(const QString& text)
    {
        for (QChar ch : text) {
            // The first key opens the in-place editor, which takes the focus, so later keys go
            // into the editor. Only Latin-1 characters are sent.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Frame->Grid();
            QTest::keyClick(target, ch.toLatin1());
        }
    }

    bool SavedRaw = true;
    bool SavedImperial = false;
    TModulePtr Module;
    std::unique_ptr<TFrameEditTreeValues> Frame;
};

TEST_F(CalibrationView, HeaderColumnsFollowRawValuesAndCompare)
{
    auto compare = NewModule(kCalibration);
    struct Case {
        bool Raw;
        bool Compare;
        std::vector<std::string> Header;
    };
    const Case cases[] = {
        {false, false, {"Name", "Value", "Units"}},
        {false, true, {"Name", "Value", "Units", "Compare Value"}},
        {true, false, {"Name", "Value", "Units", "Raw"}},
        {true, true, {"Name", "Value", "Units", "Raw", "Compare Value", "Compare Raw"}},
    };
    // Raw columns follow Units, and the compare columns come last, so with both shown "Compare
    // Raw" is the sixth column.
    for (const Case& c : cases) {
        ViewRawValues = c.Raw;
        Bind(c.Compare ? compare.get() : nullptr);
        std::vector<std::string> header;
        for (int col = 0; col < Frame->Grid()->ColCount(); ++col)
            header.push_back(Cell(col, 0));
        EXPECT_EQ(header, c.Header) << "raw " << c.Raw << " compare " << c.Compare;
        EXPECT_EQ(Frame->RawColumns(), c.Raw);
    }
}

TEST_F(CalibrationView, RebuildShowsGroupsVariablesAndElements)
{
    ViewRawValues = true;
    Bind();
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Name", "[CALIBRATION]", "> Idle", "> Trim[0]", "> Trim[1]",
                                                   "> Trim[2]", "> Trim[3]", "> [Limits]", "> > Temp",
                                                   "> > Speed"}));
    // Group rows show "-" as their value.
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Value", "-", "1000", "0.05", "-0.5", "0", "1", "-", "60",
                                                   "120"}));
    // Group rows: bold name, "-" in the other columns, no row entry.
    EXPECT_EQ(Markup(0, 1), "<B>");
    EXPECT_EQ(Cell(2, 1), "-");
    EXPECT_EQ(Cell(3, 1), "-");
    EXPECT_EQ(Markup(0, 7), "<B>");
    EXPECT_EQ(Cell(2, 2), "rpm");
    // Idle 1000 shows raw $03E8. Trim[1] is -0.5, which is raw -50 at gain 0.01, shown as the byte
    // $CE (256 - 50 = 206).
    EXPECT_EQ(Cell(3, 2), "$03E8");
    EXPECT_EQ(Cell(3, 4), "$CE");
    EXPECT_EQ(Cell(2, 8), "\xB0" "C");

    // Rows leaves out the header: grid row 2 (Idle) is rows[1], and grid row 5 is rows[4], element
    // 2 of Trim. Group rows (rows[0] and rows[6]) have no variable.
    const auto& rows = Frame->Rows();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].Var, nullptr);
    EXPECT_EQ(rows[1].Var, VarAt(*Module, "/DATA/CALIBRATION/Idle"));
    EXPECT_EQ(rows[4].Var, VarAt(*Module, "/DATA/CALIBRATION/Trim"));
    EXPECT_EQ(rows[4].Index, 2);
    EXPECT_EQ(rows[6].Var, nullptr);
}

TEST_F(CalibrationView, OutOfRangeValuesAreMarkedRed)
{
    // 200, below MIN 500 (stored as raw bytes: values set through the
    // variable are kept inside the range).
    VarAt(*Module, "/DATA/CALIBRATION/Idle")->SetByte(0, 0x00);
    VarAt(*Module, "/DATA/CALIBRATION/Idle")->SetByte(1, 0xC8);
    Bind();
    EXPECT_EQ(Markup(1, RowOf("> Idle")), TFrameEditTreeValues::kMarkOutOfRange);
    // An in-range element carries no markup.
    EXPECT_EQ(Markup(1, RowOf("> Trim[0]")), "");
}

TEST_F(CalibrationView, TreeMirrorsTheBranchAndPickingShowsOneNode)
{
    Bind();
    QTreeWidget* tree = Frame->Tree();
    // The tree's top level is CALIBRATION's three children, and only Limits has children.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Idle");
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "Limits");
    EXPECT_EQ(tree->topLevelItem(2)->childCount(), 2);

    // A variable leaf: only its element rows, no group row.
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(Frame->ShownNode(), VarAt(*Module, "/DATA/CALIBRATION/Trim"));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Name", "Trim[0]", "Trim[1]", "Trim[2]", "Trim[3]"}));

    // A group: its own group row, then its children one level deeper.
    tree->setCurrentItem(tree->topLevelItem(2));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Name", "[Limits]", "> Temp", "> Speed"}));

    // Without the focus in the tree, the item of the shown node is drawn highlighted.
    EXPECT_TRUE(Frame->TreeItemHighlighted(tree->topLevelItem(2)));
    EXPECT_FALSE(Frame->TreeItemHighlighted(tree->topLevelItem(0)));

    // Rebuild goes back to the branch's root.
    Frame->Rebuild();
    EXPECT_EQ(Frame->ShownNode(), Module->Find("/DATA/CALIBRATION", false));
    EXPECT_EQ(RowOf("[CALIBRATION]"), 1);
}

TEST_F(CalibrationView, HiddenTreeIsNotBuilt)
{
    // With the fourth argument false, the item box is hidden and the tree stays empty, while the
    // grid is still built.
    Frame->SetDocument(Module.get(), nullptr, false, false, false, Module->Find("/DATA/CALIBRATION", false));
    Frame->Rebuild();
    EXPECT_TRUE(Frame->ItemBox()->isHidden());
    EXPECT_EQ(Frame->Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(RowOf("> Idle"), 2);
}

TEST_F(CalibrationView, LargeBranchFoldsTheRestIntoPlusLines)
{
    std::string vars;
    for (int i = 0; i < 300; ++i)
        vars += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>UINT8</TYPE></VAR>";
    auto big = NewModule("<BIG>" + vars + "</BIG>");
    Frame->SetDocument(big.get(), nullptr, false, true, false, big->Find("/BIG", false));
    Frame->Rebuild();
    // Header, the group row, 255 variables, 45 "[+]" lines.
    ASSERT_EQ(Frame->Grid()->RowCount(), 1 + 1 + 255 + 45);
    EXPECT_EQ(Cell(0, 256), "> V254");
    EXPECT_EQ(Cell(0, 257), "[+] [V255]");
    // A fold line's value reads "*", and it has no variable in Rows.
    EXPECT_EQ(Cell(1, 257), "*");
    EXPECT_EQ(Cell(4 - 1, 257), "");
    EXPECT_EQ(Cell(0, 301), "[+] [V299]");
    EXPECT_EQ(Frame->Rows().at(256).Var, nullptr);
}

TEST_F(CalibrationView, TypedValueIsStoredAndShownAsTheVariableFormatsIt)
{
    ViewRawValues = true;
    auto compare = NewModule(kCalibration);
    // The compare module's Trim[1] is set to 5 and held at the range maximum 1. It differs from
    // this module's -0.5, so the compare value is marked.
    SetValues(*compare, 1000, {0.05, 5, 0, 1}, 60, 120);
    Bind(compare.get());
    const int row = RowOf("> Trim[1]");
    ASSERT_GT(row, 0);
    EXPECT_EQ(Markup(4, row), TFrameEditTreeValues::kMarkDiffers);

    ShowAndSelect(1, row);
    Type("1");
    ASSERT_TRUE(Frame->Grid()->EditorOpen());
    Frame->CommitEdits();
    EXPECT_FALSE(Frame->Grid()->EditorOpen());
    TDbVar* trim = VarAt(*Module, "/DATA/CALIBRATION/Trim");
    // Typing "1" opens the editor with its first key, and CommitEdits stores it. 1 / 0.01 = 100,
    // shown as raw $64.
    EXPECT_EQ(trim->GetRaw(1), 100u); // 1 % at a gain of 0.01
    EXPECT_EQ(Cell(1, row), "1");
    EXPECT_EQ(Cell(3, row), "$64");
    // The compare value is 1 too (5 clamped to the range), so the mark goes.
    EXPECT_EQ(Cell(4, row), "1");
    EXPECT_EQ(Markup(4, row), "");
    EXPECT_EQ(Markup(5, row), "");
    EXPECT_GT(Module->DataChangeCount(), 0);
}

TEST_F(CalibrationView, EditClearsTheOutOfRangeMark)
{
    Bind();
    const int row = RowOf("> Idle");
    // 200 lies below MIN 500, so it is stored as 500 and the store still succeeds.
    ASSERT_TRUE(Frame->Manager().TrySetCell(1, row, "200"));
    EXPECT_EQ(Cell(1, row), "500"); // clamped into the display range
    EXPECT_EQ(Markup(1, row), "");
    // The mark is set by hand to show that the next edit clears it.
    Frame->Manager().SetCellMarkup(1, row, TFrameEditTreeValues::kMarkOutOfRange);
    ASSERT_TRUE(Frame->Manager().TrySetCell(1, row, "700"));
    EXPECT_EQ(VarAt(*Module, "/DATA/CALIBRATION/Idle")->GetText(0, 2, 0), Cell(1, row));
    EXPECT_EQ(Markup(1, row), "");
}

// A text that is no number, typed in place, pasted or stored by grid math,
// is refused with an "Input Error" box and the cell keeps its value: the
// variable itself would take it as 0, its minimum here. The variable's own
// SetText (scripts, files) still does.
TEST_F(CalibrationView, TextThatIsNoNumberIsRefusedWithAWordAndTheValueKept)
{
    TDialogRecorder dialogs;
    Bind();
    const int row = RowOf("> Idle");
    ASSERT_GT(row, 0);
    TDbVar* idle = VarAt(*Module, "/DATA/CALIBRATION/Idle");
    // Hexadecimal forms, an overflowing exponent, nan, inf, trailing letters and an empty text are
    // all refused.
    const char* const slips[] = {"abc", "nan", "", "0x3E8", "$3E8", "1e400", "inf", "12abc"};
    for (const char* slip : slips) {
        SCOPED_TRACE(std::string("\"") + slip + "\"");
        // Typed in place: the editor opened on the cell, the text typed
        // (an emptied editor for ""), then committed.
        dialogs.Clear();
        // Zeroing the change count lets the check below prove nothing was stored.
        Module->SetDataChangeCount(0);
        ShowAndSelect(1, row);
        // For the empty case, "1" opens the editor and Backspace then empties it.
        Type(*slip ? QString(slip) : QString("1"));
        ASSERT_TRUE(Frame->Grid()->EditorOpen());
        if (!*slip)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        Frame->CommitEdits();
        EXPECT_EQ(idle->GetText(0, 2, 0), "1000");
        EXPECT_EQ(Cell(1, row), "1000");
        EXPECT_EQ(Module->DataChangeCount(), 0);
        ASSERT_EQ(dialogs.Count(), 1);
        EXPECT_EQ(dialogs.Last().Caption, "Input Error");
        // The box quotes the refused text exactly.
        EXPECT_EQ(dialogs.Last().Text.toStdString(), std::string("\"") + slip + "\" is not a number. The value is kept.");
        QApplication::processEvents();

        // Stored as grid math and paste store (through the hook).
        dialogs.Clear();
        EXPECT_FALSE(Frame->Manager().TrySetCell(1, row, slip));
        EXPECT_EQ(Cell(1, row), "1000");
        EXPECT_EQ(idle->GetText(0, 2, 0), "1000");
        EXPECT_EQ(dialogs.Count(), 1);
        QApplication::processEvents();
    }

    // A paste of several slips is refused cell by cell, with one box; the
    // numbers among them are stored.
    dialogs.Clear();
    const int trim0 = RowOf("> Trim[0]");
    ShowAndSelect(1, trim0);
    // Three lines paste into Trim[0] to Trim[2]. "abc" is refused (Trim[0] keeps raw 5), 0.2 is
    // stored as raw 20, and "nan" is refused (Trim[2] stays 0). One box covers the whole paste.
    QApplication::clipboard()->setText("abc\r\n0.2\r\nnan\r\n");
    Frame->Manager().PasteFromClipboard();
    TDbVar* trim = VarAt(*Module, "/DATA/CALIBRATION/Trim");
    EXPECT_EQ(Cell(1, trim0), "0.05");
    EXPECT_EQ(trim->GetRaw(0), 5u); // 0.05 % at a gain of 0.01
    EXPECT_EQ(trim->GetRaw(1), 20u);
    EXPECT_EQ(trim->GetRaw(2), 0u);
    EXPECT_EQ(dialogs.Count(), 1);
    QApplication::processEvents();

    // Numbers in either decimal form and enumeration labels still go in;
    // nothing is asked.
    dialogs.Clear();
    // Surrounding spaces are accepted.
    ASSERT_TRUE(Frame->Manager().TrySetCell(1, row, " 900 "));
    EXPECT_EQ(idle->GetText(0, 2, 0), "900");
    // A comma works as the decimal sign too: 0.5 at gain 0.01 is raw 50.
    ASSERT_TRUE(Frame->Manager().TrySetCell(1, trim0, "0,5"));
    EXPECT_EQ(trim->GetRaw(0), 50u);
    EXPECT_EQ(dialogs.Count(), 0) << dialogs.Last().Text.toStdString();

    // Scripts and files store through the variable, which keeps its rule.
    ASSERT_TRUE(idle->SetText("abc", 0));
    // SetText returns true for "abc" and stores the minimum, 500.
    EXPECT_EQ(idle->GetText(0, 2, 0), "500");
}

// The sequences a technician types around refused entries, with the
// "Input Error" box shown as a real modal box that runs its own event loop
// in the middle of the store (as in the program). Each refusal keeps the
// value and shows one box; the entry that follows is stored; the editor
// is closed after each step and the view keeps working.
TEST_F(CalibrationView, RefusedEntriesThenATypedNumber)
{
    // Enter, Escape and Down are the keys pressed after typing. Paste uses Ctrl+V on the grid, and
    // Math stores through TrySetCell.
    enum class TStep { Enter, Escape, Down, Paste, Math };
    struct TInput {
        TStep Step;
        const char* Text;
    };
    struct TCase {
        const char* Name;
        std::vector<TInput> Inputs;
        const char* Idle; // the idle speed's cell and variable afterwards
        int Boxes;
    };
    // In "refused, then Escape", 800 is typed and cancelled, so the value stays 1000 after two
    // boxes. Each refused paste shows one box, whatever the number of slips in it.
    const TCase cases[] = {
        {"refused, refused, accepted", {{TStep::Enter, "abc"}, {TStep::Enter, "1e400"}, {TStep::Enter, "950"}},
         "950", 2},
        {"refused, refused, refused, accepted",
         {{TStep::Enter, "abc"}, {TStep::Enter, "xyz"}, {TStep::Enter, "1e400"}, {TStep::Enter, "900"}}, "900", 3},
        {"refused, then Escape", {{TStep::Enter, "abc"}, {TStep::Enter, "1e400"}, {TStep::Escape, "800"}}, "1000",
         2},
        {"refused, then another cell", {{TStep::Enter, "abc"}, {TStep::Enter, "1e400"}, {TStep::Down, "850"}},
         "850", 2},
        {"paste refused, then typed", {{TStep::Paste, "abc\r\nnan\r\n"}, {TStep::Paste, "nan\txyz\r\n"}, {TStep::Enter, "950"}},
         "950", 2},
        {"grid math refused, then typed",
         {{TStep::Math, "1e400"}, {TStep::Enter, "abc"}, {TStep::Math, "inf"}, {TStep::Enter, "950"}}, "950", 3},
    };
    // The box comes while the grid stores the editor's text: the editor
    // must outlive it. (One deleted under the store is used afterwards
    // inside Qt, where the sanitizer does not look.)
    struct TEditorWatch : TDialogRecorder {
        TStringGrid* Grid = nullptr;
        int EditorsLost = 0;
        // Before the box runs, this records whether the grid's editor is open and keeps a QPointer
        // to the focused widget. A pointer that turns null while the modal box ran means the
        // editor was deleted during the store, and EditorsLost counts it.
        QMessageBox::StandardButton Message(const TMessageRequest& request) override
        {
            const bool editing = Grid && Grid->EditorOpen();
            const QPointer<QWidget> editor = editing ? QApplication::focusWidget() : nullptr;
            const QMessageBox::StandardButton answer = TDialogRecorder::Message(request);
            if (editing && editor.isNull())
                ++EditorsLost;
            return answer;
        }
    } dialogs;
    dialogs.Grid = Frame->Grid();
    // The box is modal and runs its own event loop in the middle of the store.
    dialogs.SetModal(true);
    Bind();
    const int row = RowOf("> Idle");
    ASSERT_GT(row, 0);
    TDbVar* idle = VarAt(*Module, "/DATA/CALIBRATION/Idle");
    // Runs the event loop five times, so events queued by one pass are also handled before the
    // checks.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from 1000 with a refreshed grid and an empty recorder.
        idle->SetText("1000", 0);
        Frame->RefreshValues();
        dialogs.Clear();
        ShowAndSelect(1, row);
        settle();
        for (const TInput& input : c.Inputs) {
            SCOPED_TRACE(input.Text);
            // The box gave the focus back; a desktop would also activate the window again.
            QApplication::setActiveWindow(Frame.get());
            switch (input.Step) {
            case TStep::Enter:
            case TStep::Escape:
            case TStep::Down:
                Frame->Grid()->SetSelection({1, row, 1, row});
                Type(input.Text);
                ASSERT_TRUE(Frame->Grid()->EditorOpen());
                QTest::keyClick(QApplication::focusWidget(), input.Step == TStep::Enter ? Qt::Key_Return
                                                             : input.Step == TStep::Escape ? Qt::Key_Escape
                                                                                           : Qt::Key_Down);
                break;
            case TStep::Paste:
                Frame->Grid()->SetSelection({1, row, 1, row});
                QApplication::clipboard()->setText(input.Text);
                QTest::keyClick(Frame->Grid(), Qt::Key_V, Qt::ControlModifier);
                break;
            case TStep::Math:
                EXPECT_FALSE(Frame->Manager().TrySetCell(1, row, input.Text));
                break;
            }
            settle();
            // After every step the grid editor and the manager's edit are both closed, refused or
            // not.
            EXPECT_FALSE(Frame->Grid()->EditorOpen());
            EXPECT_FALSE(Frame->Manager().EditOpen());
        }
        EXPECT_EQ(Cell(1, row), c.Idle);
        EXPECT_EQ(idle->GetText(0, 2, 0), c.Idle);
        EXPECT_EQ(dialogs.Count(), c.Boxes);
        for (const TDialogRecorder::TEntry& box : dialogs.Entries())
            EXPECT_EQ(box.Caption, "Input Error");
        // The count is reset so each case is checked on its own.
        EXPECT_EQ(dialogs.EditorsLost, 0) << "editors deleted while their text was stored";
        dialogs.EditorsLost = 0;
    }
}

TEST_F(CalibrationView, TypedTextIsShownInTheVariablesFormat)
{
    // F is a UINT16 at gain 0.01 with two decimals shown. Grid row 2 is F, after the header and
    // the group row.
    auto formatted = NewModule("<CAL><VAR><NAME>F</NAME><TYPE>UINT16</TYPE><GAIN>0.01</GAIN><FORMAT>0.00</FORMAT>"
                               "<MAX>100</MAX></VAR></CAL>");
    Frame->SetDocument(formatted.get(), nullptr, false, true, false, formatted->Find("/CAL", false));
    Frame->Rebuild();
    ASSERT_TRUE(Frame->Manager().TrySetCell(1, 2, "5"));
    EXPECT_EQ(Cell(1, 2), "5.00");
    ASSERT_TRUE(Frame->Manager().TrySetCell(1, 2, "2,5"));
    EXPECT_EQ(Cell(1, 2), "2.50");
    // 2.5 / 0.01 = 250 raw.
    EXPECT_EQ(VarAt(*formatted, "/CAL/F")->GetRaw(0), 250u);
}

TEST_F(CalibrationView, EditsOutsideVariableValuesAreRefusedAndRolledBack)
{
    Bind();
    struct Case {
        int Col;
        std::string RowName;
    };
    // The cases are the value cells of two group rows, then Idle's name and units cells.
    const Case cases[] = {{1, "[CALIBRATION]"}, {1, "> [Limits]"}, {0, "> Idle"}, {2, "> Idle"}};
    for (const Case& c : cases) {
        const int row = RowOf(c.RowName);
        ASSERT_GT(row, 0) << c.RowName;
        const std::string before = Cell(c.Col, row);
        EXPECT_FALSE(Frame->Manager().TrySetCell(c.Col, row, "7")) << c.RowName << " col " << c.Col;
        EXPECT_EQ(Cell(c.Col, row), before);
    }
    EXPECT_DOUBLE_EQ(VarAt(*Module, "/DATA/CALIBRATION/Idle")->GetFloat(0, false), 1000);

    // A typed edit of a group row's value is refused and its text comes back.
    ShowAndSelect(1, 1);
    Type("7");
    ASSERT_TRUE(Frame->Grid()->EditorOpen());
    Frame->CommitEdits();
    // The typed edit is refused, and the group row's "-" comes back.
    EXPECT_EQ(Cell(1, 1), "-");
}

TEST_F(CalibrationView, PasteGoesThroughTheVariables)
{
    Bind();
    const int row = RowOf("> Trim[0]");
    ShowAndSelect(1, row);
    // The tab-separated "x" lands on the units column and is not stored. Trim[0] gets raw 10 and
    // Trim[1] raw 20 at gain 0.01.
    QApplication::clipboard()->setText("0.1\tx\r\n0.2\r\n");
    Frame->Manager().PasteFromClipboard();
    TDbVar* trim = VarAt(*Module, "/DATA/CALIBRATION/Trim");
    EXPECT_EQ(trim->GetRaw(0), 10u);
    EXPECT_EQ(trim->GetRaw(1), 20u);
    EXPECT_EQ(Cell(1, row), "0.1");
}

TEST_F(CalibrationView, CompareColumnsMarkDifferencesAndMissingVariables)
{
    auto compare = NewModule(R"(
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>CALIBRATION</NAME>
    <VAR><NAME>Idle</NAME><TYPE>UINT16</TYPE><UNITS>rpm</UNITS><MIN>500</MIN><MAX>1500</MAX></VAR>
    <VAR><NAME>Trim</NAME><TYPE>SINT8</TYPE><ARRAY>4</ARRAY><GAIN>0.01</GAIN><MIN>-1</MIN><MAX>1</MAX></VAR>
  </TABLE>
</TABLE>)");
    VarAt(*compare, "/DATA/CALIBRATION/Idle")->SetFloat(0, 1000, false);
    for (int i = 0; i < 4; ++i)
        VarAt(*compare, "/DATA/CALIBRATION/Trim")->SetFloat(i, i == 2 ? 0.3 : 0.05 * (i == 0), false);
    ViewRawValues = true;
    Bind(compare.get());
    struct Case {
        std::string Row;
        std::string Value;
        std::string Raw;
        bool Marked;
    };
    const Case cases[] = {
        {"> Idle", "1000", "$03E8", false},
        {"> Trim[0]", "0.05", "$05", false},
        {"> Trim[2]", "0.3", "$1E", true},
        {"> > Temp", "", "", false}, // no such variable in the compare module
    };
    for (const Case& c : cases) {
        const int row = RowOf(c.Row);
        ASSERT_GT(row, 0) << c.Row;
        EXPECT_EQ(Cell(4, row), c.Value) << c.Row;
        EXPECT_EQ(Cell(5, row), c.Raw) << c.Row;
        const std::string mark = c.Marked ? TFrameEditTreeValues::kMarkDiffers : "";
        EXPECT_EQ(Markup(4, row), mark) << c.Row;
        EXPECT_EQ(Markup(5, row), mark) << c.Row;
    }
    // An edit that makes the values equal removes the mark; one that makes
    // them differ sets it.
    const int trim2 = RowOf("> Trim[2]");
    ASSERT_TRUE(Frame->Manager().TrySetCell(1, trim2, "0.3"));
    EXPECT_EQ(Markup(4, trim2), "");
    const int idle = RowOf("> Idle");
    // 900 against the compare module's 1000 marks both compare columns.
    ASSERT_TRUE(Frame->Manager().TrySetCell(1, idle, "900"));
    EXPECT_EQ(Markup(4, idle), TFrameEditTreeValues::kMarkDiffers);
    EXPECT_EQ(Markup(5, idle), TFrameEditTreeValues::kMarkDiffers);
}

TEST_F(CalibrationView, ImperialUnitsConvertShownAndTypedValues)
{
    ImperialUnits = true;
    // Units and decimals are derived at SetCount: the variables were made
    // under metric units, so make them again.
    Module = NewModule(kCalibration);
    SetValues(*Module, 1000, {0, 0, 0, 0}, 100, 100);
    Bind();
    const int temp = RowOf("> > Temp");
    const int speed = RowOf("> > Speed");
    EXPECT_EQ(Cell(2, temp), "\xB0" "F");
    // 100 °C is shown as 100 × 9 / 5 + 32 = 212, and typing 32 stores 0 °C.
    EXPECT_EQ(Cell(1, temp), "212");
    EXPECT_EQ(Cell(2, speed), "mph");
    ASSERT_TRUE(Frame->Manager().TrySetCell(1, temp, "32"));
    EXPECT_DOUBLE_EQ(VarAt(*Module, "/DATA/CALIBRATION/Limits/Temp")->GetFloat(0, false), 0);
    EXPECT_EQ(Cell(1, temp), "32");
}

TEST_F(CalibrationView, CaptionsAndHints)
{
    Bind(nullptr, false, true);
    // With captions, the name column shows the hint text as stored, backslash included. Temp has
    // no hint, so its element name is shown.
    EXPECT_EQ(Cell(0, 2), "> Idle speed\\nat rest");
    EXPECT_EQ(Cell(0, 3), "> Trim[0]");
    EXPECT_EQ(Cell(0, 8), "> > Temp"); // no HINT: the element name

    Frame->show();
    QApplication::processEvents();
    // A mouse move over a cell's centre, sent to the viewport, makes the grid update its hint.
    auto moveTo = [&](int col, int row) {
        const QPoint at = Frame->Grid()->CellRect(col, row).center();
        QMouseEvent move(QEvent::MouseMove, at, Frame->Grid()->viewport()->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Frame->Grid()->viewport(), &move);
    };
    moveTo(1, 2);
    EXPECT_EQ(Frame->GridHint(), "Idle"); // captions shown: the hint is the name
    moveTo(1, 1);
    // The group row has no hint.
    EXPECT_EQ(Frame->GridHint(), "");

    Bind(nullptr, false, false);
    Frame->show();
    QApplication::processEvents();
    moveTo(1, 2);
    // Without captions, the hint is the HINT text with the escape turned into a newline.
    EXPECT_EQ(Frame->GridHint(), "Idle speed\nat rest");
}

TEST_F(CalibrationView, ReadOnlyViewOpensNoEditor)
{
    Bind(nullptr, true);
    const int row = RowOf("> Idle");
    ShowAndSelect(1, row);
    Type("9");
    // Read-only, the key opens no editor and the value stays.
    EXPECT_FALSE(Frame->Grid()->EditorOpen());
    EXPECT_EQ(Cell(1, row), "1000");
}

// Neither a checked write, a paste nor a direct call of the edit hook
// reaches a variable of a view bound read-only.
TEST_F(CalibrationView, ReadOnlyViewRefusesEveryStore)
{
    Bind(nullptr, true);
    const int row = RowOf("> Idle");
    TDbVar* idle = VarAt(*Module, "/DATA/CALIBRATION/Idle");
    const double before = idle->GetFloat(0, false);
    EXPECT_FALSE(Frame->Manager().TrySetCell(1, row, "900"));
    QApplication::clipboard()->setText("900\r\n800\r\n");
    Frame->Grid()->SetSelection({1, row, 1, row});
    Frame->Manager().PasteFromClipboard();
    bool allow = true;
    std::string text = "900";
    // The hook is called directly with allow set true, and it comes back false.
    Frame->Manager().OnValidateEdit(Frame->Grid(), 1, allow, text, row);
    EXPECT_FALSE(allow);
    EXPECT_EQ(Cell(1, row), "1000");
    EXPECT_EQ(idle->GetFloat(0, false), before);
    // Bound for editing, the same hook call stores.
    Bind();
    allow = true;
    // Bind rebuilt the grid, so the row is looked up again before the same call.
    Frame->Manager().OnValidateEdit(Frame->Grid(), 1, allow, text, RowOf("> Idle"));
    EXPECT_TRUE(allow);
    EXPECT_EQ(idle->GetFloat(0, false), 900);
}

TEST_F(CalibrationView, OnlyValueCellsCanBeSelected)
{
    Bind();
    // Units cells cannot be selected; value cells can.
    EXPECT_FALSE(Frame->Grid()->CanSelectCell(2, 2));
    EXPECT_TRUE(Frame->Grid()->CanSelectCell(1, 2));
}

TEST_F(CalibrationView, RefreshValuesRewritesFromTheVariables)
{
    ViewRawValues = true;
    Bind();
    VarAt(*Module, "/DATA/CALIBRATION/Idle")->SetFloat(0, 1200, false);
    Frame->RefreshValues();
    const int row = RowOf("> Idle");
    EXPECT_EQ(Cell(1, row), "1200");
    // 1200 is $04B0.
    EXPECT_EQ(Cell(3, row), "$04B0");
}

TEST_F(CalibrationView, UnboundViewShowsOnlyTheHeaderAndForgetsItsRows)
{
    Bind();
    // Unbinding clears the rows and the tree at once, before any rebuild.
    Frame->SetDocument(nullptr, nullptr, false, true, true, nullptr);
    EXPECT_TRUE(Frame->Rows().empty());
    EXPECT_EQ(Frame->Tree()->topLevelItemCount(), 0);
    Frame->Rebuild();
    EXPECT_EQ(Cell(0, 0), "Name");
    // The rebuilt grid keeps the header and one empty row, and a store into it is refused.
    EXPECT_EQ(Frame->Grid()->RowCount(), 2);
    EXPECT_EQ(Cell(0, 1), "");
    EXPECT_FALSE(Frame->Manager().TrySetCell(1, 1, "5"));
}

TEST(CalibrationViewDemo, DemoEngineCalibration)
{
    auto module = DemoEngineModule();
    if (!module)
        GTEST_SKIP() << "demo installation not built";
    SetDecimalSeparator('.');
    // The source returns true, so raw columns are shown and the compare value moves to column 4.
    SetRawValuesSource([] { return true; });
    TDbNode* calibration = module->Find("/DATA/CALIBRATION", false);
    ASSERT_NE(calibration, nullptr);
    const char* const values[][2] = {{"IdleSpeed", "800"}, {"MaxSpeed", "130"}, {"FanMode", "Auto"},
                                     {"TempLimit", "105"}, {"OilLimit", "1.2"}, {"ChecksumCalibration", "0"}};
    for (const auto& v : values)
        ASSERT_NE(module->GetVar(v[0]), nullptr) << v[0];
    for (const auto& v : values)
        module->GetVar(v[0])->SetText(v[1], 0);
    for (int i = 0; i < 4; ++i)
        module->GetVar("InjectorTrim")->SetFloat(i, i - 1.5, false);
    for (int i = 0; i < 4; ++i)
        module->GetVar("MapX")->SetFloat(i, 1000 + 1000 * i, false);
    for (int i = 0; i < 3; ++i)
        module->GetVar("MapY")->SetFloat(i, 20 + 30 * i, false);
    // FuelMap[11] is 1 + 0.5 × 11 = 6.5.
    for (int i = 0; i < 12; ++i)
        module->GetVar("FuelMap")->SetFloat(i, 1 + 0.5 * i, false);
    module->GetVar("Reserved")->SetText("00", 0);

    auto compare = DemoEngineModule();
    ASSERT_TRUE(compare);
    for (const auto& v : values)
        compare->GetVar(v[0])->SetText(v[1], 0);
    // The compare module's IdleSpeed 900 differs from 800, so it is marked.
    compare->GetVar("IdleSpeed")->SetText("900", 0);

    TFrameEditTreeValues frame;
    frame.resize(1000, 560);
    frame.SetDocument(module.get(), compare.get(), false, true, false, calibration);
    frame.Rebuild();
    auto rowOf = [&](const std::string& name) {
        for (int r = 0; r < frame.Grid()->RowCount(); ++r)
            if (frame.Manager().GetCell(0, r) == name)
                return r;
        return -1;
    };
    EXPECT_EQ(frame.Manager().GetCell(1, rowOf("> FanMode")), "Auto");
    EXPECT_EQ(frame.Manager().GetCell(1, rowOf("> > OilLimit")), "1.2");
    EXPECT_EQ(frame.Manager().GetCell(1, rowOf("> FuelMap[11]")), "6.5");
    EXPECT_EQ(frame.Manager().GetCell(4, rowOf("> IdleSpeed")), "900");
    EXPECT_EQ(frame.Manager().GetCellMarkup(4, rowOf("> IdleSpeed")), TFrameEditTreeValues::kMarkDiffers);
    // Trim -1.5 % lies inside -10..10; the enumeration is typed by its label.
    EXPECT_EQ(frame.Manager().GetCellMarkup(1, rowOf("> InjectorTrim[0]")), "");
    ASSERT_TRUE(frame.Manager().TrySetCell(1, rowOf("> FanMode"), "On"));
    // The label "On" is stored as raw 2.
    EXPECT_EQ(module->GetVar("FanMode")->GetRaw(0), 2u);
    frame.show();
    QApplication::processEvents();
    SaveShot(frame, "calibration");
    // The raw-values source is cleared so later tests start without it.
    SetRawValuesSource({});
}

} // namespace
