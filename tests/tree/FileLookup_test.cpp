/*
 * Checks the helpers that treat file names without regard to case: Windows-style mask matching,
 * splitting paths on either separator, finding a path's real spelling on disk, listing a folder's
 * files, resolving names below the program folder and replacing a file through a temporary copy.
 * Each test that touches disk works inside its own QTemporaryDir, which it fills with Touch and
 * reads back with Content. The program folder is process-wide state, so the test that sets it
 * clears it again before it ends.
 */
#include "tree/FileLookup.h"
#include "tree/FileSave.h"
#include "tree/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

void Touch(const QString& path, const QByteArray& content = "x")
{
    // The parent folders are made first, so a nested path such as "Ecu Files/M1.ecu" is written in
    // one call; a failed open is reported and skips the write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray Content(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", which no test writes, so the comparison
    // fails and the failure shows what was read.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

} // namespace

// The rules shown: "*" matches any run, "?" exactly one character, case is ignored, "*.*" also
// takes names without a dot, "users.*" takes "users" itself, and an empty mask matches nothing
// while "*" matches an empty name.
TEST(FileMask, WindowsRules)
{
    struct TCase {
        const char* name;
        const char* mask;
        bool match;
    };
    const TCase cases[] = {
        {"README", "*.*", true}, // no dot, still matched
        {"a.edb", "*.*", true},
        {".hidden", "*.*", true},
        {"CA12.EDB", "*.edb", true},
        {"ca12.edb", "CA12.EDB", true},
        {"a.edbx", "*.edb", false},
        {"a.txt", "*.edb", false},
        {"config1.dat", "config*.dat", true},
        {"CONFIG.DAT", "config*.dat", true},
        {"config1.dat", "config?.dat", true},
        {"config12.dat", "config?.dat", false},
        {"users", "users.*", true}, // the implied dot
        {"users.dat", "users.*", true},
        {"usersx", "users.*", false},
        {"abc", "*", true},
        {"abc", "a*c", true},
        {"abcbc", "a*bc", true},
        {"abcb", "a*bc", false},
        {"abc", "", false},
        {"", "*", true},
    };
    // Each failure names the file name and the mask, so one broken rule is told apart from the
    // others.
    for (const TCase& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromLatin1(c.name), QString::fromLatin1(c.mask)), c.match)
            << c.name << " against " << c.mask;
}

TEST(FileLookup, SplitsOnBothSeparators)
{
    EXPECT_EQ(SplitPath(QStringLiteral("\\Help\\sub/file.txt")),
              (QStringList{QStringLiteral("Help"), QStringLiteral("sub"), QStringLiteral("file.txt")}));
    // Empty parts are dropped, so a path made only of separators gives no segments.
    EXPECT_TRUE(SplitPath(QStringLiteral("//\\")).isEmpty());
}

TEST(FileLookup, FindsFilesAndFoldersWithoutRegardToCase)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    Touch(root + "/Databases/ca12.edb");

    // The spelling found on disk is returned with forward slashes, even when the input used
    // backslashes.
    EXPECT_EQ(FindPathNoCase(root + "/databases/CA12.EDB"), root + "/Databases/ca12.edb");
    EXPECT_EQ(FindPathNoCase(root + "\\DATABASES\\Ca12.Edb"), root + "/Databases/ca12.edb");
    // What does not exist is kept as given, after the part that was found.
    EXPECT_EQ(FindPathNoCase(root + "/databases/New/x.edb"), root + "/Databases/New/x.edb");
    EXPECT_TRUE(FileExistsNoCase(root + "/DATABASES/CA12.edb"));
    // A folder does not count as a file, and a file does not count as a folder.
    EXPECT_FALSE(FileExistsNoCase(root + "/databases"));
    EXPECT_TRUE(FolderExistsNoCase(root + "/databases"));
    EXPECT_FALSE(FolderExistsNoCase(root + "/databases/ca12.edb"));
    EXPECT_FALSE(FileExistsNoCase(root + "/databases/ca13.edb"));
}

