// The dashboard's item array: which entries make rows and in which order,
// the binding of each row's template copy (captions, Source paths, event
// commands), the built-in templates and their row sizes, editing mode, the
// module's Quiet flag, pointer tracking, and that nothing generated reaches
// the document.
#include "CanvasKindsFixture.h"

#include "support/CanvasModuleRecorder.h"
#include "tree/DbXml.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "views/dashboard/FrameCanvasContainers.h"
#include "views/dashboard/FrameCanvasItemArray.h"
#include "views/dashboard/ItemArrayTemplates.h"
#include "views/dashboard/display/FrameCanvasLabel.h"
#include "views/dashboard/inputs/FrameCanvasInputs.h"
#include "views/dashboard/instruments/FrameCanvasLED.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

using namespace canvaskinds;

namespace {

const char* const kArrayModule = R"(
<DATA>
  <VAR><NAME>A</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>255</MAX></VAR>
  <VAR><NAME>B</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>255</MAX></VAR>
  <GROUP><Value>1</Value></GROUP>
  <MONITORING>
    <VAR><NAME>Speed</NAME><TYPE>UINT16</TYPE><ARRAY>4</ARRAY><HINT>Wheel speed</HINT><MIN>0</MIN><MAX>6000</MAX></VAR>
    <VAR><NAME>Flags</NAME><TYPE>UINT1</TYPE><ARRAY>3</ARRAY></VAR>
    <VAR><NAME>Rpm</NAME><TYPE>UINT16</TYPE><MIN>0</MIN><MAX>65535</MAX></VAR>
    <VAR><NAME>Gear</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>255</MAX></VAR>
  </MONITORING>
</DATA>
)";

// An item array element; `more` holds its properties and template items.
std::string ItemArray(const std::string& source, const std::string& more, int width = 300, int height = 200)
{
    // The geometry string is a temporary, so the pointer from c_str() is valid only until this
    // full expression ends and Item has to take its text during the call.
    return Item("TFrameCanvasItemArray", source, more,
                ("<Left>5</Left><Top>5</Top><Width>" + std::to_string(width) + "</Width><Height>" +
                 std::to_string(height) + "</Height>")
                    .c_str());
}

// A user template: a label with the caption placeholder and an edit box
// whose Source takes the entry.
std::string LabelAndEdit(const std::string& editSource)
{
    // The label's "Caption" text is the placeholder that binding swaps for each entry's name or
    // hint. Its empty Source stays empty. The edit's Source is the one rewritten per row, e.g.
    // "/DATA/MONITORING" becomes "/DATA/MONITORING/Speed[1]".
    return "<TFrameCanvasLabel><Caption>Caption</Caption><Left>0</Left><Top>0</Top><Width>100</Width>"
           "<Height>20</Height><Source></Source></TFrameCanvasLabel>"
           "<TFrameCanvasEdit><Left>110</Left><Top>0</Top><Width>80</Width><Height>22</Height>"
           "<Source>" +
           editSource + "</Source></TFrameCanvasEdit>";
}

// The texts of the first label of every row.
std::vector<std::string> RowCaptions(const TFrameCanvasItemArray& array)
{
    // One caption per row, in row order, so the result can be compared whole against the expected
    // sequence of entries.
    std::vector<std::string> captions;
    for (const TItemArrayPanel* row : array.Rows()) {
        // findChild returns the first QLabel anywhere below the row. Template label items are
        // expected to show up as QLabel widgets.
        const auto* label = row->findChild<QLabel*>();
        // A row without a label still adds an entry, so a wrong row count shows in the comparison
        // instead of shifting the captions.
        captions.push_back(label ? FromQt(label->text()) : std::string("<no label>"));
    }
    return captions;
}

// The value of a child of the node at a relative path ("TFrameCanvasEdit/Source").
std::string ValueAt(TDbNode* node, const std::string& path)
{
    return node->ReadString(path, "<none>");
}

// Serialises the whole module tree to memory. Two such texts compared before and after use show
// whether anything was added or changed in the document.
std::string TreeText(TDbTree& tree)
{
    TMemoryStream stream;
    tree.SaveToStream(stream, true);
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

class CanvasItemArrayTest : public CanvasKindsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so that Module and Canvas can be filled here.
        CanvasKindsTest::SetUp();
        // The script keeps a Calls string and a Go function that appends "Go(<arg>);" to it and
        // returns true. Row commands such as "Go \"Speed[2]\"" take their argument from the entry
        // name.
        Module = frameviews::NewModule(kArrayModule, R"(
string Calls = "";
bool Go(variant a) { Calls = Calls + "Go(" + a + ");"; return true; }
)");
        // A module that fails to parse stops the test here before any node lookup.
        ASSERT_TRUE(Module);
        // The pages of each test are added under this CANVAS node.
        Canvas = Module->AddNode("CANVAS");
        // Speed's elements get 10, 20, 30 and 40, so the text of each row's edit box shows which
        // element it is bound to. Element 3, for example, shows "40".
        for (int i = 0; i < 4; ++i)
            Var("/DATA/MONITORING/Speed")->SetFloat(i, 10 * (i + 1), false);
    }

    // Each call builds a page that holds only this one element, so the item array is always item 0
    // of the page.
    TFrameCanvasItemArray* StartArray(const std::string& source, const std::string& more, int width = 300,
                                      int height = 200)
    {
        StartPage(ItemArray(source, more, width, height));
        auto* array = ItemAt<TFrameCanvasItemArray>(0);
        // EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function
        // that returns a value. Callers ASSERT on the returned pointer.
        EXPECT_TRUE(array);
        return array;
    }
};

} // namespace

