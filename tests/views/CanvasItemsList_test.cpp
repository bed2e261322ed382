// The dashboard's "Items List" item: rows by name and the lookup of their
// variables, captions with hints, the header's texts, reading and writing
// through OnGetValue / OnSetValue (also from inside another command's
// commit), value changes that are only recorded, and row commands.
#include "ItemListsFixture.h"

#include "tree/DbVar.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/instruments/Led.h"

#include <QTest>

#include <string>
#include <vector>

using namespace itemlists;

class CanvasItemsListTest : public ItemListsTest {
protected:
    TCanvasModuleRecorder Recorder;
};

// Rows come first from Items, then from the Source children starting at ItemsIndex. The children
// of /DATA/LIST are Temp, Speed, A and B, so index 1 skips Temp.
TEST_F(CanvasItemsListTest, RowsByNameFindTheirVariables)
{
    // Items by themselves (found below Source), then the Source children;
    // "Note" and "Missing" have no variable and get no row.
    StartPage(List("<Items>B,Missing</Items><ItemsIndex>1</ItemsIndex>"));
    auto* item = ListItem();
    ASSERT_TRUE(item);
    // The worked order is B (from Items; Missing is dropped), then Speed, A and B from the
    // children. B appears twice because an Items entry does not remove the same child from the
    // children's part.
    EXPECT_EQ(Captions(item), (std::vector<std::string>{"B:", "Speed:", "A:", "B:"}));
    // SourceName holds only LIST, not a longer path.
    EXPECT_EQ(item->SourceName, "LIST");
    const auto& rows = item->Rows();
    // A row made from Items has no SourceVar. A row made from a Source child has that child as
    // both SourceVar and Var.
    EXPECT_EQ(static_cast<TMyPanel*>(rows[0])->SourceVar, nullptr);
    EXPECT_EQ(static_cast<TMyPanel*>(rows[1])->SourceVar, Var("/DATA/LIST/Speed"));
    // Every row is about element 0, 3 pixels in.
    EXPECT_EQ(rows[1]->Var, Var("/DATA/LIST/Speed"));
    EXPECT_EQ(rows[1]->x(), 3);

    // Name labels the trace. Props is appended to the item's markup. Found is the path FindRowVar
    // must return.
    struct Case {
        const char* Name;
        std::string Props;
        const char* Found;
    };
    // A MonitoringTable is searched before the source, but only with IsMonitor. The absolute path
    // and the bare name MONITORING both lead to /DATA/MONITORING/Speed.
    const Case cases[] = {
        {"monitoring path first", "<IsMonitor>true</IsMonitor><MonitoringTable>/DATA/MONITORING</MonitoringTable>",
         "/DATA/MONITORING/Speed"},
        {"monitoring scope", "<IsMonitor>true</IsMonitor><MonitoringTable>MONITORING</MonitoringTable>",
         "/DATA/MONITORING/Speed"},
        {"monitoring table unused without IsMonitor", "<MonitoringTable>MONITORING</MonitoringTable>",
         "/DATA/LIST/Speed"},
        {"below Source", "", "/DATA/LIST/Speed"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case name to any failure reported inside this loop pass.
        SCOPED_TRACE(c.Name);
        StartPage(List(c.Props));
        // The comparison is by pointer, so FindRowVar must return the very variable that Var finds
        // for that path.
        EXPECT_EQ(ListItem()->FindRowVar("Speed"), Var(c.Found));
    }
    // A name found nowhere but by the scoped lookup of the source name.
    StartPage(List("", "/DATA/FLAGS"));
    EXPECT_EQ(ListItem()->FindRowVar("Fan"), Var("/DATA/FLAGS/Fan"));
    // A name that resolves nowhere gives nullptr rather than an error.
    EXPECT_EQ(ListItem()->FindRowVar("Nothing"), nullptr);
}

TEST_F(CanvasItemsListTest, CaptionsWithHints)
{
    struct Case {
        const char* Name;
        std::string Props;
        const char* Caption;
        const char* Tooltip;
    };
    // By default the hint becomes the tooltip. AppendHintToName puts the hint in parentheses,
    // after two spaces and before the colon. UseHintAsName replaces the name with the hint and
    // leaves the tooltip empty.
    const Case cases[] = {
        {"name, hint as tooltip", "", "Speed:", "Vehicle speed"},
        {"hint appended", "<AppendHintToName>true</AppendHintToName>", "Speed  (Vehicle speed):", "Vehicle speed"},
        {"source variable's hint as name", "<UseHintAsName>true</UseHintAsName>", "Vehicle speed:", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // ItemsIndex 1 with ItemsCount 1 keeps only Speed, the one child with the hint Vehicle
        // speed.
        StartPage(List(c.Props + "<ItemsIndex>1</ItemsIndex><ItemsCount>1</ItemsCount>"));
        TItemPanel* row = ListItem()->Rows().at(0);
        EXPECT_EQ(FromQt(row->CaptionPanel->text()), c.Caption);
        EXPECT_EQ(FromQt(row->CaptionPanel->toolTip()), c.Tooltip);
    }
    // Without a hint of its source variable, the row variable's name.
    StartPage(List("<UseHintAsName>true</UseHintAsName><ItemsIndex>2</ItemsIndex><ItemsCount>1</ItemsCount>"));
    // ItemsIndex 2 picks A from Temp, Speed, A, B; A has no hint.
    EXPECT_EQ(Captions(ListItem()), (std::vector<std::string>{"A:"}));
}

TEST_F(CanvasItemsListTest, HeaderTextsFollowTheBoxWidths)
{
    // Command and Monitor are the expected header texts. CommandEdge is the command header's
    // expected left edge.
    struct Case {
        std::string Props;
        const char* Command;
        const char* Monitor;
        int CommandEdge;
    };
    // The long header texts need a variable edit width of at least 70: 70 gives Command and
    // Monitoring, 69 gives Cmd and Mon. IsBinary keeps the short texts even at 80.
    const Case cases[] = {
        {"", "Cmd", "Mon", 0},
        {"<IsEditWidthVariable>true</IsEditWidthVariable><EditWidth>70</EditWidth>", "Command", "Monitoring", 0},
        {"<IsEditWidthVariable>true</IsEditWidthVariable><EditWidth>69</EditWidth>", "Cmd", "Mon", 0},
        {"<IsEditWidthVariable>true</IsEditWidthVariable><EditWidth>80</EditWidth><IsBinary>true</IsBinary>", "Cmd",
         "Mon", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Props);
        // Both IsCommand and IsMonitor are set, so both headers should exist in every case.
        StartPage(List("<IsCommand>true</IsCommand><IsMonitor>true</IsMonitor>" + c.Props));
        auto* item = ListItem();
        // The ASSERT ends the whole test if the header is missing, before the next lines
        // dereference it.
        ASSERT_TRUE(item->HeaderCommand());
        EXPECT_EQ(FromQt(item->HeaderCommand()->text()), c.Command);
        EXPECT_EQ(FromQt(item->HeaderMonitor()->text()), c.Monitor);
        // In this item the command header sits at edge 0 in every case.
        EXPECT_EQ(Edge(item->HeaderCommand()), c.CommandEdge);
        TItemPanel* row = item->Rows().at(0);
        // The width checks run only for rows that have a force value box.
        if (row->ForceValueBox) {
            // The box is EditWidth wide when IsEditWidthVariable is set, else 55. For example,
            // EditWidth 70 gives 70.
            EXPECT_EQ(row->ForceValueBox->width(), item->IsEditWidthVariable ? item->EditWidth : 55);
            // The force check box starts 5 pixels after the value box. A 55-wide box puts it at
            // 60.
            EXPECT_EQ(Edge(row->ForceCheckBox), row->ForceValueBox->width() + 5);
        }
        if (row->MonitorBox) {
            // Here the monitor box stays enabled but read-only.
            EXPECT_TRUE(row->MonitorBox->isEnabled());
            EXPECT_TRUE(row->MonitorBox->isReadOnly());
        }
    }
    // Every column and option is turned on at once to give a full picture for the saved shot.
    StartPage(List("<IsEditor>true</IsEditor><IsCommand>true</IsCommand><IsMonitor>true</IsMonitor>"
                   "<ShowUnits>true</ShowUnits><ShowBevel>true</ShowBevel><AppendHintToName>true</AppendHintToName>"
                   "<IsEditWidthVariable>true</IsEditWidthVariable><EditWidth>80</EditWidth>"));
    frameviews::SaveShot(*Page, "canvas-items-list");
}

TEST_F(CanvasItemsListTest, ValuesAreReadThroughOnGetValue)
{
    // Answers are keyed by the exact call text: the OnGetValue name, a space, then the quoted row
    // name.
    Recorder.Answers["GetVal \"Speed\""].Result = cscript::Variant(std::string("77"));
    // The rows are Speed and A, taken from index 1 for two children.
    StartPage(List("<OnGetValue>GetVal</OnGetValue><IsEditor>true</IsEditor><ItemsIndex>1</ItemsIndex>"
                   "<ItemsCount>2</ItemsCount>"));
    auto* item = ListItem();
    auto* speed = static_cast<TMyPanel*>(item->Rows().at(0));
    auto* a = static_cast<TMyPanel*>(item->Rows().at(1));
    // The script's answer, not the element's value, becomes the read text.
    EXPECT_EQ(item->ReadValue(speed, 2), "77");
    EXPECT_EQ(Recorder.Calls.back(), "GetVal \"Speed\"");
    // A call without a value falls back to the element.
    SetFloat("/DATA/LIST/A", 4);
    // No answer is recorded for GetVal "A", so the element's 4 is shown as the text 4. The call is
    // still made with A's name.
    EXPECT_EQ(item->ReadValue(a, 2), "4");
    EXPECT_EQ(Recorder.Calls.back(), "GetVal \"A\"");
}

TEST_F(CanvasItemsListTest, ChangesAreRecordedAndWrittenThroughOnSetValueOnCommit)
{
    StartPage(List("<OnSetValue>SetVal</OnSetValue><IsEditor>true</IsEditor><ItemsIndex>1</ItemsIndex>"
                   "<ItemsCount>2</ItemsCount>"));
    auto* item = ListItem();
    TItemPanel* speed = item->Rows().at(0);
    // Selecting all first makes the typed 12 replace the shown value instead of being inserted
    // into it.
    speed->EditBox->selectAll();
    QTest::keyClicks(speed->EditBox, "12");
    // Typing only marks the item as pending; no command has run yet.
    EXPECT_TRUE(item->EditPending);
    EXPECT_TRUE(Recorder.Commands.empty());
    // The shell's Write commits while it holds the busy flag: the write runs.
    ASSERT_TRUE(GlobalThreadSafe->BeginBusy(false));
    Page->CommitPass();
    // The busy flag is released right after the pass, so the second pass below runs without it.
    GlobalThreadSafe->EndBusy();
    // The command is the OnSetValue name, the quoted row name, then the typed text without quotes.
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"SetVal \"Speed\" 12"}));
    EXPECT_FALSE(item->EditPending);
    // Row A was not touched: nothing written for it.
    Recorder.Commands.clear();
    // Nothing is pending and A was never edited, so a second pass sends nothing, not even Speed
    // again.
    Page->CommitPass();
    EXPECT_TRUE(Recorder.Commands.empty());
}

