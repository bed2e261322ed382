// The dashboard's element array item: the row of controls it makes, what
// the monitors show, and which elements typing, clicking and committing
// write.
#include "CanvasKindsFixture.h"

#include "views/dashboard/display/FrameCanvasHArray.h"
#include "views/dashboard/instruments/Led.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest/QTest>

using namespace canvaskinds;

namespace {

// The eight-element UINT16 array variable that SetUp adds to the module.
const char* const kCells = "/ARRAYS/Cells";

} // namespace

// Gives every array test a Cells variable whose elements hold 0, 10, ..., 70.
class CanvasHArrayTest : public CanvasKindsTest {
protected:
    void SetUp() override
    {
        CanvasKindsTest::SetUp();
        // MIN 0 and MAX 60000 are the variable's own bounds. They are separate from the item's Min
        // and Max properties, whose defaults are 0 and 250.
        AddNodes(*Module, "<ARRAYS><VAR><NAME>Cells</NAME><TYPE>UINT16</TYPE><ARRAY>8</ARRAY>"
                                      "<MIN>0</MIN><MAX>60000</MAX></VAR></ARRAYS>");
        // Reindexes after adding the nodes and before Var looks the path up.
        Module->Reindex();
        Cells = Var(kCells);
        ASSERT_TRUE(Cells);
        ASSERT_EQ(Cells->ElementCount(), 8);
        // Element i holds i*10, which the rows' texts and the commit checks compare against.
        for (int i = 0; i < 8; ++i)
            Cells->SetText(std::to_string(i * 10), i);
    }
    // Places the item at the page's top left. At 1300 wide, eight 150-wide boxes on a 155 step
    // fit: the last one ends at 3 + 155*7 + 150 = 1238.
    TFrameCanvasHArray* StartArray(const std::string& more)
    {
        StartPage(Item("TFrameCanvasHArray", kCells, more,
                       "<Left>0</Left><Top>0</Top><Width>1300</Width><Height>40</Height>"));
        return ItemAt<TFrameCanvasHArray>(0);
    }
    // Element texts in index order, so a whole array can be compared after a commit.
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (int i = 0; i < 8; ++i)
            texts.push_back(Cells->GetText(i, 4, 0));
        return texts;
    }
    TDbVar* Cells = nullptr;
};

TEST_F(CanvasHArrayTest, EditBoxesAreLaidInARow)
{
    // With the default EditWidth 150 and SpaceWidth 5, each box is 150 wide on a 155 step from a
    // 3-pixel margin, and 19 high.
    auto* array = StartArray("");
    ASSERT_TRUE(array);
    const auto controls = array->Elements();
    ASSERT_EQ(controls.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        auto* edit = qobject_cast<QLineEdit*>(controls[std::size_t(i)]);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->parentWidget(), array);
        EXPECT_EQ(TFrameCanvasHArray::ElementIndex(edit), i);
        EXPECT_EQ(edit->geometry(), QRect(3 + 155 * i, 3, 150, 19));
        EXPECT_EQ(edit->text(), QString::number(i * 10));
        EXPECT_FALSE(edit->isReadOnly());
    }
    // Narrower controls for bits.
    array = StartArray("<IsBinary>true</IsBinary><SpaceWidth>2</SpaceWidth>");
    // With IsBinary the control is 15 wide, so SpaceWidth 2 gives a 17 step and element 1 sits at
    // 3 + 17.
    EXPECT_EQ(array->Elements().at(1)->geometry(), QRect(3 + 17, 3, 15, 19));
    array = StartArray("<IsBinary>true</IsBinary><IsMonitor>true</IsMonitor>");
    // A binary monitor gets 20-wide lamps with the default space of 5, a 25 step.
    EXPECT_EQ(array->Elements().at(1)->geometry(), QRect(3 + 25, 3, 20, 19));
}

