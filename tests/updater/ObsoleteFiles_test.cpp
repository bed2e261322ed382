// Superseded dated configurations and "/d:" files moved into "Backup".
#include "UpdaterFixture.h"

#include "tree/FileLookup.h"
#include "updater/PackageFiles.h"
#include "updater/UpdateRun.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

class ObsoleteFilesTest : public UpdaterFixture {
protected:
    void SetUp() override
    {
        UpdaterFixture::SetUp();
        state.InstallFolder = install;
        ASSERT_TRUE(QDir(install).mkdir(QStringLiteral("Backup")));
    }

    void Run(const QStringList& arguments)
    {
        ReadArguments(state, arguments);
        state.InstallFolder = install;
        RemoveObsoleteFiles(state);
    }

    QStringList Files(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
};

TEST_F(ObsoleteFilesTest, OlderDatedConfigurationsOfAFamilyGoToBackup)
{
    for (const char* name : {"config2011-05-13.dat", "config2012-02-01.dat", "config.dat", "config1.dat",
                             "CONFIGX_2010-01-01.DAT", "configx_2009-01-01.dat", "configY2010-01-01.dat", "users.dat"})
        WriteFile(install + QLatin1String(name), name);

    Run({});

    // Families: "config20*.dat", "configx_20*.dat", "configy20*.dat"; a name
    // without a date is never dated.
    EXPECT_EQ(Files(install), (QStringList{QStringLiteral("CONFIGX_2010-01-01.DAT"), QStringLiteral("config.dat"),
                                           QStringLiteral("config1.dat"), QStringLiteral("config2012-02-01.dat"),
                                           QStringLiteral("configY2010-01-01.dat"), QStringLiteral("users.dat")}));
    EXPECT_EQ(Files(install + QStringLiteral("Backup")),
              (QStringList{QStringLiteral("config2011-05-13.dat"), QStringLiteral("configx_2009-01-01.dat")}));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/config2011-05-13.dat")), QByteArray("config2011-05-13.dat"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("  -config2011-05-13.dat"), QStringLiteral("  -configx_2009-01-01.dat")}));
}

TEST_F(ObsoleteFilesTest, SupersededFileReplacesItsOlderBackupUnderItsLowerCaseName)
{
    WriteFile(install + QStringLiteral("Config2011-05-13.DAT"), "new backup");
    WriteFile(install + QStringLiteral("config2012-02-01.dat"), "current");
    WriteFile(install + QStringLiteral("Backup/config2011-05-13.dat"), "old backup");
    Run({});
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/config2011-05-13.dat")), QByteArray("new backup"));
    EXPECT_FALSE(QFileInfo::exists(install + QStringLiteral("Config2011-05-13.DAT")));
}

TEST_F(ObsoleteFilesTest, FilesNamedOnTheCommandLineGoToBackup)
{
    WriteFile(install + QStringLiteral("old.dll"), "old");
    WriteFile(install + QStringLiteral("Help/Old Guide.txt"), "guide");
    WriteFile(install + QStringLiteral("last.txt"), "last");
    WriteFile(install + QStringLiteral("Backup/old.dll"), "older");

    Run({QStringLiteral("/d:old.dll"), QStringLiteral("/D:\"help\\old guide.txt\""), QStringLiteral("/all"),
         QStringLiteral("/d:last.txt")});

    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/old.dll")), QByteArray("old"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/help/old guide.txt")), QByteArray("guide"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/last.txt")), QByteArray("last"));
    EXPECT_EQ(Files(install), QStringList());
    EXPECT_EQ(Files(install + QStringLiteral("Help")), QStringList());
    EXPECT_EQ(log, (QStringList{QStringLiteral("  -old.dll"), QStringLiteral("  -help\\old guide.txt"),
                                QStringLiteral("  -last.txt")}));
}

// A missing file moves nothing, and the older copy in "Backup" stays.
TEST_F(ObsoleteFilesTest, MissingFileKeepsTheOlderBackup)
{
    WriteFile(install + QStringLiteral("Backup/gone.dll"), "older");
    Run({QStringLiteral("/d:gone.dll")});
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/gone.dll")), QByteArray("older"));
    EXPECT_EQ(log, QStringList{QStringLiteral("  -gone.dll")});
}

