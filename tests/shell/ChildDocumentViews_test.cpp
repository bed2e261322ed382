// One document, one truth: a value changed through one tab of the document
// window (an input item of the demo dashboard, the Calibration grid) shows
// on every other tab once that tab is shown: the Calibration, Tables and
// Curve tabs and the dashboard's items; a value a script changes shows at
// the window's next tick; an edit open in a grid is not lost. Run through
// the document window on a document of the demo installation.
//
// KESTRUNE_E2E_SHOTS names a folder that receives pictures of the
// Calibration tab after a dashboard change and of the dashboard after a
// Calibration edit.
#include "shell/ChildDocument.h"

#include "views/DbFrameSelectComboBox.h"
#include "views/EcuFrameEditTable.h"
#include "views/EcuFrameTablesCalib.h"
#include "views/FrameCurve.h"
#include "views/FrameEditTreeValues.h"
#include "views/StringGrid.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/inputs/FrameCanvasChoices.h"
#include "views/dashboard/inputs/FrameCanvasCursors.h"
#include "views/dashboard/inputs/FrameCanvasInputs.h"
#include "views/dashboard/instruments/FloatSlider.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/TreeText.h"
#include "support/DialogRecorder.h"

#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"
#include "tree/ThreadSafe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string DemoInstallation()
{
    if (const char* bin = std::getenv("KESTRUNE_BIN_DIR"))
        return bin;
    return KESTRUNE_DEMO_DIR;
}

constexpr const char* kIdle = "/DATA/CALIBRATION/IdleSpeed";
constexpr const char* kMaxSpeed = "/DATA/CALIBRATION/MaxSpeed";
constexpr const char* kFan = "/DATA/CALIBRATION/FanMode";
constexpr const char* kTempLimit = "/DATA/CALIBRATION/Limits/TempLimit";
constexpr const char* kMapX0 = "/DATA/CALIBRATION/MapX[0]";

// Every item below a page, depth first.
void CollectItems(TFrameCanvas* item, std::vector<TFrameCanvas*>& items)
{
    for (TFrameCanvas* sub : item->SubItems) {
        items.push_back(sub);
        CollectItems(sub, items);
    }
}

class DocumentViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        ASSERT_TRUE(QFile::exists(QString::fromStdString(DemoInstallation() + "/Databases/CA12-ENGINE_A.edb")));
        SetProgramFolder(QString::fromStdString(DemoInstallation()));
        RegisterDashboardKinds();
        SetDecimalSeparator('.');
        GlobalThreadSafe = new TThreadSafe;
    }
    void TearDown() override
    {
        Window.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete GlobalThreadSafe;
        GlobalThreadSafe = nullptr;
        SetProgramFolder(QString());
    }

    // The demo engine document with known calibration values, opened in a
    // document window whose dashboard page also has a spin edit on the first
    // speed axis value of the fuel map (so that the Tables and Curve tabs
    // have a value of the page to show).
    void OpenDocument()
    {
        TEcuDocument doc;
        ASSERT_TRUE(doc.OwnEcu->LoadDatabase("CA12-ENGINE_A", true)) << doc.OwnEcu->ErrorText();
        doc.OwnEcu->SetFloat(kIdle, 850);
        doc.OwnEcu->SetFloat(kMaxSpeed, 120);
        doc.OwnEcu->SetFloat(kFan, 1);
        doc.OwnEcu->SetFloat(kTempLimit, 100);
        for (int i = 0; i < 4; ++i)
            doc.OwnEcu->GetVar("/DATA/CALIBRATION/MapX")->SetFloat(i, 1000.0 * (i + 1), false);
        const std::string file = Folder.filePath("engine.ecu").toStdString();
        ASSERT_TRUE(doc.SaveToFile(file)) << doc.ErrorText;

        Window = std::make_unique<TChildDocument>();
        Window->resize(900, 650);
        Window->show();
        ASSERT_TRUE(Window->OpenFile(file));
        TDbNode* page = PageNode();
        ASSERT_TRUE(page);
        TDbTree source("");
        LoadTreeText(source, std::string("<ROOT><TFrameCanvasSpinEdit><Left>8</Left><Top>400</Top><Width>110</Width>"
                                         "<Height>30</Height><Source>")
                                 + kMapX0 + "</Source><Max>6000</Max><Increment>100</Increment>"
                                 "</TFrameCanvasSpinEdit></ROOT>");
        page->Add(source.Items(0));
        Window->Module()->Reindex();
        Window->BindViews();
        ASSERT_TRUE(Window->Canvases[0]);
        QApplication::processEvents();
    }

    TDbNode* PageNode()
    {
        TDbNode* canvas = Window->Module()->Find("/CANVAS", false);
        return canvas && canvas->Count() > 0 ? canvas->Items(0) : nullptr;
    }
    TFrameCanvas* Page() const { return Window->Canvases[0]; }

    template <class T>
    T* ItemOn(const std::string& source)
    {
        std::vector<TFrameCanvas*> items;
        CollectItems(Page(), items);
        for (TFrameCanvas* item : items)
            if (auto* found = dynamic_cast<T*>(item); found && found->Source == source)
                return found;
        ADD_FAILURE() << "no item on " << source;
        return nullptr;
    }

    void Show(QWidget* tab)
    {
        Window->PageControl()->setCurrentWidget(tab);
        QApplication::processEvents();
    }

    double Value(const std::string& path) { return Window->Module()->GetFloat(path); }
    std::string Text(const std::string& path) { return Window->Module()->GetText(path); }

    // The Calibration grid's value cell of a variable element.
    std::string CalibrationCell(const std::string& name, int index = 0)
    {
        TFrameEditTreeValues* view = Window->FrameCalibration1;
        for (std::size_t i = 0; i < view->Rows().size(); ++i) {
            const auto& e = view->Rows()[i];
            if (e.Var && e.Var->Name() == name && e.Index == index)
                return view->Manager().GetCell(TFrameEditTreeValues::kColValue, int(i) + 1);
        }
        ADD_FAILURE() << "no row for " << name;
        return {};
    }
    int CalibrationRow(const std::string& name)
    {
        TFrameEditTreeValues* view = Window->FrameCalibration1;
        for (std::size_t i = 0; i < view->Rows().size(); ++i)
            if (view->Rows()[i].Var && view->Rows()[i].Var->Name() == name)
                return int(i) + 1;
        return -1;
    }

    // Every value row of the Calibration grid shows what its variable holds.
    void ExpectCalibrationShowsTheDocument()
    {
        TFrameEditTreeValues* view = Window->FrameCalibration1;
        ASSERT_FALSE(view->Rows().empty());
        for (std::size_t i = 0; i < view->Rows().size(); ++i) {
            const auto& e = view->Rows()[i];
            if (e.Var)
                EXPECT_EQ(view->Manager().GetCell(1, int(i) + 1), e.Var->GetText(e.Index, tmDisplay, 0))
                    << e.Var->Name() << "[" << e.Index << "]";
        }
    }

    // Every input item of the page shows what its Source holds.
    void ExpectItemsShowTheDocument()
    {
        std::vector<TFrameCanvas*> items;
        CollectItems(Page(), items);
        int inputs = 0;
        for (TFrameCanvas* item : items) {
            const double value = item->Source.empty() ? 0 : Value(item->Source);
            if (auto* slider = dynamic_cast<TFrameCanvasSlider*>(item)) {
                EXPECT_FLOAT_EQ(slider->Slider()->Value(), float(value)) << item->Source;
            } else if (auto* spin = dynamic_cast<TFrameCanvasSpinEdit*>(item)) {
                EXPECT_EQ(spin->SpinBox()->value(), int(std::trunc(value))) << item->Source;
            } else if (auto* radio = dynamic_cast<TFrameCanvasRadioGroup*>(item)) {
                const int index = radio->RadioGroup()->ItemIndex();
                ASSERT_GE(index, 0) << item->Source;
                EXPECT_EQ(radio->Values.at(std::size_t(index)), int(value)) << item->Source;
            } else if (auto* combo = dynamic_cast<TFrameCanvasComboBox*>(item)) {
                const int index = combo->ComboBox()->currentIndex();
                ASSERT_GE(index, 0) << item->Source;
                EXPECT_EQ(combo->Values.at(std::size_t(index)), int(value)) << item->Source;
            } else if (auto* edit = dynamic_cast<TFrameCanvasEdit*>(item)) {
                EXPECT_EQ(edit->Edit()->text().toStdString(), Text(item->Source)) << item->Source;
            } else if (auto* check = dynamic_cast<TFrameCanvasCheckBox*>(item)) {
                EXPECT_EQ(check->CheckBox()->isChecked(), Window->Module()->GetVar(item->Source)->GetText(0, 4, 0)
                                                              == check->ValueOn)
                    << item->Source;
            } else {
                continue;
            }
            ++inputs;
        }
        EXPECT_EQ(inputs, 7);
    }

    // The Tables tab's grid holds the text somewhere.
    bool TablesShow(const std::string& text)
    {
        TFrameEditTable* table = Window->FrameTablesCalib1->FrameTableCalib;
        for (int r = 0; r < table->StringGrid->RowCount(); ++r)
            for (int c = 0; c < table->StringGrid->ColCount(); ++c)
                if (table->Manager.GetCell(c, r) == text)
                    return true;
        return false;
    }

    // Saves a picture of the window when KESTRUNE_E2E_SHOTS names a folder.
    void Shot(const char* name)
    {
        const char* folder = std::getenv("KESTRUNE_E2E_SHOTS");
        if (!folder || !*folder)
            return;
        QDir().mkpath(folder);
        Window->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
    }

    QTemporaryDir Folder;
    TDialogRecorder Dialogs;
    std::unique_ptr<TChildDocument> Window;
};

