// The built UpdateKestrune program moving superseded configurations and "/d:"
// files into "Backup", and copying package files: a move that fails is
// never reported as done, a "Backup" on another file system takes the files
// as mv would, no superseded file of a run is lost, names that are not UTF-8
// are copied and moved by their bytes, a folder is listed once however many
// files go into it, and the installation folder is opened once for the run.
#include "UpdateProgramFixture.h"

#include <QSet>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kDone = "Done";
const char* const kError = "Error";

// Writes `bytes` to the file named by the raw bytes `path`.
void WriteRaw(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData() << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
    ::close(fd);
}

QByteArray ReadRaw(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArrayLiteral("<missing>");
    QByteArray bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// Makes `folder` read-only for the update: for a user other than root by its
// mode; root, whom modes do not stop, finds it immutable. Undone at the end.
// The names in a folder by their bytes (a listing of Qt leaves out names
// that are not UTF-8).
std::set<std::string> RawEntries(const QByteArray& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder.toStdString())))
        names.insert(entry.path().filename().string());
    return names;
}

class TReadOnlyFolder {
public:
    explicit TReadOnlyFolder(const QString& folder) : FPath(QFile::encodeName(folder))
    {
        if (::geteuid() == 0)
            FImmutable = SetImmutable(true);
        else
            FChanged = ::chmod(FPath.constData(), 0555) == 0;
    }
    ~TReadOnlyFolder()
    {
        if (FImmutable)
            SetImmutable(false);
        if (FChanged)
            ::chmod(FPath.constData(), 0755);
    }
    // Nothing can be made in the folder.
    bool Holds() const
    {
        const QByteArray probe = FPath + "/probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }

private:
    bool SetImmutable(bool on) const
    {
        const int fd = ::open(FPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    QByteArray FPath;
    bool FImmutable = false;
    bool FChanged = false;
};

// In a new process (after fork, before the program starts): a mount
// namespace of its own in which `source` is mounted on `target`, so that
// `target` is another file system than the folder around it for this process
// alone. A user other than root gets a user namespace for it. False when the
// system does not allow it.
bool BindInOwnNamespace(const QByteArray& source, const QByteArray& target, uid_t uid, gid_t gid)
{
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        auto write = [](const char* file, const QByteArray& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool done = fd >= 0 && ::write(fd, text.constData(), static_cast<std::size_t>(text.size())) == text.size();
            if (fd >= 0)
                ::close(fd);
            return done;
        };
        const QByteArray uidMap = QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1";
        const QByteArray gidMap = QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1";
        if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", uidMap) ||
            !write("/proc/self/gid_map", gidMap))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0;
}

// Whether BindInOwnNamespace works here: tried once in a child of its own.
bool CanBindInOwnNamespace(const QByteArray& source, const QByteArray& target)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(BindInOwnNamespace(source, target, uid, gid) ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class UpdateProgramBackupTest : public UpdateProgramTest {
protected:
    void SetUp() override
    {
        UpdateProgramTest::SetUp();
        ASSERT_TRUE(QFile::copy(BinFolder() + QStringLiteral("/UpdateKestrune"), package + QStringLiteral("UpdateKestrune")));
    }

    // Runs the utility silently on `folder` with further arguments.
    QStringList RunOn(const QString& folder, const QStringList& more, int& code,
                      const std::function<void()>& inChild = {}) const
    {
        return Run(package + QStringLiteral("UpdateKestrune"),
                   QStringList{QStringLiteral("/silent"), QStringLiteral("/path:") + folder} + more, code, inChild);
    }
};

// The superseded configuration and the "/d:" file stay where they are when
// they cannot go into "Backup": each is logged with the cause, and the run
// ends "Error" with exit code 1. Before, the log said "Done" and the exit
// code was 0 while both files stayed.
TEST_F(UpdateProgramBackupTest, AMoveIntoBackupThatFailsIsReportedAndLeavesTheRunUndone)
{
    enum class TObstacle { FoldersOfTheseNames, ReadOnly };
    struct Case {
        const char* name;
        TObstacle obstacle;
        const char* cause;
    };
    const Case cases[] = {
        {"FoldersOfTheseNames", TObstacle::FoldersOfTheseNames, "a folder of that name is in the way"},
        {"ReadOnly", TObstacle::ReadOnly, "permission denied"},
    };
    for (const Case& c : cases) {
        const QString folder = root.path() + QStringLiteral("/") + QLatin1String(c.name) + QStringLiteral("/");
        WriteFile(folder + QStringLiteral("config2011-01-01.dat"), "old");
        WriteFile(folder + QStringLiteral("config2012-01-01.dat"), "new");
        WriteFile(folder + QStringLiteral("Help/x.txt"), "x");
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Backup")));
        if (c.obstacle == TObstacle::FoldersOfTheseNames) {
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Backup/config2011-01-01.dat")));
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Backup/Help/x.txt")));
        }
        std::unique_ptr<TReadOnlyFolder> readOnly;
        if (c.obstacle == TObstacle::ReadOnly) {
            readOnly = std::make_unique<TReadOnlyFolder>(folder + QStringLiteral("Backup"));
            if (!readOnly->Holds()) {
                readOnly.reset();
                std::fprintf(stderr, "%s: this system cannot make a folder read-only for this user; case left out\n", c.name);
                continue;
            }
        }

        int code = -1;
        const QStringList output = RunOn(folder, {QStringLiteral("/d:Help/x.txt")}, code);
        readOnly.reset();

        const QString cause = QStringLiteral("     Not moved into Backup: ") + QLatin1String(c.cause);
        EXPECT_EQ(output, (QStringList{
                              QStringLiteral("Updating Files..."),
                              QStringLiteral("  Ok"),
                              QStringLiteral("Removing obsoletes file..."),
                              QStringLiteral("  -config2011-01-01.dat"),
                              cause,
                              QStringLiteral("  -Help/x.txt"),
                              cause,
                              QStringLiteral("  Ok"),
                              QLatin1String(kError),
                          }))
            << c.name;
        EXPECT_EQ(code, 1) << c.name;
        EXPECT_EQ(ReadFile(folder + QStringLiteral("config2011-01-01.dat")), QByteArray("old")) << c.name;
        EXPECT_EQ(ReadFile(folder + QStringLiteral("Help/x.txt")), QByteArray("x")) << c.name;
    }
}

// A "Backup" on another file system (here a folder mounted on it, so that
// rename gives EXDEV) takes the files as mv moves them: copied with their
// mode and times, a link as a link, and the originals removed once the
// copies are complete. A folder of that name there still stops the move,
// and says so. Before, the log said "Done" and the files stayed.
TEST_F(UpdateProgramBackupTest, ABackupOnAnotherFileSystemTakesTheFilesAsMvWould)
{
    const QString elsewhere = root.path() + QStringLiteral("/other-file-system");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("Backup")));
    const QByteArray source = QFile::encodeName(elsewhere);
    const QByteArray target = QFile::encodeName(install + QStringLiteral("Backup"));
    if (!CanBindInOwnNamespace(source, target))
        GTEST_SKIP() << "this system gives no mount namespace to this user";

    WriteFile(install + QStringLiteral("config2011-01-01.dat"), "old configuration");
    ASSERT_EQ(::chmod(QFile::encodeName(install + QStringLiteral("config2011-01-01.dat")).constData(), 0640), 0);
    const timespec stamp[2] = {{1300000000, 0}, {1300000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(install + QStringLiteral("config2011-01-01.dat")).constData(), stamp, 0), 0);
    WriteFile(install + QStringLiteral("config2012-01-01.dat"), "new configuration");
    WriteFile(install + QStringLiteral("Help/x.txt"), "x");
    ASSERT_TRUE(QFile::link(QStringLiteral("x.txt"), install + QStringLiteral("Help/shortcut.txt")));
    WriteFile(install + QStringLiteral("Help/blocked.txt"), "blocked");
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/Help/blocked.txt")));
    // An older backup of an earlier run is replaced.
    WriteFile(elsewhere + QStringLiteral("/Help/x.txt"), "older x");

    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int code = -1;
    const QStringList output =
        RunOn(install, {QStringLiteral("/d:Help/x.txt"), QStringLiteral("/d:Help/shortcut.txt"), QStringLiteral("/d:Help/blocked.txt")},
              code, [=] {
                  if (!BindInOwnNamespace(source, target, uid, gid))
                      ::_exit(99);
              });

    EXPECT_EQ(output, (QStringList{
                          QStringLiteral("Updating Files..."),
                          QStringLiteral("  Ok"),
                          QStringLiteral("Removing obsoletes file..."),
                          QStringLiteral("  -config2011-01-01.dat"),
                          QStringLiteral("  -Help/x.txt"),
                          QStringLiteral("  -Help/shortcut.txt"),
                          QStringLiteral("  -Help/blocked.txt"),
                          QStringLiteral("     Not moved into Backup: a folder of that name is in the way"),
                          QStringLiteral("  Ok"),
                          QLatin1String(kError),
                      }));
    EXPECT_EQ(code, 1);
    // Moved: on the other file system, and gone from the installation.
    EXPECT_EQ(ReadFile(elsewhere + QStringLiteral("/config2011-01-01.dat")), QByteArray("old configuration"));
    EXPECT_EQ(ModeOf(elsewhere + QStringLiteral("/config2011-01-01.dat")), mode_t(0640));
    EXPECT_EQ(QFileInfo(elsewhere + QStringLiteral("/config2011-01-01.dat")).lastModified().toSecsSinceEpoch(), 1300000000);
    EXPECT_EQ(ReadFile(elsewhere + QStringLiteral("/Help/x.txt")), QByteArray("x"));
    EXPECT_EQ(QFileInfo(elsewhere + QStringLiteral("/Help/shortcut.txt")).symLinkTarget(),
              QFileInfo(elsewhere + QStringLiteral("/Help/x.txt")).absoluteFilePath());
    for (const char* name : {"config2011-01-01.dat", "Help/x.txt", "Help/shortcut.txt"}) {
        const QFileInfo left(install + QLatin1String(name));
        EXPECT_FALSE(left.exists() || left.isSymLink()) << name;
    }
    // Not moved: still in place, and no copy left half made.
    EXPECT_EQ(ReadFile(install + QStringLiteral("Help/blocked.txt")), QByteArray("blocked"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("config2012-01-01.dat")), QByteArray("new configuration"));
    EXPECT_EQ(EntriesOf(elsewhere), (QStringList{QStringLiteral("Help"), QStringLiteral("config2011-01-01.dat")}));
    EXPECT_EQ(EntriesOf(elsewhere + QStringLiteral("/Help")),
              (QStringList{QStringLiteral("blocked.txt"), QStringLiteral("shortcut.txt"), QStringLiteral("x.txt")}));
}

// Superseded configurations whose names differ only in case are all kept:
// the one spelled in lower case takes that name (replacing the backup of an
// earlier run), the others keep their own spelling. Before, each was moved
// to the lower-case name over the one moved a moment before: two were lost.
TEST_F(UpdateProgramBackupTest, SupersededConfigurationsDifferingInCaseAreAllKept)
{
    for (const char* name : {"CONFIG2011-01-01.DAT", "config2011-01-01.dat", "Config2011-01-01.Dat"})
        WriteFile(install + QLatin1String(name), name);
    WriteFile(install + QStringLiteral("config2012-01-01.dat"), "current");
    WriteFile(install + QStringLiteral("Backup/config2011-01-01.dat"), "an earlier run's");

    int code = -1;
    const QStringList output = RunOn(install, {}, code);

    EXPECT_EQ(output, (QStringList{
                          QStringLiteral("Updating Files..."),
                          QStringLiteral("  Ok"),
                          QStringLiteral("Removing obsoletes file..."),
                          QStringLiteral("  -CONFIG2011-01-01.DAT"),
                          QStringLiteral("  -Config2011-01-01.Dat"),
                          QStringLiteral("  -config2011-01-01.dat"),
                          QStringLiteral("  Ok"),
                          QLatin1String(kDone),
                      }));
    EXPECT_EQ(code, 0);
    for (const char* name : {"CONFIG2011-01-01.DAT", "config2011-01-01.dat", "Config2011-01-01.Dat"})
        EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/") + QLatin1String(name)), QByteArray(name)) << name;
    EXPECT_EQ(EntriesOf(install + QStringLiteral("Backup")).size(), 3);
    EXPECT_EQ(EntriesOf(install), (QStringList{QStringLiteral("Backup"), QStringLiteral("Databases"),
                                               QStringLiteral("Ecu Files"), QStringLiteral("Help"),
                                               QStringLiteral("Update Files"), QStringLiteral("config2012-01-01.dat")}));
}

// Names from an archive of the platform the files come from may be
// Windows-1252, not UTF-8: such package files are copied under their bytes,
// such a configuration is moved under its bytes, and the log shows the
// letters. Before, they were passed over without a word and the run ended
// "Done".
TEST_F(UpdateProgramBackupTest, NamesThatAreNotUtf8AreCopiedAndMovedByTheirBytes)
{
    const QByteArray files = QFile::encodeName(package + QStringLiteral("KESTRUNE/"));
    const QByteArray installed = QFile::encodeName(install);
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("KESTRUNE")));
    ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("Databases")));
    const QByteArray notice = "Notice-s\xe9" "curit\xe9.txt";
    const QByteArray database = "Moteur-Prot\xe9g\xe9.edb";
    WriteRaw(files + notice, "notice");
    MakeDocument(package + QStringLiteral("KESTRUNE/database.edb"), "2013-01-01", "package");
    ASSERT_EQ(::rename((files + "database.edb").constData(), (files + database).constData()), 0);
    MakeDocument(install + QStringLiteral("Databases/database.edb"), "2012-01-01", "installed");
    ASSERT_EQ(::rename((installed + "Databases/database.edb").constData(), (installed + "Databases/" + database).constData()), 0);
    const QByteArray older = "configs\xe9rie2011-01-01.dat";
    const QByteArray newer = "configs\xe9rie2012-01-01.dat";
    WriteRaw(installed + older, "older");
    WriteRaw(installed + newer, "newer");

    int code = -1;
    const QStringList output = RunOn(install, {}, code);

    EXPECT_EQ(output, (QStringList{
                          QStringLiteral("Updating Files..."),
                          QString::fromUtf8("  -Moteur-Prot\u00e9g\u00e9.edb"),
                          QStringLiteral("     Current Date:2012-01-01"),
                          QStringLiteral("     Package Date:2013-01-01"),
                          QString::fromUtf8("  -Notice-s\u00e9curit\u00e9.txt"),
                          QStringLiteral("  Ok"),
                          QStringLiteral("Removing obsoletes file..."),
                          QString::fromUtf8("  -configs\u00e9rie2011-01-01.dat"),
                          QStringLiteral("  Ok"),
                          QLatin1String(kDone),
                      }));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadRaw(installed + "Help/" + notice), QByteArray("notice"));
    // The installed database replaced by the package's, under the same bytes.
    const QString copied = root.path() + QStringLiteral("/copied.edb");
    WriteRaw(QFile::encodeName(copied), ReadRaw(installed + "Databases/" + database));
    EXPECT_EQ(Marker(copied), "package");
    EXPECT_EQ(RawEntries(installed + "Databases"), std::set<std::string>{database.toStdString()});
    EXPECT_EQ(RawEntries(installed + "Backup"), std::set<std::string>{older.toStdString()});
    EXPECT_EQ(ReadRaw(installed + "Backup/" + older), QByteArray("older"));
    EXPECT_EQ(ReadRaw(installed + older), QByteArray("<missing>"));
    EXPECT_EQ(ReadRaw(installed + newer), QByteArray("newer"));
    // Names Qt cannot decode are beyond QTemporaryDir.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(root.path()).toStdString()));
}

