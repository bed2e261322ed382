// The dashboard's push button and hot spot: which command each mouse action
// runs and in which order, the hot spot's deactivation delay, its
// invisibility outside editing mode, and the stored properties.
#include "CanvasKindsFixture.h"

#include "support/CanvasModuleRecorder.h"
#include "views/dashboard/actions/FrameCanvasButtons.h"

#include <QElapsedTimer>
#include <QImage>
#include <QtTest/QTest>

#include <limits>

using namespace canvaskinds;

namespace {

// A sub-item that counts the full refreshes of its page.
class TRefreshCounter final : public TFrameCanvas {
public:
    // Hands the base class the name "RefreshCounter", while ClassName reports
    // "TTestRefreshCounter", the element name under which the kind is registered and written into
    // the page document.
    explicit TRefreshCounter(QWidget* owner) : TFrameCanvas(owner, "RefreshCounter") {}
    std::string ClassName() const override { return "TTestRefreshCounter"; }
    // Loading and saving do nothing, so the item keeps no properties of its own beyond its
    // geometry.
    void LoadProperties() override {}
    void SaveProperties() override {}
    // Raised once for each refresh whose stamp is zero; the tests read it as a difference from a
    // value taken before the action.
    int FullRefreshes = 0;

protected:
    void RefreshItem(std::uint64_t stamp) override
    {
        // Only calls with a zero stamp are counted; refreshes with any other stamp leave the count
        // alone.
        if (stamp == 0)
            ++FullRefreshes;
    }
};

// A 80 by 60 spot at (20, 20), large enough that QTest's presses, which land at the widget's
// centre, fall inside the area.
const char* const kSpot = "<Left>20</Left><Top>20</Top><Width>80</Width><Height>60</Height>";

} // namespace

class CanvasButtonsTest : public CanvasKindsTest {
protected:
    // Collects, in order, the commands the items run; tests clear Commands between steps and may
    // attach an Action to a command name through Answers.
    TCanvasModuleRecorder Recorder;
};

TEST_F(CanvasButtonsTest, ButtonRunsPressClickAndReleaseInThePlatformOrder)
{
    StartPage(Item("TFrameCanvasButton", "Start",
                   "<Caption>Go</Caption><Hint>Starts</Hint><OnMouseUp>Up</OnMouseUp><OnMouseDown>Down</OnMouseDown>"
                   "<Tag>A1</Tag>"));
    // Null when the first item of the page is not of the asked kind, hence the assertion.
    auto* item = ItemAt<TFrameCanvasButton>(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Button()->text(), QStringLiteral("Go"));
    EXPECT_EQ(item->Button()->toolTip(), QStringLiteral("Starts"));
    QTest::mouseClick(item->Button(), Qt::LeftButton);
    // The item's source "Start" serves as the click command, and its tag "A1" follows every
    // command it runs.
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"Down A1", "Start A1", "Up A1"}));
    // Any button counts for press and release; only the left one clicks.
    Recorder.Commands.clear();
    QTest::mouseClick(item->Button(), Qt::RightButton);
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"Down A1", "Up A1"}));
    // After the click the shared busy state must be released again.
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());
}

TEST_F(CanvasButtonsTest, EmptyButtonStillRefreshesThePageOnEveryPass)
{
    // Registered before the page is built so that the page can create the counter from its element
    // name.
    RegisterCanvasKind("TTestRefreshCounter", [](QWidget* o) -> TFrameCanvas* { return new TRefreshCounter(o); });
    StartPage(Item("TFrameCanvasButton", "") + "<TTestRefreshCounter><Width>20</Width><Height>20</Height>"
                                               "</TTestRefreshCounter>");
    auto* item = ItemAt<TFrameCanvasButton>(0);
    auto* counter = ItemAt<TRefreshCounter>(1);
    ASSERT_TRUE(item && counter);
    const int before = counter->FullRefreshes;
    QTest::mouseClick(item->Button(), Qt::LeftButton);
    // One full page refresh for each of the three passes of a left click (press, click and
    // release), even though no command runs.
    EXPECT_EQ(counter->FullRefreshes - before, 3);
    EXPECT_TRUE(Recorder.Commands.empty());
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());
    UnregisterCanvasKind("TTestRefreshCounter");
}

TEST_F(CanvasButtonsTest, HotSpotClickFallsBackOnSource)
{
    struct TCase {
        const char* OnClick;
        const char* Runs;
    };
    // An empty OnClick falls back on the source "Horn"; a set one replaces it.
    const TCase cases[] = {{"", "Horn"}, {"Lights", "Lights"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.OnClick);
        Recorder.Commands.clear();
        StartPage(Item("TFrameCanvasHotSpot", "Horn", std::string("<OnClick>") + c.OnClick + "</OnClick>", kSpot));
        auto* spot = ItemAt<TFrameCanvasHotSpot>(0);
        ASSERT_TRUE(spot);
        // The click goes to the spot's area widget, which receives the mouse input, not to the
        // spot itself.
        QTest::mouseClick(spot->Area(), Qt::LeftButton);
        // No OnMouseDown or OnMouseUp: the click alone runs.
        EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{c.Runs}));
    }
}