// ---- Binding on nodes --------------------------------------------------------------

TEST(ItemArrayBinding, RewritesPlaceholdersSourcesAndEventsOfEveryChild)
{
    // Each case puts one tag with one value into a copy, binds it to the entry "Speed[1]" and
    // checks the rewritten value.
    struct TCase {
        const char* Tag;
        const char* Value;
        const char* Expected;
    };
    // Placeholders match the whole value in any case, so "Speed" stays. A Source gets "/" plus the
    // name, without doubling a trailing slash. Each "//" becomes "/Speed[1]/". The lower-case tag
    // "source" whose value is "Source" takes DisplayPath plus the name. Events get the quoted name
    // appended. Empty values and other tags stay as they are.
    const TCase cases[] = {
        {"Caption", "caption", "Speed[1]"},
        {"CAPTION", "Caption", "Speed[1]"},
        {"Caption", "Speed", "Speed"},
        {"Caption", "", ""},
        {"Hint", "HINT", "Speed[1]"},
        {"Source", "/DATA/MONITORING", "/DATA/MONITORING/Speed[1]"},
        {"Source", "/DATA/MONITORING/", "/DATA/MONITORING/Speed[1]"},
        {"Source", "/DATA//Value", "/DATA/Speed[1]/Value"},
        {"Source", "//x//", "/Speed[1]/x/Speed[1]/"},
        // Kept as stored pages know it; this path does not resolve.
        {"source", "Source", "/DATA/MONITORING/Speed/Speed[1]"},
        {"Source", "", ""},
        {"OnMouseUp", "Go", "Go \"Speed[1]\""},
        {"ONMOUSEUP", "Go", "Go \"Speed[1]\""},
        {"onmousedown", "Down 1", "Down 1 \"Speed[1]\""},
        {"OnCheck", "On", "On \"Speed[1]\""},
        {"OnUncheck", "Off", "Off \"Speed[1]\""},
        {"OnUncheck", "", ""},
        {"Tag", "caption", "caption"},
    };
    // Hint is left empty, so the captions take Name whatever ShowHintAsName is set to.
    itemarray::TEntryBinding binding;
    binding.Name = "Speed[1]";
    binding.DisplayPath = "/DATA/MONITORING/Speed";
    for (const TCase& c : cases) {
        // A fresh row for each case, so that one case's rewrite never becomes the next case's
        // input.
        TDbNode row("Row");
        // Nested one level: binding reaches every depth.
        row.AddNode("TFrameCanvasEdit")->AddNode(c.Tag, c.Value);
        // The tag sits one level down, below an edit node, so this shows that binding walks into
        // children and does not stop at the row's top level.
        itemarray::BindCopy(row, binding);
        EXPECT_EQ(row.Items(0)->Items(0)->Value(), c.Expected) << c.Tag << " = " << c.Value;
    }
}

// Three passes over the same copy. Hint set and ShowHintAsName left at its default: both
// placeholders take the hint. ShowHintAsName false: the name. Hint empty: the name again, even
// with ShowHintAsName true.
TEST(ItemArrayBinding, CaptionTakesTheHintOnlyWhenAskedAndSet)
{
    itemarray::TEntryBinding binding;
    binding.Name = "Speed[0]";
    binding.Hint = "Wheel speed";
    TDbNode row("Row");
    TDbNode* caption = row.AddNode("Caption", "caption");
    TDbNode* hint = row.AddNode("Hint", "hint");
    itemarray::BindCopy(row, binding);
    EXPECT_EQ(caption->Value(), "Wheel speed");
    EXPECT_EQ(hint->Value(), "Wheel speed");

    binding.ShowHintAsName = false;
    // Binding replaces the placeholder in place, so it is written back before each pass or the
    // next BindCopy would find nothing to replace.
    caption->SetValue("caption");
    itemarray::BindCopy(row, binding);
    EXPECT_EQ(caption->Value(), "Speed[0]");

    binding.Hint.clear();
    caption->SetValue("caption");
    hint->SetValue("hint");
    binding.ShowHintAsName = true;
    itemarray::BindCopy(row, binding);
    EXPECT_EQ(caption->Value(), "Speed[0]");
    EXPECT_EQ(hint->Value(), "Speed[0]");
}

TEST(ItemArrayBinding, WithoutADocumentSourcesStay)
{
    itemarray::TEntryBinding binding;
    binding.Name = "A";
    // Without a document the Source keeps "/DATA" unchanged, where a bound copy would get "/A"
    // appended.
    binding.HasDocument = false;
    TDbNode row("Row");
    TDbNode* source = row.AddNode("Source", "/DATA");
    itemarray::BindCopy(row, binding);
    EXPECT_EQ(source->Value(), "/DATA");
}

