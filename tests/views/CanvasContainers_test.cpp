// The dashboard's containers: the panel and group box, and the page control
// with a tab per sub-item, its tab titles, moving a tab (tab and node), and
// the commit of the tab left on a switch.
#include "CanvasKindsFixture.h"

#include "views/dashboard/FrameCanvasContainers.h"
#include "views/dashboard/TabSheet.h"
#include "views/dashboard/inputs/FrameCanvasInputs.h"
#include "views/dashboard/instruments/FrameCanvasGauges.h"
#include "views/dashboard/instruments/Instrument.h"

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>

#include <cstdint>
#include <utility>

using namespace canvaskinds;

namespace {

// Collects the text of each tab in tab-bar order, so whole title lists can be compared at once; a
// tab whose item has no Caption gives an empty string.
QStringList TabTitles(const QTabWidget& tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs.count(); ++i)
        titles << tabs.tabText(i);
    return titles;
}

// Three sub-items at tab indexes 0, 1 and 2. The chart carries a Title but no Caption, so its tab
// is expected to have an empty title, and the move tests trace their indexes against this order.
const char* const kPages =
    "<TFrameCanvasPageControl><Left>5</Left><Top>5</Top><Width>400</Width><Height>300</Height>"
    "<TFrameCanvasPanel><Caption>Engine</Caption></TFrameCanvasPanel>"
    "<TFrameCanvasGroupBox><Caption>Group</Caption></TFrameCanvasGroupBox>"
    "<TFrameCanvasChart><Title>Speed</Title></TFrameCanvasChart>"
    "</TFrameCanvasPageControl>";

} // namespace

class CanvasContainersTest : public CanvasKindsTest {
protected:
    TFrameCanvasPageControl* PageControl() { return ItemAt<TFrameCanvasPageControl>(0); }
    // The class names of the page control's sub-item nodes, in order.
    std::vector<std::string> SubItemNodes()
    {
        std::vector<std::string> names;
        // The starts-with test keeps only item nodes and drops the page control's property nodes
        // such as Left, Width or Height, so the result lines up with TabOrder().
        for (const std::string& name : ChildNames(PageControl()->Node))
            if (name.rfind("TFrameCanvas", 0) == 0)
                names.push_back(name);
        return names;
    }
    // Gives the class name of the item each tab shows, in tab order; a tab with no item directly
    // on it gives an empty string instead of failing.
    std::vector<std::string> TabOrder()
    {
        std::vector<std::string> kinds;
        QTabWidget* tabs = PageControl()->PageControl();
        for (int i = 0; i < tabs->count(); ++i) {
            // Direct children only, so an item nested deeper inside a tab's item, such as an edit
            // on a panel, is not taken for the tab's own item.
            auto* item = tabs->widget(i)->findChild<TFrameCanvas*>(QString(), Qt::FindDirectChildrenOnly);
            kinds.push_back(item ? item->ClassName() : "");
        }
        return kinds;
    }
};

TEST_F(CanvasContainersTest, PanelKeepsItsCaptionGroupBoxShowsIt)
{
    StartPage(Item("TFrameCanvasPanel", "", "<Caption>Hidden</Caption>") +
              Item("TFrameCanvasGroupBox", "", "<Caption>Pumps</Caption><Hint>All pumps</Hint>"));
    auto* panel = ItemAt<TFrameCanvasPanel>(0);
    auto* group = ItemAt<TFrameCanvasGroupBox>(1);
    ASSERT_TRUE(panel && group);
    EXPECT_EQ(panel->Caption, "Hidden");
    // The panel has no child widget at all, so nothing displays the caption, which is kept only as
    // a property.
    EXPECT_EQ(panel->Panel()->findChildren<QWidget*>().size(), 0);
    EXPECT_EQ(group->GroupBox()->title(), QStringLiteral("Pumps"));
    EXPECT_EQ(group->GroupBox()->toolTip(), QStringLiteral("All pumps"));
    EXPECT_EQ(panel->SourceKind, 0);
    EXPECT_EQ(group->SourceKind, 1);
    // Saved back as read.
    panel->SaveProperties();
    // Saving writes the caption back to the node unchanged even though the panel never showed it.
    EXPECT_EQ(panel->Node->ReadString("Caption", ""), "Hidden");
}

