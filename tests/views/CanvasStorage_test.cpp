// Dashboard storage: the list of the 32 kinds with their placeholders, the
// two-phase making of items, the property values and their text forms, the
// common properties, the "Add" menu, the clipboard, the page caption, and the
// one way from items to the module.
#include "views/dashboard/CanvasKinds.h"
#include "views/dashboard/CanvasModule.h"
#include "views/dashboard/FrameCanvas.h"

#include "modules/Ecu.h"
#include "modules/TreeText.h"
#include "support/CanvasModuleRecorder.h"
#include "support/DialogRecorder.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The LED as the product stores it, standing in for the real kind.
class TTestLed : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TTestLed(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasLED") { SourceKind = 8; }
    // The class name must equal the registered kind name, because the factory is looked up by it
    // and the page's node children carry it as their element name.
    std::string ClassName() const override { return "TFrameCanvasLED"; }
    // Each ReadX call takes the value of the direct child of that name, or the given default when
    // there is none; a new LED therefore gets Caption "LED" and the two colours.
    void LoadProperties() override
    {
        Caption = ReadText("Caption", "LED");
        Hint = ReadText("Hint", "");
        ValueOn = ReadText("ValueOn", "");
        ValueOff = ReadText("ValueOff", "");
        ColorOn = ReadColor("ColorOn", 0x00FF00);
        ColorOff = ReadColor("ColorOff", 0x8000000F);
    }
    // The order of writes here fixes the order of the node's own children;
    // NewItemNodeHoldsEveryPropertyInOrder expects exactly Caption, Hint, ValueOn, ValueOff,
    // ColorOn, ColorOff, with the common properties after them.
    void SaveProperties() override
    {
        WriteText("Caption", Caption);
        WriteText("Hint", Hint);
        WriteText("ValueOn", ValueOn);
        WriteText("ValueOff", ValueOff);
        WriteColor("ColorOn", ColorOn);
        WriteColor("ColorOff", ColorOff);
    }
    // Counting the calls lets AKindReplacesItsPlaceholderAndIsMadeInTwoPhases see that creation
    // through CreateCanvasItem reaches this override exactly once. The base call is kept so the
    // item's editing state is still set.
    void SetEditingMode(bool on, bool recurse) override
    {
        ++EditingModeCalls;
        TFrameCanvas::SetEditingMode(on, recurse);
    }

    std::string Caption, Hint, ValueOn, ValueOff;
    std::uint32_t ColorOn = 0, ColorOff = 0;
    int EditingModeCalls = 0;
};

// A button whose commit writes through a command, as list kinds do.
class TTestButton : public TFrameCanvas {
    Q_OBJECT
public:
    std::string ClassName() const override { return "TFrameCanvasButton"; }
    // SourceKind 2 matches the button row of the kind table. The push button is handed to the base
    // as the inner control, and a click runs the item's Source as an event, so it goes out as a
    // command through the module link.
    explicit TTestButton(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasButton")
    {
        SourceKind = 2;
        Button = new QPushButton(this);
        SetInnerControl(Button);
        // The item is the connection's context object, so the connection ends with the item; the
        // lambda never runs on a freed item.
        connect(Button, &QPushButton::clicked, this, [this] { RunEvent(Source); });
    }
    void LoadProperties() override
    {
        CommitCommand = ReadText("CommitCommand", "");
        CommitThrows = ReadBoolean("CommitThrows", false);
    }
    void SaveProperties() override {}
    // The throw comes first, so a failing commit runs neither its own command nor the base commit.
    // AnItemWhoseCommitThrowsEndsTheEventWithABox relies on this to see no command at all.
    void CommitEdits() override
    {
        if (CommitThrows)
            throw std::runtime_error("List not written");
        if (!CommitCommand.empty())
            RunEvent(CommitCommand);
        TFrameCanvas::CommitEdits();
    }
    // Only counts; ACommandRaisedByACommitRunsAtOnce compares the count before and after a click
    // to see how many page refreshes reached the item.
    void RefreshItem(std::uint64_t) override { ++Refreshes; }

    QPushButton* Button = nullptr;
    std::string CommitCommand;
    bool CommitThrows = false;
    int Refreshes = 0;
};

namespace {

// The saved form of a clone of the node under a fresh ROOT tree, used to compare whole node texts
// before and after a load and save.
std::string NodeXml(const TDbNode* node)
{
    TDbTree tree("ROOT");
    tree.Add(node->Clone());
    TMemoryStream stream;
    tree.SaveToStream(stream, true);
    // The buffer is sized to the whole stream, and the position is moved back to 0 before the
    // read, because the save leaves it at the end.
    std::string text(static_cast<std::size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(text.data(), stream.Size());
    return text;
}

// The same helper as the one in the canvaskinds fixture, kept local to this file's anonymous
// namespace.
std::vector<std::string> ChildNames(const TDbNode* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->Count(); ++i)
        names.push_back(node->Items(i)->Name());
    return names;
}

// Writes every item of the tree as a drag step does.
void SaveAll(TFrameCanvas* item)
{
    // The page itself has no ParentItem and is skipped, so only items write. Own properties go
    // first, then the common ones, which is the order CommonProperties describes.
    if (item->ParentItem) {
        item->SaveProperties();
        item->SaveCommon();
    }
    // Depth-first in SubItems order, so nested panels write their children after themselves.
    for (TFrameCanvas* sub : item->SubItems)
        SaveAll(sub);
}

// The product's kinds as placeholders while it lives; the list as it was
// afterwards.
class TPlaceholderKinds {
public:
    TPlaceholderKinds() : FSaved(CanvasKinds().begin(), CanvasKinds().begin() + kCanvasKindCount)
    {
        for (int i = 0; i < kCanvasKindCount; ++i)
            UnregisterCanvasKind(CanvasKindName(i));
    }
    // Registering the saved entries again restores each kind's factory once the test is over.
    ~TPlaceholderKinds()
    {
        for (const TCanvasKind& kind : FSaved)
            RegisterCanvasKind(kind);
    }
    // Not copyable, so the saved list is restored only once.
    TPlaceholderKinds(const TPlaceholderKinds&) = delete;
    TPlaceholderKinds& operator=(const TPlaceholderKinds&) = delete;

private:
    std::vector<TCanvasKind> FSaved;
};

class CanvasStorageTest : public ::testing::Test {
protected:
    // The kinds become placeholders before any page is made, and the global busy flag exists
    // before the module. The module is reference counted: AddRef here is matched by Release in
    // TearDown.
    void SetUp() override
    {
        Kinds = std::make_unique<TPlaceholderKinds>();
        SetDecimalSeparator('.');
        GlobalThreadSafe = new TThreadSafe;
        Module = new TECU;
        Module->AddRef();
        // The whole data tree is one UINT16 variable, Rpm, at /DATA/MONITORING/Rpm; pages use it
        // as their Source.
        TDbNode* mon = Module->AddNode("DATA")->AddNode("MONITORING");
        auto* rpm = new TDbVar("Rpm");
        rpm->SetType("UINT16");
        rpm->SetCount(1);
        mon->Add(rpm);
        rpm->SetFloat(0, 800, false);
        Canvas = Module->AddNode("CANVAS");
        // Reindex makes the new nodes reachable by path before any page looks them up.
        Module->Reindex();
    }
    // Pages and the tab host go first; posted deferred deletes are then flushed so items queued
    // for deletion are gone before the kinds are restored and the module is released. The busy
    // flag is freed last.
    void TearDown() override
    {
        Page.reset();
        Host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Kinds.reset();
        Module->Release();
        delete GlobalThreadSafe;
        GlobalThreadSafe = nullptr;
        // UnknownItemFound is a global set by the factory, so it is cleared for the next test.
        UnknownItemFound = false;
    }

