// The dashboard's "Items Values" item: rows and captions, the placing of a
// row's controls, row commands, commits (only the rows the user changed; a
// value that is not an integer), the indicator refresh and when it does
// nothing, pointer tracking, "Force Value..." and the stored properties.
#include "ItemListsFixture.h"

#include "tree/DbVar.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/instruments/Led.h"

#include <QAction>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

using namespace itemlists;

namespace {

// This markup turns on the editor, command, monitor and units columns; tests append it to their
// own properties.
const char* const kAllColumns =
    "<IsEditor>true</IsEditor><IsCommand>true</IsCommand><IsMonitor>true</IsMonitor><ShowUnits>true</ShowUnits>";

} // namespace

class CanvasItemsValuesTest : public ItemListsTest {
protected:
    // Answers supply script results keyed by the call text. Calls and Commands keep what the item
    // sent, latest at back().
    TCanvasModuleRecorder Recorder;
};

TEST_F(CanvasItemsValuesTest, RowsFollowItemsThenTheSourceChildren)
{
    struct Case {
        const char* Name;
        std::string Props;
        std::vector<std::string> Captions;
    };
    // Array Temp gives one row per element. Items entries are trimmed (" A" becomes A) and
    // non-variables are dropped. ItemsCount counts children, not rows: index -3 reads as 0, and a
    // count of 1 still gives Temp's three rows. A count past the end stops at the last child, B.
    const Case cases[] = {
        {"every child; an array gives one row per element", "",
         {"Temp[0]:", "Temp[1]:", "Temp[2]:", "Speed:", "A:", "B:"}},
        {"Items first, in their order", "<Items>B, A,Note,Missing</Items><ItemsIndex>1</ItemsIndex><ItemsCount>1</ItemsCount>",
         {"B:", "A:", "Speed:"}},
        {"ItemsCount past the end lists to the last child", "<ItemsIndex>2</ItemsIndex><ItemsCount>9</ItemsCount>",
         {"A:", "B:"}},
        {"negative ItemsIndex reads as 0", "<ItemsIndex>-3</ItemsIndex><ItemsCount>1</ItemsCount>",
         {"Temp[0]:", "Temp[1]:", "Temp[2]:"}},
        {"sorted", "<Sorted>true</Sorted>", {"A:", "B:", "Speed:", "Temp[0]:", "Temp[1]:", "Temp[2]:"}},
        {"hint as caption", "<UseHintAsCaption>true</UseHintAsCaption><ItemsIndex>1</ItemsIndex><ItemsCount>1</ItemsCount>",
         {"Vehicle speed:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartPage(Values(c.Props));
        ASSERT_TRUE(ValuesItem());
        EXPECT_EQ(Captions(ValuesItem()), c.Captions);
    }
    // A Source that does not resolve gives no rows and no error.
    StartPage(Values("", "/DATA/NOWHERE"));
    EXPECT_TRUE(ValuesItem()->Rows().empty());
    // No error dialog is shown for the missing source.
    EXPECT_EQ(Dialogs.Count(), 0);
}

TEST_F(CanvasItemsValuesTest, RowsHoldTheirElementAndMonitorVariable)
{
    StartPage(Values("<MonitoringTable>/DATA/MONITORING</MonitoringTable><IsMonitor>true</IsMonitor>"));
    TFrameCanvasItemsValues* item = ValuesItem();
    // The absolute table path is stored with a trailing slash added.
    EXPECT_EQ(item->MonitoringTable, "/DATA/MONITORING/");
    const auto& rows = item->Rows();
    ASSERT_EQ(rows.size(), 6u);
    // Row 1 is Temp element 1: Var is the whole array and Index picks the element.
    EXPECT_EQ(rows[1]->Var, Var("/DATA/LIST/Temp"));
    EXPECT_EQ(rows[1]->Index, 1);
    // The monitor variable is the same name under the table, at the same element index.
    EXPECT_EQ(rows[1]->MonitorVar, Var("/DATA/MONITORING/Temp"));
    EXPECT_EQ(rows[1]->MonitorIndex, 1);
    EXPECT_EQ(FromQt(rows[1]->MonitorBox->text()), "61");
    EXPECT_EQ(rows[4]->MonitorVar, nullptr); // A has no monitor variable
    // Without a monitor variable the box shows the row's own value, 0.
    EXPECT_EQ(FromQt(rows[4]->MonitorBox->text()), "0");
    // Vertical rows are 25 high, one below the other.
    EXPECT_EQ(rows[0]->geometry(), QRect(0, 0, item->width() - item->Border - 20, 25));
    EXPECT_EQ(rows[5]->y(), 125);
    EXPECT_EQ(rows[0]->frameShape(), QFrame::NoFrame);

    // A raised bevel with ShowBevel; rows follow the item's width.
    StartPage(Values("<ShowBevel>true</ShowBevel>"));
    item = ValuesItem();
    // ShowBevel gives Values rows a raised frame; List rows get a sunken one.
    EXPECT_EQ(item->Rows()[0]->frameShadow(), QFrame::Raised);
    item->resize(300, item->height());
    EXPECT_EQ(item->Rows()[3]->width(), 300 - item->Border - 20);

    // The scoped form of the table's name finds the same variables.
    StartPage(Values("<MonitoringTable>MONITORING</MonitoringTable><IsMonitor>true</IsMonitor>"));
    // A bare name is kept as given, with no slash added, yet still resolves under /DATA.
    EXPECT_EQ(ValuesItem()->MonitoringTable, "MONITORING");
    EXPECT_EQ(ValuesItem()->Rows()[2]->MonitorVar, Var("/DATA/MONITORING/Temp"));
}

TEST_F(CanvasItemsValuesTest, MonitoringTableGetsItsSlashOnlyWhenItIsAPlainPath)
{
    // A slash is added only to a path starting with / that does not end in an element index. A
    // path that already ends in a slash is not doubled. A bare name and an empty text stay as they
    // are.
    const std::pair<const char*, const char*> cases[] = {
        {"/DATA/MONITORING", "/DATA/MONITORING/"},
        {"/DATA/MONITORING/", "/DATA/MONITORING/"},
        {"/DATA/Temp[2]", "/DATA/Temp[2]"},
        {"MONITORING", "MONITORING"},
        {"", ""},
    };
    for (const auto& [stored, read] : cases) {
        StartPage(Values(std::string("<MonitoringTable>") + stored + "</MonitoringTable>"));
        // Streaming the stored text adds it to the failure message.
        EXPECT_EQ(ValuesItem()->MonitoringTable, read) << stored;
    }
}

TEST_F(CanvasItemsValuesTest, ControlsSitAtTheAccumulatedEdges)
{
    TRowOptions o;
    o.IsEditor = o.IsCommand = o.IsMonitor = o.ShowUnits = true;
    // ComputeRowLayout works on options alone, without widgets. Each left edge is the previous
    // edge plus that control's slot.
    const TRowLayout l = ComputeRowLayout(o);
    EXPECT_EQ(l.Edit.Left, 0);
    EXPECT_EQ(l.Edit.Width, 150);
    // The slots are: edit 150 + 5 = 155, force value 50, force check 20, button 25, lamp 25,
    // monitor 50 and units 50. Summed, they give 155, 205, 225, 250, 275 and 325, ending at 375.
    EXPECT_EQ(l.ForceValue.Left, 155);
    EXPECT_EQ(l.ForceCheck.Left, 205);
    EXPECT_EQ(l.Button.Left, 225);
    EXPECT_EQ(l.Lamp.Left, 250);
    EXPECT_EQ(l.Monitor.Left, 275);
    EXPECT_EQ(l.Units.Left, 325);
    EXPECT_EQ(l.Width, 375);
    // With IsChoice and IsBinary off there is neither a choice box nor a check box.
    EXPECT_FALSE(l.Choice.Present || l.Check.Present);

    // The same on the widgets, with the header above the first row.
    StartPage(Values(kAllColumns));
    auto* item = ValuesItem();
    TItemPanel* row = item->Rows().at(0);
    // Every control is asserted present before any of them is dereferenced below.
    ASSERT_TRUE(row->EditBox && row->ForceValueBox && row->ForceCheckBox && row->PushButton && row->Lamp &&
                row->MonitorBox && row->UnitsLabel);
    EXPECT_EQ(Edge(row->EditBox), 0);
    EXPECT_EQ(row->EditBox->width(), 150);
    EXPECT_EQ(Edge(row->ForceValueBox), 155);
    EXPECT_EQ(Edge(row->ForceCheckBox), 205);
    EXPECT_EQ(Edge(row->PushButton), 225);
    EXPECT_EQ(Edge(row->Lamp), 250);
    EXPECT_EQ(Edge(row->MonitorBox), 275);
    EXPECT_EQ(Edge(row->UnitsLabel), 325);
    // The right panel is exactly as wide as the computed layout and aligned to the row's right
    // content edge.
    EXPECT_EQ(row->RightPanel->width(), 375);
    EXPECT_EQ(row->RightPanel->geometry().right(), row->contentsRect().right());
    // In this item the monitor box is disabled; the List item keeps it enabled and read-only.
    EXPECT_FALSE(row->MonitorBox->isEnabled());
    // Row 0 is Temp[0], and its units label shows C.
    EXPECT_EQ(FromQt(row->UnitsLabel->text()), "C");
    ASSERT_TRUE(item->HeaderCommand() && item->HeaderMonitor());
    EXPECT_EQ(FromQt(item->HeaderCommand()->text()), "Cmd");
    EXPECT_EQ(FromQt(item->HeaderMonitor()->text()), "Mon");
    // The command header starts at the force value column (155) and the monitor header at the lamp
    // column (250).
    EXPECT_EQ(Edge(item->HeaderCommand()), 155);
    EXPECT_EQ(Edge(item->HeaderMonitor()), 250);
    // The header takes the first 25 pixels, so row 0 moves down to y 25.
    EXPECT_EQ(row->y(), 25);
    frameviews::SaveShot(*Page, "canvas-items-values");
}

TEST_F(CanvasItemsValuesTest, WhichControlsARowGets)
{
    struct Case {
        const char* Name;
        TRowOptions Options;
        std::vector<bool> Present; // edit, choice, check, force value, force check, button, lamp, monitor, units
        int Width;
    };
    // With OnValue equal to OffValue, even a binary editor with a monitor gets no control at all,
    // and the width is 0.
    TRowOptions equal;
    equal.IsEditor = equal.IsMonitor = equal.IsBinary = true;
    equal.OnValue = equal.OffValue = 3;
    // The binary options copy the equal ones, then give On and Off different values (1 and 0) and
    // add IsCommand.
    TRowOptions binary = equal;
    binary.OnValue = 1;
    binary.OffValue = 0;
    binary.IsCommand = true;
    TRowOptions choice;
    choice.IsEditor = choice.IsChoice = true;
    // ComboWidth 90 becomes a 95 slot. IsButtonList adds the 25-wide button.
    choice.ComboWidth = 90;
    choice.IsButtonList = true;
    TRowOptions list;
    // ListRules switch to the List item's rules. ValueBoxWidth 55 makes the force value and
    // monitor slots 60 each.
    list.ListRules = true;
    list.IsCommand = list.IsMonitor = true;
    list.ShowBinaryInd = false;
    list.ValueBoxWidth = 55;
    // Under ListRules the check box and lamp appear even with OnValue equal to OffValue, but the
    // monitor box does not.
    TRowOptions listEqual = equal;
    listEqual.ListRules = true;
    // Worked widths: binary 20 + 20 + 25 + 25 = 90, choice 95 + 25 = 120, list 60 + 20 + 25 + 60 =
    // 165, and list with equal values 20 + 25 = 45.
    const Case cases[] = {
        {"OnValue = OffValue: no check box, no lamp", equal, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"binary: check box, force check box, button, lamp", binary, {0, 0, 1, 0, 1, 1, 1, 0, 0}, 20 + 20 + 25 + 25},
        {"choice box and button only", choice, {0, 1, 0, 0, 0, 1, 0, 0, 0}, 95 + 25},
        {"list: 55 wide boxes, no lamp without ShowBinaryInd", list, {0, 0, 0, 1, 1, 1, 0, 1, 0}, 60 + 20 + 25 + 60},
        {"list: check box whatever OnValue and OffValue", listEqual, {0, 0, 1, 0, 0, 0, 1, 0, 0}, 20 + 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRowLayout l = ComputeRowLayout(c.Options);
        // The flags are gathered in the same order as the Present comment, so the vectors compare
        // position by position.
        const std::vector<bool> present = {l.Edit.Present,       l.Choice.Present, l.Check.Present,
                                           l.ForceValue.Present, l.ForceCheck.Present, l.Button.Present,
                                           l.Lamp.Present,       l.Monitor.Present,    l.Units.Present};
        EXPECT_EQ(present, c.Present);
        EXPECT_EQ(l.Width, c.Width);
    }
}

TEST_F(CanvasItemsValuesTest, HorizontalRowsSitSideBySideWithoutCaptions)
{
    // ItemsIndex 0 with ItemsCount 1 gives Temp's three elements. EditWidth 60 makes each
    // horizontal row 65 wide.
    StartPage(Values("<Horizontal>true</Horizontal><IsEditor>true</IsEditor><EditWidth>60</EditWidth>"
                     "<ItemsIndex>0</ItemsIndex><ItemsCount>1</ItemsCount>"));
    const auto& rows = ValuesItem()->Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows sit side by side at x 0, 65 and 130, each 25 high.
        EXPECT_EQ(rows[i]->geometry(), QRect(int(i) * 65, 0, 65, 25));
        EXPECT_EQ(rows[i]->CaptionPanel, nullptr);
    }
    // RunningLeft ends past the last row: 3 × 65 = 195.
    EXPECT_EQ(ValuesItem()->RunningLeft, 195);
}

TEST_F(CanvasItemsValuesTest, PushButtonRunsActivateOnPressAndDeactivateOnRelease)
{
    StartPage(Values("<IsCommand>true</IsCommand><OnActivate>OnAct</OnActivate><OnDeactivate>OnDeact</OnDeactivate>"
                     "<ItemsIndex>1</ItemsIndex><ItemsCount>1</ItemsCount>"));
    TItemPanel* row = ValuesItem()->Rows().at(0);
    ASSERT_TRUE(row->PushButton);
    emit row->PushButton->pressed();
    // A press sends the quoted row name and the quoted force value. The box still shows 0.
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"OnAct \"Speed\" \"0\""}));
    // Pressing also checks the force check box, and releasing unchecks it.
    EXPECT_TRUE(row->ForceCheckBox->isChecked());
    emit row->PushButton->released();
    // The deactivate call gets the name and an empty value slot, hence the trailing space.
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"OnAct \"Speed\" \"0\"", "OnDeact \"Speed\" "}));
    EXPECT_FALSE(row->ForceCheckBox->isChecked());

    // The force check box and Enter in the force value box; typed double
    // quotes are dropped; the Tag follows.
    Recorder.Commands.clear();
    // The force check box is enabled while the module is connected.
    Module->Connected = true;
    // A Tag is appended after the value in every command.
    StartPage(Values("<Tag>T1</Tag><IsCommand>true</IsCommand><OnActivate>OnAct</OnActivate>"
                     "<OnDeactivate>OnDeact</OnDeactivate><ItemsIndex>1</ItemsIndex><ItemsCount>1</ItemsCount>"));
    row = ValuesItem()->Rows().at(0);
    row->ForceCheckBox->click();
    // The first click checks the box and runs OnAct. The second unchecks it and runs OnDeact,
    // whose empty value slot leaves two spaces before T1.
    row->ForceCheckBox->click();
    row->ForceValueBox->setText(QStringLiteral("3\"5"));
    // Return sends the box text with the double quote removed: 3"5 becomes "35".
    QTest::keyClick(row->ForceValueBox, Qt::Key_Return);
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"OnAct \"Speed\" \"0\" T1", "OnDeact \"Speed\"  T1",
                                                           "OnAct \"Speed\" \"35\" T1"}));
    EXPECT_TRUE(row->ForceCheckBox->isChecked());
}

