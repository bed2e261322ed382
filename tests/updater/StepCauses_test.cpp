// The update's steps on one installation handle, where the shape cannot be
// made for a program of its own: a package folder whose path is longer than
// the system takes, a driver library reached through a link, a folder's
// spelling changed between two steps, and the end of a run that is not
// silent.
#include "UpdaterFixture.h"

#include "updater/InstallHandle.h"
#include "updater/ObsoleteFiles.h"
#include "updater/PackageFiles.h"
#include "updater/UpdateRun.h"

#include <QByteArray>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using UpdateStepsTest = UpdaterFixture;

// Removes everything below the folder `dirFd`, name by name: a tree whose
// paths are longer than PATH_MAX cannot be removed by its paths.
void RemoveBelow(int dirFd)
{
    const int listing = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            continue;
        const int sub = ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            RemoveBelow(sub);
            ::close(sub);
        }
        ::unlinkat(dirFd, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(dir);
}

// A package whose path is longer than PATH_MAX cannot be listed by it: the
// step says so and the run is left undone. Before, it was passed over as an
// empty package.
TEST_F(UpdateStepsTest, APackageFolderPathTooLongIsReported)
{
    const QByteArray part(200, 'p');
    QString longFolder = root.path() + QStringLiteral("/long");
    ASSERT_TRUE(QDir().mkpath(longFolder));
    int fd = ::open(QFile::encodeName(longFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int top = ::dup(fd);
    while (longFolder.size() <= PATH_MAX + 800) {
        ASSERT_EQ(::mkdirat(fd, part.constData(), 0755), 0) << std::strerror(errno);
        const int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        ::close(fd);
        fd = next;
        longFolder += QLatin1Char('/') + QLatin1String(part);
    }
    const int file = ::openat(fd, "Readme.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "notes", 5), 5);
    ::close(file);
    ::close(fd);

    state.InstallFolder = install;
    state.PackageFolder = longFolder + QLatin1Char('/');
    state.Silent = true;
    UpdateFiles(state);
    RemoveBelow(top);
    ::close(top);

    EXPECT_EQ(log, QStringList{QStringLiteral("  Cannot list the package folder ") + longFolder +
                               QStringLiteral("/: the path is too long")});
    EXPECT_EQ(state.LeftUndone, 1);
    EXPECT_FALSE(QFileInfo::exists(install + QStringLiteral("Help/Readme.txt")));
}

// The driver check reaches each library through the run's installation
// handle: a link that leads out of the installation is refused before
// anything of the library runs (its constructor would write the marker),
// logged and counted as left undone; a link that stays inside is loaded.
// The run that is not silent then ends with the error box that counts what
// was left, not "Update completed". Before, the library behind a link out
// was loaded, its constructor ran inside the utility, and the log said
// "Found IXXAT V3.x".
TEST_F(UpdateStepsTest, TheDriverCheckRefusesALinkLeadingOut)
{
    const QString marker = root.path() + QStringLiteral("/loaded.txt");
    qputenv("UPDATER_DRIVER_MARK", QFile::encodeName(marker));
    struct Case {
        const char* name;
        const char* target; // "elsewhere/...", "sibling/..." or inside the installation
        bool loaded;
    };
    const Case cases[] = {
        {"LinkToElsewhere", "elsewhere", false},
        {"LinkToTheSibling", "sibling", false},
        {"LinkInside", "inside", true},
    };
    for (const Case& c : cases) {
        QDir(install).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(install));
        QFile::remove(marker);
        const QString kind = QLatin1String(c.target);
        const QString folder = kind == QLatin1String("inside") ? install + QStringLiteral("drivers")
                               : OutsideFolder(kind == QLatin1String("sibling"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::remove(folder + QStringLiteral("/vcinpl-3.dll"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_TEST_DRIVER), folder + QStringLiteral("/vcinpl-3.dll")));
        const QString target = kind == QLatin1String("inside") ? QStringLiteral("drivers/vcinpl-3.dll")
                                                               : folder + QStringLiteral("/vcinpl-3.dll");
        ASSERT_TRUE(QFile::link(target, install + QStringLiteral("vcinpl.dll")));

        log.clear();
        dialogs.Clear();
        ReadArguments(state, {QStringLiteral("/path:") + install});
        const bool done = RunUpdate(state);

        EXPECT_EQ(done, c.loaded) << c.name;
        EXPECT_EQ(QFileInfo::exists(marker), c.loaded) << c.name;
        EXPECT_EQ(log.contains(QStringLiteral("  Found IXXAT V3.x")), c.loaded) << c.name;
        const qsizetype at = log.indexOf(QStringLiteral("Checking drivers..."));
        ASSERT_GE(at, 0) << c.name;
        if (!c.loaded) {
            EXPECT_EQ(log.mid(at + 1, 2), (QStringList{QStringLiteral("  -vcinpl.dll"),
                                                       QLatin1String(kNotInstallationFileLine)}))
                << c.name;
            EXPECT_EQ(log.last(), QStringLiteral("Error")) << c.name;
        }
        ASSERT_GE(dialogs.Count(), 1) << c.name;
        EXPECT_EQ(dialogs.Last().Text, c.loaded ? QStringLiteral("Update completed")
                                                : QStringLiteral("Update not completed: 1 step was left undone. "
                                                                 "The log says which."))
            << c.name;
        EXPECT_EQ(dialogs.Last().Caption, c.loaded ? QStringLiteral("Completed") : QStringLiteral("Error")) << c.name;
        QFile::remove(install + QStringLiteral("vcinpl.dll"));
    }
    qunsetenv("UPDATER_DRIVER_MARK");
}

// Another process changes the spelling of a folder of the installation
// between two steps of one update: the first step listed the installation
// folder and remembered "HELP"; the second finds that spelling gone, lists
// the folder again and moves the "/d:" file out of "help". A listing that
// was not read again would find no such folder, take the file for missing
// and end the run "Done" with the file left where it was.
TEST_F(UpdateStepsTest, ASpellingChangedBetweenTwoStepsIsListedAgain)
{
    WriteFile(install + QStringLiteral("HELP/Old.txt"), "old notes");
    WriteFile(package + QStringLiteral("users.dat"), "users");
    ReadArguments(state, {QStringLiteral("/silent"), QStringLiteral("/path:") + install, QStringLiteral("/d:Help/Old.txt")});
    const TInstallationHandle installation(state.InstallFolder);

    UpdateFiles(state, installation);
    ASSERT_TRUE(QDir(install).rename(QStringLiteral("HELP"), QStringLiteral("help")));
    RemoveObsoleteFiles(state, installation);

    EXPECT_EQ(state.LeftUndone, 0);
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/Help/Old.txt")), QByteArray("old notes"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("help/Old.txt")), QByteArray("<missing>"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")), QByteArray("users"));
}

} // namespace
