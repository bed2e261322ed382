// Dashboard pages and the item base: building a page from its node, layout in
// pixels, percent and docking, the refresh and commit passes against a module
// document, the event runner, design-mode moves and the popup's operations.
// The item kinds below are small stand-ins built the way real kinds are.
#include "views/dashboard/CanvasKinds.h"
#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/TabSheet.h"

#include "modules/Ecu.h"
#include "modules/ScriptList.h"
#include "modules/TreeText.h"
#include "support/DialogRecorder.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "tree/Controls.h"
#include "tree/WidgetUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// ---- Item kinds for the tests -----------------------------------------------------

// A text box showing a "/DATA" variable and writing what the user typed.
class TFrameCanvasTestEdit : public TFrameCanvas {
    Q_OBJECT
public:
    // A text box item; SourceKind 3 is the value EditSavesShowsTheEditorAndReloads expects the
    // item editor to receive for this kind.
    explicit TFrameCanvasTestEdit(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasTestEdit")
    {
        SourceKind = 3;
        // Clears the minimum size so node sizes down to 0 show as stored; the panel kind keeps its
        // 10 x 10 minimum, as CommonPropertiesOfTheNode checks.
        setMinimumSize(0, 0);
        Edit = new QLineEdit(this);
        SetInnerControl(Edit);
        // Lets a double click on the line edit open the item editor while in editing mode.
        DoubleClickEdits = true;
        // Qt emits textEdited only for user input, not for setText, so the program's own refreshes
        // never mark the box as pending; input while Busy is set is not marked either.
        connect(Edit, &QLineEdit::textEdited, this, [this] {
            if (!Busy)
                EditPending = true;
        });
    }
    // Hint defaults to "none", the value the add and drag tests later find written into the node.
    void LoadProperties() override { Hint = ReadText("Hint", "none"); }
    void SaveProperties() override { WriteText("Hint", Hint); }
    // Writes the typed text only when the user edited, the item is editable (it is not in editing
    // mode) and a document is bound; the base call follows, after which the tests find EditPending
    // cleared on both the item and the page.
    void CommitEdits() override
    {
        if (EditPending && Editable && Document)
            Document->SetText(Source, FromQt(Edit->text()));
        TFrameCanvas::CommitEdits();
    }

    QLineEdit* Edit = nullptr;
    std::string Hint;
    // Starts counts StartItem calls and Stamps keeps the stamp of each refresh, so tests can tell
    // how often an item was started and refreshed.
    int Starts = 0;
    std::vector<std::uint64_t> Stamps;

protected:
    void StartItem() override { ++Starts; }
    // While EditPending is set the document's value is not shown, so a refresh between typing and
    // commit keeps the typed text on screen.
    void RefreshItem(std::uint64_t stamp) override
    {
        Stamps.push_back(stamp);
        if (!EditPending)
            Edit->setText(ToQt(Document->GetText(Source)));
    }
};

// A container with a caption.
class TFrameCanvasTestPanel : public TFrameCanvas {
    Q_OBJECT
public:
    // A panel item: the framed widget is its inner control, so sub-items built from the node are
    // placed inside the frame, with the caption label at (4, 2).
    explicit TFrameCanvasTestPanel(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasTestPanel")
    {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setAutoFillBackground(true);
        Label = new QLabel(frame);
        Label->move(4, 2);
        SetInnerControl(frame);
    }
    // Reads Caption, defaulting to "Caption", and resizes the label to fit the new text.
    void LoadProperties() override
    {
        Caption = ReadText("Caption", "Caption");
        Label->setText(ToQt(Caption));
        Label->adjustSize();
    }
    void SaveProperties() override { WriteText("Caption", Caption); }

    QLabel* Label = nullptr;
    std::string Caption;
};

// A button running the command named by its Source.
class TFrameCanvasTestButton : public TFrameCanvas {
    Q_OBJECT
public:
    // A command item: a click passes Source to RunEvent, which commits, runs and refreshes as the
    // event tests show; for this SourceKind an unresolved Source is not recorded in VarNotFound.
    explicit TFrameCanvasTestButton(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasTestButton")
    {
        SourceKind = 2;
        Button = new QPushButton(this);
        SetInnerControl(Button);
        connect(Button, &QPushButton::clicked, this, [this] { RunEvent(Source); });
    }
    void LoadProperties() override
    {
        Caption = ReadText("Caption", "Button");
        Button->setText(ToQt(Caption));
    }
    void SaveProperties() override { WriteText("Caption", Caption); }

    QPushButton* Button = nullptr;
    std::string Caption;
};

// A caption drawn on the frame: its sub-items sit in the frame itself.
class TFrameCanvasTestLabel : public TFrameCanvas {
    Q_OBJECT
public:
    // RealMouseMovesOverInnerControlsHoverAndGrab uses this kind: moves over the label still hover
    // and drag the item.
    explicit TFrameCanvasTestLabel(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasTestLabel")
    {
        SourceKind = 3;
        InnerWindowed = false;
        Label = new QLabel(QStringLiteral("Oil pressure"), this);
        SetInnerControl(Label);
    }
    void LoadProperties() override {}
    void SaveProperties() override {}

    QLabel* Label = nullptr;
};

// A container showing each sub-item on a tab of its own.
class TFrameCanvasTestPages : public TFrameCanvas {
    Q_OBJECT
public:
    // A tab container: the QTabWidget is the inner control, and AddItem gives each sub-item a tab
    // of its own.
    explicit TFrameCanvasTestPages(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasTestPages")
    {
        Tabs = new QTabWidget(this);
        SetInnerControl(Tabs);
    }
    void LoadProperties() override {}
    void SaveProperties() override {}
    // After the base call, each sub-item gets a new tab sheet titled by the tab count before
    // adding (0, then 1, ...), is moved into that sheet and is docked alClient so it fills it.
    void AddItem(TFrameCanvas* item) override
    {
        TFrameCanvas::AddItem(item);
        auto* sheet = new TTabSheet;
        Tabs->addTab(sheet, QString::number(Tabs->count()));
        item->setParent(sheet);
        item->Align = alClient;
        item->show();
    }

    QTabWidget* Tabs = nullptr;
};

namespace {

// Registers each kind with its class name, Add-menu group and menu text; the entry with no name
// and no factory becomes the "-" separator between Test Panel and Test Button, and
// "Custom/Obsolete" puts Test Pages in an Obsolete submenu of Custom.
void RegisterTestKinds()
{
    RegisterCanvasKind({"TFrameCanvasTestPanel", "Standard", "Test Panel",
                        [](QWidget* o) -> TFrameCanvas* { return new TFrameCanvasTestPanel(o); }});
    RegisterCanvasKind({"", "Standard", "-", nullptr});
    RegisterCanvasKind({"TFrameCanvasTestButton", "Standard", "Test Button",
                        [](QWidget* o) -> TFrameCanvas* { return new TFrameCanvasTestButton(o); }});
    RegisterCanvasKind({"TFrameCanvasTestEdit", "Standard", "Test Edit",
                        [](QWidget* o) -> TFrameCanvas* { return new TFrameCanvasTestEdit(o); }});
    RegisterCanvasKind({"TFrameCanvasTestLabel", "Standard", "Test Label",
                        [](QWidget* o) -> TFrameCanvas* { return new TFrameCanvasTestLabel(o); }});
    RegisterCanvasKind({"TFrameCanvasTestPages", "Custom/Obsolete", "Test Pages",
                        [](QWidget* o) -> TFrameCanvas* { return new TFrameCanvasTestPages(o); }});
}

// Every call leaves "Name(args);" in Calls.
const char* const kScript = R"(
string Calls = "";
bool Go(variant a) { Calls = Calls + "Go(" + a + ");"; return true; }
bool Ping() { Calls = Calls + "Ping();"; return true; }
bool Fails() { throw "Pump stalled"; }
)";

// Stores a script as a UINT8 array variable with one element per character, e.g. a 12-character
// text gives count 12 and bytes 0 to 11, and then marks it defined.
void AddScript(TDbNode& node, const std::string& name, const std::string& text)
{
    auto* var = new TDbVar(name);
    node.Add(var);
    var->SetType("UINT8");
    var->SetCount(static_cast<std::int64_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i)
        var->SetByte(static_cast<int>(i), static_cast<std::uint8_t>(text[i]));
    var->SetUndefined(false);
}

// Objects queued with deleteLater are freed only when DeferredDelete events are sent; flushing
// them lets QPointer checks see freed items and lets TearDown free them before the module goes.
void ProcessDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The names of a node's children, in order.
std::vector<std::string> ChildNames(const TDbNode* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->Count(); ++i)
        names.push_back(node->Items(i)->Name());
    return names;
}

// Each test gets a module holding Speed (UINT16, 50) under /DATA/CALIBRATION, Rpm (UINT16, 800)
// under /DATA/MONITORING, a service named Start whose command is Go(*), and an empty /CANVAS
// branch for page nodes.
class FrameCanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestKinds();
        // Fixes the decimal separator so numbers are written and read with '.', e.g.
        // "33.3333320617676" in RatioAndAbsoluteConvertTheStoredPlacement.
        SetDecimalSeparator('.');
        // The event runner uses this global's busy flag; a fresh one per test means no test starts
        // with the flag taken.
        GlobalThreadSafe = new TThreadSafe;
        Module = new TECU;
        // Paired with the Release in TearDown.
        Module->AddRef();
        TDbNode* data = Module->AddNode("DATA");
        TDbNode* cal = data->AddNode("CALIBRATION");
        auto* speed = new TDbVar("Speed");
        speed->SetType("UINT16");
        speed->SetCount(1);
        cal->Add(speed);
        // Type and count are set before the value is written.
        speed->SetFloat(0, 50, false);
        TDbNode* mon = data->AddNode("MONITORING");
        auto* rpm = new TDbVar("Rpm");
        rpm->SetType("UINT16");
        rpm->SetCount(1);
        mon->Add(rpm);
        rpm->SetFloat(0, 800, false);
        TDbNode* service = Module->AddNode("SERVICES")->AddNode("SERVICE");
        // EventRunsTheCommandWithTheTag runs this service as Start(3), which becomes Go(3).
        service->AddNode("NAME", "Start");
        service->AddNode("CMD", "Go(*)");
        Canvas = Module->AddNode("CANVAS");
        Module->Reindex();
    }
    void TearDown() override
    {
        // Page goes before Host: as a tab it is a child of the host, and deleting the host first
        // would delete the page under the unique_ptr, which would then delete it a second time.
        Page.reset();
        Host.reset();
        // Flushes deferred deletions while the module still exists, then drops the module and the
        // global, and resets the unknown-kind flag that a started page may have set.
        ProcessDeletes();
        Module->Release();
        delete GlobalThreadSafe;
        GlobalThreadSafe = nullptr;
        UnknownItemFound = false;
    }