TEST(ItemArrayBinding, QuotesInAnEntryNameDoNotReachTheCommand)
{
    itemarray::TEntryBinding binding;
    // The name holds a double quote. The expected command has it removed before the name is
    // quoted, so "Odd\"Name" gives Go "OddName".
    binding.Name = "Odd\"Name";
    TDbNode row("Row");
    TDbNode* event = row.AddNode("OnMouseDown", "Go");
    itemarray::BindCopy(row, binding);
    EXPECT_EQ(event->Value(), "Go \"OddName\"");
}

TEST(ItemArrayBinding, BuiltInTemplatesAreThePanelWithALabelAndTheValueItem)
{
    struct TCase {
        itemarray::TTemplateKind Kind;
        const char* ValueItem;
        int Height;
        int Width;
    };
    // Each built-in kind names its value item and the row height and width that TemplateExtent is
    // expected to give for it.
    const TCase cases[] = {
        {itemarray::TTemplateKind::ValueBox, "TFrameCanvasEdit", 24, 233},
        {itemarray::TTemplateKind::Lamp, "TFrameCanvasLED", 21, 165},
        {itemarray::TTemplateKind::CheckBox, "TFrameCanvasCheckBox", 22, 159},
    };
    for (const TCase& c : cases) {
        const TDbNode& node = itemarray::BuiltInTemplate(c.Kind);
        EXPECT_EQ(node.Name(), "TFrameCanvasPanel");
        const std::vector<std::string> names = ChildNames(&node);
        // 14 children are Caption, the common properties, a label and the value item. The slice
        // taken from index 1 up to 12 also checks that CommonProperties has exactly 11 names.
        ASSERT_EQ(names.size(), 14u);
        EXPECT_EQ(names[0], "Caption");
        EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.begin() + 12), CommonProperties());
        EXPECT_EQ(names[12], "TFrameCanvasLabel");
        EXPECT_EQ(names[13], c.ValueItem);
        EXPECT_EQ(node.ReadString("TFrameCanvasLabel/Caption", ""), "Caption");
        // The label is aligned left and the value item right within the panel.
        EXPECT_EQ(node.ReadString("TFrameCanvasLabel/Align", ""), "alLeft");
        EXPECT_EQ(node.ReadString(std::string(c.ValueItem) + "/Align", ""), "alRight");
        const TDbNode* valueItem = node.Items(13);
        ASSERT_TRUE(valueItem && valueItem->Count() > 0);
        // The value item's last child is an empty Source.
        EXPECT_EQ(valueItem->Items(valueItem->Count() - 1)->Name(), "Source");
        EXPECT_EQ(valueItem->Items(valueItem->Count() - 1)->Value(), "");
        // false asks for the height and true for the width: 24 by 233 for the edit box, 21 by 165
        // for the lamp, 22 by 159 for the check box.
        EXPECT_EQ(itemarray::TemplateExtent(node, false), c.Height) << c.ValueItem;
        EXPECT_EQ(itemarray::TemplateExtent(node, true), c.Width) << c.ValueItem;
    }
}

// Top plus Height would not fit in an int. The expected extent stays in range instead of
// overflowing.
TEST(ItemArrayBinding, TemplateExtentOfHugeStoredNumbersStaysInRange)
{
    TDbNode node("T");
    TDbNode* item = node.AddNode("TFrameCanvasLabel");
    item->AddNode("Top", "2147483647");
    item->AddNode("Height", "2147483647");
    item->AddNode("Left", "-5");
    item->AddNode("Width", "3");
    EXPECT_EQ(itemarray::TemplateExtent(node, false), 16777215);
    // The label spans -5 to -2, which lies left of zero, and the width comes out as 0, not
    // negative.
    EXPECT_EQ(itemarray::TemplateExtent(node, true), 0);
}

// ---- Entries and rows -----------------------------------------------------------------

TEST_F(CanvasItemArrayTest, ItemsComeFirstInOrderThenTheSourceChildren)
{
    // Items entries come first, in listed order, so B comes before A. Spaces after commas are
    // accepted. "/DATA/Missing" makes no row. The children of Source follow, with each array split
    // into one row per element.
    auto* array = StartArray("/DATA/MONITORING",
                             "<Items>/DATA/B, /DATA/A,/DATA/Missing</Items><ShowHintAsName>false</ShowHintAsName>" +
                                 LabelAndEdit(""));
    ASSERT_TRUE(array);
    EXPECT_EQ(RowCaptions(*array),
              (std::vector<std::string>{"B", "A", "Speed[0]", "Speed[1]", "Speed[2]", "Speed[3]", "Flags[0]",
                                        "Flags[1]", "Flags[2]", "Rpm", "Gear"}));
}