// However many dated configurations there are, their folder is listed the
// same few times: the newest of each family is found in one pass. Before,
// each dated file listed the whole folder again (thousands of them took
// minutes). The families are told apart without regard to case; a name that
// is no date but matches the family's mask counts as its newest when it is
// the highest.
TEST_F(ObsoleteFilesTest, ManyDatedConfigurationsAreSortedOutInFewListings)
{
    struct Family {
        const char* start;     // spelled in capitals for every other file
        bool highestIsUndated; // "<start>20zz.dat" is there and sorts above every date
    };
    const Family families[] = {{"config", true}, {"configX_", false}, {"configy", false}};
    std::vector<int> listingsPerRun;
    for (const int perFamily : {10, 120}) {
        const QString folder = install + QStringLiteral("run%1/").arg(perFamily);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Backup")));
        QStringList superseded;
        for (const Family& family : families) {
            for (int i = 0; i < perFamily; ++i) {
                const QString start = i % 2 ? QString::fromLatin1(family.start).toUpper() : QString::fromLatin1(family.start);
                const QString name = start + QString::asprintf("20%02d-%02d-%02d.dat", 10 + i / 336, 1 + (i / 28) % 12, 1 + i % 28);
                WriteFile(folder + name, name.toUtf8());
                if (family.highestIsUndated || i + 1 < perFamily)
                    superseded << name;
            }
            if (family.highestIsUndated)
                WriteFile(folder + QLatin1String(family.start) + QStringLiteral("20zz.dat"), "undated");
        }
        for (const char* name : {"config.dat", "users.dat", "config1.dat"})
            WriteFile(folder + QLatin1String(name), name);

        TFolderListings listings(folder);
        ASSERT_TRUE(listings.IsWatching());
        log.clear();
        ReadArguments(state, {});
        state.InstallFolder = folder;
        RemoveObsoleteFiles(state);
        listingsPerRun.push_back(listings.Count());

        // Logged in the folder's order, moved under their lower-case names.
        std::sort(superseded.begin(), superseded.end(), [](const QString& a, const QString& b) {
            const int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        QStringList logged, backedUp;
        for (const QString& name : superseded) {
            logged << QStringLiteral("  -") + name;
            backedUp << name.toLower();
        }
        backedUp.sort();
        EXPECT_EQ(log, logged) << perFamily;
        EXPECT_EQ(Files(folder + QStringLiteral("Backup")), backedUp) << perFamily;
        EXPECT_EQ(Files(folder).size(), 3 * perFamily + 1 + 3 - superseded.size()) << perFamily;
        EXPECT_EQ(state.LeftUndone, 0);
    }
    // Ten times the files, no more listings.
    EXPECT_EQ(listingsPerRun[0], listingsPerRun[1]);
    EXPECT_LE(listingsPerRun[1], 3);
}

// Another process swaps "Backup" for a link to a folder outside and back,
// again and again, while 1,000 superseded configurations are moved: none
// lands outside. Each is in the real "Backup", wherever the swaps have put
// it, or logged as ignored. Before, every move named "Backup" by its path
// again and followed a link put there meanwhile.
TEST_F(ObsoleteFilesTest, ABackupSwappedForALinkTakesNothingOutside)
{
    constexpr int kFiles = 1000;
    const QString outside = OutsideFolder(false);
    const QString backup = install + QStringLiteral("Backup");
    const QString parked = install + QStringLiteral("Parked");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, parked));
    for (int i = 0; i < kFiles; ++i)
        WriteFile(install + QString::asprintf("config20%02d-%02d-%02d.dat", 10 + i / 336, 1 + (i / 28) % 12, 1 + i % 28),
                  "configuration");

    // The file system swaps entries at all.
    ASSERT_TRUE(ExchangeEntries(backup, parked) && ExchangeEntries(backup, parked)) << std::strerror(errno);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop.load())
            if (ExchangeEntries(backup, parked))
                ++swaps;
    });
    // The swaps are under way before the step starts.
    while (swaps.load() < 10)
        std::this_thread::yield();
    Run({});
    stop = true;
    swapper.join();
    if (QFileInfo(backup).isSymLink())
        ASSERT_TRUE(ExchangeEntries(backup, parked));
    ASSERT_FALSE(QFileInfo(backup).isSymLink());

    const QStringList landedOutside = QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(landedOutside.size(), 0) << landedOutside.join(QStringLiteral(", ")).toStdString();
    const qsizetype ignored = log.count(QStringLiteral("     Ignored: not a file of the installation folder"));
    EXPECT_EQ(Files(backup).size() + ignored, kFiles - 1);
    EXPECT_EQ(Files(install).size(), 1 + ignored);
    EXPECT_EQ(state.LeftUndone, ignored);
}