TEST(FileLookup, ExactSpellingWinsOverACaseTwin)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    Touch(tmp.path() + "/Help/a.txt", "upper");
    Touch(tmp.path() + "/help/a.txt", "lower");
    // With two folders that differ only by case, a segment spelled exactly as on disk is taken
    // first.
    EXPECT_EQ(FindPathNoCase(tmp.path() + "/help/A.TXT"), tmp.path() + "/help/a.txt");
    EXPECT_EQ(FindPathNoCase(tmp.path() + "/Help/a.txt"), tmp.path() + "/Help/a.txt");
    // Without an exact match the first name in byte order wins: "Help" ('H' is 0x48) comes before
    // "help" ('h' is 0x68).
    EXPECT_EQ(FindPathNoCase(tmp.path() + "/HELP/a.txt"), tmp.path() + "/Help/a.txt"); // first by name
}

TEST(FileLookup, FindFilesListsOnlyFilesSortedByName)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    Touch(tmp.path() + "/b.EDB");
    Touch(tmp.path() + "/a.edb");
    Touch(tmp.path() + "/c.txt");
    QDir(tmp.path()).mkdir("d.edb");
    // The folder "d.edb" is left out, and the names come back sorted; a missing folder gives an
    // empty list rather than an error.
    EXPECT_EQ(FindFiles(tmp.path(), "*.edb"), (QStringList{"a.edb", "b.EDB"}));
    EXPECT_EQ(FindFiles(tmp.path(), "*.*").size(), 3);
    EXPECT_TRUE(FindFiles(tmp.path() + "/missing", "*.*").isEmpty());
}

TEST(ProgramFolder, DefaultsToTheExecutablesFolderAndCanBeSet)
{
    SetProgramFolder(QString());
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The trailing slash is dropped from the stored folder.
    SetProgramFolder(tmp.path() + "/");
    EXPECT_EQ(ProgramFolder(), tmp.path());
    Touch(tmp.path() + "/Ecu Files/M1.ecu");
    // A leading backslash means below the program folder, and each segment is looked up without
    // regard to case.
    EXPECT_EQ(ProgramPath("\\ecu files\\m1.ECU"), tmp.path() + "/Ecu Files/M1.ecu");
    EXPECT_EQ(ProgramPath("users.dat"), tmp.path() + "/users.dat");
    EXPECT_EQ(ProgramPath(""), tmp.path());

    SetProgramFolder(QString());
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
}

TEST(FileSave, WritesAndReplaces)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString path = tmp.path() + "/users.dat";
    QString error;
    ASSERT_TRUE(SaveFileAtomic(path, QByteArray("first"), &error)) << error.toStdString();
    EXPECT_EQ(Content(path), "first");
    ASSERT_TRUE(SaveFileAtomic(path, QByteArray("second")));
    EXPECT_EQ(Content(path), "second");

    // The existing file is found without regard to case and replaced.
    ASSERT_TRUE(SaveFileAtomic(tmp.path() + "/USERS.DAT", QByteArray("third")));
    EXPECT_EQ(Content(path), "third");
    // Only one file remains, so the case-insensitive match replaced "users.dat" instead of adding
    // "USERS.DAT".
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"users.dat"});
}

TEST(FileSave, AFailedSaveLeavesTheOldFileIntact)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString path = tmp.path() + "/config1.dat";
    Touch(path, "old content");

    QString error;
    // A writer that returns false fails the save, fills the error text and keeps the old content.
    EXPECT_FALSE(SaveFileAtomic(
        path,
        [](QIODevice& d) {
            d.write("partial");
            return false;
        },
        &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Content(path), "old content");

    // An exception from the writer passes out of SaveFileAtomic unchanged, and the old file still
    // survives.
    EXPECT_THROW(SaveFileAtomic(path,
                                [](QIODevice& d) -> bool {
                                    d.write("partial");
                                    throw std::runtime_error("disk gone");
                                }),
                 std::runtime_error);
    EXPECT_EQ(Content(path), "old content");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config1.dat"});
}

TEST(FileSave, AMissingFolderFailsWithAReason)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QString error;
    // Missing folders are not created; the error names the file.
    EXPECT_FALSE(SaveFileAtomic(tmp.path() + "/no/such/file.dat", QByteArray("x"), &error));
    EXPECT_TRUE(error.contains("file.dat")) << error.toStdString();
}
