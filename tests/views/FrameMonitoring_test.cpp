// The monitoring view: the two lists of live values from the user's
// choices, the action selectors and their buttons, reordering by dragging,
// the parameter selection and the per-user, per-database settings.
#include "views/FrameMonitoring.h"

#include "views/FormParamsSelect.h"
#include "views/StringGrid.h"

#include "MonitoringModule.h"
#include "modules/EcuScript.h"
#include "support/DialogRecorder.h"
#include "support/EventLoop.h"

#include "shell/Users.h"
#include "shell/WorkSpace.h"
#include "tree/DbNumbers.h"
#include "tree/ProgramFolder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QIdentityProxyModel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace viewtest;

namespace {

const std::string kSettings = "CA12-ENGINE_A_edb/MONITORING";

class MonitoringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDecimalSeparator('.');
        SetRawValuesSource([this] { return Raw; });
        Module = NewModule("CA12-ENGINE_A.edb", true);
    }
    void TearDown() override { SetRawValuesSource({}); }
    // `count` more activation services "Action 0", "Action 1"... in the module.
    void AddActivations(int count)
    {
        TDbNode* services = Module->Find("/SERVICES", false);
        ASSERT_NE(services, nullptr);
        for (int i = 0; i < count; ++i) {
            TDbNode* action = services->AddNode("ACTIVATION");
            action->AddNode("NAME", "Action " + std::to_string(i));
            action->AddNode("CMD", "Fan()");
        }
        Module->Reindex();
    }

    void Bind()
    {
        Frame.SetDocument(nullptr);
        Frame.SetDocument(Module.get());
        Frame.Rebuild();
    }
    std::vector<std::string> Row(TStringGridManager& manager, int row)
    {
        std::vector<std::string> cells;
        for (int c = 0; c < manager.Grid()->ColCount(); ++c)
            cells.push_back(manager.GetCell(c, row));
        return cells;
    }
    std::vector<std::string> Items(int k)
    {
        std::vector<std::string> items;
        for (int i = 0; i < Frame.ComboBoxAction[k]->count(); ++i)
            items.push_back(Frame.ComboBoxAction[k]->itemText(i).toStdString());
        return items;
    }
    std::string Calls() { return Module->CfgScript->GetVariable("Calls").ToString(); }

    bool Raw = true;
    TUserEntry User;
    std::unique_ptr<TECU> Module;
    TFrameMonitoring Frame;
};

} // namespace

TEST_F(MonitoringTest, ListsShowNameValueUnitsAndRawOfTheChosenParameters)
{
    User.SetValues(kSettings + "/LEFT", {"EngineSpeed", "Trim[1]", "Gone", "Group/Pressure"});
    User.SetValues(kSettings + "/RIGHT", {"CoolantTemp"});
    Bind();
    TStringGridManager& left = Frame.ManagerLeft;
    ASSERT_EQ(left.Grid()->ColCount(), 4);
    EXPECT_EQ(Row(left, 0), (std::vector<std::string>{"Name", "Value", "Units", "Raw"}));
    EXPECT_EQ(Row(left, 1), (std::vector<std::string>{"EngineSpeed", "800", "rpm", "$0320"}));
    EXPECT_EQ(Row(left, 2), (std::vector<std::string>{"Trim[1]", "2.5", "%", "$05"}));
    EXPECT_EQ(Row(left, 3), (std::vector<std::string>{"", "", "", ""})); // not found: left unwritten
    EXPECT_EQ(Row(left, 4), (std::vector<std::string>{"Pressure", "3.5", "bar", "$23"}));
    EXPECT_EQ(Row(Frame.ManagerRight, 1), (std::vector<std::string>{"CoolantTemp", "85", "C", "$7D"}));
    EXPECT_TRUE(Module->VarNotFound);
    EXPECT_EQ(Module->VarNotFoundPath, "/DATA/MONITORING/Gone");

    // A refresh writes the new values into the same rows.
    Module->SetText("/DATA/MONITORING/EngineSpeed", "1234");
    Module->SetText("/DATA/MONITORING/CoolantTemp", "-12");
    Frame.RefreshValues();
    EXPECT_EQ(Row(left, 1)[1], "1234");
    EXPECT_EQ(Row(Frame.ManagerRight, 1)[1], "-12");

    // Without raw values the "Raw" column goes.
    Raw = false;
    Frame.Rebuild();
    EXPECT_EQ(left.Grid()->ColCount(), 3);
    EXPECT_EQ(Row(left, 0), (std::vector<std::string>{"Name", "Value", "Units"}));
    EXPECT_EQ(Row(left, 1), (std::vector<std::string>{"EngineSpeed", "1234", "rpm"}));
}

