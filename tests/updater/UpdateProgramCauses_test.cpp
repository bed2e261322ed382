// The built UpdateKestrune program on what it cannot read: a package folder
// it may enter but not list, a package file it may not read, a "/d:" file
// deeper than the run has file handles for, and a package database whose
// date lies past what is read for it. Each is reported with its cause, and
// a run that left anything undone ends "Error" with exit code 1.
#include "UpdateProgramFixture.h"

#include "tree/Document.h"
#include "updater/DocumentDate.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kDone = "Done";
const char* const kError = "Error";

// The user a run "as another user" takes when the tests run as root, whom
// modes do not stop.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

class UpdateProgramCausesTest : public UpdateProgramTest {
protected:
    void SetUp() override
    {
        UpdateProgramTest::SetUp();
        ASSERT_TRUE(QFile::copy(BinFolder() + QStringLiteral("/UpdateKestrune"), package + QStringLiteral("UpdateKestrune")));
    }

    // Runs the utility silently on the fixture's installation. As root, the
    // run is made as another user, for whom the installation is made
    // writable and the folders above it passable; `inChild` runs first.
    QStringList RunAsUser(const QStringList& more, int& code, const std::function<void()>& inChild = {})
    {
        const bool root = ::geteuid() == 0;
        if (root) {
            for (const QString& folder : {root_path(), install, package})
                ::chmod(QFile::encodeName(folder).constData(), 0755);
            ChownTree(install);
        }
        return Run(package + QStringLiteral("UpdateKestrune"),
                   QStringList{QStringLiteral("/silent"), QStringLiteral("/path:") + install} + more, code, [=] {
                       if (inChild)
                           inChild();
                       if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 ||
                                    ::setuid(kOtherUser) != 0))
                           ::_exit(98);
                   });
    }

    QString root_path() const { return root.path(); }

    // Runs the utility silently on the fixture's installation as this user.
    QStringList RunOn(int& code) const
    {
        return Run(package + QStringLiteral("UpdateKestrune"),
                   {QStringLiteral("/silent"), QStringLiteral("/path:") + install}, code);
    }

    static void ChownTree(const QString& folder)
    {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherGroup), 0);
        for (const QString& entry : EntriesOf(folder)) {
            const QString path = folder + QStringLiteral("/") + entry;
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                ChownTree(path);
            else
                ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherGroup), 0);
        }
    }
};

// A package files folder that may be entered but not listed (mode 0311) is
// no empty package, and a package file that may not be read is no "not a
// regular file": each is logged with its cause, and the run ends "Error",
// exit code 1. Before, the unlistable folder was passed over without a word
// ("Done", 0), and the unreadable file was logged "Ignored: not a regular
// file".
TEST_F(UpdateProgramCausesTest, WhatCannotBeReadIsReportedWithItsCause)
{
    const QString files = package + QStringLiteral("KESTRUNE/");
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        QStringList expected;
    };
    const Case cases[] = {
        {"FolderNotListed", 0311, 0644,
         {QStringLiteral("Updating Files..."),
          QStringLiteral("  Cannot list the package folder ") + files + QStringLiteral(": permission denied"),
          QStringLiteral("  Ok"), QStringLiteral("Removing obsoletes file..."), QStringLiteral("  Ok"),
          QLatin1String(kError)}},
        {"FileNotReadable", 0755, 0000,
         {QStringLiteral("Updating Files..."), QStringLiteral("  -Readme.txt"),
          QStringLiteral("     Not copied: cannot read the package file: permission denied"),
          QStringLiteral("  -users.dat"), QStringLiteral("  Ok"), QStringLiteral("Removing obsoletes file..."),
          QStringLiteral("  Ok"), QLatin1String(kError)}},
        {"BothReadable", 0755, 0644,
         {QStringLiteral("Updating Files..."), QStringLiteral("  -Readme.txt"), QStringLiteral("  -users.dat"),
          QStringLiteral("  Ok"), QStringLiteral("Removing obsoletes file..."), QStringLiteral("  Ok"),
          QLatin1String(kDone)}},
    };
    for (const Case& c : cases) {
        QDir(install).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(install));
        ::chmod(QFile::encodeName(files).constData(), 0755);
        QDir(files).removeRecursively();
        WriteFile(files + QStringLiteral("Readme.txt"), "notes");
        WriteFile(files + QStringLiteral("users.dat"), "users");
        ASSERT_EQ(::chmod(QFile::encodeName(files + QStringLiteral("Readme.txt")).constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(files).constData(), c.folderMode), 0);

        int code = -1;
        const QStringList output = RunAsUser({}, code);
        ::chmod(QFile::encodeName(files).constData(), 0755);

        EXPECT_EQ(output, c.expected) << c.name;
        EXPECT_EQ(code, c.expected.last() == QLatin1String(kDone) ? 0 : 1) << c.name;
        EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")),
                  c.folderMode == 0311 ? QByteArray("<missing>") : QByteArray("users"))
            << c.name;
    }
}