TEST_F(CanvasItemsListTest, ACommitInsideAnotherItemsCommandWritesFirst)
{
    // The page holds the List item and, 200 pixels lower, a Values item. ItemsIndex 99 lies past
    // the children, so the Values item's only row is A from Items.
    TDbNode* node = AddPageNode(
        List("<OnSetValue>SetVal</OnSetValue><IsEditor>true</IsEditor><ItemsIndex>1</ItemsIndex><ItemsCount>1</ItemsCount>") +
        Values("<IsCommand>true</IsCommand><OnActivate>Go</OnActivate><Items>A</Items><ItemsIndex>99</ItemsIndex>",
               "/DATA/LIST", "<Left>0</Left><Top>200</Top><Width>400</Width><Height>100</Height>"));
    StartPage(node);
    TItemPanel* speed = ListItem(0)->Rows().at(0);
    speed->EditBox->selectAll();
    QTest::keyClicks(speed->EditBox, "12");
    // Pressing the other item's button first writes the List item's pending edit. Only then does
    // its own OnActivate run.
    emit ValuesItem(1)->Rows().at(0)->PushButton->pressed();
    // The order proves the write came first. The button passes its force value as the quoted 0.
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"SetVal \"Speed\" 12", "Go \"A\" \"0\""}));
}