TEST_F(CanvasHArrayTest, SourceThatIsNoVariableGivesAnEmptyRow)
{
    // A folder, a path that names nothing and an empty Source each leave the item with no controls
    // and no ArrayVar.
    for (const char* source : {"/ARRAYS", "/ARRAYS/Missing", ""}) {
        SCOPED_TRACE(source);
        StartPage(Item("TFrameCanvasHArray", source));
        auto* array = ItemAt<TFrameCanvasHArray>(0);
        ASSERT_TRUE(array);
        EXPECT_TRUE(array->Elements().empty());
        EXPECT_EQ(array->ArrayVar, nullptr);
    }
}

TEST_F(CanvasHArrayTest, LedsAreLitByOffValueAndColouredByTheRange)
{
    // Element 0 is above the item's default Max of 250, element 1 equals the default OffValue 0,
    // and element 2 is within range.
    Cells->SetText("300", 0);
    Cells->SetText("0", 1);
    Cells->SetText("7", 2);
    auto* array = StartArray("<IsBinary>true</IsBinary><IsMonitor>true</IsMonitor>");
    const auto controls = array->Elements();
    ASSERT_EQ(controls.size(), 8u);
    auto led = [&](int i) { return qobject_cast<TLed*>(controls[std::size_t(i)]); };
    ASSERT_TRUE(led(0) && led(1) && led(2));
    // Any value other than OffValue lights the lamp. 300 lies outside the item's range and shows
    // red; 7 inside it shows green.
    EXPECT_TRUE(led(0)->Lit());
    EXPECT_EQ(led(0)->Color(), QColor(255, 0, 0));
    EXPECT_FALSE(led(1)->Lit());
    EXPECT_TRUE(led(2)->Lit());
    EXPECT_EQ(led(2)->Color(), QColor(0, 255, 0));
    // Monitors follow the value.
    Cells->SetText("0", 0);
    // A periodic refresh is enough for the monitor lamps to follow the value.
    Page->Refresh(10);
    EXPECT_FALSE(led(0)->Lit());
}

TEST_F(CanvasHArrayTest, MonitorEditBoxesFollowTheValueAndWriteNothing)
{
    auto* array = StartArray("<IsMonitor>true</IsMonitor>");
    auto* edit = qobject_cast<QLineEdit*>(array->Elements().at(3));
    ASSERT_TRUE(edit);
    // IsMonitor makes the edit boxes read-only.
    EXPECT_TRUE(edit->isReadOnly());
    Cells->SetText("99", 3);
    Page->Refresh(5);
    EXPECT_EQ(edit->text(), QStringLiteral("99"));
}

TEST_F(CanvasHArrayTest, CheckedBoxWritesOnValueAndUntouchedElementsStay)
{
    // Element 5 gets 7, which is neither OnValue 1 nor OffValue 0, to show that only OffValue
    // leaves a box unchecked.
    Cells->SetText("7", 5);
    auto* array = StartArray("<IsBinary>true</IsBinary>");
    const auto controls = array->Elements();
    auto* box2 = qobject_cast<QCheckBox*>(controls.at(2));
    auto* box5 = qobject_cast<QCheckBox*>(controls.at(5));
    ASSERT_TRUE(box2 && box5);
    EXPECT_TRUE(box5->isChecked());
    EXPECT_TRUE(box2->isChecked()); // 20 is not OffValue
    box2->click();                  // unchecked: OffValue
    // The mouse click checks element 2 again, so the commit writes OnValue 1 for it.
    QTest::mouseClick(box2, Qt::LeftButton);
    EXPECT_TRUE(box2->isChecked());
    // A script changes an element the user never touched.
    Cells->SetText("44", 6);
    // The commit writes only the element the user touched. Element 6 keeps the script's 44, and
    // element 5 keeps its 7.
    Page->CommitPass();
    std::vector<std::string> expected = {"0", "10", "1", "30", "40", "7", "44", "70"};
    EXPECT_EQ(Texts(), expected);
}