TEST_F(CanvasItemsValuesTest, RowCommandsNeedIsCommandAndUseOnValueWithoutAForceValueBox)
{
    // IsButtonList gives a button but no force value box. Without IsCommand, pressing it sends
    // nothing.
    StartPage(Values("<IsButtonList>true</IsButtonList><OnValue>7</OnValue><OnActivate>OnAct</OnActivate>"
                     "<ItemsIndex>2</ItemsIndex><ItemsCount>1</ItemsCount>"));
    TItemPanel* row = ValuesItem()->Rows().at(0);
    ASSERT_TRUE(row->PushButton);
    EXPECT_FALSE(row->ForceValueBox);
    emit row->PushButton->pressed();
    EXPECT_TRUE(Recorder.Commands.empty());

    StartPage(Values("<IsCommand>true</IsCommand><IsButtonList>true</IsButtonList><OnValue>7</OnValue>"
                     "<OnActivate>OnAct</OnActivate><ItemsIndex>2</ItemsIndex><ItemsCount>1</ItemsCount>"));
    emit ValuesItem()->Rows().at(0)->PushButton->pressed();
    // With IsCommand and no force value box, OnValue 7 is the value sent for A.
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"OnAct \"A\" \"7\""}));
}

TEST_F(CanvasItemsValuesTest, CheckBoxWritesAtOnceAndShowsTheElementAgain)
{
    SetFloat("/DATA/FLAGS/State", 5);
    // ItemsIndex 99 lies past the children, so State from Items is the only row.
    StartPage(Values("<IsEditor>true</IsEditor><IsBinary>true</IsBinary><OnValue>5</OnValue><OffValue>2</OffValue>"
                     "<Items>State</Items><ItemsCount>-1</ItemsCount><ItemsIndex>99</ItemsIndex>",
                     "/DATA/FLAGS"));
    TItemPanel* row = ValuesItem()->Rows().at(0);
    ASSERT_TRUE(row->CheckBox);
    EXPECT_TRUE(row->CheckBox->isChecked());
    // The module's change count is taken here, so the check below can show that the click counted
    // as a change.
    const int modified = Module->ChangeCount();
    row->CheckBox->click();
    // In this item a click writes OffValue 2 at once; the List item waits for a commit.
    EXPECT_EQ(GetFloat("/DATA/FLAGS/State"), 2);
    EXPECT_FALSE(row->CheckBox->isChecked());
    EXPECT_FALSE(ValuesItem()->EditPending);
    EXPECT_GT(Module->ChangeCount(), modified);
    row->CheckBox->click();
    // Clicking again writes OnValue 5 and checks the box.
    EXPECT_EQ(GetFloat("/DATA/FLAGS/State"), 5);
    EXPECT_TRUE(row->CheckBox->isChecked());
}