TEST_F(CanvasItemArrayTest, ItemsIndexCountAndSortedChooseTheSourceChildren)
{
    struct TCase {
        const char* More;
        std::vector<std::string> Captions;
    };
    // Children of MONITORING by index: Speed 0, Flags 1, Rpm 2, Gear 3. ItemsCount counts
    // children, not rows, and 0 means up to the end. A count past the end is cut off. Index -4
    // with count 1 starts at Speed, giving its four rows. Index 9 gives no rows. Sorted orders the
    // chosen children by name but keeps element order within an array.
    const TCase cases[] = {
        {"<ItemsIndex>2</ItemsIndex><ItemsCount>1</ItemsCount>", {"Rpm"}},
        {"<ItemsIndex>2</ItemsIndex><ItemsCount>0</ItemsCount>", {"Rpm", "Gear"}},
        {"<ItemsIndex>3</ItemsIndex><ItemsCount>9</ItemsCount>", {"Gear"}},
        {"<ItemsIndex>-4</ItemsIndex><ItemsCount>1</ItemsCount>", {"Speed[0]", "Speed[1]", "Speed[2]", "Speed[3]"}},
        {"<ItemsIndex>9</ItemsIndex>", {}},
        {"<ItemsIndex>1</ItemsIndex><Sorted>true</Sorted>", {"Flags[0]", "Flags[1]", "Flags[2]", "Gear", "Rpm"}},
        {"<ItemsIndex>2</ItemsIndex><Sorted>true</Sorted>", {"Gear", "Rpm"}},
    };
    for (const TCase& c : cases) {
        auto* array = StartArray("/DATA/MONITORING",
                                 std::string(c.More) + "<ShowHintAsName>false</ShowHintAsName>" + LabelAndEdit(""));
        ASSERT_TRUE(array);
        EXPECT_EQ(RowCaptions(*array), c.Captions) << c.More;
    }
}

TEST_F(CanvasItemArrayTest, AFourElementVariableGivesFourRowsCaptionedByNameOrHint)
{
    // The default ShowHintAsName captions all four Speed rows with its hint "Wheel speed".
    auto* array = StartArray("", "<Items>/DATA/MONITORING/Speed</Items>" + LabelAndEdit(""));
    ASSERT_TRUE(array);
    EXPECT_EQ(RowCaptions(*array), std::vector<std::string>(4, "Wheel speed"));

    array = StartArray("", "<Items>/DATA/MONITORING/Speed</Items><ShowHintAsName>false</ShowHintAsName>" +
                               LabelAndEdit(""));
    ASSERT_TRUE(array);
    EXPECT_EQ(RowCaptions(*array), (std::vector<std::string>{"Speed[0]", "Speed[1]", "Speed[2]", "Speed[3]"}));
    // A plain node is one row.
    array = StartArray("", "<Items>/DATA/GROUP</Items>" + LabelAndEdit(""));
    ASSERT_TRUE(array);
    EXPECT_EQ(RowCaptions(*array), std::vector<std::string>{"GROUP"});
}

TEST_F(CanvasItemArrayTest, EachRowBindsItsCopyToItsElement)
{
    // The template holds the label, an edit box whose Source is the parent path, and a button
    // whose OnMouseUp is "Go". Row 1 is checked below.
    auto* array = StartArray("", "<Items>/DATA/MONITORING/Speed</Items>" + LabelAndEdit("/DATA/MONITORING") +
                                     "<TFrameCanvasButton><Left>0</Left><Top>30</Top><Width>50</Width>"
                                     "<Height>20</Height><OnMouseUp>Go</OnMouseUp></TFrameCanvasButton>");
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Rows().size(), 4u);
    TItemArrayPanel* row = array->Rows()[1];
    // RowNode is the row's bound copy of the template. Reading it shows what binding wrote for
    // element 1.
    EXPECT_EQ(ValueAt(row->RowNode(), "TFrameCanvasEdit/Source"), "/DATA/MONITORING/Speed[1]");
    EXPECT_EQ(ValueAt(row->RowNode(), "TFrameCanvasButton/OnMouseUp"), "Go \"Speed[1]\"");
    // The copy holds the item array's own values as well.
    EXPECT_EQ(ValueAt(row->RowNode(), "Items"), "/DATA/MONITORING/Speed");
    // The edit box of each row shows its element.
    for (int i = 0; i < 4; ++i) {
        auto* edit = array->Rows()[std::size_t(i)]->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        EXPECT_EQ(FromQt(edit->text()), std::to_string(10 * (i + 1))) << i;
    }
    // The template in the document is left as it was.
    EXPECT_EQ(ValueAt(array->Node, "TFrameCanvasEdit/Source"), "/DATA/MONITORING");
    EXPECT_EQ(ValueAt(array->Node, "TFrameCanvasButton/OnMouseUp"), "Go");
}

TEST_F(CanvasItemArrayTest, ARowsButtonCommandNamesItsEntry)
{
    // The recorder is in place before the page starts, so it captures the commands the click runs.
    TCanvasModuleRecorder recorder;
    auto* array = StartArray("", "<Items>/DATA/MONITORING/Speed</Items>"
                                 "<TFrameCanvasButton><Left>0</Left><Top>0</Top><Width>50</Width>"
                                 "<Height>20</Height><OnMouseUp>Go</OnMouseUp></TFrameCanvasButton>");
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Rows().size(), 4u);
    auto* button = array->Rows()[2]->findChild<QPushButton*>();
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Exactly one command runs, the bound one for row 2, with that row's entry quoted.
    EXPECT_EQ(recorder.Commands, std::vector<std::string>{"Go \"Speed[2]\""});
}