// A list holds as many parameters as the settings give, but shows its first
// 256, as the data log its first series; the box's title says so.
TEST_F(MonitoringTest, AListShowsItsFirstRowsAndSaysWhenItHoldsMore)
{
    struct TCase {
        int Count;
        const char* Title;
    };
    const TCase cases[] = {
        {1, "Parameters"},
        {256, "Parameters"},
        {257, "Parameters (the first 256 of 257)"},
        {2000, "Parameters (the first 256 of 2000)"},
        {3, "Parameters"}, // back to a short list
    };
    static_assert(TFrameMonitoring::kMaxRows == 256);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Count);
        // The last entry differs from the others, so that it shows where it lands.
        std::vector<std::string> params(std::size_t(c.Count - 1), "EngineSpeed");
        params.push_back("CoolantTemp");
        User.SetValues(kSettings + "/LEFT", params);
        User.SetValues(kSettings + "/RIGHT", {"EngineSpeed"});
        Bind();
        const int shown = std::min(c.Count, TFrameMonitoring::kMaxRows);
        EXPECT_EQ(Frame.ManagerLeft.Grid()->RowCount(), shown + 1);
        EXPECT_EQ(Frame.GroupBoxLeft->title().toStdString(), c.Title);
        EXPECT_EQ(Frame.GroupBoxRight->title().toStdString(), "Parameters");
        EXPECT_EQ(Row(Frame.ManagerLeft, shown)[0], c.Count <= shown ? "CoolantTemp" : "EngineSpeed");
        // A refresh keeps to the same rows.
        Frame.RefreshValues();
        EXPECT_EQ(Frame.ManagerLeft.Grid()->RowCount(), shown + 1);
        EXPECT_EQ(Frame.GroupBoxLeft->title().toStdString(), c.Title);
    }
}

TEST_F(MonitoringTest, ActionSelectorsAreSortedAndTakeTheStoredIndex)
{
    TDbNode* settings = User.Entry.FindRelative(kSettings, true);
    settings->AddNode("COMBO1", "2");
    settings->AddNode("COMBO2", "99");
    settings->AddNode("COMBO3", "0");
    Bind();
    EXPECT_FALSE(Frame.GroupBoxActions->isHidden());
    // The blank sorts before "(None)".
    const std::vector<std::string> expected{" Lamp check", "(None)", "Fan on", "Pump test"};
    for (int k = 0; k < TFrameMonitoring::kActions; ++k)
        EXPECT_EQ(Items(k), expected) << k;
    EXPECT_EQ(Frame.ComboBoxAction[0]->currentText(), "Fan on");
    EXPECT_EQ(Frame.ComboBoxAction[1]->currentIndex(), -1); // stored index beyond the items
    EXPECT_EQ(Frame.ComboBoxAction[3]->currentIndex(), 0);  // default 0

    // The user's change is stored for all eight selectors.
    Frame.ComboBoxAction[3]->setCurrentIndex(3);
    Frame.ComboBoxActionChange(3);
    EXPECT_EQ(Frame.ComboBoxAction[3]->toolTip(), "Pump test");
    std::vector<std::string> stored;
    for (int k = 1; k <= 8; ++k)
        stored.push_back(settings->ReadString("COMBO" + std::to_string(k), "?"));
    EXPECT_EQ(stored, (std::vector<std::string>{"2", "-1", "0", "3", "0", "0", "0", "0"}));

    // A module without activation services hides the box.
    Module->Find("/SERVICES", false)->Delete();
    Module->Reindex();
    Frame.Rebuild();
    EXPECT_TRUE(Frame.GroupBoxActions->isHidden());
}

// Many activation services: the eight selectors hold one list between
// them (rows counted over their distinct models), each keeping its own
// selection, and a rebuild replaces the list rather than adding to it.
TEST_F(MonitoringTest, ManyActivationServicesAreHeldOnceForAllSelectors)
{
    const int count = 5000;
    ASSERT_NO_FATAL_FAILURE(AddActivations(count));
    const int items = count + 3 + 1; // these, the module's three and "(None)"
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Bind();
        std::set<const QAbstractItemModel*> models;
        for (QComboBox* combo : Frame.ComboBoxAction) {
            EXPECT_EQ(combo->count(), items);
            models.insert(combo->model());
        }
        int rows = 0;
        for (const QAbstractItemModel* model : models)
            rows += model->rowCount();
        EXPECT_EQ(rows, items);
    }
    Frame.ComboBoxAction[0]->setCurrentIndex(7);
    Frame.ComboBoxActionChange(0);
    EXPECT_EQ(Frame.ComboBoxAction[0]->currentIndex(), 7);
    EXPECT_EQ(Frame.ComboBoxAction[1]->currentIndex(), 0);
    EXPECT_EQ(Items(0), Items(5));
}

