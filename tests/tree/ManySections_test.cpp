// Documents of many data sections: each section is matched to the node its
// name finds, in work that grows with the number of sections, counted by
// TDbNode::PathWalkWork (children compared with a path segment), not timed.
// Comparing every section's name with the children one by one costs about
// n * n / 2; every bound here is a small multiple of n.
#include "tree/DbTable.h"
#include "tree/DbTree.h"
#include "tree/DbTreeConfig.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"
#include "support/ProgramFolderGuard.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Large enough that n * n / 2 is hundreds of times any linear bound below.
constexpr int kMany = 20000;

std::uint64_t WalkWorkOf(const std::function<void()>& run)
{
    const std::uint64_t before = TDbNode::PathWalkWork();
    run();
    return TDbNode::PathWalkWork() - before;
}

std::uint8_t ByteOf(int i)
{
    return static_cast<std::uint8_t>(i * 7 + 3);
}

// A stored document "ECU" whose /DATA holds `count` one-byte variables V0,
// V1, ..., each with a data section of its own byte, and then as many
// sections naming variables that are not there.
void WriteManyVariables(const std::string& path, int count, bool absentToo)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ECU><FILE-INFO><DATE>2024-05-06</DATE>"
                      "</FILE-INFO><DATA>";
    for (int i = 0; i < count; ++i)
        xml += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>UINT8</TYPE></VAR>";
    xml += "</DATA></ECU>";
    TDocument document;
    document.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t byte = ByteOf(i);
        document.AddSectionData("/DATA/V" + std::to_string(i), &byte, 1);
        if (absentToo)
            document.AddSectionData("/DATA/Gone" + std::to_string(i), &byte, 1);
    }
    ASSERT_TRUE(document.SaveToFile(path, true));
}

// Every variable V<i> of /DATA holds its own byte.
void ExpectEveryByte(TDbNode& data, int count)
{
    ASSERT_EQ(data.Count(), count);
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        auto* var = dynamic_cast<TDbVar*>(data.Items(i));
        if (!var || var->Undefined() || var->Data()[0] != ByteOf(i))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace

TEST(ManySections, EachSectionFindsItsNodeInLinearWork)
{
    // Trees without an index (the document tool, the updater, the entry
    // lists) and with one (module databases and documents), with sections
    // that all find a node and with as many again that find none.
    struct TCase {
        int HashSize;
        bool AbsentToo;
    };
    const TCase cases[] = {{0, false}, {0, true}, {8192, false}, {8192, true}};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const TCase& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.HashSize) + (c.AbsentToo ? ", absent sections" : ""));
        const std::string path = folder.filePath("many.ecu").toStdString();
        WriteManyVariables(path, kMany, c.AbsentToo);
        TDbTreeDocument tree("", c.HashSize);
        bool loaded = false;
        const std::uint64_t work = WalkWorkOf([&] { loaded = tree.LoadFromFile(path); });
        ASSERT_TRUE(loaded) << tree.ErrorText();
        EXPECT_LE(work, 8u * kMany);
        TDbNode* data = tree.Find("/DATA", false);
        ASSERT_NE(data, nullptr);
        ExpectEveryByte(*data, kMany);
    }
}