TEST_F(CanvasItemArrayTest, TypeAutoChoosesTheTemplateByTypeAndBindsItsValueItem)
{
    struct TCase {
        const char* More;
        const char* Entry;
        const char* ValueItem;
        int Height;
    };
    // One-bit Flags get a check box, or a lamp with TypeMonitor. UINT16 Speed gets an edit box.
    // TypeBinary turns it into a check box, and TypeMonitor together with TypeBinary gives the
    // lamp. Heights match the built-in template table.
    const TCase cases[] = {
        {"", "/DATA/MONITORING/Flags", "TFrameCanvasCheckBox", 22},
        {"<TypeMonitor>true</TypeMonitor>", "/DATA/MONITORING/Flags", "TFrameCanvasLED", 21},
        {"", "/DATA/MONITORING/Speed", "TFrameCanvasEdit", 24},
        {"<TypeBinary>true</TypeBinary>", "/DATA/MONITORING/Speed", "TFrameCanvasCheckBox", 22},
        {"<TypeBinary>true</TypeBinary><TypeMonitor>true</TypeMonitor>", "/DATA/MONITORING/Speed",
         "TFrameCanvasLED", 21},
    };
    for (const TCase& c : cases) {
        auto* array = StartArray("", std::string("<TypeAuto>true</TypeAuto><ShowHintAsName>false</ShowHintAsName>"
                                                 "<Items>") +
                                         c.Entry + "</Items>" + c.More);
        ASSERT_TRUE(array);
        ASSERT_FALSE(array->Rows().empty()) << c.More;
        // Row 1 is used because its element index 1 shows up in both the caption and the Source.
        TItemArrayPanel* row = array->Rows()[1];
        // Drops the "/DATA/MONITORING/" prefix, so "/DATA/MONITORING/Flags" gives "Flags[1]".
        const std::string name = std::string(c.Entry).substr(std::string("/DATA/MONITORING/").size()) + "[1]";
        EXPECT_EQ(ChildNames(row->RowNode()).back(), c.ValueItem) << c.More;
        EXPECT_EQ(ValueAt(row->RowNode(), "TFrameCanvasLabel/Caption"), name);
        EXPECT_EQ(ValueAt(row->RowNode(), std::string(c.ValueItem) + "/Source"), std::string(c.Entry) + "[1]");
        // The template panel itself is the row: its label and value item
        // set the row's height.
        EXPECT_EQ(row->height(), c.Height) << c.More;
        // Row 0 starts at 0, so row 1's top equals one row height.
        EXPECT_EQ(row->geometry().top(), c.Height) << c.More;
        TFrameCanvasPanel* panel = row->PanelItem();
        ASSERT_TRUE(panel);
        ASSERT_EQ(panel->SubItems.size(), 2u);
        EXPECT_TRUE(qobject_cast<TFrameCanvasLabel*>(panel->SubItems[0]));
        EXPECT_EQ(panel->SubItems[1]->ClassName(), c.ValueItem);
        // The value item is bound to a variable and to element 1 of it, so it displays and edits
        // that element.
        EXPECT_TRUE(panel->SubItems[1]->BoundVar) << c.More;
        EXPECT_EQ(panel->SubItems[1]->BoundIndex, 1);
    }
}

TEST_F(CanvasItemArrayTest, TypeAutoValueBoxesShowTheirElementsAndASingleVariableHasNoIndex)
{
    auto* array = StartArray("", "<TypeAuto>true</TypeAuto><Items>/DATA/MONITORING/Speed,/DATA/A</Items>");
    ASSERT_TRUE(array);
    // Four Speed rows, then one for A.
    ASSERT_EQ(array->Rows().size(), 5u);
    auto* edit = array->Rows()[3]->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    // Row 3 is Speed[3], which SetUp set to 40.
    EXPECT_EQ(FromQt(edit->text()), "40");
    // A is not an array, so its Source carries no "[i]" suffix.
    EXPECT_EQ(ValueAt(array->Rows()[4]->RowNode(), "TFrameCanvasEdit/Source"), "/DATA/A");
    // A plain node with TypeAuto takes the user's template (none here).
    array = StartArray("", "<TypeAuto>true</TypeAuto><Items>/DATA/GROUP</Items>");
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Rows().size(), 1u);
    ASSERT_TRUE(array->Rows()[0]->PanelItem());
    EXPECT_TRUE(array->Rows()[0]->PanelItem()->SubItems.empty());
}

