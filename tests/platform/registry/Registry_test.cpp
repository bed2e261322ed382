// The file-backed registry, the system folders and starting programs.
#include "platform/registry/ProcessRun.h"
#include "platform/registry/ProductCodes.h"
#include "platform/registry/Registry.h"
#include "platform/registry/SystemFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("sub/registry.reg"));
        qputenv("KESTRUNE_REGISTRY", QFile::encodeName(file));
    }
    void TearDown() override { qunsetenv("KESTRUNE_REGISTRY"); }

    QTemporaryDir dir;
    QString file;
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirSpecialCharactersAndKeysIgnoreCase)
{
    EXPECT_EQ(RegistryFile(), file);
    QString value = QStringLiteral("stale");
    EXPECT_FALSE(RegistryReadString(TRegistryRoot::CurrentUser, QStringLiteral("Software\\A"), QStringLiteral("X"), value));
    EXPECT_TRUE(value.isEmpty());

    const QString tricky = QStringLiteral("C:\\new \"folder\"\nline = [x]");
    // A failed read must leave the output empty, so it starts with "stale" to show the read
    // cleared it rather than left it alone.
    ASSERT_TRUE(RegistryWriteString(TRegistryRoot::CurrentUser, QStringLiteral("Software\\A"), QStringLiteral("X"), tricky));
    ASSERT_TRUE(RegistryWriteString(TRegistryRoot::LocalMachine, QStringLiteral("SOFTWARE\\A"), QStringLiteral("X"),
                                    QStringLiteral("machine")));

    // The key is given in lower case with a trailing backslash and the value name in lower case,
    // yet the value written under "Software\\A" and "X" is found: case and a trailing separator do
    // not change which entry is meant.
    ASSERT_TRUE(RegistryReadString(TRegistryRoot::CurrentUser, QStringLiteral("software\\a\\"), QStringLiteral("x"), value));
    EXPECT_EQ(value, tricky);
    ASSERT_TRUE(RegistryReadString(TRegistryRoot::LocalMachine, QStringLiteral("Software\\A"), QStringLiteral("X"), value));
    EXPECT_EQ(value, QStringLiteral("machine")); // the roots are apart

    // Overwrite, then delete: the other root keeps its value.
    ASSERT_TRUE(RegistryWriteString(TRegistryRoot::CurrentUser, QStringLiteral("Software\\A"), QStringLiteral("x"),
                                    QStringLiteral("second")));
    ASSERT_TRUE(RegistryReadString(TRegistryRoot::CurrentUser, QStringLiteral("Software\\A"), QStringLiteral("X"), value));
    EXPECT_EQ(value, QStringLiteral("second"));
    EXPECT_TRUE(RegistryDeleteValue(TRegistryRoot::CurrentUser, QStringLiteral("Software\\A"), QStringLiteral("X")));
    EXPECT_FALSE(RegistryReadString(TRegistryRoot::CurrentUser, QStringLiteral("Software\\A"), QStringLiteral("X"), value));
    EXPECT_TRUE(RegistryReadString(TRegistryRoot::LocalMachine, QStringLiteral("Software\\A"), QStringLiteral("X"), value));
}

// Hand-written content breaks the line format in several ways: a comment line, a value before any
// key section, a line that is no value, and a value whose closing quote is missing. Each of these
// lines is skipped, and the good line after them is still read.
TEST_F(RegistryTest, HandWrittenLinesThatAreNotValuesAreSkipped)
{
    // The file is written directly here, not through the registry calls, so the folder that the
    // fixture names must be made by hand first.
    QDir().mkpath(dir.filePath(QStringLiteral("sub")));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("; comment\n\"Orphan\"=\"before any key\"\n[HKEY_CURRENT_USER\\Software\\Kestrune]\n"
              "garbage line\n\"Unterminated\"=\"no end\n\"InstallDir\"=\"/opt/x/\"\n");
    out.close();
    QString value;
    ASSERT_TRUE(RegistryReadString(TRegistryRoot::CurrentUser, QStringLiteral("Software\\Kestrune"),
                                   QStringLiteral("InstallDir"), value));
    EXPECT_EQ(value, QStringLiteral("/opt/x/"));
    // The line whose closing quote is missing yields no value.
    EXPECT_FALSE(RegistryReadString(TRegistryRoot::CurrentUser, QStringLiteral("Software\\Kestrune"),
                                    QStringLiteral("Unterminated"), value));
}