    // Parses the elements into a throwaway tree and moves its first child, the TFrameCanvas page
    // node, under /CANVAS. Reindex makes the new node reachable.
    TDbNode* AddPageNode(const std::string& elements)
    {
        TDbTree source("");
        LoadTreeText(source, "<ROOT><TFrameCanvas>" + elements + "</TFrameCanvas></ROOT>");
        TDbNode* page = source.Items(0);
        Canvas->Add(page);
        Module->Reindex();
        return page;
    }

    // Resetting Page destroys any earlier page before the new one is made with the two-phase
    // Create. SetDocument binds module and node, and Start builds the items from the node.
    TFrameCanvas* StartPage(TDbNode* node, bool editing = false, int width = 406, int height = 306)
    {
        Page.reset(TFrameCanvas::Create<TFrameCanvas>());
        Page->resize(width, height);
        Page->show();
        Page->SetDocument(Module, node, editing, true);
        Page->Start();
        return Page.get();
    }

    std::unique_ptr<TPlaceholderKinds> Kinds;
    TECU* Module = nullptr;
    TDbNode* Canvas = nullptr;
    std::unique_ptr<QTabWidget> Host;
    std::unique_ptr<TFrameCanvas> Page;
};

} // namespace

// ---- The list of kinds -----------------------------------------------------------------

TEST_F(CanvasStorageTest, FactoryBuildsKnownNamesInChildOrderAndFlagsUnknownOnes)
{
    // Children: a property, a known kind, an unknown name, a lower-case LED name, the bare base
    // name, and Bar. Only LED and Bar become items, in child order.
    TDbNode* node = AddPageNode(
        "<Caption>x</Caption><TFrameCanvasLED></TFrameCanvasLED><TFrameCanvasFoo></TFrameCanvasFoo><tframecanvasled></tframecanvasled><TFrameCanvas></TFrameCanvas><TFrameCanvasBar></TFrameCanvasBar>");
    StartPage(node);
    ASSERT_EQ(Page->SubItems.size(), 2u);
    EXPECT_EQ(Page->SubItems[0]->ClassName(), "TFrameCanvasLED");
    EXPECT_EQ(Page->SubItems[1]->ClassName(), "TFrameCanvasBar");
    EXPECT_TRUE(UnknownItemFound);

    // Each of the two unknown names sets the flag on its own; the lower-case
    // LED name is no item at all.
    for (const char* name : {"TFrameCanvasFoo", "TFrameCanvas"}) {
        // The flag is cleared before each page so each unknown name is seen to set it by itself.
        UnknownItemFound = false;
        StartPage(AddPageNode(std::string("<") + name + "></" + name + ">"));
        EXPECT_TRUE(UnknownItemFound) << name;
    }
    UnknownItemFound = false;
    // An element that differs only in case is neither matched as a kind nor counted as unknown.
    StartPage(AddPageNode("<tframecanvasled></tframecanvasled>"));
    EXPECT_FALSE(UnknownItemFound);
    EXPECT_TRUE(Page->SubItems.empty());
}

TEST_F(CanvasStorageTest, EveryKindOfTheProductLoadsAsItsPlaceholder)
{
    // The list may hold more kinds than the product's, but the product's come first.
    ASSERT_GE(CanvasKinds().size(), std::size_t(kCanvasKindCount));
    std::string elements;
    // Every stored side is 4, which is below 5, so the size rule in the loop below applies to
    // every kind.
    for (int i = 0; i < kCanvasKindCount; ++i)
        elements += std::string("<") + CanvasKindName(i) + "><Width>4</Width><Height>4</Height></" +
                    CanvasKindName(i) + ">";
    StartPage(AddPageNode(elements));
    EXPECT_FALSE(UnknownItemFound);
    ASSERT_EQ(Page->SubItems.size(), std::size_t(kCanvasKindCount));
    // Kinds with no minimum size end at 0 by 0; every other kind is raised to 10 by 10.
    const std::set<std::string> noMinimum = {"TFrameCanvasEdit", "TFrameCanvasComboBox", "TFrameCanvasRadioGroup",
                                             "TFrameCanvasHotSpot"};
    for (int i = 0; i < kCanvasKindCount; ++i) {
        const TCanvasKind& kind = CanvasKinds()[std::size_t(i)];
        TFrameCanvas* item = Page->SubItems[std::size_t(i)];
        // List order and CanvasKindName agree, and each page item sits at the same index as its
        // kind.
        EXPECT_EQ(kind.ClassName, CanvasKindName(i));
        EXPECT_TRUE(kind.Placeholder) << kind.ClassName;
        EXPECT_EQ(item->ClassName(), kind.ClassName);
        EXPECT_EQ(item->SourceKind, kind.SourceKind) << kind.ClassName;
        // A stored size below 5 gives 0, then the kind's minimum size.
        const int side = noMinimum.count(kind.ClassName) ? 0 : 10;
        EXPECT_EQ(item->size(), QSize(side, side)) << kind.ClassName;
    }
    // Source kinds of a few rows of the table.
    EXPECT_EQ(FindCanvasKind("TFrameCanvasLED")->SourceKind, 8);
    EXPECT_EQ(FindCanvasKind("TFrameCanvasGroupBox")->SourceKind, 1);
    EXPECT_EQ(FindCanvasKind("TFrameCanvasButton")->SourceKind, 2);
    EXPECT_EQ(FindCanvasKind("TFrameCanvasImage")->SourceKind, 4);
    EXPECT_EQ(FindCanvasKind("TFrameCanvasHArray")->SourceKind, 5);
    EXPECT_EQ(FindCanvasKind("TFrameCanvasTable")->SourceKind, 9);
}

TEST_F(CanvasStorageTest, AStoredPageSavesBackToTheSameText)
{
    // Every kind with properties of its own (kept by the placeholders),
    // nested containers, and a property written with "," and in capitals.
    std::string elements = "<TabCaption>Engine</TabCaption>";
    // Each kind gets a distinct Caption and Left (3 × i), so a mix-up between items would show in
    // the text.
    for (int i = 0; i < kCanvasKindCount; ++i) {
        const std::string name = CanvasKindName(i);
        elements += "<" + name + "><Caption>C" + std::to_string(i) + "</Caption><Left>" + std::to_string(i * 3) +
                    "</Left><Top>7</Top><Width>40</Width><Height>30</Height><Tag>t</Tag><TopRatio>0</TopRatio>"
                    "<LeftRatio>0</LeftRatio><HeightRatio>0</HeightRatio><WidthRatio>0</WidthRatio>"
                    "<Align>alNone</Align><Source>/DATA/MONITORING/Rpm</Source>";
        if (name == "TFrameCanvasPanel")
            // Half of the panel's inner width of 34.
            elements += "<TFrameCanvasLED><Left>1</Left><Top>2</Top><Width>17</Width><Height>20</Height><Tag></Tag>"
                        "<TopRatio>0</TopRatio><LeftRatio>0</LeftRatio><HeightRatio>0</HeightRatio>"
                        "<WidthRatio>50</WidthRatio><Align>alNone</Align><Source></Source></TFrameCanvasLED>";
        elements += "</" + name + ">";
    }
    // The text is taken before the page is started, so the comparison also covers anything loading
    // alone might change.
    TDbNode* node = AddPageNode(elements);
    const std::string before = NodeXml(node);
    StartPage(node, false, 800, 600);
    ASSERT_EQ(Page->SubItems.size(), std::size_t(kCanvasKindCount));
    // SaveAll writes every item, and the page's own SaveProperties then writes TabCaption, so the
    // whole node is rewritten.
    SaveAll(Page.get());
    Page->SaveProperties();
    EXPECT_EQ(NodeXml(node), before);

    // Loaded again from what was saved: the same again.
    StartPage(node, false, 800, 600);
    SaveAll(Page.get());
    EXPECT_EQ(NodeXml(node), before);
}

TEST_F(CanvasStorageTest, AKindReplacesItsPlaceholderAndIsMadeInTwoPhases)
{
    // Registering a real factory under a listed name replaces the placeholder in place.
    RegisterCanvasKind("TFrameCanvasLED", [](QWidget* o) -> TFrameCanvas* { return new TTestLed(o); });
    const TCanvasKind* kind = FindCanvasKind("TFrameCanvasLED");
    ASSERT_TRUE(kind);
    EXPECT_FALSE(kind->Placeholder);
    // The kind keeps its place in the list and the menu.
    EXPECT_EQ(&CanvasKinds()[0], kind);
    EXPECT_EQ(kind->Caption, "LED");
    EXPECT_EQ(kind->Group, "Graphic");

    // No owner widget is given; the unique_ptr owns the item.
    std::unique_ptr<TFrameCanvas> item(CreateCanvasItem("TFrameCanvasLED", nullptr));
    auto* led = dynamic_cast<TTestLed*>(item.get());
    ASSERT_TRUE(led);
    // The binding of the second phase reached the kind's override.
    EXPECT_EQ(led->EditingModeCalls, 1);
    // After creation the item is not in editing mode, even though SetEditingMode was called once.
    EXPECT_FALSE(led->IsEditing());

    // Unregistering leaves a placeholder entry, so the name still makes an item of the base class
    // with the LED class name. A name never listed gives nullptr.
    UnregisterCanvasKind("TFrameCanvasLED");
    EXPECT_TRUE(FindCanvasKind("TFrameCanvasLED")->Placeholder);
    std::unique_ptr<TFrameCanvas> placeholder(CreateCanvasItem("TFrameCanvasLED", nullptr));
    EXPECT_EQ(dynamic_cast<TTestLed*>(placeholder.get()), nullptr);
    EXPECT_EQ(placeholder->ClassName(), "TFrameCanvasLED");
    EXPECT_EQ(CreateCanvasItem("TFrameCanvasFoo", nullptr), nullptr);
}

// ---- Property values ---------------------------------------------------------------------

TEST_F(CanvasStorageTest, PropertiesAreTheDirectChildrenOfExactlyThatName)
{
    // A sub-item whose display name is "Caption" comes before the property.
    TDbNode* node = AddPageNode("<TFrameCanvasPanel><TFrameCanvasLED><NAME>Caption</NAME></TFrameCanvasLED>"
                                "<Deep><Width>9</Width></Deep></TFrameCanvasPanel>");
    // The LED child's display name is "Caption", but its element name is TFrameCanvasLED, so
    // ReadText does not take it for the property.
    StartPage(node);
    TFrameCanvas* panel = Page->SubItems.at(0);
    TDbNode* panelNode = node->Items(0);
    EXPECT_EQ(panel->ReadText("Caption", "none"), "none");
    // With no direct child named Caption, the write appends a new child at the end and leaves the
    // LED node's value empty.
    panel->WriteText("Caption", "Oil");
    EXPECT_EQ(panelNode->Items(0)->Name(), "TFrameCanvasLED");
    EXPECT_EQ(panelNode->Items(0)->Value(), "");
    EXPECT_EQ(panel->ReadText("Caption", "none"), "Oil");
    EXPECT_EQ(ChildNames(panelNode).back(), "Caption");
    // Never a path: "Deep/Width" is no property of the panel.
    EXPECT_EQ(panel->ReadInt("Deep/Width", -1), -1);
}

TEST_F(CanvasStorageTest, ValueTextForms)
{
    TDbNode* node = AddPageNode("<TFrameCanvasPanel></TFrameCanvasPanel>");
    StartPage(node);
    TFrameCanvas* item = Page->SubItems.at(0);

    struct TColor {
        const char* Stored;
        std::uint32_t Expected;
    };
    // Hex with 0x or $, plain decimal, and -1 (read as 0xFFFFFFFF) are accepted. Text over 32
    // bits, words and empty text all give the default 0x123456.
    const TColor colors[] = {
        {"0x00FF00", 0x00FF00},   {"0x8000000F", 0x8000000F}, {"0xFFFFFFFF", 0xFFFFFFFF},
        {"$FF", 0xFF},            {"255", 255},                {"-1", 0xFFFFFFFF},
        {"0x100000000", 0x123456}, {"red", 0x123456},          {"", 0x123456},
    };
    for (const TColor& c : colors) {
        item->WriteText("C", c.Stored);
        EXPECT_EQ(item->ReadColor("C", 0x123456), c.Expected) << c.Stored;
    }
    // Colours are written as 0x with at least six upper-case hex digits, so 0xFF becomes
    // "0x0000FF".
    item->WriteColor("C", 0x8000000F);
    EXPECT_EQ(item->ReadText("C", ""), "0x8000000F");
    item->WriteColor("C", 0xFF);
    EXPECT_EQ(item->ReadText("C", ""), "0x0000FF");
    // The low byte is red: 0x0000FF is pure red and 0x808000 is (0, 128, 128). 0x8000000F gives
    // the application palette's button colour.
    EXPECT_EQ(TFrameCanvas::ToColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(TFrameCanvas::ToColor(0x808000), QColor(0, 128, 128));
    EXPECT_EQ(TFrameCanvas::ToColor(0x8000000F), QApplication::palette().color(QPalette::Button));

    struct TBool {
        const char* Stored;
        bool Def;
        bool Expected;
    };
    // true and false are read in any letter case. Other text gives the default: "1" with default
    // false is false, and "yes" with default true is true.
    const TBool bools[] = {{"true", false, true}, {"TRUE", false, true}, {"False", true, false},
                           {"1", false, false},   {"yes", true, true},   {"", true, true}};
    for (const TBool& b : bools) {
        item->WriteText("B", b.Stored);
        EXPECT_EQ(item->ReadBoolean("B", b.Def), b.Expected) << b.Stored;
    }
    item->WriteBoolean("B", true);
    EXPECT_EQ(item->ReadText("B", ""), "true");

    // Reals: the general float text of the value widened from 32 bits.
    item->WriteReal("R", static_cast<float>(100.0 / 3.0));
    // 100/3 as a float widens to 33.33333206…, written with 15 significant digits; a comma is
    // accepted on reading.
    EXPECT_EQ(item->ReadText("R", ""), "33.3333320617676");
    item->WriteText("R", "33,3333320617676");
    EXPECT_EQ(static_cast<float>(item->ReadReal("R", 0.0f)), static_cast<float>(100.0 / 3.0));
    // Small values use exponent form with no padding, "1E-5"; text that is not a number gives the
    // default.
    item->WriteReal("R", 1E-5);
    EXPECT_EQ(item->ReadText("R", ""), "1E-5");
    item->WriteText("R", "abc");
    EXPECT_EQ(item->ReadReal("R", 2.5f), 2.5);

    // Texts: empty is the default.
    item->WriteText("T", "");
    EXPECT_EQ(item->ReadText("T", "Caption"), "Caption");
    // ReadInt also treats empty text as missing.
    EXPECT_EQ(item->ReadInt("T", 7), 7);
}

TEST_F(CanvasStorageTest, RatioTextWithACommaLocale)
{
    TDbNode* node = AddPageNode("<TFrameCanvasPanel></TFrameCanvasPanel>");
    StartPage(node);
    TFrameCanvas* item = Page->SubItems.at(0);
    // The written decimal mark follows the current separator. It is set back to '.' afterwards; a
    // failed EXPECT does not skip that line.
    SetDecimalSeparator(',');
    item->WriteReal("R", static_cast<float>(100.0 / 3.0));
    EXPECT_EQ(item->ReadText("R", ""), "33,3333320617676");
    SetDecimalSeparator('.');
}

TEST_F(CanvasStorageTest, CommonPropertiesAreWrittenInTheirOrder)
{
    TDbNode* node = AddPageNode("<TFrameCanvasPanel><Caption>keep</Caption><Width>1</Width></TFrameCanvasPanel>");
    StartPage(node);
    TFrameCanvas* item = Page->SubItems.at(0);
    // A 1 by 1 size is below 2, so SaveCommon first raises the item to its kind's minimum and then
    // writes that size.
    item->resize(1, 1);
    item->SaveCommon();
    // Sizes below 2 are raised on the item first; existing children stay in
    // place, missing ones follow in the fixed order.
    EXPECT_EQ(item->size(), QSize(10, 10)); // the kind's minimum
    EXPECT_EQ(ChildNames(node->Items(0)),
              (std::vector<std::string>{"Caption", "Width", "Left", "Top", "Height", "Tag", "TopRatio", "LeftRatio",
                                        "HeightRatio", "WidthRatio", "Align", "Source"}));
    // Missing children get their default text: alNone for Align and 0 for the ratios.
    EXPECT_EQ(node->Items(0)->ReadString("Align", ""), "alNone");
    EXPECT_EQ(node->Items(0)->ReadString("TopRatio", ""), "0");
}

// ---- Adding, copying, pasting -------------------------------------------------------------

TEST_F(CanvasStorageTest, AddMenuHoldsTheProductsEntriesInOrder)
{
    // An editing page; PopupMenuPopup builds the popup before AddMenu is read.
    StartPage(AddPageNode(""), true);
    Page->PopupMenuPopup();
    QMenu* add = Page->AddMenu();
    // Flattens a menu to its texts, with "-" for each separator.
    auto texts = [](QMenu* menu) {
        std::vector<std::string> list;
        for (QAction* a : menu->actions())
            list.push_back(a->isSeparator() ? "-" : FromQt(a->text()));
        return list;
    };
    // The submenu of the menu's i-th action.
    auto sub = [](QMenu* menu, int i) { return menu->actions().at(i)->menu(); };
    EXPECT_EQ(texts(add), (std::vector<std::string>{"Standard", "Custom", "Graphic", "Meters", "Cursor"}));
    EXPECT_EQ(texts(sub(add, 0)), (std::vector<std::string>{"GroupBox", "Label", "PageControl", "Panel", "-", "Button",
                                                            "Edit", "CheckBox", "ComboBox", "RadioGroup", "SpinEdit"}));
    EXPECT_EQ(texts(sub(add, 1)),
              (std::vector<std::string>{"Tree Values", "Item Array (Orlix 3.0.2.10)", "Table", "Obsolete"}));
    EXPECT_EQ(texts(sub(sub(add, 1), 3)),
              (std::vector<std::string>{"Items Values (Orlix 3.0.2.6)", "HArray", "Items List"}));
    EXPECT_EQ(texts(sub(add, 2)), (std::vector<std::string>{"Image", "HotSpot", "Chart", "LED"}));
    EXPECT_EQ(texts(sub(add, 3)), (std::vector<std::string>{"Compass", "Gauge270", "Bar", "HMeter", "VMeter", "HBar",
                                                            "VBar", "Value Ind."}));
    EXPECT_EQ(texts(sub(add, 4)), (std::vector<std::string>{"Dial", "HSlider", "VSlider", "Switch"}));

    // Each entry adds an item of its kind to the item whose popup it is.
    sub(add, 3)->actions().at(7)->trigger();
    sub(sub(add, 1), 3)->actions().at(1)->trigger();
    ASSERT_EQ(Page->SubItems.size(), 2u);
    EXPECT_EQ(Page->SubItems[0]->ClassName(), "TFrameCanvasValueInd");
    EXPECT_EQ(Page->SubItems[1]->ClassName(), "TFrameCanvasHArray");
    EXPECT_EQ(Page->Node->Items(1)->Name(), "TFrameCanvasHArray");
}

TEST_F(CanvasStorageTest, NewItemNodeHoldsEveryPropertyInOrder)
{
    RegisterCanvasKind("TFrameCanvasLED", [](QWidget* o) -> TFrameCanvas* { return new TTestLed(o); });
    StartPage(AddPageNode(""), true);
    // LastX and LastY give the place of the new item, written as its Left and Top.
    Page->LastX = 30;
    Page->LastY = 20;
    Page->AddLEDClick();
    ASSERT_EQ(Page->SubItems.size(), 1u);
    TDbNode* node = Page->Node->Items(0);
    EXPECT_EQ(ChildNames(node),
              (std::vector<std::string>{"Caption", "Hint", "ValueOn", "ValueOff", "ColorOn", "ColorOff", "Left", "Top",
                                        "Width", "Height", "Tag", "TopRatio", "LeftRatio", "HeightRatio",
                                        "WidthRatio", "Align", "Source"}));
    // The new node holds the LED's defaults as text, not empty values.
    EXPECT_EQ(node->ReadString("ColorOn", ""), "0x00FF00");
    EXPECT_EQ(node->ReadString("ColorOff", ""), "0x8000000F");
    EXPECT_EQ(node->ReadString("Align", ""), "alNone");
    EXPECT_EQ(node->ReadString("WidthRatio", ""), "0");
    EXPECT_EQ(node->ReadString("Left", ""), "30");
    EXPECT_EQ(node->ReadString("Top", ""), "20");
}

TEST_F(CanvasStorageTest, CopyAndPasteThroughTheClipboardText)
{
    TDbNode* node = AddPageNode("<TFrameCanvasPanel><Left>0</Left><Top>0</Top><Width>200</Width><Height>150</Height>"
                                "<TFrameCanvasLED><Caption>Oil</Caption><Left>5</Left><Top>6</Top><Width>30</Width>"
                                "<Height>20</Height><Tag>x</Tag></TFrameCanvasLED></TFrameCanvasPanel>");
    StartPage(node, true);
    TFrameCanvas* panel = Page->SubItems.at(0);
    TFrameCanvas* led = panel->SubItems.at(0);
    led->Copy1Click();
    const QString text = QGuiApplication::clipboard()->text();
    // The clipboard holds a whole tree text: the XML declaration, CRLF, then a ROOT element
    // wrapping the copied item.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ROOT><TFrameCanvasLED>")) << FromQt(text);

    panel->LastX = 60; // in the page's coordinates; the panel is at 0, 0
    panel->LastY = 70;
    // The panel is fetched from Page->SubItems again after each paste rather than reusing the old
    // pointer.
    panel->Paste1Click();
    panel = Page->SubItems.at(0);
    ASSERT_EQ(panel->SubItems.size(), 2u);
    TDbNode* panelNode = node->Items(0);
    // The pasted node is the panel node's last child and the original LED is the one before it;
    // only Left and Top differ.
    TDbNode* copy = panelNode->Items(panelNode->Count() - 1);
    EXPECT_EQ(copy->Name(), "TFrameCanvasLED");
    EXPECT_EQ(copy->ReadString("Left", ""), "60");
    EXPECT_EQ(copy->ReadString("Top", ""), "70");
    for (const char* name : {"Caption", "Width", "Height", "Tag"})
        EXPECT_EQ(copy->ReadString(name, "?"), panelNode->Items(panelNode->Count() - 2)->ReadString(name, "!")) << name;
    EXPECT_EQ(panel->SubItems[1]->pos(), QPoint(60, 70));

    // Text that is no tree: an empty plain node, no item, no flag.
    QGuiApplication::clipboard()->setText("hello");
    // Pasting text that is not a tree still adds one node, so the count grows by one.
    const int before = panelNode->Count();
    panel->Paste1Click();
    panel = Page->SubItems.at(0);
    ASSERT_EQ(panelNode->Count(), before + 1);
    EXPECT_EQ(panelNode->Items(before)->Name(), "");
    EXPECT_EQ(panel->SubItems.size(), 2u);
    EXPECT_FALSE(UnknownItemFound);

    // Cut: copied, then gone from the node and, after the menu, as an item.
    panel->SubItems.at(0)->Cut1Click();
    EXPECT_EQ(panel->SubItems.size(), 1u);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("<Caption>Oil</Caption>"));
    EXPECT_EQ(panelNode->Count(), before); // one LED node less
}

// The page sits in a tab widget so its caption can be read as the tab text.
TEST_F(CanvasStorageTest, PageCaptionDefaultsToCanvas)
{
    TDbNode* node = AddPageNode("");
    Host = std::make_unique<QTabWidget>();
    Page.reset(TFrameCanvas::Create<TFrameCanvas>());
    Host->addTab(Page.get(), "x");
    Page->SetDocument(Module, node, false, true);
    Page->Start();
    // With no TabCaption stored, the caption is "Canvas", and saving writes it into the node.
    EXPECT_EQ(Host->tabText(0), "Canvas");
    Page->SaveProperties();
    EXPECT_EQ(node->ReadString("TabCaption", ""), "Canvas");
    node->WriteString("TabCaption", "Engine && Co", false);
    Page->Start();
    // Each & is doubled in the tab text, so Qt shows it as a literal ampersand rather than a
    // mnemonic marker.
    EXPECT_EQ(Host->tabText(0), "Engine &&&& Co");
}

// ---- The way to the module ----------------------------------------------------------------

TEST_F(CanvasStorageTest, CommandsAndScriptCallsGoThroughTheLink)
{
    RegisterCanvasKind("TFrameCanvasButton", [](QWidget* o) -> TFrameCanvas* { return new TTestButton(o); });
    StartPage(AddPageNode("<TFrameCanvasButton><Source>Start</Source><Tag>A1</Tag></TFrameCanvasButton>"));
    auto* button = dynamic_cast<TTestButton*>(Page->SubItems.at(0));
    ASSERT_TRUE(button);
    // The recorder takes the module link for its lifetime, logging commands and script calls and
    // answering by their text; the dialog recorder keeps boxes from blocking.
    TCanvasModuleRecorder recorder;
    TDialogRecorder dialogs;
    // The command text is the Source, a space, then the Tag, "Start A1". A failed answer shows its
    // message in an Error box.
    recorder.Answers["Start A1"] = {false, {}, "boom", {}};
    recorder.Answers["GetCount"] = {true, cscript::Variant(12), "", {}};
    button->Button->click();
    EXPECT_EQ(recorder.Commands, (std::vector<std::string>{"Start A1"}));
    ASSERT_EQ(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Caption, "Error");
    EXPECT_EQ(dialogs.Last().Text, "boom");
    // The busy flag is free again after the event, even though the command failed.
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());

