// The one order of the program's sorted lists, and the selectors that use it.
#include "views/ListOrder.h"

#include "views/DbFrameSelectComboBox.h"

#include <QAbstractItemModel>
#include <QComboBox>

#include "tree/DbNode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

int Sign(int n)
{
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

TEST(ListOrderTest, CaseBlindWithPunctuationBeforeLetters)
{
    struct Case {
        const char* A;
        const char* B;
        int Expected;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},
        {"a", "b", -1},
        {"", "a", -1},
        {"AB", "ab2", -1},
        // "_" sorts before the letters, whatever their case.
        {"A_B", "AB", -1},
        {"(None)", "Fan on", -1},
        {" Lamp", "(None)", -1},
        // Accented letters fold too (Windows-1252 bytes).
        {"\xE9t\xE9", "\xC9T\xC9", 0},
        {"Zed", "\xC9t\xE9", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareListText(c.A, c.B)), c.Expected) << c.A << " / " << c.B;
        EXPECT_EQ(Sign(CompareListText(c.B, c.A)), -c.Expected) << c.B << " / " << c.A;
    }
}

// The map selector sorts as the monitoring view's action selectors do.
TEST(ListOrderTest, TheSelectorSortsInTheSharedOrder)
{
    TDbNode root("ROOT");
    for (const char* name : {"Zed", "AB", "\xC9t\xE9", "A_B", "ab2", "eclair"})
        root.AddNode(name);
    TFrameSelectComboBox selector;
    selector.SetOptions(false, false, true);
    selector.Fill(&root, "");
    EXPECT_EQ(selector.Items(), (std::vector<std::string>{"A_B", "AB", "ab2", "eclair", "Zed", "\xC9t\xE9"}));
    // Finding an item is blind to case in the same way.
    EXPECT_TRUE(selector.SelectItem("\xE9T\xC9"));
    EXPECT_EQ(selector.SelectedText(), "\xC9t\xE9");
}


// A selector fills a long list in one insertion, sorted as items placed one
// by one (each after those it equals, in the order of the walk): placed one
// by one, every text was compared with the list before it. A second fill
// adds to the list the same way as before.
TEST(ListOrderTest, SelectorFillsALongListAtOnceInTheSameOrder)
{
    TDbNode root("ROOT");
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        TDbNode* map = root.AddNode("MAP");
        // Names that repeat, so equal texts keep the order of the walk.
        map->AddNode("NAME", "Map " + std::to_string((i * 7919) % (count / 2)));
        map->AddNode("ORDER", std::to_string(i));
    }
    TFrameSelectComboBox selector;
    selector.SetOptions(false, false, true);
    int insertions = 0;
    QObject::connect(selector.ComboBox->model(), &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    selector.Fill(&root, "MAP");
    const std::vector<std::string> items = selector.Items();
    ASSERT_EQ(items.size(), std::size_t(count));
    EXPECT_EQ(insertions, 1);
    EXPECT_EQ(selector.ComboBox->currentIndex(), -1);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                               [](const std::string& a, const std::string& b) { return CompareListText(a, b) < 0; }));
    // A fill into a list that holds items already places each one among them.
    TDbNode more("MORE");
    more.AddNode("MAP")->AddNode("NAME", "Map 0");
    selector.Fill(&more, "MAP");
    EXPECT_EQ(selector.Items().size(), std::size_t(count + 1));
    EXPECT_EQ(selector.Items()[2], "Map 0");
}

} // namespace