TEST_F(CanvasContainersTest, ContainerKindsWriteTheirPropertiesInOrder)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"TFrameCanvasPanel", {"Caption"}},
        {"TFrameCanvasGroupBox", {"Caption", "Hint"}},
        {"TFrameCanvasPageControl", {}},
    };
    for (const auto& [kind, own] : cases) {
        StartPage(std::string());
        TFrameCanvas* item = Page->AddKindClick(kind);
        ASSERT_TRUE(item) << kind;
        std::vector<std::string> expected = own;
        // The kind's own properties come first, then the ones every kind writes; the page control
        // adds nothing of its own, so its list is the common ones alone.
        expected.insert(expected.end(), CommonProperties().begin(), CommonProperties().end());
        EXPECT_EQ(ChildNames(item->Node), expected) << kind;
    }
}

TEST_F(CanvasContainersTest, EverySubItemGetsATabTitledByItsCaption)
{
    StartPage(kPages);
    TFrameCanvasPageControl* pages = PageControl();
    ASSERT_TRUE(pages);
    EXPECT_EQ(TabTitles(*pages->PageControl()), (QStringList{"Engine", "Group", ""}));
    ASSERT_EQ(pages->SubItems.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        TFrameCanvas* item = pages->SubItems[i];
        // Each sub-item's node is made to fill its tab and records its position, so the chart,
        // third, gets PageIndex "2".
        EXPECT_EQ(item->Node->ReadString("Align", ""), "alClient");
        EXPECT_EQ(item->Node->ReadString("PageIndex", ""), std::to_string(i));
        EXPECT_TRUE(TTabSheet::IsTabSheet(item->parentWidget()));
        EXPECT_EQ(item->Align, alClient);
    }
    // The popup ends with the move entry.
    EXPECT_EQ(pages->PopupMenu()->actions().last(), pages->MoveTabAction());
    EXPECT_EQ(pages->MoveTabAction()->text(), QStringLiteral("Move TabSheet.."));
}

TEST_F(CanvasContainersTest, MovingATabMovesItsNodeAndSurvivesARestart)
{
    StartPage(kPages);
    // Answers are queued before the click and consumed in order: the first box asks for the source
    // index, the second for the destination.
    Dialogs.Enter("0");
    Dialogs.Enter("2");
    PageControl()->TabIndex1Click();
    ASSERT_EQ(Dialogs.Count(), 2);
    EXPECT_EQ(Dialogs.Entries()[0].Caption, QStringLiteral("TabSheets Index"));
    EXPECT_EQ(Dialogs.Entries()[0].Prompt, QStringLiteral("Enter source index"));
    EXPECT_EQ(Dialogs.Entries()[1].Prompt, QStringLiteral("Enter destination index"));
    EXPECT_EQ(Dialogs.Entries()[0].Text, QString());
    // Moving index 0 to 2: taking the panel out leaves Group, Chart, and inserting it at 2 puts it
    // last.
    const std::vector<std::string> moved = {"TFrameCanvasGroupBox", "TFrameCanvasChart", "TFrameCanvasPanel"};
    EXPECT_EQ(TabTitles(*PageControl()->PageControl()), (QStringList{"Group", "", "Engine"}));
    EXPECT_EQ(TabOrder(), moved);
    // The nodes under the page control are reordered the same way as the tabs, which is what lets
    // the order outlive a restart.
    EXPECT_EQ(SubItemNodes(), moved);

    // Start rebuilds the tabs from the nodes, so matching lists here show the move was stored, not
    // only shown.
    Page->Start();
    EXPECT_EQ(TabTitles(*PageControl()->PageControl()), (QStringList{"Group", "", "Engine"}));
    EXPECT_EQ(TabOrder(), moved);
    EXPECT_EQ(SubItemNodes(), moved);
}