TEST_F(CanvasItemArrayTest, RowsAreLaidOutVerticallyOrSideBySide)
{
    // Vertical: rows as wide as the scroll box less 25, one below the other.
    auto* array = StartArray("", "<TypeAuto>true</TypeAuto><Items>/DATA/MONITORING/Speed</Items>", 300, 200);
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Rows().size(), 4u);
    const int box = array->ScrollBox()->width();
    // The scroll box is the array's width less a Border on each side.
    EXPECT_EQ(box, 300 - 2 * array->Border);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(array->Rows()[std::size_t(i)]->geometry(), QRect(array->Border, 24 * i, box - 25, 24)) << i;
    // The scroll box follows a resize.
    array->resize(400, 200);
    EXPECT_EQ(array->Rows()[0]->width(), array->ScrollBox()->width() - 25);

    // Horizontal: as wide as the template, as high as the scroll box less 4.
    array = StartArray("", "<Horizontal>true</Horizontal><TypeAuto>true</TypeAuto>"
                           "<Items>/DATA/MONITORING/Flags</Items><ShowBevel>true</ShowBevel>",
                       300, 120);
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Rows().size(), 3u);
    const int boxHeight = array->ScrollBox()->height();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(array->Rows()[std::size_t(i)]->geometry(), QRect(159 * i, array->Border, 159, boxHeight - 4)) << i;
    // ShowBevel gives each row a raised frame.
    EXPECT_EQ(array->Rows()[0]->frameShadow(), QFrame::Raised);
    // In side-by-side layout the rows fill the height, so the vertical scroll bar is switched off.
    EXPECT_EQ(array->ScrollBox()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// ---- Document ---------------------------------------------------------------------------

TEST_F(CanvasItemArrayTest, UsingTheItemArrayWritesNothingGeneratedIntoTheDocument)
{
    // The element is stored in the document first, so the snapshot below includes it and only what
    // happens afterwards can change the text.
    AddPageNode(ItemArray("/DATA/MONITORING", "<TypeAuto>true</TypeAuto>" + LabelAndEdit("/DATA/MONITORING")));
    const std::string before = TreeText(*Module);
    StartPage(Canvas->Items(0));
    auto* array = ItemAt<TFrameCanvasItemArray>(0);
    ASSERT_TRUE(array);
    // Nine rows: four Speed elements, three Flags elements, then Rpm and Gear.
    ASSERT_EQ(array->Rows().size(), 9u);
    auto* edit = array->Rows()[0]->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    // The edit shows "10", and typing "5" after it gives 105 once the page commits.
    QTest::keyClicks(edit, "5");
    Page->CommitPass();
    Page->Refresh(0);
    // Refreshes at two different arguments give the rows more chances to write into the tree
    // before the comparison.
    Page->Refresh(1234);
    // The value went into the variable, and only there.
    EXPECT_EQ(Var("/DATA/MONITORING/Speed")->GetFloat(0, false), 105);
    // Speed is set back to 10 before comparing, so any remaining difference can come only from
    // nodes the item array added or changed.
    Var("/DATA/MONITORING/Speed")->SetFloat(0, 10, false);
    EXPECT_EQ(TreeText(*Module), before);
}

TEST_F(CanvasItemArrayTest, AnOldTypeBinaireComesBackAsTypeBinary)
{
    // TypeBinaire is read as TypeBinary, so Rpm, a UINT16, gets a check box instead of an edit
    // box.
    TDbNode* page = AddPageNode(ItemArray("", "<TypeAuto>true</TypeAuto><TypeBinaire>true</TypeBinaire>"
                                              "<Items>/DATA/MONITORING/Rpm</Items>"));
    // Taken after the node is added, so only changes made while starting the page count.
    const int changes = Module->ChangeCount();
    StartPage(page);
    auto* array = ItemAt<TFrameCanvasItemArray>(0);
    ASSERT_TRUE(array);
    EXPECT_TRUE(array->TypeBinary);
    ASSERT_EQ(array->Rows().size(), 1u);
    EXPECT_EQ(ChildNames(array->Rows()[0]->RowNode()).back(), "TFrameCanvasCheckBox");
    TDbNode* node = page->Items(0);
    EXPECT_EQ(node->ReadString("TypeBinary", ""), "true");
    // The old tag is expected to be removed, not kept next to the new one.
    EXPECT_EQ(node->ReadString("TypeBinaire", "<gone>"), "<gone>");
    // A migration: the document counts it as a change.
    EXPECT_GT(Module->ChangeCount(), changes);

}

TEST_F(CanvasItemArrayTest, ANewItemArrayWritesItsPropertiesInOrder)
{
    // The page starts in editing mode, so a click can add a new item.
    StartPage("", true);
    TFrameCanvas* item = Page->AddKindClick("TFrameCanvasItemArray");
    ASSERT_TRUE(qobject_cast<TFrameCanvasItemArray*>(item));
    // The array's own properties come first in this order, followed by the common ones.
    std::vector<std::string> expected = {"Items",          "ItemsIndex", "ItemsCount",  "Sorted",
                                         "Horizontal",     "TypeAuto",   "TypeMonitor", "TypeBinary",
                                         "ShowHintAsName", "ShowUnits",  "ShowBevel",   "ShowSelected"};
    expected.insert(expected.end(), CommonProperties().begin(), CommonProperties().end());
    EXPECT_EQ(ChildNames(item->Node), expected);
    EXPECT_EQ(item->Node->ReadString("ShowHintAsName", ""), "true");
    // A new array takes the hint as caption and ItemsCount 0, meaning all children.
    EXPECT_EQ(item->Node->ReadString("ItemsCount", ""), "0");
}

TEST_F(CanvasItemArrayTest, EditingModeShowsOnlyTheTemplateAndLeavingItRebuildsTheRows)
{
    // The page starts in editing mode.
    StartPage(ItemArray("", "<Items>/DATA/MONITORING/Speed</Items>" + LabelAndEdit("/DATA/MONITORING")), true);
    auto* array = ItemAt<TFrameCanvasItemArray>(0);
    ASSERT_TRUE(array);
    EXPECT_TRUE(array->Rows().empty());
    // In editing mode the template's label and edit are real sub items placed in the row area,
    // with no rows generated.
    ASSERT_EQ(array->SubItems.size(), 2u);
    EXPECT_EQ(array->SubItems[0]->parentWidget(), array->RowArea());
    EXPECT_TRUE(array->SubItems[0]->isVisibleTo(array));

    Page->SetEditingMode(false, true);
    // The item is looked up again after the mode switch instead of reusing the earlier pointer.
    array = ItemAt<TFrameCanvasItemArray>(0);
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Rows().size(), 4u);
    // Rows lie over the template items.
    const auto order = array->RowArea()->children();
    // Rows are added after the template items, so they come later among the row area's children.
    EXPECT_GT(order.indexOf(array->Rows()[0]), order.indexOf(array->SubItems[0]));

    Page->SetEditingMode(true, true);
    array = ItemAt<TFrameCanvasItemArray>(0);
    ASSERT_TRUE(array);
    // Going back into editing mode removes the rows again.
    EXPECT_TRUE(array->Rows().empty());
}