TEST(ProductCodes, PackedFormSwapsTheGroupsAsTheInstallerDoes)
{
    // In the first three groups the characters are reversed: 12345678 becomes 87654321, 9ABC
    // becomes CBA9 and DEF0 becomes 0FED. In the last two groups each pair of characters is
    // swapped: 1234 becomes 2143 and 56789ABCDEF0 becomes 65 87 A9 CB ED 0F. Braces and dashes are
    // dropped.
    EXPECT_EQ(PackedCode(QStringLiteral("{12345678-9ABC-DEF0-1234-56789ABCDEF0}")),
              QStringLiteral("87654321CBA90FED21436587A9CBED0F"));
    // Without the braces the code is refused and the packed form is empty.
    EXPECT_TRUE(PackedCode(QStringLiteral("12345678-9ABC-DEF0-1234-56789ABCDEF0")).isEmpty());
    EXPECT_EQ(ComponentValueName().size(), 32);
    EXPECT_TRUE(ComponentKey().endsWith(PackedCode(ComponentCode()) + QStringLiteral("\\")));
}

TEST(SystemFolders, SystemProgramsAreFoundOnlyInTheSystemFolder)
{
    QTemporaryDir system;
    ASSERT_TRUE(system.isValid());
    QFile program(system.filePath(QStringLiteral("MsiExec.EXE")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    qputenv("KESTRUNE_SYSTEM_DIR", QFile::encodeName(system.path() + QStringLiteral("/")));
    // The folder from the environment is given with a trailing slash, but it comes back without
    // one.
    EXPECT_EQ(SystemFolder(), system.path());
    // The name is matched without regard to case, and the path returned keeps the file's own
    // spelling.
    EXPECT_EQ(SystemProgramPath(QStringLiteral("msiexec.exe")), system.filePath(QStringLiteral("MsiExec.EXE")));
    // "sh" exists elsewhere on the system but not in this folder, so nothing is found; a relative
    // path that climbs out of the folder is refused too.
    EXPECT_TRUE(SystemProgramPath(QStringLiteral("sh")).isEmpty());
    EXPECT_TRUE(SystemProgramPath(QStringLiteral("../bin/sh")).isEmpty());
    // This test has no fixture, so it resets the variable itself, keeping later tests off a folder
    // that is about to be deleted.
    qunsetenv("KESTRUNE_SYSTEM_DIR");
}

// Writers at the same time, each reading, changing and writing the whole
// file: under the lock none of them starts from content another is about to
// replace, so no value is lost.
TEST_F(RegistryTest, ConcurrentWritersLoseNoUpdate)
{
    const int writers = 6;
    const int each = 30;
    std::vector<std::thread> threads;
    // There are 6 writers with 30 values each, so 180 distinct names from w0-0 to w5-29 go under
    // one key of a single file.
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([w] {
            for (int i = 0; i < each; ++i)
                RegistryWriteString(TRegistryRoot::LocalMachine, QStringLiteral("SOFTWARE\\Load"),
                                    QStringLiteral("w%1-%2").arg(w).arg(i), QString::number(i));
        });
    for (std::thread& thread : threads)
        thread.join();

    int found = 0;
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < each; ++i) {
            QString value;
            // The bool result adds 1 only when the value exists and holds the number written under
            // it.
            found += RegistryReadString(TRegistryRoot::LocalMachine, QStringLiteral("SOFTWARE\\Load"),
                                        QStringLiteral("w%1-%2").arg(w).arg(i), value) &&
                     value == QString::number(i);
        }
    EXPECT_EQ(found, writers * each);
}

// Deleters beside the writers: a deletion that started from content a writer
// then replaced would bring back values or drop new ones.
TEST_F(RegistryTest, ConcurrentWritersAndDeletersLoseNoUpdate)
{
    const int threadsOfEach = 4;
    const int each = 30;
    const QString key = QStringLiteral("SOFTWARE\\Load");
    auto name = [](const char* kind, int thread, int i) { return QStringLiteral("%1%2-%3").arg(kind).arg(thread).arg(i); };
    // Every value that the deleters will remove is first written as "old": 4 threads times 30
    // values, 120 in all.
    for (int d = 0; d < threadsOfEach; ++d)
        for (int i = 0; i < each; ++i)
            ASSERT_TRUE(RegistryWriteString(TRegistryRoot::LocalMachine, key, name("d", d, i), QStringLiteral("old")));

    std::vector<std::thread> threads;
    for (int t = 0; t < threadsOfEach; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                RegistryWriteString(TRegistryRoot::LocalMachine, key, name("w", t, i), QString::number(i));
        });
        threads.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                RegistryDeleteValue(TRegistryRoot::LocalMachine, key, name("d", t, i));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    int written = 0;
    int deleted = 0;
    for (int t = 0; t < threadsOfEach; ++t)
        for (int i = 0; i < each; ++i) {
            QString value;
            written += RegistryReadString(TRegistryRoot::LocalMachine, key, name("w", t, i), value) &&
                       value == QString::number(i);
            // A deleted value counts when the read finds nothing; a delete that raced a writer and
            // lost would bring "old" back.
            deleted += !RegistryReadString(TRegistryRoot::LocalMachine, key, name("d", t, i), value);
        }
    EXPECT_EQ(written, threadsOfEach * each);
    EXPECT_EQ(deleted, threadsOfEach * each);
}