    // A page node under "/CANVAS" holding the given elements.
    TDbNode* AddPageNode(const std::string& elements)
    {
        // Wraps the elements in a ROOT and a TFrameCanvas element, loads that text into a scratch
        // tree and moves its first child, the page node, under /CANVAS; each call appends another
        // page.
        TDbTree source("");
        LoadTreeText(source, "<ROOT><TFrameCanvas>" + elements + "</TFrameCanvas></ROOT>");
        TDbNode* page = source.Items(0);
        Canvas->Add(page);
        Module->Reindex();
        return page;
    }

    // A new page shown as the first tab of a host.
    QTabWidget& HostedPage()
    {
        // Host and page are both replaced; with the page as tab 0, tests can read the caption that
        // Start puts on the tab.
        Host = std::make_unique<QTabWidget>();
        Page = std::make_unique<TFrameCanvas>();
        Host->addTab(Page.get(), "x");
        return *Host;
    }

    // Builds and starts a page of the given size over the node.
    TFrameCanvas* StartPage(TDbNode* node, int width = 406, int height = 306, bool editing = false)
    {
        // Assigning a new page destroys the previous one and its items; their nodes stay in the
        // document.
        Page = std::make_unique<TFrameCanvas>();
        Page->resize(width, height);
        // Shown (off screen), so that resizing reaches the page at once.
        Page->show();
        // Every page started here passes true as the last argument; the bare page in
        // PopupEntriesFollowModeNodeAndParent passes false and offers no Editing Mode entry.
        Page->SetDocument(Module, node, editing, true);
        Page->Start();
        return Page.get();
    }

    void LoadScripts()
    {
        // The Db script goes into the second node and cfg stays empty; a failed load prints the
        // module's error text.
        TDbNode cfg("SCRIPTS"), db("SCRIPTS");
        AddScript(db, "Db", kScript);
        ASSERT_TRUE(Module->LoadScripts(&cfg, &db)) << Module->ErrorText();
    }
    // Reads the Calls string, where each function in kScript logs its call.
    std::string Calls() { return Module->DbScript->GetVariable("Calls").ToString(); }

    template <class T>
    T* ItemAt(std::size_t i, TFrameCanvas* parent = nullptr)
    {
        TFrameCanvas* p = parent ? parent : Page.get();
        // Null both for an index past the end and for an item of another kind, so one ASSERT_TRUE
        // catches either case.
        return i < p->SubItems.size() ? dynamic_cast<T*>(p->SubItems[i]) : nullptr;
    }