TEST_F(CanvasItemsListTest, WithoutOnSetValueTheElementIsWrittenAndEnterWritesAtOnce)
{
    // This answer is used only by the second page; the first page has no OnGetValue.
    Recorder.Answers["GetVal \"A\""].Result = cscript::Variant(std::string("shown"));
    StartPage(List("<IsEditor>true</IsEditor><ItemsIndex>2</ItemsIndex><ItemsCount>1</ItemsCount>"));
    TItemPanel* a = ListItem()->Rows().at(0);
    a->EditBox->setText(QStringLiteral("9"));
    // Return writes at once, without a commit pass.
    QTest::keyClick(a->EditBox, Qt::Key_Return);
    // With no OnSetValue, the element itself receives 9.
    EXPECT_EQ(GetFloat("/DATA/LIST/A"), 9);
    EXPECT_EQ(FromQt(a->EditBox->text()), "9");

    // With OnSetValue and OnGetValue: the command, then the value read back.
    StartPage(List("<OnSetValue>SetVal</OnSetValue><OnGetValue>GetVal</OnGetValue><IsEditor>true</IsEditor>"
                   "<ItemsIndex>2</ItemsIndex><ItemsCount>1</ItemsCount>"));
    a = ListItem()->Rows().at(0);
    // The typed text contains double quotes; it is passed to OnSetValue exactly as typed.
    a->EditBox->setText(QStringLiteral("\"5\""));
    QTest::keyClick(a->EditBox, Qt::Key_Return);
    ASSERT_FALSE(Recorder.Commands.empty());
    EXPECT_EQ(Recorder.Commands.back(), "SetVal \"A\" \"5\"");
    // After the command, the box shows what OnGetValue returns ("shown"), not the typed text.
    EXPECT_EQ(FromQt(a->EditBox->text()), "shown");
}