TEST_F(CanvasItemsValuesTest, AValueThatIsNotAnIntegerShowsAnErrorAndTheItemGoesOn)
{
    SetFloat("/DATA/FLAGS/Level", 2.5);
    // Both rows are binary. Level holds 2.5, which a check box cannot show as an integer.
    StartPage(Values("<IsEditor>true</IsEditor><IsBinary>true</IsBinary><Items>Level,State</Items>"
                     "<ItemsCount>-1</ItemsCount><ItemsIndex>99</ItemsIndex>",
                     "/DATA/FLAGS"));
    auto* item = ValuesItem();
    TItemPanel* state = item->Rows().at(1);
    // The commit shows every editor again: 2.5 under a check box is not an
    // integer.
    state->CheckBox->click();
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, QStringLiteral("Error"));
    EXPECT_EQ(Dialogs.Last().Text, QStringLiteral("'2.5' is not a valid integer value"));
    // After the error the item is neither busy nor pending.
    EXPECT_FALSE(item->Busy);
    EXPECT_FALSE(item->EditPending);
    // The row after the failing one was written and shown; the item still
    // reacts.
    EXPECT_EQ(GetFloat("/DATA/FLAGS/State"), 1);
    EXPECT_TRUE(state->CheckBox->isChecked());
    state->CheckBox->click();
    EXPECT_EQ(GetFloat("/DATA/FLAGS/State"), 0);
    EXPECT_FALSE(state->CheckBox->isChecked());
    // The second commit reports Level again, making two dialogs.
    EXPECT_EQ(Dialogs.Count(), 2);
    // Level is never overwritten by the failed show.
    EXPECT_NEAR(GetFloat("/DATA/FLAGS/Level"), 2.5, 1e-6);
}