    TECU* Module = nullptr;
    TDbNode* Canvas = nullptr;
    std::unique_ptr<QTabWidget> Host; // goes after the page
    std::unique_ptr<TFrameCanvas> Page;
};

const char* const kEditAt =
    "<TFrameCanvasTestEdit><Left>50</Left><Top>40</Top><Width>100</Width><Height>60</Height>"
    "<Source>/DATA/CALIBRATION/Speed</Source></TFrameCanvasTestEdit>";

} // namespace

// ---- Building from the node ----------------------------------------------------------

TEST_F(FrameCanvasTest, StartBuildsSubItemsFromTheNodeInOrder)
{
    // Two top-level items in node order, a panel holding an edit and then a button; the page's own
    // Width element between them is one of the layout properties a page ignores.
    TDbNode* node = AddPageNode(
        "<TabCaption>Engine</TabCaption>"
        "<TFrameCanvasTestPanel><Caption>Outer</Caption><Left>5</Left><Top>6</Top><Width>200</Width><Height>150</Height>"
        "  <TFrameCanvasTestEdit><Left>10</Left><Top>30</Top><Width>80</Width><Height>22</Height>"
        "    <Source>/DATA/CALIBRATION/Speed</Source><Tag>T1</Tag><Hint>h</Hint></TFrameCanvasTestEdit>"
        "</TFrameCanvasTestPanel>"
        "<Width>999</Width>"
        "<TFrameCanvasTestButton><Caption>Go</Caption><Left>220</Left><Top>10</Top><Width>90</Width><Height>30</Height>"
        "<Source>Start</Source></TFrameCanvasTestButton>");
    QTabWidget& host = HostedPage();
    host.resize(500, 400);
    Page->SetDocument(Module, node, false, true);
    Page->Start();

    // The TabCaption element ends up as the host tab's text.
    EXPECT_EQ(host.tabText(0), "Engine");
    ASSERT_EQ(Page->SubItems.size(), 2u);
    auto* panel = ItemAt<TFrameCanvasTestPanel>(0);
    auto* button = ItemAt<TFrameCanvasTestButton>(1);
    ASSERT_TRUE(panel && button);
    EXPECT_EQ(panel->Caption, "Outer");
    EXPECT_EQ(panel->geometry(), QRect(5, 6, 200, 150));
    EXPECT_EQ(panel->ParentItem, Page.get());
    EXPECT_EQ(button->Caption, "Go");
    EXPECT_EQ(button->Source, "Start");
    // A service is no variable: quietly unbound, nothing recorded.
    EXPECT_EQ(button->BoundVar, nullptr);
    EXPECT_FALSE(Module->VarNotFound);

    ASSERT_EQ(panel->SubItems.size(), 1u);
    auto* edit = ItemAt<TFrameCanvasTestEdit>(0, panel);
    ASSERT_TRUE(edit);
    // Sub-items live in the container's inner control.
    EXPECT_EQ(edit->parentWidget(), panel->InnerControl);
    EXPECT_EQ(edit->geometry(), QRect(10, 30, 80, 22));
    EXPECT_EQ(edit->Tag, "T1");
    EXPECT_EQ(edit->Hint, "h");
    // The source resolves to the Speed variable, and the box shows its value 50 from the refresh
    // that Start makes.
    EXPECT_EQ(edit->BoundVar, Module->GetVar("/DATA/CALIBRATION/Speed"));
    EXPECT_EQ(edit->Edit->text(), "50");
    // Start ran StartItem once for the nested item too.
    EXPECT_EQ(edit->Starts, 1);
    EXPECT_TRUE(edit->Editable);
    EXPECT_FALSE(edit->isHidden());
    // The inner control fills the frame inside the border.
    EXPECT_EQ(edit->Edit->geometry(), QRect(3, 3, 74, 16));
}

// Two pages on one host: only the current tab is visible after Start, yet the second page's item
// is not hidden, so switching to that tab is enough to show it.
TEST_F(FrameCanvasTest, StartingAPageOnAHiddenTabLeavesItHidden)
{
    TDbNode* first = AddPageNode(kEditAt);
    TDbNode* second = AddPageNode(kEditAt);
    QTabWidget& host = HostedPage();
    TFrameCanvas other;
    host.addTab(&other, "y");
    host.show();
    Page->SetDocument(Module, first, false, true);
    other.SetDocument(Module, second, false, true);
    Page->Start();
    other.Start();
    EXPECT_TRUE(Page->isVisible());
    EXPECT_FALSE(other.isVisible());
    ASSERT_EQ(other.SubItems.size(), 1u);
    EXPECT_FALSE(other.SubItems[0]->isHidden());
    host.setCurrentIndex(1);
    EXPECT_TRUE(other.SubItems[0]->isVisible());
    EXPECT_FALSE(Page->isVisible());
}

// Without a TabCaption the tab reads "Canvas", and SaveProperties writes that value into the node.
TEST_F(FrameCanvasTest, PageWithoutCaptionShowsCanvasAndStoresIt)
{
    TDbNode* node = AddPageNode("");
    QTabWidget& host = HostedPage();
    Page->SetDocument(Module, node, false, true);
    Page->Start();
    EXPECT_EQ(host.tabText(0), "Canvas");
    Page->SaveProperties();
    EXPECT_EQ(node->ReadString("TabCaption", ""), "Canvas");
}

// Each odd element comes before kEditAt and the page is still built with just the edit; only the
// first two names set UnknownItemFound, while the other three are skipped with no report.
TEST_F(FrameCanvasTest, UnknownKindsAreReportedAndSkipped)
{
    struct TCase {
        const char* Element;
        bool Flag;
    };
    const TCase cases[] = {
        {"TFrameCanvasNoSuchKind", true},
        {"TFrameCanvas", true},
        // Names are compared with their letter case: no kind, and no report.
        {"tframecanvastestedit", false},
        {"TFrameCanvaX", false},
        {"Caption", false},
    };
    for (const TCase& c : cases) {
        UnknownItemFound = false;
        TDbNode* node = AddPageNode(std::string("<") + c.Element + "><Width>20</Width></" + c.Element + ">" + kEditAt);
        StartPage(node);
        EXPECT_EQ(UnknownItemFound, c.Flag) << c.Element;
        // The rest of the page is built.
        ASSERT_EQ(Page->SubItems.size(), 1u) << c.Element;
        EXPECT_NE(ItemAt<TFrameCanvasTestEdit>(0), nullptr);
    }
}

TEST_F(FrameCanvasTest, CommonPropertiesOfTheNode)
{
    struct TCase {
        const char* Props;
        QRect Expected;
        TAlign Align;
    };
    // Page 406 x 306: inner area 400 x 300. The edit kind has no minimum
    // size, the panel kind the usual 10 x 10.
    const TCase cases[] = {
        {"<Left>10</Left><Top>20</Top><Width>30</Width><Height>40</Height>", QRect(10, 20, 30, 40), alNone},
        // Negative positions become 0; sizes below 5 become 0.
        {"<Left>-5</Left><Top>-1</Top><Width>4</Width><Height>3</Height>", QRect(0, 0, 0, 0), alNone},
        // Not a number: the current value (the form's 278 x 234 at 0, 0).
        {"<Left>x</Left><Top></Top><Width>1.5</Width><Height>40</Height>", QRect(0, 0, 278, 40), alNone},
        // TopRatio below 0.1 leaves Top to its pixels; 12.5 % places it.
        {"<Top>33</Top><TopRatio>0.05</TopRatio><Left>1</Left><Width>20</Width><Height>20</Height>",
         QRect(1, 33, 20, 20), alNone},
        {"<Top>33</Top><TopRatio>12.5</TopRatio><Left>1</Left><Width>20</Width><Height>20</Height>",
         QRect(1, 37, 20, 20), alNone},
        // Ratios are read with "," too.
        {"<Left>0</Left><Top>0</Top><WidthRatio>50,0</WidthRatio><HeightRatio>10</HeightRatio>",
         QRect(0, 0, 200, 30), alNone},
        // A stored 0.1 is just above 0.1 as a 32-bit value: applied.
        {"<Left>50</Left><LeftRatio>0.1</LeftRatio><Top>0</Top><Width>20</Width><Height>20</Height>",
         QRect(0, 0, 20, 20), alNone},
        {"<Left>50</Left><LeftRatio>0.09</LeftRatio><Top>0</Top><Width>20</Width><Height>20</Height>",
         QRect(50, 0, 20, 20), alNone},
        // Docking, in any letter case; alClient ignores positions and ratios.
        {"<Align>ALCLIENT</Align><Left>10</Left><Top>10</Top><WidthRatio>10</WidthRatio>", QRect(0, 0, 406, 306),
         alClient},
        {"<Align>alTop</Align><Left>10</Left><Top>10</Top><Width>10</Width><Height>25</Height>",
         QRect(0, 0, 406, 25), alTop},
        {"<Align>albottom</Align><Height>25</Height>", QRect(0, 281, 406, 25), alBottom},
        {"<Align>Client</Align><Left>7</Left><Top>8</Top><Width>9</Width><Height>10</Height>",
         QRect(7, 8, 9, 10), alNone},
    };
    for (const TCase& c : cases) {
        TDbNode* node = AddPageNode(std::string("<TFrameCanvasTestEdit>") + c.Props + "</TFrameCanvasTestEdit>");
        StartPage(node);
        auto* item = ItemAt<TFrameCanvasTestEdit>(0);
        ASSERT_TRUE(item) << c.Props;
        // Ratios are percents of the 400 x 300 inner area: TopRatio 12.5 gives 37.5, shown as 37,
        // WidthRatio 50 gives 200, HeightRatio 10 gives 30 and LeftRatio 0.1 gives 0.4, shown as
        // 0. Docking uses the whole 406 x 306 page, so alBottom puts a 25-high item at 306 - 25 =
        // 281, and "Client" without the "al" stays alNone.
        EXPECT_EQ(item->geometry(), c.Expected) << c.Props;
        EXPECT_EQ(item->Align, c.Align) << c.Props;
    }

    // The minimum size of a kind applies to what is stored.
    TDbNode* node = AddPageNode("<TFrameCanvasTestPanel><Width>4</Width><Height>4</Height></TFrameCanvasTestPanel>");
    // Stored as 4 x 4, shown at the panel kind's minimum of 10 x 10.
    StartPage(node);
    ASSERT_TRUE(ItemAt<TFrameCanvasTestPanel>(0));
    EXPECT_EQ(ItemAt<TFrameCanvasTestPanel>(0)->size(), QSize(10, 10));
}

TEST_F(FrameCanvasTest, PageIgnoresLayoutProperties)
{
    // A page node's Left, Top, Width and Align are not applied: the page keeps the size StartPage
    // gave it and stays alNone.
    TDbNode* node = AddPageNode("<Left>50</Left><Top>50</Top><Width>20</Width><Align>alClient</Align>");
    StartPage(node, 300, 200);
    EXPECT_EQ(Page->size(), QSize(300, 200));
    EXPECT_EQ(Page->Align, alNone);
}

TEST_F(FrameCanvasTest, LoudAndQuietSourceLookups)
{
    // A variable kind records the unresolved path; a command kind does not.
    TDbNode* node = AddPageNode("<TFrameCanvasTestButton><Source>NoSuchService</Source></TFrameCanvasTestButton>");
    StartPage(node);
    // The quiet lookup done for the command does not leave the module in quiet mode.
    EXPECT_FALSE(Module->VarNotFound);
    EXPECT_FALSE(Module->Quiet);
    node = AddPageNode("<TFrameCanvasTestEdit><Source>/DATA/NoSuchVar</Source></TFrameCanvasTestEdit>");
    StartPage(node);
    EXPECT_TRUE(Module->VarNotFound);
    EXPECT_EQ(ItemAt<TFrameCanvasTestEdit>(0)->BoundVar, nullptr);
}

// ---- Layout ---------------------------------------------------------------------------

TEST_F(FrameCanvasTest, RatiosFollowTheParentAndMoveOnlyFromThreePixels)
{
    TDbNode* node = AddPageNode(
        "<TFrameCanvasTestEdit><WidthRatio>50</WidthRatio><HeightRatio>20</HeightRatio>"
        "<LeftRatio>25</LeftRatio><TopRatio>10</TopRatio></TFrameCanvasTestEdit>");
    StartPage(node);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);
    // 25 % of 400 is 100 across and 10 % of 300 is 30 down; 50 % and 20 % give 200 x 60.
    EXPECT_EQ(item->geometry(), QRect(100, 30, 200, 60));

    // A 606-wide page has a 600 inner width: 150 across and 300 wide, while the heights keep their
    // 300 basis.
    Page->resize(606, 306);
    EXPECT_EQ(item->geometry(), QRect(150, 30, 300, 60));

    // 2 pixels off: left alone; 3 pixels off: placed again.
    item->resize(298, 58);
    Page->ApplyRatios();
    EXPECT_EQ(item->size(), QSize(298, 58));
    item->resize(297, 57);
    Page->ApplyRatios();
    EXPECT_EQ(item->size(), QSize(300, 60));
}

TEST_F(FrameCanvasTest, RatioAndAbsoluteConvertTheStoredPlacement)
{
    TDbNode* node = AddPageNode(
        "<TFrameCanvasTestEdit><Left>0</Left><Top>150</Top><Width>100</Width><Height>30</Height></TFrameCanvasTestEdit>");
    StartPage(node, 306, 306);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);
    // Stores the placement as percents of the 300 x 300 inner area: 100 / 300 wide, 30 / 300 = 10
    // high, 150 / 300 = 50 down and 0 across.
    item->Ratio1Click();
    TDbNode* itemNode = item->Node;
    // A 32-bit third of 100, widened and written with 15 digits.
    EXPECT_EQ(itemNode->ReadString("WidthRatio", ""), "33.3333320617676");
    EXPECT_EQ(itemNode->ReadString("HeightRatio", ""), "10");
    EXPECT_EQ(itemNode->ReadString("TopRatio", ""), "50");
    EXPECT_EQ(itemNode->ReadString("LeftRatio", ""), "0");
    // Now it follows the page.
    Page->resize(606, 306);
    // 33.33 % of the new 600 inner width gives 200.
    EXPECT_EQ(item->width(), 200);

    // Absolute zeroes the ratios, so shrinking the page back leaves the width at 200.
    item->Absolute1Click();
    EXPECT_EQ(itemNode->ReadString("WidthRatio", ""), "0");
    Page->resize(306, 306);
    EXPECT_EQ(item->width(), 200);

    // The page has no parent item: nothing to convert against.
    Page->Ratio1Click();
    EXPECT_EQ(Page->WidthRatio, 0.0f);
}

TEST_F(FrameCanvasTest, ContentSizeCoversTheSubItems)
{
    TDbNode* node = AddPageNode(std::string(kEditAt) +
                                "<TFrameCanvasTestEdit><Left>10</Left><Top>200</Top><Width>30</Width><Height>20</Height>"
                                "</TFrameCanvasTestEdit>");
    StartPage(node);
    int w = 0, h = 0;
    Page->GetContentSize(w, h);
    // The rightmost edge is 50 + 100 = 150 and the lowest 200 + 20 = 220, each plus 6 for the
    // border on both sides.
    EXPECT_EQ(w, 150 + 6);
    EXPECT_EQ(h, 220 + 6);
}