    cscript::Variant result;
    std::string error;
    EXPECT_TRUE(button->CallScript("GetCount", result, error));
    EXPECT_EQ(result.ToString(), "12");
    EXPECT_EQ(recorder.Calls, (std::vector<std::string>{"GetCount"}));
    // Once the page has no document, CallScript fails at once and no call reaches the link.
    Page->SetDocument(nullptr, nullptr, false, true);
    EXPECT_FALSE(Page->CallScript("GetCount", result, error));
    EXPECT_EQ(recorder.Calls.size(), 1u);
}

TEST_F(CanvasStorageTest, ACommandThatThrowsOrFreesThePageLeavesNothingBehind)
{
    RegisterCanvasKind("TFrameCanvasButton", [](QWidget* o) -> TFrameCanvas* { return new TTestButton(o); });
    TDbNode* node = AddPageNode("<TFrameCanvasButton><Source>Throw</Source></TFrameCanvasButton>"
                                "<TFrameCanvasButton><Source>Close</Source></TFrameCanvasButton>");
    StartPage(node);
    TCanvasModuleRecorder recorder;
    TDialogRecorder dialogs;
    // The exception's message becomes the box text.
    recorder.Answers["Throw"].Action = [] { throw std::runtime_error("Script stopped"); };
    // The command destroys the page during its own click event.
    recorder.Answers["Close"].Action = [this] { Page.reset(); };
    dynamic_cast<TTestButton*>(Page->SubItems.at(0))->Button->click();
    ASSERT_EQ(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Text, "Script stopped");
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());

    dynamic_cast<TTestButton*>(Page->SubItems.at(1))->Button->click();
    // The event ends without touching the freed page: no second box, and the busy flag is free.
    EXPECT_EQ(Page, nullptr);
    EXPECT_EQ(recorder.Commands, (std::vector<std::string>{"Throw", "Close"}));
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());
    EXPECT_EQ(dialogs.Count(), 1);
}

