// The dashboard's input items: what each reads, what a user change writes
// and which command it runs, the editing mode that writes nothing, and a look
// at a page of them.
#include "CanvasKindsFixture.h"

#include "support/DialogRecorder.h"
#include "views/dashboard/inputs/FrameCanvasChoices.h"
#include "views/dashboard/inputs/FrameCanvasCursors.h"
#include "views/dashboard/inputs/FrameCanvasInputs.h"
#include "views/dashboard/instruments/FloatDial.h"
#include "views/dashboard/instruments/FloatSlider.h"
#include "views/dashboard/instruments/ToggleSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest/QTest>

using namespace canvaskinds;

namespace {

// Float variable read by the sliders and the dial, and used for the check box's truncation test.
const char* const kLevel = "/DATA/CALIBRATION/Level";
// Numeric state shared by the switch, the radio group and the combo box.
const char* const kState = "/DATA/CALIBRATION/State";
// Text variable for the check box rows that compare words rather than numbers.
const char* const kWord = "/DATA/CALIBRATION/Word";
// Count used by the edit and the spin edit.
const char* const kCount = "/DATA/CALIBRATION/Count";

// Collects the entry texts in order, so a whole list can be compared in one assertion.
QStringList RadioItems(const TRadioGroup& group)
{
    QStringList items;
    for (int i = 0; i < group.ItemCount(); ++i)
        items << group.ItemText(i);
    return items;
}

QStringList ComboItems(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

} // namespace

// ---- Check box ---------------------------------------------------------------------------

TEST_F(CanvasKindsTest, CheckBoxRowsReadWriteAndRun)
{
    // Each row gives the ValueOn and ValueOff properties, the variable and its starting text, the
    // expected check state, its text after one click, and the commands recorded.
    struct TCase {
        const char* ValueOn;
        const char* ValueOff;
        const char* Path;     // the variable
        const char* Text;     // its text before
        bool Checked;         // shown
        const char* After;    // its text after the click
        const char* Runs;
    };
    // A set ValueOn checks only on an exact match ("Idle" stays unchecked), and checking writes
    // it. With ValueOn empty, any text but ValueOff checks, and with both empty "0" counts as off.
    // Checking with ValueOn empty writes "1" only when ValueOff is empty too. Unchecking writes
    // ValueOff, or "0" when both are empty. It writes nothing when ValueOff is empty but ValueOn
    // is set. OnCheck or OnUncheck runs on every click, whether or not anything is written.
    const TCase cases[] = {
        {"", "Off", kWord, "Off", false, "Off", "Checked();"},    // checking writes nothing
        {"", "Off", kWord, "On", true, "Off", "Unchecked();"},
        {"", "", kState, "3", true, "0", "Unchecked();"},
        {"", "", kState, "0", false, "1", "Checked();"},
        {"On", "Off", kWord, "On", true, "Off", "Unchecked();"},
        {"On", "Off", kWord, "Idle", false, "On", "Checked();"},
        {"On", "", kWord, "Idle", false, "On", "Checked();"},
        {"On", "", kWord, "On", true, "On", "Unchecked();"},     // unchecking writes nothing
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.ValueOn << "' '" << c.ValueOff << "' " << c.Text);
        // Clears the recorded command calls, so each row sees only its own.
        ClearCalls();
        // Set before the page starts, so the check state comes from the start-time load.
        Var(c.Path)->SetText(c.Text, 0);
        StartPage(Item("TFrameCanvasCheckBox", c.Path,
                       std::string("<Caption>Pump</Caption><OnCheck>Checked</OnCheck><OnUncheck>Unchecked</OnUncheck>") +
                           "<ValueOn>" + c.ValueOn + "</ValueOn><ValueOff>" + c.ValueOff + "</ValueOff>"));
        auto* item = ItemAt<TFrameCanvasCheckBox>(0);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->CheckBox()->isChecked(), c.Checked);
        EXPECT_EQ(item->CheckBox()->text(), QStringLiteral("Pump"));
        // click() toggles the box as a user would, which fires the item's write and its command.
        item->CheckBox()->click();
        EXPECT_EQ(GetText(c.Path), c.After);
        EXPECT_EQ(Calls(), c.Runs);
    }
}

