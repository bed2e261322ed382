// A module loading its database keeps an index of its tree at all times: the
// load must build it once for the whole database, not once for each name it
// reads, or a database of many variables takes minutes. Databases are saved
// by the tree document's own SaveToFile into a temporary program folder and
// loaded through TECU::LoadDatabase, the road the program takes.
#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "support/DialogRecorder.h"

#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"
#include "tree/Stream.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The two bytes of a value as the tree text holds them: high byte first.
std::string Hex(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X", (value >> 8) & 0xFF, value & 0xFF);
    return text;
}

// A database of `count` UINT16 variables, each with its value, in a group or
// in one table.
std::string DatabaseText(int count, bool inTable)
{
    std::string text = "<ECU><FILE-INFO><FILENAME>MANY.edb</FILENAME></FILE-INFO><DATA>";
    text += inTable ? "<TABLE><NAME>T</NAME>" : "<GROUP><NAME>Values</NAME>";
    for (int i = 0; i < count; ++i)
        text += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>UINT16</TYPE>" + Hex(i) + "</VAR>";
    text += inTable ? "</TABLE>" : "</GROUP>";
    return text + "</DATA></ECU>";
}

class ModuleLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        SetProgramFolder(Folder.path());
        ASSERT_TRUE(QDir(Folder.path()).mkdir("Databases"));
    }
    void TearDown() override { SetProgramFolder(QString()); }

    void SaveDatabase(const std::string& text)
    {
        TDbTreeDocument database("ECU", 0);
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        database.LoadFromStream(stream, true);
        const std::string path = Folder.path().toStdString() + "/Databases/MANY.edb";
        ASSERT_TRUE(database.SaveToFile(path, true, true)) << database.ErrorText();
    }

    QTemporaryDir Folder;
    TDialogRecorder Dialogs;
};

} // namespace

// The index builds of a load do not grow with the variables it reads, and
// every variable is found through the index with its value.
TEST_F(ModuleLoadTest, ADatabaseLoadBuildsTheIndexOnceWhateverItsVariables)
{
    for (const bool inTable : {false, true}) {
        SCOPED_TRACE(inTable ? "table" : "group");
        std::uint64_t builds[2] = {0, 0};
        const int counts[2] = {100, 2000};
        for (int k = 0; k < 2; ++k) {
            SaveDatabase(DatabaseText(counts[k], inTable));
            TEcuDocument doc;
            TECU& module = *doc.OwnEcu;
            const std::uint64_t before = module.IndexBuilds();
            ASSERT_TRUE(module.LoadDatabase("MANY.edb", false)) << module.ErrorText();
            builds[k] = module.IndexBuilds() - before;
            ASSERT_NE(module.HashIndex(), nullptr);
            const std::string group = inTable ? "/DATA/T/" : "/DATA/Values/";
            for (const int i : {0, counts[k] / 2, counts[k] - 1}) {
                auto* var = dynamic_cast<TDbVar*>(module.Find(group + "V" + std::to_string(i), false));
                ASSERT_NE(var, nullptr) << i;
                EXPECT_FALSE(var->Undefined());
                EXPECT_EQ(var->GetByte(0) << 8 | var->GetByte(1), i);
                // The short name alone finds it through the index.
                EXPECT_EQ(module.HashIndex()->Lookup("V" + std::to_string(i)), var);
            }
        }
        EXPECT_EQ(builds[1], builds[0]);
        EXPECT_LE(builds[1], 3u);
    }
}
