// A module database of many data sections, loaded and imported into: each
// section is matched to its node, or found to have none, in work that grows
// with their number, counted by TDbNode::PathWalkWork (children compared with
// a path segment), not timed. The index does not answer a section whose node
// is not there; comparing its name with every sibling would cost about
// n * n / 2 children.
#include "modules/DbEcu.h"

#include "tree/DbVar.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"
#include "support/ProgramFolderGuard.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr int kMany = 20000;

std::uint8_t ByteOf(int i)
{
    return static_cast<std::uint8_t>(i * 5 + 1);
}

// /DATA of `count` one-byte variables V0, V1, ... and, with each variable's
// section, one naming a variable that is not there.
void WriteSections(const std::string& path, bool withTree, int count)
{
    TDocument document;
    if (withTree) {
        std::string xml = "<ECU><FILE-INFO><FILENAME>many.edb</FILENAME></FILE-INFO><DATA>";
        for (int i = 0; i < count; ++i)
            xml += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>UINT8</TYPE></VAR>";
        xml += "</DATA></ECU>";
        document.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
    }
    for (int i = 0; i < count; ++i) {
        const std::uint8_t byte = ByteOf(i);
        document.AddSectionData("/DATA/Gone" + std::to_string(i), &byte, 1);
        document.AddSectionData("/DATA/V" + std::to_string(i), &byte, 1);
    }
    ASSERT_TRUE(document.SaveToFile(path, true));
}

int WrongBytes(TDbEcu& db, int count)
{
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        auto* var = dynamic_cast<TDbVar*>(db.Find("/DATA/V" + std::to_string(i), false));
        if (!var || var->Undefined() || var->GetByte(0) != ByteOf(i))
            ++wrong;
    }
    return wrong;
}

} // namespace

TEST(DbEcuSections, SectionsOfAbsentNodesAreLoadedAndImportedInLinearWork)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const TProgramFolderGuard guard(folder.path());
    ASSERT_TRUE(QDir(folder.path()).mkdir("Databases"));
    WriteSections(folder.filePath("Databases/many.edb").toStdString(), true, kMany);

    TDbEcu db;
    std::uint64_t before = TDbNode::PathWalkWork();
    ASSERT_TRUE(db.LoadDatabase("many", false)) << db.ErrorText();
    EXPECT_LE(TDbNode::PathWalkWork() - before, 8u * kMany);
    EXPECT_EQ(WrongBytes(db, kMany), 0);

    // The same sections imported into the loaded database, over other bytes.
    for (int i = 0; i < kMany; ++i)
        static_cast<TDbVar*>(db.Find("/DATA/V" + std::to_string(i), false))->SetByte(0, 0);
    const std::string data = folder.filePath("data.ecu").toStdString();
    WriteSections(data, false, kMany);
    before = TDbNode::PathWalkWork();
    ASSERT_TRUE(db.ImportData(data, "/DATA")) << db.ErrorText();
    EXPECT_LE(TDbNode::PathWalkWork() - before, 8u * kMany);
    EXPECT_EQ(WrongBytes(db, kMany), 0);
}
