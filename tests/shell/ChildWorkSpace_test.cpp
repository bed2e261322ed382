// The workspace window: its tree of interfaces, configurations and users,
// selection, and the switches that need every document closed.
#include "shell/ChildWorkSpace.h"

#include "ShellFixture.h"
#include "shell/ChildDocument.h"
#include "shell/ChildRealTime.h"
#include "shell/Users.h"
#include "shell/WorkSpace.h"
#include "tree/DbTreeConfig.h"

#include "modules/Network.h"
#include "modules/NetworkScript.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace {

class ChildWorkSpaceTest : public TShellFolderTest {
protected:
    void SetUp() override
    {
        TShellFolderTest::SetUp();
        CopyDemoFile("config1.dat");
        WriteDocument("users.dat", "<USERS><USER><NAME>Administrator</NAME></USER><USER><NAME>Tech</NAME></USER></USERS>");
        Space = std::make_unique<TWorkSpace>();
        Space->SelectUser(0);
        Window = std::make_unique<TChildWorkSpace>();
    }
    void TearDown() override
    {
        Window.reset();
        Space.reset();
        TShellFolderTest::TearDown();
    }

    // The workspace and its window made again over a config1.dat of `count`
    // enabled networks.
    void OpenWithNetworks(int count)
    {
        Window.reset();
        Space.reset();
        std::string xml = "<CONFIGURATION>";
        for (int i = 0; i < count; ++i)
            xml += "<NETWORK><ENABLED>true</ENABLED><NAME>Net " + std::to_string(i) + "</NAME></NETWORK>";
        WriteDocument("config1.dat", xml + "</CONFIGURATION>");
        Space = std::make_unique<TWorkSpace>();
        Space->SelectUser(0);
        Window = std::make_unique<TChildWorkSpace>();
    }

    QStringList Texts(QTreeWidgetItem* node)
    {
        QStringList texts;
        for (int i = 0; i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    }

    std::unique_ptr<TWorkSpace> Space;
    std::unique_ptr<TChildWorkSpace> Window;
};

} // namespace

TEST_F(ChildWorkSpaceTest, TheTreeShowsInterfacesConfigurationsAndUsers)
{
    QTreeWidget* tree = Window->TreeView();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Interfaces");
    // No communication library in this program folder.
    EXPECT_EQ(Texts(tree->topLevelItem(0)), QStringList{"Network.dll not loaded"});
    EXPECT_EQ(TChildWorkSpace::ImageOf(tree->topLevelItem(0)->child(0)), TChildWorkSpace::imgNoLibrary);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Protocols");
    EXPECT_EQ(Texts(tree->topLevelItem(1)), QStringList{"Demo vehicle"});
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "Users");
    EXPECT_EQ(Texts(tree->topLevelItem(2)), (QStringList{"Administrator (admin)", "Tech"}));
    // The current configuration and user are bold; the configuration on green.
    EXPECT_TRUE(tree->topLevelItem(1)->child(0)->font(0).bold());
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->background(0).color(), QColor(192, 220, 192));
    EXPECT_TRUE(tree->topLevelItem(2)->child(0)->font(0).bold());
    EXPECT_FALSE(tree->topLevelItem(2)->child(1)->font(0).bold());
    EXPECT_EQ(WorkSpaceWindow, Window.get());

    // A refresh that is no rebuild reuses the nodes, so that the tree keeps
    // its expansion and selection.
    Window->TimerTimer(); // takes in the user list's counts
    QTreeWidgetItem* users = tree->topLevelItem(2);
    QTreeWidgetItem* tech = users->child(1);
    tree->setCurrentItem(tech);
    Window->Refresh = true;
    Window->TimerTimer();
    EXPECT_EQ(tree->topLevelItem(2), users);
    EXPECT_EQ(users->child(1), tech);
    EXPECT_EQ(tree->currentItem(), tech);
    EXPECT_FALSE(Window->Refresh);

    // A new account appears at the next tick, the tree built anew.
    UserList->Add("Third");
    Window->TimerTimer();
    EXPECT_EQ(Texts(tree->topLevelItem(2)), (QStringList{"Administrator (admin)", "Tech", "Third"}));
    EXPECT_TRUE(tree->topLevelItem(2)->isExpanded());
    EXPECT_FALSE(Window->Rebuild);
}