TEST(ManySections, AUserListOfManyVariablesLoadsInLinearWork)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const TProgramFolderGuard guard(folder.path());
    {
        // One user whose settings are many one-byte variables; their
        // sections are named by the user's display name.
        TDbTreeDocument file("USERS", 0);
        TDbNode* user = file.AddNode("USER");
        user->WriteString("NAME", "Administrator", true);
        for (int i = 0; i < kMany; ++i) {
            auto* var = new TDbVar("V" + std::to_string(i));
            var->SetType("UINT8");
            var->SetCount(1);
            var->SetByte(0, ByteOf(i));
            var->SetUndefined(false);
            user->Add(var);
        }
        ASSERT_TRUE(file.SaveToFile(folder.filePath("users.dat").toStdString(), true, true));
    }
    std::unique_ptr<TDbTreeConfig> list;
    const std::uint64_t work =
        WalkWorkOf([&] { list = std::make_unique<TDbTreeConfig>("USERS", "USER", std::string("users.dat")); });
    EXPECT_LE(work, 8u * kMany);
    ASSERT_EQ(list->Count(), 1);
    TDbNode* user = list->Items(0);
    EXPECT_EQ(user->DisplayName(), "Administrator");
    // The NAME child first, then the variables.
    ASSERT_EQ(user->Count(), kMany + 1);
    int wrong = 0;
    for (int i = 0; i < kMany; ++i) {
        auto* var = dynamic_cast<TDbVar*>(user->Items(i + 1));
        if (!var || var->Undefined() || var->Data()[0] != ByteOf(i))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

namespace {

// A plain node with `count` children F0, F1, ... and a NAME child when
// `display` is not empty.
TDbNode* AddFilled(TDbNode& parent, const std::string& name, const std::string& display, int count)
{
    TDbNode* node = parent.AddNode(name);
    if (!display.empty())
        node->WriteString("NAME", display, true);
    for (int i = 0; i < count; ++i)
        node->AddNode("F" + std::to_string(i));
    return node;
}

// Where each path leads, as node paths (the index may answer some).
std::vector<std::string> Found(TDbTree& tree, const std::vector<std::string>& paths)
{
    std::vector<std::string> found;
    for (const std::string& path : paths) {
        TDbNode* node = tree.Find(path, false);
        found.push_back(node ? node->Path() + " #" + std::to_string(node->Index()) : "-");
    }
    return found;
}

} // namespace

TEST(ManySections, ManyFindsFindWhatTheWalkFinds)
{
    // Lists short enough to be compared child by child and long enough to
    // be entered in the lookup, in trees with and without an index.
    struct TCase {
        int Fill;
        int HashSize;
    };
    const TCase cases[] = {{2, 0}, {40, 0}, {2, 64}, {40, 64}};
    const std::vector<std::string> paths = {
        "B",     "/B",   "A",      "/A",     "/A/X",    "A/X",  "/A/F1",  "/",      "",           "//",
        "/T/C",  "T/D",  "/T/C/NAME", "/T/F3", "Nope",  "/F3",  "F3/",    "/B/NAME", "/E/Q",      "/E//Q",
        "/A/F1/G", "Z",  "/Z/F1",  "/B/NEW",  "B/F0",   "/Z/NEW", "/A/F0"};
    const auto build = [](TDbTree& tree, int fill) {
        for (int i = 0; i < fill; ++i)
            tree.AddNode("F" + std::to_string(i));
        // "B" is the first A's display name before it is the name of a later
        // child; the second A alone has an X; a child with an empty name.
        AddFilled(tree, "A", "B", fill);
        AddFilled(tree, "B", "", fill);
        AddFilled(tree, "A", "", fill)->AddNode("X");
        AddFilled(tree, "", "", fill)->AddNode("Q");
        AddFilled(tree, "E", "", fill)->AddNode("")->AddNode("Q");
        // Below a table, names only: its child C is not found as D.
        auto* table = new TDbTable("T");
        for (int i = 0; i < fill; ++i)
            table->AddNode("F" + std::to_string(i));
        table->AddNode("C")->WriteString("NAME", "D", true);
        tree.Add(table);
        tree.Reindex();
    };
    // Each change, made while the lookup holds what the walks before it
    // entered: a display name set, a child added, a child taken away,
    // children reordered, a child renamed.
    const std::vector<std::function<void(TDbTree&, int)>> changes = {
        [](TDbTree& tree, int fill) { tree.Items(fill)->WriteString("NAME", "Z", false); },
        [](TDbTree& tree, int fill) { tree.Items(fill + 1)->AddNode("NEW"); },
        [](TDbTree& tree, int fill) { tree.Items(fill + 2)->Items(0)->Delete(); },
        [](TDbTree& tree, int fill) { tree.Move(fill + 1, 0); },
        [](TDbTree& tree, int) { tree.Items(0)->SetName("Z"); },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("fill " + std::to_string(c.Fill) + ", index " + std::to_string(c.HashSize));
        TDbTree walked("ROOT", c.HashSize);
        TDbTree looked("ROOT", c.HashSize);
        build(walked, c.Fill);
        build(looked, c.Fill);
        const TDbTree::TManyFinds many(looked);
        EXPECT_EQ(Found(looked, paths), Found(walked, paths));
        for (std::size_t i = 0; i < changes.size(); ++i) {
            SCOPED_TRACE("after change " + std::to_string(i));
            changes[i](walked, c.Fill);
            changes[i](looked, c.Fill);
            EXPECT_EQ(Found(looked, paths), Found(walked, paths));
        }
    }
}
