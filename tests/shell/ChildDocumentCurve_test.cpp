// The document window's Curve tab on a demo document: shown with the maps,
// bound with the compare document at the next binding, and its selector kept
// on the same map as the Tables tab's.
#include "shell/ChildDocument.h"

#include "views/DbFrameSelectComboBox.h"
#include "views/EcuFrameTablesCalib.h"
#include "views/FrameCurve.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "support/DialogRecorder.h"

#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"

#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string DemoInstallation()
{
    if (const char* bin = std::getenv("KESTRUNE_BIN_DIR"))
        return bin;
    return KESTRUNE_DEMO_DIR;
}

class CurveTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        ASSERT_TRUE(QFile::exists(QString::fromStdString(DemoInstallation() + "/Databases/CA12-ENGINE_A.edb")));
        SetProgramFolder(QString::fromStdString(DemoInstallation()));
    }
    void TearDown() override
    {
        Window.reset();
        SetProgramFolder(QString());
    }

    // A demo engine document whose speed axis starts at `speed`.
    std::string SaveDocument(const std::string& name, double speed)
    {
        TEcuDocument doc;
        EXPECT_TRUE(doc.OwnEcu->LoadDatabase("CA12-ENGINE_A", true));
        for (int i = 0; i < 4; ++i)
            doc.OwnEcu->GetVar("/DATA/CALIBRATION/MapX")->SetFloat(i, speed + 1000.0 * i, false);
        const std::string file = Folder.filePath(QString::fromStdString(name)).toStdString();
        EXPECT_TRUE(doc.SaveToFile(file)) << doc.ErrorText;
        return file;
    }

    QTemporaryDir Folder;
    TDialogRecorder Dialogs;
    std::unique_ptr<TChildDocument> Window;
};

TEST_F(CurveTabTest, CurveTabFollowsTheMapsAndTheCompareDocument)
{
    Window = std::make_unique<TChildDocument>();
    ASSERT_TRUE(Window->OpenFile(SaveDocument("a.ecu", 1000)));
    QTabWidget* tabs = Window->PageControl();
    const int curveIndex = tabs->indexOf(Window->TabSheetCurve);
    EXPECT_EQ(curveIndex, tabs->indexOf(Window->TabSheetTables) + 1);
    EXPECT_EQ(tabs->tabText(curveIndex), QStringLiteral("Curve"));
    EXPECT_TRUE(tabs->isTabVisible(curveIndex));
    TFrameCurve* curve = Window->FrameCurve1;
    EXPECT_EQ(curve->FrameSelectTable->Items(), (std::vector<std::string>{"Injection curve"}));
    EXPECT_EQ(curve->FrameSelectTable->SelectedText(), "Injection curve");
    ASSERT_EQ(curve->Points(0).size(), 4u);
    EXPECT_DOUBLE_EQ(curve->Points(0).front().x(), 1000);
    EXPECT_EQ(curve->CompareDocument(), nullptr);

    // The compare document reaches the curve at the next binding.
    ASSERT_TRUE(Window->CompareWith(SaveDocument("b.ecu", 1500)));
    EXPECT_EQ(curve->CompareDocument(), nullptr);
    Window->BindViews();
    EXPECT_NE(curve->CompareDocument(), nullptr);
    ASSERT_EQ(curve->Points(1).size(), 4u);
    EXPECT_DOUBLE_EQ(curve->Points(1).front().x(), 1500);

    Window->UnbindViews();
    EXPECT_EQ(curve->Document(), nullptr);
    EXPECT_TRUE(curve->FrameSelectTable->Items().empty());
}

TEST_F(CurveTabTest, TablesAndCurveSelectorsStayOnOneMap)
{
    Window = std::make_unique<TChildDocument>();
    ASSERT_TRUE(Window->OpenFile(SaveDocument("a.ecu", 1000)));
    // The demo has one curve: a copy of it under another name is the second
    // one, so that the Curve tab has a choice to follow.
    TECU* module = Window->Module();
    ASSERT_NE(module, nullptr);
    TDbNode* curve = module->Find("/MAPS-INFO/Injection curve", false);
    ASSERT_NE(curve, nullptr);
    TDbNode* copy = module->Find("/MAPS-INFO", false)->Add(curve->Clone());
    ASSERT_TRUE(copy->WriteString("NAME", "Second curve", false));
    module->Reindex();
    Window->BindViews();
    QTabWidget* tabs = Window->PageControl();
    TFrameSelectComboBox* tables = Window->FrameTablesCalib1->FrameSelectTable;
    TFrameSelectComboBox* curves = Window->FrameCurve1->FrameSelectTable;
    ASSERT_EQ(curves->Items(), (std::vector<std::string>{"Injection curve", "Second curve"}));

    tabs->setCurrentWidget(Window->TabSheetCurve);
    curves->SelectItem("Second curve");
    tabs->setCurrentWidget(Window->TabSheetTables); // Curve left: Tables follows
    EXPECT_EQ(tables->SelectedText(), "Second curve");

    tables->SelectItem("Injection curve");
    tabs->setCurrentWidget(Window->TabSheetCurve); // Tables left: Curve follows
    EXPECT_EQ(curves->SelectedText(), "Injection curve");
    EXPECT_EQ(Window->FrameCurve1->Points(0).size(), 4u);

    tabs->setCurrentWidget(Window->TabSheetTables);
    tables->SelectItem("Fuel map"); // not a curve: the curve list falls back to its first
    tabs->setCurrentWidget(Window->TabSheetInfo);
    EXPECT_EQ(curves->SelectedText(), "Injection curve");
    tabs->setCurrentWidget(Window->TabSheetFaults); // from another tab: nothing follows
    EXPECT_EQ(tables->SelectedText(), "Fuel map");
}

TEST_F(CurveTabTest, CurveShowsValuesChangedOnAnotherTab)
{
    Window = std::make_unique<TChildDocument>();
    ASSERT_TRUE(Window->OpenFile(SaveDocument("a.ecu", 1000)));
    QTabWidget* tabs = Window->PageControl();
    TFrameCurve* curve = Window->FrameCurve1;
    tabs->setCurrentWidget(Window->TabSheetCurve);
    ASSERT_EQ(curve->Points(0).size(), 4u);
    EXPECT_DOUBLE_EQ(curve->Points(0).front().x(), 1000);

    // A value edited while another tab is shown (as the calibration view
    // stores it); coming back to the Curve tab shows it.
    tabs->setCurrentWidget(Window->TabSheetInfo);
    Window->Module()->GetVar("/DATA/CALIBRATION/MapX")->SetFloat(0, 500, false);
    tabs->setCurrentWidget(Window->TabSheetCurve);
    ASSERT_EQ(curve->Points(0).size(), 4u);
    EXPECT_DOUBLE_EQ(curve->Points(0).front().x(), 500);
}

} // namespace