TEST_F(CanvasKindsTest, CheckBoxFollowsTheVariableOnEveryRefresh)
{
    SetFloat(kLevel, 0);
    StartPage(Item("TFrameCanvasCheckBox", kLevel));
    auto* item = ItemAt<TFrameCanvasCheckBox>(0);
    EXPECT_FALSE(item->CheckBox()->isChecked());
    // A periodic refresh applies the value to the check box. 0.9 truncates to 0 and stays
    // unchecked; 1.2 truncates to 1 and checks.
    SetFloat(kLevel, 0.9); // truncated: 0
    Page->Refresh(7);
    EXPECT_FALSE(item->CheckBox()->isChecked());
    SetFloat(kLevel, 1.2);
    Page->Refresh(8);
    EXPECT_TRUE(item->CheckBox()->isChecked());
}

// ---- Sliders, dial, switch ---------------------------------------------------------------------

TEST_F(CanvasKindsTest, SliderRunsItsCommandWithTheValueReadBackAndTheTag)
{
    // Both orientations share TFrameCanvasSlider and the same rules.
    for (const char* kind : {"TFrameCanvasHSlider", "TFrameCanvasVSlider"}) {
        SCOPED_TRACE(kind);
        ClearCalls();
        SetFloat(kLevel, 10);
        StartPage(Item(kind, kLevel, "<From>0</From><To>100</To><OnChange>SetLevel</OnChange><Tag>7</Tag>"));
        auto* item = ItemAt<TFrameCanvasSlider>(0);
        ASSERT_TRUE(item);
        EXPECT_FLOAT_EQ(item->Slider()->Value(), 10);
        // The user moves it to 37.94: the variable keeps 37.9 (one decimal).
        ASSERT_TRUE(item->Slider()->UserSetValue(37.94));
        // 37.94 is stored to one decimal as 37.9. The command gets the integer part 37 and the Tag
        // 7 as its two arguments.
        EXPECT_NEAR(GetFloat(kLevel), 37.9, 1e-5);
        EXPECT_FLOAT_EQ(item->Slider()->Value(), 37.9f);
        EXPECT_EQ(Calls(), "SetLevel(37,7);");
        // A value changed elsewhere: periodic refreshes leave the slider
        // alone, a full one shows what the variable holds.
        SetFloat(kLevel, 60);
        // Refresh(3) is periodic and leaves a user-movable input at its own position. Refresh(0)
        // is full and reloads it. Neither runs OnChange again.
        Page->Refresh(3);
        EXPECT_FLOAT_EQ(item->Slider()->Value(), 37.9f);
        Page->Refresh(0);
        EXPECT_FLOAT_EQ(item->Slider()->Value(), 60);
        EXPECT_EQ(Calls(), "SetLevel(37,7);");
    }
}

TEST_F(CanvasKindsTest, SliderWritesGeneralTextWithTheProcessSeparatorAndSnapsBack)
{
    // With a comma as the process separator, the written text must still read back as 42.5.
    SetDecimalSeparator(',');
    StartPage(Item("TFrameCanvasHSlider", kLevel, "<From>0</From><To>100</To>"));
    auto* item = ItemAt<TFrameCanvasSlider>(0);
    item->Slider()->UserSetValue(42.5);
    EXPECT_NEAR(GetFloat(kLevel), 42.5, 1e-5);
    // Restores the separator so later cases parse with a point.
    SetDecimalSeparator('.');

    // The variable limits the value: the slider shows what it holds.
    StartPage(Item("TFrameCanvasHSlider", kLevel, "<From>0</From><To>200</To>"));
    item = ItemAt<TFrameCanvasSlider>(0);
    // The variable limits the written 150 to 100, and the slider reads the stored value back
    // instead of keeping 150.
    item->Slider()->UserSetValue(150);
    EXPECT_NEAR(GetFloat(kLevel), 100, 1e-5);
    EXPECT_FLOAT_EQ(item->Slider()->Value(), 100);
}