TEST_F(CanvasContainersTest, AnswersThatAreNoIndexChangeNothing)
{
    // Not a number, a negative index, an index past the last tab (2), and empty answers; any
    // source or destination that is no index must leave tabs, nodes and the change count as they
    // were.
    const std::pair<const char*, const char*> answers[] = {{"x", "2"}, {"0", "x"}, {"-1", "1"}, {"0", "3"}, {"", ""}};
    for (const auto& [from, to] : answers) {
        StartPage(kPages);
        Dialogs.Enter(from);
        Dialogs.Enter(to);
        const int changes = Module->ChangeCount();
        PageControl()->TabIndex1Click();
        EXPECT_EQ(TabTitles(*PageControl()->PageControl()), (QStringList{"Engine", "Group", ""})) << from << to;
        EXPECT_EQ(SubItemNodes(),
                  (std::vector<std::string>{"TFrameCanvasPanel", "TFrameCanvasGroupBox", "TFrameCanvasChart"}));
        EXPECT_EQ(Module->ChangeCount(), changes);
    }
    // Cancelled boxes read as empty answers: nothing either.
    StartPage(kPages);
    Dialogs.Cancel();
    Dialogs.Cancel();
    PageControl()->TabIndex1Click();
    EXPECT_EQ(TabTitles(*PageControl()->PageControl()), (QStringList{"Engine", "Group", ""}));
}

TEST_F(CanvasContainersTest, AnUnknownKindDoesNotShiftTheNodeThatMoves)
{
    // The unknown element sits between A and B and gets no tab, so tabs 0 to 2 are A, B, C while
    // the item nodes run A, Gadget, B, C; moving tab 0 to 2 must move A's node past C, and the
    // restart below rebuilds the tabs from those nodes to check it.
    StartPage("<TFrameCanvasPageControl><Width>400</Width><Height>300</Height>"
              "<TFrameCanvasPanel><Caption>A</Caption></TFrameCanvasPanel>"
              "<TFrameCanvasGadget><Caption>?</Caption></TFrameCanvasGadget>"
              "<TFrameCanvasPanel><Caption>B</Caption></TFrameCanvasPanel>"
              "<TFrameCanvasPanel><Caption>C</Caption></TFrameCanvasPanel>"
              "</TFrameCanvasPageControl>");
    EXPECT_TRUE(UnknownItemFound);
    EXPECT_EQ(TabTitles(*PageControl()->PageControl()), (QStringList{"A", "B", "C"}));
    Dialogs.Enter("0");
    Dialogs.Enter("2");
    PageControl()->TabIndex1Click();
    EXPECT_EQ(TabTitles(*PageControl()->PageControl()), (QStringList{"B", "C", "A"}));
    Page->Start();
    EXPECT_EQ(TabTitles(*PageControl()->PageControl()), (QStringList{"B", "C", "A"}));
}

TEST_F(CanvasContainersTest, SwitchingTabsCommitsTheTabLeftBeforeTheRefresh)
{
    // Set before the page starts, so the indicator has 12 to show before the edit.
    SetFloat("/DATA/CALIBRATION/Count", 12);
    StartPage("<TFrameCanvasPageControl><Width>400</Width><Height>300</Height>"
              "<TFrameCanvasPanel><Caption>Input</Caption>" +
              Item("TFrameCanvasEdit", "/DATA/CALIBRATION/Count") +
              "</TFrameCanvasPanel>"
              "<TFrameCanvasPanel><Caption>View</Caption>" +
              Item("TFrameCanvasValueInd", "/DATA/CALIBRATION/Count") +
              "</TFrameCanvasPanel></TFrameCanvasPageControl>");
    TFrameCanvasPageControl* pages = PageControl();
    // The second argument looks inside a given container: the edit on the first panel, the
    // indicator on the second.
    auto* edit = ItemAt<TFrameCanvasEdit>(0, pages->SubItems[0]);
    auto* shown = ItemAt<TFrameCanvasValueInd>(0, pages->SubItems[1]);
    ASSERT_TRUE(edit && shown);
    EXPECT_FLOAT_EQ(shown->Instrument()->Value(), 12);
    edit->Edit()->setText("321");
    ASSERT_TRUE(edit->EditPending);
    // Only the tab switch follows, so the write and the cleared flag below come from the switch
    // itself, with no explicit commit call.
    pages->PageControl()->setCurrentIndex(1);
    EXPECT_EQ(GetFloat("/DATA/CALIBRATION/Count"), 321);
    EXPECT_FALSE(edit->EditPending);
    // The tab shown was refreshed after the write.
    EXPECT_FLOAT_EQ(shown->Instrument()->Value(), 321);
    frameviews::SaveShot(*Page, "canvas-pages");
}