// ---- Refresh and commit ------------------------------------------------------------------

TEST_F(FrameCanvasTest, RefreshShowsNewValuesAndNeverWritesBack)
{
    TDbNode* node = AddPageNode(kEditAt);
    StartPage(node);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);
    // Start already made one refresh, with stamp 0.
    EXPECT_EQ(item->Stamps, std::vector<std::uint64_t>{0});

    Module->SetFloat("/DATA/CALIBRATION/Speed", 120);
    // The stamp passed to Refresh reaches each item.
    Page->Refresh(12345);
    EXPECT_EQ(item->Edit->text(), "120");
    EXPECT_EQ(item->Stamps.back(), 12345u);
    // The program's own update is no user input.
    EXPECT_FALSE(item->EditPending);
    Page->CommitEdits();
    EXPECT_EQ(Module->GetText("/DATA/CALIBRATION/Speed"), "120");

    // An unbound page ignores the passes.
    const std::size_t refreshes = item->Stamps.size();
    Page->Document = nullptr;
    Page->Refresh(1);
    EXPECT_EQ(item->Stamps.size(), refreshes);
}

TEST_F(FrameCanvasTest, CommitWritesWhatTheUserTyped)
{
    TDbNode* node = AddPageNode(kEditAt);
    StartPage(node);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);
    item->Edit->selectAll();
    // keyClicks types as a user would, so textEdited fires and marks the input pending.
    QTest::keyClicks(item->Edit, "77");
    EXPECT_TRUE(item->EditPending);
    // A refresh keeps the pending input on screen.
    Page->Refresh(5);
    EXPECT_EQ(item->Edit->text(), "77");
    // The refresh wrote nothing to the document.
    EXPECT_EQ(Module->GetText("/DATA/CALIBRATION/Speed"), "50");

    Page->CommitEdits();
    EXPECT_EQ(Module->GetText("/DATA/CALIBRATION/Speed"), "77");
    EXPECT_FALSE(item->EditPending);
    EXPECT_FALSE(Page->EditPending);

    // In editing mode input is not written.
    Page->SetEditingMode(true, true);
    // Editing mode makes items non-editable, so CommitEdits below skips the write.
    EXPECT_FALSE(item->Editable);
    item->Edit->selectAll();
    QTest::keyClicks(item->Edit, "99");
    Page->CommitEdits();
    EXPECT_EQ(Module->GetText("/DATA/CALIBRATION/Speed"), "77");
    Page->SetEditingMode(false, true);
    EXPECT_TRUE(item->Editable);
}

// ---- Event runner ----------------------------------------------------------------------

TEST_F(FrameCanvasTest, EventRunsTheCommandWithTheTag)
{
    LoadScripts();
    TDbNode* node = AddPageNode(
        "<TFrameCanvasTestButton><Source>Go</Source><Tag>7</Tag></TFrameCanvasTestButton>"
        "<TFrameCanvasTestButton><Source>Ping</Source></TFrameCanvasTestButton>"
        "<TFrameCanvasTestButton><Source>Start(3)</Source></TFrameCanvasTestButton>");
    StartPage(node);
    // Records message boxes rather than showing them; a count of 0 at the end means no event
    // reported an error.
    TDialogRecorder dialogs;
    for (std::size_t i = 0; i < 3; ++i)
        ItemAt<TFrameCanvasTestButton>(i)->Button->click();
    // Blank form with the Tag; the name alone; a service with its argument.
    EXPECT_EQ(Calls(), "Go(7);Ping();Go(3);");
    EXPECT_EQ(dialogs.Count(), 0);
    // The busy flag is released after each event.
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());
}

// Typed input is committed before the command runs, and afterwards the whole page gets a refresh
// with stamp 0, so the second box bound to the same variable also shows 64.
TEST_F(FrameCanvasTest, EventCommitsFirstAndRefreshesThePageAfter)
{
    LoadScripts();
    TDbNode* node = AddPageNode(std::string(kEditAt) +
                                "<TFrameCanvasTestEdit><Source>/DATA/CALIBRATION/Speed</Source></TFrameCanvasTestEdit>"
                                "<TFrameCanvasTestButton><Source>Ping</Source></TFrameCanvasTestButton>");
    StartPage(node);
    auto* typed = ItemAt<TFrameCanvasTestEdit>(0);
    auto* other = ItemAt<TFrameCanvasTestEdit>(1);
    typed->Edit->selectAll();
    QTest::keyClicks(typed->Edit, "64");
    const std::size_t refreshes = other->Stamps.size();
    ItemAt<TFrameCanvasTestButton>(2)->Button->click();
    EXPECT_EQ(Module->GetText("/DATA/CALIBRATION/Speed"), "64");
    // The whole page got a full refresh: the other box shows the value.
    EXPECT_EQ(other->Stamps.size(), refreshes + 1);
    EXPECT_EQ(other->Stamps.back(), 0u);
    EXPECT_EQ(other->Edit->text(), "64");
}

// kScript's Fails throws: the runner shows the thrown text in a critical box titled "Error", still
// refreshes the page once and releases the busy flag.
TEST_F(FrameCanvasTest, FailedEventShowsTheErrorAndStillRefreshes)
{
    LoadScripts();
    TDbNode* node = AddPageNode(std::string(kEditAt) +
                                "<TFrameCanvasTestButton><Source>Fails</Source></TFrameCanvasTestButton>");
    StartPage(node);
    auto* edit = ItemAt<TFrameCanvasTestEdit>(0);
    const std::size_t refreshes = edit->Stamps.size();
    TDialogRecorder dialogs;
    ItemAt<TFrameCanvasTestButton>(1)->Button->click();
    ASSERT_EQ(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Caption, "Error");
    EXPECT_EQ(dialogs.Last().Icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.Last().Text, "Pump stalled");
    EXPECT_EQ(edit->Stamps.size(), refreshes + 1);
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());
}

// Notes what the main window shows while a box is up.
class TStatusWatcher : public TDialogRecorder {
public:
    // Samples the status bar's first panel and the override cursor at the moment a box is shown,
    // which here is while the failing command is still inside the event runner.
    QMessageBox::StandardButton Message(const TMessageRequest& request) override
    {
        StatusText = FindStatusBar() ? FindStatusBar()->PanelText(0) : QString();
        const QCursor* cursor = QApplication::overrideCursor();
        Hourglass = cursor && cursor->shape() == Qt::WaitCursor;
        return TDialogRecorder::Message(request);
    }
    QString StatusText;
    bool Hourglass = false;
};

// While the command runs, the panel shows "Execute" with the command and its tag, and a wait
// cursor is set; both are undone after the event, leaving the panel at "Ready".
TEST_F(FrameCanvasTest, EventShowsTheCommandInTheStatusBarWhileItRuns)
{
    LoadScripts();
    TDbNode* node = AddPageNode("<TFrameCanvasTestButton><Source>Fails</Source><Tag>a b</Tag></TFrameCanvasTestButton>");
    StartPage(node);
    TStatusBar bar;
    bar.AddPanel();
    bar.SetPanelText(0, "Ready");
    // Cleared right after the click, since this bar lives only in this test.
    SetMainStatusBar(&bar);
    TStatusWatcher watcher;
    ItemAt<TFrameCanvasTestButton>(0)->Button->click();
    SetMainStatusBar(nullptr);
    ASSERT_EQ(watcher.Count(), 1);
    EXPECT_EQ(watcher.StatusText, "Execute Fails a b");
    EXPECT_TRUE(watcher.Hourglass);
    EXPECT_EQ(bar.PanelText(0), "Ready");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FrameCanvasTest, EventWhileBusyIsDropped)
{
    LoadScripts();
    TDbNode* node = AddPageNode(std::string(kEditAt) +
                                "<TFrameCanvasTestButton><Source>Ping</Source></TFrameCanvasTestButton>");
    StartPage(node);
    auto* edit = ItemAt<TFrameCanvasTestEdit>(0);
    edit->Edit->selectAll();
    QTest::keyClicks(edit->Edit, "88");
    const std::size_t refreshes = edit->Stamps.size();
    TDialogRecorder dialogs;
    // Takes the busy flag the way a running event would hold it.
    ASSERT_TRUE(GlobalThreadSafe->BeginBusy(false));
    ItemAt<TFrameCanvasTestButton>(1)->Button->click();
    // No command, no commit, no refresh, no message; the flag stays taken.
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(Module->GetText("/DATA/CALIBRATION/Speed"), "50");
    EXPECT_EQ(edit->Stamps.size(), refreshes);
    EXPECT_EQ(dialogs.Count(), 0);
    EXPECT_TRUE(GlobalThreadSafe->IsBusy());
    GlobalThreadSafe->EndBusy();

    // Unbound: nothing at all.
    Page->SetDocument(nullptr, nullptr, false, true);
    Page->RunEvent("Ping");
    EXPECT_EQ(Calls(), "");
}

// ---- Design mode -------------------------------------------------------------------------