TEST_F(CanvasKindsTest, DialAndSwitchWriteTheirValues)
{
    SetFloat(kLevel, 20);
    SetFloat(kState, 0);
    StartPage(Item("TFrameCanvasDial", kLevel, "<From>0</From><To>100</To><ShowValue>true</ShowValue><Steps>10</Steps>") +
              Item("TFrameCanvasSwitch", kState));
    auto* dial = ItemAt<TFrameCanvasDial>(0);
    auto* sw = ItemAt<TFrameCanvasSwitch>(1);
    ASSERT_TRUE(dial && sw);
    // The dial takes its value from the variable, and ShowValue and Steps from its own properties.
    EXPECT_FLOAT_EQ(dial->Dial()->Value(), 20);
    EXPECT_TRUE(dial->Dial()->Settings().ShowValue);
    EXPECT_EQ(dial->Dial()->Settings().Steps, 10);
    EXPECT_FALSE(sw->Switch()->On());
    dial->Dial()->UserSetValue(64.2);
    EXPECT_NEAR(GetFloat(kLevel), 64.2, 1e-5);
    // Each toggle writes 1 or 0. Neither the switch nor the dial has a command, so no calls are
    // recorded.
    sw->Switch()->UserToggle();
    EXPECT_EQ(GetFloat(kState), 1);
    EXPECT_TRUE(sw->Switch()->On());
    sw->Switch()->UserToggle();
    EXPECT_EQ(GetFloat(kState), 0);
    EXPECT_EQ(Calls(), "");
    // Values changed elsewhere show on a full refresh, not on periodic ones.
    SetFloat(kLevel, 30);
    SetFloat(kState, 1);
    // On a periodic refresh both keep the user's last value. On the full one both reload what the
    // variables hold.
    Page->Refresh(3);
    EXPECT_NEAR(dial->Dial()->Value(), 64.2, 1e-4);
    EXPECT_FALSE(sw->Switch()->On());
    Page->Refresh(0);
    EXPECT_FLOAT_EQ(dial->Dial()->Value(), 30);
    EXPECT_TRUE(sw->Switch()->On());
    EXPECT_EQ(GetFloat(kState), 1);

    // A switch on a Source that names nothing snaps back off.
    StartPage(Item("TFrameCanvasSwitch", "/DATA/CALIBRATION/Nothing"));
    sw = ItemAt<TFrameCanvasSwitch>(0);
    // With no variable to write, the toggle is undone and the switch stays off.
    sw->Switch()->UserToggle();
    EXPECT_FALSE(sw->Switch()->On());
}

// ---- Edit and spin edit --------------------------------------------------------------------------

TEST_F(CanvasKindsTest, EditKeepsTypedTextUntilAFullRefreshAndCommitsOnEnter)
{
    // Item 0 is editable and item 1 read-only, and both start at 12.
    SetFloat(kCount, 12);
    StartPage(Item("TFrameCanvasEdit", kCount) + Item("TFrameCanvasEdit", kCount, "<ReadOnly>true</ReadOnly>"));
    auto* edit = ItemAt<TFrameCanvasEdit>(0);
    auto* view = ItemAt<TFrameCanvasEdit>(1);
    ASSERT_TRUE(edit && view);
    EXPECT_EQ(edit->Edit()->text(), QStringLiteral("12"));
    EXPECT_TRUE(view->Edit()->isReadOnly());

    // setText alone marks the edit pending. Nothing is written until Return.
    edit->Edit()->setText("99");
    EXPECT_TRUE(edit->EditPending);
    SetFloat(kCount, 13);
    Page->Refresh(55);
    EXPECT_EQ(edit->Edit()->text(), QStringLiteral("99")); // the user's text stays
    EXPECT_EQ(view->Edit()->text(), QStringLiteral("13")); // read-only follows
    // A full refresh (a script's) does not take the text being typed either.
    Page->Refresh(0);
    EXPECT_EQ(edit->Edit()->text(), QStringLiteral("99"));
    EXPECT_TRUE(edit->EditPending);

    edit->Edit()->setText("77");
    // Return writes 77 and clears EditPending. The read-only twin shows 77 even though no refresh
    // is called.
    QTest::keyClick(edit->Edit(), Qt::Key_Return);
    EXPECT_EQ(GetFloat(kCount), 77);
    EXPECT_FALSE(edit->EditPending);
    EXPECT_EQ(view->Edit()->text(), QStringLiteral("77"));
    // Nothing pending: a full refresh shows the value changed elsewhere.
    SetFloat(kCount, 14);
    // With nothing pending, the full refresh replaces the text.
    Page->Refresh(0);
    EXPECT_EQ(edit->Edit()->text(), QStringLiteral("14"));
}