namespace {

// An item that writes its pending edit through a module command when it is
// committed, as the variable lists do; counts the full refreshes it gets.
class TCommandWriter : public TFrameCanvas {
public:
    explicit TCommandWriter(QWidget* owner) : TFrameCanvas(owner, "TestCommandWriter") {}
    std::string ClassName() const override { return "TFrameCanvasTestWriter"; }
    // Clears the flag before running the command, so a second commit pass does nothing, then
    // leaves the rest of the commit to the base class.
    void CommitEdits() override
    {
        if (std::exchange(Pending, false))
            RunEvent("Chose 7");
        TFrameCanvas::CommitEdits();
    }
    bool Pending = false;
    int FullRefreshes = 0;

protected:
    // A zero stamp means a full refresh; refreshes with a nonzero stamp are not counted.
    void RefreshItem(std::uint64_t stamp) override { FullRefreshes += stamp == 0 ? 1 : 0; }
};

} // namespace

TEST_F(CanvasContainersTest, ATabSwitchIsACommitPassForCommandsOfTheTabLeft)
{
    // Registered before the page loads, so the element builds this item rather than an unknown
    // one.
    RegisterCanvasKind("TFrameCanvasTestWriter", [](QWidget* o) -> TFrameCanvas* { return new TCommandWriter(o); });
    // Unregisters at scope end even when an ASSERT returns early, so later tests do not see the
    // kind.
    struct TUnregister {
        ~TUnregister() { UnregisterCanvasKind("TFrameCanvasTestWriter"); }
    } unregister;
    StartPage("<TFrameCanvasPageControl><Width>400</Width><Height>300</Height>"
              "<TFrameCanvasTestWriter><Caption>Writer</Caption></TFrameCanvasTestWriter>"
              "<TFrameCanvasPanel><Caption>Other</Caption></TFrameCanvasPanel></TFrameCanvasPageControl>");
    TFrameCanvasPageControl* pages = PageControl();
    auto* writer = ItemAt<TCommandWriter>(0, pages);
    ASSERT_TRUE(writer);
    ClearCalls();

    // The flag free: the command runs once, with no commit or refresh of its
    // own; the switch then refreshes the page control once.
    writer->Pending = true;
    int refreshes = writer->FullRefreshes;
    pages->PageControl()->setCurrentIndex(1);
    EXPECT_EQ(Calls(), "Chose(7);");
    EXPECT_EQ(writer->FullRefreshes - refreshes, 1);
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());

    // Another part of the program holds the busy flag (a window switched
    // while it waits): the write of the tab left still reaches the module.
    pages->PageControl()->setCurrentIndex(0);
    ClearCalls();
    // BeginBusy must succeed here, so the flag is free until this test takes it.
    ASSERT_TRUE(GlobalThreadSafe->BeginBusy(false));
    writer->Pending = true;
    pages->PageControl()->setCurrentIndex(1);
    EXPECT_EQ(Calls(), "Chose(7);");
    // The switch leaves the flag it did not take; the test releases it itself, and no message box
    // was shown.
    EXPECT_TRUE(GlobalThreadSafe->IsBusy());
    GlobalThreadSafe->EndBusy();
    EXPECT_EQ(Dialogs.Count(), 0);
    // The page goes before the TUnregister destructor runs, while its kind is still registered.
    Page.reset();
}