TEST_F(CanvasItemsValuesTest, ACommitWritesOnlyTheRowsTheUserChanged)
{
    SetFloat("/DATA/LIST/A", 1);
    SetFloat("/DATA/LIST/B", 2);
    // ItemsIndex 2 gives rows A and B.
    StartPage(Values("<IsEditor>true</IsEditor><ItemsIndex>2</ItemsIndex>"));
    auto* item = ValuesItem();
    TItemPanel* a = item->Rows().at(0);
    TItemPanel* b = item->Rows().at(1);
    // A script changes B after Start; the user types into A only.
    SetFloat("/DATA/LIST/B", 7);
    a->EditBox->selectAll();
    QTest::keyClicks(a->EditBox, "12");
    EXPECT_TRUE(item->EditPending);
    EXPECT_EQ(GetFloat("/DATA/LIST/A"), 1); // typing alone writes nothing
    Page->CommitPass();
    EXPECT_EQ(GetFloat("/DATA/LIST/A"), 12);
    // The commit writes only A. B keeps the script's 7, even though its box still showed the old
    // 2.
    EXPECT_EQ(GetFloat("/DATA/LIST/B"), 7);
    // After the commit, B's box shows the element again.
    EXPECT_EQ(FromQt(b->EditBox->text()), "7");
    EXPECT_FALSE(item->EditPending);

    // Enter writes the box at once and shows the element's text.
    a->EditBox->setText(QStringLiteral("300"));
    QTest::keyClick(a->EditBox, Qt::Key_Return);
    // Writing 300 leaves 255 in the element. The box then shows that stored 255, not the typed
    // 300.
    EXPECT_EQ(GetFloat("/DATA/LIST/A"), 255);
    EXPECT_EQ(FromQt(a->EditBox->text()), "255");
}