// A package whose path is longer than PATH_MAX, its utility started from
// within it: the program cannot tell which folder it is in, says so, copies
// nothing and ends "Error", exit code 1. Before, it took the file system's
// root for the package folder, found no package file there and ended
// "Done", exit code 0.
TEST_F(UpdateProgramCausesTest, APackageWhosePathIsTooLongIsReported)
{
    const QByteArray part(200, 'p');
    const QString base = root.path() + QStringLiteral("/long");
    ASSERT_TRUE(QDir().mkpath(base));
    int deep = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(deep, 0);
    const int top = ::dup(deep);
    for (qsizetype length = base.size(); length <= PATH_MAX + 800; length += part.size() + 1) {
        ASSERT_EQ(::mkdirat(deep, part.constData(), 0755), 0) << std::strerror(errno);
        const int next = ::openat(deep, part.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        ::close(deep);
        deep = next;
    }
    // The utility and a package file in the deep folder, made from its handle.
    auto copyInto = [deep](const QString& from, const char* name, mode_t mode) {
        QFile source(from);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const int fd = ::openat(deep, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
        ::close(fd);
    };
    copyInto(BinFolder() + QStringLiteral("/UpdateKestrune"), "UpdateKestrune", 0755);
    WriteFile(root.path() + QStringLiteral("/notes.txt"), "notes");
    copyInto(root.path() + QStringLiteral("/notes.txt"), "Readme.txt", 0644);

    int code = -1;
    const QStringList output = Run(QStringLiteral("./UpdateKestrune"),
                                   {QStringLiteral("/silent"), QStringLiteral("/path:") + install}, code, [deep] {
                                       if (::fchdir(deep) != 0)
                                           ::_exit(96);
                                   });
    ::close(deep);
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(base).toStdString()));
    ::close(top);

    EXPECT_EQ(output, (QStringList{QStringLiteral("Updating Files..."),
                                   QStringLiteral("  Cannot find the package folder: the path is too long"),
                                   QStringLiteral("  Ok"), QStringLiteral("Removing obsoletes file..."),
                                   QStringLiteral("  Ok"), QLatin1String(kError)}));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ReadFile(install + QStringLiteral("Help/Readme.txt")), QByteArray("<missing>"));
}