// ---- Many items ------------------------------------------------------------------

// Starting a page puts its docked items in place once, after all of them are
// loaded, not once per item: the children looked at grow with the items, not
// with their square. The docked items still stack from the top.
TEST_F(CanvasContainersTest, StartingAPageOfManyItemsIsLinear)
{
    // Even items keep the default place; the odd ones, 200 of them, dock to the top.
    constexpr int kItems = 400;
    std::string items;
    for (int i = 0; i < kItems; ++i)
        items += Item("TFrameCanvasPanel", "", i % 2 ? "<Align>alTop</Align>" : "");
    TDbNode* node = AddPageNode(items);
    // A running counter of the children looked at while aligning; only its rise during this start
    // is checked.
    const std::int64_t before = TFrameCanvas::AlignedChildren;
    StartPage(node, 600, 400);
    // A bound of 8 children per item, 3200 for 400 items, which growth with the square of the item
    // count would far exceed.
    EXPECT_LE(TFrameCanvas::AlignedChildren - before, 8 * kItems);
    ASSERT_EQ(Page->SubItems.size(), std::size_t(kItems));
    for (int k = 0; k < 5; ++k) {
        // The k-th docked item is at index 2k+1 and stacks under the ones before it: for k = 2,
        // index 5 sits at y 240, full page width, 120 high.
        TFrameCanvas* docked = Page->SubItems[std::size_t(2 * k + 1)];
        EXPECT_EQ(docked->geometry(), QRect(0, 120 * k, Page->width(), 120)) << k;
        EXPECT_EQ(Page->SubItems[std::size_t(2 * k)]->geometry(), QRect(10, 10, 160, 120)) << k;
    }
}

// Containers nested in each other are built down to kMaxItemDepth levels
// below the page; deeper items are left out, said so, and their nodes kept.
TEST_F(CanvasContainersTest, NestingStopsAtTheDepthLimitAndKeepsTheNodes)
{
    constexpr int kLevels = kMaxItemDepth + 8;
    std::string items;
    for (int i = 0; i < kLevels; ++i)
        items += "<TFrameCanvasGroupBox><Caption>" + std::to_string(i + 1) + "</Caption>";
    for (int i = 0; i < kLevels; ++i)
        items += "</TFrameCanvasGroupBox>";
    DeepItemFound = false;
    TDbNode* node = AddPageNode(items);
    StartPage(node, 600, 400);
    int built = 0;
    // Follows the first sub-item down; each built level must have exactly one sub-item whose Depth
    // equals its level, 1 right below the page.
    for (TFrameCanvas* item = Page.get(); !item->SubItems.empty(); item = item->SubItems[0]) {
        ++built;
        EXPECT_EQ(item->SubItems[0]->Depth, built);
        ASSERT_EQ(item->SubItems.size(), 1u);
    }
    EXPECT_EQ(built, kMaxItemDepth);
    EXPECT_TRUE(DeepItemFound);
    int stored = 0;
    // Counts group box nodes down the node chain: all kLevels stay in the tree, including the
    // eight levels that were not built.
    for (TDbNode* n = node; n->FindRelative("TFrameCanvasGroupBox", false); n = n->FindRelative("TFrameCanvasGroupBox", false))
        ++stored;
    EXPECT_EQ(stored, kLevels);
    DeepItemFound = false;

    // As deep as allowed: everything is built and nothing is said.
    std::string allowed;
    for (int i = 0; i < kMaxItemDepth; ++i)
        allowed += "<TFrameCanvasGroupBox>";
    for (int i = 0; i < kMaxItemDepth; ++i)
        allowed += "</TFrameCanvasGroupBox>";
    StartPage(AddPageNode(allowed), 600, 400);
    built = 0;
    for (TFrameCanvas* item = Page.get(); !item->SubItems.empty(); item = item->SubItems[0])
        ++built;
    EXPECT_EQ(built, kMaxItemDepth);
    EXPECT_FALSE(DeepItemFound);
}
