// The parameter selection dialog: the items offered for a branch, the ticks
// taken from and written to the target node, sorting and cancelling.
#include "views/FormParamsSelect.h"

#include "MonitoringModule.h"
#include "support/EventLoop.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace viewtest;

namespace {

// Fixture for the dialog tests: a fresh module per test, its monitoring branch as the root the
// dialog offers, and a target node whose PARAM children are the stored ticks, plus one OTHER child
// that the dialog must leave alone.
class ParamsSelectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Module = NewModule();
        // ASSERT_NE in SetUp ends the test before its body runs, so no test works on a null root.
        Root = Module->Find("/DATA/MONITORING", false);
        ASSERT_NE(Root, nullptr);
        // The order of these PARAM values is what Cancel must leave untouched; "NoLongerThere"
        // matches no offered item, so a confirmed dialog drops it.
        Target.AddNode("PARAM", "EngineSpeed");
        Target.AddNode("OTHER", "kept");
        Target.AddNode("PARAM", "Trim[2]");
        Target.AddNode("PARAM", "NoLongerThere");
    }
    // Collects the values of the target's children named tag, in node order, e.g. {"EngineSpeed",
    // "Trim[2]", "NoLongerThere"} right after SetUp.
    std::vector<std::string> Entries(const std::string& tag = "PARAM") const
    {
        std::vector<std::string> values;
        for (int i = 0; i < Target.Count(); ++i)
            if (Target.Items(i)->Name() == tag)
                values.push_back(Target.Items(i)->Value());
        return values;
    }

    std::unique_ptr<TECU> Module;
    TDbNode* Root = nullptr;
    TDbNode Target{"LEFT"};
    // Declared last, so it is destroyed first, before the target node and the module whose root it
    // was given.
    TFormParamsSelect Form;
};

} // namespace

TEST_F(ParamsSelectTest, OffersEveryVariableElementByElementWithStoredTicks)
{
    // Unsorted, the list keeps the tree's order, which the expected vectors below rely on.
    Form.CheckBoxSort->setChecked(false);
    Form.SetParams("*", Root, true, "PARAM", &Target);
    Form.FormShow();
    // Arrays are offered one element per entry (Trim[0] to Trim[2]); only EngineSpeed and Trim[2]
    // match stored PARAM values, hence ticks at positions 0 and 4.
    EXPECT_EQ(Form.ItemTexts(), (std::vector<std::string>{"EngineSpeed", "CoolantTemp", "Trim[0]", "Trim[1]",
                                                          "Trim[2]", "Group/Pressure"}));
    EXPECT_EQ(Form.ItemChecks(), (std::vector<bool>{true, false, false, false, true, false}));

    // By element name instead of path.
    Form.SetParams("", Root, false, "PARAM", &Target);
    Form.FormShow();
    EXPECT_EQ(Form.ItemTexts().back(), "Pressure");
}

TEST_F(ParamsSelectTest, ActivationAndMapNodesOfferTheirName)
{
    // A free-standing tree: ACTIVATION and MAP-INFO nodes are offered by their NAME child, and the
    // CMD value does not appear.
    TDbNode root("SERVICES");
    TDbNode* activation = root.AddNode("ACTIVATION");
    activation->AddNode("NAME", "Fan on");
    activation->AddNode("CMD", "FanOn()");
    TDbNode* group = root.AddNode("GROUP");
    group->AddNode("MAP-INFO")->AddNode("NAME", "Fuel map");
    Form.CheckBoxSort->setChecked(false);
    Form.SetParams("", &root, true, "PARAM", &Target);
    Form.FormShow();
    EXPECT_EQ(Form.ItemTexts(), (std::vector<std::string>{"Fan on", "Fuel map"}));
}

// Sorted, CoolantTemp comes first; ticking it joins the two stored ticks, and OK writes all three
// in list order, drops NoLongerThere because it was never offered, and keeps the OTHER child.
TEST_F(ParamsSelectTest, OkWritesTheTicksInListOrderAndDropsStaleEntries)
{
    Form.SetParams("", Root, true, "PARAM", &Target);
    Form.FormShow(); // sorted
    Form.SetItemChecked(0, true); // CoolantTemp
    Form.ButtonOKClick();
    EXPECT_EQ(Form.result(), QDialog::Accepted);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"CoolantTemp", "EngineSpeed", "Trim[2]"}));
    EXPECT_EQ(Entries("OTHER"), (std::vector<std::string>{"kept"}));
}

TEST_F(ParamsSelectTest, SortTogglesKeepTicksAndCancelLeavesTargetAlone)
{
    Form.SetParams("", Root, true, "PARAM", &Target);
    Form.show();
    ASSERT_TRUE(SpinUntil([&] { return Form.isVisible(); }));
    EXPECT_EQ(Form.ItemTexts().front(), "CoolantTemp"); // filled on show, sorted
    Form.SetItemChecked(0, true);
    // The tick follows its item across re-sorting: unsorted, EngineSpeed is at 0 and CoolantTemp
    // at 1, with Trim[2] still ticked at 4.
    Form.CheckBoxSort->click(); // unsorted
    EXPECT_EQ(Form.ItemTexts().front(), "EngineSpeed");
    EXPECT_EQ(Form.ItemChecks(), (std::vector<bool>{true, true, false, false, true, false}));
    Form.CheckBoxSort->click(); // sorted again
    EXPECT_EQ(Form.ItemTexts().front(), "CoolantTemp");
    // Sorted back, the order is CoolantTemp, EngineSpeed, the Pressure entry, then Trim[0] to
    // Trim[2], so the three ticks land at 0, 1 and 5.
    EXPECT_EQ(Form.ItemChecks(), (std::vector<bool>{true, true, false, false, false, true}));
    Form.ButtonCancel->click();
    EXPECT_EQ(Form.result(), QDialog::Rejected);
    // Cancel writes nothing: the target still holds its stale entry.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"EngineSpeed", "Trim[2]", "NoLongerThere"}));
}

TEST_F(ParamsSelectTest, SelectAllUnselectAllAndMissingRootOrTarget)
{
    Form.SetParams("", Root, true, "PARAM", &Target);
    Form.FormShow();
    Form.ButtonSelectAll->click();
    EXPECT_EQ(Form.ItemChecks(), std::vector<bool>(6, true));
    Form.ButtonUnselectAll->click();
    EXPECT_EQ(Form.ItemChecks(), std::vector<bool>(6, false));

    // Without a root nothing is offered.
    Form.SetParams("", nullptr, true, "PARAM", &Target);
    Form.FormShow();
    EXPECT_TRUE(Form.ItemTexts().empty());

    // Without a target, select all, re-sort and OK still run but write nothing, so the fixture's
    // target keeps its three PARAM values.
    Form.SetParams("", Root, true, "PARAM", nullptr);
    Form.FormShow();
    Form.ButtonSelectAll->click();
    Form.CheckBoxSort->click();
    Form.ButtonOKClick();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"EngineSpeed", "Trim[2]", "NoLongerThere"}));
}