TEST_F(CanvasStorageTest, AnItemWhoseCommitThrowsEndsTheEventWithABox)
{
    RegisterCanvasKind("TFrameCanvasButton", [](QWidget* o) -> TFrameCanvas* { return new TTestButton(o); });
    // The second button's click first commits every item. The first one's commit throws, so Start
    // is never sent.
    StartPage(AddPageNode("<TFrameCanvasButton><CommitThrows>true</CommitThrows></TFrameCanvasButton>"
                          "<TFrameCanvasButton><Source>Start</Source></TFrameCanvasButton>"));
    TCanvasModuleRecorder recorder;
    TDialogRecorder dialogs;
    dynamic_cast<TTestButton*>(Page->SubItems.at(1))->Button->click();
    ASSERT_EQ(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Caption, "Error");
    EXPECT_EQ(dialogs.Last().Text, "List not written");
    EXPECT_TRUE(recorder.Commands.empty());
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());
}

TEST_F(CanvasStorageTest, ACommandThatFreesNodesEmptiesThePage)
{
    RegisterCanvasKind("TFrameCanvasButton", [](QWidget* o) -> TFrameCanvas* { return new TTestButton(o); });
    RegisterCanvasKind("TFrameCanvasLED", [](QWidget* o) -> TFrameCanvas* { return new TTestLed(o); });
    TDbNode* node = AddPageNode("<TFrameCanvasLED><Source>/DATA/MONITORING/Rpm</Source></TFrameCanvasLED>"
                                "<TFrameCanvasButton><Source>Reload</Source></TFrameCanvasButton>");
    StartPage(node);
    QSignalSpy lost(Page.get(), &TFrameCanvas::NodesLost);
    TCanvasModuleRecorder recorder;
    // The database is loaded anew: every node the page knew is freed.
    recorder.Answers["Reload"].Action = [this] {
        Module->Clear();
        Module->AddNode("CANVAS");
    };
    // QPointer shows when the button object is really deleted.
    QPointer<TFrameCanvas> button(Page->SubItems.at(1));
    dynamic_cast<TTestButton*>(button.data())->Button->click();
    // NodesLost is emitted once, and the page drops its items and its node.
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(Page->SubItems.empty());
    EXPECT_EQ(Page->Node, nullptr);
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The button was queued for deferred deletion, not deleted inside its own click.
    EXPECT_TRUE(button.isNull());
    // Refreshes and commits of the host find an empty page.
    Page->Refresh(0);
    Page->CommitEdits();
    EXPECT_EQ(lost.count(), 1);
}