TEST_F(CanvasButtonsTest, HotSpotDeactivatesAfterTheDelayAndAgainOnRelease)
{
    StartPage(Item("TFrameCanvasHotSpot", "Horn",
                   "<OnMouseDown>On</OnMouseDown><OnMouseUp>Off</OnMouseUp><DeactivateDelay>500</DeactivateDelay>",
                   kSpot));
    auto* spot = ItemAt<TFrameCanvasHotSpot>(0);
    ASSERT_TRUE(spot);
    QElapsedTimer clock;
    qint64 onAt = -1, offAt = -1;
    // Each answer records when its command ran, so the gap between the two can be measured.
    Recorder.Answers["On"].Action = [&] { onAt = clock.elapsed(); };
    Recorder.Answers["Off"].Action = [&] {
        // Only the first "Off" is timed, since the release runs "Off" a second time.
        if (offAt < 0)
            offAt = clock.elapsed();
    };
    clock.start();
    QTest::mousePress(spot->Area(), Qt::LeftButton);
    // Both commands are already listed when mousePress returns, so the press itself waits out the
    // delay before running OnMouseUp.
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"On", "Off"}));
    ASSERT_GE(onAt, 0);
    EXPECT_GE(offAt - onAt, 500);
    QTest::mouseRelease(spot->Area(), Qt::LeftButton);
    // The release runs the click command, here the source "Horn", and then OnMouseUp again.
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"On", "Off", "Horn", "Off"}));
    EXPECT_FALSE(GlobalThreadSafe->IsBusy());
}

TEST_F(CanvasButtonsTest, HotSpotRightPressRunsOnlyTheRelease)
{
    StartPage(Item("TFrameCanvasHotSpot", "Horn", "<OnMouseDown>On</OnMouseDown><OnMouseUp>Off</OnMouseUp>", kSpot));
    auto* spot = ItemAt<TFrameCanvasHotSpot>(0);
    // A right press runs nothing, and its release runs only OnMouseUp, with no click command.
    QTest::mousePress(spot->Area(), Qt::RightButton);
    EXPECT_TRUE(Recorder.Commands.empty());
    QTest::mouseRelease(spot->Area(), Qt::RightButton);
    EXPECT_EQ(Recorder.Commands, (std::vector<std::string>{"Off"}));
}

TEST_F(CanvasButtonsTest, HotSpotDelayIsHeldToTenSeconds)
{
    StartPage(Item("TFrameCanvasHotSpot", "", "<DeactivateDelay>2000000000</DeactivateDelay>", kSpot));
    auto* spot = ItemAt<TFrameCanvasHotSpot>(0);
    // The property keeps the stored number unchanged; only the wait taken from it is bounded.
    EXPECT_EQ(spot->DeactivateDelay, 2000000000);
    // The wait a press makes: a document value never freezes the program for
    // longer than ten seconds, and no stored value makes it negative.
    const struct {
        int Stored, Waits;
    } cases[] = {{-1, 0}, {0, 0}, {500, 500}, {10000, 10000}, {10001, 10000}, {2000000000, 10000},
                 {std::numeric_limits<int>::max(), 10000}, {std::numeric_limits<int>::min(), 0}};
    // DeactivateWait holds the value to the range from 0 to 10000 ms: 10001 gives 10000, -1 and
    // the int minimum give 0, and values inside the range pass through.
    for (const auto& c : cases)
        EXPECT_EQ(TFrameCanvasHotSpot::DeactivateWait(c.Stored), c.Waits) << c.Stored;
    // The stored value is left as it was.
    spot->SaveProperties();
    // Saving writes back the stored text, not the bounded wait.
    EXPECT_EQ(spot->ReadText("DeactivateDelay", ""), "2000000000");
}

