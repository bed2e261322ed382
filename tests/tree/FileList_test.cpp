#include "tree/FileList.h"

#include "tree/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Root = FDir.path().toStdString();
        SetProgramFolder(FDir.path());
        QDir(FDir.path()).mkdir("Help");
        for (const char* name : {"a.edb", "B.EDB", "c.txt", "Help/README", "Help/index.htm"})
            Touch(name);
        QDir(FDir.path()).mkdir("d.edb");
        QDir(FDir.path()).mkdir("Help/sub.dir");
    }
    void TearDown() override
    {
        SetProgramFolder(QString());
        QLocale::setDefault(QLocale::system());
    }
    void Touch(const char* name)
    {
        QFile f(FDir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QTemporaryDir FDir;
    std::string Root;
};

} // namespace

TEST_F(FileListTest, EmptyFolderIsTheProgramFolder)
{
    TFileList list;
    EXPECT_EQ(list.Search("", "*.edb"), 2);
    EXPECT_EQ(list.Count, 2);
    EXPECT_EQ(list.Folder, Root + "/");
    EXPECT_EQ(list.Latest(false), "B.EDB"); // "b.edb" sorts after "a.edb"; own capitals kept
    EXPECT_EQ(list.Latest(true), Root + "/B.EDB");
    EXPECT_EQ(list.FileName(list.Count, true), "");
    EXPECT_EQ(list.FileName(-1, false), "");
    EXPECT_EQ(list.FileName(0, true), Root + "/" + list.Names[0]);
}

TEST_F(FileListTest, BackslashFolderIsBelowTheProgramFolder)
{
    TFileList list;
    EXPECT_EQ(list.Search("\\Help", "*.*"), 2); // README has no dot; the sub-folder is not listed
    EXPECT_EQ(list.Folder, Root + "/Help/");
    EXPECT_EQ(list.Names, (std::vector<std::string>{"index.htm", "README"}));

    EXPECT_EQ(list.Search("\\help\\", "readme"), 1); // found without regard to case
    EXPECT_EQ(list.Latest(true), Root + "/Help/README");
}

TEST_F(FileListTest, OtherFoldersAreUsedAsGiven)
{
    TFileList list;
    EXPECT_EQ(list.Search(Root + "/Help/", "*.htm"), 1);
    EXPECT_EQ(list.Folder, Root + "/Help/");
    EXPECT_EQ(list.Search(Root + "/nothing", "*.*"), 0);
    EXPECT_EQ(list.Latest(false), "");
    EXPECT_EQ(list.Latest(true), "");
    EXPECT_EQ(list.FileName(0, false), "");
}

TEST_F(FileListTest, SearchClearsTheList)
{
    TFileList list;
    list.Search("", "*.*");
    EXPECT_EQ(list.Count, 3);
    list.Search("", "*.txt");
    EXPECT_EQ(list.Names, std::vector<std::string>{"c.txt"});
    EXPECT_EQ(list.Latest(false), "c.txt"); // a single name is returned as it is
}

// The newest of a family is chosen in the project's fixed order (byte order
// of the upper-cased text), the same whatever the user's language: the
// locale's collation put "Dbx" after "Db_x" and "\xC4rger" before "Zeta".
TEST(FileListLatest, FixedOrderWhateverTheLanguage)
{
    struct Case {
        std::vector<std::string> names;
        std::string latest;
    };
    const Case cases[] = {
        {{"Dbx.edb", "Db_x.edb"}, "Db_x.edb"},          // "_" (0x5F) after "X" (0x58)
        {{"Zeta.edb", "\xC4rger.edb"}, "\xC4rger.edb"}, // A diaeresis (0xC4) after "Z"
        {{"\xE4rger.edb", "Zeta.edb"}, "\xE4rger.edb"}, // its small letter counts as the capital
        {{"config2012-02-01.dat", "CONFIG2011-05-13.dat"}, "config2012-02-01.dat"},
        {{"ca12.edb", "CA12.EDB"}, "ca12.edb"},          // equal but for case: the first listed
        {{"ca12.edb", "ca12_v1.edb"}, "ca12_v1.edb"},     // "." (0x2E) before "_"
    };
    for (const QLocale& language : {QLocale(QLocale::English, QLocale::UnitedStates),
                                    QLocale(QLocale::German, QLocale::Germany),
                                    QLocale(QLocale::Swedish, QLocale::Sweden)}) {
        QLocale::setDefault(language);
        for (const Case& c : cases) {
            TFileList list;
            list.Folder = "/x/";
            list.Names = c.names;
            list.Count = static_cast<int>(c.names.size());
            EXPECT_EQ(list.Latest(false), c.latest) << language.name().toStdString() << ": " << c.names[0];
        }
    }
    QLocale::setDefault(QLocale::system());
}

TEST(FileListLatest, IgnoresCaseAndKeepsSpelling)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TFileList list;
    list.Folder = "/x/";
    list.Names = {"A.edb", "b.edb", "CA12_V1.EDB"};
    list.Count = 3;
    EXPECT_EQ(list.Latest(false), "CA12_V1.EDB");
    list.Names = {"ca12_v2.edb", "CA12_V1.EDB"};
    list.Count = 2;
    EXPECT_EQ(list.Latest(true), "/x/ca12_v2.edb");
    QLocale::setDefault(QLocale::system());
}