TEST_F(CanvasKindsTest, SpinEditRangeAndWritesOnlyAfterAUserChange)
{
    struct TRange {
        const char* Min;
        const char* Max;
        int Minimum, Maximum;
    };
    // Empty Min and Max give 0 and 100. Bounds are wrapped into 16 bits: 70000 - 65536 = 4464,
    // -70000 + 65536 = -4464, and 65535 becomes -1.
    const TRange ranges[] = {{"", "", 0, 100}, {"-5", "70000", -5, 4464}, {"-70000", "10", -4464, 10},
                             {"0", "65535", 0, 0} /* -1 below the minimum: Qt keeps min */};
    for (const TRange& r : ranges) {
        StartPage(Item("TFrameCanvasSpinEdit", kCount,
                       std::string("<Min>") + r.Min + "</Min><Max>" + r.Max + "</Max><Increment>5</Increment>"));
        auto* spin = ItemAt<TFrameCanvasSpinEdit>(0);
        ASSERT_TRUE(spin);
        EXPECT_EQ(spin->SpinBox()->minimum(), r.Minimum) << r.Min;
        EXPECT_EQ(spin->SpinBox()->maximum(), r.Maximum) << r.Max;
        EXPECT_EQ(spin->SpinBox()->singleStep(), 5);
    }
    // UpDownBound keeps the low 16 bits as a signed number, so 32768 becomes -32768.
    EXPECT_EQ(TFrameCanvasSpinEdit::UpDownBound(70000), 4464);
    EXPECT_EQ(TFrameCanvasSpinEdit::UpDownBound(32768), -32768);

    SetFloat(kCount, 12);
    StartPage(Item("TFrameCanvasSpinEdit", kCount, "<Max>1000</Max>"));
    auto* spin = ItemAt<TFrameCanvasSpinEdit>(0);
    EXPECT_EQ(spin->SpinBox()->value(), 12);
    // A script changes the value: a commit without a user change keeps it.
    SetFloat(kCount, 500);
    // Counted to prove that the commit below writes nothing at all.
    const int changes = Module->DataChangeCount();
    Page->CommitEdits();
    EXPECT_EQ(GetFloat(kCount), 500);
    EXPECT_EQ(Module->DataChangeCount(), changes);
    // A full refresh shows it; a periodic one does not.
    SetFloat(kCount, 600);
    Page->Refresh(3);
    // The periodic refresh leaves the box at 12, while the full one shows 600.
    EXPECT_EQ(spin->SpinBox()->value(), 12);
    Page->Refresh(0);
    EXPECT_EQ(spin->SpinBox()->value(), 600);
    // Back to 12, so the step up below lands on 13.
    SetFloat(kCount, 12);
    Page->Refresh(0);
    // The user steps up: the commit writes the position and reads it back.
    spin->SpinBox()->stepUp();
    // A full refresh before the commit keeps the user's change visible.
    SetFloat(kCount, 30);
    Page->Refresh(0);
    // UserChanged protects the stepped 13 from the full refresh, even though the variable now
    // holds 30.
    EXPECT_EQ(spin->SpinBox()->value(), 13);
    // Resetting to 12 shows that the commit writes the box's 13, not the variable plus one step.
    SetFloat(kCount, 12);
    EXPECT_TRUE(spin->UserChanged);
    Page->CommitEdits();
    EXPECT_EQ(GetFloat(kCount), 13);
    EXPECT_FALSE(spin->UserChanged);
    // Typing counts as a change too.
    QLineEdit* typed = spin->SpinBox()->findChild<QLineEdit*>();
    ASSERT_TRUE(typed);
    typed->selectAll();
    // The keystrokes set UserChanged, so the commit writes 42.
    QTest::keyClicks(typed, "42");
    Page->CommitEdits();
    EXPECT_EQ(GetFloat(kCount), 42);
    // Start forgets a change not yet committed.
    spin->SpinBox()->stepUp();
    // Start reloads the page. The item is fetched again, and the commit after it writes nothing,
    // so 42 stays.
    Page->Start();
    spin = ItemAt<TFrameCanvasSpinEdit>(0);
    Page->CommitEdits();
    EXPECT_EQ(GetFloat(kCount), 42);
}