TEST_F(CanvasButtonsTest, HotSpotIsInvisibleOutsideEditingModeAndShowsItsMarkerInIt)
{
    TDbNode* node = AddPageNode(Item("TFrameCanvasHotSpot", "Horn", "<Hint>Sound the horn</Hint>", kSpot));
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing);
        // The page is built again from the same node for each mode, so both passes share one item
        // definition.
        StartPage(node, 200, 120, editing);
        // A solid red page background makes any pixel the spot paints show up as not red in the
        // grab.
        Page->setAutoFillBackground(true);
        QPalette palette = Page->palette();
        palette.setColor(QPalette::Window, Qt::red);
        Page->setPalette(palette);
        auto* spot = ItemAt<TFrameCanvasHotSpot>(0);
        ASSERT_TRUE(spot);
        EXPECT_EQ(spot->toolTip(), QStringLiteral("Sound the horn"));
        EXPECT_EQ(spot->Area()->toolTip(), QStringLiteral("Sound the horn"));
        EXPECT_EQ(spot->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(spot->DesignCursor, TFrameCanvas::CursorHandPoint);
        const QImage shot = spot->grab().toImage();
        int notRed = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) != QColor(Qt::red))
                    ++notRed;
        // Outside editing mode the spot paints nothing over the page; in editing mode its marker
        // leaves some pixels that are not red.
        if (editing)
            EXPECT_GT(notRed, 0);
        else
            EXPECT_EQ(notRed, 0);
        frameviews::SaveShot(*Page, editing ? "canvas-hotspot-editing" : "canvas-hotspot");
    }
}

TEST_F(CanvasButtonsTest, ButtonAndHotSpotWriteTheirPropertiesInOrder)
{
    struct TCase {
        const char* Kind;
        std::vector<std::string> Own;
        std::vector<std::pair<std::string, std::string>> Values;
    };
    const TCase cases[] = {
        {"TFrameCanvasButton", {"Caption", "Hint", "OnMouseUp", "OnMouseDown"}, {{"Caption", ""}, {"OnMouseUp", ""}}},
        {"TFrameCanvasHotSpot",
         {"Hint", "OnClick", "OnMouseDown", "OnMouseUp", "DeactivateDelay"},
         {{"DeactivateDelay", "-1"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        StartPage(std::string());
        // Adds a new item of the kind as a click in the editor would, so the node holds that
        // kind's default properties.
        TFrameCanvas* item = Page->AddKindClick(c.Kind);
        ASSERT_TRUE(item);
        // A newly added item starts with SourceKind 2.
        EXPECT_EQ(item->SourceKind, 2);
        std::vector<std::string> expected = c.Own;
        // The item's own properties come first, in their fixed order, followed by the properties
        // common to all kinds.
        expected.insert(expected.end(), CommonProperties().begin(), CommonProperties().end());
        EXPECT_EQ(ChildNames(item->Node), expected);
        // Only the listed defaults are checked, for example an empty Caption and a DeactivateDelay
        // of -1.
        for (const auto& [name, value] : c.Values)
            EXPECT_EQ(item->Node->ReadString(name, ""), value) << name;
    }
    // The spot may shrink to nothing.
    StartPage(Item("TFrameCanvasHotSpot", "Horn", "", "<Width>2</Width><Height>2</Height>"));
    // A 2 by 2 spot ends up with a size of 0 by 0.
    EXPECT_EQ(ItemAt<TFrameCanvasHotSpot>(0)->size(), QSize(0, 0));
}

TEST_F(CanvasButtonsTest, SubItemsOfPictureKindsSitInTheFrameOthersInTheControl)
{
    // Label, image and hot spot draw into their frame and hold nothing, so
    // their sub-items sit in the frame, shifted by the border; the kinds with
    // a control of their own place sub-items inside it.
    struct TCase {
        const char* Kind;
        bool InFrame;
    };
    const TCase cases[] = {
        {"TFrameCanvasHotSpot", true}, {"TFrameCanvasLabel", true},  {"TFrameCanvasImage", true},
        {"TFrameCanvasButton", false}, {"TFrameCanvasPanel", false}, {"TFrameCanvasGroupBox", false},
    };
    for (const TCase& c : cases) {
        const std::string kind = c.Kind;
        StartPage("<" + kind + "><Left>20</Left><Top>20</Top><Width>200</Width><Height>150</Height>" +
                  "<TFrameCanvasBar><Left>10</Left><Top>12</Top><Width>50</Width><Height>40</Height></TFrameCanvasBar>" +
                  "</" + kind + ">");
        ASSERT_EQ(Page->SubItems.size(), 1u) << kind;
        TFrameCanvas* item = Page->SubItems[0];
        ASSERT_EQ(item->SubItems.size(), 1u) << kind;
        TFrameCanvas* bar = item->SubItems[0];
        // Every kind, the picture kinds included, has an inner control; what differs is whether
        // sub-items are placed inside it.
        ASSERT_TRUE(item->InnerControl) << kind;
        QWidget* expected = c.InFrame ? static_cast<QWidget*>(item) : item->InnerControl.data();
        EXPECT_EQ(bar->parentWidget(), expected) << kind;
        const QPoint at = bar->mapTo(item, QPoint(0, 0));
        // A bar at (10, 12) lies at (10, 12) in a frame that holds it directly, and at (13, 15)
        // when it sits inside the inner control, which is 3 pixels in from the frame's corner on
        // each axis.
        EXPECT_EQ(at, c.InFrame ? QPoint(10, 12) : QPoint(13, 15)) << kind;
    }
}