TEST_F(FrameCanvasTest, HoverChoosesTheGrabByTheMousePosition)
{
    TDbNode* node = AddPageNode(kEditAt); // item at (50, 40), 100 x 60
    StartPage(node, 406, 306, true);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);
    struct TCase {
        int X, Y;
        std::uint8_t Grab;
        Qt::CursorShape Cursor;
    };
    const TCase cases[] = {
        // Left and top grips are 3 pixels wide, right and bottom ones 6.
        {50, 70, TFrameCanvas::GrabLeft, Qt::SizeHorCursor},
        {52, 70, TFrameCanvas::GrabLeft, Qt::SizeHorCursor},
        {53, 70, TFrameCanvas::GrabMove, Qt::ArrowCursor},
        {143, 70, TFrameCanvas::GrabMove, Qt::ArrowCursor},
        {144, 70, TFrameCanvas::GrabRight, Qt::SizeHorCursor},
        {149, 70, TFrameCanvas::GrabRight, Qt::SizeHorCursor},
        {100, 42, TFrameCanvas::GrabTop, Qt::SizeVerCursor},
        {100, 43, TFrameCanvas::GrabMove, Qt::ArrowCursor},
        {100, 93, TFrameCanvas::GrabMove, Qt::ArrowCursor},
        {100, 94, TFrameCanvas::GrabBottom, Qt::SizeVerCursor},
        // The right grip wins in the corner.
        {149, 41, TFrameCanvas::GrabRight, Qt::SizeHorCursor},
        {150, 70, TFrameCanvas::GrabNone, Qt::ArrowCursor},
        {10, 10, TFrameCanvas::GrabNone, Qt::ArrowCursor},
    };
    // With the item spanning 50 to 149 across and 40 to 99 down, the left grip covers x 50 to 52
    // and the right one 144 to 149 (150 - 6); the top grip covers y 40 to 42 and the bottom one 94
    // to 99.
    for (const TCase& c : cases) {
        Page->FrameMouseMove(Page.get(), Qt::NoButton, c.X, c.Y);
        EXPECT_EQ(item->GrabMode, c.Grab) << c.X << "," << c.Y;
        EXPECT_EQ(item->cursor().shape(), c.Cursor) << c.X << "," << c.Y;
        EXPECT_EQ(item->MouseInside, c.X >= 50 && c.X < 150 && c.Y >= 40 && c.Y < 100) << c.X << "," << c.Y;
    }
    // The page itself is never grabbed.
    EXPECT_EQ(Page->GrabMode, TFrameCanvas::GrabNone);

    // Outside editing mode nothing is grabbed.
    Page->SetEditingMode(false, true);
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 100, 70);
    EXPECT_EQ(item->GrabMode, TFrameCanvas::GrabNone);
}

TEST_F(FrameCanvasTest, DraggingMovesAndResizesAndStoresEveryStep)
{
    TDbNode* node = AddPageNode(kEditAt);
    StartPage(node, 406, 306, true);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);
    TDbNode* itemNode = item->Node;

    Page->FrameMouseMove(Page.get(), Qt::NoButton, 100, 70);
    ASSERT_EQ(item->GrabMode, TFrameCanvas::GrabMove);
    // Moving by (10, 5) with the left button shifts the item from (50, 40) to (60, 45) and stores
    // Left and Top at once.
    Page->FrameMouseMove(Page.get(), Qt::LeftButton, 110, 75);
    EXPECT_EQ(item->geometry(), QRect(60, 45, 100, 60));
    EXPECT_EQ(itemNode->ReadString("Left", ""), "60");
    EXPECT_EQ(itemNode->ReadString("Top", ""), "45");
    // The kind's own properties are stored as well.
    EXPECT_EQ(itemNode->ReadString("Hint", ""), "none");
    // The drag keeps its mode when the mouse leaves the item.
    Page->FrameMouseMove(Page.get(), Qt::LeftButton, 310, 205);
    EXPECT_EQ(item->geometry(), QRect(260, 175, 100, 60));
    EXPECT_EQ(itemNode->ReadString("Left", ""), "260");
    // The right button alone ends it.
    Page->FrameMouseMove(Page.get(), Qt::RightButton, 300, 200);
    EXPECT_EQ(item->GrabMode, TFrameCanvas::GrabNone);
    EXPECT_EQ(item->geometry(), QRect(260, 175, 100, 60));

    // Left edge: the left side follows, the right side stays.
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 261, 200);
    ASSERT_EQ(item->GrabMode, TFrameCanvas::GrabLeft);
    // Dragging the left grip 10 to the left turns left 260 into 250 and width 100 into 110.
    Page->FrameMouseMove(Page.get(), Qt::LeftButton, 251, 200);
    EXPECT_EQ(item->geometry(), QRect(250, 175, 110, 60));
    // Bottom edge.
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 300, 233);
    ASSERT_EQ(item->GrabMode, TFrameCanvas::GrabBottom);
    Page->FrameMouseMove(Page.get(), Qt::LeftButton, 300, 253);
    EXPECT_EQ(item->geometry(), QRect(250, 175, 110, 80));
    EXPECT_EQ(itemNode->ReadString("Height", ""), "80");
    EXPECT_EQ(itemNode->ReadString("Width", ""), "110");

    // The stored placement is what the page is rebuilt from.
    Page->Start();
    ASSERT_TRUE(ItemAt<TFrameCanvasTestEdit>(0));
    EXPECT_EQ(ItemAt<TFrameCanvasTestEdit>(0)->geometry(), QRect(250, 175, 110, 80));
}

TEST_F(FrameCanvasTest, MouseMovesOfTheInnerControlReachTheDesignLogic)
{
    TDbNode* node = AddPageNode(kEditAt);
    StartPage(node, 406, 306, true);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);
    // (10, 10) in the line edit is (63, 53) on the page.
    QMouseEvent hover(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(item->Edit, &hover);
    EXPECT_EQ(item->GrabMode, TFrameCanvas::GrabMove);
    EXPECT_EQ(item->LastX, 63);
    EXPECT_EQ(item->LastY, 53);
    QMouseEvent drag(QEvent::MouseMove, QPointF(15, 12), QPointF(15, 12), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(item->Edit, &drag);
    // The drag from (10, 10) to (15, 12) moves the item by (5, 2), from (50, 40) to (55, 42).
    EXPECT_EQ(item->pos(), QPoint(55, 42));
}

// Real mouse events: a push button and a label take the moves over them, and
// still the item under the mouse is hovered, and a drag started there moves
// the item (the grab mode of the hover before the press).
TEST_F(FrameCanvasTest, RealMouseMovesOverInnerControlsHoverAndGrab)
{
    TDbNode* node = AddPageNode(
        "<TFrameCanvasTestButton><Left>50</Left><Top>40</Top><Width>100</Width><Height>60</Height>"
        "</TFrameCanvasTestButton>"
        "<TFrameCanvasTestLabel><Left>200</Left><Top>40</Top><Width>100</Width><Height>60</Height>"
        "</TFrameCanvasTestLabel>");
    StartPage(node, 406, 306, true);
    // Real mouse events need the window exposed on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Page.get()));
    auto* button = ItemAt<TFrameCanvasTestButton>(0);
    auto* label = ItemAt<TFrameCanvasTestLabel>(1);
    ASSERT_TRUE(button && label);
    struct TCase {
        TFrameCanvas* Item;
        QWidget* Control;
        QPoint Expected;
    };
    const TCase cases[] = {{button, button->Button, QPoint(55, 42)}, {label, label->Label, QPoint(205, 42)}};
    for (const TCase& c : cases) {
        const char* name = c.Item == button ? "button" : "label";
        // Into the middle of the control, from outside the item.
        QTest::mouseMove(Page.get(), QPoint(5, 5));
        QTest::mouseMove(c.Control, QPoint(40, 25));
        EXPECT_EQ(c.Item->Color(), TFrameCanvas::ColorHovered) << name;
        EXPECT_EQ(c.Item->GrabMode, TFrameCanvas::GrabMove) << name;
        // Press, move by (5, 2) and release on the control: the item moves by (5, 2) and keeps its
        // 100 x 60 size.
        QTest::mousePress(c.Control, Qt::LeftButton, Qt::NoModifier, QPoint(40, 25));
        QTest::mouseMove(c.Control, QPoint(45, 27));
        QTest::mouseRelease(c.Control, Qt::LeftButton, Qt::NoModifier, QPoint(45, 27));
        EXPECT_EQ(c.Item->pos(), c.Expected) << name;
        EXPECT_EQ(c.Item->size(), QSize(100, 60)) << name;
    }
}

// Parts an item makes after it was built (generated rows, tab sheets) report
// the moves over them as the first ones do.
TEST_F(FrameCanvasTest, PartsMadeLaterReportTheirMovesToo)
{
    TDbNode* node = AddPageNode("<TFrameCanvasTestPanel><Left>20</Left><Top>20</Top><Width>200</Width>"
                                "<Height>150</Height></TFrameCanvasTestPanel>");
    StartPage(node, 406, 306, true);
    auto* panel = ItemAt<TFrameCanvasTestPanel>(0);
    ASSERT_TRUE(panel && panel->InnerControl);
    auto* row = new QFrame(panel->InnerControl);
    row->setGeometry(10, 40, 120, 40);
    auto* button = new QPushButton(QStringLiteral("Row"), row);
    button->setGeometry(5, 5, 100, 30);
    row->show();
    // The row and button made after Start have mouse tracking, so moves with no button pressed
    // reach them as well.
    EXPECT_TRUE(row->hasMouseTracking());
    EXPECT_TRUE(button->hasMouseTracking());
    QMouseEvent hover(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(button, &hover);
    EXPECT_EQ(panel->Color(), TFrameCanvas::ColorHovered);
    EXPECT_EQ(panel->GrabMode, TFrameCanvas::GrabMove);
    // On the page: 20 + 3 (border) + 10 (row) + 5 (button) + 10 across,
    // 20 + 3 + 40 + 5 + 10 down.
    EXPECT_EQ(panel->LastX, 48);
    EXPECT_EQ(panel->LastY, 78);
}

TEST_F(FrameCanvasTest, HoverColoursTheContainerAndTheItem)
{
    TDbNode* node = AddPageNode(
        "<TFrameCanvasTestPanel><Left>20</Left><Top>20</Top><Width>200</Width><Height>150</Height>"
        "<TFrameCanvasTestEdit><Left>10</Left><Top>10</Top><Width>50</Width><Height>30</Height></TFrameCanvasTestEdit>"
        "</TFrameCanvasTestPanel>");
    StartPage(node, 406, 306, true);
    auto* panel = ItemAt<TFrameCanvasTestPanel>(0);
    ASSERT_TRUE(panel);
    auto* edit = ItemAt<TFrameCanvasTestEdit>(0, panel);
    ASSERT_TRUE(edit);
    // The edit starts at 20 + 3 + 10 = 33 on the page.
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 50, 45);
    EXPECT_EQ(panel->Color(), TFrameCanvas::ColorHoveredParent);
    EXPECT_EQ(edit->Color(), TFrameCanvas::ColorHovered);
    EXPECT_TRUE(panel->ChildHovered);
    // A hovered container is not grabbed; its sub-item is.
    EXPECT_EQ(panel->GrabMode, TFrameCanvas::GrabNone);
    EXPECT_EQ(edit->GrabMode, TFrameCanvas::GrabMove);
    // The page keeps the editing colour while an item on it is hovered.
    EXPECT_EQ(Page->Color(), TFrameCanvas::ColorEditing());

    // (150, 120) lies inside the panel (20 to 219 by 20 to 169) but outside the edit (33 to 82 by
    // 33 to 62), so the panel itself is now the hovered item; (300, 250) is outside both.
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 150, 120);
    EXPECT_EQ(panel->Color(), TFrameCanvas::ColorHovered);
    EXPECT_EQ(edit->Color(), TFrameCanvas::ColorEditing());
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 300, 250);
    EXPECT_EQ(panel->Color(), TFrameCanvas::ColorEditing());

    // Outside editing mode a hover colours nothing.
    Page->SetEditingMode(false, true);
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 50, 45);
    EXPECT_EQ(panel->Color(), TFrameCanvas::ColorNormal());
    EXPECT_EQ(edit->Color(), TFrameCanvas::ColorNormal());
}