// ---- Radio group and combo box ---------------------------------------------------------------------

TEST_F(CanvasKindsTest, RadioGroupSelectsByValueAndWritesTheEntryValue)
{
    struct TCase {
        double Value;
        int Selected;
    };
    // The entries hold values 0, 1 and 5. Value 5 selects index 2, 3 matches none and selects -1,
    // and 0 and 1 select indices 0 and 1.
    const TCase cases[] = {{5, 2}, {3, -1}, {0, 0}, {1, 1}};
    SetFloat(kState, 5);
    StartPage(Item("TFrameCanvasRadioGroup", kState,
                   "<Caption>Mode</Caption><Items>0:Idle|1:Run|5:Auto</Items><OnChange>Chose</OnChange>"));
    auto* item = ItemAt<TFrameCanvasRadioGroup>(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(RadioItems(*item->RadioGroup()), (QStringList{"Idle", "Run", "Auto"}));
    EXPECT_EQ(item->RadioGroup()->title(), QStringLiteral("Mode"));
    for (const TCase& c : cases) {
        Var(kState)->SetFloat(0, c.Value, false);
        // A full refresh after each value, so the selection follows it.
        Page->Refresh(0);
        EXPECT_EQ(item->RadioGroup()->ItemIndex(), c.Selected) << c.Value;
    }
    // Editable and not read-only: periodic refreshes leave the choice alone.
    SetFloat(kState, 0);
    // The last case left index 1, and a periodic refresh with the value now 0 keeps it.
    Page->Refresh(3);
    EXPECT_EQ(item->RadioGroup()->ItemIndex(), 1);

    // The user chooses "Run" and then "Auto": the values go in, the
    // commands carry the entry's index.
    QRadioButton* run = item->RadioGroup()->Item(1);
    // Each click writes the entry's value, not its index: Run writes 1 and Auto writes 5. OnChange
    // receives the indices 1 and 2.
    run->click();
    EXPECT_EQ(GetFloat(kState), 1);
    item->RadioGroup()->Item(2)->click();
    EXPECT_EQ(GetFloat(kState), 5);
    EXPECT_EQ(Calls(), "Chose(1);Chose(2);");
    // Its own refresh did not rebuild the entries under the mouse.
    EXPECT_EQ(item->RadioGroup()->Item(1), run);
    Page->Refresh(0);
    EXPECT_EQ(RadioItems(*item->RadioGroup()), (QStringList{"Idle", "Run", "Auto"}));

    // The value read by path is truncated: 1.9 selects the entry of 1.
    SetFloat(kLevel, 1.9);
    // 1.9 truncates to 1, which selects "One" at index 1.
    StartPage(Item("TFrameCanvasRadioGroup", kLevel, "<Items>0:Zero|1:One|2:Two</Items>"));
    EXPECT_EQ(ItemAt<TFrameCanvasRadioGroup>(0)->RadioGroup()->ItemIndex(), 1);
}

TEST_F(CanvasKindsTest, RadioGroupAndComboBoxFallBackOnTheEnum)
{
    // With no Items, both kinds list the variable's own enumeration, Off and On, and value 1
    // selects On.
    SetFloat("/DATA/CALIBRATION/Mode", 1);
    StartPage(Item("TFrameCanvasRadioGroup", "/DATA/CALIBRATION/Mode") +
              Item("TFrameCanvasComboBox", "/DATA/CALIBRATION/Mode") +
              Item("TFrameCanvasComboBox", "/DATA/CALIBRATION/Nothing"));
    auto* radio = ItemAt<TFrameCanvasRadioGroup>(0);
    auto* combo = ItemAt<TFrameCanvasComboBox>(1);
    // Unbound and without Items, this combo box has no entries at all.
    auto* unbound = ItemAt<TFrameCanvasComboBox>(2);
    ASSERT_TRUE(radio && combo && unbound);
    EXPECT_EQ(RadioItems(*radio->RadioGroup()), (QStringList{"Off", "On"}));
    EXPECT_EQ(radio->RadioGroup()->ItemIndex(), 1);
    EXPECT_EQ(ComboItems(*combo->ComboBox()), (QStringList{"Off", "On"}));
    EXPECT_EQ(combo->ComboBox()->currentIndex(), 1);
    EXPECT_EQ(unbound->ComboBox()->count(), 0);
}

TEST_F(CanvasKindsTest, MalformedItemsEndTheList)
{
    struct TCase {
        const char* Items;
        QStringList Entries;
    };
    // Items come in two forms: "value:text" entries separated by |, and "[value]text" entries. An
    // unclosed bracket ends the list, so "[3Low" and "[[" give nothing and "[1]A[2" keeps only A.
    // "abc", with no marker, is one entry, and "|" gives a single empty entry.
    const TCase cases[] = {{"[3Low", {}}, {"abc", {"abc"}}, {"|", {""}}, {"[[", {}}, {"[1]A[2", {"A"}}};
    for (const TCase& c : cases) {
        // Both kinds parse Items the same way, so each case checks both.
        StartPage(Item("TFrameCanvasRadioGroup", kState, std::string("<Items>") + c.Items + "</Items>") +
                  Item("TFrameCanvasComboBox", kState, std::string("<Items>") + c.Items + "</Items>"));
        EXPECT_EQ(RadioItems(*ItemAt<TFrameCanvasRadioGroup>(0)->RadioGroup()), c.Entries) << c.Items;
        EXPECT_EQ(ComboItems(*ItemAt<TFrameCanvasComboBox>(1)->ComboBox()), c.Entries) << c.Items;
    }
}

TEST_F(CanvasKindsTest, ComboBoxWritesTheChosenValueUnlessReadOnly)
{
    SetFloat(kState, 7);
    // Value 7 is the second entry, High, at index 1.
    StartPage(Item("TFrameCanvasComboBox", kState, "<Items>[3]Low[7]High[9]Max</Items><OnChange>Chose</OnChange>") +
              Item("TFrameCanvasComboBox", kState, "<Items>[3]Low[7]High</Items><ReadOnly>true</ReadOnly>"));
    auto* combo = ItemAt<TFrameCanvasComboBox>(0);
    auto* fixed = ItemAt<TFrameCanvasComboBox>(1);
    EXPECT_EQ(combo->ComboBox()->currentIndex(), 1);
    // ReadOnly disables the combo box.
    EXPECT_FALSE(fixed->ComboBox()->isEnabled());
    combo->ComboBox()->setCurrentIndex(2);
    // The write is driven by activated, as a user's choice emits it. It stores entry 2's value 9
    // and runs OnChange with index 2.
    emit combo->ComboBox()->activated(2);
    EXPECT_EQ(GetFloat(kState), 9);
    EXPECT_EQ(Calls(), "Chose(2);");
    // Read-only ones follow on every refresh; an unknown value selects nothing.
    SetFloat(kState, 3);
    // On a periodic refresh the read-only box follows to 3 (index 0), while the editable one keeps
    // its choice.
    Page->Refresh(9);
    EXPECT_EQ(fixed->ComboBox()->currentIndex(), 0);
    EXPECT_EQ(combo->ComboBox()->currentIndex(), 2);
    SetFloat(kState, 4);
    // A full refresh with 4, which no entry holds, leaves nothing selected.
    Page->Refresh(0);
    EXPECT_EQ(combo->ComboBox()->currentIndex(), -1);
    // A read-only box writes nothing even when told.
    fixed->ComboBox()->setCurrentIndex(1);
    emit fixed->ComboBox()->activated(1);
    EXPECT_EQ(GetFloat(kState), 4);
}

// ---- Every kind ----------------------------------------------------------------------------------

TEST_F(CanvasKindsTest, InputKindsWriteTheirPropertiesInOrder)
{
    struct TCase {
        const char* Kind;
        std::vector<std::string> Own;
        std::vector<std::pair<std::string, std::string>> Values;
        std::uint8_t SourceKind;
    };
    // Sliders, the dial, the switch and the check box get SourceKind 7; Edit, SpinEdit, RadioGroup
    // and ComboBox get 3. The switch has no properties of its own.
    const TCase cases[] = {
        {"TFrameCanvasVSlider", {"Caption", "From", "To", "Unit", "Format", "OnChange"}, {{"From", "0"}}, 7},
        {"TFrameCanvasHSlider", {"Caption", "From", "To", "Unit", "Format", "OnChange"}, {{"To", "0"}}, 7},
        {"TFrameCanvasDial",
         {"Caption", "From", "To", "Unit", "Format", "ShowValue", "Steps"},
         {{"ShowValue", "false"}, {"Steps", "0"}},
         7},
        {"TFrameCanvasSwitch", {}, {}, 7},
        {"TFrameCanvasCheckBox", {"Caption", "OnCheck", "OnUncheck", "ValueOn", "ValueOff"}, {}, 7},
        {"TFrameCanvasEdit", {"ReadOnly"}, {{"ReadOnly", "false"}}, 3},
        {"TFrameCanvasSpinEdit", {"Min", "Max", "Increment"}, {{"Min", "0"}, {"Max", "100"}, {"Increment", "1"}}, 3},
        {"TFrameCanvasRadioGroup", {"Caption", "ReadOnly", "Items", "OnChange"}, {{"ReadOnly", "false"}}, 3},
        {"TFrameCanvasComboBox", {"ReadOnly", "Items", "OnChange"}, {{"ReadOnly", "false"}}, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        StartPage(std::string());
        // Adds a fresh item of the named kind. Its property elements under Node are what the
        // checks below read.
        TFrameCanvas* item = Page->AddKindClick(c.Kind);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->SourceKind, c.SourceKind);
        std::vector<std::string> expected = c.Own;
        expected.insert(expected.end(), CommonProperties().begin(), CommonProperties().end());
        EXPECT_EQ(ChildNames(item->Node), expected);
        for (const auto& [name, value] : c.Values)
            EXPECT_EQ(item->Node->ReadString(name, ""), value) << name;
    }
}

TEST_F(CanvasKindsTest, InEditingModeNoKindWrites)
{
    SetFloat(kLevel, 10);
    SetFloat(kState, 0);
    SetFloat(kCount, 12);
    Var(kWord)->SetText("Off", 0);
    // One item of each input kind, bound to the four variables and their known starting values.
    TDbNode* node = AddPageNode(
        Item("TFrameCanvasHSlider", kLevel, "<From>0</From><To>100</To>") +
        Item("TFrameCanvasVSlider", kLevel, "<From>0</From><To>100</To><OnChange>SetLevel</OnChange><Tag>7</Tag>") +
        Item("TFrameCanvasDial", kLevel, "<From>0</From><To>100</To>") + Item("TFrameCanvasSwitch", kState) +
        Item("TFrameCanvasCheckBox", kWord, "<ValueOn>On</ValueOn>") + Item("TFrameCanvasEdit", kCount) +
        Item("TFrameCanvasSpinEdit", kCount, "<Max>1000</Max>") +
        Item("TFrameCanvasRadioGroup", kState, "<Items>0:A|1:B</Items>") +
        Item("TFrameCanvasComboBox", kState, "<Items>0:A|1:B</Items>"));
    // The final true starts the 600 by 400 page in editing mode.
    StartPage(node, 600, 400, true);
    ASSERT_EQ(Page->SubItems.size(), 9u);
    // Every user action below must leave this count unchanged.
    const int changes = Module->DataChangeCount();

    ItemAt<TFrameCanvasSlider>(0)->Slider()->UserSetValue(70);
    ItemAt<TFrameCanvasSlider>(1)->Slider()->UserSetValue(80);
    ItemAt<TFrameCanvasDial>(2)->Dial()->UserSetValue(90);
    ItemAt<TFrameCanvasSwitch>(3)->Switch()->UserToggle();
    ItemAt<TFrameCanvasCheckBox>(4)->CheckBox()->click();
    auto* edit = ItemAt<TFrameCanvasEdit>(5);
    edit->Edit()->setText("99");
    QTest::keyClick(edit->Edit(), Qt::Key_Return);
    ItemAt<TFrameCanvasSpinEdit>(6)->SpinBox()->stepUp();
    ItemAt<TFrameCanvasRadioGroup>(7)->RadioGroup()->Item(1)->click();
    auto* combo = ItemAt<TFrameCanvasComboBox>(8);
    combo->ComboBox()->setCurrentIndex(1);
    emit combo->ComboBox()->activated(1);
    // The commit comes after all the actions, so the pending edit and spin changes are tested too.
    Page->CommitEdits();

    EXPECT_EQ(Module->DataChangeCount(), changes);
    EXPECT_NEAR(GetFloat(kLevel), 10, 1e-5);
    EXPECT_EQ(GetFloat(kState), 0);
    EXPECT_EQ(GetFloat(kCount), 12);
    EXPECT_EQ(GetText(kWord), "Off");
    // The sliders snap back; the one with a command still runs it.
    EXPECT_FLOAT_EQ(ItemAt<TFrameCanvasSlider>(0)->Slider()->Value(), 10);
    EXPECT_FALSE(ItemAt<TFrameCanvasSwitch>(3)->Switch()->On());
    // The command gets the snapped-back 10, not the 80 the user chose, together with the Tag 7.
    EXPECT_EQ(Calls(), "SetLevel(10,7);");
}

TEST_F(CanvasKindsTest, ScreenshotOfAPageOfInputs)
{
    SetFloat(kLevel, 42);
    SetFloat(kState, 1);
    Var(kWord)->SetText("On", 0);
    // Builds the Left, Top, Width and Height elements that place one item.
    auto at = [](int left, int top, int width, int height) {
        return "<Left>" + std::to_string(left) + "</Left><Top>" + std::to_string(top) + "</Top><Width>" +
               std::to_string(width) + "</Width><Height>" + std::to_string(height) + "</Height>";
    };
    // The scale shared by the two sliders and the dial.
    const std::string scale = "<Caption>Level</Caption><From>0</From><To>100</To><Unit>%</Unit><Format>0</Format>";
    const std::string elements =
        Item("TFrameCanvasHSlider", kLevel, scale, at(5, 5, 240, 70).c_str()) +
        Item("TFrameCanvasVSlider", kLevel, scale, at(250, 5, 80, 220).c_str()) +
        Item("TFrameCanvasDial", kLevel, scale + "<ShowValue>true</ShowValue><Steps>5</Steps>",
             at(335, 5, 170, 180).c_str()) +
        Item("TFrameCanvasSwitch", kState, "", at(510, 5, 50, 90).c_str()) +
        Item("TFrameCanvasCheckBox", kWord, "<Caption>Pump on</Caption><ValueOn>On</ValueOn>",
             at(5, 85, 160, 28).c_str()) +
        Item("TFrameCanvasEdit", kCount, "", at(5, 120, 120, 28).c_str()) +
        Item("TFrameCanvasSpinEdit", kCount, "<Max>1000</Max>", at(130, 120, 100, 30).c_str()) +
        Item("TFrameCanvasRadioGroup", kState, "<Caption>Mode</Caption><Items>0:Idle|1:Run|5:Auto</Items>",
             at(5, 160, 160, 110).c_str()) +
        Item("TFrameCanvasComboBox", kState, "<Items>0:Idle|1:Run|5:Auto</Items>", at(170, 235, 150, 30).c_str());
    // A 570 by 280 page holds every placed item: the switch ends at 510 + 50 = 560, and the radio
    // group at 160 + 110 = 270.
    StartPage(AddPageNode(elements), 570, 280);
    frameviews::SaveShot(*Page, "canvas-inputs");
    // kState 1 selects Run at index 1 in both lists. kWord "On" equals ValueOn, so the check box
    // is checked.
    EXPECT_EQ(ItemAt<TFrameCanvasRadioGroup>(7)->RadioGroup()->ItemIndex(), 1);
    EXPECT_EQ(ItemAt<TFrameCanvasComboBox>(8)->ComboBox()->currentText(), QStringLiteral("Run"));
    EXPECT_TRUE(ItemAt<TFrameCanvasCheckBox>(4)->CheckBox()->isChecked());
}