TEST_F(CanvasItemArrayTest, QuietIsSetWhileRowsWorkAndPutBackAsItWas)
{
    // The template's edit box shows "/DATA/A"; in the rows that becomes
    // "/DATA/A/Speed[i]", a miss the rows never record.
    const std::string more = "<Items>/DATA/MONITORING/Speed</Items>" + LabelAndEdit("/DATA/A");
    // Runs with Quiet off and on, checking both times that the value is restored and that the
    // missing path sets no VarNotFound.
    for (const bool quietBefore : {false, true}) {
        Module->VarNotFound = false;
        Module->Quiet = quietBefore;
        auto* array = StartArray("", more);
        ASSERT_TRUE(array);
        ASSERT_EQ(array->Rows().size(), 4u);
        EXPECT_EQ(ValueAt(array->Rows()[0]->RowNode(), "TFrameCanvasEdit/Source"), "/DATA/A/Speed[0]");
        EXPECT_EQ(Module->Quiet, quietBefore);
        Page->Refresh(0);
        Page->Refresh(99);
        // Still unchanged after two refreshes, so rows put Quiet back when they finish working,
        // not only at build time.
        EXPECT_EQ(Module->Quiet, quietBefore);
        EXPECT_FALSE(Module->VarNotFound);
    }
}

TEST_F(CanvasItemArrayTest, ANestedItemArrayKeepsItsParentsQuietSection)
{
    // The inner item array sits in the template of the outer one: each row
    // of the outer one holds an inner one whose rows are built while the
    // outer one is building its own.
    // The template items' own Sources resolve; every row's does not.
    const std::string inner =
        "<TFrameCanvasItemArray><Left>0</Left><Top>0</Top><Width>200</Width><Height>60</Height>"
        "<Items>/DATA/A</Items>" + LabelAndEdit("/DATA/A") + "</TFrameCanvasItemArray>";
    Module->VarNotFound = false;
    Module->Quiet = false;
    // Outer Items "/DATA/B" gives one row. Its template holds the inner array and a label with an
    // edit, whose Source "/DATA/A" becomes "/DATA/A/B" in the row.
    auto* array = StartArray("", "<Items>/DATA/B</Items>" + inner + LabelAndEdit("/DATA/A"));
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Rows().size(), 1u);
    // findChild searches the outer row's whole subtree, so it finds the inner array built inside
    // it.
    auto* nested = array->Rows()[0]->findChild<TFrameCanvasItemArray*>();
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->Rows().size(), 1u);
    // The outer row's edit looks "/DATA/A/B" up after the inner item array
    // of its row finished: still quiet.
    EXPECT_FALSE(Module->VarNotFound);
    EXPECT_FALSE(Module->Quiet);

    // A pointer over the inner row is over the outer row as well: both
    // item arrays follow it.
    ASSERT_EQ(nested->Rows().size(), 1u);
    // The inner row's label is the target, so the event starts in the innermost row.
    QLabel* label = nested->Rows()[0]->HighlightLabel;
    ASSERT_TRUE(label);
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), label->mapToGlobal(QPointF(1, 1)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move);
    // One move event sent to the inner label updates the highlighted row of both arrays.
    EXPECT_EQ(nested->HighlightedRow(), nested->Rows()[0]);
    EXPECT_EQ(array->HighlightedRow(), array->Rows()[0]);
}

// ---- Pointer tracking -----------------------------------------------------------------------

TEST_F(CanvasItemArrayTest, TheRowUnderThePointerHasItsLastLabelUnderlinedForASecond)
{
    // ShowSelected is on, so the highlight also underlines the row's last label and starts the
    // hide timer.
    auto* array = StartArray("", "<ShowSelected>true</ShowSelected><TypeAuto>true</TypeAuto>"
                                 "<Items>/DATA/MONITORING/Speed</Items>");
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Rows().size(), 4u);
    TItemArrayPanel* row = array->Rows()[2];
    ASSERT_TRUE(row->HighlightLabel);
    auto* edit = row->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), edit->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // A move over the edit box, not over a label, still selects the row that holds it.
    QCoreApplication::sendEvent(edit, &move);
    EXPECT_EQ(array->HighlightedRow(), row);
    EXPECT_TRUE(row->HighlightLabel->font().underline());
    EXPECT_TRUE(array->TimerHide()->isActive());
    EXPECT_EQ(array->TimerHide()->interval(), 1000);

    // Another row takes the highlight over.
    auto* label = array->Rows()[0]->HighlightLabel.data();
    ASSERT_TRUE(label);
    QMouseEvent move2(QEvent::MouseMove, QPointF(1, 1), label->mapToGlobal(QPointF(1, 1)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move2);
    EXPECT_EQ(array->HighlightedRow(), array->Rows()[0]);
    // Only one row is underlined at a time: the earlier row loses its underline when another row
    // takes the highlight.
    EXPECT_FALSE(row->HighlightLabel->font().underline());
    EXPECT_TRUE(label->font().underline());

    // Calling the timer's slot directly stands for the second running out. It clears the highlight
    // and the underline and stops the timer.
    array->TimerHideTimer();
    EXPECT_EQ(array->HighlightedRow(), nullptr);
    EXPECT_FALSE(label->font().underline());
    EXPECT_FALSE(array->TimerHide()->isActive());
}