// Every node of one kind shows one shared icon: the style makes a new icon
// with pixmaps of its own on every request, which a list of thousands of
// configurations paid for at each of its nodes.
TEST_F(ChildWorkSpaceTest, NodesOfOneKindShareOneIcon)
{
    OpenWithNetworks(300);
    QTreeWidget* tree = Window->TreeView();
    QTreeWidgetItem* protocols = tree->topLevelItem(1);
    ASSERT_EQ(protocols->childCount(), 300);
    const auto iconKeys = [](QTreeWidgetItem* parent) {
        std::set<qint64> keys;
        for (int i = 0; i < parent->childCount(); ++i)
            keys.insert(parent->child(i)->icon(0).cacheKey());
        return keys;
    };
    EXPECT_EQ(iconKeys(protocols).size(), 1u);
    EXPECT_FALSE(protocols->child(0)->icon(0).isNull());
    EXPECT_EQ(iconKeys(tree->topLevelItem(2)).size(), 1u) << "users";
    const qint64 config = *iconKeys(protocols).begin();
    const qint64 user = *iconKeys(tree->topLevelItem(2)).begin();
    EXPECT_NE(config, user) << "each kind its own";

    // A rebuild keeps to the same icons.
    UserList->Add("Third");
    Window->TimerTimer();
    ASSERT_TRUE(Window->Rebuild == false);
    EXPECT_EQ(iconKeys(tree->topLevelItem(1)), std::set<qint64>{config});
    EXPECT_EQ(iconKeys(tree->topLevelItem(2)), std::set<qint64>{user});

    // Another configuration made current: at the next refresh, on the same
    // nodes, only its node is bold on green.
    protocols = tree->topLevelItem(1);
    Space->SelectConfig(5);
    Window->RefreshTree(false, true); // as the network's change does
    ASSERT_EQ(tree->topLevelItem(1), protocols);
    for (int i : {0, 5, 6}) {
        SCOPED_TRACE(i);
        QTreeWidgetItem* node = protocols->child(i);
        EXPECT_EQ(node->font(0).bold(), i == 5);
        if (i == 5)
            EXPECT_EQ(node->background(0).color(), QColor(192, 220, 192));
        else
            EXPECT_EQ(node->background(0).style(), Qt::NoBrush);
    }
    EXPECT_EQ(tree->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(tree->palette().color(QPalette::Text), QColor(Qt::black));
}

// A list of thousands of configurations joins the tree in one step: each
// node added alone, and each setting made on it once in the tree, was a
// change the view heard of (counted here as the model reports them). The
// nodes show the same, in order, on a rebuild as on the first build.
TEST_F(ChildWorkSpaceTest, LongListsJoinTheTreeAtOnce)
{
    OpenWithNetworks(300);
    QTreeWidget* tree = Window->TreeView();
    int inserts = 0;
    int changes = 0;
    QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    QObject::connect(tree->model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        inserts = changes = 0;
        Window->Rebuild = true;
        Window->RefreshTree(false, true);
        EXPECT_LT(inserts, 30);
        EXPECT_LT(changes, 30);
        QTreeWidgetItem* protocols = tree->topLevelItem(1);
        ASSERT_EQ(protocols->childCount(), 300);
        EXPECT_TRUE(protocols->isExpanded());
        for (int i : {0, 1, 299}) {
            QTreeWidgetItem* node = protocols->child(i);
            EXPECT_EQ(node->text(0), QString("Net %1").arg(i));
            EXPECT_EQ(TChildWorkSpace::ImageOf(node), TChildWorkSpace::imgConfiguration);
            EXPECT_FALSE(node->icon(0).isNull());
            EXPECT_EQ(reinterpret_cast<TDbNode*>(node->data(0, Qt::UserRole + 1).value<quintptr>()),
                      NetworkConfigs->Items(i));
        }
        EXPECT_EQ(tree->topLevelItem(2)->childCount(), UserList->Count());
    }
    // A refresh in place changes only what changed.
    inserts = changes = 0;
    Window->RefreshTree(false, true);
    EXPECT_EQ(inserts, 0);
    EXPECT_LT(changes, 30);
}

TEST_F(ChildWorkSpaceTest, SelectionAndSwitchesWithDocumentsOpen)
{
    QTreeWidget* tree = Window->TreeView();
    // Nodes without data are deselected at once and select no module.
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(tree->currentItem(), nullptr);
    EXPECT_FALSE(tree->topLevelItem(1)->isSelected());
    EXPECT_EQ(SelectedModule, nullptr);
    // A node with data stays selected.
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1)->child(0));
    EXPECT_EQ(SelectedModule, nullptr);

    // With a document window open a configuration switch is refused.
    QMdiArea area;
    auto* doc = new TChildDocument;
    area.addSubWindow(doc);
    Window->TreeViewDblClick(tree->topLevelItem(1)->child(0));
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_EQ(Dialogs.Last().Text, "All documents must be closed if you want to change the configuration.");
    Window->TreeViewDblClick(tree->topLevelItem(2)->child(1));
    EXPECT_EQ(Dialogs.Count(), 2);
    EXPECT_EQ(UserList->CurrentIndex(), 0);
    area.closeAllSubWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Without documents the user switch runs the logon for that account.
    int shownFor = -1;
    Window->ShowLogin = [&shownFor](int index) {
        shownFor = index;
        return true;
    };
    Window->TreeViewDblClick(tree->topLevelItem(2)->child(1));
    EXPECT_EQ(shownFor, 1);
    Window->TreeViewDblClick(tree->topLevelItem(1)->child(0));
    EXPECT_EQ(NetworkConfigs->CurrentIndex(), 0);
    EXPECT_EQ(Dialogs.Count(), 2);
}

// The workspace window makes the script console: minimised, without owner,
// knowing the network's engine; it goes with the workspace window.
TEST_F(ChildWorkSpaceTest, MakesTheScriptConsoleAndDestroysIt)
{
    TChildRealTime* console = Window->RealTime();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(ChildRealTime, console);
    EXPECT_EQ(console->parentWidget(), nullptr);
    EXPECT_TRUE(console->isMinimized());
    ASSERT_NE(GlobalNetwork, nullptr);
    const std::vector<TThreadedScript*> engines = console->Engines();
    TThreadedScript* network = GlobalNetwork->Script.get();
    EXPECT_NE(std::find(engines.begin(), engines.end(), network), engines.end());
    QPointer<TChildRealTime> alive(console);
    Window.reset();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(ChildRealTime, nullptr);
}
