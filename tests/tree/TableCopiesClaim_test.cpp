// Expanded tables through the document loader: every copy claims what it
// holds, the variables below plain nodes and nested tables included, so that
// a few kilobytes of compressed document cannot make a copy of a large
// variable for every record unclaimed.
#include "tree/DbTable.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/DbXml.h"
#include "tree/Document.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <string>

namespace {

const char* const kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// A variable of `bytes` UINT8 elements with its data in the text, as a
// document of version 1 carries it.
std::string VarWithData(const std::string& name, int bytes, char digit)
{
    std::string text = "<VAR><NAME>" + name + "</NAME><TYPE>UINT8</TYPE><ARRAY>" + std::to_string(bytes) + "</ARRAY>";
    text.append(static_cast<std::size_t>(bytes) * 2, digit);
    return text + "</VAR>";
}

// `inner` wrapped in `levels` plain nodes G0, G1, ...
std::string BelowPlainNodes(int levels, const std::string& inner)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<G" + std::to_string(i) + ">";
    text += inner;
    for (int i = levels - 1; i >= 0; --i)
        text += "</G" + std::to_string(i) + ">";
    return text;
}

std::string Table(const std::string& name, int repeat, const std::string& inner)
{
    return "<TABLE><NAME>" + name + "</NAME><ARRAY>" + std::to_string(repeat) + "</ARRAY>" + inner + "</TABLE>";
}

// The tree text stored as a compressed document of version 1 (data inside
// the tree text), loaded by a document that expands its tables.
struct TLoad {
    bool Ok = false;
    std::string Error;
};

TLoad LoadVersion1(const QTemporaryDir& dir, TDbTreeDocument& tree, const std::string& body)
{
    const std::string text = std::string(kProlog) + "<DB>" + body + "</DB>";
    TDocument document;
    document.DocType = 0;
    document.Version = 1;
    document.AddSectionData("XML", text.data(), static_cast<std::int64_t>(text.size()));
    const std::string path = dir.filePath("copies.edb").toStdString();
    EXPECT_TRUE(document.SaveToFile(path, true));
    tree.SetExpandTables(true);
    TLoad load;
    load.Ok = tree.LoadFromFile(path);
    load.Error = tree.ErrorText();
    return load;
}

} // namespace

TEST(TableCopiesClaim, EveryCopyClaimsTheVariablesItHoldsAtAnyDepth)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 1,000 copies of 100,000 bytes: 100 MB made from one number, beyond
    // what the repeats of one table may claim, wherever the variable sits.
    constexpr int kBig = 100000;
    const std::string big = VarWithData("V", kBig, '0');
    struct TCase {
        const char* What;
        std::string Body;
    };
    const TCase cases[] = {
        {"directly in the table", Table("T", 1000, big)},
        {"below one plain node", Table("T", 1000, BelowPlainNodes(1, big))},
        {"below nested plain nodes", Table("T", 1000, BelowPlainNodes(3, big))},
        {"in a nested table", Table("T", 1000, Table("U", 1, big))},
        {"in an expanded table below a plain node",
         Table("T", 1000, BelowPlainNodes(1, Table("U", 2, VarWithData("V", kBig / 2, '0'))))},
        {"below a plain node in a nested table", Table("T", 1000, Table("U", 1, BelowPlainNodes(2, big)))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDbTreeDocument tree("DB", 64);
        const TLoad load = LoadVersion1(dir, tree, c.Body);
        EXPECT_FALSE(load.Ok);
        EXPECT_NE(load.Error.find("Table T claims more than 64 MiB."), std::string::npos) << load.Error;
        EXPECT_LE(tree.LoadClaimedBytes(), 2 * kXmlMaxVariableBytes);
        EXPECT_EQ(tree.Find("/T[0]", false), nullptr) << "not expanded";
    }
}

TEST(TableCopiesClaim, CopiesWithinTheLimitLoadAndCountWhatTheyHold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Ten copies of 1,000 bytes of data at each depth: they load, each copy
    // holds the data, and the claim counts them all (the variable read once
    // and the ten copies made of it).
    constexpr int kBytes = 1000;
    constexpr int kRepeat = 10;
    const std::string var = VarWithData("V", kBytes, '7');
    struct TCase {
        const char* What;
        std::string Body;
        const char* Path; // of the variable in copy i, "%" for i
        int Copies;       // copies of the variable made
    };
    const TCase cases[] = {
        {"directly in the table", Table("T", kRepeat, var), "/T[%]/V", kRepeat},
        {"below one plain node", Table("T", kRepeat, BelowPlainNodes(1, var)), "/T[%]/G0/V", kRepeat},
        {"below nested plain nodes", Table("T", kRepeat, BelowPlainNodes(3, var)), "/T[%]/G0/G1/G2/V", kRepeat},
        {"below a plain node in a nested table", Table("T", kRepeat, Table("U", 1, BelowPlainNodes(1, var))),
         "/T[%]/U/G0/V", kRepeat},
        // The two copies of U, then ten copies of the plain node holding them.
        {"in an expanded table below a plain node", Table("T", kRepeat, BelowPlainNodes(1, Table("U", 2, var))),
         "/T[%]/G0/U[1]/V", 2 + 2 * kRepeat},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDbTreeDocument tree("DB", 64);
        const TLoad load = LoadVersion1(dir, tree, c.Body);
        ASSERT_TRUE(load.Ok) << load.Error;
        EXPECT_EQ(tree.Find("/T", false), nullptr);
        for (int i = 0; i < kRepeat; ++i) {
            std::string path = c.Path;
            path.replace(path.find('%'), 1, std::to_string(i));
            SCOPED_TRACE(path);
            auto* v = dynamic_cast<TDbVar*>(tree.Find(path, false));
            ASSERT_NE(v, nullptr);
            ASSERT_EQ(v->Size(), kBytes);
            EXPECT_FALSE(v->Undefined());
            EXPECT_EQ(v->GetByte(0), 0x77);
            EXPECT_EQ(v->GetByte(kBytes - 1), 0x77);
        }
        EXPECT_GE(tree.LoadClaimedBytes(), std::int64_t(kBytes) * (1 + c.Copies));
    }
}

TEST(TableCopiesClaim, NodesBelowPlainNodesCountAgainstTheExpansionLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 1,001 nodes a copy (the table, its plain nodes and the small variables
    // at their bottom) times 1,000 copies: past the nodes that expanding may
    // make, however the nodes are nested; a hundred copies are within it.
    std::string inner;
    for (int i = 0; i < 100; ++i)
        inner += BelowPlainNodes(9, "<VAR><NAME>V</NAME><TYPE>UINT8</TYPE>00</VAR>");
    for (const int repeat : {1000, 100}) {
        SCOPED_TRACE(repeat);
        TDbTreeDocument tree("DB", 64);
        const TLoad load = LoadVersion1(dir, tree, Table("T", repeat, inner));
        if (repeat == 1000) {
            EXPECT_FALSE(load.Ok);
            EXPECT_NE(load.Error.find("The tables of the text expand to more than 1000000 nodes."), std::string::npos)
                << load.Error;
        } else {
            ASSERT_TRUE(load.Ok) << load.Error;
            EXPECT_EQ(tree.Count(), repeat);
            EXPECT_NE(tree.Find("/T[99]/G0/G1/G2/G3/G4/G5/G6/G7/G8/V", false), nullptr);
        }
    }
}