// Shown with thousands of activation services, the selectors read the
// texts they show, not their whole list: a selector never sized took its
// size from the width of every text when first shown (its width is fixed),
// the eight of them shaping each service's name eight times. The texts read
// are counted through a model that passes the list on.
TEST_F(MonitoringTest, SelectorsShownReadOnlyTheTextsTheyShow)
{
    class TCountingModel : public QIdentityProxyModel {
    public:
        using QIdentityProxyModel::QIdentityProxyModel;
        QVariant data(const QModelIndex& index, int role) const override
        {
            if (role == Qt::DisplayRole)
                ++Texts;
            return QIdentityProxyModel::data(index, role);
        }
        mutable int Texts = 0;
    };

    const int count = 5000;
    ASSERT_NO_FATAL_FAILURE(AddActivations(count));
    Bind();
    TCountingModel counting;
    counting.setSourceModel(Frame.ComboBoxAction[0]->model());
    for (QComboBox* combo : Frame.ComboBoxAction)
        combo->setModel(&counting);
    Frame.resize(1200, 600); // wide enough for all eight
    Frame.show();
    QApplication::processEvents();
    for (QComboBox* combo : Frame.ComboBoxAction) {
        EXPECT_TRUE(combo->isVisible());
        EXPECT_EQ(combo->width(), Frame.ComboBoxAction[0]->width());
        EXPECT_GT(combo->height(), 10);
    }
    EXPECT_LT(counting.Texts, 1000) << "of " << count + 4 << " items in each of eight selectors";
    Frame.hide();
}