// Only the current tab's sub-item takes part in hover handling: the item on the hidden tab keeps
// its marker LastX and holds no grab.
TEST_F(FrameCanvasTest, ItemsOnHiddenTabsAreLeftAlone)
{
    TDbNode* node = AddPageNode(
        "<TFrameCanvasTestPages><Left>0</Left><Top>0</Top><Width>300</Width><Height>200</Height>"
        "<TFrameCanvasTestEdit></TFrameCanvasTestEdit><TFrameCanvasTestEdit></TFrameCanvasTestEdit>"
        "</TFrameCanvasTestPages>");
    StartPage(node, 406, 306, true);
    auto* pages = ItemAt<TFrameCanvasTestPages>(0);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->SubItems.size(), 2u);
    ASSERT_EQ(pages->Tabs->count(), 2);
    pages->Tabs->setCurrentIndex(0);
    TFrameCanvas* shown = pages->SubItems[0];
    TFrameCanvas* hidden = pages->SubItems[1];
    // Marks the hidden item so that an unchanged value afterwards shows no move reached it.
    hidden->LastX = -7;
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 100, 100);
    EXPECT_NE(shown->LastX, -7);
    EXPECT_EQ(hidden->LastX, -7);
    EXPECT_FALSE(hidden->MouseInside && hidden->GrabMode != 0);
}

// ---- Popup menu ------------------------------------------------------------------------------

TEST_F(FrameCanvasTest, PopupEntriesFollowModeNodeAndParent)
{
    TDbNode* node = AddPageNode(kEditAt);
    StartPage(node);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);

    // Outside editing mode only the Editing Mode entry is visible.
    Page->PopupMenuPopup();
    EXPECT_FALSE(Page->AddAction()->isVisible());
    EXPECT_FALSE(Page->CopyAction()->isVisible());
    EXPECT_TRUE(Page->EditingModeAction()->isVisible());

    // The entry turns editing mode on for the page and for its items.
    Page->EditingMode1Click();
    EXPECT_TRUE(Page->IsEditing());
    EXPECT_TRUE(item->IsEditing());
    // Opening the popup resets any set grab mode to 0.
    Page->GrabMode = 3;
    Page->PopupMenuPopup();
    EXPECT_EQ(Page->GrabMode, 0);
    for (QAction* a : {Page->AddAction(), Page->DeleteAction(), Page->ConvertAction(), Page->CopyAction(),
                       Page->CutAction(), Page->PasteAction(), Page->EditAction(), Page->SeparatorAction(0),
                       Page->SeparatorAction(1)})
        EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
    // The page belongs to its host: it cannot be deleted or cut.
    EXPECT_FALSE(Page->DeleteAction()->isEnabled());
    EXPECT_FALSE(Page->CutAction()->isEnabled());
    EXPECT_TRUE(Page->CopyAction()->isEnabled());
    item->PopupMenuPopup();
    EXPECT_TRUE(item->DeleteAction()->isEnabled());
    EXPECT_TRUE(item->CutAction()->isEnabled());

    // The Add menu offers the registered kinds by group, after the product's.
    QMenu* add = Page->AddAction()->menu();
    QStringList groups;
    for (QAction* a : add->actions())
        groups << a->text();
    // The product's groups come first; the registered "Standard" kinds join that group instead of
    // making a second one, and "Custom/Obsolete" becomes an Obsolete submenu of Custom.
    EXPECT_EQ(groups, (QStringList{"Standard", "Custom", "Graphic", "Meters", "Cursor"}));
    QStringList standard;
    for (QAction* a : add->actions()[0]->menu()->actions())
        standard << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(standard.mid(0, 4), (QStringList{"GroupBox", "Label", "PageControl", "Panel"}));
    EXPECT_EQ(standard.mid(standard.indexOf("Test Panel"), 4),
              (QStringList{"Test Panel", "-", "Test Button", "Test Edit"}));
    QMenu* custom = add->actions()[1]->menu();
    ASSERT_FALSE(custom->actions().isEmpty());
    EXPECT_EQ(custom->actions().last()->text(), "Obsolete");
    // Opening the popup again builds the menu anew, without piling up.
    const auto menus = Page->PopupMenu()->findChildren<QMenu*>().size();
    Page->PopupMenuPopup();
    EXPECT_EQ(Page->PopupMenu()->findChildren<QMenu*>().size(), menus);
    EXPECT_EQ(add->actions().size(), 5);

    // Without a node nothing can be added or edited; without design rights
    // the menu is empty.
    TFrameCanvas bare;
    bare.SetEditingMode(true, false);
    bare.PopupMenuPopup();
    EXPECT_FALSE(bare.AddAction()->isEnabled());
    EXPECT_FALSE(bare.EditAction()->isEnabled());
    bare.SetDocument(nullptr, nullptr, false, false);
    bare.PopupMenuPopup();
    EXPECT_FALSE(bare.EditingModeAction()->isVisible());
    bare.EditingMode1Click();
    EXPECT_FALSE(bare.IsEditing());
}

TEST_F(FrameCanvasTest, AddWritesEveryPropertyInOrderAtTheMousePosition)
{
    TDbNode* node = AddPageNode("");
    StartPage(node, 406, 306, true);
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 120, 80);
    // The new item lands at the last mouse position (120, 80), starts in editing mode, and its
    // node is appended under the page node.
    TFrameCanvas* added = Page->AddKindClick("TFrameCanvasTestEdit");
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(Page->SubItems.size(), 1u);
    EXPECT_EQ(added->ParentItem, Page.get());
    EXPECT_EQ(added->pos(), QPoint(120, 80));
    EXPECT_TRUE(added->IsEditing());
    TDbNode* itemNode = added->Node;
    ASSERT_NE(itemNode, nullptr);
    EXPECT_EQ(itemNode->Parent(), node);
    EXPECT_EQ(itemNode->Name(), "TFrameCanvasTestEdit");
    // The kind's own property comes first, then the common ones, with Source last; 278 is the
    // width a new item starts with.
    EXPECT_EQ(ChildNames(itemNode), (std::vector<std::string>{"Hint", "Left", "Top", "Width", "Height", "Tag",
                                                              "TopRatio", "LeftRatio", "HeightRatio",
                                                              "WidthRatio", "Align", "Source"}));
    EXPECT_EQ(itemNode->ReadString("Left", ""), "120");
    EXPECT_EQ(itemNode->ReadString("Width", ""), "278");
    EXPECT_EQ(itemNode->ReadString("Align", ""), "alNone");
    EXPECT_EQ(itemNode->ReadString("TopRatio", ""), "0");

    // A second write changes the nodes in place.
    added->move(5, 6);
    added->SaveCommon();
    // Still 12 children: the existing nodes are rewritten and none are appended.
    EXPECT_EQ(itemNode->Count(), 12);
    EXPECT_EQ(itemNode->ReadString("Top", ""), "6");

    // An unregistered kind adds nothing and returns null.
    EXPECT_EQ(Page->AddKindClick("TFrameCanvasNoSuchKind"), nullptr);
}