// Each case once with the links leading to an unrelated folder, once to a
// sibling of the installation named like it.
class ObsoleteFilesOutsideTest : public ObsoleteFilesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ObsoleteFilesOutsideTest, NothingOutsideTheInstallationIsMoved)
{
    const QString outside = root.path() + QStringLiteral("/outside.txt");
    WriteFile(outside, "outside");
    WriteFile(install + QStringLiteral("Help/x.txt"), "x");
    // A sub-folder that is a link leading out of the installation.
    const QString elsewhere = OutsideFolder(GetParam());
    WriteFile(elsewhere + QStringLiteral("/y.txt"), "y");
    ASSERT_TRUE(QFile::link(elsewhere, install + QStringLiteral("Linked")));

    Run({QStringLiteral("/d:../outside.txt"), QStringLiteral("/d:") + outside, QStringLiteral("/d:Help/../../outside.txt"),
         QStringLiteral("/d:Linked/y.txt"), QStringLiteral("/d:"), QStringLiteral("/d:Help")});

    EXPECT_EQ(ReadFile(outside), QByteArray("outside"));
    EXPECT_EQ(ReadFile(elsewhere + QStringLiteral("/y.txt")), QByteArray("y"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Help/x.txt")), QByteArray("x")); // a folder is no file
    EXPECT_EQ(Files(install + QStringLiteral("Backup")), QStringList());
    const QString ignored = QStringLiteral("     Ignored: not a file of the installation folder");
    EXPECT_EQ(log.count(ignored), 5);
    EXPECT_EQ(state.LeftUndone, 5);
}

TEST_P(ObsoleteFilesOutsideTest, ABackupFolderLeadingOutsideIsNotUsed)
{
    const QString elsewhere = OutsideFolder(GetParam());
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir(install).rmdir(QStringLiteral("Backup")));
    ASSERT_TRUE(QFile::link(elsewhere, install + QStringLiteral("Backup")));
    WriteFile(install + QStringLiteral("config2011-05-13.dat"), "a");
    WriteFile(install + QStringLiteral("config2012-02-01.dat"), "b");
    WriteFile(install + QStringLiteral("old.dll"), "old");

    Run({QStringLiteral("/d:old.dll")});

    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(ReadFile(install + QStringLiteral("config2011-05-13.dat")), QByteArray("a"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("old.dll")), QByteArray("old"));
    // Both are logged as left out, and the run is not done.
    EXPECT_EQ(log.count(QStringLiteral("     Ignored: not a file of the installation folder")), 2);
    EXPECT_EQ(state.LeftUndone, 2);
}

// A "Backup" that is a link to the installation folder itself takes nothing:
// a move "into" it would leave the file where it is and log it as moved.
TEST_F(ObsoleteFilesTest, ABackupThatIsTheInstallationFolderItselfIsNotUsed)
{
    struct Case {
        const char* name;
        QString target;
    };
    const Case cases[] = {
        {"Dot", QStringLiteral(".")},
        {"DotSlash", QStringLiteral("./")},
        {"Absolute", QDir::cleanPath(install)},
        {"ThroughAFolder", QStringLiteral("Help/..")},
    };
    ASSERT_TRUE(QDir(install).rmdir(QStringLiteral("Backup")));
    ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("Help")));
    for (const Case& c : cases) {
        ASSERT_TRUE(QFile::link(c.target, install + QStringLiteral("Backup"))) << c.name;
        WriteFile(install + QStringLiteral("config2011-05-13.dat"), "a");
        WriteFile(install + QStringLiteral("Config2012-02-01.dat"), "b");
        WriteFile(install + QStringLiteral("Old.dll"), "old");
        log.clear();
        state.LeftUndone = 0;

        Run({QStringLiteral("/d:Old.dll")});

        EXPECT_EQ(Files(install), (QStringList{QStringLiteral("Config2012-02-01.dat"), QStringLiteral("Old.dll"),
                                               QStringLiteral("config2011-05-13.dat")}))
            << c.name;
        const QString ignored = QStringLiteral("     Ignored: not a file of the installation folder");
        EXPECT_EQ(log, (QStringList{QStringLiteral("  -config2011-05-13.dat"), ignored, QStringLiteral("  -Old.dll"), ignored}))
            << c.name;
        EXPECT_EQ(state.LeftUndone, 2) << c.name;
        ASSERT_TRUE(QFile::remove(install + QStringLiteral("Backup"))) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(LinkTargets, ObsoleteFilesOutsideTest, ::testing::Bool(), OutsideKindName);

} // namespace
