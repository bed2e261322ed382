// A document's sections as the tree is now: the names a save gives after the
// tree changed since its index was built, and the fills a load makes from
// sections in any order.
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/Document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

TDbVar* VarAt(TDbTree& tree, const std::string& path)
{
    return dynamic_cast<TDbVar*>(tree.Find(path, false));
}

} // namespace

TEST(DbTreeDocument, ASaveAfterAChangeNamesSectionsByTheTreeAsItIsNow)
{
    // An index build leaves which text of each child leads back to it for
    // the saves that follow; a change of the children's order, names or
    // display names after the build must show in the names a save gives.
    struct TCase {
        const char* What;
        std::vector<std::string> Displays; // of the groups G0, G1, ...
        std::function<void(TDbTree&)> Change;
        std::vector<std::string> Sections;
    };
    const std::vector<TCase> cases = {
        {"nothing changed", {"A", "B", "C"}, [](TDbTree&) {}, {"/A/V", "/B/V", "/C/V"}},
        {"a display name taken by an earlier sibling",
         {"A", "B", "C"},
         [](TDbTree& tree) { tree.Items(1)->Find("NAME", false)->SetValue("A"); },
         {"/A/V", "/G1/V", "/C/V"}},
        {"a display name set free",
         {"A", "A", "C"},
         [](TDbTree& tree) { tree.Items(0)->Find("NAME", false)->SetValue("Z"); },
         {"/Z/V", "/A/V", "/C/V"}},
        {"the last group moved to the front",
         {"A", "A", "C"},
         [](TDbTree& tree) { ASSERT_TRUE(tree.Move(2, 0)); },
         {"/C/V", "/A/V", "/G1/V"}},
        {"a group renamed", {"A", "A", "C"}, [](TDbTree& tree) { tree.Items(1)->SetName("Z"); },
         {"/A/V", "/Z/V", "/C/V"}},
        {"a group removed", {"A", "A", "C"}, [](TDbTree& tree) { tree.Items(0)->Delete(); },
         {"/A/V", "/C/V"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDbTreeDocument tree("ECU", 64);
        for (std::size_t i = 0; i < c.Displays.size(); ++i) {
            TDbNode* group = tree.AddNode("G" + std::to_string(i));
            group->AddNode("NAME", c.Displays[i]);
            auto* var = new TDbVar("V");
            var->SetType("UINT8");
            var->SetByte(0, static_cast<std::uint8_t>(i));
            var->SetUndefined(false);
            group->Add(var);
        }
        tree.Reindex();
        // A save before the change reads what the build left.
        TDocument before;
        tree.SaveNodeToDocument(before, &tree, false, true);
        ASSERT_EQ(before.SectionCount(), static_cast<int>(c.Displays.size()));
        c.Change(tree);
        TDocument after;
        tree.SaveNodeToDocument(after, &tree, false, true);
        std::vector<std::string> names;
        for (int i = 0; i < after.SectionCount(); ++i)
            names.push_back(after.Sections(i).Name());
        EXPECT_EQ(names, c.Sections);
    }
}

TEST(DbTreeDocument, SectionsInAnyOrderFillAsLoadingThemOneByOneWould)
{
    // Sections naming variables out of the tree's order, again and again,
    // some longer than their variable, some naming nothing: one load of the
    // whole document leaves in each variable what loading its sections one
    // after the other leaves. "K" keeps the bytes it has once it has some.
    const auto make = [] {
        auto tree = std::make_unique<TDbTreeDocument>("ECU", 64);
        for (const char* name : {"A", "B", "C", "K"}) {
            auto* var = new TDbVar(name);
            var->SetType("UINT8");
            var->SetCount(4);
            if (std::string(name) == "K")
                var->SetEditable(0);
            tree->Add(var);
        }
        tree->Reindex();
        return tree;
    };
    const char* paths[] = {"/A", "/B", "/C", "/K", "/Gone"};
    std::mt19937 random(61);
    int outOfOrder = 0, repeated = 0;
    for (int round = 0; round < 400; ++round) {
        TDocument whole;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sections;
        const int count = 1 + static_cast<int>(random() % 9);
        for (int i = 0; i < count; ++i) {
            std::vector<std::uint8_t> bytes(4 + random() % 2, static_cast<std::uint8_t>(round * 16 + i + 1));
            sections.emplace_back(paths[random() % 5], bytes);
            whole.AddSectionData(sections.back().first, bytes.data(), static_cast<std::int64_t>(bytes.size()));
        }
        for (int i = 1; i < count; ++i) {
            outOfOrder += sections[i].first < sections[i - 1].first ? 1 : 0;
            for (int j = 0; j < i; ++j)
                repeated += sections[i].first == sections[j].first ? 1 : 0;
        }
        auto atOnce = make();
        atOnce->LoadFromDocument(whole, false, true, -1);
        auto oneByOne = make();
        for (const auto& [path, bytes] : sections) {
            TDocument single;
            single.AddSectionData(path, bytes.data(), static_cast<std::int64_t>(bytes.size()));
            oneByOne->LoadFromDocument(single, false, true, -1);
        }
        for (const char* name : {"/A", "/B", "/C", "/K"}) {
            const TDbVar* expected = VarAt(*oneByOne, name);
            const TDbVar* got = VarAt(*atOnce, name);
            ASSERT_EQ(got->Undefined(), expected->Undefined()) << "round " << round << " " << name;
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ(got->GetByte(b), expected->GetByte(b)) << "round " << round << " " << name << " byte " << b;
        }
    }
    EXPECT_GT(outOfOrder, 100);
    EXPECT_GT(repeated, 100);
}

TEST(DbTreeDocument, ASaveMakesRoomForItsDocumentOnce)
{
    // A tree saved or loaded before makes room for a document about as large
    // as the last at once: the text and sections of a large tree are not
    // moved again and again as they grow. A tree never saved grows its
    // document as it writes it.
    const auto make = [](int variables) {
        auto tree = std::make_unique<TDbTreeDocument>("ECU", 64);
        TDbNode* data = tree->AddNode("DATA");
        for (int i = 0; i < variables; ++i) {
            auto* var = new TDbVar("Parameter " + std::to_string(i));
            var->SetType("UINT16");
            var->SetCount(1 + i % 5);
            var->Fill(static_cast<std::uint8_t>(i));
            var->SetUndefined(false);
            data->Add(var);
        }
        tree->Reindex();
        return tree;
    };
    const auto roomOver = [](TDocument& document) {
        const auto& bytes = document.DataStream().Bytes();
        return static_cast<double>(bytes.capacity()) / static_cast<double>(bytes.size());
    };
    for (const int variables : {700, 3000, 20000}) {
        SCOPED_TRACE(variables);
        auto tree = make(variables);
        TDocument first;
        tree->SaveToDocument(first, true, true);
        TDocument again;
        tree->SaveToDocument(again, true, true);
        EXPECT_EQ(again.DataStream().Bytes(), first.DataStream().Bytes());
        EXPECT_LE(roomOver(again), 1.07);

        // The same for a tree loaded from the document.
        TMemoryStream file;
        ASSERT_TRUE(again.SaveToStream(file, true, true));
        file.SetPosition(0);
        TDocument read;
        ASSERT_TRUE(read.LoadFromStream(file, true, true));
        TDbTreeDocument loaded("", 64);
        ASSERT_TRUE(loaded.LoadFromDocument(read, true, true));
        TDocument saved;
        loaded.SaveToDocument(saved, true, true);
        EXPECT_EQ(saved.DataStream().Bytes(), first.DataStream().Bytes());
        EXPECT_LE(roomOver(saved), 1.07);
    }
}