TEST(ProcessRun, HowTheProgramEndedIsReported)
{
    struct Case {
        const char* script;
        bool normal;
        int code;
    };
    const Case cases[] = {
        {"exit 0", true, 0},
        {"exit 3", true, 3},
        {"kill -KILL $$", false, -1},
    };
    for (const Case& c : cases) {
        TProgramEnd end;
        // ExitCode starts at 99, and Normal starts at true in the check further down, so each
        // expectation shows a field the call actually set.
        end.ExitCode = 99;
        ASSERT_TRUE(StartProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QLatin1String(c.script)}, true, {}, 20,
                                 &end));
        EXPECT_EQ(end.Normal, c.normal) << c.script;
        EXPECT_EQ(end.ExitCode, c.code) << c.script;
    }
    TProgramEnd end;
    end.Normal = true;
    QTemporaryDir dir;
    // A program that does not exist fails to start and is reported as not ending normally.
    EXPECT_FALSE(StartProgram(dir.filePath(QStringLiteral("missing")), {}, true, {}, 20, &end));
    EXPECT_FALSE(end.Normal);
}

TEST(ProcessRun, ArgumentsReachTheProgramAsTheyAreAndTheWaitEndsWithIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    // A shell would expand "$HOME" and run "; touch"; the program gets them as text.
    int idles = 0;
    // With sh -c, the argument after the script becomes $0 (the output file) and the rest become
    // "$@". printf writes each of them followed by "|". The 0.3 s sleep keeps the program running
    // long enough that the file exists only if the call waited for it. The lambda counts how often
    // it was called during that wait.
    ASSERT_TRUE(StartProgram(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("sleep 0.3; printf '%s|' \"$@\" > \"$0\""), out,
                              QStringLiteral("$HOME; touch x"), QStringLiteral("two words")},
                             true, [&] { ++idles; }, 50));
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)); // the wait ended after the program
    EXPECT_EQ(result.readAll(), QByteArray("$HOME; touch x|two words|"));
    EXPECT_GT(idles, 0);
    // The call with only the program and its arguments also reports a failed start as false.
    EXPECT_FALSE(StartProgram(dir.filePath(QStringLiteral("missing")), {}, true));
}

} // namespace