// A "Backup" and a folder of a "/d:" file that are there but cannot be
// opened are no missing folders: each move says why it was not made, and the
// run ends "Error", exit code 1. Before, the "/d:" file was taken for
// missing and passed over without a word.
TEST_F(UpdateProgramCausesTest, FoldersThatCannotBeOpenedAreReportedWithTheirCause)
{
    WriteFile(install + QStringLiteral("config2011-01-01.dat"), "old");
    WriteFile(install + QStringLiteral("config2012-01-01.dat"), "new");
    WriteFile(install + QStringLiteral("Locked/x.txt"), "x");
    for (const char* sub : {"Databases", "Ecu Files", "Update Files", "Help", "Backup"})
        ASSERT_TRUE(QDir().mkpath(install + QLatin1String(sub)));
    const QByteArray locked[] = {QFile::encodeName(install + QStringLiteral("Backup")),
                                 QFile::encodeName(install + QStringLiteral("Locked"))};
    for (const QByteArray& folder : locked)
        ASSERT_EQ(::chmod(folder.constData(), 0000), 0);

    int code = -1;
    const QStringList output = RunAsUser({QStringLiteral("/d:Locked/x.txt")}, code);
    for (const QByteArray& folder : locked)
        ::chmod(folder.constData(), 0755);

    EXPECT_EQ(output, (QStringList{
                          QStringLiteral("Updating Files..."),
                          QStringLiteral("  Ok"),
                          QStringLiteral("Removing obsoletes file..."),
                          QStringLiteral("  -config2011-01-01.dat"),
                          QStringLiteral("     Not moved into Backup: cannot open it: permission denied"),
                          QStringLiteral("  -Locked/x.txt"),
                          QStringLiteral("     Not moved into Backup: cannot open its folder: permission denied"),
                          QStringLiteral("  Ok"),
                          QLatin1String(kError),
                      }));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ReadFile(install + QStringLiteral("config2011-01-01.dat")), QByteArray("old"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Locked/x.txt")), QByteArray("x"));
}

// A "/d:" file 1,100 folders deep, with the usual limit of 1,024 open files:
// the walk to it holds two folders open at most, so the file is moved into
// "Backup" under the same folders. Before, every folder on the way stayed
// open, the open of the last failed, and the file was counted as missing:
// neither moved nor reported, "Done", exit code 0.
TEST_F(UpdateProgramCausesTest, AFileDeeperThanTheOpenFilesLimitIsMoved)
{
    constexpr int kDepth = 1100;
    QString relative;
    for (int i = 0; i < kDepth; ++i)
        relative += QStringLiteral("d/");
    relative += QStringLiteral("old.txt");
    WriteFile(install + relative, "deep");

    int code = -1;
    const QStringList output = RunAsUser({QStringLiteral("/d:") + relative}, code, [] {
        const rlimit limit{1024, 1024};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(97);
    });

    EXPECT_EQ(output, (QStringList{QStringLiteral("Updating Files..."), QStringLiteral("  Ok"),
                                   QStringLiteral("Removing obsoletes file..."), QStringLiteral("  -") + relative,
                                   QStringLiteral("  Ok"), QLatin1String(kDone)}));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/") + relative), QByteArray("deep"));
    EXPECT_EQ(ReadFile(install + relative), QByteArray("<missing>"));
}

// A package database whose date comes after more tree text than is read for
// a date is not inflated whole: the log names it and why, the installed
// copy is kept, and the run ends "Error", exit code 1. A database of as many
// nodes whose date comes first is dated and copied.
TEST_F(UpdateProgramCausesTest, ADatabaseDatedPastTheBoundIsNamedAndKept)
{
    const QString files = package + QStringLiteral("KESTRUNE/");
    // About 17 MiB of tree text in 17,000 nodes before the date.
    const std::string padding(1000, 'x');
    std::string nodes;
    for (int i = 0; i < 17 * 1024; ++i)
        nodes += "<PAD" + std::to_string(i) + ">" + padding + "</PAD" + std::to_string(i) + ">";
    ASSERT_GT(static_cast<std::int64_t>(nodes.size()), kDateTextBound);
    ASSERT_TRUE(QDir().mkpath(files));
    auto write = [](const QString& path, const std::string& xml) {
        TDocument database;
        database.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
        ASSERT_TRUE(database.SaveToFile(path.toStdString(), true)) << database.ErrorText;
    };
    const std::string date = "<FILE-INFO><DATE>2013-01-01</DATE></FILE-INFO>";
    write(files + QStringLiteral("Late.edb"), "<ECU>" + nodes + date + "</ECU>");
    write(files + QStringLiteral("Early.edb"), "<ECU>" + date + nodes + "</ECU>");
    for (const char* name : {"Late.edb", "Early.edb"})
        MakeDocument(install + QStringLiteral("Databases/") + QLatin1String(name), "2012-01-01", "installed");

    int code = -1;
    const QStringList output = RunOn(code);

    EXPECT_EQ(output, (QStringList{
                          QStringLiteral("Updating Files..."),
                          QStringLiteral("  -Early.edb"),
                          QStringLiteral("     Current Date:2012-01-01"),
                          QStringLiteral("     Package Date:2013-01-01"),
                          QStringLiteral("  -Late.edb"),
                          QStringLiteral("     Current Date:2012-01-01"),
                          QStringLiteral("     Package Date:"),
                          QStringLiteral("     Date not read: ") + files +
                              QStringLiteral("Late.edb holds more than 16 MiB of tree text before it"),
                          QStringLiteral("     Kept ") + install +
                              QStringLiteral("Databases/Late.edb: cannot determine if it should be updated"),
                          QStringLiteral("  Ok"),
                          QStringLiteral("Removing obsoletes file..."),
                          QStringLiteral("  Ok"),
                          QLatin1String(kError),
                      }));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Marker(install + QStringLiteral("Databases/Late.edb")), "installed");
    EXPECT_NE(Marker(install + QStringLiteral("Databases/Early.edb")), "installed");
}

} // namespace
