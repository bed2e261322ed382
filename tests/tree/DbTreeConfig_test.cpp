/*
 * Checks TDbTreeConfig, a list of the entry nodes of one element name, taken from a node or from
 * files in the program folder. The tests cover dropping foreign elements, index clamping and the
 * EmptyNode sentinel, and change counting. They also cover an edit copy that puts the current
 * entry first and is either applied or dropped, plus saving and reloading. Each test runs in its
 * own temporary program folder, which TearDown resets.
 */
#include "tree/DbTreeConfig.h"
#include "tree/ProgramFolder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Fixture(const char* name)
{
    // A path under the fixture directory named by a compile-time macro.
    return std::string(KESTRUNE_TREE_FIXTURES) + "/" + name;
}

std::vector<std::string> Names(const TDbTreeConfig& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list.Items(i)->DisplayName());
    return names;
}

// A program folder of its own for each test.
class DbTreeConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Relative file names and patterns such as users.dat and config*.dat are taken from this
        // folder.
        SetProgramFolder(FDir.path());
    }
    // An empty path resets the setting so no later test points at a deleted folder.
    void TearDown() override { SetProgramFolder(QString()); }

    void Copy(const char* fixture, const char* as)
    {
        ASSERT_TRUE(QFile::copy(QString::fromStdString(Fixture(fixture)), FDir.filePath(as)));
    }

    // USERS with entries e0, e1, e2 and a foreign element.
    static TDbTreeConfig* ThreeUsers()
    {
        // The returned list outlives node, so it must keep entries of its own.
        TDbNode node("ANYTHING");
        for (const char* name : {"e0", "e1", "e2"})
            node.AddNode("USER")->WriteString("NAME", name, true);
        // A foreign element, which the list must leave out.
        node.AddNode("OPTIONS", "x");
        return new TDbTreeConfig("USERS", "USER", &node);
    }

    QTemporaryDir FDir;
};

} // namespace

TEST_F(DbTreeConfigTest, FromNodeKeepsOnlyEntries)
{
    std::unique_ptr<TDbTreeConfig> list(ThreeUsers());
    EXPECT_EQ(list->Document()->Name(), "USERS");
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"e0", "e1", "e2"}));
    // With nothing selected, Current is the shared EmptyNode and the index is -1.
    EXPECT_EQ(list->Current(), &EmptyNode);
    EXPECT_EQ(list->CurrentIndex(), -1);
}

TEST_F(DbTreeConfigTest, ItemsAreClampedAndEntryZeroStays)
{
    std::unique_ptr<TDbTreeConfig> list(ThreeUsers());
    // Indices out of range clamp to the first and last entries.
    EXPECT_EQ(list->Items(-5)->DisplayName(), "e0");
    EXPECT_EQ(list->Items(7)->DisplayName(), "e2");
    EXPECT_EQ(list->IndexOf(list->Items(1)), 1);
    EXPECT_EQ(list->IndexOf(&EmptyNode), -1);
    list->Select(9);
    EXPECT_EQ(list->Current()->DisplayName(), "e2");
    // Select keeps the raw index 9 while Current clamps to the last entry.
    EXPECT_EQ(list->CurrentIndex(), 9);

    // Entry 0 is never deleted, and out-of-range indices are ignored.
    list->Delete(0);
    list->Delete(3);
    list->Delete(-1);
    EXPECT_EQ(list->Count(), 3);

    // Deleting the current entry makes entry 0 current.
    list->Delete(2);
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"e0", "e1"}));
    EXPECT_EQ(list->Current(), list->Items(0));

    TDbNode empty("NONE");
    TDbTreeConfig none("USERS", "USER", &empty);
    // An empty list still answers with EmptyNode rather than a null pointer.
    EXPECT_EQ(none.Items(0), &EmptyNode);
    EXPECT_EQ(none.Count(), 0);
    none.Select(0);
    EXPECT_EQ(none.Current(), &EmptyNode);
}

TEST_F(DbTreeConfigTest, EditCopy)
{
    std::unique_ptr<TDbTreeConfig> list(ThreeUsers());
    list->Select(2);
    // Editing starts a copy with the current entry first: selecting e2 gives e2, e0, e1.
    list->Edit(true);
    EXPECT_TRUE(list->Editing());
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"e2", "e0", "e1"}));
    // The document itself is unchanged while editing.
    EXPECT_EQ(list->Document()->Items(0)->DisplayName(), "e0");

    list->Add("e3");
    list->Edit(true); // keeps the first copy with its change
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"e2", "e0", "e1", "e3"}));

    list->Edit(false); // dropped
    EXPECT_FALSE(list->Editing());
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"e0", "e1", "e2"}));
    // After the copy is dropped, entry 0 is current while the stored index 2 stays.
    EXPECT_EQ(list->Current(), list->Items(0));
    EXPECT_EQ(list->CurrentIndex(), 2);
}

TEST_F(DbTreeConfigTest, ApplyEditKeepsCurrentLiveAndSaves)
{
    std::unique_ptr<TDbTreeConfig> list(ThreeUsers());
    list->Select(1);
    list->Edit(true);
    list->Add("new");
    // The copy e1, e0, e2, new becomes e1, new, e0, e2.
    list->Move(3, 1);
    list->Delete(2); // e0 in the copy
    list->ApplyEdit();
    // Read between ApplyEdit and Edit(false): the same user, a live node
    // (AddressSanitizer watches this).
    EXPECT_EQ(list->Current()->DisplayName(), "e1");
    EXPECT_EQ(list->Current(), list->Document()->Items(0));
    list->Edit(false);
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"e1", "new", "e2"}));
    EXPECT_NE(list->ChangeCount(), 0);

    // Saving clears the change count, and reloading gives the same order with no changes counted.
    ASSERT_TRUE(list->SaveToFile("users.dat"));
    EXPECT_EQ(list->ChangeCount(), 0);
    TDbTreeConfig again("USERS", "USER", "users.dat");
    EXPECT_EQ(Names(again), (std::vector<std::string>{"e1", "new", "e2"}));
    EXPECT_EQ(again.ChangeCount(), 0);
}

TEST_F(DbTreeConfigTest, LoadFromFilesTakesEntriesInFileOrder)
{
    // config1.dat: Truck A, a NETWORK element, Truck B; config2.dat: Bus.
    Copy("config2.dat", "config2.dat");
    // The uppercase name still matches config*.dat, so the match ignores case.
    Copy("config1.dat", "Config1.DAT");
    // It matches the pattern but is not a document, and it is skipped.
    QFile junk(FDir.filePath("config3.dat"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a document");
    junk.close();
    // This name does not match the pattern, so the file is left out.
    Copy("module.ecu", "other.dat");

    TDbTreeConfig list("CONFIGS", "CONFIG", "config*.dat");
    // Config1.DAT's entries come before config2.dat's, in file order, and the NETWORK element is
    // left out.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Truck A", "Truck B", "Bus"}));
    EXPECT_EQ(list.ChangeCount(), 0);
    EXPECT_EQ(list.Items(0)->ReadString("ENABLED", ""), "TRUE");
    TDbNode* added = list.Add("x");
    EXPECT_NE(list.ChangeCount(), 0);
    EXPECT_EQ(added->DisplayName(), "x");
    // The new node gets the entry element name, and its display name is the text given.
    EXPECT_EQ(added->Name(), "CONFIG");

    // A pattern with no matches empties the list and leaves nothing current.
    list.LoadFromFiles("none*.dat");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Current(), &EmptyNode);
}