TEST_F(FrameCanvasTest, DeleteRemovesTheNodeAndTheItem)
{
    // Two identical edits; after one is deleted, one remains both in SubItems and in the node.
    TDbNode* node = AddPageNode(std::string(kEditAt) + kEditAt);
    StartPage(node);
    QPointer<TFrameCanvas> item = Page->SubItems[0];
    // The node and the SubItems entry go at once; the widget is freed by the deferred deletion
    // flushed below.
    item->DeleteItem();
    EXPECT_EQ(Page->SubItems.size(), 1u);
    EXPECT_EQ(node->Count(), 1);
    ProcessDeletes();
    EXPECT_TRUE(item.isNull());
    // The page itself stays.
    Page->DeleteItem();
    // The page node is still the first child of /CANVAS.
    EXPECT_EQ(Module->Find("/CANVAS", false)->IndexOf(node), 0);
}

TEST_F(FrameCanvasTest, DeletingAnItemOfATabContainerRemovesItsTab)
{
    TDbNode* node = AddPageNode(
        "<TFrameCanvasTestPages><Width>300</Width><Height>200</Height>"
        "<TFrameCanvasTestEdit></TFrameCanvasTestEdit><TFrameCanvasTestEdit></TFrameCanvasTestEdit>"
        "</TFrameCanvasTestPages>");
    StartPage(node);
    auto* pages = ItemAt<TFrameCanvasTestPages>(0);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->Tabs->count(), 2);
    // The tab goes at once, and the item itself after the deferred deletion.
    pages->SubItems[0]->DeleteItem();
    EXPECT_EQ(pages->Tabs->count(), 1);
    ProcessDeletes();
    EXPECT_EQ(pages->SubItems.size(), 1u);
    // Rebuilding a container frees the tabs of its old sub-items.
    Page->Start();
    pages = ItemAt<TFrameCanvasTestPages>(0);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->Tabs->count(), 1);
}

TEST_F(FrameCanvasTest, CopyAndPasteAddAnItemAtTheMousePosition)
{
    TDbNode* node = AddPageNode(std::string("<TFrameCanvasTestPanel><Left>5</Left><Top>5</Top><Width>100</Width>"
                                            "<Height>100</Height><Caption>Box</Caption>") +
                                kEditAt + "</TFrameCanvasTestPanel>");
    StartPage(node, 406, 306, true);
    auto* panel = ItemAt<TFrameCanvasTestPanel>(0);
    ASSERT_TRUE(panel);
    // Copy takes the panel with its nested edit; Paste adds it at the mouse position (200, 150) as
    // the last child of the page node.
    panel->Copy1Click();
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 200, 150);
    Page->Paste1Click();
    ASSERT_EQ(Page->SubItems.size(), 2u);
    auto* copy = ItemAt<TFrameCanvasTestPanel>(1);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Caption, "Box");
    EXPECT_EQ(copy->pos(), QPoint(200, 150));
    EXPECT_EQ(copy->SubItems.size(), 1u);
    EXPECT_EQ(node->Items(node->Count() - 1), copy->Node);

    // Text that holds no node adds an empty node, which makes no item.
    QApplication::clipboard()->setText("not a tree");
    const int count = node->Count();
    Page->Paste1Click();
    // One more child, with an empty name.
    ASSERT_EQ(node->Count(), count + 1);
    EXPECT_EQ(node->Items(count)->Name(), "");
    EXPECT_EQ(Page->SubItems.size(), 2u);
    EXPECT_FALSE(UnknownItemFound);

    // Cut: copy, then delete.
    ItemAt<TFrameCanvasTestPanel>(0)->Cut1Click();
    ProcessDeletes();
    EXPECT_EQ(Page->SubItems.size(), 1u);
    Page->Paste1Click();
    EXPECT_EQ(Page->SubItems.size(), 2u);
}

TEST_F(FrameCanvasTest, EditSavesShowsTheEditorAndReloads)
{
    TDbNode* node = AddPageNode(kEditAt);
    StartPage(node);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);
    int shown = 0;
    // The callback counts its calls, checks what the item saved before the editor opens, and
    // changes Width and Hint the way an editor would.
    TFrameCanvas::SetItemEditor([&](TECU* document, TDbNode* itemNode, int sourceKind) {
        ++shown;
        EXPECT_EQ(document, Module);
        EXPECT_EQ(sourceKind, 3);
        // The item's properties are in the node when the editor opens.
        EXPECT_EQ(itemNode->ReadString("Hint", ""), "none");
        itemNode->WriteString("Width", "140", true);
        itemNode->WriteString("Hint", "edited", true);
    });
    // Only in editing mode.
    item->EditItem();
    EXPECT_EQ(shown, 0);
    Page->SetEditingMode(true, true);
    // A double click on the inner control opens the editor.
    QTest::mouseDClick(item->Edit, Qt::LeftButton);
    // Cleared before the test ends, because the callback captures this test's local counter by
    // reference.
    TFrameCanvas::SetItemEditor(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(item->width(), 140);
    EXPECT_EQ(item->Hint, "edited");
    // After the editor the item reloads from its node: width 140, Hint "edited", and StartItem has
    // run a second time.
    EXPECT_EQ(item->Starts, 2);
}

TEST_F(FrameCanvasTest, DestroyingAPageLeavesTheNodes)
{
    TDbNode* node = AddPageNode(std::string(kEditAt) + kEditAt);
    StartPage(node);
    QPointer<TFrameCanvas> first = Page->SubItems[0];
    // Destroying the page frees its items, but both nodes stay under the page node.
    Page.reset();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(node->Count(), 2);
}

// ---- Pictures ------------------------------------------------------------------------------------

TEST_F(FrameCanvasTest, PagePaintsDesignModeAroundItsItems)
{
    TDbNode* node = AddPageNode(
        "<TabCaption>Dash</TabCaption>"
        "<TFrameCanvasTestPanel><Caption>Engine</Caption><Left>10</Left><Top>10</Top><Width>250</Width><Height>160</Height>"
        "  <TFrameCanvasTestEdit><Left>10</Left><Top>30</Top><Width>120</Width><Height>28</Height>"
        "    <Source>/DATA/CALIBRATION/Speed</Source></TFrameCanvasTestEdit>"
        "  <TFrameCanvasTestEdit><Left>10</Left><Top>70</Top><Width>120</Width><Height>28</Height>"
        "    <Source>/DATA/MONITORING/Rpm</Source></TFrameCanvasTestEdit>"
        "</TFrameCanvasTestPanel>"
        "<TFrameCanvasTestButton><Caption>Start engine</Caption><Left>280</Left><Top>20</Top><Width>110</Width>"
        "<Height>34</Height><Source>Start(1)</Source></TFrameCanvasTestButton>"
        "<TFrameCanvasTestEdit><WidthRatio>40</WidthRatio><LeftRatio>50</LeftRatio><Top>200</Top><Height>28</Height>"
        "<Source>/DATA/CALIBRATION/Speed</Source></TFrameCanvasTestEdit>");
    QTabWidget& host = HostedPage();
    host.resize(430, 300);
    Page->SetDocument(Module, node, false, true);
    Page->Start();
    host.show();
    ASSERT_EQ(Page->SubItems.size(), 3u);
    TFrameCanvas* panel = Page->SubItems[0];
    // The panel's top-left plus (1, 1) is a pixel of its frame, checked in both pictures.
    const QPoint border = panel->pos() + QPoint(1, 1);

    // grab renders the host, page included, into an image.
    const QImage normal = host.grab().toImage();
    Page->SetEditingMode(true, true);
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 200, 150); // over the panel, not its items
    const QImage design = host.grab().toImage();
    // The pictures are saved only when KESTRUNE_SCREENSHOT_DIR is set.
    if (const QByteArray dir = qgetenv("KESTRUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        normal.save(QDir(QString::fromLocal8Bit(dir)).filePath("canvas-normal.png"));
        design.save(QDir(QString::fromLocal8Bit(dir)).filePath("canvas-design.png"));
    }
    // Maps page coordinates to host image pixels.
    const QPoint offset = Page->mapTo(&host, QPoint(0, 0));
    EXPECT_EQ(normal.pixelColor(offset + border).rgb(), TFrameCanvas::ColorNormal().rgb());
    EXPECT_EQ(design.pixelColor(offset + border).rgb(), TFrameCanvas::ColorHovered.rgb());
    // The page's own background turns dark in editing mode.
    EXPECT_EQ(design.pixelColor(offset + QPoint(Page->width() - 4, Page->height() - 4)).rgb(), TFrameCanvas::ColorEditing().rgb());
    EXPECT_EQ(host.tabText(0), "Dash");

    // A transparent item shows what lies under it outside editing mode only.
    TFrameCanvas* button = Page->SubItems[1];
    const QPoint edge = offset + button->pos() + QPoint(1, 1);
    // Outside editing mode a transparent item shows the dark page beneath it; once opaque again it
    // paints the normal colour.
    button->Transparent = true;
    button->SetEditingMode(false, false);
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 5, 5);
    EXPECT_EQ(host.grab().toImage().pixelColor(edge).rgb(), TFrameCanvas::ColorEditing().rgb());
    button->Transparent = false;
    EXPECT_EQ(host.grab().toImage().pixelColor(edge).rgb(), TFrameCanvas::ColorNormal().rgb());
}