TEST_F(CanvasItemsListTest, CheckBoxChangesWaitForTheCommit)
{
    // A value of 5, equal to OnValue, makes the check box start checked.
    SetFloat("/DATA/FLAGS/State", 5);
    StartPage(List("<IsEditor>true</IsEditor><IsBinary>true</IsBinary><OnValue>5</OnValue><OffValue>2</OffValue>"
                   "<Items>State</Items><ItemsIndex>99</ItemsIndex>",
                   "/DATA/FLAGS"));
    TItemPanel* row = ListItem()->Rows().at(0);
    ASSERT_TRUE(row->CheckBox);
    EXPECT_TRUE(row->CheckBox->isChecked());
    row->CheckBox->click();
    // In this item a click only records the change, so State keeps 5 until the commit.
    EXPECT_EQ(GetFloat("/DATA/FLAGS/State"), 5);
    Page->CommitPass();
    // The commit writes OffValue 2 and shows the element again, so the box becomes unchecked.
    EXPECT_EQ(GetFloat("/DATA/FLAGS/State"), 2);
    EXPECT_FALSE(row->CheckBox->isChecked());
    EXPECT_FALSE(ListItem()->Building);
}

TEST_F(CanvasItemsListTest, RowEventsRunWithoutIsCommandAndRefreshWhenEmpty)
{
    // IsButtonList alone gives rows a push button, and IsMonitor with IsBinary gives them a lamp.
    StartPage(List("<IsButtonList>true</IsButtonList><OnDeactivate>Off</OnDeactivate><ItemsIndex>2</ItemsIndex>"
                   "<ItemsCount>1</ItemsCount><IsMonitor>true</IsMonitor><IsBinary>true</IsBinary>"));
    TItemPanel* a = ListItem()->Rows().at(0);
    ASSERT_TRUE(a->PushButton && a->Lamp);
    // A changes after Start, so the lamp can only be lit if something refreshes the page.
    SetFloat("/DATA/LIST/A", 1);
    // No OnActivate: the page is refreshed instead (the lamp follows A).
    emit a->PushButton->pressed();
    EXPECT_TRUE(Recorder.Commands.empty());
    // The lamp being lit shows the press refreshed the page.
    EXPECT_TRUE(a->Lamp->Lit());
    emit a->PushButton->released();
    // OnDeactivate runs without IsCommand. It gets the quoted name and an empty value slot, hence
    // the trailing space.
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"Off \"A\" "}));
}