TEST_F(DocumentViewsTest, ADashboardChangeShowsOnEveryTab)
{
    OpenDocument();
    struct TCase {
        const char* Kind;
        std::function<void()> Change; // as the user does it, on the dashboard tab
        const char* Path;
        const char* Name; // the variable's row in the Calibration grid
        int Index;
        const char* Shown; // the Calibration grid's text afterwards
    };
    const TCase cases[] = {
        {"slider", [&] { ItemOn<TFrameCanvasHSlider>(kIdle)->Slider()->UserSetValue(1056); }, kIdle, "IdleSpeed", 0,
         "1056"},
        // A spin edit writes at the commit of its page: leaving the tab.
        {"spin edit", [&] { ItemOn<TFrameCanvasSpinEdit>(kMaxSpeed)->SpinBox()->stepUp(); }, kMaxSpeed, "MaxSpeed",
         0, "125"},
        {"radio group", [&] { ItemOn<TFrameCanvasRadioGroup>(kFan)->RadioGroup()->Item(2)->click(); }, kFan,
         "FanMode", 0, "On"},
        {"combo box",
         [&] {
             QComboBox* combo = ItemOn<TFrameCanvasComboBox>(kFan)->ComboBox();
             combo->setCurrentIndex(0);
             emit combo->activated(0);
         },
         kFan, "FanMode", 0, "Off"},
        {"edit",
         [&] {
             QLineEdit* edit = ItemOn<TFrameCanvasEdit>(kTempLimit)->Edit();
             edit->setText("110");
             QTest::keyClick(edit, Qt::Key_Return);
         },
         kTempLimit, "TempLimit", 0, "110"},
        {"check box", [&] { ItemOn<TFrameCanvasCheckBox>(kFan)->CheckBox()->click(); }, kFan, "FanMode", 0, "On"},
        {"spin edit on a map", [&] { ItemOn<TFrameCanvasSpinEdit>(kMapX0)->SpinBox()->stepUp(); }, kMapX0, "MapX", 0,
         "1100"},
    };
    QWidget* dashboard = Window->Pages[0];
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        // The Calibration tab was built before the change.
        Show(Window->TabSheetCalibration);
        Show(dashboard);
        c.Change();
        Show(Window->TabSheetCalibration);
        EXPECT_EQ(CalibrationCell(c.Name, c.Index), c.Shown);
        EXPECT_EQ(Text(c.Path), c.Shown);
        ExpectCalibrationShowsTheDocument();
        if (std::string(c.Kind) == "slider")
            Shot("document-calibration-after-dashboard");
        Show(Window->TabSheetTables);
        Window->FrameTablesCalib1->FrameSelectTable->SelectItem("Fuel map");
        EXPECT_TRUE(TablesShow(Text(kMapX0)));
        Show(Window->TabSheetCurve);
        ASSERT_FALSE(Window->FrameCurve1->Points(0).empty());
        EXPECT_DOUBLE_EQ(Window->FrameCurve1->Points(0).front().x(), Value(kMapX0));
        Show(dashboard);
        ExpectItemsShowTheDocument();
    }
    // What Save writes is what the tabs showed.
    EXPECT_EQ(Text(kIdle), "1056");
    EXPECT_EQ(Text(kMaxSpeed), "125");
    EXPECT_EQ(Text(kFan), "On");
}