TEST_F(FrameCanvasTest, HoveredContainerAndItsPopupOnScreen)
{
    TDbNode* node = AddPageNode(
        "<TFrameCanvasTestPanel><Caption>Engine</Caption><Left>10</Left><Top>10</Top><Width>250</Width><Height>160</Height>"
        "  <TFrameCanvasTestEdit><Left>10</Left><Top>30</Top><Width>120</Width><Height>28</Height>"
        "    <Source>/DATA/CALIBRATION/Speed</Source></TFrameCanvasTestEdit>"
        "</TFrameCanvasTestPanel>");
    QTabWidget& host = HostedPage();
    host.resize(430, 300);
    Page->SetDocument(Module, node, true, true);
    Page->Start();
    host.show();
    TFrameCanvas* panel = Page->SubItems.at(0);
    TFrameCanvas* edit = panel->SubItems.at(0);
    // Over the edit: 10 + 3 + 10 + 20 across, 10 + 3 + 30 + 10 down.
    Page->FrameMouseMove(Page.get(), Qt::NoButton, 43, 53);
    const QImage shot = host.grab().toImage();
    const QPoint offset = Page->mapTo(&host, QPoint(0, 0));
    // The same situation as in HoverColoursTheContainerAndTheItem, here checked in painted pixels:
    // one colour on the panel's frame and another on the edit.
    EXPECT_EQ(shot.pixelColor(offset + panel->pos() + QPoint(1, 1)).rgb(), QColor(0, 128, 128).rgb());
    EXPECT_EQ(shot.pixelColor(edit->mapTo(&host, QPoint(1, 1))).rgb(), QColor(128, 128, 0).rgb());

    // The container's popup in editing mode, in the order of the product.
    panel->PopupMenuPopup();
    QMenu* popup = panel->PopupMenu();
    QStringList entries;
    for (QAction* a : popup->actions())
        if (a->isVisible())
            entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"Add", "Delete", "Convert pos/size", "-", "Copy", "Cut", "Paste", "-",
                                    "Editing Mode", "Edit..."}));
    EXPECT_TRUE(panel->DeleteAction()->isEnabled());
    // Shown on screen so that the screenshot branch can grab the popup and its Add submenu.
    popup->popup(panel->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    if (const QByteArray dir = qgetenv("KESTRUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        shot.save(QDir(QString::fromLocal8Bit(dir)).filePath("canvas-hovered-container.png"));
        popup->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("canvas-popup.png"));
        popup->actions().at(0)->menu()->popup(popup->mapToGlobal(QPoint(popup->width(), 0)));
        popup->actions().at(0)->menu()->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("canvas-popup-add.png"));
        popup->actions().at(0)->menu()->hide();
    }
    // Hidden so that no popup stays open after the test.
    popup->hide();
}

// A design-mode move over an item of 100 x 50 at the page's origin, in the
// item's own coordinates.
TEST_F(FrameCanvasTest, GrabModesByPositionButtonsAndMode)
{
    TDbNode* node = AddPageNode("<TFrameCanvasTestEdit><Left>0</Left><Top>0</Top><Width>100</Width><Height>50</Height>"
                                "</TFrameCanvasTestEdit>");
    StartPage(node, 406, 306, true);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);
    struct TCase {
        int X, Y;
        std::uint8_t Grab;
        std::int16_t Cursor;
    };
    // With the item spanning 0 to 99 by 0 to 49, x 94 to 99 is the right grip and 0 to 2 the left
    // one, y 44 to 49 is the bottom grip and 0 to 2 the top one; anywhere else gives the move grab
    // with the default cursor.
    const TCase cases[] = {
        {99, 20, 3, -9}, {94, 20, 3, -9}, {93, 20, 1, 0}, {2, 20, 2, -9}, {3, 20, 1, 0},
        {50, 44, 5, -7}, {50, 43, 1, 0}, {50, 2, 4, -7},
    };
    // Turns the cursor into a number: -9 for the horizontal-resize shape, -7 for the vertical one
    // and 0 for any other.
    auto cursorOf = [](const QWidget* w) {
        switch (w->cursor().shape()) {
        case Qt::SizeHorCursor:
            return std::int16_t(-9);
        case Qt::SizeVerCursor:
            return std::int16_t(-7);
        default:
            return std::int16_t(0);
        }
    };
    for (const TCase& c : cases) {
        item->MouseMoveDesign(Qt::NoButton, c.X, c.Y);
        EXPECT_EQ(item->GrabMode, c.Grab) << c.X << "," << c.Y;
        EXPECT_EQ(cursorOf(item), c.Cursor) << c.X << "," << c.Y;
    }
    // A drag of 5 to the right on the right grip: 5 wider, stored at once.
    item->MouseMoveDesign(Qt::NoButton, 97, 20);
    item->MouseMoveDesign(Qt::LeftButton, 102, 20);
    EXPECT_EQ(item->width(), 105);
    EXPECT_EQ(item->Node->ReadString("Width", ""), "105");
    // Only the right button, or outside editing mode: no grab.
    item->MouseMoveDesign(Qt::RightButton, 50, 20);
    EXPECT_EQ(item->GrabMode, 0);
    item->MouseMoveDesign(Qt::NoButton, 50, 20);
    EXPECT_EQ(item->GrabMode, 1);
    Page->SetEditingMode(false, true);
    item->MouseMoveDesign(Qt::NoButton, 50, 20);
    EXPECT_EQ(item->GrabMode, 0);
}

// "Ratio" below a parent without inner room stores nothing (no infinite
// ratios).
TEST_F(FrameCanvasTest, RatioDoesNothingWithoutRoomInTheParent)
{
    TDbNode* node = AddPageNode("<TFrameCanvasTestEdit><Left>0</Left><Top>0</Top><Width>40</Width><Height>20</Height>"
                                "</TFrameCanvasTestEdit>");
    StartPage(node, 406, 306, true);
    auto* item = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(item);
    item->SaveCommon();
    // Lets the page shrink below its minimum so that its inner area can reach zero.
    Page->setMinimumSize(0, 0);
    // A 6-wide page leaves 6 - 6 = 0 inner width and a 5-high one no inner height; either way both
    // ratios stay 0.
    for (const QSize size : {QSize(6, 300), QSize(300, 5)}) {
        Page->resize(size);
        item->Ratio1Click();
        EXPECT_EQ(item->WidthRatio, 0.0f);
        EXPECT_EQ(item->HeightRatio, 0.0f);
        EXPECT_EQ(item->Node->ReadString("HeightRatio", ""), "0");
        EXPECT_EQ(item->Node->ReadString("WidthRatio", ""), "0");
    }
    // The inner area is 200 x 100, and 40 / 200 and 20 / 100 are both 20 %.
    Page->resize(206, 106);
    item->Ratio1Click();
    EXPECT_EQ(item->WidthRatio, 20.0f);
    EXPECT_EQ(item->HeightRatio, 20.0f);
}

// A sub-item's tab is freed once also when the tab widget goes first.
TEST_F(FrameCanvasTest, DestroyingTheTabWidgetFirstFreesEachSheetOnce)
{
    TDbNode* node = AddPageNode(
        "<TFrameCanvasTestPages><Width>300</Width><Height>200</Height>"
        "<TFrameCanvasTestEdit></TFrameCanvasTestEdit><TFrameCanvasTestEdit></TFrameCanvasTestEdit>"
        "</TFrameCanvasTestPages>");
    StartPage(node);
    auto* pages = ItemAt<TFrameCanvasTestPages>(0);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->Tabs->count(), 2);
    QPointer<TFrameCanvas> first = pages->SubItems[0];
    // Deleting the tab widget deletes its sheets and the sub-items inside them; the container is
    // left with no sub-items and no inner control.
    delete pages->Tabs;
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(pages->SubItems.empty());
    EXPECT_EQ(pages->InnerControl, nullptr);
    // The container lives on without its control, and goes cleanly.
    pages->resize(200, 100);
    Page.reset();
    // The nodes are the document's: untouched.
    const auto names = ChildNames(node->Items(0));
    EXPECT_EQ(std::count(names.begin(), names.end(), "TFrameCanvasTestEdit"), 2);
}

// A service of the module (its command in the module's script) writes a
// variable; the page, refreshed after the event, shows it.
TEST_F(FrameCanvasTest, AServiceOfTheModuleWritesAVariableThePageThenShows)
{
    // A second service, Tune, whose command calls WriteSpeed with the argument put in place of *.
    TDbNode* tune = Module->Find("/SERVICES", false)->AddNode("SERVICE");
    tune->AddNode("NAME", "Tune");
    tune->AddNode("CMD", "WriteSpeed(*)");
    Module->Reindex();
    TDbNode cfg("SCRIPTS"), db("SCRIPTS");
    // Here the script sits in the configuration node and the database node stays empty.
    AddScript(cfg, "Module",
              "bool WriteSpeed(variant v) { SetValue(\"/DATA/CALIBRATION/Speed\", v); return true; }");
    ASSERT_TRUE(Module->LoadScripts(&cfg, &db)) << Module->ErrorText();
    TDbNode* node = AddPageNode(std::string(kEditAt) +
                                "<TFrameCanvasTestButton><Source>Tune(64)</Source></TFrameCanvasTestButton>");
    StartPage(node);
    auto* edit = ItemAt<TFrameCanvasTestEdit>(0);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->Edit->text(), "50");
    TDialogRecorder dialogs;
    ItemAt<TFrameCanvasTestButton>(1)->Button->click();
    EXPECT_EQ(dialogs.Count(), 0) << FromQt(dialogs.Last().Text);
    EXPECT_EQ(Module->GetText("/DATA/CALIBRATION/Speed"), "64");
    // The refresh after the event shows the 64 the service wrote.
    EXPECT_EQ(edit->Edit->text(), "64");
}

#include "FrameCanvas_test.moc"