TEST_F(CanvasItemsListTest, ChoicesAskTheScriptWithTheRowName)
{
    // The script is asked with the row name, Gear. The bracketed number is the entry's value, so
    // Gear at 7 selects Tow.
    Recorder.Answers["More \"Gear\""].Result = cscript::Variant(std::string("[7]Tow"));
    SetFloat("/DATA/FLAGS/Gear", 7);
    StartPage(List("<IsEditor>true</IsEditor><IsTypeAuto>true</IsTypeAuto><OnGetChoices>More</OnGetChoices>"
                   "<Items>Gear</Items><ItemsIndex>99</ItemsIndex>",
                   "/DATA/FLAGS"));
    TItemPanel* row = ListItem()->Rows().at(0);
    ASSERT_TRUE(row->ChoiceBox);
    // Gear's variable gives three choices and the script adds one, for 4 entries.
    EXPECT_EQ(row->ChoiceBox->count(), 4);
    EXPECT_EQ(row->ChoiceBox->currentText(), QStringLiteral("Tow"));
    // The item's Choices take the variable's list only, without the script's entry.
    EXPECT_EQ(ListItem()->Choices, "0:Park|1:Drive|2:Reverse");
}

TEST_F(CanvasItemsListTest, PropertiesAreWrittenInTheirOrder)
{
    StartPage(List("<Horizontal>true</Horizontal>"));
    auto* item = ListItem();
    // The List item ignores a stored Horizontal; the flag reads false.
    EXPECT_FALSE(item->Horizontal);
    item->SaveProperties();
    // The List item's own set differs from the Values item's. It has no Horizontal but adds
    // IsEditWidthVariable, ShowBinaryInd, UseHintAsName and AppendHintToName.
    const std::vector<std::string> expected = {
        "Items",        "ItemsIndex",   "ItemsCount",   "Choices",       "MonitoringTable", "OnActivate",
        "OnDeactivate", "OnGetChoices", "OnGetValue",   "OnSetValue",    "IsMonitor",       "IsCommand",
        "IsEditor",     "IsButtonList", "IsEditWidthVariable", "IsBinary", "IsChoice",      "IsTypeAuto",
        "ComboWidth",   "EditWidth",    "UnitsWidth",   "OnValue",       "OffValue",        "Min",
        "Max",          "Sorted",       "ShowUnits",    "ShowLabel",     "ShowBevel",       "ShowSelected",
        "ShowBinaryInd", "UseHintAsName", "AppendHintToName"};
    std::vector<std::string> own;
    // Only the names listed above are kept, in node order, so other children of the node cannot
    // disturb the order check.
    for (const std::string& n : canvaskinds::ChildNames(item->Node))
        if (std::find(expected.begin(), expected.end(), n) != expected.end())
            own.push_back(n);
    EXPECT_EQ(own, expected);
    // The stored Horizontal of the page's text is left as it was.
    EXPECT_EQ(item->Node->ReadString("Horizontal", ""), "true");
}

TEST_F(CanvasItemsListTest, OnlyTheRowsPartsTrackThePointer)
{
    StartPage(List("<ShowSelected>true</ShowSelected><IsEditor>true</IsEditor><ShowBevel>true</ShowBevel>"));
    auto* item = ListItem();
    TItemPanel* row = item->Rows().at(1);
    // ShowBevel gives List rows a sunken frame.
    EXPECT_EQ(row->frameShadow(), QFrame::Sunken);
    // The row itself is left to design mode.
    MoveOver(row);
    EXPECT_EQ(item->Highlighted, nullptr);
    MoveOver(row->EditBox);
    // Hovering a control inside the row highlights the row and underlines its caption.
    EXPECT_EQ(item->Highlighted, row);
    EXPECT_TRUE(row->CaptionPanel->font().underline());
}

TEST_F(CanvasItemsListTest, RowsFollowTheItemsWidth)
{
    StartPage(List("<IsEditor>true</IsEditor>"));
    auto* item = ListItem();
    // After a resize, every row must follow the new width.
    item->resize(400, item->height());
    for (TItemPanel* row : item->Rows()) {
        EXPECT_EQ(row->width(), 400 - item->Border - 20);
        // The right panel stays flush with the row's right content edge after the resize.
        EXPECT_EQ(row->RightPanel->geometry().right(), row->contentsRect().right());
    }
}