TEST_F(CanvasItemsValuesTest, ChoiceBoxJoinsChoicesAndTheScriptsEntries)
{
    SetFloat("/DATA/FLAGS/State", 2);
    // The answers are cleared, so only the call registered below gets a reply.
    Recorder.Answers.clear();
    const std::string props = "<IsEditor>true</IsEditor><IsChoice>true</IsChoice><Choices>0:Off|1:On</Choices>"
                              "<OnGetChoices>More</OnGetChoices><Items>State</Items><ItemsIndex>99</ItemsIndex>";
    // The item made by Start takes the next running number.
    TDbNode* node = AddPageNode(Values(props, "/DATA/FLAGS"));
    // The page is built by hand instead of through StartPage, so the answer can be registered
    // before Start asks for it.
    Page = std::make_unique<TFrameCanvas>();
    Page->resize(600, 400);
    Page->show();
    Page->SetDocument(Module.get(), node, false, true);
    // Here the script is asked with the item's object name plus the running number, not with the
    // row name.
    const std::string call = "More \"FrameCanvasItemsValues" + std::to_string(CanvasNameCounter) + "\"";
    Recorder.Answers[call].Result = cscript::Variant(std::string("[2]Auto[3]Service"));
    Page->Start();
    auto* item = ValuesItem();
    ASSERT_TRUE(item);
    EXPECT_EQ("More \"" + FromQt(item->objectName()) + "\"", call);
    TItemPanel* row = item->Rows().at(0);
    ASSERT_TRUE(row->ChoiceBox);
    // Choices give 2 entries and the script adds 2, for 4.
    ASSERT_EQ(row->ChoiceBox->count(), 4);
    EXPECT_EQ(row->ChoiceBox->itemText(2), QStringLiteral("Auto"));
    EXPECT_EQ(row->ChoiceCount, 4);
    // State 2 selects index 2, which is Auto.
    EXPECT_EQ(row->ChoiceBox->currentIndex(), 2);
    // The script is asked only once, during Start.
    EXPECT_EQ(std::count(Recorder.Calls.begin(), Recorder.Calls.end(), call), 1);
    // Choosing writes at once.
    row->ChoiceBox->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to act like a
    // user's choice.
    emit row->ChoiceBox->activated(3);
    // Choosing index 3, Service, writes its value 3.
    EXPECT_EQ(GetFloat("/DATA/FLAGS/State"), 3);
    EXPECT_EQ(row->ChoiceBox->currentIndex(), 3);
    // A value no entry has: no selection after the commit.
    SetFloat("/DATA/FLAGS/State", 9);
    Page->CommitPass();
    // The commit shows the editors again. 9 matches no entry, so nothing is selected.
    EXPECT_EQ(row->ChoiceBox->currentIndex(), -1);
}