TEST_F(CanvasStorageTest, ThePagesOwnDeleteKeepsItsItems)
{
    StartPage(AddPageNode("<TFrameCanvasPanel></TFrameCanvasPanel><TFrameCanvasBar></TFrameCanvasBar>"), true);
    QSignalSpy lost(Page.get(), &TFrameCanvas::NodesLost);
    // Deleting an item through the page in editing mode is no loss of nodes: the other item and
    // the page node stay.
    Page->SubItems.at(0)->DeleteItem();
    Page->Refresh(0);
    EXPECT_EQ(lost.count(), 0);
    ASSERT_EQ(Page->SubItems.size(), 1u);
    EXPECT_EQ(Page->SubItems[0]->ClassName(), "TFrameCanvasBar");
    EXPECT_NE(Page->Node, nullptr);
}

TEST_F(CanvasStorageTest, ACommandRaisedByACommitRunsAtOnce)
{
    RegisterCanvasKind("TFrameCanvasButton", [](QWidget* o) -> TFrameCanvas* { return new TTestButton(o); });
    TDbNode* node = AddPageNode("<TFrameCanvasButton><CommitCommand>WriteList</CommitCommand></TFrameCanvasButton>"
                                "<TFrameCanvasButton><Source>Start</Source></TFrameCanvasButton>");
    StartPage(node);
    auto* writer = dynamic_cast<TTestButton*>(Page->SubItems.at(0));
    auto* starter = dynamic_cast<TTestButton*>(Page->SubItems.at(1));
    TCanvasModuleRecorder recorder;
    TDialogRecorder dialogs;
    // The count before the click, so only refreshes caused by it are counted.
    const int refreshes = writer->Refreshes;
    // The other item's commit, inside this item's event: written first.
    starter->Button->click();
    // The commits before the event send WriteList, then Start runs, then a commit after the event
    // sends WriteList again.
    EXPECT_EQ(recorder.Commands, (std::vector<std::string>{"WriteList", "Start", "WriteList"}));
    // One refresh of the page: none of the commit's own.
    EXPECT_EQ(writer->Refreshes, refreshes + 1);

    // The host's commit pass with the flag free: taken for the command.
    recorder.Commands.clear();
    // A commit pass outside an event, with the busy flag free, takes the flag for the command and
    // frees it afterwards.
    Page->CommitEdits();
    EXPECT_EQ(recorder.Commands, (std::vector<std::string>{"WriteList"}));
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());

    // Outside a pass a command while busy is still dropped.
    recorder.Commands.clear();
    // Taking the flag here makes the click below find it held.
    ASSERT_TRUE(GlobalThreadSafe->BeginBusy(false));
    // The whole event is dropped, commits included, so no command is sent.
    starter->Button->click();
    EXPECT_TRUE(recorder.Commands.empty());
    // A pass of the flag's holder runs its commands under the flag.
    Page->CommitEdits();
    EXPECT_EQ(recorder.Commands, (std::vector<std::string>{"WriteList"}));
    EXPECT_TRUE(GlobalThreadSafe->IsBusy());
    GlobalThreadSafe->EndBusy();
    EXPECT_EQ(dialogs.Count(), 0);
}

#include "CanvasStorage_test.moc"