// Many new files into one folder list that folder once, not once for each
// file: ten times the files, no more listings. Before, each new file listed
// its destination folder again (thousands took minutes).
TEST_F(UpdateProgramBackupTest, NewFilesListTheirFolderOnce)
{
    std::vector<int> listings;
    for (const int files : {20, 200}) {
        const QString folder = root.path() + QStringLiteral("/install%1/").arg(files);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Help")));
        const QString packageFiles = package + QStringLiteral("KESTRUNE/");
        QDir(packageFiles).removeRecursively();
        for (int i = 0; i < files; ++i)
            WriteFile(packageFiles + QStringLiteral("Notes%1.txt").arg(i), "notes");

        TFolderListings watch(folder + QStringLiteral("Help"));
        ASSERT_TRUE(watch.IsWatching());
        int code = -1;
        const QStringList output = RunOn(folder, {}, code);
        listings.push_back(watch.Count());

        EXPECT_EQ(code, 0);
        EXPECT_EQ(output.value(output.size() - 1), QLatin1String(kDone));
        EXPECT_EQ(EntriesOf(folder + QStringLiteral("Help")).size(), files);
    }
    EXPECT_EQ(listings[0], listings[1]);
    EXPECT_LE(listings[1], 3);
}

// Another process exchanges the installation folder with another folder
// again and again while a run copies package files and moves a superseded
// configuration: every run works in one folder, the one it opened, from the
// first copy to the last move. Before, the copy and the obsolete-file step
// each opened the folder by its path: in about every other run the files
// went into one folder and the moves happened in the other.
TEST_F(UpdateProgramBackupTest, TheInstallationFolderIsOpenedOnceForTheRun)
{
    constexpr int kRounds = 6;
    constexpr int kFiles = 100;
    const bool inMemory = QFileInfo(QStringLiteral("/dev/shm")).isDir() && QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    QTemporaryDir memory(QStringLiteral("/dev/shm/updater-exchange-XXXXXX"));
    const QString base = inMemory && memory.isValid() ? memory.path() : root.path() + QStringLiteral("/exchange");
    const QString folders[2] = {base + QStringLiteral("/install"), base + QStringLiteral("/other")};
    for (const QString& folder : folders)
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Backup")));
    ASSERT_TRUE(ExchangeEntries(folders[0], folders[1]) && ExchangeEntries(folders[0], folders[1])) << std::strerror(errno);
    // Tells the two folders apart wherever the exchanges have put them.
    WriteFile(folders[0] + QStringLiteral("/which"), "A");
    WriteFile(folders[1] + QStringLiteral("/which"), "B");
    const QString packageFiles = package + QStringLiteral("KESTRUNE/");

    for (int round = 0; round < kRounds; ++round) {
        QDir(packageFiles).removeRecursively();
        const QString prefix = QStringLiteral("R%1-").arg(round);
        for (int i = 0; i < kFiles; ++i)
            WriteFile(packageFiles + prefix + QString::number(i) + QStringLiteral(".txt"), "notes");
        const QString superseded = QStringLiteral("config") + prefix + QStringLiteral("2011-01-01.dat");
        for (const QString& folder : folders) {
            WriteFile(folder + QStringLiteral("/") + superseded, "old");
            WriteFile(folder + QStringLiteral("/config") + prefix + QStringLiteral("2012-01-01.dat"), "new");
        }

        std::atomic<bool> stop{false};
        std::atomic<long> exchanges{0};
        std::thread exchanger([&] {
            while (!stop.load())
                if (ExchangeEntries(folders[0], folders[1]))
                    ++exchanges;
        });
        while (exchanges.load() < 10)
            std::this_thread::yield();
        int code = -1;
        const QStringList output = RunOn(folders[0] + QStringLiteral("/"), {}, code);
        stop = true;
        exchanger.join();

        EXPECT_EQ(code, 0) << "round " << round;
        EXPECT_EQ(output.value(output.size() - 1), QLatin1String(kDone)) << "round " << round;
        QString copiedInto, movedIn;
        for (const QString& folder : folders) {
            const QByteArray which = ReadFile(folder + QStringLiteral("/which"));
            const qsizetype copied = EntriesOf(folder + QStringLiteral("/Help")).filter(prefix).size();
            EXPECT_TRUE(copied == 0 || copied == kFiles) << "round " << round << ": " << copied << " in " << which.constData();
            if (copied > 0)
                copiedInto += QLatin1String(which);
            if (QFileInfo::exists(folder + QStringLiteral("/Backup/") + superseded.toLower()))
                movedIn += QLatin1String(which);
        }
        EXPECT_EQ(copiedInto.size(), 1) << "round " << round;
        EXPECT_EQ(copiedInto, movedIn) << "round " << round << " after " << exchanges.load() << " exchanges";
    }
}

} // namespace