TEST_F(CanvasItemsValuesTest, TypeAutoTakesBinaryAndChoicesFromEachRowsVariable)
{
    StartPage(Values("<IsTypeAuto>true</IsTypeAuto><IsEditor>true</IsEditor><Items>Fan,Gear</Items>"
                     "<ItemsIndex>99</ItemsIndex>",
                     "/DATA/FLAGS"));
    auto* item = ValuesItem();
    ASSERT_EQ(item->Rows().size(), 2u);
    // Fan's variable makes its row binary with a check box. Gear's variable gives a choice box
    // with its three choices.
    EXPECT_TRUE(item->Rows()[0]->CheckBox);
    EXPECT_FALSE(item->Rows()[0]->ChoiceBox);
    ASSERT_TRUE(item->Rows()[1]->ChoiceBox);
    EXPECT_EQ(item->Rows()[1]->ChoiceBox->count(), 3);
    // Kept: the last row's flags stay in the item and are saved.
    EXPECT_FALSE(item->IsBinary);
    EXPECT_TRUE(item->IsChoice);
    item->SaveProperties();
    // The saved Choices are Gear's, because Gear was the last row.
    EXPECT_EQ(item->Node->ReadString("Choices", ""), "0:Park|1:Drive|2:Reverse");
    EXPECT_EQ(item->Node->ReadString("IsChoice", ""), "true");
}

TEST_F(CanvasItemsValuesTest, RefreshUpdatesIndicatorsOnlyWhenTheMonitoringTableChanged)
{
    StartPage(Values(std::string(kAllColumns) + "<MonitoringTable>/DATA/MONITORING</MonitoringTable>"
                                                "<Min>10</Min><Max>100</Max>"));
    auto* item = ValuesItem();
    TItemPanel* temp = item->Rows().at(0); // monitored by MONITORING/Temp[0]
    TItemPanel* a = item->Rows().at(4);    // no monitor variable: its own value
    // Row 0 shows monitoring Temp[0], which is 60.
    EXPECT_EQ(FromQt(temp->MonitorBox->text()), "60");
    // A value elsewhere changes: a periodic refresh does nothing.
    SetFloat("/DATA/LIST/A", 42);
    // A non-zero argument makes this a periodic refresh, which skips the work when the table is
    // unchanged.
    Page->Refresh(1234);
    EXPECT_EQ(FromQt(a->MonitorBox->text()), "0");
    // The monitoring table changes: everything is shown again.
    Var("/DATA/MONITORING/Temp")->SetFloat(0, 150, false);
    ReadTable("/DATA/MONITORING");
    Page->Refresh(1235);
    EXPECT_EQ(FromQt(temp->MonitorBox->text()), "150");
    // Once the table has changed, rows without a monitor variable are refreshed too: A now shows
    // 42.
    EXPECT_EQ(FromQt(a->MonitorBox->text()), "42");
    // A full refresh always goes on.
    SetFloat("/DATA/LIST/A", 43);
    // An argument of 0 asks for a full refresh.
    Page->Refresh(0);
    EXPECT_EQ(FromQt(a->MonitorBox->text()), "43");
    // Editors are never refreshed.
    EXPECT_EQ(FromQt(a->EditBox->text()), "0");
}