TEST_F(CanvasItemArrayTest, WithoutShowSelectedNothingIsUnderlined)
{
    auto* array = StartArray("", "<TypeAuto>true</TypeAuto><Items>/DATA/MONITORING/Speed</Items>");
    ASSERT_TRUE(array);
    ASSERT_FALSE(array->Rows().empty());
    QLabel* label = array->Rows()[1]->HighlightLabel;
    ASSERT_TRUE(label);
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), label->mapToGlobal(QPointF(1, 1)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move);
    // Without ShowSelected the row under the pointer is still tracked, but the label is not
    // underlined and no timer starts.
    EXPECT_EQ(array->HighlightedRow(), array->Rows()[1]);
    EXPECT_FALSE(label->font().underline());
    EXPECT_FALSE(array->TimerHide()->isActive());
}

// ---- Screenshot --------------------------------------------------------------------------------

TEST_F(CanvasItemArrayTest, VerticalItemArrayOverAFourElementArray)
{
    auto* array = StartArray("", "<TypeAuto>true</TypeAuto><ShowBevel>true</ShowBevel>"
                                 "<Items>/DATA/MONITORING/Speed,/DATA/MONITORING/Flags</Items>",
                             300, 200);
    ASSERT_TRUE(array);
    // Flags[1] is set to 1, and Refresh(0) carries the value into the rows before the checks and
    // the shot.
    Var("/DATA/MONITORING/Flags")->SetFloat(1, 1, false);
    Page->Refresh(0);
    // Seven rows: Speed[0..3] at 0 to 3 and Flags[0..2] at 4 to 6, so row 5 is Flags[1].
    ASSERT_EQ(array->Rows().size(), 7u);
    auto* check = array->Rows()[5]->findChild<QCheckBox*>();
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isChecked());
    frameviews::SaveShot(*Page, "canvas-item-array-vertical");
}

// ---- Menu ------------------------------------------------------------------------------------------

// Items make their menu only when it is first asked for (generated rows make
// thousands of items that never show one); the menu then shows the editing
// mode set before it existed.
TEST_F(CanvasItemArrayTest, AMenuMadeLateShowsTheEditingModeAndTheItemsEntry)
{
    // A bare item with no page: its editing mode is set before its menu exists.
    std::unique_ptr<TFrameCanvas> item(TFrameCanvas::Create<TFrameCanvas>());
    item->SetEditingMode(true, false);
    EXPECT_TRUE(item->IsEditing());
    // Asking for the action builds the menu, and the action's check mark shows the mode set
    // earlier.
    ASSERT_TRUE(item->EditingModeAction());
    EXPECT_TRUE(item->EditingModeAction()->isChecked());
    item->SetEditingMode(false, false);
    EXPECT_FALSE(item->EditingModeAction()->isChecked());
    EXPECT_FALSE(item->IsEditing());

    auto* array = StartArray("", "<TypeAuto>true</TypeAuto><Items>/DATA/MONITORING/Speed</Items>");
    ASSERT_TRUE(array);
    const auto actions = array->PopupMenu()->actions();
    ASSERT_FALSE(actions.isEmpty());
    // Force Value... is expected as the last entry of the array's popup menu.
    EXPECT_EQ(actions.back(), array->ForceValueAction());
    EXPECT_EQ(FromQt(array->ForceValueAction()->text()), "Force Value...");
}

// A row's items hold pointers into the document: when a row finds that the
// tree lost nodes since it started, the item array builds its rows anew.
TEST_F(CanvasItemArrayTest, ARowThatFindsNodesGoneMakesTheRowsAnew)
{
    auto* array = StartArray("", "<TypeAuto>true</TypeAuto><Items>/DATA/MONITORING/Speed</Items>");
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Rows().size(), 4u);
    // QPointer becomes null once the row widget is deleted, which is how the rebuild is detected.
    QPointer<TItemArrayPanel> first = array->Rows()[0];
    {
        // The GROUP node is deleted while the lock is held, so the tree loses nodes after the rows
        // were built.
        TGlobalLock lock;
        Module->Find("/DATA/GROUP", false)->Delete();
    }
    // Refreshing one row is what should notice the lost nodes.
    first->PanelItem()->Refresh(0);
    // The rebuild is expected to happen through posted events. Deferred deletes are then flushed
    // so that the old row is really destroyed before the check.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    // The rebuilt array again has four rows, and row 3 shows Speed[3]'s value, 40.
    ASSERT_EQ(array->Rows().size(), 4u);
    auto* edit = array->Rows()[3]->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(FromQt(edit->text()), "40");
}