TEST_F(DocumentViewsTest, ACalibrationEditShowsOnTheDashboard)
{
    OpenDocument();
    struct TCase {
        const char* Name;
        const char* Typed;
        const char* Path;
        const char* Held;
    };
    const TCase cases[] = {
        {"IdleSpeed", "1400", kIdle, "1400"},  {"MaxSpeed", "150", kMaxSpeed, "150"},
        {"FanMode", "0", kFan, "Off"},         {"FanMode", "2", kFan, "On"},
        {"TempLimit", "95", kTempLimit, "95"}, {"MapX", "1200", kMapX0, "1200"},
    };
    QWidget* dashboard = Window->Pages[0];
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name + std::string(" ") + c.Typed);
        // The dashboard was built before the edit.
        Show(dashboard);
        Show(Window->TabSheetCalibration);
        const int row = CalibrationRow(c.Name);
        ASSERT_GT(row, 0);
        ASSERT_TRUE(Window->FrameCalibration1->Manager().TrySetCell(1, row, c.Typed));
        EXPECT_EQ(Text(c.Path), c.Held);
        Show(dashboard);
        ExpectItemsShowTheDocument();
        // A commit of the page (before Write or Save) keeps the value.
        Window->CommitEdits();
        EXPECT_EQ(Text(c.Path), c.Held);
    }
    EXPECT_FLOAT_EQ(ItemOn<TFrameCanvasHSlider>(kIdle)->Slider()->Value(), 1400);
    EXPECT_EQ(ItemOn<TFrameCanvasSpinEdit>(kMaxSpeed)->SpinBox()->value(), 150);
    Shot("document-dashboard-after-calibration");
    EXPECT_EQ(Text(kIdle), "1400");
    EXPECT_EQ(Text(kMaxSpeed), "150");
}

// A full refresh while the user types into the Calibration grid: the typing
// stays in its editor and is what the commit stores; the other rows follow
// the document.
TEST_F(DocumentViewsTest, AnEditOpenInTheCalibrationGridIsKept)
{
    OpenDocument();
    Show(Window->TabSheetCalibration);
    TFrameEditTreeValues* view = Window->FrameCalibration1;
    TStringGrid* grid = view->Grid();
    QApplication::setActiveWindow(Window.get());
    grid->setFocus();
    const int row = CalibrationRow("MaxSpeed");
    grid->setCurrentCell(row, 1);
    QApplication::processEvents();
    for (const char key : std::string("140"))
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : grid, key);
    ASSERT_TRUE(view->Manager().EditOpen());
    // A script changes two values and asks for a full refresh.
    Window->Module()->SetFloat(kIdle, 900);
    Window->Module()->SetFloat(kMaxSpeed, 60);
    Window->RefreshViews(true, 0);
    EXPECT_EQ(CalibrationCell("IdleSpeed"), "900");
    EXPECT_TRUE(view->Manager().EditOpen());
    Window->CommitEdits();
    EXPECT_EQ(Text(kMaxSpeed), "140");
    EXPECT_EQ(CalibrationCell("MaxSpeed"), "140");
}

// The same while the user types into the Tables grid: the rebuild of a full
// refresh stores the typing first instead of dropping it.
TEST_F(DocumentViewsTest, AnEditOpenInTheTablesGridIsStoredBeforeARebuild)
{
    OpenDocument();
    Show(Window->TabSheetTables);
    Window->FrameTablesCalib1->FrameSelectTable->SelectItem("Fuel map");
    TFrameEditTable* table = Window->FrameTablesCalib1->FrameTableCalib;
    TStringGrid* grid = table->StringGrid;
    ASSERT_EQ(table->VarZ(), Window->Module()->GetVar("/DATA/CALIBRATION/FuelMap"));
    QApplication::setActiveWindow(Window.get());
    grid->setFocus();
    // The first value of the map: below the speed axis, right of the load axis.
    const int row = 1, col = 1;
    grid->setCurrentCell(row, col);
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : grid, '7');
    ASSERT_TRUE(table->Manager.EditOpen());
    Window->RefreshViews(true, 0);
    EXPECT_FALSE(table->Manager.EditOpen());
    EXPECT_EQ(Window->Module()->GetVar("/DATA/CALIBRATION/FuelMap")->GetText(0, tmDisplay, 0), "7");
    EXPECT_EQ(table->Manager.GetCell(col, row), "7");
}

// A script changes calibration values and asks for an ordinary refresh (not
// a full one) while the Calibration tab is shown: the next tick of the
// window shows them there and on the curve.
TEST_F(DocumentViewsTest, AScriptChangeShowsAtTheNextTick)
{
    OpenDocument();
    Show(Window->TabSheetCalibration);
    Window->TimerTimer();
    Window->Module()->SetFloat(kIdle, 700);
    Window->Module()->SetFloat(kMapX0, 500);
    ASSERT_FALSE(Window->Module()->RefreshAll);
    Window->TimerTimer();
    EXPECT_EQ(CalibrationCell("IdleSpeed"), "700");
    EXPECT_EQ(CalibrationCell("MapX", 0), "500");
    ASSERT_FALSE(Window->FrameCurve1->Points(0).empty());
    EXPECT_DOUBLE_EQ(Window->FrameCurve1->Points(0).front().x(), 500);
}

} // namespace