TEST_F(CanvasItemsValuesTest, LampFollowsOffValueAndTheRange)
{
    struct Case {
        const char* Name;
        bool Binary;
        double Value;
        bool Lit;
        QColor Color;
    };
    const QColor red(255, 0, 0);
    const QColor green(0, 255, 0);
    // Outside Min 10 to Max 100 the lamp is red, inside it is green. A value of 0 is off and dark.
    // Binary rows also use the range, so 5 is red. An off binary lamp is still red.
    const Case cases[] = {
        {"off value: dark", false, 0, false, green}, {"below Min: red", false, 5, true, red},
        {"inside: green", false, 50, true, green},   {"above Max: red", false, 150, true, red},
        {"binary below Min", true, 5, true, red},    {"binary off", true, 0, false, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A is set before Start so the first show uses the new value.
        SetFloat("/DATA/LIST/A", c.Value);
        StartPage(Values(std::string("<IsMonitor>true</IsMonitor><Min>10</Min><Max>100</Max><Items>A</Items>"
                                     "<ItemsIndex>99</ItemsIndex><IsBinary>") +
                         (c.Binary ? "true" : "false") + "</IsBinary>"));
        TItemPanel* row = ValuesItem()->Rows().at(0);
        ASSERT_TRUE(row->Lamp);
        EXPECT_EQ(row->Lamp->Lit(), c.Lit);
        // The colour of a dark, non-binary lamp is not compared.
        if (c.Lit || c.Binary) {
            EXPECT_EQ(row->Lamp->Color(), c.Color);
        }
    }
}

TEST_F(CanvasItemsValuesTest, ConnectingRefreshesAndEnablesTheCommandControls)
{
    StartPage(Values(std::string(kAllColumns) + "<MonitoringTable>/DATA/MONITORING</MonitoringTable>"));
    TItemPanel* a = ValuesItem()->Rows().at(4);
    // Before connecting, both command controls are disabled.
    EXPECT_FALSE(a->PushButton->isEnabled());
    EXPECT_FALSE(a->ForceCheckBox->isEnabled());
    SetFloat("/DATA/LIST/A", 9);
    Module->Connected = true;
    // The refresh is periodic but goes on because the connection changed. It enables the command
    // controls and shows A's new 9.
    Page->Refresh(99);
    EXPECT_TRUE(a->PushButton->isEnabled());
    EXPECT_TRUE(a->ForceCheckBox->isEnabled());
    EXPECT_EQ(FromQt(a->MonitorBox->text()), "9");
}

TEST_F(CanvasItemsValuesTest, WithoutMonitoringTableOnlyAMonitoringItemRefreshesPeriodically)
{
    StartPage(Values("<IsCommand>true</IsCommand><IsMonitor>false</IsMonitor><Items>A</Items><ItemsIndex>99</ItemsIndex>"));
    TItemPanel* a = ValuesItem()->Rows().at(0);
    Module->Connected = true;
    Page->Refresh(1); // the connection changed: goes on
    EXPECT_TRUE(a->PushButton->isEnabled());
    // The button is disabled by hand so that a refresh that runs becomes visible.
    a->PushButton->setEnabled(false);
    Page->Refresh(2);
    // The connection is unchanged and there is neither a table nor a monitor, so this periodic
    // refresh does nothing.
    EXPECT_FALSE(a->PushButton->isEnabled());
    Page->Refresh(0);
    EXPECT_TRUE(a->PushButton->isEnabled());
}

TEST_F(CanvasItemsValuesTest, PointerUnderlinesTheHoveredCaptionForASecond)
{
    StartPage(Values("<ShowSelected>true</ShowSelected><IsEditor>true</IsEditor><IsChoice>false</IsChoice>"));
    auto* item = ValuesItem();
    TItemPanel* first = item->Rows().at(0);
    TItemPanel* second = item->Rows().at(1);
    MoveOver(first->EditBox);
    EXPECT_EQ(item->Highlighted, first);
    EXPECT_TRUE(first->CaptionPanel->font().underline());
    // Highlighting starts the one-second TimerHide.
    EXPECT_TRUE(item->TimerHide()->isActive());
    EXPECT_EQ(item->TimerHide()->interval(), 1000);
    // Moving to another row's caption moves the underline to that row.
    MoveOver(second->CaptionPanel);
    EXPECT_EQ(item->Highlighted, second);
    EXPECT_FALSE(first->CaptionPanel->font().underline());
    EXPECT_TRUE(second->CaptionPanel->font().underline());
    // Calling the timer's handler directly clears the highlight and stops the timer.
    item->TimerHideTimer();
    EXPECT_EQ(item->Highlighted, nullptr);
    EXPECT_FALSE(second->CaptionPanel->font().underline());
    EXPECT_FALSE(item->TimerHide()->isActive());

    // Without ShowSelected the row is noted but nothing is underlined.
    StartPage(Values("<IsEditor>true</IsEditor><IsChoice>true</IsChoice>"));
    item = ValuesItem();
    // Row 3 is Speed, which has a choice box here because IsChoice is set.
    TItemPanel* row = item->Rows().at(3);
    MoveOver(row->ChoiceBox);
    EXPECT_EQ(item->Highlighted, row);
    EXPECT_FALSE(row->CaptionPanel->font().underline());
    // Without ShowSelected the hide timer is not started.
    EXPECT_FALSE(item->TimerHide()->isActive());
}

TEST_F(CanvasItemsValuesTest, ForceValueAsksForOnValue)
{
    StartPage(Values("<IsCommand>true</IsCommand><OnValue>3</OnValue>"));
    auto* item = ValuesItem();
    // With IsCommand and outside editing mode, preparing the menu shows Force Value.
    item->PopupMenuPopup();
    EXPECT_TRUE(item->ForceValue1()->isVisible());
    EXPECT_EQ(item->ForceValue1()->text(), QStringLiteral("Force Value..."));
    // Dialogs.Enter queues the answer for the next input dialog.
    Dialogs.Enter(QStringLiteral("42"));
    item->ForceValue1()->trigger();
    EXPECT_EQ(item->OnValue, 42);
    const auto entry = Dialogs.Last();
    EXPECT_EQ(entry.Caption, QStringLiteral("Force Value"));
    EXPECT_EQ(entry.Prompt, QStringLiteral("Enter force value"));
    // The dialog opens with the current OnValue, 3.
    EXPECT_EQ(entry.Text, QStringLiteral("3"));
    Dialogs.Enter(QStringLiteral("many"));
    item->ForceValue1Click();
    // A text that is not a number sets OnValue to 1.
    EXPECT_EQ(item->OnValue, 1);
    Dialogs.Cancel();
    item->ForceValue1Click();
    // Cancelling leaves OnValue unchanged.
    EXPECT_EQ(item->OnValue, 1);

    // After SetEditingMode(true, false), the entry is hidden.
    item->SetEditingMode(true, false);
    item->PopupMenuPopup();
    EXPECT_FALSE(item->ForceValue1()->isVisible());
    StartPage(Values("<IsCommand>false</IsCommand>"));
    ValuesItem()->PopupMenuPopup();
    EXPECT_FALSE(ValuesItem()->ForceValue1()->isVisible());
}

TEST_F(CanvasItemsValuesTest, PropertiesAreWrittenInTheirOrder)
{
    StartPage(Values(""));
    auto* item = ValuesItem();
    item->OnGetValue = "G";
    item->SaveProperties();
    std::vector<std::string> names = canvaskinds::ChildNames(item->Node);
    // Unlike the List item, this set includes Horizontal and UseHintAsCaption, with no List-only
    // flags.
    const std::vector<std::string> expected = {
        "Items",         "ItemsIndex", "ItemsCount",   "Choices",    "MonitoringTable", "OnActivate",
        "OnDeactivate",  "OnGetChoices", "OnGetValue", "OnSetValue", "IsMonitor",       "IsCommand",
        "IsEditor",      "IsButtonList", "IsBinary",   "IsChoice",   "IsTypeAuto",      "ComboWidth",
        "EditWidth",     "UnitsWidth", "OnValue",      "OffValue",   "Min",             "Max",
        "Sorted",        "Horizontal", "ShowUnits",    "ShowLabel",  "ShowBevel",       "ShowSelected",
        "UseHintAsCaption"};
    std::vector<std::string> own;
    for (const std::string& n : names)
        if (std::find(expected.begin(), expected.end(), n) != expected.end())
            own.push_back(n);
    EXPECT_EQ(own, expected);
    EXPECT_EQ(item->Node->ReadString("OnGetValue", ""), "G");
    // Defaults are written as well: Max 250, ShowLabel true and UnitsWidth 45.
    EXPECT_EQ(item->Node->ReadString("Max", ""), "250");
    EXPECT_EQ(item->Node->ReadString("ShowLabel", ""), "true");
    EXPECT_EQ(item->Node->ReadString("UnitsWidth", ""), "45");
}

TEST_F(CanvasItemsValuesTest, ActivationReachesTheModulesScriptWithItsQuotedTexts)
{
    // With no link set, the item's calls reach the module's own script.
    SetCanvasModuleLink(nullptr);
    StartPage(Values("<IsCommand>true</IsCommand><OnActivate>Act</OnActivate><OnDeactivate>Deact</OnDeactivate>"
                     "<Items>Speed</Items><ItemsIndex>99</ItemsIndex>"));
    TItemPanel* row = ValuesItem()->Rows().at(0);
    row->ForceValueBox->setText(QStringLiteral("12"));
    emit row->PushButton->pressed();
    emit row->PushButton->released();
    // The recorder is linked again before the checks.
    SetCanvasModuleLink(&Recorder);
    // The script's Calls variable receives Speed and 12 without their quotes. Deact gets only the
    // name.
    EXPECT_EQ(Module->DbScript->GetVariable("Calls").ToString(), "Act(Speed,12);Deact(Speed);");
    EXPECT_EQ(Dialogs.Count(), 0);
}