TEST_F(MonitoringTest, ActionButtonsRunTheSelectedServiceAndShowFailures)
{
    TDialogRecorder dialogs;
    TDbNode* settings = User.Entry.FindRelative(kSettings, true);
    settings->AddNode("COMBO1", "2"); // Fan on
    settings->AddNode("COMBO2", "0"); // " Lamp check" at index 0: never run
    settings->AddNode("COMBO3", "1"); // (None)
    settings->AddNode("COMBO4", "3"); // Pump test
    Bind();
    Frame.ButtonActionClick(0);
    EXPECT_EQ(Calls(), "FanOn;");
    Frame.ButtonActionClick(1);
    Frame.ButtonActionClick(2);
    EXPECT_EQ(Calls(), "FanOn;");
    EXPECT_EQ(dialogs.Count(), 0);

    Frame.ButtonActionClick(3);
    ASSERT_EQ(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Caption, "Error");
    EXPECT_EQ(dialogs.Last().Icon, QMessageBox::Critical);
    EXPECT_TRUE(dialogs.Last().Text.contains("Pump does not answer.")) << dialogs.Last().Text.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The failure is shown once the hourglass has gone, not under it.
TEST_F(MonitoringTest, AFailedActionIsShownWithoutTheHourglass)
{
    struct TCursorRecorder : TDialogRecorder {
        int BoxesUnderHourglass = 0;
        QMessageBox::StandardButton Message(const TMessageRequest& request) override
        {
            if (QApplication::overrideCursor() != nullptr)
                ++BoxesUnderHourglass;
            return TDialogRecorder::Message(request);
        }
    } dialogs;
    TDbNode* settings = User.Entry.FindRelative(kSettings, true);
    settings->AddNode("COMBO1", "3"); // Pump test
    Bind();
    Frame.ButtonActionClick(0);
    ASSERT_EQ(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Caption, "Error");
    EXPECT_EQ(dialogs.BoxesUnderHourglass, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MonitoringTest, DraggingRowThreeOntoRowOneMovesItFirstForThisDatabaseOnly)
{
    User.SetValues(kSettings + "/LEFT", {"EngineSpeed", "CoolantTemp", "Trim[2]"});
    User.SetValues("OTHER_edb/MONITORING/LEFT", {"EngineSpeed", "CoolantTemp", "Trim[2]"});
    Bind();
    TStringGrid* left = Frame.GenericMonitorGridLeft;
    EXPECT_TRUE(Frame.GridDragOver(left, left, 3, false));
    EXPECT_EQ(Frame.DragRow(), 3);
    EXPECT_TRUE(Frame.GridDragOver(left, left, 2, false)); // start row stays
    Frame.GridDragDrop(left, left, 1);
    EXPECT_EQ(Frame.DragRow(), -1);
    EXPECT_EQ(User.Values(kSettings + "/LEFT"), (std::vector<std::string>{"Trim[2]", "EngineSpeed", "CoolantTemp"}));
    EXPECT_EQ(Frame.ManagerLeft.GetCell(0, 1), "Trim[2]");
    EXPECT_EQ(User.Values("OTHER_edb/MONITORING/LEFT"),
              (std::vector<std::string>{"EngineSpeed", "CoolantTemp", "Trim[2]"}));

    // Not onto the other list, and a drag that leaves forgets its row.
    TStringGrid* right = Frame.GenericMonitorGridRight;
    EXPECT_FALSE(Frame.GridDragOver(left, right, 1, false));
    EXPECT_EQ(Frame.DragRow(), -1);
    EXPECT_TRUE(Frame.GridDragOver(left, left, 2, false));
    EXPECT_FALSE(Frame.GridDragOver(left, nullptr, -1, true));
    EXPECT_EQ(Frame.DragRow(), -1);
    Frame.GridDragDrop(left, left, 1); // no start row: nothing moves
    EXPECT_EQ(User.Values(kSettings + "/LEFT"), (std::vector<std::string>{"Trim[2]", "EngineSpeed", "CoolantTemp"}));
}

TEST_F(MonitoringTest, MouseDragWithinTheGridReorders)
{
    User.SetValues(kSettings + "/RIGHT", {"EngineSpeed", "CoolantTemp", "Trim[2]"});
    Bind();
    Frame.resize(900, 500);
    Frame.show();
    ASSERT_TRUE(SpinUntil([&] { return Frame.isVisible(); }));
    TStringGrid* grid = Frame.GenericMonitorGridRight;
    QWidget* port = grid->viewport();
    const QPoint from = grid->CellRect(1, 3).center();
    const QPoint to = grid->CellRect(1, 1).center();
    auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(pos), QPointF(port->mapToGlobal(pos)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ(User.Values(kSettings + "/RIGHT"), (std::vector<std::string>{"Trim[2]", "EngineSpeed", "CoolantTemp"}));

    // A click on a row moves nothing.
    send(QEvent::MouseButtonPress, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ(User.Values(kSettings + "/RIGHT"), (std::vector<std::string>{"Trim[2]", "EngineSpeed", "CoolantTemp"}));
}

TEST_F(MonitoringTest, SelectWritesTheRightListAndRebuilds)
{
    Bind();
    TFormParamsSelect form;
    FormParamsSelect = &form;
    OnNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<TFormParamsSelect*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->SetItemChecked(2, true); // Group/Pressure
        dialog->SetItemChecked(5, true); // Trim[2]
        dialog->ButtonOK->click();
    });
    Frame.ButtonSelectRight->click();
    FormParamsSelect = nullptr;
    EXPECT_EQ(User.Values(kSettings + "/RIGHT"), (std::vector<std::string>{"Group/Pressure", "Trim[2]"}));
    EXPECT_TRUE(User.Values(kSettings + "/LEFT").empty());
    EXPECT_EQ(Frame.ManagerRight.GetCell(0, 2), "Trim[2]");
    EXPECT_EQ(Frame.ManagerRight.GetCell(1, 2), "0");
}

TEST_F(MonitoringTest, SettingsAreSharedByDatabaseKeyAndAbsentWithoutDocument)
{
    User.SetValues(kSettings + "/LEFT", {"CoolantTemp"});
    auto other = NewModule("CA12-ENGINE A.edb");
    Frame.SetDocument(other.get());
    Frame.Rebuild();
    EXPECT_EQ(Frame.ManagerLeft.GetCell(0, 1), "CoolantTemp");

    Frame.SetDocument(nullptr);
    EXPECT_EQ(Frame.Settings(), nullptr);
    Frame.Rebuild(); // headers only
    EXPECT_EQ(Frame.ManagerLeft.Grid()->RowCount(), 2);
    EXPECT_EQ(Frame.ManagerLeft.GetCell(0, 1), "");
    Frame.RefreshValues();
    Frame.ButtonActionClick(0);
}

TEST_F(MonitoringTest, SelectorsSevenAndEightOnlyOnAWideFrame)
{
    Bind();
    Frame.resize(1000, 500);
    Frame.FrameResize();
    EXPECT_FALSE(Frame.ComboBoxAction[6]->isHidden());
    EXPECT_FALSE(Frame.ButtonAction[7]->isHidden());
    Frame.resize(800, 500);
    Frame.FrameResize();
    EXPECT_TRUE(Frame.ComboBoxAction[6]->isHidden());
    EXPECT_TRUE(Frame.ButtonAction[7]->isHidden());
    EXPECT_FALSE(Frame.ComboBoxAction[5]->isHidden());
    EXPECT_EQ(Frame.GroupBoxLeft->width(), 800 / 2 - 4);
    EXPECT_EQ(Frame.ButtonAction[0]->text(), "&1");
}

TEST_F(MonitoringTest, ReplacedUserEntryIsFollowedNotKept)
{
    // The user list replaces its entries when the list is edited and applied.
    auto before = std::make_unique<TDbNode>("USER");
    User.Current = before.get();
    User.SetValues(kSettings + "/LEFT", {}); // in Entry: not the current one
    before->FindRelative(kSettings + "/LEFT", true)->AddNode("PARAM", "EngineSpeed");
    Bind();
    EXPECT_EQ(Frame.ManagerLeft.GetCell(0, 1), "EngineSpeed");

    auto after = std::make_unique<TDbNode>("USER");
    after->Assign(before.get());
    after->FindRelative(kSettings + "/LEFT", false)->AddNode("PARAM", "CoolantTemp");
    User.Current = after.get();
    before.reset();
    Frame.RefreshValues();
    EXPECT_EQ(Frame.ManagerLeft.GetCell(0, 2), "CoolantTemp");
    User.Current = &User.Entry;
}

TEST(MonitoringUserList, ChoicesLiveInTheLoggedOnUsersEntryAndFollowRawValues)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SetProgramFolder(folder.path());
    TUsers users; // no users.dat: an empty list
    TUsers* const previousList = UserList;
    const bool previousRaw = ViewRawValues;
    UserList = &users;
    users.Add("Administrator");
    TDbNode* tech = users.Add("Technician");
    auto module = NewModule();
    {
        TFrameMonitoring frame;
        frame.SetDocument(module.get());
        EXPECT_EQ(frame.Settings(), nullptr); // nobody logged on
        users.Select(1);
        tech->FindRelative("CA12-ENGINE_A_edb/MONITORING/LEFT", true)->AddNode("PARAM", "EngineSpeed");
        ViewRawValues = false;
        frame.Rebuild();
        EXPECT_EQ(frame.Settings(), tech->FindRelative("CA12-ENGINE_A_edb/MONITORING", false));
        EXPECT_EQ(frame.ManagerLeft.Grid()->ColCount(), 3);
        EXPECT_EQ(frame.ManagerLeft.GetCell(1, 1), "800");
        ViewRawValues = true;
        frame.Rebuild();
        EXPECT_EQ(frame.ManagerLeft.GetCell(3, 1), "$0320");
    }
    ViewRawValues = previousRaw;
    UserList = previousList;
    SetProgramFolder(QString());
}

// Refreshes faster than a screen shows repaint the changed cells together:
// their texts are in the grid at once, their pixels follow within a frame.
TEST_F(MonitoringTest, FastRefreshesRepaintTheChangedCellsTogether)
{
    Raw = false;
    User.SetValues(kSettings + "/LEFT", {"EngineSpeed", "CoolantTemp"});
    Bind();
    Frame.resize(800, 400);
    Frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame));
    QApplication::processEvents();
    struct TPaints : QObject {
        int Count = 0;
        QRegion Area;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                ++Count;
                Area += static_cast<QPaintEvent*>(event)->region();
            }
            return false;
        }
    } paints;
    TStringGrid* grid = Frame.GenericMonitorGridLeft;
    grid->viewport()->installEventFilter(&paints);
    for (const char* speed : {"1000", "1100", "1200"}) {
        Module->SetText("/DATA/MONITORING/EngineSpeed", speed);
        Frame.RefreshValues();
        EXPECT_EQ(Frame.ManagerLeft.GetCell(1, 1), speed);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.Count >= 1; }, 30000));
    // The value's cell only: not its name, units or the other row.
    EXPECT_TRUE(grid->CellRect(1, 1).contains(paints.Area.boundingRect()))
        << paints.Area.boundingRect().x() << "," << paints.Area.boundingRect().y();
    // Nothing changed: nothing repainted.
    const int before = paints.Count;
    Frame.RefreshValues();
    QTest::qWait(100);
    EXPECT_EQ(paints.Count, before);
    grid->viewport()->removeEventFilter(&paints);
}