TEST_F(CanvasHArrayTest, EnterWritesAtOnceAndACommitWritesTheRest)
{
    auto* array = StartArray("");
    auto* box0 = qobject_cast<QLineEdit*>(array->Elements().at(0));
    auto* box1 = qobject_cast<QLineEdit*>(array->Elements().at(1));
    // Two counters: ChangeCount for changes to the document, DataChangeCount for changes to
    // variable data.
    const int dataBefore = Module->DataChangeCount();
    const int changesBefore = Module->ChangeCount();
    box0->selectAll();
    QTest::keyClicks(box0, "123");
    // Typing is a change of the document, not of its data.
    EXPECT_GT(Module->ChangeCount(), changesBefore);
    EXPECT_EQ(Module->DataChangeCount(), dataBefore);
    EXPECT_EQ(Cells->GetText(0, 4, 0), "0");
    // Return writes element 0 at once, without waiting for a commit.
    QTest::keyClick(box0, Qt::Key_Return);
    EXPECT_EQ(Cells->GetText(0, 4, 0), "123");

    box1->selectAll();
    QTest::keyClicks(box1, "77");
    // Without Return, the typed 77 is only pending.
    EXPECT_EQ(Cells->GetText(1, 4, 0), "10");
    // A tab switch commits the page.
    Page->CommitPass();
    EXPECT_EQ(Cells->GetText(1, 4, 0), "77");
    EXPECT_EQ(box1->text(), QStringLiteral("77"));

    // Nothing typed: nothing written.
    const int data = Module->DataChangeCount();
    // A second commit with nothing typed since must leave DataChangeCount alone.
    Page->CommitPass();
    EXPECT_EQ(Module->DataChangeCount(), data);
}

TEST_F(CanvasHArrayTest, CommitSkipsElementsTheVariableNoLongerHas)
{
    auto* array = StartArray("");
    auto* box6 = qobject_cast<QLineEdit*>(array->Elements().at(6));
    auto* box2 = qobject_cast<QLineEdit*>(array->Elements().at(2));
    box6->selectAll();
    QTest::keyClicks(box6, "5");
    box2->selectAll();
    QTest::keyClicks(box2, "8");
    // Shrinks the variable to four elements after both boxes were typed into, then gives the
    // remaining elements a known text.
    Cells->SetCount(4);
    for (int i = 0; i < 4; ++i)
        Cells->SetText("1", i);
    // The pending edit for element 6 has no element left and is dropped. Element 2's edit is
    // written, the count stays 4, and element 3 keeps its 1.
    Page->CommitPass();
    EXPECT_EQ(Cells->ElementCount(), 4);
    EXPECT_EQ(Cells->GetText(2, 4, 0), "8");
    EXPECT_EQ(Cells->GetText(3, 4, 0), "1");
}

TEST_F(CanvasHArrayTest, InEditingModeNothingIsWritten)
{
    // The trailing true starts the page in editing mode.
    StartPage(Item("TFrameCanvasHArray", kCells, "", "<Left>0</Left><Top>0</Top><Width>1300</Width><Height>40</Height>"),
              true);
    auto* array = ItemAt<TFrameCanvasHArray>(0);
    auto* box0 = qobject_cast<QLineEdit*>(array->Elements().at(0));
    box0->selectAll();
    QTest::keyClicks(box0, "9");
    QTest::keyClick(box0, Qt::Key_Return);
    Page->CommitPass();
    // Neither Return nor the commit wrote the typed 9.
    EXPECT_EQ(Cells->GetText(0, 4, 0), "0");
}

TEST_F(CanvasHArrayTest, PropertiesAreWrittenInOrder)
{
    StartPage(std::string());
    TFrameCanvas* item = Page->AddKindClick("TFrameCanvasHArray");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->SourceKind, 5);
    // The item's own properties come in this fixed order, followed by the properties common to
    // every kind.
    std::vector<std::string> expected = {"IsMonitor", "IsBinary", "EditWidth", "SpaceWidth",
                                         "Min",       "Max",      "OnValue",   "OffValue"};
    expected.insert(expected.end(), CommonProperties().begin(), CommonProperties().end());
    EXPECT_EQ(ChildNames(item->Node), expected);
    const std::vector<std::pair<std::string, std::string>> values = {
        {"IsMonitor", "false"}, {"EditWidth", "150"}, {"SpaceWidth", "5"}, {"Max", "250"}, {"OnValue", "1"},
        {"OffValue", "0"}};
    for (const auto& [name, value] : values)
        EXPECT_EQ(item->Node->ReadString(name, ""), value) << name;
}
